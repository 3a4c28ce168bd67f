// calvora-cli discover: runs the device search for a while and prints what it finds.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "CliPrompts.h"
#include "Commands.h"
#include "app/Session.h"
#include "settings/Settings.h"
#include "comms/USBLink.h"
#include "devices/VirtualECU.h"
#include "devices/DeviceSearch.h"
#include "devices/DeviceSearchCan.h"
#include "devices/DeviceSearchRunner.h"
#include "platform/Numbers.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"

namespace calvora::cli {

namespace {

constexpr auto kStepInterval = std::chrono::milliseconds(1500);

int DiscoverUsage() {
    std::fputs(
        "usage: calvora-cli discover [--timeout S] [--usb-bus DIR] [--ports P1,P2...]\n"
        "                           [--can N1,N2...]\n"
        "Searches for ECUs until the time-out (default 5 s) and prints each device found as\n"
        "'found KIND PORT IDENTIFIER STATE [CONNECTION]', the USB interfaces lost and recovered\n"
        "on the way, and at the end one 'interface' line per USB interface seen.\n"
        "--ports gives the serial ports (paths or COMn) instead of the settings' CommPorts;\n"
        "--can the CAN channels (1-7) searched on USB-CAN interfaces instead of the settings'\n"
        "CanPorts (with --ports and without --can no CAN channel is searched);\n"
        "--usb-bus the simulated USB bus folder instead of $CALVORA_USB_BUS.\n",
        stderr);
    return 2;
}

void PrintLine(std::string_view text) {
    std::string line = Cp1252ToUtf8(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

const char* KindName(SearchKind kind) {
    switch (kind) {
        case SearchKind::Serial:
            return "serial";
        case SearchKind::Usb:
            return "usb";
        case SearchKind::Can:
            return "can";
    }
    return "?";
}

const char* StateName(std::uint8_t state) {
    switch (state) {
        case DeviceState::New:
            return "new";
        case DeviceState::Ready:
            return "ready";
        case DeviceState::BootMode:
            return "boot-mode";
        case DeviceState::Lost:
            return "lost";
        default:
            return "none";
    }
}

std::vector<std::string> SplitComma(std::string_view text) {
    std::vector<std::string> items;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        if (!item.empty()) items.emplace_back(item);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return items;
}

// Prints the devices of a step that were not printed before, and the bus events worth telling.
class FoundPrinter {
  public:
    void Print(const SearchStepResult& step) {
        for (const std::string& line : step.lines)
            if (StartsWith(line, "Lost ") || StartsWith(line, "Recovered ")) PrintLine(line);
        for (const SearchModelDevice& d : step.devices) {
            if (!d.found) continue;
            std::uint8_t state =
                StartsWith(d.identifier, "#8") ? DeviceState::BootMode : DeviceState::Ready;
            for (const SearchInterfaceSnapshot& i : step.interfaces)
                if (d.kind == SearchKind::Usb && i.path == d.connectionName) state = i.state;
            std::string line = Format("found %s %s %s %s", KindName(d.kind), d.portText.c_str(),
                                      d.identifier.c_str(), StateName(state));
            if (d.kind != SearchKind::Serial) line += " " + d.connectionName;
            if (m_printed.insert(line).second) PrintLine(line);
            ++m_found;
        }
    }
    std::size_t Found() const { return m_found; }

  private:
    std::set<std::string> m_printed;
    std::size_t m_found = 0;
};

}  // namespace

int RunDiscoverCommand(int argc, char** argv) {
    double seconds = 5;
    bool portsGiven = false;
    bool canGiven = false;
    std::uint32_t canPorts = 0;
    std::vector<std::string> ports;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--timeout" && i + 1 < argc) {
            const std::string_view text = argv[++i];
            const double value = ParseLeadingDouble(text);
            if (text.empty() || !(value >= 0 && value <= 86400)) return DiscoverUsage();
            seconds = value;
        } else if (arg == "--usb-bus" && i + 1 < argc) {
            SetUSBBusDirectory(argv[++i]);
        } else if (arg == "--ports" && i + 1 < argc) {
            portsGiven = true;
            ports = SplitComma(argv[++i]);
        } else if (arg == "--can" && i + 1 < argc) {
            canGiven = true;
            canPorts = kCanSearchBit;
            for (const std::string& item : SplitComma(argv[++i])) {
                if (item.size() != 1 || item[0] < '1' || item[0] > '7') return DiscoverUsage();
                canPorts |= 1u << (item[0] - '1');
            }
        } else {
            return DiscoverUsage();
        }
    }

    CliPrompts prompts;
    SettingsStore store;
    store.Load();
    Settings settings;
    LoadSettings(store, settings);
    if (!portsGiven) ports = CommPortNames(settings.commPorts);
    if (!canGiven && !portsGiven) canPorts = settings.canPorts;

    CORVVirtualECU ecu(&prompts);
    CUsbCanSearchPort can;
    CDeviceSearchModel model(&can);
    model.SetLockName(kUsbLockName);
    model.CreateModelDevices(ecu, ports, canPorts, settings.mapBaudRate, &store, {});
    for (const std::string& port : ports) {
        bool made = false;
        for (const SearchModelDevice& d : model.Devices()) made = made || d.portText == port;
        if (!made) std::fprintf(stderr, "calvora-cli: port %s could not be opened\n", port.c_str());
    }

    FoundPrinter printer;
    std::vector<SearchInterfaceSnapshot> interfaces;
    {
        CDeviceSearchRunner runner(model);
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
        do {
            const auto next = std::chrono::steady_clock::now() + kStepInterval;
            runner.Tick();
            // A step may outlast the interval; its result is taken when it comes.
            runner.WaitForResult(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::max(end, next) - std::chrono::steady_clock::now()));
            for (const SearchStepResult& step : runner.Drain()) {
                printer.Print(step);
                interfaces = step.interfaces;
            }
            if (std::chrono::steady_clock::now() >= end) break;
            std::this_thread::sleep_until(std::min(next, end));
        } while (std::chrono::steady_clock::now() < end);
        while (runner.Busy()) runner.WaitForResult(std::chrono::milliseconds(100));
        for (const SearchStepResult& step : runner.Drain()) {
            printer.Print(step);
            interfaces = step.interfaces;
        }
    }
    for (const SearchInterfaceSnapshot& i : interfaces)
        PrintLine(
            Format("interface %s %s %s", i.path.c_str(), StateName(i.state), i.identifier.c_str()));
    return printer.Found() > 0 ? 0 : 1;
}

}  // namespace calvora::cli
