#include "Json.h"

#include <cmath>

#include "platform/Numbers.h"
#include "platform/Text.h"

namespace calvora::cli {

void JsonWriter::indent() {
    m_out += '\n';
    m_out.append(m_first.size() * 2, ' ');
}

void JsonWriter::separate() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_first.empty()) return;
    if (!m_first.back()) m_out += ',';
    m_first.back() = false;
    indent();
}

JsonWriter& JsonWriter::beginObject() {
    separate();
    m_out += '{';
    m_first.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    bool empty = m_first.back();
    m_first.pop_back();
    if (!empty) indent();
    m_out += '}';
    if (m_first.empty()) m_out += '\n';
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    separate();
    m_out += '[';
    m_first.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    bool empty = m_first.back();
    m_first.pop_back();
    if (!empty) indent();
    m_out += ']';
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view k) {
    separate();
    appendQuoted(k);
    m_out += ": ";
    m_afterKey = true;
    return *this;
}

void JsonWriter::appendQuoted(std::string_view text) {
    m_out += '"';
    for (unsigned char c : Cp1252ToUtf8(text)) {
        switch (c) {
            case '"':
                m_out += "\\\"";
                break;
            case '\\':
                m_out += "\\\\";
                break;
            case '\n':
                m_out += "\\n";
                break;
            case '\r':
                m_out += "\\r";
                break;
            case '\t':
                m_out += "\\t";
                break;
            default:
                if (c < 0x20)
                    m_out += Format("\\u%04x", c);
                else
                    m_out += static_cast<char>(c);
        }
    }
    m_out += '"';
}

JsonWriter& JsonWriter::value(std::string_view text) {
    separate();
    appendQuoted(text);
    return *this;
}

JsonWriter& JsonWriter::value(bool b) {
    separate();
    m_out += b ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::value(std::uint64_t n) {
    separate();
    m_out += std::to_string(n);
    return *this;
}

JsonWriter& JsonWriter::value(std::int64_t n) {
    separate();
    m_out += std::to_string(n);
    return *this;
}

JsonWriter& JsonWriter::value(float f) {
    separate();
    m_out += std::isfinite(f) ? FormatRoundTrip(f) : std::string("null");
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    m_out += "null";
    return *this;
}

JsonWriter& JsonWriter::nameOrNull(const std::string* name) {
    return name ? value(*name) : null();
}

}  // namespace calvora::cli
