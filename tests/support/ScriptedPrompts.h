#pragma once
// A Prompts that records everything shown and answers from a script, so tests can check the
// exact texts a person would have seen.

#include <deque>
#include <string>
#include <vector>

#include "platform/Prompts.h"

namespace calvora::test {

struct ShownMessage {
    std::string text;
    std::string caption;
    calvora::MessageButtons buttons;
    calvora::MessageIcon icon;
};

class ScriptedPrompts : public calvora::Prompts {
  public:
    calvora::MessageAnswer message(const std::string& text, const std::string& caption,
                                   calvora::MessageButtons buttons,
                                   calvora::MessageIcon icon) override;
    void report(const std::string& caption, const std::string& lead,
                const std::string& details) override;
    std::optional<std::string> chooseFile(const calvora::FileChoice& choice) override;
    std::optional<std::string> enterText(const std::string& prompt, bool secret) override;
    void progressBegin(const std::string& title, std::uint32_t total) override;
    void progressStep(std::uint32_t done, const std::string& stage) override;
    void progressEnd() override;

    // Scripted answers, used in order; when a queue is empty the default answer is given
    // (Ok / Yes / the first button, no file, no text).
    std::deque<calvora::MessageAnswer> answers;
    std::deque<std::optional<std::string>> files;
    std::deque<std::optional<std::string>> texts;

    // What was shown.
    std::vector<ShownMessage> messages;
    struct Report {
        std::string caption, lead, details;
    };
    std::vector<Report> reports;
    std::vector<std::string> textPrompts;
    std::vector<calvora::FileChoice> fileChoices;
    std::vector<std::string> progress;  // "begin:<title>:<total>", "step:<n>:<stage>", "end"
};

}  // namespace calvora::test
