#include "gui/devices/SearchCommands.h"

#include "settings/Settings.h"
#include "devices/Device.h"
#include "gui/devices/SerialPortTestDialog.h"
#include "gui/shell/CORVFrameWindow.h"
#include "platform/SettingsStore.h"

namespace calvora {

namespace {

// The port test opens the ports itself: the current ECU is let go for its length (realtime
// stopped, not connected) and taken back afterwards. Its port settings stay, as ports are
// opened per operation.
void RunCommPortTest(CORVFrameWindow& window) {
    CCalvora5Doc& doc = window.Document();
    CORVData_Device* device = doc.CurrentDevice();
    const bool wasConnected = device && device->connected;
    if (device) {
        device->StopRealtimeData();
        device->connected = false;
    }
    const SettingsStore* store = &doc.store();
    SerialPortTestDialog dialog(
        [store](const std::string& name) { return ResolveComPort(*store, name); }, &window);
    dialog.exec();
    // A session that changed meanwhile has a device of its own.
    if (device && device == doc.CurrentDevice()) device->connected = wasConnected;
}

}  // namespace

void RegisterSearchCommands(CORVFrameWindow& window) {
    window.Commands().Add(CommandId::SearchForDevices,
                          {{}, [&window] {
                               // Shown at once: the first search step runs on the next tick.
                               if (window.Document().SearchForDevices())
                                   window.ShowDeviceStatus("Searching");
                           }});
    window.Commands().Add(CommandId::CommPortTest, {{}, [&window] { RunCommPortTest(window); }});
}

}  // namespace calvora
