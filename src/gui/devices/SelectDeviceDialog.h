#pragma once
// The device chooser: the devices of the configuration (connected ECUs, chipfiles), optionally
// "Other ChipFile...", always ending with "CANCEL (Escape)"; single or multiple selection.

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPlainTextEdit;

namespace calvora {

class CORVVirtualECU;

struct DeviceChoiceRequest {
    std::string caption;
    bool ecus = true;       // include connected ECUs
    bool chipfiles = true;  // include chipfiles
    bool other = true;      // offer "Other ChipFile..."
    bool multiple = false;
    std::string note{};  // what the choice is for, under the caption (empty: none)
    const char* noteKey = "";  // its language table key
};

// What was chosen: device names in list order, or "Other ChipFile...".
struct DeviceChoice {
    std::vector<std::string> devices;
    bool other = false;
};

class CSelectDeviceDialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kIconSize = 24;

    CSelectDeviceDialog(const CORVVirtualECU& ecu, const DeviceChoiceRequest& request,
                        QWidget* parent = nullptr);

    // The choice after the dialog was accepted; nothing for Cancel, "CANCEL (Escape)" or an
    // empty selection.
    std::optional<DeviceChoice> Choice() const;

    // Runs the dialog; nothing when cancelled.
    static std::optional<DeviceChoice> Choose(const CORVVirtualECU& ecu,
                                              const DeviceChoiceRequest& request,
                                              QWidget* parent = nullptr);

    QListWidget* List() const { return m_list; }
    QString Description() const;

    // Return with nothing selected takes the current item; with no item at all it stays open.
    void accept() override;

  private:
    void SelectionChanged();

    const CORVVirtualECU& m_ecu;
    bool m_multiple;
    QListWidget* m_list = nullptr;
    QPlainTextEdit* m_description = nullptr;
};

inline constexpr const char* kOtherChipfileItem = "Other ChipFile...";
inline constexpr const char* kCancelItem = "CANCEL (Escape)";

// The text shown for a device: a chipfile's path with the information of its file, an ECU's
// identifier and where it is connected.
std::string DeviceDescription(const CORVVirtualECU& ecu, const std::string& name);

}  // namespace calvora
