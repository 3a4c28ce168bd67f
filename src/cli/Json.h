#pragma once
// JSON output of the tool, built as nlohmann documents. Text from configuration files is
// Windows-1252 and is converted to UTF-8 on the way in (JsonText). Floating-point numbers in a
// document are float32 values and print as the shortest text that reads back as the same float.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace calvora::cli {

using Json = nlohmann::ordered_json;

// A Windows-1252 text as a JSON string.
Json JsonText(std::string_view cp1252Text);
// A float32 as a JSON number (null when not finite).
Json JsonFloat(float value);

// The document as text: pretty (two-space indent, "key": value, a final line feed) or compact on
// one line without a line feed.
std::string JsonDump(const Json& doc, bool pretty);
// Prints the document on stdout: pretty, or compact as one line (for streams of objects).
void PrintJson(const Json& doc, bool pretty = true);

// Builds a document in the order of the calls, for long nested writers.
class JsonWriter {
  public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view k);

    JsonWriter& value(std::string_view cp1252Text) { return put(JsonText(cp1252Text)); }
    JsonWriter& value(const char* cp1252Text) { return value(std::string_view(cp1252Text)); }
    JsonWriter& value(const std::string& cp1252Text) { return value(std::string_view(cp1252Text)); }
    JsonWriter& value(bool b) { return put(Json(b)); }
    JsonWriter& value(std::uint64_t n) { return put(Json(n)); }
    JsonWriter& value(std::int64_t n) { return put(Json(n)); }
    JsonWriter& value(std::uint32_t n) { return value(static_cast<std::uint64_t>(n)); }
    JsonWriter& value(std::uint16_t n) { return value(static_cast<std::uint64_t>(n)); }
    JsonWriter& value(std::int32_t n) { return value(static_cast<std::int64_t>(n)); }
    JsonWriter& value(float f) { return put(JsonFloat(f)); }
    JsonWriter& null() { return put(Json(nullptr)); }
    // A name, or null for an absent reference.
    JsonWriter& nameOrNull(const std::string* name);

    const Json& doc() const { return m_doc; }
    std::string str() const { return JsonDump(m_doc, true); }

  private:
    JsonWriter& put(Json v);
    Json& open(Json v);

    Json m_doc;
    std::vector<Json*> m_stack;  // open containers, innermost last
    std::string m_key;           // key of the next value in an object
};

}  // namespace calvora::cli
