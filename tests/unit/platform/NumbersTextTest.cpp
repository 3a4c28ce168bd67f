/*
 * Tests the number and text helpers. Leading-number parsing behaves like atoi/atof: it skips
 * leading whitespace, stops at the first character it cannot use, gives 0 for no digits, saturates
 * 64-bit overflow and treats only '.' as the decimal point whatever the locale. Fixed formatting
 * matches printf rounding but always uses a point, and round-trip formatting parses back to the
 * same float. ASCII case folding leaves bytes above 0x7F alone, and CP1252 text converts to UTF-8
 * and back unchanged.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>

#include "platform/Numbers.h"
#include "platform/Text.h"

using namespace calvora;

TEST(Numbers, LeadingIntReadsLikeAtoi) {
    struct Case {
        const char* text;
        std::int64_t want;
    } cases[] = {
        {"16", 16},
        {"  -42xyz", -42},
        {"+7", 7},
        {"", 0},
        {"abc", 0},
        {"\t12 34", 12},
        {"--3", 0},
        {"0x10", 0},
        {"99999999999999999999", INT64_MAX},
        {"-99999999999999999999", INT64_MIN},
    };
    // "0x10" gives 0 because parsing stops at the 'x'. The twenty-digit values saturate at the
    // int64 limits.
    for (const auto& c : cases) EXPECT_EQ(ParseLeadingInt(c.text), c.want) << c.text;
    // 4294967297 is 2^32 + 1, so the 32-bit reading keeps the low 32 bits and gives 1.
    EXPECT_EQ(ParseLeadingInt32("4294967297"), 1);
}

TEST(Numbers, LeadingDoubleReadsLikeAtofWhateverTheLocale) {
    struct Case {
        const char* text;
        double want;
    } cases[] = {
        {"100.50", 100.5}, {"  -1.25e2x", -125.0}, {".5", 0.5},   {"5.", 5.0}, {"abc", 0.0},
        {"", 0.0},         {"1,5", 1.0},           {"+2.5", 2.5},
    };
    // "1,5" gives 1 because the comma ends the number.
    for (const auto& c : cases) EXPECT_EQ(ParseLeadingDouble(c.text), c.want) << c.text;
    EXPECT_TRUE(std::isinf(ParseLeadingDouble("1e999")));
}

TEST(Numbers, FixedFormattingUsesAPointAndRoundsLikePrintf) {
    EXPECT_EQ(FormatFixed(12.25, 2), "12.25");
    EXPECT_EQ(FormatFixed(-1.0, 0), "-1");
    EXPECT_EQ(FormatFixed(0.125, 2), "0.12");  // exact binary half: printf rounds to even
    EXPECT_EQ(FormatFixed(1.0f / 3.0f, 4), "0.3333");
    char buf[64];
    // 2.0005 has no exact binary form, so the expected text is taken from snprintf itself, with
    // any locale comma changed to a point.
    std::snprintf(buf, sizeof buf, "%.3f", 2.0005);
    std::string want = buf;
    for (char& c : want)
        if (c == ',') c = '.';
    EXPECT_EQ(FormatFixed(2.0005, 3), want);
}

TEST(Numbers, RoundTripFloats) {
    // The last two values sit near the top and bottom of the normal float range.
    for (float f : {0.1f, 1.0f / 3.0f, -128.0f, 3.4e38f, 1e-38f}) {
        std::string s = FormatRoundTrip(f);
        float back = 0;
        std::from_chars(s.data(), s.data() + s.size(), back);
        EXPECT_EQ(back, f) << s;
        EXPECT_EQ(s.find(','), std::string::npos);
    }
}

TEST(Text, AsciiFoldingLeavesHighBytesAlone) {
    // Byte \xe4 lies above 0x7F, so it is not changed.
    EXPECT_EQ(AsciiUpper("Chip \xe4start"), "CHIP \xe4START");
    EXPECT_TRUE(EqualsNoCase("Page", "pAGE"));
    EXPECT_FALSE(EqualsNoCase("\xc4", "\xe4"));
    // Spaces, tabs and control bytes are trimmed at both ends, but the inner space stays.
    EXPECT_EQ(TrimControl(" \t\x01 x y \r"), "x y");
}

TEST(Text, Cp1252RoundTripsThroughUtf8) {
    // Bytes 0x80 and 0x96 become three-byte UTF-8 sequences and 0xfc becomes two, and the reverse
    // conversion restores each of them.
    std::string cp = "Drehzahl \xfc\x62\x65r 5\x80 \x96 ok";
    std::string utf8 = Cp1252ToUtf8(cp);
    EXPECT_EQ(utf8,
              "Drehzahl \xc3\xbc"
              "ber 5\xe2\x82\xac \xe2\x80\x93 ok");
    EXPECT_EQ(Utf8ToCp1252(utf8), cp);
    // A character that CP1252 cannot hold comes back as "?".
    EXPECT_EQ(Utf8ToCp1252("\xe4\xb8\xad"), "?");
}
