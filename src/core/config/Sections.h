#pragma once
// The configuration's further sections: collections, alarms, special functions, mapping vectors
// and controls, setups, map programs, triggers, incremental defaults, special interfaces and
// matrices.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace calvora {

class CORVData_Parameter;
class CORVData_RawBlob;

// Parameters shown together.
class CORVData_Collection {
  public:
    std::string name, title;  // empty for collections of an EC2 file
    std::vector<CORVData_Parameter*> members;
    std::size_t MemberCount() const { return members.size(); }
};

// What an alarm presents: the fields of its current parameter, copied.
struct AlarmPresentation {
    std::string group, title, text3, information;
    std::uint16_t page = 0, location = 0;
    std::uint64_t address = 0, numberOfCells = 0;
    std::uint16_t bytesPerCell = 0, addressWidth = 0;
    bool isSigned = false, isMap = false, prescaled = false;
    std::uint32_t prescaleMinimum = 0, prescaleMaximum = 0;
    std::uint16_t scaleKind = 0, checkbox = 0, precision = 0, layoutCode = 0;
    std::uint32_t ondrelisColour = 0;
    bool ondrelisVariable = false, dummy = false;
    std::uint16_t numberOfDimensions = 0;
    // Numeric scale values (kept only when the current parameter has a numeric scale).
    std::string units;
    std::uint16_t scalePrecision = 0;
    float scaleMinimum = 0, scaleMaximum = 0, scaleInterval = 0, scalePoints = 0;
    float displayMinimum = 0, displayMaximum = 0, displayInterval = 0, displayPoints = 0;
    // String scale values (cleared when it has none).
    std::uint16_t numberOfStates = 0;
    bool colourCoded = false;
    std::vector<std::string> stateTexts;
    std::vector<std::uint64_t> stateMasks, stateValues;
    std::vector<std::uint32_t> stateColours;
};

// One case of an alarm: where its input lies, the bits tested and what it presents instead.
struct AlarmCase {
    std::uint16_t page = 0, location = 0;
    std::uint64_t address = 0, mask = 0, value = 0;
    CORVData_Parameter* replacement = nullptr;
    // Bound by a parameter group; not owned. Cases the reader never fills stay inert: no input
    // buffer, no replacement, so they never select anything.
    const CORVData_RawBlob* inputBuffer = nullptr;
};

// An alarm: a parameter whose presentation switches with an ECU setting.
class CORVData_Switch {
  public:
    CORVData_Parameter* baseParameter = nullptr;
    CORVData_Parameter* currentParameter = nullptr;
    std::vector<AlarmCase> cases;
    bool popup = false;
    bool changed = false;
    AlarmPresentation presentation;

    std::uint16_t CaseCount() const { return static_cast<std::uint16_t>(cases.size()); }
};

// Picks the current parameter from the input buffers and refreshes the presentation copy.
void EvaluateAlarm(CORVData_Switch& alarm);
// Marks the alarm changed when the buffer is one of its inputs.
void NoteAlarmInput(CORVData_Switch& alarm, const CORVData_RawBlob* buffer);

class CORVData_SpecialFunction {
  public:
    std::string language, name;
    std::uint8_t sendCode = 0, confirmCode = 0, receiveCode = 0;
    std::string sendString;
};

class CORVData_VectorMode {
  public:
    std::string name;
    std::uint32_t value = 0;
};

class CORVData_MappingControl;

// A mapping vector of the mapping box.
class CORVData_Vector {
  public:
    std::string name, title;
    std::uint16_t numberOfBytes = 0, page = 0, location = 0x0100;
    std::uint64_t address = 0;
    std::uint16_t modeNumberOfBytes = 0, modePage = 0, modeLocation = 0x0100;
    std::uint64_t modeAddress = 0;
    std::uint64_t defaultValue = 0, defaultModeValue = 0;
    std::string map, type;
    float minimum = 0, maximum = 0, range = 0;
    std::vector<CORVData_VectorMode> modes;
    // Run-time values of the mapping box.
    std::uint64_t currentValue = 0, currentMode = 0, savedValue = 0, savedMode = 0;
    CORVData_MappingControl* connectedControl = nullptr;
};

// A pot of the mapping box.
class CORVData_MappingControl {
  public:
    std::string name, title;
    std::uint16_t page = 0, location = 0;
    std::uint64_t address = 0;
    CORVData_Vector* defaultVector = nullptr;
    CORVData_Vector* drivenVector = nullptr;  // run-time link
};

class CORVData_SetupPrototype {
  public:
    std::string name, group, title, information;
};

class CORVData_SetupEntry {
  public:
    CORVData_Parameter* parameter = nullptr;
    bool located = false;
    std::uint16_t page = 0, location = 0;
    std::uint64_t address = 0;
    bool ranged = false;
    std::int64_t targetFirst = 0, targetLast = 0, sourceFirst = 0, sourceLast = 0;
};

class CORVData_Setup {
  public:
    std::string name, source;
    std::vector<CORVData_SetupEntry> entries;
};

// Copies one entry's bytes from the default chipfile's buffer into the target's buffer: the
// whole buffer (as far as both reach) or, for a ranged entry, cells source first … source last
// into target first … target last, stopping when either range ends. A range with first > last,
// negative cells, or cells outside a buffer is clamped to what both buffers hold; a range that
// keeps nothing copies nothing and returns false.
bool CopySetupCells(const CORVData_SetupEntry& entry, const std::vector<std::uint8_t>& source,
                    std::vector<std::uint8_t>& target, std::uint16_t bytesPerCell);

class CORVData_ProcessFunctionStage {
  public:
    std::string operation;
    std::vector<std::string> arguments;
};

// A map program.
class CORVData_ProcessFunction {
  public:
    std::string name, menuText, source, target;
    std::vector<CORVData_ProcessFunctionStage> stages;
};

class CORVData_Trigger {
  public:
    enum : std::int32_t { kToggle = -1, kNext = -2, kPrevious = -3 };
    std::string name;
    std::int32_t state = 0;
    std::string action;
    std::uint8_t sendCode = 0, confirmCode = 0, receiveCode = 0;
    std::string sendString;
};

class CORVData_IncrementalDefault {
  public:
    bool upgrade = true;
    std::int32_t version = 0;
    std::vector<std::string> setupNames;
};

class CORVData_SpecialInterfacePrototype {
  public:
    std::string language, group, title, matrixName;
};

class CORVData_Matrix {
  public:
    std::string name;
    std::vector<std::vector<std::string>> rows;
};

}  // namespace calvora
