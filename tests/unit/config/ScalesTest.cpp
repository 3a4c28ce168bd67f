// Reading numeric and string scales from configuration text, and comparing them.
#include <gtest/gtest.h>

#include <limits>
#include <string_view>
#include <vector>

#include "platform/FileTokeniser.h"
#include "config/Scales.h"

using namespace calvora;

namespace {

// Tokens of one section item; the first token is the item's tag. The tokens view text.
struct Item {
    // The tokens view this object's text, so they are made in the body after text is set. An Item
    // should not be copied or moved while its tokens are in use.
    explicit Item(std::string_view source) : text(source) { TokeniseText(text, true, 0, tokens); }
    // at throws on a source with no tokens, where there is no tag.
    std::string tag() const { return std::string(tokens.at(0).text()); }
    // Everything after the tag is what the readers take.
    TokenSpan afterTag() const { return TokenSpan(tokens).subspan(1); }
    std::string text;
    std::vector<CORVFileTokenView> tokens;
};

std::unique_ptr<CORVData_ScaleInfo> Numeric(std::string_view text) {
    Item item(text);
    return ReadNumericScale(item.tag(), item.afterTag());
}

std::unique_ptr<CORVData_StringStateInfo> Strings(std::string_view text,
                                                  const std::string& language = "English") {
    Item item(text);
    return ReadStringScale(item.tag(), item.afterTag(), language);
}

}  // namespace

TEST(NumericScaleReader, ReadsEveryKey) {
    auto s = Numeric(
        "[RPM]\n"
        "Units = rpm\n"
        "Precision = 1\n"
        "Scale Minimum = -500\n"
        "Scale Maximum = 8000.25\n"
        "Scale Interval = 250\n"
        "Scale Points = 16\n"
        "Display Minimum = 0\n"
        "Display Maximum = 7000\n"
        "Display Interval = 1000\n"
        "Display Points = 3\n");
    EXPECT_EQ(s->name, "RPM");
    EXPECT_EQ(s->units, "rpm");
    EXPECT_EQ(s->precision, 1);
    EXPECT_EQ(s->scaleMinimum, -500.0f);
    EXPECT_EQ(s->scaleMaximum, 8000.25f);
    EXPECT_EQ(s->scaleInterval, 250.0f);
    EXPECT_EQ(s->scalePoints, 16);
    EXPECT_EQ(s->displayMinimum, 0.0f);
    EXPECT_EQ(s->displayMaximum, 7000.0f);
    EXPECT_EQ(s->displayInterval, 1000.0f);
    EXPECT_EQ(s->displayPoints, 3);  // given, not derived
}

TEST(NumericScaleReader, DefaultsFollowFromTheGivenKeys) {
    auto s = Numeric("[T]\nScale Minimum = 10\nScale Maximum = 60\n");
    EXPECT_EQ(s->units, "");
    EXPECT_EQ(s->precision, 0);  // "60" has no '.'
    EXPECT_EQ(s->displayMinimum, 10.0f);
    EXPECT_EQ(s->displayMaximum, 60.0f);
    // With neither display key given, the display range copies the scale range 10 to 60. It gets
    // 10 points and an interval of 5, a tenth of the 50 span.
    EXPECT_EQ(s->displayInterval, 5.0f);
    EXPECT_EQ(s->displayPoints, 10);
    EXPECT_EQ(s->scaleInterval, 0.0f);
    EXPECT_EQ(s->scalePoints, 0);

    // Defaults build on given display keys.
    auto d = Numeric("[T]\nScale Maximum = 60\nDisplay Minimum = 20\nDisplay Interval = 15\n");
    EXPECT_EQ(d->displayMinimum, 20.0f);
    EXPECT_EQ(d->displayMaximum, 60.0f);
    EXPECT_EQ(d->displayPoints, 2);  // 40 / 15 truncated
}

TEST(NumericScaleReader, PrecisionDefaultsToDecimalsWrittenInScaleMaximum) {
    struct Case {
        const char* maximum;
        int precision;
    } cases[] = {{"100.50", 2}, {"100", 0}, {"7.", 0}, {"0.125", 3}, {"1.5.2", 3}};
    for (const Case& c : cases) {
        auto s = Numeric(std::string("[P]\nScale Maximum = ") + c.maximum + "\n");
        EXPECT_EQ(s->precision, c.precision) << c.maximum;
    }
    // A given precision wins.
    EXPECT_EQ(Numeric("[P]\nScale Maximum = 100.50\nPrecision = 0\n")->precision, 0);
}

TEST(NumericScaleReader, DisplayPointsEdgeCases) {
    // Interval 0: no points rather than a division by zero.
    EXPECT_EQ(Numeric("[Z]\nScale Maximum = 100\nDisplay Interval = 0\n")->displayPoints, 0);
    // A quotient beyond 32 bits saturates instead of an undefined conversion.
    EXPECT_EQ(Numeric("[H]\nScale Maximum = 1e30\nDisplay Interval = 1e-30\n")->displayPoints,
              std::numeric_limits<std::int32_t>::max());
    // A falling display range counts toward zero.
    EXPECT_EQ(Numeric("[F]\nScale Minimum = 100\nScale Maximum = 0\n")->displayPoints, 10);
}

// Keys compare in exact case, and a value with no leading number reads as 0. Reading stops at [B],
// so B's units and minimum do not leak into A.
TEST(NumericScaleReader, KeysAreExactAndReadingStopsAtTheNextTag) {
    auto s = Numeric(
        "[A]\n"
        "scale maximum = 99\n"      // wrong case: ignored
        "Scale Minimum = abc\n"     // not a number: 0
        "Scale Maximum = 12.5kg\n"  // leading number taken
        "Some Other Key = 3\n"
        "[B]\n"
        "Units = not mine\n"
        "Scale Minimum = 7\n");
    EXPECT_EQ(s->scaleMinimum, 0.0f);
    EXPECT_EQ(s->scaleMaximum, 12.5f);
    EXPECT_EQ(s->units, "");
    // An item with no pairs at all still makes a scale.
    auto empty = Numeric("[Empty]\n[Next]\nUnits = x\n");
    EXPECT_EQ(empty->name, "Empty");
    EXPECT_EQ(empty->units, "");
}

// Lines are chosen by language and fill states in the order they appear. A line without a colour
// leaves colour 0, and once the three states are full, further English lines are ignored.
TEST(StringScaleReader, TakesTheLinesOfTheCurrentLanguageInOrder) {
    const char* text =
        "[Gear]\n"
        "Number of States = 3\n"
        "Colour Coded = TRUE\n"
        "English, Neutral, 0F, 00, FF0000\n"
        "Deutsch, Leerlauf, 0F, 00, 00FF00\n"
        "English, First, 0F, 01\n"
        "English, Second, 0F, 02, 0000FF\n"
        "English, Third, 0F, 03, 123456\n"  // more lines than states: ignored
        "[Other]\n";
    auto s = Strings(text);
    EXPECT_EQ(s->name, "Gear");
    ASSERT_EQ(s->numberOfStates, 3);
    EXPECT_TRUE(s->colourCoded);
    EXPECT_EQ(s->texts, (std::vector<std::string>{"Neutral", "First", "Second"}));
    EXPECT_EQ(s->masks, (std::vector<std::uint64_t>{0xF, 0xF, 0xF}));
    EXPECT_EQ(s->values, (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(s->colours, (std::vector<std::uint32_t>{0xFF0000, 0, 0x0000FF}));
    EXPECT_EQ(s->filled, (std::vector<bool>{true, true, true}));

    // There is only one Deutsch line, so German fills state 0 and leaves state 1 unfilled.
    auto de = Strings(text, "Deutsch");
    EXPECT_EQ(de->texts[0], "Leerlauf");
    EXPECT_EQ(de->colours[0], 0x00FF00u);
    EXPECT_FALSE(de->filled[1]);
    // Language names compare exactly.
    EXPECT_FALSE(Strings(text, "english")->filled[0]);
}

// With colour coding off, no colours are kept at all, so colours stays empty rather than holding
// zeros.
TEST(StringScaleReader, ColoursOnlyWhenColourCoded) {
    auto s = Strings(
        "[S]\nNumber of States = 2\nColour Coded = True\n"
        "English, Off, 1, 0, FF\nEnglish, On, 1, 1, FF\n");
    EXPECT_FALSE(s->colourCoded);  // "TRUE" exactly
    EXPECT_TRUE(s->colours.empty());
    EXPECT_EQ(s->texts, (std::vector<std::string>{"Off", "On"}));
}

// Number of States must be the first pair and Colour Coded the second, in exact case. The cases
// swap them, leave Colour Coded out, put another key between them, write the key in lower case, or
// give no pairs. Each case keeps the name but has no states, so matching finds nothing.
TEST(StringScaleReader, HeaderOutOfPlaceLeavesNoStates) {
    const char* cases[] = {
        "[S]\nColour Coded = FALSE\nNumber of States = 2\nEnglish, Off, 1, 0\n",
        "[S]\nNumber of States = 2\nEnglish, Off, 1, 0\n",
        "[S]\nNumber of States = 2\nUnits = x\nColour Coded = FALSE\nEnglish, Off, 1, 0\n",
        "[S]\nnumber of states = 2\nColour Coded = FALSE\nEnglish, Off, 1, 0\n",
        "[S]\n",
    };
    for (const char* text : cases) {
        auto s = Strings(text);
        EXPECT_EQ(s->name, "S") << text;
        EXPECT_EQ(s->numberOfStates, 0) << text;
        EXPECT_TRUE(s->texts.empty()) << text;
        EXPECT_EQ(s->FirstMatch(0), -1) << text;
    }
}

// A line needs four or five fields. Six fields are skipped, and three end reading whatever the
// language, so D is never read and states 2 and 3 stay unfilled.
TEST(StringScaleReader, ShortLineEndsReadingAndLongLineIsSkipped) {
    auto s = Strings(
        "[S]\nNumber of States = 4\nColour Coded = FALSE\n"
        "English, A, 3, 0\n"
        "English, B, 3, 1, 0, extra\n"  // six fields: skipped
        "English, C, 3, 2\n"
        "Deutsch, kurz, 3\n"  // three fields, any language: the end
        "English, D, 3, 3\n");
    EXPECT_EQ(s->numberOfStates, 4);
    EXPECT_EQ(s->texts[0], "A");
    EXPECT_EQ(s->texts[1], "C");
    EXPECT_EQ(s->filled, (std::vector<bool>{true, true, false, false}));
}

// A state matches when the raw value masked with its mask equals its value. 0x05 & 3 = 1 picks On,
// 0x04 & 3 = 0 picks Off, and 0x06 & 3 = 2 matches neither filled state.
TEST(StringScaleReader, UnfilledStatesNeverMatch) {
    // Two of three states given: the third keeps mask 0 and value 0, which would match any raw
    // value if it took part in matching.
    auto s = Strings(
        "[S]\nNumber of States = 3\nColour Coded = TRUE\n"
        "English, Off, 03, 00, 0000FF\nEnglish, On, 03, 01, 00FF00\n");
    ASSERT_EQ(s->numberOfStates, 3);
    EXPECT_FALSE(s->filled[2]);
    EXPECT_EQ(s->texts[2], "");
    // Colour coding keeps a colour slot for every state, whether filled or not.
    EXPECT_EQ(s->colours.size(), 3u);
    EXPECT_EQ(s->FirstMatch(0x06), -1);
    EXPECT_EQ(s->LastMatch(0x06), -1);
    EXPECT_EQ(s->FirstMatch(0x05), 1);
    EXPECT_EQ(s->LastMatch(0x04), 0);
}

// Any has mask 0 and value 0, so it matches everything. For 0x01 all three states match, giving
// first 0 and last 2. For 0x02, 0x02 & 1 = 0 and 0x02 & 3 = 2, so only Any matches.
TEST(StringScaleMatching, FirstAndLastOfSeveralMatches) {
    auto s = Strings(
        "[S]\nNumber of States = 3\nColour Coded = FALSE\n"
        "English, Any, 0, 0\nEnglish, Bit0, 1, 1\nEnglish, Low, 3, 1\n");
    EXPECT_EQ(s->FirstMatch(0x01), 0);
    EXPECT_EQ(s->LastMatch(0x01), 2);
    EXPECT_EQ(s->LastMatch(0x02), 0);
    // Both halves of a 64-bit pattern take part.
    auto wide = Strings(
        "[W]\nNumber of States = 1\nColour Coded = FALSE\n"
        "English, High, FFFFFFFF00000000, 1234567800000000\n");
    // 0x123456780000FFFF masked with the upper 32 bits gives 0x1234567800000000, which equals the
    // value; 0x1234567900000000 differs in the upper half.
    EXPECT_EQ(wide->FirstMatch(0x12345678'0000FFFFull), 0);
    EXPECT_EQ(wide->FirstMatch(0x12345679'00000000ull), -1);
}

TEST(ScaleEquality, NumericComparesTheDocumentedFields) {
    const char* base =
        "[A]\nUnits = V\nScale Minimum = 0\nScale Maximum = 5.00\nScale Points = 8\n";
    auto a = Numeric(base);
    // a defaults to a display interval of 0.5 and 10 points over 0 to 5. This scale has interval 1
    // and still 10 points, and it is equal, so neither the name nor the display interval is
    // compared.
    auto sameButName = Numeric(
        "[B]\nUnits = V\nScale Minimum = 0\nScale Maximum = 5.00\nScale Points = 8\n"
        "Display Interval = 1\nDisplay Points = 10\n");  // interval takes no part
    EXPECT_TRUE(a->IsEqual(*sameButName));

    std::vector<std::unique_ptr<CORVData_ScaleInfo>> list;
    list.push_back(Numeric("[C]\nUnits = mV\nScale Maximum = 5.00\nScale Points = 8\n"));
    list.push_back(Numeric("[D]\nUnits = V\nScale Maximum = 5.00\nScale Points = 8\n"));
    list.push_back(Numeric("[E]\nUnits = V\nScale Maximum = 5.00\nScale Points = 8\n"));
    // The first equal entry is returned: C differs in units, D and E both match, and D comes
    // first.
    const CORVData_ScaleInfo* found = FindEqualScale(list, *a);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "D");

    // Each compared field on its own makes a difference.
    const char* differing[] = {
        "[X]\nUnits = V\nScale Minimum = 0\nScale Maximum = 5.0\nScale Points = 8\n",
        "[X]\nUnits = V\nScale Minimum = 1\nScale Maximum = 5.00\nScale Points = 8\n",
        "[X]\nUnits = V\nScale Maximum = 5.00\nScale Points = 9\n",
        "[X]\nUnits = V\nScale Maximum = 5.00\nScale Points = 8\nScale Interval = 1\n",
        "[X]\nUnits = V\nScale Maximum = 5.00\nScale Points = 8\nDisplay Minimum = 1\n",
        "[X]\nUnits = V\nScale Maximum = 5.00\nScale Points = 8\nDisplay Maximum = 4\n",
        "[X]\nUnits = V\nScale Maximum = 5.00\nScale Points = 8\nDisplay Points = 2\n",
    };
    for (const char* text : differing) EXPECT_FALSE(a->IsEqual(*Numeric(text))) << text;
    // A list with no equal entry gives null.
    std::vector<std::unique_ptr<CORVData_ScaleInfo>> none;
    none.push_back(Numeric(differing[0]));
    EXPECT_EQ(FindEqualScale(none, *a), nullptr);
}

TEST(ScaleEquality, StringComparesStatesAndColoursOnlyWhenColourCoded) {
    const char* plain =
        "[A]\nNumber of States = 2\nColour Coded = FALSE\n"
        "English, Off, 1, 0, 11\nEnglish, On, 1, 1, 22\n";
    auto a = Strings(plain);
    // Colours of a scale that is not colour coded are not kept, so any fifth field is equal.
    EXPECT_TRUE(
        a->IsEqual(*Strings("[B]\nNumber of States = 2\nColour Coded = FALSE\n"
                            "English, Off, 1, 0, 33\nEnglish, On, 1, 1\n")));
    // Each case changes one thing from plain: the case of a state text, a mask, a value, the
    // colour coded flag, the state count, or a missing second state.
    const char* differing[] = {
        "[X]\nNumber of States = 2\nColour Coded = FALSE\nEnglish, Off, 1, 0\nEnglish, ON, 1, 1\n",
        "[X]\nNumber of States = 2\nColour Coded = FALSE\nEnglish, Off, 3, 0\nEnglish, On, 1, 1\n",
        "[X]\nNumber of States = 2\nColour Coded = FALSE\nEnglish, Off, 1, 0\nEnglish, On, 1, 0\n",
        "[X]\nNumber of States = 2\nColour Coded = TRUE\nEnglish, Off, 1, 0\nEnglish, On, 1, 1\n",
        "[X]\nNumber of States = 3\nColour Coded = FALSE\nEnglish, Off, 1, 0\nEnglish, On, 1, 1\n",
        // An unfilled state is not the same as a filled one with empty text, mask 0, value 0.
        "[X]\nNumber of States = 2\nColour Coded = FALSE\nEnglish, Off, 1, 0\n",
    };
    for (const char* text : differing) EXPECT_FALSE(a->IsEqual(*Strings(text))) << text;
    // A filled second state with empty text, mask 0 and value 0 still differs from the unfilled
    // one.
    auto withEmpty = Strings(
        "[Y]\nNumber of States = 2\nColour Coded = FALSE\nEnglish, Off, 1, 0\nEnglish, , 0, 0\n");
    EXPECT_FALSE(Strings(differing[5])->IsEqual(*withEmpty));

    const char* coloured =
        "[C]\nNumber of States = 1\nColour Coded = TRUE\nEnglish, Off, 1, 0, FF\n";
    // With colour coding on, colours are kept and compared, so FF against FE makes a difference.
    EXPECT_TRUE(Strings(coloured)->IsEqual(*Strings(coloured)));
    EXPECT_FALSE(Strings(coloured)->IsEqual(
        *Strings("[C]\nNumber of States = 1\nColour Coded = TRUE\nEnglish, Off, 1, 0, FE\n")));

    std::vector<std::unique_ptr<CORVData_StringStateInfo>> list;
    list.push_back(Strings(coloured));
    list.push_back(Strings(plain));
    // The coloured scale differs from plain, so the second entry is found, and the pointer
    // comparison shows the entry itself is returned.
    const CORVData_StringStateInfo* found = FindEqualScale(list, *a);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, list[1].get());
}
