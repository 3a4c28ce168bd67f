// calvora-cli discover: runs the device search for a while and prints what it finds.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "CliPrompts.h"
#include "CommandLine.h"
#include "Commands.h"
#include "Json.h"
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

// Converts the Cp1252 text to UTF-8, adds a newline and flushes straight away, so each line shows
// while the search is still running rather than when the program ends.
void PrintLine(std::string_view text) {
    std::string line = Cp1252ToUtf8(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// These names appear in both the text lines and the JSON "kind" member. "?" is returned only for a
// value outside the three enumerators.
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

// Anything other than the four known states, such as an unset value, prints as "none".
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

// Empty items are dropped. For example, "1,,3" gives "1", then an empty item that is skipped, then
// "3" with no comma left, so the result is {"1","3"}. An empty text gives an empty list.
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
// With json, each is one JSON object on its own line.
class FoundPrinter {
  public:
    explicit FoundPrinter(bool json) : m_json(json) {}
    void Print(const SearchStepResult& step) {
        for (const std::string& line : step.lines) {
            // Only bus lines starting with "Lost " or "Recovered " are passed on, and the step's
            // other lines are dropped. These events are not de-duplicated, so they print on every
            // step that carries them.
            if (!StartsWith(line, "Lost ") && !StartsWith(line, "Recovered ")) continue;
            if (!m_json) {
                PrintLine(line);
                continue;
            }
            Json event = Json::object();
            event["event"] = StartsWith(line, "Lost ") ? "lost" : "recovered";
            event["text"] = JsonText(line);
            PrintJson(event, false);
        }
        for (const SearchModelDevice& d : step.devices) {
            if (!d.found) continue;
            // A device found without an interface snapshot is taken as boot mode when its
            // identifier starts with "#8", and as ready otherwise. For a USB device, the state of
            // the snapshot with the same path replaces this, and the last matching snapshot wins.
            std::uint8_t state =
                StartsWith(d.identifier, "#8") ? DeviceState::BootMode : DeviceState::Ready;
            for (const SearchInterfaceSnapshot& i : step.interfaces)
                if (d.kind == SearchKind::Usb && i.path == d.connectionName) state = i.state;
            // The whole line, including its state, is the de-duplication key. A device that goes
            // from ready to boot-mode is therefore printed again.
            std::string line = Format("found %s %s %s %s", KindName(d.kind), d.portText.c_str(),
                                      d.identifier.c_str(), StateName(state));
            if (d.kind != SearchKind::Serial) line += " " + d.connectionName;
            if (m_printed.insert(line).second) {
                if (m_json) {
                    Json event = Json::object();
                    event["event"] = "found";
                    event["kind"] = KindName(d.kind);
                    event["port"] = JsonText(d.portText);
                    event["identifier"] = JsonText(d.identifier);
                    event["state"] = StateName(state);
                    event["connection"] =
                        d.kind != SearchKind::Serial ? JsonText(d.connectionName) : Json(nullptr);
                    PrintJson(event, false);
                } else {
                    PrintLine(line);
                }
            }
            // Counts every found device of every step, repeats included. The count is only
            // compared with zero to pick the exit status.
            ++m_found;
        }
    }
    std::size_t Found() const { return m_found; }

  private:
    bool m_json;
    // The lines already printed across all steps of this run.
    std::set<std::string> m_printed;
    std::size_t m_found = 0;
};

// portsGiven and canGiven tell an option given with an empty value apart from one not given at
// all. The option lambdas set them, not the value text.
struct DiscoverOptions {
    double seconds = 5;
    std::string ports;
    std::string can;
    bool portsGiven = false, canGiven = false;
    bool json = false;
};

// Returns 2 for a malformed --can, 1 when no device was found, and 0 otherwise.
int RunDiscover(const DiscoverOptions& o) {
    const double seconds = o.seconds;
    const bool portsGiven = o.portsGiven, canGiven = o.canGiven;
    std::vector<std::string> ports = SplitComma(o.ports);
    std::uint32_t canPorts = 0;
    if (canGiven) {
        // kCanSearchBit is set whenever --can is given, even with an empty list. Channel n then
        // adds bit n-1, so "1,3" adds 1u<<0 and 1u<<2, which is 0x5.
        canPorts = kCanSearchBit;
        for (const std::string& item : SplitComma(o.can)) {
            // Each item must be exactly one character from '1' to '7', so "0", "8" and "10" are
            // all rejected.
            if (item.size() != 1 || item[0] < '1' || item[0] > '7') {
                std::fprintf(stderr, "calvora-cli: --can takes channels 1-7, e.g. 1,3\n");
                return 2;
            }
            canPorts |= 1u << (item[0] - '1');
        }
    }

    CliPrompts prompts;
    SettingsStore store;
    store.Load();
    Settings settings;
    LoadSettings(store, settings);
    if (!portsGiven) ports = CommPortNames(settings.commPorts);
    // The settings' CAN channels apply only when neither --ports nor --can is given. --ports alone
    // therefore leaves canPorts at 0, and no CAN channel is searched.
    if (!canGiven && !portsGiven) canPorts = settings.canPorts;

    CORVVirtualECU ecu(&prompts);
    CUsbCanSearchPort can;
    CDeviceSearchModel model(&can);
    model.SetLockName(kUsbLockName);
    model.CreateModelDevices(ecu, ports, canPorts, settings.mapBaudRate, &store, {});
    // A requested port that produced no model device is reported on stderr, but the search still
    // runs on the others.
    for (const std::string& port : ports) {
        bool made = false;
        for (const SearchModelDevice& d : model.Devices()) made = made || d.portText == port;
        if (!made) std::fprintf(stderr, "calvora-cli: port %s could not be opened\n", port.c_str());
    }

    FoundPrinter printer(o.json);
    std::vector<SearchInterfaceSnapshot> interfaces;
    {
        // The runner lives only in this block. interfaces keeps the snapshots of the last step
        // drained, for printing after it.
        CDeviceSearchRunner runner(model);
        // The deadline in milliseconds is truncated: 2.5 s gives 2500 ms. With 0 the deadline is
        // now, yet the do-while still ticks once.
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
            // Checked before sleeping, so the loop never sleeps past the deadline. The sleep ends
            // at whichever of the next step time and the deadline comes first.
            if (std::chrono::steady_clock::now() >= end) break;
            std::this_thread::sleep_until(std::min(next, end));
        } while (std::chrono::steady_clock::now() < end);
        while (runner.Busy()) runner.WaitForResult(std::chrono::milliseconds(100));
        for (const SearchStepResult& step : runner.Drain()) {
            printer.Print(step);
            interfaces = step.interfaces;
        }
    }
    for (const SearchInterfaceSnapshot& i : interfaces) {
        if (o.json) {
            Json event = Json::object();
            event["event"] = "interface";
            event["path"] = JsonText(i.path);
            event["state"] = StateName(i.state);
            event["identifier"] = JsonText(i.identifier);
            PrintJson(event, false);
        } else {
            PrintLine(Format("interface %s %s %s", i.path.c_str(), StateName(i.state),
                             i.identifier.c_str()));
        }
    }
    return printer.Found() > 0 ? 0 : 1;
}

}  // namespace

// The options sit in a shared_ptr that is captured by the option lambdas and by the action. The
// action is only stored when the subcommand's callback fires and runs after parsing.
void AddDiscoverCommand(CLI::App& root, Action& action) {
    auto o = std::make_shared<DiscoverOptions>();
    CLI::App* c = root.add_subcommand(
        "discover", "search serial ports, USB and USB-CAN interfaces for ECUs");
    c->footer(
        "Prints each device found as 'found KIND PORT IDENTIFIER STATE [CONNECTION]', the USB\n"
        "interfaces lost and recovered on the way, and at the end one 'interface' line per USB\n"
        "interface seen; with --json one JSON object per line with an \"event\" member.");
    c->add_option("--timeout", o->seconds, "search for S seconds (default 5, 0-86400)")
        ->type_name("S")
        ->check(CLI::Range(0.0, 86400.0).description(""));
    // The bus folder is set the moment the option is parsed, not when the search runs.
    c->add_option_function<std::string>(
         "--usb-bus", [](const std::string& dir) { SetUSBBusDirectory(dir); },
         "the simulated USB bus folder (else $CALVORA_USB_BUS)")
        ->type_name("DIR");
    // A function option is used so that portsGiven becomes true even for an empty value, and
    // --ports "" then replaces the settings' ports with none.
    c->add_option_function<std::string>(
         "--ports",
         [o](const std::string& v) {
             o->ports = v;
             o->portsGiven = true;
         },
         "the serial ports (paths or COMn, comma-separated) instead of the settings' CommPorts")
        ->type_name("P1,P2");
    c->add_option_function<std::string>(
         "--can",
         [o](const std::string& v) {
             o->can = v;
             o->canGiven = true;
         },
         "the CAN channels (1-7) searched on USB-CAN interfaces instead of the settings' "
         "CanPorts (with --ports and without --can none)")
        ->type_name("N1,N2");
    AddJsonFlag(c, o->json);
    // The action returns RunDiscover's exit status.
    c->callback([&action, o] { action = [o] { return RunDiscover(*o); }; });
}

}  // namespace calvora::cli
