#pragma once
// Prompts for the command-line tool: messages go to stderr, questions take their default
// answer (a script cannot answer), and reports are kept so commands can print them.

#include <string>
#include <vector>

#include "Progress.h"
#include "platform/Prompts.h"

namespace calvora::cli {

class CliPrompts : public calvora::Prompts {
  public:
    MessageAnswer message(const std::string& text, const std::string& caption,
                          MessageButtons buttons, MessageIcon icon) override;
    void report(const std::string& caption, const std::string& lead,
                const std::string& details) override;
    std::optional<std::string> chooseFile(const FileChoice&) override { return std::nullopt; }
    std::optional<std::string> enterText(const std::string& prompt, bool secret) override;
    void progressBegin(const std::string& title, std::uint32_t total) override;
    void progressStep(std::uint32_t done, const std::string& stage) override;
    void progressEnd() override;
    void progressBytes(std::uint64_t done, std::uint64_t total) override;

    // Detail text of every report shown so far, in order.
    std::vector<std::string> reports;
    bool quiet = false;  // keep reports silent (the command prints them itself)

  private:
    ProgressRenderer m_progress{RunProgressMode()};
};

// Asks a Yes/No question on the terminal (the question on stderr, the answer a line of stdin):
// true for an answer beginning with 'y' or 'Y'; anything else and the end of input are No.
bool AskYesNo(const std::string& question);
// Waits for a line on stdin after showing text (end of input goes on at once).
void WaitForEnter(const std::string& text);

// Splits "line\nline\n" into lines without their line feeds.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace calvora::cli
