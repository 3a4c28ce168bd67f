#pragma once
// A small streaming JSON writer for the tool's machine-readable output. Text from
// configuration files is Windows-1252 and is converted to UTF-8 here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace calvora::cli {

class JsonWriter {
  public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view k);

    JsonWriter& value(std::string_view cp1252Text);
    JsonWriter& value(const char* cp1252Text) { return value(std::string_view(cp1252Text)); }
    JsonWriter& value(const std::string& cp1252Text) { return value(std::string_view(cp1252Text)); }
    JsonWriter& value(bool b);
    JsonWriter& value(std::uint64_t n);
    JsonWriter& value(std::int64_t n);
    JsonWriter& value(std::uint32_t n) { return value(static_cast<std::uint64_t>(n)); }
    JsonWriter& value(std::uint16_t n) { return value(static_cast<std::uint64_t>(n)); }
    JsonWriter& value(std::int32_t n) { return value(static_cast<std::int64_t>(n)); }
    JsonWriter& value(float f);  // shortest text that reads back as the same float
    JsonWriter& null();
    // A name, or null for an absent reference.
    JsonWriter& nameOrNull(const std::string* name);

    const std::string& str() const { return m_out; }

  private:
    void separate();
    void appendQuoted(std::string_view text);
    void indent();

    std::string m_out;
    std::vector<bool> m_first;  // per open container: no element written yet
    bool m_afterKey = false;
};

}  // namespace calvora::cli
