#pragma once
// One token of the line-oriented text format shared by every text file of the product.

#include <cstdint>
#include <string>
#include <string_view>

namespace calvora {

class CORVFileToken {
  public:
    enum Kind : int {
        Comment = 0,        // written only: "# " + text
        Line = 1,           // a significant line with neither '=' nor ','
        Tag = 2,            // "[text]"
        VariableTag = 3,    // left of the first '='
        VariableData = 4,   // right of the first '='
        ListStart = 5,      // opens a comma-delimited line
        ListParameter = 6,  // one field of it
        ListEnd = 7,        // closes it
    };

    CORVFileToken() = default;
    CORVFileToken(int kind, int line, std::string text)
        : m_kind(kind), m_line(line), m_text(std::move(text)) {}

    int kind() const { return m_kind; }
    int line() const { return m_line; }
    const std::string& text() const { return m_text; }

    bool is(Kind k) const { return m_kind == k; }

  private:
    int m_kind = -1;
    int m_line = -1;
    std::string m_text;
};

// The same token as a view into text that someone else keeps alive. Readers of large files
// tokenise into these so that no token owns (or allocates) a string; 16 bytes a token.
class CORVFileTokenView {
  public:
    // Line numbers beyond this are held as this (no text file of the product comes near it).
    static constexpr std::uint32_t kMaxLine = (1u << 29) - 1;

    CORVFileTokenView() = default;
    CORVFileTokenView(CORVFileToken::Kind kind, std::uint32_t line, std::string_view text)
        : m_data(text.data()),
          m_size(static_cast<std::uint32_t>(text.size())),
          m_kindLine(static_cast<std::uint32_t>(kind) | (line < kMaxLine ? line : kMaxLine) << 3) {}

    int kind() const { return static_cast<int>(m_kindLine & 7u); }
    int line() const { return static_cast<int>(m_kindLine >> 3); }
    std::string_view text() const { return {m_data, m_size}; }

    bool is(CORVFileToken::Kind k) const { return kind() == k; }

  private:
    const char* m_data = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_kindLine = 0;  // kind in the low 3 bits, line above
};

}  // namespace calvora
