#pragma once
// The only way core talks to a person. The desktop application answers with dialogs, the
// command-line tool with stdin/stderr and flags, tests with a scripted fake.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace calvora {

enum class MessageIcon { None, Information, Warning, Error, Question };

// Button sets of a message box and the answers they give.
// YesNoDefaultNo: a risky step; Return and Escape both answer No.
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, YesNoDefaultNo };
enum class MessageAnswer { Ok, Cancel, Yes, No, Retry };

struct FileChoice {
    bool save = false;                 // save dialog when true, open dialog otherwise
    std::string title;                 // dialog caption
    std::string folder;                // folder to start in
    std::string fileName;              // suggested name
    std::vector<std::string> filters;  // e.g. "Chipfiles (*.ecc)"
};

class Prompts {
  public:
    virtual ~Prompts() = default;

    // A message box with a fixed text. Texts are Windows-1252 bytes produced by core.
    virtual MessageAnswer message(const std::string& text, const std::string& caption,
                                  MessageButtons buttons, MessageIcon icon) = 0;

    // The "Configuration Errors" style report: a fixed lead text and a read-only block of lines.
    virtual void report(const std::string& caption, const std::string& lead,
                        const std::string& details) = 0;

    // A path, or nothing when the person cancelled.
    virtual std::optional<std::string> chooseFile(const FileChoice& choice) = 0;

    // Free text (secret hides the typing); nothing when cancelled.
    virtual std::optional<std::string> enterText(const std::string& prompt, bool secret) = 0;

    // Progress of a long operation. cancelled() lets the person stop it where that is allowed.
    virtual void progressBegin(const std::string& title, std::uint32_t total) = 0;
    virtual void progressStep(std::uint32_t done, const std::string& stage) = 0;
    virtual void progressEnd() = 0;
    virtual bool cancelled() { return false; }
    // The bytes behind the next progressStep, where the operation counts them.
    virtual void progressBytes(std::uint64_t /*done*/, std::uint64_t /*total*/) {}

    // Convenience forms used all over core.
    void inform(const std::string& text, const std::string& caption = "Calvora") {
        message(text, caption, MessageButtons::Ok, MessageIcon::Information);
    }
    bool askYesNo(const std::string& text, const std::string& caption = "Calvora") {
        return message(text, caption, MessageButtons::YesNo, MessageIcon::Question) ==
               MessageAnswer::Yes;
    }
};

// Answers every question with its default and shows nothing; for batch use where a caller
// has decided that no one is watching.
class SilentPrompts : public Prompts {
  public:
    MessageAnswer message(const std::string&, const std::string&, MessageButtons buttons,
                          MessageIcon) override;
    void report(const std::string&, const std::string&, const std::string&) override {}
    std::optional<std::string> chooseFile(const FileChoice&) override { return std::nullopt; }
    std::optional<std::string> enterText(const std::string&, bool) override { return std::nullopt; }
    void progressBegin(const std::string&, std::uint32_t) override {}
    void progressStep(std::uint32_t, const std::string&) override {}
    void progressEnd() override {}
};

}  // namespace calvora
