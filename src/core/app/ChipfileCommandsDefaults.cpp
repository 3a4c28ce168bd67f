// Default data: copying a setup's maps from its default chipfile into a device.

#include <algorithm>
#include <mutex>

#include "app/ChipfileCommands.h"
#include "settings/Settings.h"
#include "comms/CommsServices.h"
#include "config/Sections.h"
#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "devices/WritePath.h"
#include "platform/Prompts.h"
#include "platform/Text.h"
#include "devices/TransferFeatures.h"

namespace calvora {

namespace {

// The one priority used here: LoadSourceCells activates and deactivates its buffer with this same
// value, so the deactivation matches the activation.
constexpr std::uint8_t kPriority = 1;

// The cells an entry moves: source first … and target first …, count cells. False when the
// entry keeps nothing of either buffer.
struct SpanOfCells {
    // Positions and count are in cells, not bytes; count is the length both sides share.
    std::uint64_t sourceFirst = 0, targetFirst = 0, count = 0;
};

// An unranged entry copies from cell 0 of both buffers over the shorter one. A ranged entry's
// first..last (inclusive) are clamped to each buffer, and count is the shorter clamped length.
// Example: source 10..19 with 15 cells and target 0..4 with 100 cells gives sourceLast 14 and
// count min(4, 4)+1 = 5.
bool EntrySpan(const CORVData_SetupEntry& entry, std::uint64_t sourceCells,
               std::uint64_t targetCells, SpanOfCells& out) {
    // An empty buffer on either side leaves nothing to copy.
    if (sourceCells == 0 || targetCells == 0) return false;
    if (!entry.ranged) {
        out = {0, 0, std::min(sourceCells, targetCells)};
        return true;
    }
    // Negative starts and reversed ranges are refused before clamping, so the unsigned casts below
    // never see a negative value.
    if (entry.sourceFirst < 0 || entry.targetFirst < 0 || entry.sourceFirst > entry.sourceLast ||
        entry.targetFirst > entry.targetLast) {
        return false;
    }
    // Clamped to both buffers as the copy itself is.
    const std::int64_t sourceLast =
        std::min<std::int64_t>(entry.sourceLast, static_cast<std::int64_t>(sourceCells) - 1);
    const std::int64_t targetLast =
        std::min<std::int64_t>(entry.targetLast, static_cast<std::int64_t>(targetCells) - 1);
    // A start past its buffer's end, e.g. sourceFirst 20 with 15 cells (sourceLast clamped to 14),
    // copies nothing.
    if (entry.sourceFirst > sourceLast || entry.targetFirst > targetLast) return false;
    out.sourceFirst = static_cast<std::uint64_t>(entry.sourceFirst);
    out.targetFirst = static_cast<std::uint64_t>(entry.targetFirst);
    out.count = static_cast<std::uint64_t>(
        std::min(sourceLast - entry.sourceFirst, targetLast - entry.targetFirst) + 1);
    return true;
}

// Loads the entry's span of source cells (at the entry's own place, when it gives one) into data.
bool LoadSourceCells(CORVVirtualECU& ecu, const CORVData_SetupEntry& entry,
                     std::string_view source, std::uint64_t targetCells,
                     std::vector<std::uint8_t>& data, SpanOfCells& span) {
    // Assumes a parameter; CopyEntry checks for one before calling.
    const CORVData_Parameter& p = *entry.parameter;
    // A located entry reads from its own page, location and address. Width, cell count, cell size
    // and sign still come from the parameter.
    const std::uint16_t page = entry.located ? entry.page : p.page;
    const std::uint16_t location = entry.located ? entry.location : p.location;
    const std::uint64_t address = entry.located ? entry.address : p.address;
    CSharedBuffer* from =
        ecu.CreateBufferAt(page, location, address, p.addressWidth, p.numberOfCells, p.bytesPerCell,
                           source, p.isSigned, false, false);
    if (!from) return false;
    bool ok = false;
    // Only the span's cells are activated for the transfer, but the buffer's whole data is handed
    // back together with the span for CopySetupCells.
    if (EntrySpan(entry, from->blob->CellCount(), targetCells, span) &&
        ecu.ActivateBuffer(from, span.sourceFirst, span.sourceFirst + span.count - 1, false,
                           kPriority, RecordMode::Transfer) == BufferResult::Done) {
        if (ecu.RunDeviceTransfer(source, GroupFlags::Load) == DeviceTransferResult::Done) {
            // The buffer's data is copied under its lock.
            std::lock_guard lock(from->Lock());
            data = from->blob->data;
            ok = true;
        }
        // Deactivation follows any successful activation, whether or not the transfer succeeded.
        ecu.DeactivateBuffer(from, kPriority);
    }
    // Every buffer created here is released, on each failing path too.
    ecu.ReleaseBuffer(from);
    return ok;
}

// The target's cells are written through the write path: only the cells that differ are sent.
bool CopyEntry(CORVVirtualECU& ecu, const CORVData_SetupEntry& entry, std::string_view source,
               std::string_view target) {
    // An entry without a parameter counts as a failed entry, so CopySetupData returns false.
    if (!entry.parameter) return false;
    const CORVData_Parameter& p = *entry.parameter;
    CWritePath writer(ecu, std::string(target), ModStamp::Leave);
    const CORVData_Parameter* one[] = {&p};
    if (writer.Load(one) != WriteResult::Done) return false;
    const CORVData_RawBlob* current = writer.Cells(p);
    if (!current) return false;
    std::vector<std::uint8_t> sourceCells;
    SpanOfCells span;
    // The target's cell count bounds the span, so source cells are clamped to what the target
    // holds.
    if (!LoadSourceCells(ecu, entry, source, current->CellCount(), sourceCells, span)) return false;
    std::vector<std::uint8_t> cells;
    {
        std::lock_guard lock(current->lock);
        // The target's current cells are copied under its lock. CopySetupCells changes the span in
        // this copy, and the whole copy is staged from byte 0.
        cells = current->data;
    }
    if (!CopySetupCells(entry, sourceCells, cells, p.bytesPerCell)) return false;
    if (writer.StageBytes(p, 0, cells) != WriteResult::Done) return false;
    // Only changed records that did not finish count as failures; an unchanged record passes
    // whatever its result.
    for (const ChangeRecord& change : writer.Commit())
        if (change.Changed() && change.result != WriteResult::Done) return false;
    return true;
}

}  // namespace

bool CopySetupData(CORVVirtualECU& ecu, const CORVData_Setup& setup, std::string_view source,
                   std::string_view target) {
    bool all = true;
    // Every entry is attempted even after an earlier one fails; any failure makes the result
    // false.
    for (const CORVData_SetupEntry& entry : setup.entries)
        if (!CopyEntry(ecu, entry, source, target)) all = false;
    return all;
}

DefaultDataResult SetDefaultData(CORVVirtualECU& ecu, const TransferContext& context,
                                 const ChipfileEnvironment& env, const std::string& setupName,
                                 const std::string& target, std::optional<bool> proceed) {
    // Reading from chipfiles must be allowed, and then writing to the target's kind (ECU or
    // chipfile). Either refusal returns FeatureDisabled before any question is asked.
    if (!ecu.FeatureAllowed(TransferFeature::FromChipfiles))
        return DefaultDataResult::FeatureDisabled;
    const CORVData_Setup* setup = ecu.FindSetup(setupName);
    if (!setup) return DefaultDataResult::NoSetup;
    CORVData_Device* to = ecu.FindDevice(target);
    if (!to) return DefaultDataResult::NoTarget;
    if (!ecu.FeatureAllowed(TransferFeatureFor(to->isEcu, true)))
        return DefaultDataResult::FeatureDisabled;

    // Each named map is added on its own line after the warning, e.g. "...abort.\nA\nB".
    std::string maps;
    for (const CORVData_SetupEntry& e : setup->entries)
        if (e.parameter) maps += "\n" + e.parameter->name;
    bool go = false;
    // A given proceed answer skips the question. With neither proceed nor prompts, go stays false
    // and the result is Cancelled.
    if (proceed) {
        go = *proceed;
    } else if (context.prompts) {
        go = context.prompts->message(kOverwriteMapsText + maps, kOverwriteMapsCaption,
                                      MessageButtons::OkCancel,
                                      MessageIcon::Warning) == MessageAnswer::Ok;
    }
    if (!go) return DefaultDataResult::Cancelled;

    // The default chipfile is setup->source under the working directory, or under its default data
    // directory when one is set.
    std::string folder = env.workingDirectory;
    if (!env.defaultDataDirectory.empty()) folder = WorkingFile(folder, env.defaultDataDirectory);
    const std::string path = WorkingFile(folder, setup->source);
    const std::string name = ChipfileDeviceName(path);
    // A default chipfile the person had open already stays open afterwards.
    const bool wasOpen = ecu.FindDevice(name) != nullptr;
    // Any nonzero result from OpenChipfileDevice counts as a failure to open.
    if (!wasOpen && ecu.OpenChipfileDevice(name, path) != 0) {
        if (context.prompts)
            context.prompts->message(Format(kNoDefaultChipfile, setup->source.c_str()), "Calvora",
                                     MessageButtons::Ok, MessageIcon::Warning);
        return DefaultDataResult::NoDefaultChipfile;
    }
    bool copied = false;
    {
        // Realtime is stopped for the copy and restarted only if it was running before.
        const bool running = context.realtime && context.realtime->IsRunning();
        if (running) context.realtime->Stop();
        copied = CopySetupData(ecu, *setup, name, target);
        if (running) context.realtime->Start();
    }
    // A chipfile opened here is closed again whatever the copy result, so the device list ends as
    // it began.
    if (!wasOpen) CloseChipfiles(ecu, {name});
    return copied ? DefaultDataResult::Done : DefaultDataResult::CopyFailed;
}

}  // namespace calvora
