/*
 * Builds configuration text from parameter prototypes, shared scales, definitions and optional
 * variants, loads it into a virtual ECU through a temporary file, and checks the parameters that
 * come out. Load wraps each section in its markers, joins the details of every prompt report into
 * one string, and returns the ECU together with its prompts. Tests then look parameters up by
 * name, by group and title, or by address, and compare their fields, the objects they point to and
 * the exact error text. The last test builds raw data buffers directly from a parameter's cell
 * size and count.
 */
#include <gtest/gtest.h>

#include "devices/VirtualECU.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

using namespace calvora;

namespace {

// Owns the scripted prompts and the ECU that reports through them. prompts is declared first, so
// it is destroyed after the ECU that holds its address. The struct itself lives on the heap, so
// that address stays the same when Load returns it.
struct Loaded {
    test::ScriptedPrompts prompts;
    std::unique_ptr<CORVVirtualECU> ecu;
    // Holds the details of every report, joined in the order they came, so tests can compare the
    // full error text exactly.
    std::string errors;
    // Looks up by name only, and gives null for a name with no parameter, including a parameter
    // that was refused at load.
    const CORVData_Parameter* p(const char* name) const { return ecu->FindParameter(name); }
};

// These scales are shared by every test. S16 and S12 have 16 and 12 scale points, which is why the
// fuel map expects 16 x 12 = 192 cells. OUT's maximum is written with two decimals, which becomes
// the map's precision 2. TRIMS supplies the trim minimum -25 and the units %.
const char* kScales =
    "[NUMERIC SCALES]\n"
    "[S16]\nScale Minimum = 0\nScale Maximum = 100\nScale Points = 16\n"
    "[S12]\nScale Minimum = 0\nScale Maximum = 50\nScale Points = 12\n"
    "[OUT]\nUnits = ms\nScale Minimum = 0\nScale Maximum = 25.50\n"
    "[TRIMS]\nUnits = %\nScale Minimum = -25\nScale Maximum = 25\n"
    "[end NUMERIC SCALES]\n"
    "[STRING SCALES]\n[ONOFF]\nNumber of States = 2\nColour Coded = FALSE\n"
    "English, Off, 1, 0\nEnglish, On, 1, 1\n[end STRING SCALES]\n";

// The variants section is added only when variant text is given; language chooses which prototype
// groups are read.
std::unique_ptr<Loaded> Load(const std::string& prototypes, const std::string& definitions,
                             const std::string& variants = "",
                             const std::string& language = "English") {
    // dir exists only for this call, so the file is both written and loaded within it.
    test::TempDir dir;
    std::string text = "[PARAMETER PROTOTYPES]\n" + prototypes + "[end PARAMETER PROTOTYPES]\n" +
                       kScales + "[PARAMETER DEFINITIONS]\n" + definitions +
                       "[end PARAMETER DEFINITIONS]\n";
    if (!variants.empty()) text += "[VARIANTS]\n" + variants + "[end VARIANTS]\n";
    auto l = std::make_unique<Loaded>();
    l->ecu = std::make_unique<CORVVirtualECU>(&l->prompts);
    // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function that
    // returns a value. A failed load still returns the struct, so the caller can inspect it.
    EXPECT_TRUE(l->ecu->LoadConfiguration(dir.write("c.ec2", text), language));
    for (const auto& r : l->prompts.reports) l->errors += r.details;
    return l;
}

// A prototype line holds the name, the title, a third text and one more field. A header such as
// [English|Maps] gives the language and the group. TRIM's third text x is what the fuel map later
// reports as trimText3.
const char* kMapPrototypes =
    "[English|Live]\n"
    "RPM, Engine Speed, , Speed\nLOAD, Load, , Load\nPW, Pulse Width, , Out\nTRIM, Trim, x, T\n"
    "[English|Maps]\n"
    "FUEL, Fuel Map, , Fuel\nRPM_BP, Speed Points, , BP\n";

// Addresses are hex, so LOAD at 12 is found at 0x12. FUEL is a three-dimensional map with main
// scale OUT. Axis 1 uses S16, is driven by RPM and has RPM_BP as its index map. Axis 2 uses S12
// and is driven by LOAD. PW is the main parameter and TRIM the trim.
const char* kMapDefinitions =
    "[RPM]\naddress = 10\nbytes per cell = 2\n0 = S16\n"
    "[LOAD]\naddress = 12\n0 = S12\n"
    "[PW]\naddress = 14\n0 = OUT\n"
    "[TRIM]\naddress = 15\n0 = TRIMS\nsigned = TRUE\n"
    "[RPM_BP]\nnumber of dimensions = 1\npage = 1\naddress = 0200\nnumber of cells = 16\n0 = S16\n"
    "[FUEL]\nnumber of dimensions = 3\npage = 1\naddress = 0400\n0 = OUT\n"
    "1 = S16\nparameter 1 = RPM\nindex 1 = RPM_BP\n2 = S12\nparameter 2 = LOAD\n"
    "main = PW\ntrim = TRIM\n";

}  // namespace

TEST(Prototypes, FieldsLanguagesAndFallback) {
    // short has only three fields and is dropped, and the [Other] group has no English language
    // part, so z is dropped as well. Only DISABLED in upper case disables a prototype: a stays
    // enabled. The information line becomes an entry of its own.
    auto l = Load(
        "[English|Live|Engine]\na, A, c, d, disabled\nb, B, c, d, DISABLED\nshort, x, y\n"
        "information = About live data\n"
        "[Other]\nz, Z, , \n",
        "");
    EXPECT_EQ(l->ecu->prototypes.size(), 2u);  // three fields and foreign groups are skipped
    EXPECT_FALSE(l->ecu->FindPrototype("a")->disabled);
    EXPECT_TRUE(l->ecu->FindPrototype("b")->disabled);
    // The group keeps everything after the language, here two levels.
    EXPECT_EQ(l->ecu->FindPrototype("a")->group, "Live|Engine");
    ASSERT_EQ(l->ecu->informationEntries.size(), 1u);
    EXPECT_EQ(l->ecu->informationEntries[0]->information, "About live data");
    EXPECT_TRUE(l->p("b")->dummy);  // from DISABLED, no definition replaced it
    EXPECT_TRUE(l->ecu->IsHidden("b"));
    EXPECT_FALSE(l->ecu->IsHidden("a"));
    // A name with no parameter at all counts as hidden.
    EXPECT_TRUE(l->ecu->IsHidden("nothing"));

    // No German groups: the English ones are taken. With German groups: only those.
    auto de = Load("[English|G]\nen, English, , \n", "", "", "Deutsch");
    EXPECT_NE(de->ecu->FindPrototype("en"), nullptr);
    // Once a German group exists, the English groups are no longer read, so en is not found.
    auto de2 =
        Load("[English|G]\nen, English, , \n[Deutsch|G]\nde, Deutsch, , \n", "", "", "Deutsch");
    EXPECT_EQ(de2->ecu->FindPrototype("en"), nullptr);
    EXPECT_NE(de2->ecu->FindPrototype("de"), nullptr);
}

// The expected widths are half of ParseHex's digit count, rounded down. 0FFFF reads as 4 digits
// and 18000 as 5, so both give 2; 12 gives 1, and no address gives 0. Page is capitalised in the
// first case and is still read. Data class 9 and sector 2 give location 0x0902.
TEST(Definitions, AddressesClassesAndKeys) {
    struct Case {
        const char* definition;
        std::uint16_t page, location, width;
        std::uint64_t address;
    } cases[] = {
        {"Page = 1A\naddress = 0FFFF\n", 0x1A, 0x0000, 2, 0xFFFF},
        {"address = 18000\n", 0, 0x0000, 2, 0x18000},
        {"number of dimensions = 3\nnumber of cells = 1\n", 0, 0x0100, 0, 0},
        {"number of dimensions = 1\ndata class = 9\nsector = 2\naddress = 12\n", 0, 0x0902, 1,
         0x12},
    };
    for (const auto& c : cases) {
        // Each case loads a fresh configuration with the single prototype P, so the cases cannot
        // affect each other.
        auto l = Load("[English|G]\nP, T, , \n", std::string("[P]\n") + c.definition);
        const CORVData_Parameter* p = l->p("P");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->page, c.page) << c.definition;
        EXPECT_EQ(p->location, c.location) << c.definition;
        EXPECT_EQ(p->addressWidth, c.width) << c.definition;
        EXPECT_EQ(p->address, c.address) << c.definition;
    }
}

// The pointer comparisons check that the map links to the very objects of its axis parameters,
// index map, main parameter and trim.
TEST(Definitions, MapWithSharedAxisAndTrim) {
    auto l = Load(kMapPrototypes, kMapDefinitions);
    EXPECT_EQ(l->errors, "");
    const CORVData_Parameter* fuel = l->p("FUEL");
    ASSERT_NE(fuel, nullptr);
    EXPECT_TRUE(fuel->isMap);
    // 16 points of S16 times 12 points of S12.
    EXPECT_EQ(fuel->numberOfCells, 16u * 12u);
    EXPECT_EQ(fuel->layoutCode, 0x0804);
    // The prototype's third text is empty, so the name stands in for it.
    EXPECT_EQ(fuel->text3, "FUEL");
    // OUT's maximum 25.50 has two decimals.
    EXPECT_EQ(fuel->precision, 2);
    // Slots 0 and 1 hold the axis parameters, slot 2 holds the main parameter PW and slot 3 the
    // trim TRIM.
    ASSERT_EQ(fuel->axisParameters.size(), 4u);
    EXPECT_EQ(fuel->axisParameters[0], l->p("RPM"));
    EXPECT_EQ(fuel->axisParameters[1], l->p("LOAD"));
    EXPECT_EQ(fuel->axisParameters[2], l->p("PW"));
    EXPECT_EQ(fuel->axisParameters[3], l->p("TRIM"));
    EXPECT_EQ(fuel->indexMaps[0], l->p("RPM_BP"));
    // Axis 2 names no index map.
    EXPECT_EQ(fuel->indexMaps[1], nullptr);
    EXPECT_EQ(fuel->axisText3[0], "RPM_BP");  // the index map's name replaces text 3
    EXPECT_EQ(fuel->axisTitle[1], "Load");
    EXPECT_EQ(fuel->axisTitle[2], "Pulse Width");
    EXPECT_EQ(fuel->axisScales[2], l->p("PW")->numericScale);
    EXPECT_EQ(fuel->trimMinimum, -25.0f);
    EXPECT_EQ(fuel->trimUnits, "%");
    EXPECT_EQ(fuel->trimText3, "x");
    EXPECT_EQ(l->ecu->FindPrototype("FUEL")->dimensionCount, 3);
    EXPECT_EQ(l->p("RPM")->layoutCode, 0x0401);
    EXPECT_EQ(l->ecu->FindParameter("Maps", "Fuel Map"), fuel);
    EXPECT_EQ(l->ecu->FindParameterByTitle("Fuel Map", 2, 3), fuel);
    EXPECT_EQ(l->ecu->FindParameterByTitle("Fuel Map", 0, 2), nullptr);
    EXPECT_EQ(l->ecu->FindScalarAtAddress(0x12), l->p("LOAD"));
}

// The errors come in a fixed order: trim first, then axis parameter, axis scale and index map,
// whatever order the keys are written in, and the cell count check comes last. The empty parameter
// 2 adds no error line. The given 190 cells are kept despite the mismatch.
TEST(Definitions, ReferenceErrorsAndCellCount) {
    auto l = Load("[English|G]\nM, M, , \n",
                  "[M]\nnumber of dimensions = 3\nnumber of cells = 190\n0 = OUT\n"
                  "1 = S16\n2 = NOSCALE\nparameter 1 = NOPARAM\nindex 2 = NOINDEX\n"
                  "trim = NOTRIM\nparameter 2 = \n");
    EXPECT_EQ(l->errors,
              "ERROR: Parameter [M] references trim scale [NOTRIM] which cannot be found.\n"
              "ERROR: Parameter [M] references axis parameter [NOPARAM] which cannot be found.\n"
              "ERROR: Parameter [M] references axis scale [NOSCALE] which cannot be found.\n"
              "ERROR: Parameter [M] references index map [NOINDEX] which cannot be found.\n"
              "ERROR: Number of cells in parameter [M] does not match scaling dimensions.\n");
    EXPECT_EQ(l->p("M")->numberOfCells, 190u);
}

TEST(Definitions, CheckboxAndStringScale) {
    // The checkbox key is accepted with true in lower case. ONOFF is a string scale, so only
    // stringScale is set.
    auto l = Load("[English|G]\nSW, Switch, , \n", "[SW]\n0 = ONOFF\nuse checkbox = true\n");
    const CORVData_Parameter* p = l->p("SW");
    EXPECT_EQ(p->scaleKind, 5);
    EXPECT_EQ(p->checkbox, 2);
    EXPECT_NE(p->stringScale, nullptr);
    EXPECT_EQ(p->numericScale, nullptr);
}

// Sizes that a 16-bit buffer cannot carry, or that make no sense, are refused with an error
// line instead of being loaded with a buffer that is too small.
TEST(Definitions, AbsurdSizesAreRefused) {
    // 40000 cells of 2 bytes need 80000 bytes, and 65536 cells of the default single byte need
    // 65536; both are over 65535.
    struct Case {
        const char* definition;
        const char* error;
    } cases[] = {
        {"number of dimensions = 1\nnumber of cells = 40000\nbytes per cell = 2\n",
         "ERROR: Parameter [P] needs more than 65535 bytes of data, which cannot be "
         "transferred.\n"},
        {"number of dimensions = 1\nnumber of cells = 65536\n",
         "ERROR: Parameter [P] needs more than 65535 bytes of data, which cannot be "
         "transferred.\n"},
        {"number of dimensions = 9\n",
         "ERROR: Parameter [P] has 9 dimensions; at most 5 are supported.\n"},
        {"number of dimensions = -1\n",
         "ERROR: Parameter [P] has -1 dimensions; at most 5 are supported.\n"},
        {"bytes per cell = 300\n",
         "ERROR: Parameter [P] has 300 bytes per cell; at most 8 are supported.\n"},
        {"number of dimensions = 1\nnumber of cells = -5\n",
         "ERROR: Parameter [P] has a negative number of cells.\n"},
    };
    // Q trims against P, so each case also checks that a refused parameter leaves nothing behind:
    // it cannot be found, and Q's trimParameter stays null.
    for (const auto& c : cases) {
        auto l = Load("[English|G]\nP, T, , \nQ, Q, , \n",
                      std::string("[P]\n") + c.definition + "[Q]\ntrim = P\n");
        EXPECT_NE(l->errors.find(c.error), std::string::npos) << l->errors;
        EXPECT_EQ(l->p("P"), nullptr);
        EXPECT_EQ(l->p("Q")->trimParameter, nullptr);
    }
    // The largest parameter that fits gets a buffer of its full size.
    auto ok =
        Load("[English|G]\nP, T, , \n", "[P]\nnumber of dimensions = 1\nnumber of cells = 65535\n");
    auto blob = CreateDataBuffer(*ok->p("P"));
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->size, 65535u);
    EXPECT_TRUE(blob->SetCell(65534, 7));
    EXPECT_FALSE(blob->SetCell(65535, 7));
}

// ALT is appended to the last group of kMapPrototypes, which is Maps. The variant keeps the
// prototype title Alternative and takes its english text as variantTitle. Apart from the address,
// everything is taken over from FUEL, and the pointer comparisons show the variant shares FUEL's
// axis, index, scale and trim objects.
TEST(Variants, CopyOfTheBaseButForTheGivenKeys) {
    auto l = Load(std::string(kMapPrototypes) + "ALT, Alternative, , \n", kMapDefinitions,
                  "[FUEL]\ntag = ALT\nenglish = Second fuel\naddress = 4000\n");
    EXPECT_EQ(l->errors, "");
    const CORVData_Parameter* base = l->p("FUEL");
    const CORVData_Parameter* alt = l->p("ALT");
    ASSERT_NE(alt, nullptr);
    EXPECT_EQ(alt->address, 0x4000u);
    EXPECT_EQ(alt->variantBase, base);
    EXPECT_TRUE(alt->variant);
    EXPECT_EQ(alt->variantTitle, "Second fuel");
    EXPECT_EQ(alt->title, "Alternative");
    EXPECT_EQ(alt->page, base->page);
    EXPECT_EQ(alt->numberOfCells, base->numberOfCells);
    EXPECT_EQ(alt->axisParameters, base->axisParameters);
    EXPECT_EQ(alt->indexMaps, base->indexMaps);
    EXPECT_EQ(alt->numericScale, base->numericScale);
    EXPECT_EQ(alt->trimParameter, base->trimParameter);
}

TEST(Variants, EmptyTagAndReplacement) {
    auto l = Load(kMapPrototypes, kMapDefinitions,
                  "[FUEL]\ntag = \n"
                  "[FUEL]\ntag = V\naddress = 1000\n"
                  "[FUEL]\ntag = V\naddress = 2000\n");
    // The empty tag is reported and creates nothing. The second V replaces the first, so only one
    // V remains, with the later address 2000.
    EXPECT_EQ(l->errors, "Variant creation with base of FUEL. Tag field is empty.\n");
    int count = 0;
    for (const auto& p : l->ecu->parameters) count += p->name == "V";
    EXPECT_EQ(count, 1);
    EXPECT_EQ(l->p("V")->address, 0x2000u);
}

// A variant that takes the name of a parameter other parameters point to: those references
// move to the variant instead of dangling.
TEST(Variants, ReplacedParametersLeaveNoDanglingReferences) {
    // RPM's variant takes the name RPM_BP and so replaces the index map FUEL uses, while PW's
    // variant takes its own base's name. FUEL's index, main and axis references must then point at
    // the new objects.
    auto l = Load(kMapPrototypes, kMapDefinitions,
                  "[RPM]\ntag = RPM_BP\naddress = 0300\n"
                  "[PW]\ntag = PW\naddress = 99\n");
    const CORVData_Parameter* fuel = l->p("FUEL");
    const CORVData_Parameter* bp = l->p("RPM_BP");
    ASSERT_NE(bp, nullptr);
    EXPECT_EQ(bp->address, 0x300u);
    EXPECT_EQ(fuel->indexMaps[0], bp);
    const CORVData_Parameter* pw = l->p("PW");
    EXPECT_EQ(pw->address, 0x99u);
    EXPECT_EQ(fuel->mainParameter, pw);
    EXPECT_EQ(fuel->axisParameters[2], pw);
    EXPECT_EQ(pw->variantBase, nullptr);  // its base was the parameter it replaced
    // Every non-null axis reference in every parameter must still resolve by name to a parameter
    // of the ECU.
    for (const auto& p : l->ecu->parameters)
        for (const auto* a : p->axisParameters)
            if (a) {
                EXPECT_NE(l->ecu->FindParameter(a->name), nullptr);
            }
}

// Two cells of three bytes make 6 bytes, with a marks array of the same length. Writing 0x123456
// to cell 1 fills bytes 3 to 5 with 12 34 56, most significant byte first, and leaves cell 0 zero.
TEST(RawBlob, CellsAreMostSignificantByteFirstAndBounded) {
    CORVData_Parameter p(nullptr);
    p.bytesPerCell = 3;
    p.numberOfCells = 2;
    p.isMap = true;
    auto blob = CreateDataBuffer(p);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->size, 6u);
    EXPECT_EQ(blob->marks.size(), 6u);
    ASSERT_TRUE(blob->SetCell(1, 0x123456));
    EXPECT_EQ(blob->data, (std::vector<std::uint8_t>{0, 0, 0, 0x12, 0x34, 0x56}));
    std::uint64_t v = 0;
    ASSERT_TRUE(blob->GetCell(1, v));
    EXPECT_EQ(v, 0x123456u);
    // Cell 2 is past the end of two cells.
    EXPECT_FALSE(blob->GetCell(2, v));
    EXPECT_TRUE(blob->SetMark(0, 0xABCDEF));
    EXPECT_TRUE(blob->GetMark(0, v));
    EXPECT_EQ(v, 0xABCDEFu);
    // A default blob has no storage, so every cell access fails.
    CORVData_RawBlob empty;
    EXPECT_FALSE(empty.GetCell(0, v));
    EXPECT_FALSE(empty.SetCell(0, 1));
}
