/*
 * Loads an EC2 configuration made of the fixed kBase sections plus whatever section text each test
 * appends. The tests then check how collections, alarms, special functions, triggers, mapping
 * vectors and controls, setups, map programs, incremental defaults, special interfaces, matrices
 * and variants are read. Load builds the ECU on the Loaded holder's own prompts and joins every
 * reported error detail into one string, so a test can compare all errors with a single equality.
 * Alarms and setup entries are also exercised after loading through NoteAlarmInput, EvaluateAlarm
 * and CopySetupCells.
 */
#include <gtest/gtest.h>

#include "devices/VirtualECU.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

using namespace calvora;

namespace {

// The ECU keeps prompts' address. Prompts is declared first, so it is built before the ECU and
// destroyed after it, and the holder lives on the heap so that address stays fixed when Load
// returns it.
struct Loaded {
    test::ScriptedPrompts prompts;
    std::unique_ptr<CORVVirtualECU> ecu;
    std::string errors;
};

// Prototypes A, B and C are titled Alpha, Beta and Gamma in group Live. Scale S is in rpm up to
// 100 and T in C up to 50. A uses S and B uses T, while C is an eight-cell one-dimensional
// parameter on page 1 with no numeric scale.
const char* kBase =
    "[PARAMETER PROTOTYPES]\n[English|Live]\nA, Alpha, , \nB, Beta, , \nC, Gamma, , \n"
    "[end PARAMETER PROTOTYPES]\n"
    "[NUMERIC SCALES]\n[S]\nUnits = rpm\nScale Maximum = 100\n[T]\nUnits = C\n"
    "Scale Maximum = 50\n[end NUMERIC SCALES]\n"
    "[PARAMETER DEFINITIONS]\n[A]\naddress = 10\n0 = S\n[B]\naddress = 12\n0 = T\n"
    "[C]\nnumber of dimensions = 1\nnumber of cells = 8\npage = 1\naddress = 0200\n"
    "[end PARAMETER DEFINITIONS]\n";

std::unique_ptr<Loaded> Load(const std::string& sections, const std::string& language = "English") {
    test::TempDir dir;
    auto l = std::make_unique<Loaded>();
    l->ecu = std::make_unique<CORVVirtualECU>(&l->prompts);
    // The extra sections follow the base, so they can name A, B, C, S and T; loading must succeed
    // even when those sections contain errors.
    EXPECT_TRUE(l->ecu->LoadConfiguration(dir.write("c.ec2", kBase + sections), language));
    // An empty string here means nothing was reported.
    for (const auto& r : l->prompts.reports) l->errors += r.details;
    return l;
}

}  // namespace

TEST(Collections, FirstLineOnlyAndUnknownNamesSkipped) {
    auto l = Load("[COLLECTIONS]\n[one]\nA, nope, B\nC\n[two]\n[end COLLECTIONS]\n");
    // Only the first line of a collection counts, so "C" on the second line is not a member and
    // the unknown "nope" is skipped; the empty [two] section is still kept.
    ASSERT_EQ(l->ecu->collections.size(), 2u);
    const auto& m = l->ecu->collections[0]->members;
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0]->name, "A");
    EXPECT_EQ(m[1]->name, "B");
    EXPECT_TRUE(l->ecu->collections[1]->members.empty());
    // pos starts at an index no member has, so the check shows FindCollectionFor writes the
    // position: 1, for Beta's parameter B.
    std::size_t pos = 9;
    EXPECT_EQ(l->ecu->FindCollectionFor("Live", "Beta", &pos), l->ecu->collections[0].get());
    EXPECT_EQ(pos, 1u);
}

TEST(Alarms, ReadingErrorsAndEvaluation) {
    auto l = Load(
        "[ALARMS]\n"
        "[NOPE]\n1, 0, 10, FF, 1, B\n"
        "[A]\nPopup = TRUE\n0, 0, 20, FF00, 0200, C\n0, 0, 20, FF00, 0100, B\n1, 0, 0, 0, 0, "
        "MISSING\n"
        "[C]\nPopup = TRUE\n"
        "[end ALARMS]\n");
    // [NOPE] names no parameter and MISSING names no replacement; both are reported, but only
    // [NOPE] loses its whole section.
    EXPECT_EQ(l->errors,
              "ERROR: An alarm section is based on a parameter [NOPE] that cannot be found.\n"
              "ERROR: The replacement parameter [MISSING] cannot be found in alarm section [A].\n");
    ASSERT_EQ(l->ecu->alarms.size(), 1u);  // [C] has no case and is dropped silently
    CORVData_Switch& a = *l->ecu->alarms[0];
    EXPECT_TRUE(a.popup);
    // The MISSING line still counts as a third case, one without a replacement.
    ASSERT_EQ(a.CaseCount(), 3);
    EXPECT_EQ(a.currentParameter->name, "A");
    EXPECT_EQ(a.presentation.units, "rpm");

    // Input 0x0123 with mask 0xFF00: the case wanting 0x0200 does not match, the next one does.
    CORVData_RawBlob input;
    input.data = {0x01, 0x23};
    input.size = 2;
    // Only the first two cases get an input buffer; NoteAlarmInput is then expected to flag the
    // alarm as changed.
    a.cases[0].inputBuffer = &input;
    a.cases[1].inputBuffer = &input;
    NoteAlarmInput(a, &input);
    EXPECT_TRUE(a.changed);
    // The selected case's replacement becomes current and brings its title and units: B gives Beta
    // and T's units.
    EvaluateAlarm(a);
    EXPECT_EQ(a.currentParameter->name, "B");
    EXPECT_EQ(a.presentation.title, "Beta");
    EXPECT_EQ(a.presentation.units, "C");
    // 0x0200 & 0xFF00 equals the first case's 0x0200 and not the second's 0x0100, so C becomes
    // current.
    input.data = {0x02, 0x00};
    EvaluateAlarm(a);
    EXPECT_EQ(a.currentParameter->name, "C");
    // C has no numeric scale: the scale values stay, the string values are cleared.
    EXPECT_EQ(a.presentation.units, "C");
    EXPECT_EQ(a.presentation.numberOfStates, 0);
}

// Cases the reader never fills (a pair between the lines ends the reading) stay inert.
TEST(Alarms, UnfilledCasesNeverSelect) {
    // The "x = 1" pair stops reading, so the second case line is never parsed, yet the case count
    // still includes it.
    auto l = Load("[ALARMS]\n[A]\n0, 0, 20, 0, 0, B\nx = 1\n0, 0, 20, 0, 0, C\n[end ALARMS]\n");
    CORVData_Switch& a = *l->ecu->alarms[0];
    ASSERT_EQ(a.CaseCount(), 2);
    EXPECT_EQ(a.cases[1].replacement, nullptr);
    CORVData_RawBlob input;
    input.data = {0};
    input.size = 1;
    // Mask 0 and value 0 would match any input, so giving the unfilled case a buffer checks that
    // it still selects nothing and A stays current.
    a.cases[1].inputBuffer = &input;
    EvaluateAlarm(a);
    EXPECT_EQ(a.currentParameter->name, "A");
}

TEST(SpecialFunctionsAndTriggers, FieldsAndCodes) {
    auto l = Load(
        "[SPECIAL FUNCTIONS]\nEnglish, Reset All Faults, 1F, 2A, RF, 3B\nEnglish, five, 1, 2, 3\n"
        "Deutsch, Fehler l\xf6schen, 11F, 2A, RF, 3B\n[end SPECIAL FUNCTIONS]\n"
        "[TRIGGERS]\nlone, special code, 1, 2, x, 3\n[A]\nToggle, Special Code, 15, 54, RF, 57\n"
        "3, other\n[end TRIGGERS]\n");
    // "English, five, 1, 2, 3" has five fields and is dropped, leaving the English and Deutsch
    // lines.
    ASSERT_EQ(l->ecu->specialFunctions.size(), 2u);
    const auto& f = *l->ecu->specialFunctions[1];
    EXPECT_EQ(f.language, "Deutsch");
    EXPECT_EQ(f.sendCode, 0x1F);  // low 8 bits
    EXPECT_EQ(f.confirmCode, 0x2A);
    EXPECT_EQ(f.sendString, "RF");
    EXPECT_EQ(f.receiveCode, 0x3B);
    // One language is offered at a time; English stands in for a language without any.
    using Shown = std::vector<std::size_t>;
    EXPECT_EQ(l->ecu->SpecialFunctionsIn("English"), Shown{0});
    EXPECT_EQ(l->ecu->SpecialFunctionsIn("Deutsch"), Shown{1});
    EXPECT_EQ(l->ecu->SpecialFunctionsIn("Fran\xe7ais"), Shown{0});
    // The "lone" line before any heading still makes a trigger with an empty name, and "3, other"
    // in [A] makes a third trigger with state 3 and no send code.
    ASSERT_EQ(l->ecu->triggers.size(), 3u);
    EXPECT_EQ(l->ecu->triggers[0]->name, "");
    const auto& t = *l->ecu->triggers[1];
    EXPECT_EQ(t.name, "A");
    EXPECT_EQ(t.state, CORVData_Trigger::kToggle);
    // The action is expected lowercased: "Special Code" is read as "special code".
    EXPECT_EQ(t.action, "special code");
    EXPECT_EQ(t.sendCode, 0x15);
    EXPECT_EQ(t.confirmCode, 0x54);
    EXPECT_EQ(t.sendString, "RF");
    EXPECT_EQ(t.receiveCode, 0x57);
    EXPECT_EQ(l->ecu->triggers[2]->state, 3);
    EXPECT_EQ(l->ecu->triggers[2]->sendCode, 0);
}

TEST(MappingVectors, KeysModesAndEnglishFallback) {
    const std::string section =
        "[MAPPING VECTORS]\n[V]\nEnglish = Fuel trim\nNumber of Bytes = 2\npage = 1\n"
        "sector = 3\naddress = 8000\nmode sector = 1\ndefault value = 80\nmap = FUEL\n"
        "type = PERCENTAGE\nmin = -12.5\nmax = 12.5\nrange = 25\n"
        "English, 1, Off\nEnglish, 2, On\n[end MAPPING VECTORS]\n"
        "[MAPPING CONTROLS]\n[P1]\nenglish = Pot one\npage = 1\nsector = 0103\naddress = 10\n"
        "default vector = V\n[P2]\ndefault vector = NONE\nEnglish = never read\n"
        "[end MAPPING CONTROLS]\n";
    // Loaded once per language. Deutsch finds no German texts, so the English title and modes are
    // expected in both runs.
    for (const char* language : {"English", "Deutsch"}) {
        auto l = Load(section, language);
        ASSERT_EQ(l->ecu->mappingVectors.size(), 1u);
        const CORVData_Vector& v = *l->ecu->mappingVectors[0];
        EXPECT_EQ(v.numberOfBytes, 2);
        // 0x0103 is page 1 in the high byte with sector 3 below it; the mode sector 1 gives 0x0101
        // the same way.
        EXPECT_EQ(v.location, 0x0103);
        EXPECT_EQ(v.modeLocation, 0x0101);
        EXPECT_EQ(v.address, 0x8000u);
        EXPECT_EQ(v.defaultValue, 0x80u);
        EXPECT_EQ(v.type, "PERCENTAGE");
        EXPECT_EQ(v.minimum, -12.5f);
        ASSERT_EQ(v.modes.size(), 2u) << language;
        EXPECT_EQ(v.modes[1].name, "On");
        // Mode lines are language, value, name.
        EXPECT_EQ(v.modes[1].value, 2u);
        EXPECT_EQ(v.title, "Fuel trim");

        ASSERT_EQ(l->ecu->mappingControls.size(), 2u);
        const CORVData_MappingControl& c = *l->ecu->mappingControls[0];
        EXPECT_EQ(c.title, "Pot one") << language;
        EXPECT_EQ(c.location, 0x0103);
        // The default vector resolves to the loaded vector object itself.
        EXPECT_EQ(c.defaultVector, &v);
        // [P2] names NONE as its default vector, and the English line after it is expected to
        // leave the title empty.
        EXPECT_EQ(l->ecu->mappingControls[1]->title, "");
    }
}

TEST(Setups, EntriesAndPrototypes) {
    auto l = Load(
        "[SETUP PROTOTYPES]\n[English|Defaults|Engine]\nBASE, Base settings, Loads the base\n"
        "[end SETUP PROTOTYPES]\n"
        "[SETUP DEFINITIONS]\n[BASE]\nSource = base.ecc\nA\nnope\nC, 1, 0100, 8000, 0, 3, 4, 7\n"
        "B, 1, 0100, 10\nC, 1, 0100\nC, 1, 0100, 8000, 1, 2, 3\n[end SETUP DEFINITIONS]\n",
        "Deutsch");
    // Prototypes are given only in English, yet loading in Deutsch still yields one.
    ASSERT_EQ(l->ecu->setupPrototypes.size(), 1u);  // English fallback
    CORVData_Setup* s = l->ecu->FindSetup("Defaults|Engine", "Base settings");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->source, "base.ecc");
    // Of the entry lines, "nope" names no parameter; four entries are expected to remain.
    ASSERT_EQ(s->entries.size(), 4u);
    // A bare parameter name gives an entry with no page or location.
    EXPECT_FALSE(s->entries[0].located);
    const CORVData_SetupEntry& r = s->entries[1];
    // After name, page, location and address come target first and last, then source first and
    // last: here target 0..3 from source 4..7.
    EXPECT_TRUE(r.located && r.ranged);
    EXPECT_EQ(r.page, 1);
    EXPECT_EQ(r.location, 0x0100);
    EXPECT_EQ(r.address, 0x8000u);
    EXPECT_EQ(r.targetFirst, 0);
    EXPECT_EQ(r.sourceLast, 7);
    EXPECT_FALSE(s->entries[3].ranged);  // three decimal fields do not count

    std::vector<std::uint8_t> source = {0, 1, 2, 3, 4, 5, 6, 7}, target(8, 0xEE);
    EXPECT_TRUE(CopySetupCells(r, source, target, 1));
    // Source cells 4..7 land in target cells 0..3, and the cells past the range keep 0xEE.
    EXPECT_EQ(target, (std::vector<std::uint8_t>{4, 5, 6, 7, 0xEE, 0xEE, 0xEE, 0xEE}));
}

// Ranged copies are clamped to both buffers; first > last copies nothing.
TEST(Setups, RangedCopyIsClampedAndChecked) {
    struct Case {
        std::int64_t tf, tl, sf, sl;
        bool ok;
        std::vector<std::uint8_t> want;
    } cases[] = {
        {0, 3, 4, 7, true, {4, 5, 6, 7, 9, 9}},
        {4, 100, 0, 100, true, {9, 9, 9, 9, 0, 1}},  // the target ends first
        {0, 5, 6, 100, true, {6, 7, 9, 9, 9, 9}},    // the source ends first
        {3, 1, 0, 2, false, {9, 9, 9, 9, 9, 9}},     // first > last
        {0, 1, 9, 12, false, {9, 9, 9, 9, 9, 9}},    // source range outside the buffer
        {-1, 2, 0, 2, false, {9, 9, 9, 9, 9, 9}},
    };
    // Each case copies from an 8-cell source 0..7 into a 6-cell target of 9s, and a failure must
    // leave the target untouched. In the second case, target 4..100 is cut to 4..5, so only source
    // cells 0 and 1 arrive.
    for (const auto& c : cases) {
        CORVData_SetupEntry e;
        e.ranged = true;
        e.targetFirst = c.tf;
        e.targetLast = c.tl;
        e.sourceFirst = c.sf;
        e.sourceLast = c.sl;
        std::vector<std::uint8_t> source = {0, 1, 2, 3, 4, 5, 6, 7}, target(6, 9);
        EXPECT_EQ(CopySetupCells(e, source, target, 1), c.ok) << c.tf << ".." << c.tl;
        EXPECT_EQ(target, c.want) << c.tf << ".." << c.tl;
    }
    // Two-byte cells move whole cells.
    CORVData_SetupEntry e;
    e.ranged = true;
    e.targetFirst = 1;
    e.targetLast = 1;
    e.sourceFirst = 0;
    e.sourceLast = 0;
    std::vector<std::uint8_t> source = {0xA, 0xB}, target(4, 0);
    // With two bytes per cell, target cell 1 is bytes 2..3 and source cell 0 is bytes 0..1.
    EXPECT_TRUE(CopySetupCells(e, source, target, 2));
    EXPECT_EQ(target, (std::vector<std::uint8_t>{0, 0, 0xA, 0xB}));
}

TEST(FurtherSections, ProgramsDefaultsInterfacesMatrices) {
    auto l = Load(
        "[MAP PROGRAMS]\n[SMOOTH]\nEnglish = Smooth map\nSource = FUEL\nTarget = FUEL\n"
        "copy, a, b\n,\nscale, 1.5\nx equals minimum of map selection\n[end MAP PROGRAMS]\n"
        "[INCREMENTAL DEFAULTS]\n[+12]\nBASE\n[-5]\nOLD\nOTHER\n[12]\nNEW\n[end INCREMENTAL "
        "DEFAULTS]\n"
        "[SPECIAL INTERFACE PROTOTYPES]\nEnglish, Tools|Matrix, GRID, Grid editor\n"
        "Deutsch, Werkzeuge, GRID, Gitter\nEnglish, too, few\n[end SPECIAL INTERFACE PROTOTYPES]\n"
        "[MATRICES]\n[GRID]\n  single  \na, b , c\n[EMPTY]\n[end MATRICES]\n");
    ASSERT_EQ(l->ecu->mapPrograms.size(), 1u);
    const auto& m = *l->ecu->mapPrograms[0];
    EXPECT_EQ(m.menuText, "Smooth map");
    EXPECT_EQ(m.source, "FUEL");
    // The bare "," line yields no stage, so the four program lines give three stages.
    ASSERT_EQ(m.stages.size(), 3u);
    EXPECT_EQ(m.stages[1].operation, "scale");
    EXPECT_EQ(m.stages[1].arguments, std::vector<std::string>{"1.5"});
    // A plain line is a stage without arguments.
    EXPECT_EQ(m.stages[2].operation, "x equals minimum of map selection");
    EXPECT_TRUE(m.stages[2].arguments.empty());

    const auto& d = l->ecu->incrementalDefaults;
    // [-5] is read as version 5 with upgrade false, and it is expected first in the list ahead of
    // the [+12] and [12] sections.
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0]->version, 5);
    EXPECT_FALSE(d[0]->upgrade);
    EXPECT_EQ(d[0]->setupNames, (std::vector<std::string>{"OLD", "OTHER"}));
    EXPECT_EQ(d[1]->setupNames, std::vector<std::string>{"BASE"});
    EXPECT_EQ(d[2]->setupNames, std::vector<std::string>{"NEW"});

    // Only the English line with all four fields is kept: the Deutsch line is in another language
    // and "English, too, few" is short.
    ASSERT_EQ(l->ecu->specialInterfaces.size(), 1u);
    EXPECT_EQ(l->ecu->specialInterfaces[0]->matrixName, "GRID");
    EXPECT_EQ(l->ecu->specialInterfaces[0]->title, "Grid editor");

    // Cells are trimmed of surrounding spaces, and the [EMPTY] matrix is still listed.
    ASSERT_EQ(l->ecu->matrices.size(), 2u);
    EXPECT_EQ(l->ecu->matrices[0]->rows,
              (std::vector<std::vector<std::string>>{{"single"}, {"a", "b", "c"}}));
}

// A variant replacing a parameter that later-built lists point at moves those references too.
TEST(FurtherSections, VariantReplacementReachesEveryList) {
    auto l = Load(
        "[COLLECTIONS]\n[c]\nA, B\n[end COLLECTIONS]\n"
        "[ALARMS]\n[A]\n0, 0, 0, 0, 0, B\n[end ALARMS]\n"
        "[SETUP DEFINITIONS]\n[S]\nB\n[end SETUP DEFINITIONS]\n"
        "[VARIANTS]\n[A]\ntag = B\naddress = 40\n[end VARIANTS]\n");
    // The variant [A] tagged B replaces parameter B with one at address 0x40, and every list built
    // before the variants must now point at the new object.
    const CORVData_Parameter* b = l->ecu->FindParameter("B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->address, 0x40u);
    EXPECT_EQ(l->ecu->collections[0]->members[1], b);
    EXPECT_EQ(l->ecu->alarms[0]->cases[0].replacement, b);
    EXPECT_EQ(l->ecu->setups[0]->entries[0].parameter, b);
}
