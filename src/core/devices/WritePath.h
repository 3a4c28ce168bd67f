#pragma once
// The one way a parameter's value is written to a device. A write takes a parameter, a cell or a
// span of cells and an engineering or raw value; parses it without the locale, converts it
// through the scales, clamps it (and says so), diffs it against the device's current cells and
// sends only the span that changed, through the feature-set check of the device transfer. Each
// write yields a change record holding the old and new raw bytes of that span: applying the old
// bytes through the same path undoes it.
//
// Used on the thread that owns the configuration object (the user-interface thread in the
// application); the device transfers run synchronously on it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace calvora {

class CORVData_Parameter;
class CORVData_ParameterGroup;
class CORVData_RawBlob;
class CORVVirtualECU;
class CSharedBuffer;

enum class WriteResult {
    Done,             // sent
    Unchanged,        // the new cells equal the current ones: nothing sent
    NoDevice,         // no device of that name
    LiveValue,        // a live value has no cells to write
    NotLoaded,        // the parameter's cells were not loaded from the device
    CellOutside,      // a cell index beyond the parameter's cells
    NotAValue,        // the text is neither a number nor a state of the string scale
    LoadFailed,       // reading the current cells failed
    SendFailed,       // the device's transfer failed
    FeatureDisabled,  // the user profile does not allow writing to this device
};

// Cells first…last of a parameter, both included.
struct CellSpan {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

// One value for one cell or span of a parameter. The value is an engineering text (a number, or
// a state of the parameter's string scale), an engineering number, or a raw cell value.
struct ValueEdit {
    using Value = std::variant<std::string, double, std::uint64_t>;
    const CORVData_Parameter* parameter = nullptr;
    std::optional<CellSpan> cells;  // every cell when absent
    Value value;
};

// What one write did to one parameter.
struct ChangeRecord {
    const CORVData_Parameter* parameter = nullptr;
    std::string device;
    std::uint64_t firstCell = 0;  // the span that changed and was sent
    std::uint64_t lastCell = 0;
    std::vector<std::uint8_t> oldBytes;  // its raw bytes before, most significant byte first
    std::vector<std::uint8_t> newBytes;  // ... and after
    bool clamped = false;                // a value lay outside its scale and was clamped
    WriteResult result = WriteResult::Unchanged;

    bool Changed() const { return !newBytes.empty(); }
};

// Whether a write to an ECU also writes the "modified" stamp of the reserved field.
enum class ModStamp { Write, Leave };

class CWritePath {
  public:
    CWritePath(CORVVirtualECU& ecu, std::string device, ModStamp stamp = ModStamp::Write);
    ~CWritePath();
    CWritePath(const CWritePath&) = delete;
    CWritePath& operator=(const CWritePath&) = delete;

    // Reads the current cells of these parameters from the device: the base each edit is diffed
    // against.
    WriteResult Load(std::span<const CORVData_Parameter* const> parameters);
    // The current (last loaded or sent) cells of a loaded parameter.
    const CORVData_RawBlob* Cells(const CORVData_Parameter& parameter) const;
    // The cells of a loaded parameter with the staged edits on top; null when not loaded.
    const std::vector<std::uint8_t>* Staged(const CORVData_Parameter& parameter) const;

    // Works out the new cells of an edit on top of what is staged already; nothing is sent. On
    // any error nothing of this edit is staged; a live value is refused. clamped tells whether a
    // value was clamped.
    WriteResult Stage(const ValueEdit& edit, bool* clamped = nullptr);
    // Stages raw bytes (most significant byte first) from a cell on: undo, copies.
    WriteResult StageBytes(const CORVData_Parameter& parameter, std::uint64_t firstCell,
                           std::span<const std::uint8_t> bytes);
    // Sends the changed span of every staged parameter: one record per loaded parameter, in
    // load order. A failed send restores the parameter's current cells.
    std::vector<ChangeRecord> Commit();

    // One edit at once: loads the parameter when needed, stages and commits.
    ChangeRecord Write(const ValueEdit& edit);
    // Puts a record's old bytes back through the same path.
    ChangeRecord Undo(const ChangeRecord& record);

    // The parameter the last Load found no buffer for on this device, if any.
    const CORVData_Parameter* Refused() const { return m_refused; }
    // The device transfer's own result of the last load or send.
    int DeviceResult() const { return m_deviceResult; }
    // The private group holding the loaded parameters' buffers (null before the first load).
    CORVData_ParameterGroup* Group() const { return m_group; }

  private:
    struct Member;
    Member* Find(const CORVData_Parameter& parameter) const;
    // Loads the parameter unless it is loaded already.
    WriteResult EnsureLoaded(const CORVData_Parameter& parameter);

    CORVVirtualECU& m_ecu;
    std::string m_device;
    ModStamp m_stamp;
    CORVData_ParameterGroup* m_group = nullptr;
    std::vector<std::unique_ptr<Member>> m_members;
    const CORVData_Parameter* m_refused = nullptr;
    int m_deviceResult = 0;
};

// The raw cell value for an engineering text: a state of the string scale (applied to the old
// cell through its mask), or a number (no locale, an optional leading '+') through the numeric
// scale. False when the text is neither; clamped tells whether the number was clamped.
bool RawForText(const CORVData_Parameter& parameter, const std::string& text, std::uint64_t old,
                std::uint64_t& raw, bool& clamped);

// Whether a parameter is a live value (streamed, never written).
bool IsLiveValue(const CORVData_Parameter& parameter);

}  // namespace calvora
