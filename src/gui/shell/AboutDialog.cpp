/*
 * Builds the About box and its helpers. The version comes from the CALVORA_VERSION macro plus
 * kBuildLabel, and the date from __DATE__. The notes come from ReadInstallationNotes, which stores
 * every line ending in CR LF; the dialog converts these back to plain newlines for display.
 */
#include "gui/shell/AboutDialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <fstream>

#include "gui/shell/DialogTexts.h"
#include "gui/shell/MainMenus.h"
#include "gui/shell/QtPrompts.h"

namespace calvora {

namespace {
// A notes file is a page or two; anything past this is not shown.
constexpr std::size_t kNotesLimit = 64 * 1024;
}  // namespace

QString BuildVersionText() {
    return QStringLiteral("%1 (%2)").arg(QStringLiteral(CALVORA_VERSION), kBuildLabel);
}

QString BuildDateText() {
    // __DATE__ is fixed when this file is compiled, in the form "Mmm dd yyyy".
    return QStringLiteral(__DATE__);
}

std::string ReadInstallationNotes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::string text;
    // Stops at end of file, on a read failure, or once the text reaches 64 KiB. The size is
    // checked before appending, so the last line read can carry the text past the limit. A file
    // that cannot be opened gives an empty string.
    while (in && std::getline(in, line) && text.size() < kNotesLimit) {
        // A trailing CR is dropped, so CR LF and LF files read the same: "a\r" becomes "a\r\n".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        text += line + "\r\n";
    }
    return text;
}

CAboutDialog::CAboutDialog(const std::string& notes, QWidget* parent) : QDialog(parent) {
    setObjectName("aboutDialog");
    setWindowTitle(
        DialogText("ABOUTDIALOG_CAPTION", "About") + " " + QString::fromLatin1(kApplicationName));
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(QString::fromLatin1(kApplicationName), this);
    QFont big = name->font();
    // The application name is shown bold at 1.4 times the default point size.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    name->setFont(big);
    layout->addWidget(name);
    layout->addWidget(
        new QLabel(DialogText("ABOUTDIALOG_VERSIONTEXT", "Version") + " " + BuildVersionText(), this));
    layout->addWidget(
        new QLabel(DialogText("ABOUTDIALOG_BUILDDATE", "Build date") + " " + BuildDateText(), this));

    auto* box = new QGroupBox(DialogText("ABOUTDIALOG_NOTES", "Installation Notes"), this);
    auto* boxLayout = new QVBoxLayout(box);
    m_notes = new QPlainTextEdit(box);
    m_notes->setObjectName("installationNotes");
    m_notes->setReadOnly(true);
    m_notes->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The field shows lines; CR LF ends each one in the text.
    QString shown = FromCp1252(notes);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_notes->setPlainText(shown);
    boxLayout->addWidget(m_notes);
    layout->addWidget(box, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(DialogText("COMMON_OK", "OK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // Starting size; the notes box takes the extra height through its stretch of 1.
    resize(460, 360);
}

}  // namespace calvora
