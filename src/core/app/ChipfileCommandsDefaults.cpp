// Default data: copying a setup's maps from its default chipfile into a device.

#include <algorithm>
#include <mutex>

#include "app/ChipfileCommands.h"
#include "app/Settings.h"
#include "comms/CommsServices.h"
#include "config/Sections.h"
#include "config/VirtualECU.h"
#include "devices/Device.h"
#include "platform/Prompts.h"
#include "platform/Text.h"

namespace calvora {

namespace {

constexpr std::uint16_t kLoadFlags = 0x0404;
constexpr std::uint16_t kSendFlags = 0x0204;
constexpr std::uint8_t kPriority = 1;

// The cells an entry moves: source first … and target first …, count cells. False when the
// entry keeps nothing of either buffer.
struct CellSpan {
    std::uint64_t sourceFirst = 0, targetFirst = 0, count = 0;
};

bool EntrySpan(const CORVData_SetupEntry& entry, std::uint64_t sourceCells,
               std::uint64_t targetCells, CellSpan& out) {
    if (sourceCells == 0 || targetCells == 0) return false;
    if (!entry.ranged) {
        out = {0, 0, std::min(sourceCells, targetCells)};
        return true;
    }
    if (entry.sourceFirst < 0 || entry.targetFirst < 0 || entry.sourceFirst > entry.sourceLast ||
        entry.targetFirst > entry.targetLast) {
        return false;
    }
    // Clamped to both buffers as the copy itself is.
    const std::int64_t sourceLast =
        std::min<std::int64_t>(entry.sourceLast, static_cast<std::int64_t>(sourceCells) - 1);
    const std::int64_t targetLast =
        std::min<std::int64_t>(entry.targetLast, static_cast<std::int64_t>(targetCells) - 1);
    if (entry.sourceFirst > sourceLast || entry.targetFirst > targetLast) return false;
    out.sourceFirst = static_cast<std::uint64_t>(entry.sourceFirst);
    out.targetFirst = static_cast<std::uint64_t>(entry.targetFirst);
    out.count = static_cast<std::uint64_t>(
        std::min(sourceLast - entry.sourceFirst, targetLast - entry.targetFirst) + 1);
    return true;
}

bool CopyEntry(CORVVirtualECU& ecu, const CORVData_SetupEntry& entry, std::string_view source,
               std::string_view target) {
    if (!entry.parameter) return false;
    const CORVData_Parameter& p = *entry.parameter;
    CSharedBuffer* to = ecu.CreateSharedBuffer(p, target, false);
    if (!to) return false;
    const std::uint16_t page = entry.located ? entry.page : p.page;
    const std::uint16_t location = entry.located ? entry.location : p.location;
    const std::uint64_t address = entry.located ? entry.address : p.address;
    CSharedBuffer* from =
        ecu.CreateBufferAt(page, location, address, p.addressWidth, p.numberOfCells, p.bytesPerCell,
                           source, p.isSigned, false, false);
    if (!from) {
        ecu.ReleaseBuffer(to);
        return false;
    }
    bool ok = false;
    CellSpan span;
    if (EntrySpan(entry, from->blob->CellCount(), to->blob->CellCount(), span) &&
        ecu.ActivateBuffer(from, span.sourceFirst, span.sourceFirst + span.count - 1, false,
                           kPriority, RecordMode::Transfer) == BufferResult::Done) {
        if (ecu.ActivateBuffer(to, span.targetFirst, span.targetFirst + span.count - 1, true,
                               kPriority, RecordMode::Transfer) == BufferResult::Done) {
            if (ecu.RunDeviceTransfer(source, kLoadFlags) == 0) {
                bool copied = false;
                {
                    std::scoped_lock lock(from->Lock(), to->Lock());
                    copied =
                        CopySetupCells(entry, from->blob->data, to->blob->data, p.bytesPerCell);
                }
                ok = copied && ecu.RunDeviceTransfer(target, kSendFlags) == 0;
            }
            ecu.DeactivateBuffer(to, kPriority);
        }
        ecu.DeactivateBuffer(from, kPriority);
    }
    ecu.ReleaseBuffer(from);
    ecu.ReleaseBuffer(to);
    return ok;
}

}  // namespace

bool CopySetupData(CORVVirtualECU& ecu, const CORVData_Setup& setup, std::string_view source,
                   std::string_view target) {
    bool all = true;
    for (const CORVData_SetupEntry& entry : setup.entries)
        if (!CopyEntry(ecu, entry, source, target)) all = false;
    return all;
}

DefaultDataResult SetDefaultData(CORVVirtualECU& ecu, const TransferContext& context,
                                 const ChipfileEnvironment& env, const std::string& setupName,
                                 const std::string& target, std::optional<bool> proceed) {
    if (!ecu.FeatureAllowed("SET_DATATRANSFERFROMCHIPFILES"))
        return DefaultDataResult::FeatureDisabled;
    const CORVData_Setup* setup = ecu.FindSetup(setupName);
    if (!setup) return DefaultDataResult::NoSetup;
    CORVData_Device* to = ecu.FindDevice(target);
    if (!to) return DefaultDataResult::NoTarget;
    if (!ecu.FeatureAllowed(to->isEcu ? "SET_DATATRANSFERTOECU" : "SET_DATATRANSFERTOCHIPFILES"))
        return DefaultDataResult::FeatureDisabled;

    std::string maps;
    for (const CORVData_SetupEntry& e : setup->entries)
        if (e.parameter) maps += "\n" + e.parameter->name;
    bool go = false;
    if (proceed) {
        go = *proceed;
    } else if (context.prompts) {
        go = context.prompts->message(kOverwriteMapsText + maps, kOverwriteMapsCaption,
                                      MessageButtons::OkCancel,
                                      MessageIcon::Warning) == MessageAnswer::Ok;
    }
    if (!go) return DefaultDataResult::Cancelled;

    std::string folder = env.workingDirectory;
    if (!env.defaultDataDirectory.empty()) folder = WorkingFile(folder, env.defaultDataDirectory);
    const std::string path = WorkingFile(folder, setup->source);
    const std::string name = ChipfileDeviceName(path);
    // A default chipfile the person had open already stays open afterwards.
    const bool wasOpen = ecu.FindDevice(name) != nullptr;
    if (!wasOpen && ecu.OpenChipfileDevice(name, path) != 0) {
        if (context.prompts)
            context.prompts->message(Format(kNoDefaultChipfile, setup->source.c_str()), "Calvora",
                                     MessageButtons::Ok, MessageIcon::Warning);
        return DefaultDataResult::NoDefaultChipfile;
    }
    bool copied = false;
    {
        const bool running = context.realtime && context.realtime->IsRunning();
        if (running) context.realtime->Stop();
        copied = CopySetupData(ecu, *setup, name, target);
        if (running) context.realtime->Start();
    }
    if (!wasOpen) CloseChipfiles(ecu, {name});
    return copied ? DefaultDataResult::Done : DefaultDataResult::CopyFailed;
}

}  // namespace calvora
