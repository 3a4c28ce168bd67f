#pragma once
// Map programs: the configuration's small programs that load a map from a device into a working
// vector of 32-bit reals, combine it with other maps or constants, and store or show the result.
// Maps are read through the device's loaded cells and the scales, and written through the one
// write path (raw cells most significant byte first, the feature-set check, partial sends).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace calvora {

class CLegacyUserProfile;
class CORVConfiguration;
class CORVData_Parameter;
class CORVData_ProcessFunction;
class CORVData_ProcessFunctionStage;
class CORVVirtualECU;

// Change flags kept per cell of x.
namespace MapCellFlag {
inline constexpr std::uint16_t Raised = 0x40;
inline constexpr std::uint16_t Lowered = 0x80;
}  // namespace MapCellFlag

// What one stage did. The codes do not stop a run and are not shown to the user.
enum class StageResult {
    Done = 0,
    ArgumentMissing = 1,
    NotFound = 2,  // a map not found, or nothing loaded into x
    Failed = 3,    // a map could not be read or written, or a degenerate scale for rescaling
    Skipped = -1,  // not an operation of the language: the stage is passed over
};

inline constexpr std::string_view kSelectMapsCaption = "Select Maps";
inline constexpr std::string_view kFunctionFailedText = "Function failed.\nPlease try again.";
// Tools menu commands of the map programs: this plus the program's position in the list.
inline constexpr int kMapProgramCommandBase = 10100;

// The user interface a run needs; the desktop application answers with its dialogs and data
// windows, the command-line tool with the console, tests with a recording fake.
class IMapProgramHost {
  public:
    virtual ~IMapProgramHost() = default;

    // The "Select Maps" dialog: entries[i] (see SelectMapsEntry) shows maps[i]; all are
    // preselected. The indices of the entries kept on OK, nothing on Cancel.
    virtual std::optional<std::vector<std::size_t>> SelectMaps(
        std::span<const CORVData_Parameter* const> maps,
        const std::vector<std::string>& entries) = 0;

    // Opens a data window showing the map from the device. With shade, cellFlags (at most one
    // per cell of the map, from cell 0) are ORed into the window's cell flags and the window is
    // repainted, so raised and lowered cells show shaded. False when no window could be opened.
    // The window stays open after the run.
    virtual bool OpenMapWindow(const CORVData_Parameter& map, const std::string& device,
                               bool shade, std::span<const std::uint16_t> cellFlags) = 0;

    // Realtime data is stopped for a run: true when it was running, and then RestartRealtime is
    // called at the end.
    virtual bool StopRealtime() = 0;
    virtual void RestartRealtime() = 0;

    // A message box with a fixed text.
    virtual void ShowMessage(const std::string& text) = 0;
};

// The map's cells from the device as engineering values: the loaded cells, each combined most
// significant byte first into its raw value and converted through the parameter's scale (a value
// outside the scale reads as its nearer limit). False when the map has no numeric scale or its
// cells could not be loaded.
bool ReadMapValues(CORVVirtualECU& ecu, const std::string& device,
                   const CORVData_Parameter& map, std::vector<float>& values);

// Writes the first values.size() cells of the map (at most the map's cells) through the write
// path: each value converted to raw through the scale (clamped into it), the span that changed
// sent. False when the map has no numeric scale or the cells could not be loaded or sent.
bool WriteMapValues(CORVVirtualECU& ecu, const std::string& device,
                    const CORVData_Parameter& map, std::span<const float> values);

// The working state of one run and its stages.
class CMapProgram {
  public:
    CMapProgram(CORVVirtualECU& ecu, IMapProgramHost& host);

    // Empties the working state and sets the device of the run.
    void Reset(const std::string& device);
    // One stage; an operation that is not known (the text is matched exactly) does nothing.
    StageResult Execute(const CORVData_ProcessFunctionStage& stage);

    const std::string& Device() const { return m_device; }
    const std::vector<float>& X() const { return m_x; }
    const std::vector<std::uint16_t>& Flags() const { return m_flags; }
    const CORVData_Parameter* XParameter() const { return m_xParameter; }
    std::uint64_t Columns() const { return m_columns; }
    std::uint64_t Rows() const { return m_rows; }
    const std::vector<const CORVData_Parameter*>& Selection() const { return m_selection; }
    const std::vector<const CORVData_Parameter*>& OpenedWindows() const { return m_opened; }

  private:
    using Args = std::vector<std::string>;
    // The parameter a tag names, or null.
    const CORVData_Parameter* Find(const std::string& tag) const;
    // Reads a map into values: NotFound when the tag names no parameter, Failed when unreadable.
    StageResult Read(const std::string& tag, std::vector<float>& values,
                     const CORVData_Parameter** found = nullptr);
    // x becomes these values of that map; the flags are cleared.
    void Load(const CORVData_Parameter& map, std::vector<float> values);

    StageResult Equals(const Args& a);
    StageResult StoreAs(const Args& a);
    StageResult Rescale(const Args& a);
    StageResult MultiplyByMap(const Args& a);
    StageResult SetContents(const Args& a);
    StageResult AddValue(const Args& a);
    StageResult Arithmetic(const Args& a, float (*op)(float, float), bool refuseZero);
    StageResult Interpolate(const Args& a);
    StageResult AddMap(const Args& a);
    StageResult GetSelection(const Args& a);
    enum class Combine { Average, Minimum, Maximum };
    // Combines maps cell by cell; missing maps are left out. NotFound when none exists.
    StageResult CombineMaps(const std::vector<const CORVData_Parameter*>& maps, Combine how);
    StageResult Upload(const Args& a, bool shade);

    CORVVirtualECU& m_ecu;
    IMapProgramHost& m_host;
    std::string m_device;
    std::vector<float> m_x;
    std::vector<std::uint16_t> m_flags;
    const CORVData_Parameter* m_xParameter = nullptr;
    std::uint64_t m_columns = 0, m_rows = 0;
    std::vector<const CORVData_Parameter*> m_selection;
    std::vector<const CORVData_Parameter*> m_opened;
};

// Runs a program's stages in order on the device, with realtime stopped around the run. The
// result of every stage, in order.
std::vector<StageResult> RunMapProgram(CORVVirtualECU& ecu, const CORVData_ProcessFunction& program,
                                       const std::string& device, IMapProgramHost& host);

// Runs the first program whose menu text is menuText (exact). Without one, shows "Function
// failed.\nPlease try again." and answers nothing.
std::optional<std::vector<StageResult>> RunMapProgramByMenuText(CORVVirtualECU& ecu,
                                                                std::string_view menuText,
                                                                const std::string& device,
                                                                IMapProgramHost& host);

// The "Select Maps" entry of a map: "%s - %s" with its group and name, any '|' shown as '\'.
std::string SelectMapsEntry(const CORVData_Parameter& map);

// The Tools menu items of the map programs: the menu texts in the configuration's order (item n
// is command kMapProgramCommandBase + n); none when the user profile hides them
// ("SET_EC2FUNCTIONS").
std::vector<std::string> MapProgramMenuTexts(const CORVConfiguration& configuration,
                                             const CLegacyUserProfile* profile);

}  // namespace calvora
