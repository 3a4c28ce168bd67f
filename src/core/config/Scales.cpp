/*
 * Builds numeric and string scales from the tokens of one configuration item, compares them, and
 * matches raw values against string states. ReadNumericScale walks key/value pairs up to the next
 * Tag and then derives any display values and precision the item left out. ReadStringScale needs a
 * fixed two-pair header, sizes every state vector from it, and fills states in order from list
 * lines of the chosen language. FirstMatch and LastMatch look only at states marked filled.
 * FindEqualScale uses IsEqual to find an identical scale already held in a list.
 */
#include "config/Scales.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "config/ParseHex.h"
#include "platform/Numbers.h"

namespace calvora {

namespace {

float ReadReal(std::string_view text) {
    return static_cast<float>(ParseLeadingDouble(text));
}

// Keeps the low 16 bits of the parsed 32-bit number, so -1 becomes 65535 and 70000 becomes 4464.
std::uint16_t ReadUnsigned16(std::string_view text) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(ParseLeadingInt32(text)));
}

// Truncation toward zero into 32 bits without the undefined behaviour of an out-of-range cast:
// NaN gives 0, values beyond the range saturate.
std::int32_t TruncToInt32(float v) {
    if (std::isnan(v)) return 0;
    // 2147483648.0f is exactly 2^31, and the largest float below it is 2147483520, so every value
    // reaching the cast fits in 32 bits.
    if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Digits written after the first '.', which is the precision a scale without "Precision" shows.
std::uint16_t DecimalsWritten(std::string_view text) {
    std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return 0;
    // Counts every character after the dot, so "6000.50" gives 2 and "6000" gives 0.
    return static_cast<std::uint16_t>(text.size() - dot - 1);
}

// The value of the key/value pair whose key token sits at index i ("" when the data is missing).
std::string_view ValueAfter(TokenSpan tokens, std::size_t i) {
    // A key followed directly by another key, or ending the span, yields an empty value, which the
    // readers still parse and store.
    if (i + 1 < tokens.size() && tokens[i + 1].is(CORVFileToken::VariableData)) {
        return tokens[i + 1].text();
    }
    return {};
}

bool IsPair(TokenSpan tokens, std::size_t i, std::string_view key) {
    return i + 1 < tokens.size() && tokens[i].is(CORVFileToken::VariableTag) &&
           tokens[i].text() == key && tokens[i + 1].is(CORVFileToken::VariableData);
}

}  // namespace

// Floats are compared with ==, so a scale holding a NaN limit never equals any scale, itself
// included.
bool CORVData_ScaleInfo::IsEqual(const CORVData_ScaleInfo& o) const {
    return units == o.units && scaleMinimum == o.scaleMinimum && scaleMaximum == o.scaleMaximum &&
           scaleInterval == o.scaleInterval && scalePoints == o.scalePoints &&
           displayMinimum == o.displayMinimum && displayMaximum == o.displayMaximum &&
           displayPoints == o.displayPoints && precision == o.precision;
}

bool CORVData_StringStateInfo::IsEqual(const CORVData_StringStateInfo& o) const {
    if (numberOfStates != o.numberOfStates || colourCoded != o.colourCoded) return false;
    if (texts != o.texts || masks != o.masks || values != o.values || filled != o.filled) {
        return false;
    }
    return !colourCoded || colours == o.colours;
}

int CORVData_StringStateInfo::FirstMatch(std::uint64_t raw) const {
    // Bounding by the shortest vector keeps the loop inside every vector even when numberOfStates
    // disagrees with their sizes.
    const std::size_t n =
        std::min<std::size_t>({numberOfStates, masks.size(), values.size(), filled.size()});
    for (std::size_t i = 0; i < n; ++i) {
        if (filled[i] && (raw & masks[i]) == values[i]) return static_cast<int>(i);
    }
    return -1;
}

int CORVData_StringStateInfo::LastMatch(std::uint64_t raw) const {
    const std::size_t n =
        std::min<std::size_t>({numberOfStates, masks.size(), values.size(), filled.size()});
    // The post-decrement test visits n-1 down to 0 without unsigned wrap; with n of 0 the body
    // never runs.
    for (std::size_t i = n; i-- > 0;) {
        if (filled[i] && (raw & masks[i]) == values[i]) return static_cast<int>(i);
    }
    return -1;
}

std::unique_ptr<CORVData_ScaleInfo> ReadNumericScale(std::string_view tag, TokenSpan afterTag) {
    auto scale = std::make_unique<CORVData_ScaleInfo>();
    scale->name = tag;

    bool hasPrecision = false, hasDisplayMinimum = false, hasDisplayMaximum = false;
    bool hasDisplayInterval = false, hasDisplayPoints = false;
    std::string_view scaleMaximumText;

    for (std::size_t i = 0; i < afterTag.size(); ++i) {
        const CORVFileTokenView& t = afterTag[i];
        // A Tag token starts the next item, so this item's keys end here.
        if (t.is(CORVFileToken::Tag)) break;
        // Data and other tokens are skipped; a value is read through its key's position. A
        // repeated key overwrites the earlier one, and unknown keys are ignored.
        if (!t.is(CORVFileToken::VariableTag)) continue;
        const std::string_view key = t.text();
        const std::string_view value = ValueAfter(afterTag, i);
        if (key == "Units") {
            scale->units = std::string(value);
        } else if (key == "Precision") {
            scale->precision = ReadUnsigned16(value);
            hasPrecision = true;
        } else if (key == "Scale Minimum") {
            scale->scaleMinimum = ReadReal(value);
        } else if (key == "Scale Maximum") {
            scale->scaleMaximum = ReadReal(value);
            // The text is kept so that a missing Precision can be taken from its written decimals.
            scaleMaximumText = value;
        } else if (key == "Scale Interval") {
            scale->scaleInterval = ReadReal(value);
        } else if (key == "Scale Points") {
            scale->scalePoints = ParseLeadingInt32(value);
        } else if (key == "Display Minimum") {
            scale->displayMinimum = ReadReal(value);
            hasDisplayMinimum = true;
        } else if (key == "Display Maximum") {
            scale->displayMaximum = ReadReal(value);
            hasDisplayMaximum = true;
        } else if (key == "Display Interval") {
            scale->displayInterval = ReadReal(value);
            hasDisplayInterval = true;
        } else if (key == "Display Points") {
            scale->displayPoints = ParseLeadingInt32(value);
            hasDisplayPoints = true;
        }
    }

    // Defaults, in this order: each may use the ones before it. Scale interval and scale points
    // default to 0, which they already are.
    if (!hasDisplayMinimum) scale->displayMinimum = scale->scaleMinimum;
    if (!hasDisplayMaximum) scale->displayMaximum = scale->scaleMaximum;
    if (!hasDisplayInterval) {
        // With minimum 0 and maximum 100 the interval becomes 10; the points default below is then
        // 100 / 10 = 10.
        const float span = scale->displayMaximum - scale->displayMinimum;
        scale->displayInterval = span / 10.0f;
    }
    if (!hasDisplayPoints) {
        // Equal display limits give an interval of 0, and this branch keeps that case away from a
        // division by zero.
        if (scale->displayInterval == 0.0f) {
            scale->displayPoints = 0;
        } else {
            const float span = scale->displayMaximum - scale->displayMinimum;
            const float points = span / scale->displayInterval;
            scale->displayPoints = TruncToInt32(points);
        }
    }
    // "Scale Maximum" written as "6000.0" gives precision 1; no maximum at all gives 0.
    if (!hasPrecision) scale->precision = DecimalsWritten(scaleMaximumText);
    return scale;
}

std::unique_ptr<CORVData_StringStateInfo> ReadStringScale(std::string_view tag,
                                                          TokenSpan afterTag,
                                                          const std::string& language) {
    auto scale = std::make_unique<CORVData_StringStateInfo>();
    scale->name = tag;

    // The header is two pairs in fixed places; anything else leaves the scale without states.
    if (!IsPair(afterTag, 0, "Number of States") || !IsPair(afterTag, 2, "Colour Coded")) {
        return scale;
    }
    const std::uint16_t count = ReadUnsigned16(afterTag[1].text());
    scale->numberOfStates = count;
    // Only the exact text "TRUE" turns colour coding on; any other spelling leaves it off.
    scale->colourCoded = afterTag[3].text() == "TRUE";
    scale->texts.assign(count, std::string());
    scale->masks.assign(count, 0);
    scale->values.assign(count, 0);
    scale->filled.assign(count, false);
    if (scale->colourCoded) scale->colours.assign(count, 0);

    std::size_t next = 0;  // next free state
    std::vector<std::string_view> fields;
    std::size_t i = 4;
    // Once all announced states are filled, further lines are not read.
    while (i < afterTag.size() && next < count) {
        const CORVFileTokenView& t = afterTag[i];
        if (t.is(CORVFileToken::Tag)) break;
        // Tokens between list lines are passed over until the next ListStart.
        if (!t.is(CORVFileToken::ListStart)) {
            ++i;
            continue;
        }
        fields.clear();
        ++i;
        while (i < afterTag.size() && afterTag[i].is(CORVFileToken::ListParameter)) {
            fields.push_back(afterTag[i].text());
            ++i;
        }
        // A line without a closing ListEnd still counts; its fields end at the first token that is
        // not a parameter.
        if (i < afterTag.size() && afterTag[i].is(CORVFileToken::ListEnd)) ++i;

        // The field count is judged before the language: a short line of any language ends
        // the states, an overlong one is passed over.
        if (fields.size() < 4) break;
        if (fields.size() > 5) continue;
        // A line of another language consumes no state, so states are numbered by matching lines
        // only.
        if (fields[0] != language) continue;

        scale->texts[next] = std::string(fields[1]);
        scale->masks[next] = ParseHex(fields[2]).value;
        scale->values[next] = ParseHex(fields[3]).value;
        // A colour-coded four-field line keeps colour 0.
        if (scale->colourCoded && fields.size() == 5) {
            scale->colours[next] = static_cast<std::uint32_t>(ParseHex(fields[4]).value);
        }
        scale->filled[next] = true;
        ++next;
    }
    return scale;
}

const CORVData_ScaleInfo* FindEqualScale(
    const std::vector<std::unique_ptr<CORVData_ScaleInfo>>& list, const CORVData_ScaleInfo& s) {
    for (const auto& candidate : list) {
        // Null entries are skipped, and the earliest equal scale in list order is returned.
        if (candidate && candidate->IsEqual(s)) return candidate.get();
    }
    return nullptr;
}

const CORVData_StringStateInfo* FindEqualScale(
    const std::vector<std::unique_ptr<CORVData_StringStateInfo>>& list,
    const CORVData_StringStateInfo& s) {
    for (const auto& candidate : list) {
        if (candidate && candidate->IsEqual(s)) return candidate.get();
    }
    return nullptr;
}

}  // namespace calvora
