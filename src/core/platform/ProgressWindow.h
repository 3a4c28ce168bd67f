#pragma once
// The progress window of long device operations as a front end shows it, and prompts that send
// their progress calls to such a window. A front end without a window uses the empty defaults.

#include <cstdint>
#include <string>

#include "platform/Prompts.h"

namespace calvora {

class ProgressWindow {
  public:
    virtual ~ProgressWindow() = default;
    // Called on the thread that waits for the operation (the user-interface thread).
    virtual void Show(const std::string& /*title*/, const std::string& /*text*/) {}
    // Cheap and frequent: an implementation stores the numbers and repaints when it can.
    virtual void Update(std::uint32_t /*done*/, std::uint32_t /*total*/,
                        const std::string& /*text*/) {}
    virtual void Close() {}
};

// Progress goes to the window; every other question to the prompts underneath.
class ProgressWindowPrompts : public Prompts {
  public:
    ProgressWindowPrompts(Prompts& inner, ProgressWindow& window)
        : m_inner(inner), m_window(window) {}

    MessageAnswer message(const std::string& text, const std::string& caption,
                          MessageButtons buttons, MessageIcon icon) override {
        return m_inner.message(text, caption, buttons, icon);
    }
    void report(const std::string& caption, const std::string& lead,
                const std::string& details) override {
        m_inner.report(caption, lead, details);
    }
    std::optional<std::string> chooseFile(const FileChoice& choice) override {
        return m_inner.chooseFile(choice);
    }
    std::optional<std::string> enterText(const std::string& prompt, bool secret) override {
        return m_inner.enterText(prompt, secret);
    }
    void progressBegin(const std::string& title, std::uint32_t total) override {
        m_total = total;
        m_window.Show(title, {});
    }
    void progressStep(std::uint32_t done, const std::string& stage) override {
        m_window.Update(done, m_total, stage);
    }
    void progressEnd() override { m_window.Close(); }
    bool cancelled() override { return false; }

  private:
    Prompts& m_inner;
    ProgressWindow& m_window;
    std::uint32_t m_total = 0;
};

}  // namespace calvora
