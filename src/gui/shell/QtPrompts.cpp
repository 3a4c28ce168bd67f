/*
 * Implements the core's Prompts interface with Qt dialogs: messages, a detailed report, file
 * choice, text entry and a progress window. Strings from the core are Windows-1252 bytes, turned
 * into QString by FromCp1252, and typed answers go back through ToCp1252. Every box is parented
 * through Owner(), so it opens over whatever modal dialog or window is active at the time. Some
 * captions and prompts are matched by equality with shared constants and go to the program's own
 * dialogs instead of a generic box. The progress window lives in m_progress from progressBegin to
 * progressEnd, and the destructor closes one that is still open.
 */
#include "gui/shell/QtPrompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>

#include "gui/devices/EnterPinCodeDialog.h"
#include "gui/profiles/ProfilePasswordDialog.h"
#include "gui/profiles/ProfileWarningDialog.h"
#include "app/Session.h"
#include "gui/shell/CommsProgress.h"
#include "platform/Text.h"
#include "profiles/ProfileSession.h"
#include "tools/PinControlDialog.h"

namespace calvora {

// Cp1252ToUtf8 produces UTF-8, which is the encoding QString::fromStdString expects.
QString FromCp1252(const std::string& bytes) {
    return QString::fromStdString(Cp1252ToUtf8(bytes));
}

// This is the reverse path: toStdString yields UTF-8, and Utf8ToCp1252 narrows it for the core.
std::string ToCp1252(const QString& text) {
    return Utf8ToCp1252(text.toStdString());
}

// m_parent is a QPointer, so a parent window destroyed later reads as null instead of dangling,
// and Owner() then falls back to no parent.
QtPrompts::QtPrompts(QWidget* parent) : m_parent(parent) {}

QWidget* QtPrompts::Owner() const {
    // A message asked for while a dialog is open belongs on top of that dialog (some stay on
    // top of the main window, which would hide a box parented there).
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    // With no modal dialog open, the focused top-level window is used. m_parent is used only when
    // the application has no active window at all.
    if (QWidget* active = QApplication::activeWindow()) return active;
    return m_parent;
}

QtPrompts::~QtPrompts() {
    // Closes a progress window that a caller left open without calling progressEnd. Otherwise it
    // does nothing, because progressEnd returns at once when no window exists.
    progressEnd();
}

// Maps the core's icon and button set onto a QMessageBox, then maps the clicked standard button
// back onto MessageAnswer.
MessageAnswer QtPrompts::message(const std::string& text, const std::string& caption,
                                 MessageButtons buttons, MessageIcon icon) {
    // Leaving a password-controlled profile has its own dialog: "Proceed" or "Abort".
    if (caption == kPasswordWarningCaption && buttons == MessageButtons::OkCancel) {
        // Accepted maps to Ok and any other exit to Cancel, so callers treat this dialog like an
        // ordinary OK/Cancel box.
        CProfileWarningDialog warning(Owner());
        return warning.exec() == QDialog::Accepted ? MessageAnswer::Ok : MessageAnswer::Cancel;
    }
    QMessageBox box(Owner());
    box.setWindowTitle(FromCp1252(caption));
    box.setText(FromCp1252(text));
    switch (icon) {
        case MessageIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case MessageIcon::None:
            break;
    }
    QMessageBox::StandardButtons set;
    // escape holds the answer a dismissed box gives. It is Ok for an Ok-only box, No for both
    // yes/no sets, and Cancel for OkCancel, YesNoCancel and RetryCancel.
    QMessageBox::StandardButton escape = QMessageBox::Cancel;
    switch (buttons) {
        case MessageButtons::Ok:
            set = QMessageBox::Ok;
            escape = QMessageBox::Ok;
            break;
        case MessageButtons::OkCancel:
            set = QMessageBox::Ok | QMessageBox::Cancel;
            break;
        case MessageButtons::YesNo:
            set = QMessageBox::Yes | QMessageBox::No;
            escape = QMessageBox::No;
            break;
        case MessageButtons::YesNoCancel:
            set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            break;
        case MessageButtons::RetryCancel:
            set = QMessageBox::Retry | QMessageBox::Cancel;
            break;
        case MessageButtons::YesNoDefaultNo:
            set = QMessageBox::Yes | QMessageBox::No;
            escape = QMessageBox::No;
            break;
    }
    box.setStandardButtons(set);
    // The boot-mode ECU's box offers "Proceed" (download code again) or "Cancel".
    if (caption == kBootModeCaption && buttons == MessageButtons::OkCancel)
        box.button(QMessageBox::Ok)->setText("Proceed");
    // YesNoDefaultNo differs from YesNo only here: pressing Enter chooses No.
    if (buttons == MessageButtons::YesNoDefaultNo) box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(escape);
    // A Cancel click, or any code not listed here, falls through to the escape mapping below. For
    // example, a Cancel click on a RetryCancel box ends as MessageAnswer::Cancel.
    switch (box.exec()) {
        case QMessageBox::Ok:
            return MessageAnswer::Ok;
        case QMessageBox::Yes:
            return MessageAnswer::Yes;
        case QMessageBox::No:
            return MessageAnswer::No;
        case QMessageBox::Retry:
            return MessageAnswer::Retry;
        default:
            break;
    }
    // Closing the box answers with its escape button.
    switch (escape) {
        case QMessageBox::Ok:
            return MessageAnswer::Ok;
        case QMessageBox::No:
            return MessageAnswer::No;
        default:
            return MessageAnswer::Cancel;
    }
}

// Shows a warning box with the short lead as its text. The details go into QMessageBox's
// expandable detailed-text area, which is opened from its Show Details button.
void QtPrompts::report(const std::string& caption, const std::string& lead,
                       const std::string& details) {
    QMessageBox box(Owner());
    box.setWindowTitle(FromCp1252(caption));
    box.setIcon(QMessageBox::Warning);
    box.setText(FromCp1252(lead));
    box.setDetailedText(FromCp1252(details));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

std::optional<std::string> QtPrompts::chooseFile(const FileChoice& choice) {
    QStringList filters;
    for (const std::string& f : choice.filters) filters << FromCp1252(f);
    QString start = FromCp1252(choice.folder);
    // A file name is joined to the folder with '/', or used alone when no folder was given. For
    // example, folder "maps" and name "a.bin" start the dialog at "maps/a.bin".
    if (!choice.fileName.empty())
        start = start.isEmpty() ? FromCp1252(choice.fileName)
                                : start + "/" + FromCp1252(choice.fileName);
    // Qt separates filters with ";;", so the list ["Code (*.x)", "All (*.*)"] becomes "Code
    // (*.x);;All (*.*)".
    const QString filter = filters.join(";;");
    const QString caption = FromCp1252(choice.title);
    const QString path = choice.save
                             ? QFileDialog::getSaveFileName(Owner(), caption, start, filter)
                             : QFileDialog::getOpenFileName(Owner(), caption, start, filter);
    // Both file dialogs return an empty string when cancelled, and that is reported as no choice.
    if (path.isEmpty()) return std::nullopt;
    // Paths are the file system's own bytes.
    return path.toStdString();
}

// secret only affects the generic input box. The PIN and password dialogs are chosen by comparing
// the prompt with fixed texts.
std::optional<std::string> QtPrompts::enterText(const std::string& prompt, bool secret) {
    // The PIN of a PIN-coded device and the password of a profile have their own dialogs.
    if (prompt == kEnterPinText || prompt == kEnterPinCaption) {
        CEnterPINCodeDialog dialog(Owner());
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return ToCp1252(dialog.Pin());
    }
    if (prompt == kPasswordRequiredText) {
        CProfilePasswordDialog dialog(Owner());
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return ToCp1252(dialog.Password());
    }
    // ok stays false when the box is cancelled. This tells a cancel apart from an accepted empty
    // entry, which returns an empty string.
    bool ok = false;
    const QString text =
        QInputDialog::getText(Owner(), QApplication::applicationName(), FromCp1252(prompt),
                              secret ? QLineEdit::Password : QLineEdit::Normal, QString(), &ok);
    if (!ok) return std::nullopt;
    return ToCp1252(text);
}

void QtPrompts::progressBegin(const std::string& title, std::uint32_t total) {
    // A new begin first closes any progress window still open, so at most one exists at a time.
    progressEnd();
    m_progress = std::make_unique<CUICommsProgress>(Owner());
    // total is kept for every later progressStep, whose callers pass only the count done so far.
    m_total = total;
    m_progress->Show(title, {});
}

void QtPrompts::progressStep(std::uint32_t done, const std::string& stage) {
    if (!m_progress) return;
    m_progress->Update(done, m_total, stage);
    // Lets pending events, such as repaints of the progress window, run while the caller keeps
    // this thread busy with the operation.
    QApplication::processEvents();
}

void QtPrompts::progressEnd() {
    // With no window open (never begun, or already ended) this does nothing, so calling it twice
    // is harmless.
    if (!m_progress) return;
    m_progress->Close();
    m_progress.reset();
}

bool QtPrompts::cancelled() {
    // The progress window offers no way to stop an operation half-way.
    return false;
}

}  // namespace calvora
