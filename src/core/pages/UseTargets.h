#pragma once
// Using a shortcut or a hot key: the parameter it names is opened in a data window on a device,
// which the user may be asked for. The application supplies the windows and dialogs.

#include <optional>
#include <string>
#include <vector>

namespace calvora {

class CORVConfiguration;
class CORVVirtualECU;
struct CORVData_HotKey;
struct CORVData_ShortCut;

// The answer of the device chooser ("Select Device", one device).
struct DeviceAnswer {
    enum Kind { Cancelled, Device, OtherChipfile };
    Kind kind = Cancelled;
    std::string name;  // the chosen device (Device)
};

class DataWindowOpener {
  public:
    virtual ~DataWindowOpener() = default;
    virtual bool OpenDataWindow(const std::string& group, const std::string& title,
                                const std::string& device, const std::string& viewType,
                                bool grouped) = 0;
    // A chipfile opened with the file dialog: its device name; nothing when none was opened
    // (the failure has been reported).
    virtual std::optional<std::string> OpenChipfileDevice() = 0;
    // "Select Device" over the connected ECUs, the chipfiles and "Other ChipFile...".
    virtual DeviceAnswer ChooseDevice() = 0;
    // Live values are paused while a target is used.
    virtual bool RealtimeRunning() = 0;
    virtual void StopRealtime() = 0;
    virtual void StartRealtime() = 0;
};

// The device texts a shortcut stores for "Ask me..." and "Other chip-file...".
inline constexpr const char* kShortcutAskDevice = "Ask for device";
inline constexpr const char* kShortcutAskChipfile = "Ask for chipfile";

// Opens the shortcut's parameter: at once on its device when that is a connected ECU, else
// after asking for a chipfile or a device. False when nothing opened.
bool UseShortcut(const CORVConfiguration& configuration, const CORVVirtualECU& ecu,
                 const CORVData_ShortCut& shortcut, DataWindowOpener& opener);

// Opens the first data binding of the number whose parameter exists: on its device when one of
// that name exists (connected or not), else after asking. False when nothing opened.
bool UseHotKey(const CORVConfiguration& configuration, const CORVVirtualECU& ecu,
               const std::vector<CORVData_HotKey>& keys, const std::string& number,
               DataWindowOpener& opener);

}  // namespace calvora
