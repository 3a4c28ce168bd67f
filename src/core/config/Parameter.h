#pragma once
// Parameters (live values, scalars, tables, maps), their presentation records and the data
// buffer through which a parameter's cells travel to and from devices.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/Scales.h"
#include "config/ValueConversion.h"

namespace calvora {

class CORVConfiguration;
class CORVData_Parameter;

// One entry of a prototype section: which parameter exists and how it is presented.
// Information entries use the same record with only group and information filled.
class CORVData_Prototype {
  public:
    std::string group;  // tree path after "<language>|"; '|' separates levels
    std::string title;
    std::string text3;
    std::string information;
    std::string name;
    bool disabled = false;  // fifth field exactly "DISABLED"
    std::uint16_t dimensionCount = 0;
};

// Data classes a parameter can live in (high byte of its location).
enum : std::uint8_t { kDataClassRam = 0, kDataClassChipfile = 1 };

// The largest parameter a data buffer can carry: its size is held in 16 bits.
constexpr std::uint64_t kMaxParameterBytes = 0xFFFF;
// Axes 1-4 plus the output: at most five dimensions.
constexpr std::uint16_t kMaxDimensions = 5;
// Cells are unsigned integers read into 64 bits.
constexpr std::uint16_t kMaxBytesPerCell = 8;

class CORVData_Parameter {
  public:
    explicit CORVData_Parameter(CORVConfiguration* owner) : configuration(owner) {}

    CORVConfiguration* configuration;
    std::string group, title, text3, information;
    std::string name;
    std::uint16_t page = 0;
    std::uint16_t location = 0;  // data class << 8 | sector
    std::uint64_t address = 0;
    std::uint64_t numberOfCells = 0;
    std::uint16_t bytesPerCell = 1;
    std::uint16_t addressWidth = 0;
    bool isSigned = false;
    bool prescaled = false;
    std::uint32_t prescaleMinimum = 0, prescaleMaximum = 0;
    std::uint16_t scaleKind = 0;  // 0 numeric, 1 string; +4 with a checkbox
    std::uint16_t checkbox = 1;
    std::uint16_t precision = 0;
    std::uint16_t layoutCode = 0x0401;
    const CORVData_ScaleInfo* numericScale = nullptr;
    const CORVData_StringStateInfo* stringScale = nullptr;
    bool ondrelisVariable = false;
    std::uint32_t ondrelisColour = 0;
    bool dummy = false;
    bool isMap = false;
    float trimMinimum = 0, trimMaximum = 0;
    std::string trimGroup, trimTitle, trimText3, trimUnits;
    CORVData_Parameter* trimParameter = nullptr;
    CORVData_Parameter* mainParameter = nullptr;
    std::uint16_t numberOfDimensions = 0;
    // Present only with two or more dimensions.
    std::vector<std::string> axisGroup, axisTitle, axisText3;  // one per dimension
    std::vector<CORVData_Parameter*> axisParameters;           // dimensions + 1
    std::vector<CORVData_Parameter*> indexMaps;                // dimensions - 1
    std::vector<const CORVData_ScaleInfo*> axisScales;         // dimensions
    bool variant = false;
    std::string variantTitle;
    CORVData_Parameter* variantBase = nullptr;

    std::uint8_t DataClass() const { return static_cast<std::uint8_t>(location >> 8); }
    std::uint8_t Sector() const { return static_cast<std::uint8_t>(location & 0xFF); }
    std::uint64_t TotalBytes() const { return numberOfCells * bytesPerCell; }

    // Conversions between raw cells, engineering values, texts and display fractions.
    CellFormat Format() const;
    bool ToSigned(std::uint64_t& raw) const { return calvora::ToSigned(Format(), raw); }
    bool Prescale(std::uint64_t& raw) const { return calvora::Prescale(Format(), raw); }
    bool ScaleRaw(std::uint64_t raw, float& v) const { return calvora::ScaleRaw(Format(), raw, v); }
    bool RawToValue(std::uint64_t raw, float& v) const {
        return calvora::RawToValue(Format(), raw, v);
    }
    bool ValueToRaw(float v, std::uint64_t& raw) const {
        return calvora::ValueToRaw(Format(), v, raw);
    }
    bool RawToFraction(std::uint64_t raw, float& f) const {
        return calvora::RawToFraction(Format(), raw, f);
    }
    bool RawToDisplayFraction(std::uint64_t raw, float& f) const {
        return calvora::RawToDisplayFraction(Format(), raw, f);
    }
    bool RawToText(std::uint64_t raw, std::string& t) const {
        return calvora::RawToText(Format(), raw, t);
    }
    bool RawToText4(std::uint64_t raw, std::string& t) const {
        return calvora::RawToText4(Format(), raw, t);
    }
    // The first scale of the configuration equal to the given one.
    const CORVData_ScaleInfo* FindEqualScale(const CORVData_ScaleInfo& s) const;
    const CORVData_StringStateInfo* FindEqualScale(const CORVData_StringStateInfo& s) const;
};

// A parameter's cells, most significant byte first, plus a marks image for maps.
class CORVData_RawBlob {
  public:
    std::uint32_t size = 0;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> marks;  // maps only
    std::uint16_t addressWidth = 0;
    std::uint16_t bytesPerCell = 1;
    std::uint64_t address = 0;
    std::uint16_t page = 0;
    std::uint16_t location = 0;
    std::string name;                // device name while registered
    std::uint64_t deviceRecord = 0;  // handle of the record registered with a device
    bool isSigned = false;
    std::atomic<std::uint32_t> tick{0};  // tick of the last realtime update
    mutable std::mutex lock;             // guards data against the comms worker

    std::uint64_t CellCount() const { return bytesPerCell ? size / bytesPerCell : 0; }

    // False when the buffer is absent or the cell lies outside it.
    bool GetCell(std::uint64_t index, std::uint64_t& value) const;
    bool SetCell(std::uint64_t index, std::uint64_t value);
    bool GetMark(std::uint64_t index, std::uint64_t& value) const;
    bool SetMark(std::uint64_t index, std::uint64_t value);
};

// A new buffer for the parameter's cells, or null when the parameter cannot have one.
std::unique_ptr<CORVData_RawBlob> CreateDataBuffer(const CORVData_Parameter& parameter);

}  // namespace calvora
