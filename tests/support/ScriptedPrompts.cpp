/*
 * Answers each prompt from the front of its scripted queue and records what was asked, falling
 * back to a fixed default when the queue is empty; progress calls become tagged strings kept in
 * call order.
 */
#include "support/ScriptedPrompts.h"

namespace calvora::test {

using calvora::MessageAnswer;
using calvora::MessageButtons;

MessageAnswer ScriptedPrompts::message(const std::string& text, const std::string& caption,
                                       MessageButtons buttons, calvora::MessageIcon icon) {
    // The message is recorded before answering, so a scripted answer still leaves its text in
    // messages.
    messages.push_back({text, caption, buttons, icon});
    if (!answers.empty()) {
        MessageAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    // Defaults take the affirmative button: OkCancel gives Ok, every Yes/No variant gives Yes
    // (even YesNoDefaultNo), and RetryCancel gives Retry.
    switch (buttons) {
        case MessageButtons::Ok:
        case MessageButtons::OkCancel:
            return MessageAnswer::Ok;
        case MessageButtons::YesNo:
        case MessageButtons::YesNoCancel:
        case MessageButtons::YesNoDefaultNo:
            return MessageAnswer::Yes;
        case MessageButtons::RetryCancel:
            return MessageAnswer::Retry;
    }
    return MessageAnswer::Ok;
}

void ScriptedPrompts::report(const std::string& caption, const std::string& lead,
                             const std::string& details) {
    reports.push_back({caption, lead, details});
}

std::optional<std::string> ScriptedPrompts::chooseFile(const calvora::FileChoice& choice) {
    fileChoices.push_back(choice);
    // A queued std::nullopt is popped and yields no file, just as an empty queue does.
    if (files.empty()) return std::nullopt;
    auto f = files.front();
    files.pop_front();
    return f;
}

std::optional<std::string> ScriptedPrompts::enterText(const std::string& prompt, bool) {
    textPrompts.push_back(prompt);
    if (texts.empty()) return std::nullopt;
    auto t = texts.front();
    texts.pop_front();
    return t;
}

void ScriptedPrompts::progressBegin(const std::string& title, std::uint32_t total) {
    progress.push_back("begin:" + title + ":" + std::to_string(total));
}

void ScriptedPrompts::progressStep(std::uint32_t done, const std::string& stage) {
    progress.push_back("step:" + std::to_string(done) + ":" + stage);
}

void ScriptedPrompts::progressEnd() {
    progress.push_back("end");
}

}  // namespace calvora::test
