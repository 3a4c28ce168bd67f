#pragma once
// One token of the line-oriented text format shared by every text file of the product.

#include <string>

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

}  // namespace calvora
