/*
 * Keeps the mapping box setup, meaning which vector each pot drives and each vector's mode. The
 * setup lives in the configuration's vectors as their current, default and saved source values and
 * modes. Editing functions change currentValue/currentMode and then call RecomputeConnections,
 * which rebuilds every pot–vector link from the source values alone. Reading and writing move
 * those values between the vectors and the device's cells. The cells are gathered in a map ordered
 * by page, location, address and size, so a cell that several vectors name is transferred once. A
 * write first loads the mode cells so that bits outside each mode field keep the device's value.
 */
#include "mapping/MappingBox.h"

#include <algorithm>
#include <bit>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "comms/CommsServices.h"
#include "config/Configuration.h"
#include "config/Parameter.h"
#include "config/Sections.h"
#include "devices/Device.h"
#include "devices/TransferFeatures.h"
#include "devices/VirtualECU.h"

namespace calvora {

namespace {

// Activation and deactivation pass the same priority.
constexpr std::uint8_t kPriority = 1;

// A size of 0 counts as one byte, and sizes above 8 are capped so that a cell fits a uint64_t: 0
// gives 1, 2 gives 2, 12 gives 8.
std::uint16_t CellBytes(std::uint16_t n) {
    return n == 0 ? 1 : std::min<std::uint16_t>(n, 8);
}

// Eight bytes are handled apart because shifting a 64-bit one by 64 is undefined. Two bytes give
// 0xFFFF.
std::uint64_t CellMask(std::uint16_t bytes) {
    return bytes >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
}

// Whether the vector stays connected afterwards is decided only by the next RecomputeConnections.
void ToDefaults(CORVData_Vector& v) {
    v.currentValue = v.defaultValue;
    v.currentMode = v.defaultModeValue;
}

// One cell of the device the setup touches.
struct CellKey {
    std::uint16_t page = 0, location = 0;
    std::uint64_t address = 0;
    std::uint16_t bytes = 1;
    // Equal keys merge in the maps below. The same address with a different byte count is a
    // distinct cell.
    bool operator<(const CellKey& o) const {
        return std::tie(page, location, address, bytes) <
               std::tie(o.page, o.location, o.address, o.bytes);
    }
};

// Sizes go through CellBytes so that the same cell always yields the same key.
CellKey SourceCell(const CORVData_Vector& v) {
    return {v.page, v.location, v.address, CellBytes(v.numberOfBytes)};
}
CellKey ModeCell(const CORVData_Vector& v) {
    return {v.modePage, v.modeLocation, v.modeAddress, CellBytes(v.modeNumberOfBytes)};
}

// Loads (send false) or sends (send true) a set of cells on one device in one transfer.
bool TransferCells(CORVVirtualECU& ecu, std::string_view device,
                   std::map<CellKey, std::uint64_t>& cells, bool send) {
    // Buffers are kept so they can be read back after the transfer and always released.
    struct Held {
        CellKey key;
        CSharedBuffer* buffer;
    };
    std::vector<Held> held;
    bool ok = true;
    for (auto& [key, value] : cells) {
        // Addresses beyond 16 bits need a 4-byte address width.
        const std::uint16_t width = key.address > 0xFFFF ? 4 : 2;
        CSharedBuffer* b = ecu.CreateBufferAt(key.page, key.location, key.address, width, 1,
                                              key.bytes, device, false, false, false);
        // Stopping here still releases the buffers created so far, and skips the device transfer.
        if (!b) {
            ok = false;
            break;
        }
        held.push_back({key, b});
        if (send) {
            std::lock_guard lock(b->Lock());
            // Most significant byte first: 0x1234 in a 2-byte cell becomes data[0] = 0x12, data[1]
            // = 0x34.
            for (std::uint16_t i = 0; i < key.bytes && i < b->blob->data.size(); ++i)
                b->blob->data[i] = static_cast<std::uint8_t>(value >> (8 * (key.bytes - 1 - i)));
        }
        if (ecu.ActivateBuffer(b, 0, 0, send, kPriority, RecordMode::Transfer) !=
            BufferResult::Done) {
            ok = false;
            break;
        }
    }
    // One device transfer carries every activated buffer. With no cells there is nothing to run.
    if (ok && !held.empty())
        ok = ecu.RunDeviceTransfer(device, send ? GroupFlags::Send : GroupFlags::Load) ==
             DeviceTransferResult::Done;
    for (const Held& h : held) {
        // Values are taken back only after a successful load, so on failure the map keeps its
        // input values.
        if (ok && !send) {
            std::lock_guard lock(h.buffer->Lock());
            std::uint64_t v = 0;
            // Reassembles big-endian: bytes 0x12 0x34 give 0x1234.
            for (std::uint8_t byte : h.buffer->blob->data) v = v << 8 | byte;
            cells[h.key] = v;
        }
        ecu.DeactivateBuffer(h.buffer, kPriority);
        ecu.ReleaseBuffer(h.buffer);
    }
    return ok;
}

// The feature check of a transfer on the device; the check shows "Feature Disabled" itself.
MappingBoxResult Guard(CORVVirtualECU& ecu, std::string_view device, bool send,
                       CORVData_Device*& found) {
    found = ecu.FindDevice(device);
    if (!found) return MappingBoxResult::NoDevice;
    // The allowed feature depends on whether the device is the ECU and on the transfer direction.
    if (!ecu.FeatureAllowed(TransferFeatureFor(found->isEcu, send)))
        return MappingBoxResult::FeatureDisabled;
    return MappingBoxResult::Done;
}

}  // namespace

bool HasModes(const CORVData_Vector& v) {
    return !v.modes.empty() && v.modeNumberOfBytes > 0;
}

ModeField ModeFieldOf(const CORVData_Vector& v) {
    if (!HasModes(v)) return {};
    // The field spans from the lowest to the highest bit that any mode or the default uses,
    // limited to the cell's width. Mode values 0x10 and 0x30 with default 0x20 give shift 4 and
    // mask 0x30; values 0x08 and 0x40 give mask 0x78, gap included.
    std::uint64_t used = v.defaultModeValue;
    for (const CORVData_VectorMode& m : v.modes) used |= m.value;
    used &= CellMask(CellBytes(v.modeNumberOfBytes));
    // Every mode 0: there is no bit to set, and none of the cell is touched.
    if (used == 0) return {};
    const unsigned shift = static_cast<unsigned>(std::countr_zero(used));
    const unsigned top = 64 - static_cast<unsigned>(std::countl_zero(used));
    const unsigned width = top - shift;
    const std::uint64_t field = width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    return {shift, field << shift};
}

bool SharesMode(const CORVData_Vector& a, const CORVData_Vector& b) {
    if (!HasModes(a) || !HasModes(b)) return false;
    // Byte counts are compared only through the masks they limit.
    return a.modePage == b.modePage && a.modeLocation == b.modeLocation &&
           a.modeAddress == b.modeAddress && ModeFieldOf(a).mask == ModeFieldOf(b).mask;
}

std::uint64_t PotSourceValue(const CORVData_MappingControl& pot, const CORVData_Vector& vector) {
    // Pot address 0x1234 gives 0x34 for a one-byte source and 0x1234 for any larger one.
    return CellBytes(vector.numberOfBytes) == 1 ? (pot.address & 0xFF) : (pot.address & 0xFFFF);
}

void RecomputeConnections(CORVConfiguration& cfg) {
    // Both sides are cleared first so that no link from an earlier setup survives.
    for (auto& pot : cfg.mappingControls) pot->drivenVector = nullptr;
    for (auto& v : cfg.mappingVectors) v->connectedControl = nullptr;
    for (auto& pot : cfg.mappingControls) {
        // The last vector in configuration order wins the pot.
        for (auto& v : cfg.mappingVectors)
            if (v->currentValue == PotSourceValue(*pot, *v)) pot->drivenVector = v.get();
        // If two pots reach one vector, both keep it as drivenVector, but the vector records only
        // the earlier pot.
        if (pot->drivenVector && !pot->drivenVector->connectedControl)
            pot->drivenVector->connectedControl = pot.get();
    }
}

std::vector<CORVData_Vector*> ControlChoices(const CORVConfiguration& cfg,
                                             const CORVData_MappingControl& pot) {
    std::vector<CORVData_Vector*> out;
    for (const auto& v : cfg.mappingVectors) {
        const CORVData_MappingControl* other = v->connectedControl;
        // A vector appears when no pot drives it or when this pot does.
        if (other && other != &pot) continue;
        out.push_back(v.get());
    }
    return out;
}

int CurrentModeIndex(const CORVData_Vector& v) {
    for (std::size_t i = 0; i < v.modes.size(); ++i)
        if (v.modes[i].value == v.currentMode) return static_cast<int>(i);
    return -1;
}

void ConnectPot(CORVConfiguration& cfg, CORVData_MappingControl& pot, CORVData_Vector* vector) {
    // A null vector only disconnects. The links are rebuilt from the changed values afterwards.
    if (pot.drivenVector) ToDefaults(*pot.drivenVector);
    if (vector) {
        vector->currentValue = PotSourceValue(pot, *vector);
        vector->currentMode = vector->defaultModeValue;
    }
    RecomputeConnections(cfg);
}

std::vector<CORVData_Vector*> VectorsSharingMode(const CORVConfiguration& cfg,
                                                 const CORVData_Vector& vector) {
    std::vector<CORVData_Vector*> out;
    for (const auto& v : cfg.mappingVectors)
        if (v.get() != &vector && SharesMode(*v, vector)) out.push_back(v.get());
    return out;
}

void SetMode(CORVConfiguration& cfg, CORVData_Vector& vector, int modeIndex) {
    // An out-of-range index changes nothing.
    if (modeIndex < 0 || static_cast<std::size_t>(modeIndex) >= vector.modes.size()) return;
    const std::uint64_t value = vector.modes[static_cast<std::size_t>(modeIndex)].value;
    vector.currentMode = value;
    // The write merges each vector's mode bits into the cell in turn, so a sharing vector left
    // with another mode would overwrite this one's bits.
    for (CORVData_Vector* other : VectorsSharingMode(cfg, vector)) other->currentMode = value;
}

void DisconnectAll(CORVConfiguration& cfg) {
    // These are defaults, not zeros: a vector whose default source equals a pot's address is still
    // connected after the recompute.
    for (auto& v : cfg.mappingVectors) ToDefaults(*v);
    RecomputeConnections(cfg);
}

void DefaultSetup(CORVConfiguration& cfg) {
    DisconnectAll(cfg);
    for (auto& pot : cfg.mappingControls) {
        CORVData_Vector* v = pot->defaultVector;
        if (!v) continue;
        v->currentValue = PotSourceValue(*pot, *v);
        v->currentMode = v->defaultModeValue;
    }
    RecomputeConnections(cfg);
}

void SaveSetup(CORVConfiguration& cfg) {
    for (auto& v : cfg.mappingVectors) {
        v->savedValue = v->currentValue;
        v->savedMode = v->currentMode;
    }
}

void RestoreSetup(CORVConfiguration& cfg) {
    for (auto& v : cfg.mappingVectors) {
        // Links are derived from values, so they must be rebuilt after restoring.
        v->currentValue = v->savedValue;
        v->currentMode = v->savedMode;
    }
    RecomputeConnections(cfg);
}

std::string PotSummaryText(const CORVConfiguration& cfg) {
    std::string text;
    for (const auto& pot : cfg.mappingControls) {
        text += "Pot [" + pot->name + "]: ";
        const CORVData_Vector* v = pot->drivenVector;
        if (!v) {
            text += "<DISCONNECTED>\n";
            continue;
        }
        text += v->name;
        if (HasModes(*v)) {
            const int index = CurrentModeIndex(*v);
            // A current mode that matches no entry leaves ", " with no name after it.
            text += ", ";
            if (index >= 0) text += v->modes[static_cast<std::size_t>(index)].name;
        }
        text += "\n";
    }
    return text;
}

MappingBoxResult ReadMappingBoxSetup(CORVVirtualECU& ecu, std::string_view device) {
    CORVData_Device* found = nullptr;
    if (MappingBoxResult r = Guard(ecu, device, false, found); r != MappingBoxResult::Done)
        return r;
    std::map<CellKey, std::uint64_t> cells;
    for (const auto& v : ecu.mappingVectors) {
        // Placeholder values; every vector's cells go into one load.
        cells[SourceCell(*v)] = 0;
        if (HasModes(*v)) cells[ModeCell(*v)] = 0;
    }
    // On failure no vector has been changed yet.
    if (!TransferCells(ecu, device, cells, false)) return MappingBoxResult::TransferFailed;
    for (auto& v : ecu.mappingVectors) {
        v->currentValue = cells[SourceCell(*v)];
        if (HasModes(*v)) {
            const ModeField f = ModeFieldOf(*v);
            // The mode is kept in place, masked but not shifted.
            v->currentMode = cells[ModeCell(*v)] & f.mask;
        }
    }
    RecomputeConnections(ecu);
    return MappingBoxResult::Done;
}

MappingBoxResult WriteMappingBoxSetup(CORVVirtualECU& ecu, std::string_view device) {
    CORVData_Device* found = nullptr;
    if (MappingBoxResult r = Guard(ecu, device, true, found); r != MappingBoxResult::Done)
        return r;
    // The mode cells may hold other settings: read them, change only the mode bits.
    std::map<CellKey, std::uint64_t> modeCells;
    for (const auto& v : ecu.mappingVectors)
        if (HasModes(*v)) modeCells[ModeCell(*v)] = 0;
    if (!modeCells.empty() && !TransferCells(ecu, device, modeCells, false))
        return MappingBoxResult::TransferFailed;
    std::map<CellKey, std::uint64_t> cells = modeCells;
    for (const auto& v : ecu.mappingVectors)
        cells[SourceCell(*v)] = v->currentValue & CellMask(SourceCell(*v).bytes);
    for (const auto& v : ecu.mappingVectors) {
        if (!HasModes(*v)) continue;
        const ModeField f = ModeFieldOf(*v);
        std::uint64_t& cell = cells[ModeCell(*v)];
        // Example: cell 0xA5, mask 0x30 and mode 0x10 give (0xA5 & ~0x30) | 0x10 = 0x95.
        cell = (cell & ~f.mask) | (v->currentMode & f.mask);
    }
    if (!TransferCells(ecu, device, cells, true)) return MappingBoxResult::TransferFailed;
    return MappingBoxResult::Done;
}

MappingBoxResult RouteVectorToKnob(CORVVirtualECU& ecu, std::string_view device,
                                   std::string_view mapName) {
    const CORVData_Parameter* knob = ecu.FindParameter("RT_PCMAPPINGKNOB");
    if (!knob) return MappingBoxResult::NoKnob;
    CORVData_Vector* routed = nullptr;
    // The first vector for that map is the one routed.
    for (auto& v : ecu.mappingVectors)
        if (v->map == mapName) {
            routed = v.get();
            break;
        }
    if (!routed) return MappingBoxResult::NoVector;
    // A failed read returns before any vector is touched.
    if (MappingBoxResult r = ReadMappingBoxSetup(ecu, device); r != MappingBoxResult::Done)
        return r;
    for (auto& v : ecu.mappingVectors) ToDefaults(*v);
    // Takes the knob address's two low bytes whatever the source cell's size.
    routed->currentValue = knob->address & 0xFFFF;
    routed->currentMode = routed->defaultModeValue;
    RecomputeConnections(ecu);
    return WriteMappingBoxSetup(ecu, device);
}

}  // namespace calvora
