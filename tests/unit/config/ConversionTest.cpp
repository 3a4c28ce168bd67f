// Raw cell <-> engineering value, fraction and text conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "config/ValueConversion.h"

using namespace calvora;

namespace {

// Infinity and NaN feed ValueToRawEx to check which non-finite inputs are clamped and which are
// rejected.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Sentinel preloaded into each raw output; finding it unchanged afterwards shows the call wrote
// nothing.
constexpr std::uint64_t kUntouched = 0xDEADull;

// The display range is set equal to the scale range, so value and display fractions agree unless a
// test changes the display limits afterwards.
CORVData_ScaleInfo MakeScale(float minimum, float maximum, std::uint16_t precision = 0) {
    CORVData_ScaleInfo s;
    s.scaleMinimum = minimum;
    s.scaleMaximum = maximum;
    s.displayMinimum = minimum;
    s.displayMaximum = maximum;
    s.precision = precision;
    return s;
}

// Each tuple is text, mask, value; every state is marked filled, and the count is the vector size
// cast to 16 bits.
CORVData_StringStateInfo MakeStates(
    const std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>& states) {
    CORVData_StringStateInfo s;
    s.numberOfStates = static_cast<std::uint16_t>(states.size());
    for (const auto& [text, mask, value] : states) {
        s.texts.push_back(text);
        s.masks.push_back(mask);
        s.values.push_back(value);
        s.filled.push_back(true);
    }
    return s;
}

// kFalling runs from 100 down to 0 to test inverted ranges, kFlat has zero width, kInfiniteLow has
// an infinite minimum, and kQuarters spreads 0..63.75 over 255 steps, so each raw step is 0.25.
const CORVData_ScaleInfo kByte = MakeScale(0, 255);
const CORVData_ScaleInfo kSignedByte = MakeScale(-128, 127, 1);
const CORVData_ScaleInfo kSignedWord = MakeScale(-32768, 32767);
const CORVData_ScaleInfo kFalling = MakeScale(100, 0);
const CORVData_ScaleInfo kThousand = MakeScale(0, 1000);
const CORVData_ScaleInfo kFlat = MakeScale(5, 5);
const CORVData_ScaleInfo kInfiniteLow = MakeScale(-kInf, 0);
const CORVData_ScaleInfo kQuarters = MakeScale(0, 63.75f, 2);

// Defaults to a one-byte unsigned cell; only the scale's address is stored, so the scale must
// outlive the returned format.
CellFormat Cell(const CORVData_ScaleInfo* scale, std::uint16_t bytes = 1, bool isSigned = false) {
    CellFormat f;
    f.bytesPerCell = bytes;
    f.isSigned = isSigned;
    f.numeric = scale;
    return f;
}

// Prescaled formats are one-byte unsigned cells whose raw span prescaleMinimum..prescaleMaximum
// maps onto the scale range; the cases expect 0x10 to give 0 and 0x90 to give 255.
CellFormat Prescaled(const CORVData_ScaleInfo* scale, std::uint32_t minimum,
                     std::uint32_t maximum) {
    CellFormat f = Cell(scale);
    f.prescaled = true;
    f.prescaleMinimum = minimum;
    f.prescaleMaximum = maximum;
    return f;
}

// Sets a string scale and no numeric scale, so numeric conversions on this format are expected to
// fail.
CellFormat Strings(const CORVData_StringStateInfo* scale, bool isSigned = false) {
    CellFormat f;
    f.isSigned = isSigned;
    f.string = scale;
    return f;
}

}  // namespace

// Expected full scale per width: zero for a width of 0 or any width above 8, all 64 bits set for 8
// bytes, otherwise 2^(8*bytes) - 1.
TEST(RawFullScale, PerCellWidth) {
    const std::pair<std::uint16_t, std::uint64_t> cases[] = {
        {0, 0},
        {1, 255},
        {2, 65535},
        {3, 16777215},
        {4, 4294967295u},
        {5, 0xFFFFFFFFFFull},
        {8, std::numeric_limits<std::uint64_t>::max()},
        {9, 0},
        {0xFFFF, 0}};
    for (const auto& [bytes, full] : cases) EXPECT_EQ(RawFullScale(bytes), full) << bytes;
}

TEST(ToSigned, OffsetBinaryAndItsOwnInverse) {
    struct Case {
        std::uint16_t bytes;
        std::uint64_t raw, expected;
    } cases[] = {{1, 0xFF, 0x7F},
                 {1, 0x00, 0x80},
                 {1, 0x80, 0x00},
                 {1, 0x7F, 0xFF},
                 {2, 0xFFFE, 0x7FFE},
                 {4, 0x80000000, 0},
                 {8, 0, 0x8000000000000000ull}};
    // Each case is converted twice: the flip of the top bit must give the expected raw, and a
    // second flip must restore the input. For example, 0xFF becomes 0x7F and back.
    for (const Case& c : cases) {
        CellFormat f = Cell(&kByte, c.bytes, true);
        std::uint64_t raw = c.raw;
        EXPECT_TRUE(ToSigned(f, raw));
        EXPECT_EQ(raw, c.expected) << c.bytes << " " << c.raw;
        EXPECT_TRUE(ToSigned(f, raw));
        EXPECT_EQ(raw, c.raw);
    }
    // An unsigned cell and a zero-width signed cell both report false and must leave the raw as it
    // was.
    std::uint64_t raw = 0xFF;
    EXPECT_FALSE(ToSigned(Cell(&kByte), raw));
    EXPECT_EQ(raw, 0xFFu);
    EXPECT_FALSE(ToSigned(Cell(&kByte, 0, true), raw));  // no sign bit to flip
    EXPECT_EQ(raw, 0xFFu);
}

TEST(RawToValue, EdgeCases) {
    const CORVData_StringStateInfo onOff = MakeStates({{"Off", 1, 0}, {"On", 1, 1}});
    // Has states that could match raw 1, but no numeric scale, so RawToValue must fail on it.
    CellFormat stringOnly = Strings(&onOff);
    struct Case {
        const char* what;
        CellFormat format;
        std::uint64_t raw;
        bool ok;
        float value;
    } cases[] = {
        {"unsigned middle", Cell(&kByte), 0x80, true, 128.0f},
        {"unsigned full scale", Cell(&kByte), 0xFF, true, 255.0f},
        {"signed -1", Cell(&kSignedByte, 1, true), 0xFF, true, -1.0f},
        {"signed 0", Cell(&kSignedByte, 1, true), 0x00, true, 0.0f},
        {"signed most negative", Cell(&kSignedByte, 1, true), 0x80, true, -128.0f},
        {"signed most positive", Cell(&kSignedByte, 1, true), 0x7F, true, 127.0f},
        {"two-byte signed -2", Cell(&kSignedWord, 2, true), 0xFFFE, true, -2.0f},
        {"falling at raw 0", Cell(&kFalling), 0, true, 100.0f},
        {"falling at full scale", Cell(&kFalling), 0xFF, true, 0.0f},
        {"four-byte full scale", Cell(&kThousand, 4), 0xFFFFFFFF, true, 1000.0f},
        {"prescale minimum", Prescaled(&kByte, 0x10, 0x90), 0x10, true, 0.0f},
        {"prescale maximum", Prescaled(&kByte, 0x10, 0x90), 0x90, true, 255.0f},
        {"prescale truncates", Prescaled(&kByte, 0x10, 0x90), 0x50, true, 127.0f},
        {"prescale high byte ignored", Prescaled(&kByte, 0x10, 0x90), 0x1'0000'0050ull, true,
         127.0f},
        {"above prescale range", Prescaled(&kByte, 0x10, 0x90), 0xA0, false, 0},
        {"below prescale range", Prescaled(&kByte, 0x10, 0x90), 0x08, false, 0},
        {"falling prescale range", Prescaled(&kByte, 0x90, 0x10), 0x10, true, 255.0f},
        {"empty prescale range", Prescaled(&kByte, 0x40, 0x40), 0x40, false, 0},
        {"raw wider than the cell", Cell(&kByte), 0x100, false, 0},
        {"no bytes per cell", Cell(&kByte, 0), 0, false, 0},
        {"more than eight bytes", Cell(&kByte, 9), 0, false, 0},
        {"no numeric scale", stringOnly, 1, false, 0},
    };
    // Worked example for "prescale truncates": 0x50 is 64 steps into the 128-step span 0x10..0x90,
    // which is half of 0..255, or 127.5, kept as 127. For "signed -1", 0xFF is offset to 0x7F, 127
    // steps above -128, giving -1.
    for (const Case& c : cases) {
        // The output is preloaded with a value no case produces, so a failing call that still
        // writes is caught.
        float value = 12345.0f;
        EXPECT_EQ(RawToValue(c.format, c.raw, value), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.what;
        } else {
            EXPECT_EQ(value, 12345.0f) << c.what << ": output left alone on failure";
        }
    }
}

TEST(ValueToRaw, EdgeCases) {
    using R = ValueToRawResult;
    // Worked example for "falling inside": on the 100..0 scale, 25 is three quarters of the way
    // along, and 0.75 * 255 = 191.25 rounds to 191. For "signed most negative", -128 maps to raw
    // 0, which the sign flip turns into 0x80.
    struct Case {
        const char* what;
        CellFormat format;
        float value;
        R result;
        std::uint64_t raw;
    } cases[] = {
        {"round half up", Cell(&kByte), 127.6f, R::InRange, 128},
        {"round down", Cell(&kByte), 127.4f, R::InRange, 127},
        {"exact half", Cell(&kByte), 127.5f, R::InRange, 128},
        {"above range", Cell(&kByte), 300.0f, R::Clamped, 255},
        {"below range", Cell(&kByte), -5.0f, R::Clamped, 0},
        {"signed -1", Cell(&kSignedByte, 1, true), -1.0f, R::InRange, 0xFF},
        {"signed 0", Cell(&kSignedByte, 1, true), 0.0f, R::InRange, 0x00},
        {"signed most negative", Cell(&kSignedByte, 1, true), -128.0f, R::InRange, 0x80},
        {"signed most positive", Cell(&kSignedByte, 1, true), 127.0f, R::InRange, 0x7F},
        {"signed clamped", Cell(&kSignedByte, 1, true), -200.0f, R::Clamped, 0x80},
        {"falling clamps to its minimum", Cell(&kFalling), 150.0f, R::Clamped, 0},
        {"falling bottom", Cell(&kFalling), 0.0f, R::InRange, 255},
        {"falling inside", Cell(&kFalling), 25.0f, R::InRange, 191},
        {"prescaled minimum", Prescaled(&kByte, 0x10, 0x90), 0.0f, R::InRange, 0x10},
        {"prescaled maximum", Prescaled(&kByte, 0x10, 0x90), 255.0f, R::InRange, 0x90},
        {"prescaled clamped", Prescaled(&kByte, 0x10, 0x90), 999.0f, R::Clamped, 0x90},
        // 511 * 100 / 255 = 200.39: fits; the top of a range wider than the cell does not.
        {"prescale range wider than the cell", Prescaled(&kByte, 0, 0x1FF), 100.0f, R::InRange,
         200},
        {"prescale top beyond the cell", Prescaled(&kByte, 0, 0x1FF), 255.0f, R::Clamped, 0xFF},
        // float(2^32 - 1) is 2^32, one past the widest four-byte value.
        {"four-byte scale maximum", Cell(&kThousand, 4), 1000.0f, R::InRange, 0xFFFFFFFFu},
        {"eight-byte scale maximum", Cell(&kThousand, 8), 1000.0f, R::InRange,
         std::numeric_limits<std::uint64_t>::max()},
        {"plus infinity", Cell(&kByte), kInf, R::Clamped, 255},
        {"minus infinity", Cell(&kByte), -kInf, R::Clamped, 0},
        {"not a number", Cell(&kByte), kNaN, R::Rejected, kUntouched},
        {"infinite scale limit", Cell(&kInfiniteLow), 0.0f, R::Rejected, kUntouched},
        {"flat scale", Cell(&kFlat), 5.0f, R::NoRawProduced, kUntouched},
        {"no bytes per cell", Cell(&kByte, 0), 5.0f, R::NoRawProduced, kUntouched},
        {"no numeric scale", Cell(nullptr), 5.0f, R::NoScale, kUntouched},
    };
    // Both entry points run per case. ValueToRaw's bool is true only for InRange and
    // NoRawProduced, yet both must leave the same raw, so Clamped still writes the clamped raw
    // while reporting false.
    for (const Case& c : cases) {
        std::uint64_t raw = kUntouched;
        EXPECT_EQ(ValueToRawEx(c.format, c.value, raw), c.result) << c.what;
        EXPECT_EQ(raw, c.raw) << c.what;

        std::uint64_t raw2 = kUntouched;
        const bool expected = c.result == R::InRange || c.result == R::NoRawProduced;
        EXPECT_EQ(ValueToRaw(c.format, c.value, raw2), expected) << c.what;
        EXPECT_EQ(raw2, c.raw) << c.what;
    }
}

// A round trip over every raw of each width: RawToValue then ValueToRaw must land on the starting
// raw, including falling, signed and odd two-byte ranges such as -40..150.
TEST(ValueToRaw, InvertsRawToValueOverWholeRanges) {
    const CORVData_ScaleInfo temperature = MakeScale(-40.0f, 150.0f);
    const CORVData_ScaleInfo lambda = MakeScale(1.3f, 0.7f);
    struct Case {
        const char* what;
        CellFormat format;
        std::uint64_t step;
    } cases[] = {
        {"byte", Cell(&kByte), 1},
        {"signed byte", Cell(&kSignedByte, 1, true), 1},
        {"falling byte", Cell(&lambda), 1},
        {"word over an odd range", Cell(&temperature, 2), 1},
        {"signed word", Cell(&temperature, 2, true), 1},
    };
    for (const Case& c : cases) {
        // The two-byte cases walk all 65536 raws; step lets a case thin the walk out.
        const std::uint64_t full = RawFullScale(c.format.bytesPerCell);
        int mismatches = 0;
        for (std::uint64_t raw = 0; raw <= full; raw += c.step) {
            float value = 0;
            ASSERT_TRUE(RawToValue(c.format, raw, value)) << c.what << " " << raw;
            std::uint64_t back = 0;
            EXPECT_TRUE(ValueToRaw(c.format, value, back)) << c.what << " " << raw;
            // Only the first three mismatches are printed to keep the output short; the total is
            // still checked after the loop.
            if (back != raw && ++mismatches <= 3) {
                ADD_FAILURE() << c.what << ": raw " << raw << " -> " << value << " -> " << back;
            }
        }
        EXPECT_EQ(mismatches, 0) << c.what;
    }
}

TEST(RawToFraction, FullScaleFractionWithoutRangeCheck) {
    struct Case {
        const char* what;
        CellFormat format;
        std::uint64_t raw;
        bool ok;
        float fraction;
    } cases[] = {
        {"middle", Cell(&kByte), 0x80, true, 128.0f / 255.0f},
        {"signed zero", Cell(&kSignedByte, 1, true), 0x00, true, 128.0f / 255.0f},
        {"above prescale range", Prescaled(&kByte, 0x10, 0x90), 0xA0, true, 286.0f / 255.0f},
        // -8/128 * 255 = -15.94, truncated toward zero.
        {"below prescale range", Prescaled(&kByte, 0x10, 0x90), 0x08, true, -15.0f / 255.0f},
        {"no numeric scale", Cell(nullptr), 0x80, false, 0},
        {"no bytes per cell", Cell(&kByte, 0), 0x80, false, 0},
        {"empty prescale range", Prescaled(&kByte, 7, 7), 7, false, 0},
    };
    // The raw's position over the prescale span or full scale is taken in 255 steps and truncated,
    // with no range check. For 0xA0, which is 144 steps past 0x10 over a 128-step span, 1.125 *
    // 255 = 286.875, kept as 286/255. For signed zero, raw 0 is offset to 0x80, giving 128/255.
    for (const Case& c : cases) {
        float fraction = -99.0f;
        EXPECT_EQ(RawToFraction(c.format, c.raw, fraction), c.ok) << c.what;
        if (c.ok) {
            EXPECT_FLOAT_EQ(fraction, c.fraction) << c.what;
        }
    }
}

TEST(RawToDisplayFraction, NumericAndStringScales) {
    CORVData_ScaleInfo gauge = MakeScale(0, 255);
    gauge.displayMinimum = 50;
    gauge.displayMaximum = 150;
    // With displayMaximum 0 equal to displayMinimum 0, the display range has no width, so the
    // display fraction must fail.
    CORVData_ScaleInfo noDisplayRange = MakeScale(0, 255);
    noDisplayRange.displayMaximum = 0;
    const CORVData_StringStateInfo three =
        MakeStates({{"Low", 3, 0}, {"Mid", 3, 1}, {"High", 3, 2}});
    // Only one state leaves no span of states to place a fraction on, so this case is expected to
    // fail.
    const CORVData_StringStateInfo one = MakeStates({{"Only", 0, 0}});
    struct Case {
        const char* what;
        CellFormat format;
        std::uint64_t raw;
        bool ok;
        float fraction;
    } cases[] = {
        {"inside the display range", Cell(&gauge), 100, true, 0.5f},
        {"below the display range", Cell(&gauge), 0, true, -0.5f},
        {"empty display range", Cell(&noDisplayRange), 100, false, 0},
        {"no bytes per cell", Cell(&gauge, 0), 100, false, 0},
        {"first state", Strings(&three), 0x04, true, 0.0f},
        {"middle state", Strings(&three), 0x05, true, 0.5f},
        {"last state", Strings(&three), 0x06, true, 1.0f},
        {"no state matches", Strings(&three), 0x07, false, 0},
        {"one state only", Strings(&one), 0, false, 0},
        {"no scale", Cell(nullptr), 0, false, 0},
    };
    // Failing calls must set the fraction to 0, unlike RawToValue, which leaves its output alone.
    // For a numeric scale, raw 100 on display 50..150 gives 0.5 and raw 0 gives -0.5. For strings,
    // 0x05 & 3 = 1 picks "Mid", the middle of three states, giving 0.5.
    for (const Case& c : cases) {
        float fraction = -99.0f;
        EXPECT_EQ(RawToDisplayFraction(c.format, c.raw, fraction), c.ok) << c.what;
        EXPECT_FLOAT_EQ(fraction, c.fraction) << c.what;
    }
}

TEST(RawToText, NumericTextsFollowThePrecision) {
    struct Case {
        const char* what;
        CellFormat format;
        std::uint64_t raw;
        bool ok;
        const char* text;
        const char* text4;
    } cases[] = {
        {"two decimals", Cell(&kQuarters), 49, true, "12.25", "12.2500"},
        {"no decimals", Cell(&kByte), 0x80, true, "128", "128.0000"},
        {"signed, one decimal", Cell(&kSignedByte, 1, true), 0xFF, true, "-1.0", "-1.0000"},
        // No value exists: the text stays empty and the failure is reported.
        {"outside the prescale range", Prescaled(&kByte, 0x10, 0x90), 0xA0, false, "", ""},
        {"empty prescale range", Prescaled(&kByte, 0x10, 0x10), 0x10, false, "", ""},
        {"no scale at all", Cell(nullptr), 1, true, "", ""},
    };
    // kQuarters raw 49 gives 49 * 0.25 = 12.25, shown with two decimals, while RawToText4 always
    // prints four. A format with no scale returns true with empty text, while a prescale miss
    // returns false; both must clear the stale text.
    for (const Case& c : cases) {
        std::string text = "stale";
        EXPECT_EQ(RawToText(c.format, c.raw, text), c.ok) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
        text = "stale";
        EXPECT_EQ(RawToText4(c.format, c.raw, text), c.ok) << c.what;
        EXPECT_EQ(text, c.text4) << c.what;
    }
}

TEST(RawToText, StringTextsUseTheLastMatchOnTheUntransformedRaw) {
    const CORVData_StringStateInfo onOff = MakeStates({{"Off", 3, 0}, {"On", 3, 1}});
    // "Any" has mask 0 and value 0, so it matches every raw and serves as the fallback when listed
    // first.
    const CORVData_StringStateInfo layered =
        MakeStates({{"Any", 0, 0}, {"Flag", 0x80, 0x80}, {"Exact one", 0xFF, 0x01}});
    struct Case {
        const char* what;
        CellFormat format;
        std::uint64_t raw;
        const char* text;
    } cases[] = {
        {"masked match", Strings(&onOff), 0x05, "On"},
        {"no state has the value", Strings(&onOff), 0x06, ""},
        {"last of several matches", Strings(&layered), 0x81, "Flag"},
        {"catch-all state", Strings(&layered), 0x02, "Any"},
        // Signed cells are not offset before matching: 0x01 must not become 0x81.
        {"signed cell", Strings(&layered, true), 0x01, "Exact one"},
    };
    // A state matches when raw & mask equals its value, and the last match wins. For 0x81, "Any"
    // and "Flag" (0x80 & 0x80) match but "Exact one" (0x81 & 0xFF) does not, so the text is
    // "Flag". No match still returns true, with empty text.
    for (const Case& c : cases) {
        std::string text = "stale";
        EXPECT_TRUE(RawToText(c.format, c.raw, text)) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
        text = "stale";
        EXPECT_TRUE(RawToText4(c.format, c.raw, text)) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
    }
}
