#pragma once
// The warnings before a device is overwritten ("Copy Warning", with "Proceed" and "Cancel")
// and before a chipfile is destroyed ("Delete ChipFile?", with "&YES" and "&NO").

#include <QDialog>
#include <string>

namespace calvora {

class CCopyWarningDialog : public QDialog {
    Q_OBJECT
  public:
    // text: the warning lines as core words them (first line the warning, then the device).
    explicit CCopyWarningDialog(const std::string& text, QWidget* parent = nullptr);
    static bool Confirm(const std::string& text, QWidget* parent = nullptr);
};

class CDeleteChipfileDialog : public QDialog {
    Q_OBJECT
  public:
    explicit CDeleteChipfileDialog(QWidget* parent = nullptr);
    static bool Confirm(QWidget* parent = nullptr);
};

inline constexpr const char* kProceedButton = "Proceed";
inline constexpr const char* kYesButton = "&YES";
inline constexpr const char* kNoButton = "&NO";

}  // namespace calvora
