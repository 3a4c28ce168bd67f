/*
 * Opens a data window for a shortcut or a hot key. The tag is resolved to its prototype's group
 * and title, then a device is picked: the stored one, one chosen in the device chooser, or an
 * opened chipfile. Live values are paused for the whole use by a guard that restarts them on every
 * return.
 */
#include "pages/UseTargets.h"

#include "config/Configuration.h"
#include "config/Parameter.h"
#include "devices/Device.h"
#include "devices/VirtualECU.h"
#include "pages/HotKeys.h"
#include "pages/PageRecords.h"

namespace calvora {

namespace {

// Stops live values for the use and starts them again at every exit.
class RealtimePause {
  public:
    explicit RealtimePause(DataWindowOpener& opener)
        : m_opener(opener), m_running(opener.RealtimeRunning()) {
        // Whether realtime ran is read once at entry, so it is restarted only if it was running;
        // copying is deleted so the restart happens once.
        if (m_running) m_opener.StopRealtime();
    }
    ~RealtimePause() {
        if (m_running) m_opener.StartRealtime();
    }
    RealtimePause(const RealtimePause&) = delete;
    RealtimePause& operator=(const RealtimePause&) = delete;

  private:
    DataWindowOpener& m_opener;
    bool m_running;
};

struct Target {
    std::string group;
    std::string title;
};

std::optional<Target> TargetOf(const CORVConfiguration& configuration, const std::string& tag) {
    // Both a parameter and its prototype are needed; a tag with a parameter but no prototype gives
    // nothing.
    if (!configuration.FindParameter(tag)) return std::nullopt;
    const CORVData_Prototype* prototype = configuration.FindPrototype(tag);
    if (!prototype) return std::nullopt;
    return Target{prototype->group, prototype->title};
}

// The device chooser, with "Other ChipFile..." opening a chipfile: the device name, or nothing
// when the choice was cancelled or the chipfile did not open.
std::optional<std::string> AskForDevice(DataWindowOpener& opener) {
    const DeviceAnswer answer = opener.ChooseDevice();
    switch (answer.kind) {
        case DeviceAnswer::Device:
            return answer.name;
        case DeviceAnswer::OtherChipfile:
            return opener.OpenChipfileDevice();
        case DeviceAnswer::Cancelled:
            break;
    }
    return std::nullopt;
}

}  // namespace

bool UseShortcut(const CORVConfiguration& configuration, const CORVVirtualECU& ecu,
                 const CORVData_ShortCut& shortcut, DataWindowOpener& opener) {
    const std::optional<Target> target = TargetOf(configuration, shortcut.tag);
    if (!target) return false;
    // The pause starts before any dialog, so live values stay stopped while the user chooses.
    RealtimePause pause(opener);
    auto open = [&](const std::string& device) {
        return opener.OpenDataWindow(target->group, target->title, device, shortcut.display,
                                     shortcut.grouped);
    };
    // A chipfile is never connected: a shortcut to one always asks.
    const CORVData_Device* device = ecu.FindDevice(shortcut.device);
    // A connected stored device opens straight away; when that open fails, the code falls through
    // to asking.
    if (device && device->connected && open(shortcut.device)) return true;

    std::string name = shortcut.device;
    // Starting from OtherChipfile lets a shortcut stored as kShortcutAskChipfile skip the chooser
    // and go straight to opening a chipfile.
    DeviceAnswer answer{DeviceAnswer::OtherChipfile, {}};
    if (shortcut.device != kShortcutAskChipfile) answer = opener.ChooseDevice();
    if (answer.kind == DeviceAnswer::Device) name = answer.name;
    if (answer.kind == DeviceAnswer::OtherChipfile) {
        const std::optional<std::string> opened = opener.OpenChipfileDevice();
        if (!opened) return false;
        name = *opened;
    }
    // A cancelled choice keeps the shortcut's own device.
    return ecu.FindDevice(name) && open(name);
}

bool UseHotKey(const CORVConfiguration& configuration, const CORVVirtualECU& ecu,
               const std::vector<CORVData_HotKey>& keys, const std::string& number,
               DataWindowOpener& opener) {
    RealtimePause pause(opener);
    // The first candidate whose tag resolves decides the result; later candidates are not tried
    // even when its device cannot be had.
    for (const CORVData_HotKey* key : HotKeyCandidates(keys, number)) {
        const std::optional<Target> target = TargetOf(configuration, key->tag);
        if (!target) continue;
        std::optional<std::string> device;
        // A known stored device is used without asking; unlike a shortcut, its connection is not
        // checked.
        if (ecu.FindDevice(key->device))
            device = key->device;
        else if (key->device == kHotKeyChipfile)
            device = opener.OpenChipfileDevice();
        else
            device = AskForDevice(opener);
        // A cancelled choice, an unopened chipfile or a name the ECU lacks all end the use with
        // false.
        if (!device || !ecu.FindDevice(*device)) return false;
        return opener.OpenDataWindow(target->group, target->title, *device, key->control,
                                     key->grouped);
    }
    // Reached only when no candidate's tag resolves to a target.
    return false;
}

}  // namespace calvora
