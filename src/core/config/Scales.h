#pragma once
// Numeric and string scales of the configuration: how a raw cell becomes an engineering value or
// a named state. The conversions themselves are in config/ValueConversion.h.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileTokeniser.h"

namespace calvora {

// One item of "NUMERIC SCALES": raw 0 maps to scale minimum, raw full scale to scale maximum.
class CORVData_ScaleInfo {
  public:
    std::string name, units;
    std::uint16_t precision = 0;
    float scaleMinimum = 0, scaleMaximum = 0, scaleInterval = 0;
    std::int32_t scalePoints = 0;
    float displayMinimum = 0, displayMaximum = 0, displayInterval = 0;
    std::int32_t displayPoints = 0;

    // Units, scale range, interval and points, display range and points and precision; the name
    // and the display interval take no part.
    bool IsEqual(const CORVData_ScaleInfo& other) const;
};

// One item of "STRING SCALES": state i is selected when (raw AND masks[i]) == values[i].
class CORVData_StringStateInfo {
  public:
    std::string name;
    std::uint16_t numberOfStates = 0;
    std::vector<std::string> texts;
    std::vector<std::uint64_t> masks, values;
    bool colourCoded = false;
    std::vector<std::uint32_t> colours;  // only when colour coded
    // States that a line of the current language filled. The file may give fewer lines than it
    // announces; the rest stay empty (mask 0, value 0) and must never match, or every raw value
    // would select them.
    std::vector<bool> filled;

    // Count, texts, masks, values, fill state, colour flag and (when colour coded) colours.
    bool IsEqual(const CORVData_StringStateInfo& other) const;
    // Index of the first / last filled state that matches raw, or -1.
    int FirstMatch(std::uint64_t raw) const;
    int LastMatch(std::uint64_t raw) const;
};

// Readers of one section item. afterTag holds the tokens after the item's tag, up to the end of
// the section; reading stops at the next Tag token. Neither reader reports errors: a scale is
// always produced.
std::unique_ptr<CORVData_ScaleInfo> ReadNumericScale(std::string_view tag, TokenSpan afterTag);
std::unique_ptr<CORVData_StringStateInfo> ReadStringScale(std::string_view tag,
                                                          TokenSpan afterTag,
                                                          const std::string& language);

// The first scale of the list that is equal to the given one, or nullptr.
const CORVData_ScaleInfo* FindEqualScale(const std::vector<std::unique_ptr<CORVData_ScaleInfo>>&,
                                         const CORVData_ScaleInfo&);
const CORVData_StringStateInfo* FindEqualScale(
    const std::vector<std::unique_ptr<CORVData_StringStateInfo>>&, const CORVData_StringStateInfo&);

}  // namespace calvora
