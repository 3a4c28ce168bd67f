/*
 * Handles prompts for scripted runs. Messages and reports go to stderr after conversion from
 * CP1252 to UTF-8. Questions get a fixed answer instead of waiting, text entry yields nothing, and
 * progress calls are forwarded to m_progress. AskYesNo and WaitForEnter do read stdin, and
 * SplitLines breaks text at LF.
 */
#include "CliPrompts.h"

#include <cstdio>
#include <iostream>

#include "platform/Text.h"

namespace calvora::cli {

MessageAnswer CliPrompts::message(const std::string& text, const std::string& caption,
                                  MessageButtons buttons, MessageIcon) {
    std::fprintf(stderr, "%s: %s\n", Cp1252ToUtf8(caption).c_str(), Cp1252ToUtf8(text).c_str());
    // With no user to ask, every Yes/No variant answers No and any other button set answers
    // Cancel.
    switch (buttons) {
        case MessageButtons::Ok:
            return MessageAnswer::Ok;
        case MessageButtons::YesNo:
        case MessageButtons::YesNoCancel:
        case MessageButtons::YesNoDefaultNo:
            return MessageAnswer::No;
        default:
            return MessageAnswer::Cancel;
    }
}

void CliPrompts::report(const std::string& caption, const std::string& lead,
                        const std::string& details) {
    // Details are recorded before the quiet check, so callers can inspect them even in quiet mode.
    reports.push_back(details);
    if (quiet) return;
    std::fprintf(stderr, "%s: %s\n%s", Cp1252ToUtf8(caption).c_str(), Cp1252ToUtf8(lead).c_str(),
                 Cp1252ToUtf8(details).c_str());
}

std::optional<std::string> CliPrompts::enterText(const std::string& prompt, bool) {
    std::fprintf(stderr, "%s: no answer possible in a script\n", Cp1252ToUtf8(prompt).c_str());
    return std::nullopt;
}

void CliPrompts::progressBegin(const std::string& title, std::uint32_t total) {
    // Only Begin honours quiet; Bytes, Step and End are always forwarded.
    if (!quiet) m_progress.Begin(title, total);
}

void CliPrompts::progressBytes(std::uint64_t done, std::uint64_t total) {
    m_progress.Bytes(done, total);
}

void CliPrompts::progressStep(std::uint32_t done, const std::string& stage) {
    m_progress.Step(done, stage);
}

void CliPrompts::progressEnd() {
    m_progress.End();
}

bool AskYesNo(const std::string& question) {
    std::fprintf(stderr, "%s [y/N] ", Cp1252ToUtf8(question).c_str());
    std::fflush(stderr);
    std::string line;
    // At end of input or on a read failure, a newline finishes the prompt line and the answer is
    // No; only a line starting with y or Y counts as Yes.
    if (!std::getline(std::cin, line)) {
        std::fprintf(stderr, "\n");
        return false;
    }
    return !line.empty() && (line[0] == 'y' || line[0] == 'Y');
}

void WaitForEnter(const std::string& text) {
    std::fprintf(stderr, "%s\n[press Enter] ", Cp1252ToUtf8(text).c_str());
    std::fflush(stderr);
    std::string line;
    if (!std::getline(std::cin, line)) std::fprintf(stderr, "\n");
}

// A final newline adds no empty last entry: "a\nb\n" gives {"a","b"}, "a\n\nb" gives {"a","","b"},
// and "" gives an empty list.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        if (lf == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    return lines;
}

}  // namespace calvora::cli
