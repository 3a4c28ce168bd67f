#pragma once
// Turns a text file into an ordered list of typed tokens and a token list back into a file.
// Files are bytes; it knows nothing of any particular file format.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileToken.h"
#include "platform/AtomicFile.h"

namespace calvora {

class Prompts;

class CORVFileTokeniser {
  public:
    // Inconsistent token runs and write failures are shown through prompts (may be null: silent).
    explicit CORVFileTokeniser(Prompts* prompts = nullptr) : m_prompts(prompts) {}
    ~CORVFileTokeniser() { CloseFile(); }
    CORVFileTokeniser(const CORVFileTokeniser&) = delete;
    CORVFileTokeniser& operator=(const CORVFileTokeniser&) = delete;

    // Appends the tokens of the file. A file that cannot be read adds nothing and says nothing.
    void ReadFile(const std::string& path, bool equalsOverComma);
    // Same, from bytes already in memory.
    void ReadText(std::string_view bytes, bool equalsOverComma);

    // Writes the whole list atomically. False when the file cannot be created or written.
    bool WriteFile(const std::string& path);
    // The bytes WriteFile would write (messages for inconsistencies are shown as for a write).
    std::string Render(const std::string& pathForMessages);

    void AddToken(int kind, int line, std::string_view text);
    void AddToken(int kind, int line, const char* text) {
        AddToken(kind, line, std::string_view(text ? text : ""));
    }
    void RemoveAll() { m_tokens.clear(); }

    // Streaming: lines go to the open file as soon as they are complete. The file grows in place
    // (the data logger appends for hours), so it is not written atomically.
    bool OpenForWriting(const std::string& path);
    // False once any write to the open file has failed (the first failure sticks).
    bool AddAndWrite(int kind, int line, std::string_view text);
    // False when closing showed a failure that was not reported before.
    bool CloseFile();
    bool IsOpen() const { return m_stream != nullptr; }
    bool StreamFailed() const { return m_streamFailed; }

    const std::vector<CORVFileToken>& Tokens() const { return m_tokens; }
    std::size_t Count() const { return m_tokens.size(); }
    const CORVFileToken& operator[](std::size_t i) const { return m_tokens[i]; }

  private:
    void ShowWriteError(const std::string& part, const std::string& path);
    void WriteLine(std::string_view line);

    Prompts* m_prompts;
    std::vector<CORVFileToken> m_tokens;
    std::FILE* m_stream = nullptr;
    bool m_streamFailed = false;
};

// The line that starts at pos (without its "\n" or "\r\n") and moves pos past it. False at the
// end of the bytes.
bool NextTextLine(std::string_view bytes, std::size_t& pos, std::string_view& line);
// Where the line's token starts: its first byte other than blank or tab, when that byte opens a
// token (no '#' comment, no control or high byte); npos for a line that gives no token.
std::size_t TokenStart(std::string_view line);
// The text of a tag line ("[text]") whose token starts at start.
std::string_view TagText(std::string_view line, std::size_t start);
// Appends the tokens of one line, the same ones ReadText makes, as views into line.
void TokeniseLine(std::string_view line, std::uint32_t index, bool equalsOverComma,
                  std::vector<CORVFileTokenView>& out);
// Appends the tokens of every line of bytes as views into bytes; lines are numbered from
// firstLine.
void TokeniseText(std::string_view bytes, bool equalsOverComma, std::uint32_t firstLine,
                  std::vector<CORVFileTokenView>& out);

// The span of tokens that a section reader gets: from the first token after the opening tag up
// to, not including, the closing tag. The tokens view text their reader keeps alive.
using TokenSpan = std::span<const CORVFileTokenView>;

}  // namespace calvora
