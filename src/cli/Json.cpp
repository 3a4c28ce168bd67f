/*
 * Turns nlohmann ordered documents into text on stdout through its own writer. Floating-point
 * numbers print as the shortest float32 round-trip text, and pretty output uses a fixed two-space
 * layout. JsonWriter builds a document incrementally, with a stack of pointers to the open
 * containers and a pending key. Begin and end calls must nest, and inside an object, key must come
 * before each value.
 */
#include "Json.h"

#include <cmath>
#include <cstdio>

#include "platform/Numbers.h"
#include "platform/Text.h"

namespace calvora::cli {

Json JsonText(std::string_view cp1252Text) {
    return Json(Cp1252ToUtf8(cp1252Text));
}

Json JsonFloat(float value) {
    // JSON has no NaN or infinity, so non-finite floats become null.
    return std::isfinite(value) ? Json(static_cast<double>(value)) : Json(nullptr);
}

namespace {

void NewLine(bool pretty, int depth, std::string& out) {
    if (!pretty) return;
    out += '\n';
    // Pretty output indents two spaces per depth level; compact output adds nothing here.
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void Write(const Json& j, bool pretty, int depth, std::string& out) {
    switch (j.type()) {
        case Json::value_t::object: {
            // Empty containers print as {} or [] without line breaks, even in pretty mode.
            if (j.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (const auto& [k, v] : j.items()) {
                if (!first) out += ',';
                first = false;
                NewLine(pretty, depth + 1, out);
                // Keys are dumped with the replace handler, so invalid UTF-8 bytes in a key become
                // replacement characters instead of throwing.
                out += Json(k).dump(-1, ' ', false, Json::error_handler_t::replace);
                out += pretty ? ": " : ":";
                Write(v, pretty, depth + 1, out);
            }
            NewLine(pretty, depth, out);
            out += '}';
            return;
        }
        case Json::value_t::array: {
            if (j.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const Json& v : j) {
                if (!first) out += ',';
                first = false;
                NewLine(pretty, depth + 1, out);
                Write(v, pretty, depth + 1, out);
            }
            NewLine(pretty, depth, out);
            out += ']';
            return;
        }
        case Json::value_t::number_float: {
            // Documents hold float32 values; their shortest round-trip text, as the tool always
            // printed them.
            const double d = j.get<double>();
            out += std::isfinite(d) ? FormatRoundTrip(static_cast<float>(d)) : std::string("null");
            return;
        }
        default:
            // Strings, integers, booleans and null use the library's compact dump, which also
            // replaces invalid UTF-8.
            out += j.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

}  // namespace

std::string JsonDump(const Json& doc, bool pretty) {
    std::string out;
    Write(doc, pretty, 0, out);
    if (pretty) out += '\n';
    return out;
}

void PrintJson(const Json& doc, bool pretty) {
    std::string text = JsonDump(doc, pretty);
    // JsonDump adds a final line feed only in pretty mode, so compact output gets its line feed
    // here; the printed text therefore always ends with one.
    if (!pretty) text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    // The flush makes each document appear at once when objects are streamed one per line.
    std::fflush(stdout);
}

// The first container becomes the root document. Later containers are appended to the innermost
// array, or stored under the pending key of the innermost object, and a pointer to their slot is
// pushed.
Json& JsonWriter::open(Json v) {
    if (m_stack.empty()) {
        m_doc = std::move(v);
        m_stack.push_back(&m_doc);
        return m_doc;
    }
    Json& parent = *m_stack.back();
    Json* slot = nullptr;
    if (parent.is_array()) {
        parent.push_back(std::move(v));
        slot = &parent.back();
    } else {
        // m_key is not cleared after it is used.
        parent[m_key] = std::move(v);
        slot = &parent[m_key];
    }
    m_stack.push_back(slot);
    return *slot;
}

JsonWriter& JsonWriter::put(Json v) {
    if (m_stack.empty()) {
        // With no container open, a value replaces the whole document.
        m_doc = std::move(v);
    } else if (m_stack.back()->is_array()) {
        m_stack.back()->push_back(std::move(v));
    } else {
        (*m_stack.back())[m_key] = std::move(v);
    }
    return *this;
}

JsonWriter& JsonWriter::beginObject() {
    open(Json::object());
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    m_stack.pop_back();
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    open(Json::array());
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    m_stack.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view k) {
    // The key is converted from Windows-1252 when key is called, before the value it names is
    // written.
    m_key = Cp1252ToUtf8(k);
    return *this;
}

JsonWriter& JsonWriter::nameOrNull(const std::string* name) {
    return name ? value(*name) : null();
}

}  // namespace calvora::cli
