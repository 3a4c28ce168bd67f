// calvora-cli map get|set: a whole map, table or setting of an ECU or a chipfile as CSV in
// engineering units, read and written through the data windows' editor (and so the one write
// path) as the desktop application's map editor does.

#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "CommandLine.h"
#include "Commands.h"
#include "DeviceOptions.h"
#include "config/Parameter.h"
#include "datawindows/EditorModel.h"
#include "datawindows/MapCsv.h"
#include "devices/DeviceTransferResult.h"
#include "platform/AtomicFile.h"

namespace calvora::cli {

namespace {

// The editor over the named parameter, loaded from the session's device; null after a message.
std::unique_ptr<CEditorModel> OpenEditor(DeviceSession& s, const std::string& name) {
    // There are three failure cases: an unknown name, a live value, and a failed load. Each prints
    // its own message and returns null, so callers only return 1.
    const CORVData_Parameter* p = s.ecu->FindParameter(name);
    if (!p) {
        std::fprintf(stderr, "calvora-cli: no parameter named %s\n", name.c_str());
        return nullptr;
    }
    if (IsLiveValue(*p)) {
        std::fprintf(stderr, "calvora-cli: %s is a live value, not a map or setting\n",
                     name.c_str());
        return nullptr;
    }
    // The editor is built over the session's ECU and the found parameter. Load fetches the current
    // cells from the device, and DeviceResult supplies the code shown on failure.
    auto model = std::make_unique<CEditorModel>(*s.ecu, *p, s.deviceName);
    if (model->Load() != WriteResult::Done) {
        std::fprintf(stderr, "calvora-cli: loading %s from %s failed (%d)\n", name.c_str(),
                     s.deviceName.c_str(), model->DeviceResult());
        return nullptr;
    }
    return model;
}

// "-" sends the CSV to standard output. Any other path goes through WriteFileAtomically. Returns 0
// on success and 1 when opening or writing fails.
int Get(DeviceSession& s, const std::string& name, const std::string& csvPath) {
    std::unique_ptr<CEditorModel> model = OpenEditor(s, name);
    if (!model) return 1;
    const std::string csv = MapToCsv(*model);
    if (csvPath == "-") {
        std::fwrite(csv.data(), 1, csv.size(), stdout);
        return 0;
    }
    if (!WriteFileAtomically(csvPath, csv)) {
        std::fprintf(stderr, "calvora-cli: %s could not be written\n", csvPath.c_str());
        return 1;
    }
    return 0;
}

// The CSV is read before the device editor is opened, so an unreadable file fails without any
// device load. Returns 1 for read, load or send failures, 2 for a CSV the editor rejects, and 0
// otherwise.
int Set(DeviceSession& s, const std::string& name, const std::string& csvPath) {
    std::string csv;
    if (csvPath == "-") {
        // Reads standard input to end of file as raw bytes.
        csv.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else if (!ReadWholeFile(csvPath, csv)) {
        std::fprintf(stderr, "calvora-cli: %s could not be read\n", csvPath.c_str());
        return 1;
    }
    std::unique_ptr<CEditorModel> model = OpenEditor(s, name);
    if (!model) return 1;
    // ApplyCsv changes only the editor's model. When it is not ok, the device is never written and
    // the exit code is 2.
    const CsvApplied applied = ApplyCsv(*model, csv);
    if (!applied.ok) {
        std::fprintf(stderr, "calvora-cli: %s: %s; nothing was sent\n", csvPath.c_str(),
                     applied.error.c_str());
        return 2;
    }
    // Clamped entries are informational and go to standard output, not stderr.
    for (const std::string& c : applied.clamped)
        std::printf("%s: %s clamped to the scale range\n", name.c_str(), c.c_str());
    // When neither cells nor break points changed, nothing is sent and the command exits 0.
    if (!model->Modified() && !model->IndexingChanged()) {
        std::printf("nothing changed\n");
        return 0;
    }
    // The break points go with the cells when they changed.
    const SendOutcome sent = model->Send(s.deviceName, model->IndexingChanged());
    for (const ChangeRecord& change : sent.records) {
        // A record is skipped only when it is unchanged and its result is Unchanged. A changed
        // record, or an unchanged one with any other result, is printed.
        if (!change.Changed() && change.result == WriteResult::Unchanged) continue;
        std::printf("%s: sent cells %llu-%llu%s\n", change.parameter->name.c_str(),
                    static_cast<unsigned long long>(change.firstCell),
                    static_cast<unsigned long long>(change.lastCell),
                    change.result == WriteResult::Done ? "" : " FAILED");
    }
    // A transfer code equal to Answered200 adds the read-only note to the failure message.
    if (!sent.ok) {
        std::fprintf(stderr, "calvora-cli: sending to %s failed (%d)%s\n", s.deviceName.c_str(),
                     sent.transferCode,
                     sent.transferCode == static_cast<int>(DeviceTransferResult::Answered200)
                         ? ": Device is read only."
                         : "");
        return 1;
    }
    return 0;
}

}  // namespace

// get and set share one Options object; the parsed one fills it. The map app is returned so
// further subcommands can be added under it.
CLI::App* AddMapCommand(CLI::App& root, Action& action) {
    struct Options {
        DeviceOptions device;
        std::string name;
        std::string csv;
    };
    auto o = std::make_shared<Options>();
    CLI::App* map =
        root.add_subcommand("map", "exchange whole maps, tables and settings as CSV");
    map->require_subcommand(1);
    // Captures o by reference. That is fine because the lambda only runs during this function.
    auto common = [&](CLI::App* c) {
        c->footer(kEcuFormsUsage);
        AddDeviceOptions(c, o->device, kOptAllDevice);
        c->get_option("--config")->required();
        c->add_option("NAME", o->name, "the map, table or setting")->required();
        c->add_option("--csv", o->csv, "the CSV file ('-' for standard input or output)")
            ->type_name("FILE")
            ->required();
    };
    CLI::App* get = map->add_subcommand(
        "get", "write a map as CSV: break points in the first row and column, engineering units");
    common(get);
    get->callback([&action, o] {
        action = [o] {
            // When CheckOneDevice fails, the command returns 2 before any device is opened.
            if (!CheckOneDevice(o->device)) return 2;
            std::unique_ptr<DeviceSession> s = OpenDeviceSession(o->device);
            if (!s) return 1;
            return Get(*s, o->name, o->csv);
        };
    });
    CLI::App* set = map->add_subcommand(
        "set", "send a map from CSV: only the changed cells, clamped values reported");
    common(set);
    set->callback([&action, o] {
        action = [o] {
            if (!CheckOneDevice(o->device)) return 2;
            std::unique_ptr<DeviceSession> s = OpenDeviceSession(o->device);
            if (!s) return 1;
            return Set(*s, o->name, o->csv);
        };
    });
    return map;
}

}  // namespace calvora::cli
