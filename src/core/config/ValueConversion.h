#pragma once
// Conversions between a parameter's raw cells, engineering values, texts and display fractions.
// Raw values are unsigned 64-bit, engineering values 32-bit floats; the arithmetic is done in
// 32-bit floats where stored files and ECU data depend on the exact result.

#include <cstdint>
#include <string>

#include "config/Scales.h"

namespace calvora {

// What a conversion needs to know about a parameter's cells.
struct CellFormat {
    std::uint16_t bytesPerCell = 1;
    bool isSigned = false;
    bool prescaled = false;
    std::uint32_t prescaleMinimum = 0, prescaleMaximum = 0;
    const CORVData_ScaleInfo* numeric = nullptr;
    const CORVData_StringStateInfo* string = nullptr;
};

// 2^(8n) - 1 in 64 bits (all ones for 8 bytes). 0, meaning "no conversion", for 0 bytes and for
// more than 8 bytes, which no 64-bit raw value can hold.
std::uint64_t RawFullScale(std::uint16_t bytesPerCell);

// Offset binary: for a signed cell, flips between two's complement and an unsigned range whose
// middle is zero; its own inverse. False (raw unchanged) when the cell is not signed or its width
// has no sign bit (0 or more than 8 bytes).
bool ToSigned(const CellFormat&, std::uint64_t& raw);

// Maps the prescale range [minimum, maximum] of the cell onto the full raw range. True for an
// unprescaled cell (raw unchanged). False, raw unchanged, when prescale maximum equals minimum.
// A raw value below the prescale minimum gives a negative result (in two's complement), which the
// later steps treat as below range.
bool Prescale(const CellFormat&, std::uint64_t& raw);

// The linear step only: raw (taken as signed 64-bit) / full scale onto the scale range. False
// when there is no numeric scale, the full scale is 0 or the fraction lies outside 0..1.
bool ScaleRaw(const CellFormat&, std::uint64_t raw, float& value);

// ToSigned, Prescale and ScaleRaw in this order: the value every display shows.
bool RawToValue(const CellFormat&, std::uint64_t raw, float& value);

enum class ValueToRawResult {
    NoScale,        // no numeric scale; raw unchanged
    NoRawProduced,  // scale minimum equals maximum or full scale is 0; raw unchanged (success)
    InRange,        // raw produced from a value inside the scale range
    Clamped,        // the value, or the raw value it gave, had to be clamped; raw produced
    Rejected,       // the value (or the scale range) gives no number, e.g. NaN; raw unchanged
};

// Engineering value to raw, rounding half up. Out-of-range values, infinities included, are
// clamped into the scale range; a raw result wider than the cell is clamped to full scale. NaN is
// rejected, as nothing sensible can be written for it.
ValueToRawResult ValueToRawEx(const CellFormat&, float value, std::uint64_t& raw);
// True for InRange and NoRawProduced; false for NoScale, Clamped (raw still produced) and Rejected.
bool ValueToRaw(const CellFormat&, float value, std::uint64_t& raw);

// ToSigned, Prescale and raw / full scale, without range check. False when there is no numeric
// scale, the full scale is 0 or the prescale range is empty.
bool RawToFraction(const CellFormat&, std::uint64_t raw, float& fraction);

// Position within the display range (numeric scale) or state index / (states - 1) of the first
// matching state (string scale of two states or more). False, with fraction 0, when it cannot be
// formed: no matching state, an empty display range, no scale.
bool RawToDisplayFraction(const CellFormat&, std::uint64_t raw, float& fraction);

// Numeric scale: the value with the scale's precision. String scale: the text of the last
// matching state on the untransformed raw value, empty when none matches. Neither: empty.
// False, with empty text, only when a numeric scale gives no value for raw (outside the
// prescale range or the raw range), so a caller can tell "no value" from a value.
bool RawToText(const CellFormat&, std::uint64_t raw, std::string& text);
// As RawToText, with four decimals for a numeric scale.
bool RawToText4(const CellFormat&, std::uint64_t raw, std::string& text);

}  // namespace calvora
