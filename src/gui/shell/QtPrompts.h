#pragma once
// Core's questions and messages as Qt dialogs. Core hands over Windows-1252 bytes; they are
// shown as Unicode and typed answers go back as Windows-1252.

#include <QPointer>
#include <QString>
#include <memory>
#include <string>

#include "platform/Prompts.h"

class QWidget;

namespace calvora {

class CUICommsProgress;

QString FromCp1252(const std::string& bytes);
std::string ToCp1252(const QString& text);

class QtPrompts : public Prompts {
  public:
    explicit QtPrompts(QWidget* parent = nullptr);
    ~QtPrompts() override;
    void SetParent(QWidget* parent) { m_parent = parent; }

    MessageAnswer message(const std::string& text, const std::string& caption,
                          MessageButtons buttons, MessageIcon icon) override;
    void report(const std::string& caption, const std::string& lead,
                const std::string& details) override;
    std::optional<std::string> chooseFile(const FileChoice& choice) override;
    std::optional<std::string> enterText(const std::string& prompt, bool secret) override;
    void progressBegin(const std::string& title, std::uint32_t total) override;
    void progressStep(std::uint32_t done, const std::string& stage) override;
    void progressEnd() override;
    bool cancelled() override;

    // The window a box opens over: the open modal dialog, else the active window, else the
    // parent given.
    QWidget* Owner() const;

  private:
    QPointer<QWidget> m_parent;
    // Long device operations show the program's own progress window.
    std::unique_ptr<CUICommsProgress> m_progress;
    std::uint32_t m_total = 0;
};

}  // namespace calvora
