/*
 * Writes legacy ECF text, with an optional INF companion, into a temporary directory and loads it
 * with LoadLegacyConfiguration. The tests then check the parameters, scales, prototypes,
 * collections, alarms, vectors, controls, chip areas and reported error lines that result. Block
 * wraps lines between [<name>Start] and [<name>End] markers, and Live makes a RealTime block, so
 * each test composes only the blocks it needs. Ecf keeps directory, prompts, ECU and extras
 * together, and errors joins every reported detail, so CountLines gives the number of error lines.
 * Some tests use the ECU member LoadLegacyConfiguration instead and inspect its single report
 * directly.
 */
#include <gtest/gtest.h>

#include <limits>

#include "config/LegacyConfig.h"
#include "devices/VirtualECU.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

using namespace calvora;

namespace {

// prompts is declared before the ECU that keeps its address, so it outlives the ECU; Load
// heap-allocates the Ecf so that address stays fixed.
struct Ecf {
    test::TempDir dir;
    test::ScriptedPrompts prompts;
    CORVVirtualECU ecu{&prompts};
    LegacyConfigExtras extras;
    bool ok = false;
    std::string errors;  // what the error report showed

    const CORVData_Parameter* param(std::string_view name) const { return ecu.FindParameter(name); }
};

// Writes c.ecf (and the companion under the given name when there is text for it) and loads it.
std::unique_ptr<Ecf> Load(const std::string& ecf, const std::string& inf = "",
                          const std::string& infName = "c.inf") {
    auto e = std::make_unique<Ecf>();
    const std::string path = e->dir.write("c.ecf", ecf);
    // The companion is written only when there is text, so an empty inf means loading runs without
    // a companion file.
    if (!inf.empty()) e->dir.write(infName, inf);
    // Besides the ECU, the call fills extras with the collections, alarms, vectors and controls
    // read from the file.
    e->ok = LoadLegacyConfiguration(e->ecu, path, "English", &e->extras);
    for (const auto& r : e->prompts.reports) e->errors += r.details;
    return e;
}

std::string Block(const std::string& name, const std::string& lines) {
    return "[" + name + "Start]\n" + lines + "[" + name + "End]\n";
}

std::string Live(const std::string& lines) {
    return Block("RealTime", lines);
}

// Each reported error ends in a newline, so the newline count is the number of error lines.
std::size_t CountLines(const std::string& s) {
    return std::count(s.begin(), s.end(), '\n');
}

}  // namespace

TEST(LegacyConfig, FileWithoutTokensFails) {
    // A file holding only a comment has no tokens and fails; a missing path fails through the
    // member entry point as well.
    EXPECT_FALSE(Load("# nothing but a comment\n")->ok);
    CORVVirtualECU ecu;
    EXPECT_FALSE(ecu.LoadLegacyConfiguration("/nonexistent/c.ecf", "English"));
}

TEST(LegacyConfig, LiveParameterCodes) {
    // Expected scalePoints for the dummy two-byte codes.
    constexpr std::int32_t kSaturated = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* line;
        bool kept;
        std::uint64_t address = 0;
        std::uint16_t bytes = 0;
        bool dummy = false;
        std::int32_t points = 0;
    };
    const Case cases[] = {
        {"A, a, rpm, 8000, 0, 1234", true, 0x1234, 2, false, 65536},  // high byte set: 2 bytes
        {"A, a, C, 215.5, -40, 0040", true, 0x40, 1, false, 256},     // high byte 0: 1 byte
        {"A, a, %, 100, 0, 8A", true, 0x8A, 1, false, 256},           // 2 digits
        {"A, a, %, 100, 0, 0FF", true, 0xFF, 1, false, 256},          // leading 0: 2 digits
        {"A, a, x, 10, 0, 0105", true, 0x105, 1, true, 256},          // dummy, 1 byte
        {"A, a, x, 10, 0, 0302", true, 0x302, 2, true, kSaturated},   // dummy 0xFFFFFFFF
        {"A, a, x, 10, 0, 0100", true, 0x100, 2, true, kSaturated},
        {"A, a, x, 10, 0, 123", false},  // 3 digits
        {"A, a, x, 10, 0, 12345", false},
        {"A, a, x, 10, 0, 12G4", false},  // not hexadecimal
        {"A, a, x, 10, 0", false},        // 5 fields
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case loads a fresh file holding only its own line.
        auto e = Load(Live(std::string(c.line) + "\n"));
        const CORVData_Parameter* p = e->param("RT_A");
        ASSERT_EQ(p != nullptr, c.kept);
        if (!c.kept) {
            EXPECT_EQ(CountLines(e->errors), 1u) << e->errors;
            EXPECT_EQ(e->errors.rfind("ERROR: Line 2 of block [RealTimeStart] dropped: ", 0), 0u);
            continue;
        }
        EXPECT_EQ(e->errors, "");
        EXPECT_EQ(p->address, c.address);
        EXPECT_EQ(p->bytesPerCell, c.bytes);
        EXPECT_EQ(p->addressWidth, c.bytes);
        EXPECT_EQ(p->dummy, c.dummy);
        // Every kept live parameter is one scalar cell with no dimensions, layout 0x0401, location
        // 0 and checkbox 1.
        EXPECT_EQ(p->numberOfCells, 1u);
        EXPECT_EQ(p->numberOfDimensions, 0);
        EXPECT_EQ(p->layoutCode, 0x0401);
        EXPECT_EQ(p->location, 0);
        EXPECT_EQ(p->checkbox, 1);
        ASSERT_NE(p->numericScale, nullptr);
        EXPECT_EQ(p->numericScale->scalePoints, c.points);
        EXPECT_EQ(p->numericScale->displayPoints, c.points);
    }
}

TEST(LegacyConfig, LiveParameterScaleAndFields) {
    auto e =
        Load(Live("[Engine]\n"
                  "Coolant Temp, Coolant, C, 215.5, -40, 0040, s, 1A\n"
                  "Boost, Boost pressure, kPa, 250, 0, 4060, , , 50, 200, 25\n"));
    // The name is RT_ followed by the title uppercased with its space removed.
    const CORVData_Parameter* p = e->param("RT_COOLANTTEMP");
    ASSERT_NE(p, nullptr);
    // Field 7 "s" marks the value signed, and field 8 "1A" is the page in hexadecimal.
    EXPECT_TRUE(p->isSigned);
    EXPECT_EQ(p->page, 0x1A);
    EXPECT_EQ(p->group, "RealTime Parameters|Engine");
    EXPECT_EQ(p->title, "Coolant Temp");
    EXPECT_EQ(p->text3, "Coolant");
    EXPECT_EQ(p->information, "This realtime parameter has no information associated with it.");
    const CORVData_ScaleInfo& s = *p->numericScale;
    EXPECT_EQ(s.name, "SCALE_COOLANTTEMP");
    EXPECT_EQ(s.units, "C");
    // Precision 1 comes from the single decimal in "215.5".
    EXPECT_EQ(s.precision, 1);
    EXPECT_EQ(p->precision, 1);
    EXPECT_FLOAT_EQ(s.scaleMinimum, -40.0f);
    EXPECT_FLOAT_EQ(s.scaleMaximum, 215.5f);
    // The interval spreads the range over 255 steps: (215.5 - (-40)) / 255 = 255.5 / 255.
    EXPECT_FLOAT_EQ(s.scaleInterval, 255.5f / 255.0f);
    EXPECT_FLOAT_EQ(s.displayMinimum, -40.0f);
    EXPECT_FLOAT_EQ(s.displayInterval, s.scaleInterval);
    // The prototype carries the title as title and text 3.
    const CORVData_Prototype* proto = e->ecu.FindPrototype("RT_COOLANTTEMP");
    ASSERT_NE(proto, nullptr);
    EXPECT_EQ(proto->title, "Coolant Temp");
    EXPECT_EQ(proto->text3, "Coolant Temp");
    EXPECT_EQ(proto->group, "RealTime Parameters|Engine");

    const CORVData_Parameter* b = e->param("RT_BOOST");
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->isSigned);
    EXPECT_EQ(b->page, 0);
    // Fields 9 to 11 set the display range and interval to 50, 200 and 25, while the scale range
    // stays 0..250.
    EXPECT_FLOAT_EQ(b->numericScale->displayMinimum, 50.0f);
    EXPECT_FLOAT_EQ(b->numericScale->displayMaximum, 200.0f);
    EXPECT_FLOAT_EQ(b->numericScale->displayInterval, 25.0f);
}

TEST(LegacyConfig, BitLines) {
    auto e =
        Load(Live("Fan, Fan, Bit, Off, On, 0312\n"
                  "Pump, Pump, Bit, Off, On, 0012\n"    // bit nibble 0: no bit
                  "Valve, Valve, Bit, Off, On, 0912\n"  // bit 8 of a one-byte cell
                  "Horn, Horn, Bit, Off, On, 12\n"      // needs 4 digits
                  "Lamp, Lamp, Bit, Dark, Lit, 0880\n"));
    const CORVData_Parameter* fan = e->param("RT_FAN");
    ASSERT_NE(fan, nullptr);
    // In a Bit code, the second digit n picks mask 1 << (n - 1) and the last two digits are the
    // address. So 0312 is mask 0x04 at 0x12, 0 picks nothing, and 9 needs a ninth bit that a
    // one-byte cell lacks.
    EXPECT_EQ(fan->address, 0x12u);
    EXPECT_EQ(fan->bytesPerCell, 1);
    EXPECT_EQ(fan->scaleKind, 1);
    EXPECT_EQ(fan->numericScale, nullptr);
    const CORVData_StringStateInfo& s = *fan->stringScale;
    EXPECT_EQ(s.name, "STRING_FAN");
    ASSERT_EQ(s.numberOfStates, 2);
    EXPECT_EQ(s.texts, (std::vector<std::string>{"Off", "On"}));
    EXPECT_EQ(s.masks, (std::vector<std::uint64_t>{0x04, 0x04}));
    // Off is stored as the bit set and On as the bit clear, so raw 0x04 reads Off and 0xFB, with
    // only that bit clear, reads On.
    EXPECT_EQ(s.values, (std::vector<std::uint64_t>{0x04, 0x00}));
    std::string text;
    fan->RawToText(0x04, text);
    EXPECT_EQ(text, "Off");
    fan->RawToText(0xFB, text);
    EXPECT_EQ(text, "On");

    ASSERT_NE(e->param("RT_LAMP"), nullptr);
    // Code 0880 gives digit 8, so the mask is 0x80.
    EXPECT_EQ(e->param("RT_LAMP")->stringScale->masks[0], 0x80u);
    EXPECT_EQ(e->param("RT_PUMP"), nullptr);
    EXPECT_EQ(e->param("RT_VALVE"), nullptr);
    EXPECT_EQ(e->param("RT_HORN"), nullptr);
    EXPECT_EQ(CountLines(e->errors), 3u) << e->errors;
    EXPECT_NE(e->errors.find("ERROR: Line 3 of block [RealTimeStart] dropped: the bit code [0012] "
                             "names bit number 0"),
              std::string::npos)
        << e->errors;
}

TEST(LegacyConfig, OndrelisVariableWithAlarm) {
    auto e = Load(Live("Engine Load, Load, %, 100, 0, 40\n") +
                  Block("Ondrelis",
                        "[Knock]\n"
                        "Knock Retard, Retard, deg, 12.0, 0, 0060, , 2, 3, 61, 4, "
                        "FF0000, Engine Load\n"
                        "Knock Level, Level, V, 5, 0, 62, , , 0, 63, 1, , Nothing\n"
                        "Bad Bit, b, V, 5, 0, 64, , , 0, 63, 9\n"
                        "Short, b, V, 5, 0, 64, , , 0, 63\n"));
    // Past the live fields, field 8 is the page (2), followed by the alarm's page 3, address 61,
    // bit 4, colour FF0000 and replacement title. Bit 4 gives mask and value 0x08.
    const CORVData_Parameter* ov = e->param("OV_KNOCKRETARD");
    ASSERT_NE(ov, nullptr);
    EXPECT_TRUE(ov->ondrelisVariable);
    EXPECT_EQ(ov->ondrelisColour, 0xFF0000u);
    EXPECT_EQ(ov->page, 2);
    EXPECT_EQ(ov->address, 0x60u);
    EXPECT_EQ(ov->group, "Ondrelis Variables|Knock");
    EXPECT_EQ(ov->information, "This realtime parameter has no information associated with it.");
    // Bit 9 and a line of only ten fields are dropped; together with the unknown Nothing
    // replacement, that makes three error lines.
    EXPECT_EQ(e->param("OV_BADBIT"), nullptr);
    EXPECT_EQ(e->param("OV_SHORT"), nullptr);

    // Each kept Ondrelis variable yields an alarm in extras, and Knock Level keeps its alarm with
    // a null replacement.
    ASSERT_EQ(e->extras.alarms.size(), 2u);
    const LegacyAlarm& a = e->extras.alarms[0];
    EXPECT_EQ(a.base, ov);
    ASSERT_EQ(a.cases.size(), 1u);
    EXPECT_EQ(a.cases[0].page, 3);
    EXPECT_EQ(a.cases[0].location, 0);
    EXPECT_EQ(a.cases[0].address, 0x61u);
    EXPECT_EQ(a.cases[0].mask, 0x08u);
    EXPECT_EQ(a.cases[0].value, 0x08u);
    EXPECT_EQ(a.cases[0].replacement, e->param("RT_ENGINELOAD"));
    // A replacement that names nothing is reported; the variable and its alarm stay.
    EXPECT_EQ(e->extras.alarms[1].cases[0].replacement, nullptr);
    EXPECT_NE(e->errors.find("ERROR: The replacement parameter [Nothing] cannot be found in alarm "
                             "section [OV_KNOCKLEVEL].\n"),
              std::string::npos);
    EXPECT_EQ(CountLines(e->errors), 3u) << e->errors;
}

TEST(LegacyConfig, MapsWithAxes) {
    auto e =
        Load(Live("Engine Speed, Speed, rpm, 10000, 0, 1234\n"
                  "Engine Load, Load, %, 100, 0, 40\n"
                  "Fan, Fan, Bit, Off, On, 0150\n") +
             Block("Mapping",
                   "[Fuel]\n"
                   "Fuel Map, 2, ms, 25.5, 0, 18000, Engine Speed, 16, 17F00, Engine Load, "
                   "12, 17F20\n"
                   "Start Fuel, 1, ms, 25.5, 0, 8100, Engine Speed, 16, 17F00\n"
                   "Other Axis, 1, ms, 25.5, 0, 8100, Engine Speed, 8, 17E00\n"
                   "No Axis, 1, ms, 25.5, 0, 8200, Missing, 16, 7F00\n"
                   "Bit Axis, 1, ms, 25.5, 0, 8200, Fan, 16, 7F00\n"
                   "Wide Cells, 5, ms, 25.5, 0, 8200, Engine Speed, 16, 7F00\n"
                   "Too Big, 4, ms, 25.5, 0, 8200, Engine Speed, 200, 7F00, Engine Load, "
                   "200, 7F20\n"
                   "Huge Axis, 1, ms, 25.5, 0, 8200, Engine Speed, 99999999999999999999, 7F00\n"
                   "Odd Fields, 1, ms, 25.5, 0, 8200, Engine Speed, 16\n"));
    // After title, cell bytes, units, maximum, minimum and address code comes one triple per axis:
    // title, point count and row code. Two axes make a 3D map, one a 2D map.
    const CORVData_Parameter* m = e->param("3D_FUELMAP");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->group, "Maps|Fuel");
    EXPECT_EQ(m->information, "This map has no information associated with it.");
    // Five-digit code 18000 splits into page 1 and address 0x8000.
    EXPECT_EQ(m->page, 1);
    EXPECT_EQ(m->address, 0x8000u);
    EXPECT_EQ(m->addressWidth, 2);
    EXPECT_EQ(m->bytesPerCell, 2);
    // The cell count is the product of the axis counts: 16 * 12 = 192.
    EXPECT_EQ(m->numberOfCells, 16u * 12u);
    EXPECT_EQ(m->numberOfDimensions, 3);
    EXPECT_TRUE(m->isMap);
    EXPECT_EQ(m->layoutCode, 0x0804);
    EXPECT_EQ(m->numericScale->scalePoints, 65536);
    // There is one scale per axis plus the value scale last, and four axis parameter slots, the
    // fourth null without a trim parameter.
    ASSERT_EQ(m->axisScales.size(), 3u);
    ASSERT_EQ(m->indexMaps.size(), 2u);
    ASSERT_EQ(m->axisParameters.size(), 4u);
    EXPECT_EQ(m->axisParameters[0], e->param("RT_ENGINESPEED"));
    EXPECT_EQ(m->axisParameters[1], e->param("RT_ENGINELOAD"));
    EXPECT_EQ(m->axisParameters[3], nullptr);  // no trim
    EXPECT_EQ(m->axisScales[0]->scalePoints, 16);
    EXPECT_EQ(m->axisScales[1]->scalePoints, 12);
    EXPECT_EQ(m->axisScales[0]->units, "rpm");
    EXPECT_EQ(m->axisScales[2], m->numericScale);
    EXPECT_EQ(m->axisTitle[0], "Engine Speed");
    // Engine Load sits under no heading, so its group ends with an empty subgroup after the bar.
    EXPECT_EQ(m->axisGroup[1], "RealTime Parameters|");

    // The break-point rows: one per distinct row, shared by the maps that use it.
    const CORVData_Parameter* speedRow = m->indexMaps[0];
    ASSERT_NE(speedRow, nullptr);
    EXPECT_EQ(speedRow->numberOfDimensions, 1);
    EXPECT_EQ(speedRow->numberOfCells, 16u);
    EXPECT_EQ(speedRow->bytesPerCell, 2);
    EXPECT_EQ(speedRow->page, 1);
    EXPECT_EQ(speedRow->address, 0x7F00u);
    // The row reuses the numeric scale object of its axis's live parameter.
    EXPECT_EQ(speedRow->numericScale, e->param("RT_ENGINESPEED")->numericScale);
    EXPECT_EQ(m->axisText3[0], speedRow->name);
    const CORVData_Parameter* start = e->param("2D_STARTFUEL");
    ASSERT_NE(start, nullptr);
    // Start Fuel names the same count and row code as Fuel Map, so both point at one row
    // parameter.
    EXPECT_EQ(start->indexMaps[0], speedRow);
    EXPECT_EQ(start->numberOfCells, 16u);
    EXPECT_EQ(start->axisScales[0], m->axisScales[0]);  // equal scales are one
    // A different row of the same axis is a second row parameter, renamed like any duplicate.
    const CORVData_Parameter* other = e->param("2D_OTHERAXIS");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->indexMaps[0], speedRow);
    // As with any duplicate, the row made last keeps the plain name and earlier ones gain
    // suffixes, so Fuel Map's row, made first, is AXIS_ENGINESPEED_2.
    EXPECT_EQ(speedRow->name, "AXIS_ENGINESPEED_2");
    EXPECT_EQ(other->indexMaps[0]->name, "AXIS_ENGINESPEED");
    EXPECT_EQ(other->axisText3[0], "AXIS_ENGINESPEED");
    EXPECT_EQ(m->axisText3[0], "AXIS_ENGINESPEED_2");
    EXPECT_FALSE(e->ecu.IsHidden("AXIS_ENGINESPEED_2"));

    // Dropped lines: an unknown axis, a Bit axis, five-byte cells, 4 * 200 * 200 = 160000 bytes, a
    // count too large for any integer, and an axis triple cut short. Each gives one error line.
    for (const char* dropped :
         {"2D_NOAXIS", "2D_BITAXIS", "2D_WIDECELLS", "3D_TOOBIG", "2D_HUGEAXIS", "2D_ODDFIELDS"})
        EXPECT_EQ(e->param(dropped), nullptr) << dropped;
    EXPECT_EQ(CountLines(e->errors), 6u) << e->errors;
}

TEST(LegacyConfig, OneDimensionalMaps) {
    struct Case {
        const char* line;
        bool kept;
        std::uint16_t page = 0;
        std::uint64_t address = 0;
        std::uint16_t width = 0;
        std::int32_t points = 0;
    };
    const Case cases[] = {
        {"A, 2, rpm, 16383.75, 0, 18000", true, 1, 0x8000, 2, 65536},
        {"A, 1, rpm, 255, 0, 8000", true, 0, 0x8000, 2, 256},
        {"A, 3, rpm, 255, 0, 0FFFF", true, 0, 0xFFFF, 2, 1 << 24},
        {"A, 4, rpm, 255, 0, 10000", true, 1, 0, 2, std::numeric_limits<std::int32_t>::max()},
        {"A, 0, rpm, 255, 0, 8000", false},
        {"A, 5, rpm, 255, 0, 8000", false},
        {"A, -1, rpm, 255, 0, 8000", false},
        {"A, two, rpm, 255, 0, 8000", false},
        {"A, 1, rpm, 255, 0, 1000000000", false},  // page beyond 16 bits
        {"A, 1, rpm, 255, 0", false},
    };
    // A 1DMaps line is title, cell bytes (1 to 4 kept), units, maximum, minimum and address code.
    // Points are 256 per byte, 2^24 for three bytes, and saturate at the int32 maximum for four.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto e = Load(Block("1DMaps", std::string(c.line) + "\n"));
        const CORVData_Parameter* p = e->param("1D_A");
        ASSERT_EQ(p != nullptr, c.kept);
        EXPECT_EQ(CountLines(e->errors), c.kept ? 0u : 1u) << e->errors;
        if (!c.kept) continue;
        // Digits above the low four are the page: 18000 is page 1 at 0x8000, and 10000 is page 1
        // at 0. 1000000000 needs page 0x10000, beyond 16 bits, and is dropped.
        EXPECT_EQ(p->page, c.page);
        EXPECT_EQ(p->address, c.address);
        // Every kept case has an address width of 2, whatever its cell width.
        EXPECT_EQ(p->addressWidth, c.width);
        EXPECT_EQ(p->numericScale->scalePoints, c.points);
        EXPECT_EQ(p->numberOfDimensions, 1);
        EXPECT_EQ(p->numberOfCells, 1u);
        EXPECT_EQ(p->layoutCode, 0x0804);
        EXPECT_EQ(p->location, 0);
        EXPECT_EQ(p->text3, "A");
        EXPECT_EQ(p->information, "This configuration map has no information associated with it.");
    }
}

TEST(LegacyConfig, CollectionsOfConfigurationBlocks) {
    auto e = Load(Block("1DMaps",
                        "[Limits]\nRev Limit, 2, rpm, 16000, 0, 8400\n"
                        "Idle Speed, 2, rpm, 4000, 0, 8402\n"
                        "[Idle Control]\nIdle Gain, 1, %, 100, 0, 8404\n") +
                  Block("TextToHex",
                        "Injector Type, 1, 8410, Low, 0, High, 1\n"
                        "[Sensors]\nLambda Type, 2, 18411, Narrow, 0, Wide, 1, "
                        "None, FFFF, Lone\n"
                        "Bad Width, 0, 8412, A, 0\n"
                        "No States, 1, 8413, A\n"));
    // Each heading in a 1DMaps or TextToHex block becomes a collection named from the block's
    // group plus the heading and titled CL_ with the heading uppercased. TextToHex lines before
    // any heading form the plain "Engine Configuration" collection.
    const auto& cols = e->extras.collections;
    ASSERT_EQ(cols.size(), 4u);
    EXPECT_EQ(cols[0].name, "Configuration Maps|Limits");
    EXPECT_EQ(cols[0].title, "CL_LIMITS");
    EXPECT_EQ(cols[0].members,
              (std::vector<CORVData_Parameter*>{e->ecu.FindParameter("1D_REVLIMIT"),
                                                e->ecu.FindParameter("1D_IDLESPEED")}));
    EXPECT_EQ(cols[1].title, "CL_IDLECONTROL");
    EXPECT_EQ(cols[2].name, "Engine Configuration");
    EXPECT_EQ(cols[2].title, "CL_ENGINECONFIGURATION");
    EXPECT_EQ(cols[3].name, "Engine Configuration|Sensors");

    const CORVData_Parameter* inj = e->param("1D_INJECTORTYPE");
    ASSERT_NE(inj, nullptr);
    EXPECT_EQ(inj->group, "Engine Configuration");
    EXPECT_EQ(inj->information,
              "This engine configuration parameter has no information associated with it.");
    // TextToHex parameters carry a string scale and share the one-dimensional layout of 1D maps.
    EXPECT_EQ(inj->scaleKind, 1);
    EXPECT_EQ(inj->numberOfDimensions, 1);
    EXPECT_EQ(inj->layoutCode, 0x0804);
    const CORVData_Parameter* lam = e->param("1D_LAMBDATYPE");
    ASSERT_NE(lam, nullptr);
    EXPECT_EQ(lam->page, 1);
    // Code 18411 gives page 1 and address 0x8411.
    EXPECT_EQ(lam->address, 0x8411u);
    EXPECT_EQ(lam->bytesPerCell, 2);
    const CORVData_StringStateInfo& s = *lam->stringScale;
    EXPECT_EQ(s.name, "STRING_LAMBDATYPE");
    // States come as text and hexadecimal value pairs, so "None, FFFF" gives 0xFFFF and the
    // unpaired "Lone" is ignored.
    ASSERT_EQ(s.numberOfStates, 3);  // the lone last field has no value
    EXPECT_EQ(s.texts, (std::vector<std::string>{"Narrow", "Wide", "None"}));
    EXPECT_EQ(s.values, (std::vector<std::uint64_t>{0, 1, 0xFFFF}));
    std::string text;
    lam->RawToText(0xFFFF, text);
    EXPECT_EQ(text, "None");
    // A cell width of 0 and a line with a text but no value are both dropped, one error line each.
    EXPECT_EQ(e->param("1D_BADWIDTH"), nullptr);
    EXPECT_EQ(e->param("1D_NOSTATES"), nullptr);
    EXPECT_EQ(CountLines(e->errors), 2u) << e->errors;
}

TEST(LegacyConfig, VectorsControlsAndChipAreas) {
    auto e = Load(Block("MappingAddress",
                        "Fuel Trim, 00C0, 80, 00C1, 1, Off, Live, Hold\n"
                        "Spark Trim, 00C2, 7F\n"
                        "Half Modes, 00C4, 7F, 00C5, , Off\n"
                        "Short, 00C6\n") +
                  Block("TrimAddress",
                        "Pot A, 00D0, 00C2\nPot B, 00D1\nPot C, 00D2, 00EE\n"
                        "Pot D, 00D3, \nPot E\n") +
                  "[ChipStart]\n8000, 8000\n9000, 10\n[ChipEnd]\n"
                  "[ChipCommentStart]\nFF00\n[ChipCommentEnd]\n");
    // A MappingAddress line is title, address and default value, optionally followed by mode
    // address, default mode and mode names. Modes are numbered from 1, so Live is 2.
    const auto& v = e->extras.vectors;
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].name, "VC_FUELTRIM");
    EXPECT_EQ(v[0].title, "Fuel Trim");
    EXPECT_EQ(v[0].address, 0xC0u);
    EXPECT_EQ(v[0].defaultValue, 0x80u);
    EXPECT_EQ(v[0].numberOfBytes, 1);
    EXPECT_EQ(v[0].modeAddress, 0xC1u);
    EXPECT_EQ(v[0].modeNumberOfBytes, 1);
    EXPECT_EQ(v[0].defaultModeValue, 1u);
    ASSERT_EQ(v[0].modes.size(), 3u);
    EXPECT_EQ(v[0].modes[1].name, "Live");
    EXPECT_EQ(v[0].modes[1].value, 2u);
    EXPECT_EQ(v[0].map, "");
    // Spark Trim stops after its default value, so it has no mode address and no modes.
    EXPECT_TRUE(v[1].modes.empty());
    EXPECT_EQ(v[1].modeNumberOfBytes, 0);
    EXPECT_TRUE(v[2].modes.empty());  // field 5 empty: no modes

    const auto& c = e->extras.controls;
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].name, "MC_POTA");
    EXPECT_EQ(c[0].address, 0xD0u);
    // The third field is the address of the default vector, stored as an index into the vectors:
    // 00C2 is Spark Trim, index 1. Missing, unmatched (00EE) or empty fields give -1.
    EXPECT_EQ(c[0].defaultVector, 1);
    EXPECT_EQ(c[1].defaultVector, -1);
    EXPECT_EQ(c[2].defaultVector, -1);
    EXPECT_EQ(c[3].defaultVector, -1);

    EXPECT_EQ(e->ecu.properties.chipStart, 0x8000u);
    // The second Chip line, 9000, 10, is ignored.
    EXPECT_EQ(e->ecu.properties.chipLength, 0x8000u);  // only the first line counts
    EXPECT_EQ(e->ecu.properties.chipCommentStart, 0u);
    EXPECT_EQ(CountLines(e->errors), 3u) << e->errors;  // Short, Pot E, the comment line

    // A length beyond the image cap is reported as in the newer format.
    e = Load("[ChipStart]\n0, FFFFFFFF\n[ChipEnd]\n");
    EXPECT_EQ(e->errors,
              "ERROR: Chip Length FFFFFFFF is larger than the largest image (1000000 bytes); "
              "nothing of that size is read or written.\n");
}

TEST(LegacyConfig, CompanionInformationTexts) {
    const std::string ecf = Live("Engine Speed, Speed, rpm, 8000, 0, 1234\n") +
                            Block("1DMaps", "Rev Limit, 2, rpm, 8000, 0, 8000\n") +
                            Block("Mapping", "Fuel, 1, ms, 25.5, 0, 8100, Engine Speed, 4, 8200\n");
    // Section names match case-insensitively and pick the kind of parameter. A key is a title, and
    // everything after the first "=" is kept, even a later "=". An unknown section or a title with
    // no matching parameter is skipped without error.
    const std::string inf =
        "[RealTime]\nEngine Speed = Live speed.\n"
        "[Notes]\nFuel = not a kind: ignored\n"
        "[MAPS]\nFuel = The fuel map.\nEngine Speed = no map has this title\n"
        "[1dmaps]\nRev Limit = The limit, with = sign, and comma.\n"
        "Engine Speed = Break points of the speed axis.\n";
    // The companion is expected to be found under each of these capitalisations.
    for (const char* name : {"c.inf", "c.INF", "c.Inf"}) {
        SCOPED_TRACE(name);
        auto e = Load(ecf, inf, name);
        EXPECT_EQ(e->param("RT_ENGINESPEED")->information, "Live speed.");
        EXPECT_EQ(e->ecu.FindPrototype("RT_ENGINESPEED")->information, "Live speed.");
        EXPECT_EQ(e->param("1D_REVLIMIT")->information, "The limit, with = sign, and comma.");
        EXPECT_EQ(e->param("2D_FUEL")->information, "The fuel map.");
        // An axis row is a one-dimensional parameter titled like its axis.
        EXPECT_EQ(e->param("AXIS_ENGINESPEED")->information, "Break points of the speed axis.");
        EXPECT_EQ(e->errors, "");
    }
    // Without a companion, the default information text stays.
    auto none = Load(ecf);
    EXPECT_EQ(none->param("RT_ENGINESPEED")->information,
              "This realtime parameter has no information associated with it.");

    test::TempDir dir;
    dir.write("abc.inf", "");
    // The ChipComment line has one field and is reported, so the comment area start stays at 0.
    dir.write("abc.INF", "");
    // When both abc.inf and abc.INF exist, the lowercase name is returned.
    EXPECT_EQ(FindLegacyCompanion(dir.file("abc.ecf")), dir.file("abc.inf"));
    dir.write("xyz.Inf", "");
    EXPECT_EQ(FindLegacyCompanion(dir.file("xyz.ECF")), dir.file("xyz.Inf"));
    // A missing companion, or a name not ending in an ECF extension, gives an empty string.
    EXPECT_EQ(FindLegacyCompanion(dir.file("nothing.ecf")), "");
    EXPECT_EQ(FindLegacyCompanion("a.ec"), "");
    EXPECT_EQ(FindLegacyCompanion("abcd"), "");
}

TEST(LegacyConfig, DuplicateNamesAreRenamedWithTheirPrototypes) {
    auto e =
        Load(Live("[One]\nTitle, a, x, 1, 0, 40\n[Two]\nTitle, b, x, 2, 0, 41\n"
                  "[Three]\nTitle, c, x, 3, 0, 42\nOther, d, x, 1, 0, 43\n"));
    // The title "Title" appears under three headings, so three live parameters would all be named
    // RT_TITLE.
    ASSERT_EQ(e->ecu.parameters.size(), 4u);
    // The last keeps the plain name and earlier ones count up backwards, so the first becomes
    // RT_TITLE_3.
    EXPECT_EQ(e->ecu.parameters[0]->name, "RT_TITLE_3");
    EXPECT_EQ(e->ecu.parameters[1]->name, "RT_TITLE_2");
    EXPECT_EQ(e->ecu.parameters[2]->name, "RT_TITLE");
    EXPECT_EQ(e->ecu.parameters[3]->name, "RT_OTHER");
    for (const char* name : {"RT_TITLE_3", "RT_TITLE_2", "RT_TITLE"}) {
        SCOPED_TRACE(name);
        // Prototypes are renamed with their parameters, so none is hidden and each group still
        // matches.
        EXPECT_FALSE(e->ecu.IsHidden(name));
        ASSERT_NE(e->ecu.FindPrototype(name), nullptr);
        EXPECT_EQ(e->ecu.FindParameter(name)->group, e->ecu.FindPrototype(name)->group);
    }
    EXPECT_EQ(e->param("RT_TITLE_2")->group, "RealTime Parameters|Two");
    // The same through the member entry point (two blocks, two lines).
    auto two = Load(Live("[A]\nTitle, a, x, 1, 0, 40\n[B]\nTitle, b, x, 1, 0, 41\n"));
    EXPECT_EQ(two->ecu.parameters[0]->name, "RT_TITLE_2");
    EXPECT_EQ(two->ecu.parameters[1]->name, "RT_TITLE");
}

TEST(LegacyConfig, EqualScalesAreShared) {
    auto e = Load(Live("Speed, a, rpm, 8000, 0, 1234\n"
                       "Speed, b, rpm, 8000, 0, 1236\n"    // equal scale: shared
                       "Speed, c, rpm, 8000.0, 0, 1238\n"  // another precision
                       "Fan, f, Bit, Off, On, 0150\n"
                       "Fan, g, Bit, Off, On, 0151\n"
                       "Fan, h, Bit, Off, On, 0250\n") +
                  Block("1DMaps", "Limit, 2, rpm, 8000, 0, 8000\n"));
    ASSERT_EQ(e->ecu.parameters.size(), 7u);
    const auto& p = e->ecu.parameters;
    // Scales are shared only when all their fields match; "8000.0" carries precision 1 and gets a
    // separate scale.
    EXPECT_EQ(p[0]->numericScale, p[1]->numericScale);
    EXPECT_NE(p[0]->numericScale, p[2]->numericScale);
    // Bit 1 at 0x50 and 0x51 gives equal string scales, while bit 2 (0250) has another mask and
    // its own scale.
    EXPECT_EQ(p[3]->stringScale, p[4]->stringScale);
    EXPECT_NE(p[3]->stringScale, p[5]->stringScale);
    // A one-dimensional map with the same range and cell width shares the live scale too.
    EXPECT_EQ(p[6]->numericScale, p[0]->numericScale);
    // Two numeric scales (precision 0 and 1) and two string scales remain.
    EXPECT_EQ(e->ecu.numericScales.size(), 2u);
    EXPECT_EQ(e->ecu.stringScales.size(), 2u);
}

TEST(LegacyConfig, ErrorsAreShownOnceAndEngineSpeedLocated) {
    test::TempDir dir;
    test::ScriptedPrompts prompts;
    CORVVirtualECU ecu(&prompts);
    const std::string path =
        dir.write("e.ecf", Live("Engine Speed, s, rpm, 8000, 0, 1234, , 2\nBad, b, x, 1, 0, 123\n"
                                "A line without commas\n"));
    // The member entry point gathers every error into one report captioned "Configuration Errors"
    // and leaves ecu.errors empty.
    ASSERT_TRUE(ecu.LoadLegacyConfiguration(path, "English"));
    EXPECT_EQ(ecu.path, path);
    ASSERT_EQ(prompts.reports.size(), 1u);
    EXPECT_EQ(prompts.reports[0].caption, "Configuration Errors");
    EXPECT_EQ(
        prompts.reports[0].details,
        "ERROR: Line 3 of block [RealTimeStart] dropped: the code [123] has neither 2 nor 4 "
        "hexadecimal digits.\n"
        "ERROR: Line 4 of block [RealTimeStart] dropped: it is not a comma-delimited line.\n");
    EXPECT_EQ(ecu.errors, "");
    // Location is the page from field 8 times 256 plus the low byte of code 1234: 2 * 256 + 0x34 =
    // 564.
    EXPECT_EQ(ecu.engineSpeed.location, 2 * 256 + 0x34);
    EXPECT_EQ(ecu.engineSpeed.bytes, 2);
}

TEST(LegacyConfig, MalformedInputIsDroppedSafely) {
    // Every block with lines that are too short, too long, unterminated or full of huge numbers.
    std::string lines;
    for (const char* l :
         {",", ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,", "x, FFFFFFFFFFFFFFFFFFFFFF",
          "x, 99999999999999999999, y, 1e999, -1e999, FFFFFFFFFFFFFFFF",
          "x, 1, u, nan, inf, FFFF, x, 99, 1, 2, 3, FFFFFFFFFFFFFFFFF, x",
          "x, 4, u, 1, 0, FFFFFFFF, x, 65535, 0, x, 65535, 1, x, 65535, 2"}) {
        lines += l;
        lines += "\n";
    }
    std::string all;
    for (const char* b : {"RealTime", "Ondrelis", "Mapping", "MappingAddress", "TrimAddress",
                          "1DMaps", "TextToHex", "Chip", "ChipComment"})
        all += Block(b, "[Name]\n" + lines);
    // The file ends inside a RealTime block that never closes.
    all += "[RealTimeStart]\nunterminated, block\n";
    auto e = Load(all, "[realtime]\n= no key\nkey =\n[maps]\nx = y\n");
    // Malformed lines must not stop loading: the load still succeeds and the problems show up as
    // errors.
    EXPECT_TRUE(e->ok);
    EXPECT_FALSE(e->errors.empty());
    // Whatever survives must keep a total within 0xFFFF bytes and a cell width of 1 to 4 bytes.
    for (const auto& p : e->ecu.parameters) {
        EXPECT_LE(p->TotalBytes(), 0xFFFFu) << p->name;
        EXPECT_GE(p->bytesPerCell, 1) << p->name;
        EXPECT_LE(p->bytesPerCell, 4) << p->name;
    }
}

TEST(LegacyConfig, DemoFixture) {
    test::ScriptedPrompts prompts;
    CORVVirtualECU ecu(&prompts);
    ASSERT_TRUE(
        ecu.LoadLegacyConfiguration(CALVORA_SOURCE_DIR "/tests/fixtures/ecf/demo.ecf", "English"));
    EXPECT_TRUE(prompts.reports.empty());
    EXPECT_EQ(ecu.properties.chipStart, 0x8000u);
    EXPECT_EQ(ecu.properties.chipLength, 0x8000u);
    EXPECT_EQ(ecu.properties.chipCommentStart, 0xFF00u);
    EXPECT_EQ(ecu.properties.chipCommentLength, 0x100u);
    // The companion is "demo.INF".
    EXPECT_EQ(ecu.FindParameter("RT_ENGINESPEED")->information,
              "Crankshaft speed measured from the trigger wheel.");
    EXPECT_EQ(ecu.FindParameter("3D_FUELMAP")->information,
              "Base injection time over speed and load.");
    EXPECT_EQ(ecu.FindParameter("1D_REVLIMIT")->information, "Fuel is cut above this speed.");
    EXPECT_EQ(ecu.engineSpeed.location, 0x34);
    EXPECT_EQ(ecu.engineSpeed.bytes, 2);
    // 8 live, 1 Ondrelis, 2 axis rows, 3 maps, 2 one-dimensional, 2 engine configuration.
    EXPECT_EQ(ecu.parameters.size(), 18u);
    EXPECT_EQ(ecu.prototypes.size(), 18u);
    for (const auto& p : ecu.parameters) EXPECT_FALSE(ecu.IsHidden(p->name)) << p->name;
    const CORVData_Parameter* ign = ecu.FindParameter("3D_IGNITIONMAP");
    ASSERT_NE(ign, nullptr);
    // The ignition map uses the same speed row as the fuel map, so both share one row parameter.
    EXPECT_EQ(ign->indexMaps[0], ecu.FindParameter("3D_FUELMAP")->indexMaps[0]);
    EXPECT_EQ(ign->group, "Maps|Ignition");
    ASSERT_NE(ecu.FindParameter("OV_KNOCKRETARD"), nullptr);
    // Collections, alarms, vectors and controls join the configuration's lists, and scales can
    // be found by name like those of an EC2 file.
    EXPECT_FALSE(ecu.collections.empty());
    ASSERT_EQ(ecu.alarms.size(), 1u);
    EXPECT_EQ(ecu.alarms[0]->baseParameter, ecu.FindParameter("OV_KNOCKRETARD"));
    ASSERT_EQ(ecu.mappingVectors.size(), 2u);
    EXPECT_EQ(ecu.mappingVectors[0]->modes.size(), 3u);
    ASSERT_EQ(ecu.mappingControls.size(), 2u);
    // The first control's default vector is the first vector object, and the second control has
    // none.
    EXPECT_EQ(ecu.mappingControls[0]->defaultVector, ecu.mappingVectors[0].get());
    EXPECT_EQ(ecu.mappingControls[1]->defaultVector, nullptr);
    // Each numeric scale is found by its name and is the very object held in the list.
    for (const auto& scale : ecu.numericScales)
        EXPECT_EQ(ecu.FindNumericScale(scale->name), scale.get());
}
