/*
 * Reads text files into typed tokens and writes token lists back as CRLF-terminated lines. Reading
 * splits the bytes into lines and classifies each one as a tag, a plain line, a variable pair or a
 * comma list, recording views that ReadText then copies into owned tokens. Writing renders the
 * list and reports inconsistent runs through the prompts. It either replaces the file atomically
 * (WriteFile) or opens a plain stream that OpenForWriting seeds with the current list and
 * AddAndWrite extends line by line until CloseFile. The stream's first failure sticks in
 * m_streamFailed.
 */
#include "platform/FileTokeniser.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/Prompts.h"
#include "platform/Text.h"

namespace calvora {

namespace {

constexpr const char* kWriteErrorLead =
    "FileTokeniser::WriteFile() produced the following error:\n";

// Tab, blank, '!' and every UTF-8 lead or continuation byte fail this test; '"' is the lowest byte
// that passes.
bool IsSignificant(char c) {
    // The original compared the byte as a signed char with 0x21: '!' and below, and every byte
    // of 0x80 and above, make the line insignificant.
    return static_cast<signed char>(c) > 0x21;
}

// The line of a token that stands on a line of its own (comment, plain line, tag); empty for
// the kinds that take part in a longer run.
std::optional<std::string> OwnLine(const CORVFileToken& t) {
    // Reading never makes a Comment token, because TokenStart skips '#' lines; comments arrive
    // only through AddToken.
    switch (t.kind()) {
        case CORVFileToken::Comment:
            return "# " + t.text();
        case CORVFileToken::Line:
            return t.text();
        case CORVFileToken::Tag:
            return "[" + t.text() + "]";
        default:
            return std::nullopt;
    }
}

}  // namespace

void CORVFileTokeniser::ReadFile(const std::string& path, bool equalsOverComma) {
    std::string bytes;
    // An unreadable file leaves the tokens already held as they were.
    if (!ReadWholeFile(path, bytes)) return;
    ReadText(bytes, equalsOverComma);
}

void CORVFileTokeniser::ReadText(std::string_view bytes, bool equalsOverComma) {
    // The views point into bytes, which may not outlive this call, so each one is copied into an
    // owned string.
    std::vector<CORVFileTokenView> views;
    TokeniseText(bytes, equalsOverComma, 0, views);
    // Tokens are appended, not replaced; RemoveAll must run first for a fresh read.
    m_tokens.reserve(m_tokens.size() + views.size());
    for (const CORVFileTokenView& v : views)
        m_tokens.emplace_back(v.kind(), v.line(), std::string(v.text()));
}

bool NextTextLine(std::string_view bytes, std::size_t& pos, std::string_view& line) {
    if (pos >= bytes.size()) return false;
    const char* begin = bytes.data() + pos;
    const std::size_t left = bytes.size() - pos;
    // The last line is returned even without a trailing newline, and pos skips past the newline
    // itself.
    const void* nl = std::memchr(begin, '\n', left);
    const std::size_t length = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - begin)
                                  : left;
    line = std::string_view(begin, length);
    pos += nl ? length + 1 : length;
    // Only a CR right before the newline is dropped, so "a\r\nb" yields "a" (pos 3) and then "b"
    // (pos 4).
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
}

std::size_t TokenStart(std::string_view line) {
    // An empty or all-blank line gives npos and so no token.
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return first;
    const char lead = line[first];
    if (lead == '#' || !IsSignificant(lead)) return std::string_view::npos;
    return first;
}

std::string_view TagText(std::string_view line, std::size_t start) {
    // "[Main]x" gives "Main"; with no ']' the tag is the rest of the line.
    std::string_view rest = line.substr(start + 1);
    return rest.substr(0, rest.find(']'));
}

void TokeniseLine(std::string_view line, std::uint32_t index, bool equalsOverComma,
                  std::vector<CORVFileTokenView>& out) {
    const std::size_t first = TokenStart(line);
    if (first == std::string_view::npos) return;
    if (line[first] == '[') {
        out.emplace_back(CORVFileToken::Tag, index, TagText(line, first));
        return;
    }

    std::size_t comma = line.find(',');
    std::size_t equals = line.find('=');
    bool hasComma = comma != std::string_view::npos;
    bool hasEquals = equals != std::string_view::npos;

    if (!hasComma && !hasEquals) {
        // The plain line's text is the whole line, leading blanks included.
        out.emplace_back(CORVFileToken::Line, index, line);
        return;
    }
    // "a=b,c" becomes a list of "a=b" and "c" when equalsOverComma is false, and tag "a" with data
    // "b,c" when it is true.
    if (hasEquals && (!hasComma || equalsOverComma)) {
        // An '=' at the very first or last byte of the line makes it a plain line instead of a
        // pair.
        if (equals == 0 || equals == line.size() - 1) {
            out.emplace_back(CORVFileToken::Line, index, line);
            return;
        }
        out.emplace_back(CORVFileToken::VariableTag, index, TrimControl(line.substr(0, equals)));
        out.emplace_back(CORVFileToken::VariableData, index, TrimControl(line.substr(equals + 1)));
        return;
    }

    // Fields are split at every comma: ",a" gives an empty first field, while "a," gives only "a",
    // because the loop ends once start reaches the line's end.
    out.emplace_back(CORVFileToken::ListStart, index, std::string_view());
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t next = line.find(',', start);
        std::string_view field = line.substr(
            start, next == std::string_view::npos ? std::string_view::npos : next - start);
        out.emplace_back(CORVFileToken::ListParameter, index, TrimControl(field));
        if (next == std::string_view::npos) break;
        start = next + 1;
    }
    out.emplace_back(CORVFileToken::ListEnd, index, std::string_view());
}

void TokeniseText(std::string_view bytes, bool equalsOverComma, std::uint32_t firstLine,
                  std::vector<CORVFileTokenView>& out) {
    // Configuration files hold roughly one token per 12 bytes; growing the list once up front
    // saves repeated moves of many tokens.
    out.reserve(out.size() + bytes.size() / 12);
    std::uint32_t index = firstLine;
    std::size_t pos = 0;
    std::string_view line;
    while (NextTextLine(bytes, pos, line)) TokeniseLine(line, index++, equalsOverComma, out);
}

void CORVFileTokeniser::AddToken(int kind, int line, std::string_view text) {
    m_tokens.emplace_back(kind, line, std::string(text));
}

void CORVFileTokeniser::ShowWriteError(const std::string& part, const std::string& path) {
    // Without prompts, inconsistencies pass silently and rendering carries on.
    if (!m_prompts) return;
    // part carries one "%s", which is replaced by the path.
    std::string text = kWriteErrorLead + part;
    std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, path);
    m_prompts->message(text, "Calvora", MessageButtons::Ok, MessageIcon::Error);
}

std::string CORVFileTokeniser::Render(const std::string& path) {
    std::string out;
    // Every line ends in CRLF, whatever line ends the file was read with.
    auto emit = [&out](std::string_view line) {
        out.append(line);
        out.append("\r\n");
    };
    const std::size_t n = m_tokens.size();
    for (std::size_t i = 0; i < n; ++i) {
        const CORVFileToken& t = m_tokens[i];
        if (std::optional<std::string> own = OwnLine(t)) {
            emit(*own);
            continue;
        }
        switch (t.kind()) {
            case CORVFileToken::VariableTag:
                // A tag as the very last token ends rendering; the lines built so far are still
                // returned.
                if (i + 1 >= n) {
                    ShowWriteError("Variable tag as last readable token in file <%s>", path);
                    return out;
                }
                ++i;
                if (!m_tokens[i].is(CORVFileToken::VariableData)) {
                    ShowWriteError("Variable tag without data in file <%s>", path);
                    break;
                }
                // Pairs are written as "name = value", with a blank on each side of '='.
                emit(t.text() + " = " + m_tokens[i].text());
                break;
            case CORVFileToken::VariableData:
                ShowWriteError("Variable data without a tag in file <%s>", path);
                break;
            case CORVFileToken::ListStart: {
                // A list start as the last token ends rendering, as a trailing tag does.
                if (i + 1 >= n) {
                    ShowWriteError("Comma-delimited line imcomplete at end of file <%s>", path);
                    return out;
                }
                std::string line;
                bool firstField = true;
                bool terminated = false;
                // Fields are collected up to the first token that is not a field; only a ListEnd
                // there lets the line be written.
                while (++i < n) {
                    const CORVFileToken& p = m_tokens[i];
                    if (p.is(CORVFileToken::ListParameter)) {
                        if (!firstField) line += ", ";
                        line += p.text();
                        firstField = false;
                        continue;
                    }
                    terminated = p.is(CORVFileToken::ListEnd);
                    break;
                }
                if (terminated) {
                    // Fields are joined with ", ", so tokens "a" and "b" write the line "a, b".
                    emit(line);
                } else {
                    ShowWriteError("Comma-delimited line wasn't terminated in file <%s>", path);
                }
                break;
            }
            // Stray data, field and end tokens are reported and leave no line in the output.
            case CORVFileToken::ListParameter:
                ShowWriteError("Comma-delimited parameter without a start token in file <%s>",
                               path);
                break;
            case CORVFileToken::ListEnd:
                ShowWriteError(
                    "End token for comma-delimited parameters without a start token in file <%s>",
                    path);
                break;
            // Unknown kinds are skipped without a message.
            default:
                break;
        }
    }
    return out;
}

bool CORVFileTokeniser::WriteFile(const std::string& path) {
    AtomicFileWriter writer;
    if (!writer.open(path)) {
        if (m_prompts) {
            // errorText is cut to 255 characters before it is shown.
            std::string cause = writer.errorText().substr(0, 255);
            m_prompts->message(
                "Tried to open the following file for writing:\n" + path + "\nCause: " + cause,
                "Calvora", MessageButtons::Ok, MessageIcon::Error);
        }
        return false;
    }
    // The inconsistency messages of Render appear before anything is written; the target changes
    // only when commit succeeds.
    std::string bytes = Render(path);
    // A failed write or commit gets the same message, and the target keeps its old content.
    if (!writer.write(bytes) || !writer.commit()) {
        if (m_prompts) {
            std::string cause = writer.errorText().substr(0, 255);
            m_prompts->message(
                "Tried to open the following file for writing:\n" + path + "\nCause: " + cause,
                "Calvora", MessageButtons::Ok, MessageIcon::Error);
        }
        return false;
    }
    return true;
}

bool CORVFileTokeniser::OpenForWriting(const std::string& path) {
    CloseFile();
    m_streamFailed = false;
    // "wb" truncates an existing file at once, and binary mode writes the CRLF pairs exactly as
    // given.
    m_stream = std::fopen(path.c_str(), "wb");
    if (!m_stream) {
        if (m_prompts)
            m_prompts->message(Format("Tried to open the following file for writing:\n%s\nOpen "
                                      "failed with code %d",
                                      path.c_str(), errno),
                               "Calvora", MessageButtons::Ok, MessageIcon::Error);
        return false;
    }
    // The tokens already held are written first, so the stream begins with the current list.
    std::string initial = Render(path);
    if (std::fwrite(initial.data(), 1, initial.size(), m_stream) != initial.size() ||
        std::fflush(m_stream) != 0)
        m_streamFailed = true;
    return !m_streamFailed;
}

void CORVFileTokeniser::WriteLine(std::string_view line) {
    // Once a write has failed, later lines are dropped without trying again.
    if (!m_stream || m_streamFailed) return;
    // Each line is flushed at once so that the file on disk keeps up with what has been added.
    if (std::fwrite(line.data(), 1, line.size(), m_stream) != line.size() ||
        std::fwrite("\r\n", 1, 2, m_stream) != 2 || std::fflush(m_stream) != 0)
        m_streamFailed = true;
}

bool CORVFileTokeniser::AddAndWrite(int kind, int line, std::string_view text) {
    // The token is kept even when no stream is open, in which case the call returns false.
    AddToken(kind, line, text);
    if (!m_stream) return false;
    const CORVFileToken& t = m_tokens.back();
    if (std::optional<std::string> own = OwnLine(t)) {
        WriteLine(*own);
        return !m_streamFailed;
    }
    switch (kind) {
        // A tag writes nothing by itself; its line goes out when the data right after it arrives.
        case CORVFileToken::VariableData:
            if (m_tokens.size() >= 2 &&
                m_tokens[m_tokens.size() - 2].is(CORVFileToken::VariableTag))
                WriteLine(m_tokens[m_tokens.size() - 2].text() + " = " + t.text());
            break;
        // Start and field tokens write nothing; the complete line goes out at its end token, e.g.
        // Start, "a", "b", End writes "a, b".
        case CORVFileToken::ListEnd: {
            // Walk back over the fields to the start of the line.
            std::size_t i = m_tokens.size() - 1;
            while (i > 0 && m_tokens[i - 1].is(CORVFileToken::ListParameter)) --i;
            // No ListStart directly before the fields means there is no line to write.
            if (i == 0 || !m_tokens[i - 1].is(CORVFileToken::ListStart)) break;
            std::string joined;
            // The bound k + 1 < size leaves out the end token itself.
            for (std::size_t k = i; k + 1 < m_tokens.size(); ++k) {
                if (k > i) joined += ", ";
                joined += m_tokens[k].text();
            }
            WriteLine(joined);
            break;
        }
        default:
            break;
    }
    return !m_streamFailed;
}

bool CORVFileTokeniser::CloseFile() {
    // With no stream open, the call only reports the current failure state.
    if (!m_stream) return !m_streamFailed;
    if (std::fclose(m_stream) != 0) m_streamFailed = true;
    // The stream is cleared even when fclose fails, so a second call just returns the sticky
    // state.
    m_stream = nullptr;
    return !m_streamFailed;
}

}  // namespace calvora
