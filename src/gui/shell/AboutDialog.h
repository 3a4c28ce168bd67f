#pragma once
// The About box: the application name, version and build date, and the installation notes
// (install.txt of the working folder) in a read-only field.

#include <QDialog>
#include <string>

class QPlainTextEdit;

namespace calvora {

// This build's version (the project's, with the build label) and the day it was compiled.
QString BuildVersionText();
QString BuildDateText();

// The notes as the box shows them: every line followed by CR LF. Missing file: empty.
std::string ReadInstallationNotes(const std::string& path);

class CAboutDialog : public QDialog {
    Q_OBJECT
  public:
    CAboutDialog(const std::string& notes, QWidget* parent = nullptr);
    QPlainTextEdit* Notes() const { return m_notes; }

  private:
    QPlainTextEdit* m_notes = nullptr;
};

}  // namespace calvora
