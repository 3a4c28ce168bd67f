// calvora-cli param get|set: read and write parameters on an ECU or a chipfile through a
// parameter group and the device's transfer, as the application does.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "Json.h"
#include "DeviceOptions.h"
#include "devices/Device.h"
#include "devices/RealtimeSubscription.h"
#include "devices/WritePath.h"
#include "platform/Text.h"

namespace calvora::cli {

namespace {

// The priority given to every member added by Load.
constexpr std::uint8_t kPriority = 1;

// Loads the parameters' cells from the device into private buffers of a group.
struct LoadedGroup {
    // Owns the group. The destructor deletes it through the ECU only when both pointers are set,
    // so an early return from Load still frees a created group.
    CORVVirtualECU* ecu = nullptr;
    CORVData_ParameterGroup* group = nullptr;
    ~LoadedGroup() {
        if (ecu && group) ecu->DeleteParameterGroup(group);
    }
};

// True when binding gave each record a main buffer.
bool AllBound(const LoadedGroup& g) {
    for (const auto& r : g.group->Records())
        if (!r->mainBuffer) return false;
    return true;
}

// Hears of realtime ticks on the comms worker.
class FirstTick : public RealtimeConsumer {
  public:
    // Values are not needed here; only the end of each tick is counted.
    void TakeRealtime(CORVData_Device&, std::uint32_t) override {}
    // The count rises under the mutex, and waiters are woken after the lock is released.
    void FinishRealtime(CORVData_Device&, std::uint32_t) override {
        {
            std::lock_guard lock(m_mutex);
            ++m_ticks;
        }
        m_cv.notify_all();
    }
    // Waits for the given number of ticks; false on time-out.
    bool Wait(int ticks, std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        // The predicate covers spurious wake-ups. The result is false when the limit passes with
        // fewer ticks.
        return m_cv.wait_for(lock, limit, [&] { return m_ticks >= ticks; });
    }

  private:
    std::mutex m_mutex;  // guards m_ticks
    std::condition_variable m_cv;
    int m_ticks = 0;
};

// Streams the live members of the group until every one has a value, then stops.
int Stream(DeviceSession& s, LoadedGroup& g) {
    // A chipfile has no live values, so streaming is refused with exit 1.
    if (!s.device->isEcu) {
        std::fprintf(stderr, "calvora-cli: live values come only from an ECU\n");
        return 1;
    }
    FirstTick ticks;
    auto live = std::make_unique<CRealtimeSubscription>(*s.ecu, g.group, s.deviceName, &ticks);
    // Done when every live member has had its first value (activation cleared the ticks).
    auto allRead = [&] {
        // Only records with a parameter that is a live value are checked. A tick of 0 means that
        // member has had no value yet.
        for (const auto& rec : g.group->Records())
            if (rec->parameter && IsLiveValue(*rec->parameter) && rec->mainBuffer->Tick().load() == 0)
                return false;
        return true;
    };
    bool got = false;
    // Five seconds in all, however many ticks arrive.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // seen rises by one each round, so each round waits up to 200 ms for one more tick than
    // before. The Wait result is ignored, and allRead decides. The loop also ends when the
    // subscription stops running.
    for (int seen = 1; live->Running() && std::chrono::steady_clock::now() < deadline; ++seen) {
        ticks.Wait(seen, std::chrono::milliseconds(200));
        if ((got = allRead())) break;
    }
    // Streaming stops before returning in both cases. The values already received stay in the
    // group's buffers.
    live.reset();
    if (!got) {
        std::fprintf(stderr, "calvora-cli: no realtime data from %s\n", s.deviceName.c_str());
        return 1;
    }
    return 0;
}

// Adds each parameter to a fresh group and binds it. Stored members are then loaded in one
// transfer, and live ones are streamed. Returns 0 or 1, and out keeps the group for reading until
// it is destroyed.
int Load(DeviceSession& s, const std::vector<const CORVData_Parameter*>& params, LoadedGroup& out) {
    out.ecu = s.ecu.get();
    out.group = s.ecu->CreateParameterGroup();
    for (const CORVData_Parameter* p : params) {
        // Members get private buffers. Any nonzero result ends loading with 1.
        if (s.ecu->AddToGroupByName(out.group, s.deviceName, p->name, kPriority, MemberLookup::ParametersOnly, MemberBuffer::Private) != 0) {
            std::fprintf(stderr, "calvora-cli: %s cannot be read from this device\n",
                         p->name.c_str());
            return 1;
        }
    }
    // Binding gives every member its buffer; no display takes part here.
    if (s.ecu->BindGroup(out.group, nullptr, nullptr, nullptr) != 0 || !AllBound(out)) {
        std::fprintf(stderr, "calvora-cli: no data buffers for these parameters\n");
        return 1;
    }
    bool anyLive = false, anyStored = false;
    // The conditional picks which flag to set, so one pass covers both kinds.
    for (const CORVData_Parameter* p : params) (IsLiveValue(*p) ? anyLive : anyStored) = true;
    if (anyStored) {
        // The group is deactivated right after the transfer, even when it failed, and before the
        // result is checked.
        s.ecu->ActivateGroup(out.group, s.deviceName, GroupFlags::Load);
        const DeviceTransferResult r = s.ecu->RunDeviceTransfer(s.deviceName, GroupFlags::Load);
        s.ecu->DeactivateGroup(out.group, s.deviceName, GroupFlags::Load);
        if (r != DeviceTransferResult::Done) {
            std::fprintf(stderr, "calvora-cli: loading from %s failed (%d)\n", s.deviceName.c_str(),
                         static_cast<int>(r));
            return 1;
        }
    }
    return anyLive ? Stream(s, out) : 0;
}

// Index i is taken as the i-th parameter passed to Load. The result is null when i is out of range
// or the record has no buffer.
const CORVData_RawBlob* BlobOf(const LoadedGroup& g, std::size_t i) {
    const auto& records = g.group->Records();
    if (i >= records.size() || !records[i]->mainBuffer) return nullptr;
    return records[i]->mainBuffer->blob.get();
}

// Print raw cells in hexadecimal instead of their texts (--raw).
bool g_rawCells = false;

// The cell is read under the blob's lock and formatted after it is released. "?" stands for an
// unreadable cell or an empty text. In raw mode there are two hex digits per byte, so raw 0x1A in
// 2 bytes gives "0x001A".
std::string CellText(const CORVData_Parameter& p, const CORVData_RawBlob& blob, std::uint64_t i) {
    std::uint64_t raw = 0;
    std::string text;
    {
        std::lock_guard lock(blob.lock);
        if (!blob.GetCell(i, raw)) return "?";
    }
    if (g_rawCells)
        return Format("0x%0*llX", blob.bytesPerCell * 2, static_cast<unsigned long long>(raw));
    p.RawToText(raw, text);
    return text.empty() ? "?" : text;
}

void PrintParameter(const CORVData_Parameter& p, const CORVData_RawBlob& blob,
                    const std::map<const CORVData_Parameter*, const CORVData_RawBlob*>& axes) {
    // Units are left out in raw mode, since raw numbers carry none.
    const std::string units = p.numericScale && !g_rawCells ? p.numericScale->units : std::string();
    const std::uint64_t cells = blob.CellCount();
    // A single cell prints as "NAME = text units" on one line.
    if (cells == 1) {
        std::string line = p.name + " = " + CellText(p, blob, 0);
        if (!units.empty()) line += " " + units;
        std::printf("%s\n", Cp1252ToUtf8(line).c_str());
        return;
    }
    std::printf("%s%s%s\n", p.name.c_str(), units.empty() ? "" : " in ",
                Cp1252ToUtf8(units).c_str());
    // Axis break points of axes that have index maps come first.
    for (std::size_t a = 0; a < p.indexMaps.size(); ++a) {
        // Axes without an index map, or whose blob was not loaded, are skipped.
        const CORVData_Parameter* index = p.indexMaps[a];
        auto it = axes.find(index);
        if (!index || it == axes.end() || !it->second) continue;
        std::string line = "axis " + std::to_string(a + 1) + " (" + index->name + "):";
        for (std::uint64_t c = 0; c < it->second->CellCount(); ++c)
            line += "\t" + CellText(*index, *it->second, c);
        std::printf("%s\n", Cp1252ToUtf8(line).c_str());
    }
    // Rows run along the first axis; a table or a row of cells is one line.
    std::uint64_t rowLength = cells;
    // Only maps of three or more dimensions split into rows, and only when the first axis's point
    // count divides the cells. For example, 32 cells with 8 points give 4 lines of 8; anything
    // else prints as one line.
    if (p.numberOfDimensions >= 3 && !p.axisScales.empty() && p.axisScales[0] &&
        p.axisScales[0]->scalePoints > 0 && cells % p.axisScales[0]->scalePoints == 0)
        rowLength = static_cast<std::uint64_t>(p.axisScales[0]->scalePoints);
    for (std::uint64_t start = 0; start < cells; start += rowLength) {
        std::string line;
        for (std::uint64_t c = start; c < start + rowLength && c < cells; ++c) {
            if (c > start) line += "\t";
            line += CellText(p, blob, c);
        }
        std::printf("%s\n", Cp1252ToUtf8(line).c_str());
    }
}

// One cell's raw number, value and text.
Json CellsJson(const CORVData_Parameter& p, const CORVData_RawBlob& blob) {
    // There are three parallel arrays. An unreadable cell puts null in all three, so indexes stay
    // aligned across them.
    Json raw = Json::array(), values = Json::array(), texts = Json::array();
    for (std::uint64_t c = 0; c < blob.CellCount(); ++c) {
        std::uint64_t cell = 0;
        bool have = false;
        {
            std::lock_guard lock(blob.lock);
            have = blob.GetCell(c, cell);
        }
        if (!have) {
            raw.push_back(nullptr);
            values.push_back(nullptr);
            texts.push_back(nullptr);
            continue;
        }
        raw.push_back(cell);
        float value = 0;
        // The value is null when RawToValue fails, while the raw number is still given.
        values.push_back(p.RawToValue(cell, value) ? JsonFloat(value) : Json(nullptr));
        std::string text;
        p.RawToText(cell, text);
        texts.push_back(JsonText(text));
    }
    Json out = Json::object();
    out["raw"] = std::move(raw);
    out["values"] = std::move(values);
    out["texts"] = std::move(texts);
    return out;
}

// update merges the raw, values and texts keys from CellsJson into this object. Axes follow the
// same skip rules as the text output.
Json ParameterJson(const CORVData_Parameter& p, const CORVData_RawBlob& blob,
                   const std::map<const CORVData_Parameter*, const CORVData_RawBlob*>& axes) {
    Json out = Json::object();
    out["name"] = JsonText(p.name);
    out["units"] = JsonText(p.numericScale ? p.numericScale->units : std::string());
    out["cells"] = blob.CellCount();
    out["bytes_per_cell"] = static_cast<std::uint32_t>(blob.bytesPerCell);
    out.update(CellsJson(p, blob));
    Json axisList = Json::array();
    for (std::size_t a = 0; a < p.indexMaps.size(); ++a) {
        const CORVData_Parameter* index = p.indexMaps[a];
        auto it = axes.find(index);
        if (!index || it == axes.end() || !it->second) continue;
        Json axis = Json::object();
        axis["axis"] = a + 1;
        axis["name"] = JsonText(index->name);
        axis["units"] = JsonText(index->numericScale ? index->numericScale->units : std::string());
        axis.update(CellsJson(*index, *it->second));
        axisList.push_back(std::move(axis));
    }
    out["axes"] = std::move(axisList);
    return out;
}

// Any unknown name ends with 1 before loading. The named parameters and their index maps load in
// one group, then print as text or as one JSON document.
int Get(DeviceSession& s, const std::vector<std::string>& names, bool json) {
    std::vector<const CORVData_Parameter*> params;
    for (const std::string& n : names) {
        const CORVData_Parameter* p = s.ecu->FindParameter(n);
        if (!p) {
            std::fprintf(stderr, "calvora-cli: no parameter named %s\n", n.c_str());
            return 1;
        }
        params.push_back(p);
    }
    // Index maps load beside the maps that use them.
    std::vector<const CORVData_Parameter*> all = params;
    // Each index map is appended once, even when several maps share it or it was named itself.
    for (const CORVData_Parameter* p : params)
        for (const CORVData_Parameter* index : p->indexMaps)
            if (index && std::find(all.begin(), all.end(), index) == all.end())
                all.push_back(index);
    LoadedGroup g;
    // The nonzero result from Load becomes the exit code.
    if (int r = Load(s, all, g)) return r;
    std::map<const CORVData_Parameter*, const CORVData_RawBlob*> blobs;
    for (std::size_t i = 0; i < all.size(); ++i) blobs[all[i]] = BlobOf(g, i);
    Json doc = Json::object();
    doc["device"] = JsonText(s.deviceName);
    doc["parameters"] = Json::array();
    for (const CORVData_Parameter* p : params) {
        const CORVData_RawBlob* blob = blobs[p];
        // A missing blob returns 1 without a message. In JSON mode nothing is printed, because the
        // document is only printed at the end.
        if (!blob) return 1;
        if (json)
            doc["parameters"].push_back(ParameterJson(*p, *blob, blobs));
        else
            PrintParameter(*p, *blob, blobs);
    }
    // JSON appears only after every parameter succeeded, so the output is never partial.
    if (json) PrintJson(doc);
    return 0;
}

struct Assignment {
    const CORVData_Parameter* parameter = nullptr;
    // When absent, the assignment covers all cells.
    std::optional<std::uint64_t> cell;  // all cells when absent
    std::string text;
};

// Splits at the first '=', so the value may hold '=' or be empty. A name ending in ']' takes its
// cell index from between the first '[' and that ']'. "FUEL[3]=12.5" gives FUEL, cell 3 and
// "12.5"; "=5", "X[]=1", "X[a]=1" and "X]=1" are rejected.
bool ParseAssignment(const CORVVirtualECU& ecu, const std::string& arg, Assignment& out) {
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    std::string name = arg.substr(0, eq);
    out.text = arg.substr(eq + 1);
    // name is not empty here, because eq is greater than 0.
    if (name.back() == ']') {
        const std::size_t open = name.find('[');
        if (open == std::string::npos) return false;
        const std::string index = name.substr(open + 1, name.size() - open - 2);
        std::uint64_t cell = 0;
        auto [ptr, ec] = std::from_chars(index.data(), index.data() + index.size(), cell);
        // The whole index must be digits. "A[1][2]" leaves "1][2", which fails the end-pointer
        // test.
        if (index.empty() || ec != std::errc() || ptr != index.data() + index.size()) return false;
        out.cell = cell;
        name.resize(open);
    }
    out.parameter = ecu.FindParameter(name);
    return out.parameter != nullptr;
}

// Every assignment is parsed and checked first, so a bad one or a live value exits 2 before any
// load. The distinct parameters are then loaded through CWritePath, and each edit is staged and
// committed.
int Set(DeviceSession& s, const std::vector<std::string>& args) {
    std::vector<Assignment> assignments;
    for (const std::string& a : args) {
        Assignment as;
        if (!ParseAssignment(*s.ecu, a, as)) {
            std::fprintf(stderr,
                         "calvora-cli: '%s' is not NAME=VALUE or NAME[i]=VALUE for a known "
                         "parameter\n",
                         a.c_str());
            return 2;
        }
        if (IsLiveValue(*as.parameter)) {
            std::fprintf(stderr, "calvora-cli: %s is a live value and cannot be set\n",
                         as.parameter->name.c_str());
            return 2;
        }
        assignments.push_back(as);
    }
    std::vector<const CORVData_Parameter*> params;
    for (const Assignment& a : assignments)
        if (std::find(params.begin(), params.end(), a.parameter) == params.end())
            params.push_back(a.parameter);

    CWritePath writer(*s.ecu, s.deviceName);
    // NotLoaded names the parameter the writer refused, or "?" when none is reported.
    switch (writer.Load(params)) {
        case WriteResult::Done:
            break;
        case WriteResult::NotLoaded:
            std::fprintf(stderr, "calvora-cli: %s cannot be read from this device\n",
                         writer.Refused() ? writer.Refused()->name.c_str() : "?");
            return 1;
        default:
            std::fprintf(stderr, "calvora-cli: loading from %s failed (%d)\n", s.deviceName.c_str(),
                         writer.DeviceResult());
            return 1;
    }

    // Every new cell is worked out before anything is sent: one bad value sends nothing.
    for (const Assignment& a : assignments) {
        // Leaving cells unset means the whole parameter; a single index becomes the span [i, i].
        ValueEdit edit{a.parameter, std::nullopt, a.text};
        if (a.cell) edit.cells = CellSpan{*a.cell, *a.cell};
        bool clamped = false;
        switch (writer.Stage(edit, &clamped)) {
            case WriteResult::Done:
                break;
            case WriteResult::CellOutside: {
                const CORVData_RawBlob* cells = writer.Cells(*a.parameter);
                std::fprintf(stderr, "calvora-cli: %s has %llu cells; [%llu] is outside\n",
                             a.parameter->name.c_str(),
                             static_cast<unsigned long long>(cells ? cells->CellCount() : 0),
                             static_cast<unsigned long long>(a.cell.value_or(0)));
                return 2;
            }
            default:
                std::fprintf(stderr, "calvora-cli: '%s' is not a value of %s\n", a.text.c_str(),
                             a.parameter->name.c_str());
                return 2;
        }
        // A clamped value is still staged, and the clamp is reported on standard output.
        if (clamped)
            std::printf("%s: %s clamped to the scale range\n", a.parameter->name.c_str(),
                        a.text.c_str());
    }

    bool sentAny = false, failed = false;
    // Commit sends the staged changes. Only changed records are printed, and any one that failed
    // makes the exit code 1.
    for (const ChangeRecord& change : writer.Commit()) {
        if (!change.Changed()) continue;
        sentAny = true;
        const bool ok = change.result == WriteResult::Done;
        failed = failed || !ok;
        std::printf("%s: sent cells %llu-%llu%s\n", change.parameter->name.c_str(),
                    static_cast<unsigned long long>(change.firstCell),
                    static_cast<unsigned long long>(change.lastCell), ok ? "" : " FAILED");
    }
    // An all-unchanged commit is not an error and exits 0.
    if (!sentAny) std::printf("nothing changed\n");
    return failed ? 1 : 0;
}

}  // namespace

// get and set share one Options object, and their positional arguments both fill device.rest.
// --raw is bound directly to the global g_rawCells that CellText and PrintParameter read.
void AddParamCommand(CLI::App& root, Action& action) {
    struct Options {
        DeviceOptions device;
        bool json = false;
    };
    auto o = std::make_shared<Options>();
    CLI::App* param =
        root.add_subcommand("param", "read or write parameters on an ECU or a chipfile");
    param->require_subcommand(1);
    CLI::App* get = param->add_subcommand("get", "print parameters' values");
    get->footer(kEcuFormsUsage);
    AddDeviceOptions(get, o->device, kOptAllDevice);
    get->get_option("--config")->required();
    get->add_flag("--raw", g_rawCells, "raw cells in hexadecimal instead of their texts");
    AddJsonFlag(get, o->json);
    // The names go into device.rest, which Get reads as the parameters to print.
    get->add_option("NAME", o->device.rest, "the parameters")->required();
    get->callback([&action, o] {
        action = [o] {
            if (!CheckOneDevice(o->device)) return 2;
            std::unique_ptr<DeviceSession> s = OpenDeviceSession(o->device);
            if (!s) return 1;
            return Get(*s, o->device.rest, o->json);
        };
    });
    CLI::App* set = param->add_subcommand("set", "write parameters' values or single cells");
    set->footer(kEcuFormsUsage);
    AddDeviceOptions(set, o->device, kOptAllDevice);
    set->get_option("--config")->required();
    // Each ASSIGNMENT goes into device.rest and is parsed by Set through ParseAssignment.
    set->add_option("ASSIGNMENT", o->device.rest, "NAME=VALUE or NAME[i]=VALUE")->required();
    set->callback([&action, o] {
        action = [o] {
            if (!CheckOneDevice(o->device)) return 2;
            std::unique_ptr<DeviceSession> s = OpenDeviceSession(o->device);
            if (!s) return 1;
            return Set(*s, o->device.rest);
        };
    });
}

}  // namespace calvora::cli
