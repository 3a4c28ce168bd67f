// calvora-cli map run: a map program on the console. Map selection takes every listed map, or
// those --select names; "upload map" prints the map's values (shaded cells marked) instead of
// opening a window.

#include "MapRunCommand.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "DeviceOptions.h"
#include "config/Parameter.h"
#include "config/Sections.h"
#include "datawindows/MapProgram.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

namespace calvora::cli {

namespace {

// Marks after a printed cell: raised, lowered, both.
const char* FlagMark(std::uint16_t flags) {
    // The mark is appended straight after the value, so a raised cell prints as "12.50+". "*"
    // means both bits, and no bit gives an empty mark.
    const bool up = flags & MapCellFlag::Raised, down = flags & MapCellFlag::Lowered;
    if (up && down) return "*";
    if (up) return "+";
    if (down) return "-";
    return "";
}

// Answers a map program's requests on the console. Map selection comes from --select, a map window
// becomes printed rows, realtime calls do nothing, and messages go to stderr.
class ConsoleMapHost : public IMapProgramHost {
  public:
    ConsoleMapHost(CORVVirtualECU& ecu, std::vector<std::string> select, bool selectGiven)
        : m_ecu(ecu), m_select(std::move(select)), m_selectGiven(selectGiven) {}

    // Returns the indexes of the kept maps and never nullopt. Without --select every map is kept;
    // otherwise names must match exactly. Every map is listed on stderr as [x] or [ ]. entries
    // must have an element for each map.
    std::optional<std::vector<std::size_t>> SelectMaps(
        std::span<const CORVData_Parameter* const> maps,
        const std::vector<std::string>& entries) override {
        std::vector<std::size_t> kept;
        for (std::size_t i = 0; i < maps.size(); ++i) {
            const bool chosen = !m_selectGiven || std::find(m_select.begin(), m_select.end(),
                                                            maps[i]->name) != m_select.end();
            if (chosen) kept.push_back(i);
            std::fprintf(stderr, "%s %s: %s\n", std::string(kSelectMapsCaption).c_str(),
                         chosen ? "[x]" : "[ ]", Cp1252ToUtf8(entries[i]).c_str());
        }
        return kept;
    }

    bool OpenMapWindow(const CORVData_Parameter& map, const std::string& device, bool shade,
                       std::span<const std::uint16_t> cellFlags) override {
        std::vector<float> values;
        // The values are read from the device for each window request. When that fails, false is
        // returned after a message.
        if (!ReadMapValues(m_ecu, device, map, values)) {
            std::fprintf(stderr, "calvora-cli: %s cannot be read from %s\n",
                         Cp1252ToUtf8(map.name).c_str(), device.c_str());
            return false;
        }
        // The heading is the map's title, or its name when the title is empty.
        std::printf("%s : %s\n", Cp1252ToUtf8(map.title.empty() ? map.name : map.title).c_str(),
                    device.c_str());
        // One line per row of the first axis, as the map editor shows it.
        std::size_t columns = values.size();
        // The row length is the first axis's scale point count only for maps of two or more
        // dimensions with that scale set. Otherwise all values print on one line.
        if (map.numberOfDimensions >= 2 && !map.axisScales.empty() && map.axisScales[0] &&
            map.axisScales[0]->scalePoints > 0)
            columns = static_cast<std::size_t>(map.axisScales[0]->scalePoints);
        std::string line;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!line.empty()) line += '\t';
            line += FormatFixed(values[i], map.precision);
            // Marks are added only when shading is asked for and a flag exists at that index.
            if (shade && i < cellFlags.size()) line += FlagMark(cellFlags[i]);
            // A line is flushed after each full row and after the last value, so 10 values with 4
            // columns print rows of 4, 4 and 2.
            if ((i + 1) % columns == 0 || i + 1 == values.size()) {
                std::printf("%s\n", line.c_str());
                line.clear();
            }
        }
        return true;
    }

    // The command-line tool streams no realtime data while a program runs.
    bool StopRealtime() override { return false; }
    // No realtime was stopped, so there is nothing to restart.
    void RestartRealtime() override {}

    // Program texts are Windows-1252 and are converted before printing.
    void ShowMessage(const std::string& text) override {
        std::fprintf(stderr, "calvora-cli: %s\n", Cp1252ToUtf8(text).c_str());
    }

  private:
    // Held by reference and read in OpenMapWindow, so the host must not outlive the device
    // session.
    CORVVirtualECU& m_ecu;
    std::vector<std::string> m_select;
    // Set from whether --select appeared at all. When it appeared with no names, no map is kept.
    bool m_selectGiven;
};

// Each stage with its result: 0 done, 1 argument missing, 2 map not found or nothing in x,
// 3 read, write or scale failed, -1 not an operation (skipped).
void PrintTrace(const CORVVirtualECU& ecu, const std::string& menuText,
                const std::vector<StageResult>& results) {
    // Uses the first program whose menu text matches byte for byte. Results and stages are paired
    // up to the shorter list, and stages are numbered from 1.
    for (const auto& program : ecu.mapPrograms) {
        if (program->menuText != menuText) continue;
        for (std::size_t i = 0; i < results.size() && i < program->stages.size(); ++i)
            std::fprintf(stderr, "stage %zu %s: %d\n", i + 1,
                         Cp1252ToUtf8(program->stages[i].operation).c_str(),
                         static_cast<int>(results[i]));
        return;
    }
}

}  // namespace

void AddMapRunCommand(CLI::App& map, Action& action) {
    struct Options {
        DeviceOptions device;
        std::string menuText;
        std::vector<std::string> select;
        bool trace = false;
    };
    auto o = std::make_shared<Options>();
    CLI::App* run = map.add_subcommand("run", "run a map program of the configuration");
    run->footer(kEcuFormsUsage);
    AddDeviceOptions(run, o->device, kOptAllDevice);
    run->get_option("--config")->required();
    run->add_option("MENU-TEXT", o->menuText, "the program's menu text")->required();
    CLI::Option* select = run->add_option(
        "--select", o->select, "maps to keep when the program asks for a map selection (TAG,...)");
    select->delimiter(',');
    run->add_flag("--trace", o->trace, "print each stage's result on stderr");
    run->callback([&action, o, select] {
        // The count is taken in the callback, at parse time, and copied into the action. The
        // option pointer is not captured by the action.
        const bool selectGiven = select->count() > 0;
        action = [o, selectGiven] {
            if (!CheckOneDevice(o->device)) return 2;
            std::unique_ptr<DeviceSession> s = OpenDeviceSession(o->device);
            if (!s) return 1;
            // Texts of the configuration are Windows-1252; the command line is UTF-8.
            std::vector<std::string> tags;
            // Converted so they compare with configuration names, which are Windows-1252 bytes.
            for (const std::string& tag : o->select) tags.push_back(Utf8ToCp1252(tag));
            ConsoleMapHost host(*s->ecu, std::move(tags), selectGiven);
            const std::string menuText = Utf8ToCp1252(o->menuText);
            // Only a missing result list, nullopt, gives exit 1. Stage results do not change the
            // exit code.
            const auto results = RunMapProgramByMenuText(*s->ecu, menuText, s->deviceName, host);
            if (!results) return 1;
            if (o->trace) PrintTrace(*s->ecu, menuText, *results);
            return 0;
        };
    });
}

}  // namespace calvora::cli
