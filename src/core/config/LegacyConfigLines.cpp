// The line readers of the ECF blocks. Fields are counted from 1; hexadecimal fields are bare
// digits read with ParseHex, decimal fields plain numbers. docs/ecf-format.md shows examples.
//
// RealTimeStart (a live parameter):
//   title, text 3, units or "Bit", scale maximum or state 0 text, scale minimum or state 1 text,
//   code (2 or 4 hex digits), ["S" signed], [page], [display minimum], [display maximum],
//   [display interval]
//
// OndrelisStart (a live parameter marked as an Ondrelis variable, with an alarm):
//   fields 1-8 as a live parameter, then
//   9 alarm page (hex), 10 alarm address (hex), 11 alarm bit (decimal 1-8, bit n-1 of the byte),
//   [12 Ondrelis colour (hex)], [13 title of the live parameter shown while the bit is set]
//   The alarm has one case testing that bit of the byte at the alarm location (data class RAM);
//   the case matches when the bit is set.
//
// MappingStart (a map of 2 to 4 dimensions with its axes):
//   title, bytes per cell (1-4), units, scale maximum, scale minimum, linear address (hex),
//   then for each of 1 to 3 axes: axis title, break points (decimal), break-point address (hex).
//   The axis title names a live parameter with a numeric scale: it is the axis input, and its
//   scale and cell width serve the break points. The break points are a row "AXIS_<TITLE>" at the
//   break-point address (one per distinct row; maps with the same axis row share it), which is
//   the axis's index map. The map's cells number the product of the break points.
//
// 1DMapsStart: title, bytes per cell (1-4), units, scale maximum, scale minimum, linear address.
// TextToHexStart: title, bytes per cell (1-4), linear address, then state text, state value pairs.
// MappingAddressStart: title, address, default value, [mode address, mode flag, mode names...].
// TrimAddressStart: title, address, [address of the default vector].
// ChipStart / ChipCommentStart: start, length (first line only).

#include <algorithm>
#include <limits>

#include "config/LegacyConfigReader.h"
#include "config/ParameterAxes.h"
#include "config/ParseHex.h"
#include "config/Configuration.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

namespace calvora {

namespace {

constexpr const char* kLiveInfo = "This realtime parameter has no information associated with it.";
constexpr const char* kOneDimensionInfo =
    "This configuration map has no information associated with it.";
constexpr const char* kEngineInfo =
    "This engine configuration parameter has no information associated with it.";
constexpr const char* kMapInfo = "This map has no information associated with it.";

constexpr std::uint16_t kLayoutScalar = 0x0401;
constexpr std::uint16_t kLayoutDimensioned = 0x0804;

// Digits written after the first '.' of the scale maximum: the precision it is shown with.
std::uint16_t DecimalsWritten(std::string_view text) {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return 0;
    return static_cast<std::uint16_t>(std::min<std::size_t>(text.size() - dot - 1, 0xFFFF));
}

float ReadReal(std::string_view text) {
    return static_cast<float>(ParseLeadingDouble(text));
}

// Scale points are held in 32 signed bits; a 32-bit raw range has one point more than fits.
std::int32_t SaturatedPoints(std::uint64_t fullScale) {
    const std::uint64_t points = fullScale + 1;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::min(points, kMax));
}

// A linear numeric scale over raw 0 … fullScale.
std::unique_ptr<CORVData_ScaleInfo> LinearScale(const std::string& name, const std::string& units,
                                                const std::string& maximum,
                                                const std::string& minimum,
                                                std::uint64_t fullScale) {
    auto s = std::make_unique<CORVData_ScaleInfo>();
    s->name = name;
    s->units = units;
    s->scaleMaximum = ReadReal(maximum);
    s->scaleMinimum = ReadReal(minimum);
    s->precision = DecimalsWritten(maximum);
    s->scaleInterval = (s->scaleMaximum - s->scaleMinimum) / static_cast<float>(fullScale);
    s->scalePoints = SaturatedPoints(fullScale);
    s->displayMinimum = s->scaleMinimum;
    s->displayMaximum = s->scaleMaximum;
    s->displayInterval = s->scaleInterval;
    s->displayPoints = s->scalePoints;
    return s;
}

std::uint64_t FullScale(std::uint16_t bytesPerCell) {
    return (std::uint64_t{1} << (8 * bytesPerCell)) - 1;  // bytes per cell is 1-4 here
}

// Bytes per cell of the dimensioned blocks: a decimal 1-4. 0 when the text is anything else.
std::uint16_t CellWidth(std::string_view text) {
    const std::int64_t n = ParseLeadingInt(text);
    return n >= 1 && n <= 4 ? static_cast<std::uint16_t>(n) : 0;
}

// A linear address: page above 0xFFFF, address below. False when the page needs more than
// 16 bits.
struct Linear {
    std::uint16_t page = 0;
    std::uint64_t address = 0;
    std::uint16_t width = 0;
};

bool SplitLinear(std::string_view text, Linear& out) {
    const HexValue h = ParseHex(text);
    const std::uint64_t page = h.value > 0xFFFF ? h.value / 0x10000 : 0;
    if (page > 0xFFFF) return false;
    out.page = static_cast<std::uint16_t>(page);
    out.address = h.value > 0xFFFF ? h.value % 0x10000 : h.value;
    out.width = static_cast<std::uint16_t>(h.digits / 2);
    return true;
}

std::string LastGroupPart(const std::string& group) {
    const std::size_t bar = group.rfind('|');
    return bar == std::string::npos ? group : group.substr(bar + 1);
}

}  // namespace

bool LegacyConfigReader::Drop(const LegacyLine& l, const char* blockTag,
                              const std::string& reason) {
    m_ecu.AddError(
        Format("ERROR: Line %d of block [%s] dropped: %s.\n", l.line, blockTag, reason.c_str()));
    return false;
}

const CORVData_ScaleInfo* LegacyConfigReader::Keep(std::unique_ptr<CORVData_ScaleInfo> s) {
    if (const CORVData_ScaleInfo* equal = FindEqualScale(m_ecu.numericScales, *s)) return equal;
    return m_ecu.AppendNumericScale(std::move(s));
}

const CORVData_StringStateInfo* LegacyConfigReader::Keep(
    std::unique_ptr<CORVData_StringStateInfo> s) {
    if (const CORVData_StringStateInfo* equal = FindEqualScale(m_ecu.stringScales, *s))
        return equal;
    return m_ecu.AppendStringScale(std::move(s));
}

CORVData_Parameter* LegacyConfigReader::Add(std::unique_ptr<CORVData_Parameter> p,
                                            const std::string& info) {
    auto proto = std::make_unique<CORVData_Prototype>();
    proto->group = p->group;
    proto->title = p->title;
    proto->text3 = p->title;
    proto->information = info;
    proto->name = p->name;
    proto->dimensionCount = p->numberOfDimensions;
    p->information = info;
    CORVData_Parameter* raw = p.get();
    m_built.push_back({std::move(p), std::move(proto)});
    return raw;
}

void LegacyConfigReader::JoinCollection(CORVData_Parameter* p) {
    for (LegacyCollection& c : m_extras.collections) {
        if (c.name != p->group) continue;
        c.members.push_back(p);
        return;
    }
    LegacyCollection c;
    c.name = p->group;
    c.title = LegacyGeneratedName("CL_", LastGroupPart(p->group));
    c.members.push_back(p);
    m_extras.collections.push_back(std::move(c));
}

CORVData_Parameter* LegacyConfigReader::FindLive(const std::string& title, bool numericOnly) const {
    for (const Built& b : m_built) {
        const CORVData_Parameter& p = *b.parameter;
        if (p.numberOfDimensions != 0 || p.title != title) continue;
        if (numericOnly && !p.numericScale) continue;
        return b.parameter.get();
    }
    return nullptr;
}

CORVData_Parameter* LegacyConfigReader::FindAxisRow(const CORVData_Parameter& w) const {
    for (const Built& b : m_built) {
        const CORVData_Parameter& p = *b.parameter;
        if (p.name == w.name && p.page == w.page && p.address == w.address &&
            p.numberOfCells == w.numberOfCells && p.bytesPerCell == w.bytesPerCell &&
            p.numericScale == w.numericScale)
            return b.parameter.get();
    }
    return nullptr;
}

// ---- live parameters and Ondrelis variables ----------------------------------------------

namespace {

// What the code field of a live line says about the cell. False (with a reason) when the line
// must be dropped.
struct LiveCode {
    bool bit = false;
    std::uint64_t address = 0;
    std::uint16_t bytes = 0;
    std::uint64_t fullScale = 0;
    bool dummy = false;
    std::uint64_t mask = 0;  // the state bit of a "Bit" line
};

bool ReadLiveCode(const LegacyLine& l, LiveCode& c, std::string& reason) {
    const HexValue code = ParseHex(l.field(6));
    const std::uint64_t v = code.value;
    if (code.digits != 2 && code.digits != 4) {
        reason = Format("the code [%s] has neither 2 nor 4 hexadecimal digits", l.field(6).c_str());
        return false;
    }
    if (l.field(3) == "Bit") {
        if (code.digits != 4) {
            reason = Format("the bit code [%s] needs 4 hexadecimal digits", l.field(6).c_str());
            return false;
        }
        // The bit number is the low nibble of the high byte, counted from 1; 0 names no bit,
        // and the cell holds only 8.
        const unsigned number = static_cast<unsigned>((v / 256) & 0xF);
        if (number == 0 || number > 8) {
            reason = Format("the bit code [%s] names bit number %u of a one-byte cell",
                            l.field(6).c_str(), number);
            return false;
        }
        c.bit = true;
        c.mask = std::uint64_t{1} << (number - 1);
        c.address = v & 0xFF;
        c.bytes = 1;
        return true;
    }
    c.address = v;
    if (code.digits == 2) {
        c.bytes = 1;
        c.fullScale = 0xFF;
        return true;
    }
    const std::uint64_t low = v & 0xFF, high = (v >> 8) & 0xFF;
    if (low > 31) {
        c.bytes = high != 0 ? 2 : 1;
        c.fullScale = high != 0 ? 0xFFFF : 0xFF;
        return true;
    }
    // Codes with a low byte of 31 or less are dummy variables.
    c.dummy = true;
    if (low != 0 && low != 2) {
        c.bytes = 1;
        c.fullScale = 0xFF;
    } else {
        c.bytes = 2;
        c.fullScale = 0xFFFFFFFF;
    }
    return true;
}

}  // namespace

CORVData_Parameter* LegacyConfigReader::BuildLive(const LegacyLine& l, const char* blockTag,
                                                  const char* prefix, const std::string& group,
                                                  bool displayFields) {
    if (l.count() < 6) {
        Drop(l, blockTag, Format("it has %zu fields of the 6 required", l.count()));
        return nullptr;
    }
    LiveCode code;
    std::string reason;
    if (!ReadLiveCode(l, code, reason)) {
        Drop(l, blockTag, reason);
        return nullptr;
    }

    auto p = std::make_unique<CORVData_Parameter>(&m_ecu);
    const std::string& title = l.field(1);
    p->name = LegacyGeneratedName(prefix, title);
    p->title = title;
    p->text3 = l.field(2);
    p->group = group;
    p->address = code.address;
    p->bytesPerCell = code.bytes;
    p->addressWidth = code.bytes;
    p->numberOfCells = 1;
    p->location = 0;
    p->checkbox = 1;
    p->layoutCode = kLayoutScalar;
    p->numberOfDimensions = 0;
    p->dummy = code.dummy;
    p->isSigned = l.field(7) == "S" || l.field(7) == "s";
    p->page = static_cast<std::uint16_t>(ParseHex(l.field(8)).value);

    if (code.bit) {
        auto s = std::make_unique<CORVData_StringStateInfo>();
        s->name = LegacyGeneratedName("STRING_", title);
        s->numberOfStates = 2;
        s->texts = {l.field(4), l.field(5)};
        s->masks = {code.mask, code.mask};
        s->values = {code.mask, 0};
        s->filled = {true, true};
        p->stringScale = Keep(std::move(s));
        p->scaleKind = 1;
    } else {
        auto s = LinearScale(LegacyGeneratedName("SCALE_", title), l.field(3), l.field(4),
                             l.field(5), code.fullScale);
        if (displayFields) {
            if (l.has(9)) s->displayMinimum = ReadReal(l.field(9));
            if (l.has(10)) s->displayMaximum = ReadReal(l.field(10));
            if (l.has(11)) s->displayInterval = ReadReal(l.field(11));
        }
        p->numericScale = Keep(std::move(s));
        p->precision = p->numericScale->precision;
        p->scaleKind = 0;
    }
    return Add(std::move(p), kLiveInfo);
}

bool LegacyConfigReader::ReadLiveLine(const LegacyLine& l, const std::string& block) {
    return BuildLive(l, "RealTimeStart", "RT_", Format("RealTime Parameters|%s", block.c_str()),
                     true) != nullptr;
}

bool LegacyConfigReader::ReadOndrelisLine(const LegacyLine& l, const std::string& block) {
    constexpr const char* kTag = "OndrelisStart";
    if (l.count() < 11)
        return Drop(l, kTag, Format("it has %zu fields of the 11 required", l.count()));
    const std::uint64_t alarmPage = ParseHex(l.field(9)).value;
    if (alarmPage > 0xFFFF) return Drop(l, kTag, "the alarm page needs more than 16 bits");
    const std::int64_t bit = ParseLeadingInt(l.field(11));
    if (bit < 1 || bit > 8)
        return Drop(l, kTag, Format("the alarm bit [%s] is not 1 to 8", l.field(11).c_str()));
    // Looked up first, so that a variable never stands in for itself.
    CORVData_Parameter* replacement = l.has(13) ? FindLive(l.field(13), false) : nullptr;

    CORVData_Parameter* p =
        BuildLive(l, kTag, "OV_", Format("Ondrelis Variables|%s", block.c_str()), false);
    if (!p) return false;
    if (l.has(13) && !replacement) {
        // Reported as for any alarm; the case stays without a replacement.
        m_ecu.AddError(
            Format("ERROR: The replacement parameter [%s] cannot be found in alarm section [%s].\n",
                   l.field(13).c_str(), p->name.c_str()));
    }
    p->ondrelisVariable = true;
    p->ondrelisColour = static_cast<std::uint32_t>(ParseHex(l.field(12)).value);

    LegacyAlarm alarm;
    alarm.base = p;
    LegacyAlarmCase c;
    c.page = static_cast<std::uint16_t>(alarmPage);
    c.location = 0;
    c.address = ParseHex(l.field(10)).value;
    c.mask = std::uint64_t{1} << (bit - 1);
    c.value = c.mask;
    c.replacement = replacement;
    alarm.cases.push_back(c);
    m_extras.alarms.push_back(std::move(alarm));
    return true;
}

// ---- maps, one-dimensional maps and engine configuration ---------------------------------

bool LegacyConfigReader::ReadMapLine(const LegacyLine& l, const std::string& block) {
    constexpr const char* kTag = "MappingStart";
    if (l.count() < 9 || (l.count() - 6) % 3 != 0 || l.count() > 15)
        return Drop(
            l, kTag,
            Format("it has %zu fields; a map has 6 and 3 for each of 1 to 3 axes", l.count()));
    const std::uint16_t bytes = CellWidth(l.field(2));
    if (bytes == 0)
        return Drop(l, kTag, Format("bytes per cell [%s] is not 1 to 4", l.field(2).c_str()));
    Linear where;
    if (!SplitLinear(l.field(6), where)) return Drop(l, kTag, "the address is beyond 32 bits");

    struct Axis {
        CORVData_Parameter* input;
        std::int32_t points;
        Linear row;
    };
    const std::size_t axes = (l.count() - 6) / 3;
    std::vector<Axis> found;
    std::uint64_t cells = 1;
    for (std::size_t a = 0; a < axes; ++a) {
        const std::size_t f = 7 + 3 * a;
        Axis axis{};
        axis.input = FindLive(l.field(f), true);
        if (!axis.input)
            return Drop(l, kTag,
                        Format("the axis [%s] names no live parameter with a numeric "
                               "scale",
                               l.field(f).c_str()));
        const std::int64_t points = ParseLeadingInt(l.field(f + 1));
        if (points < 1 || points > 0xFFFF ||
            points * axis.input->bytesPerCell > std::int64_t{kMaxParameterBytes})
            return Drop(l, kTag,
                        Format("the axis [%s] has %s break points", l.field(f).c_str(),
                               l.field(f + 1).c_str()));
        axis.points = static_cast<std::int32_t>(points);
        if (!SplitLinear(l.field(f + 2), axis.row))
            return Drop(l, kTag, "a break-point address is beyond 32 bits");
        cells *= static_cast<std::uint64_t>(points);  // at most 65535^3: no overflow
        found.push_back(axis);
    }
    if (cells * bytes > kMaxParameterBytes)
        return Drop(l, kTag,
                    Format("its %llu cells do not fit one data buffer",
                           static_cast<unsigned long long>(cells)));

    const std::string& title = l.field(1);
    const std::uint16_t dims = static_cast<std::uint16_t>(axes + 1);
    const std::string group = Format("Maps|%s", block.c_str());

    // The break-point rows, one per distinct row.
    std::vector<CORVData_Parameter*> rows;
    std::vector<const CORVData_ScaleInfo*> axisScales;
    for (const Axis& axis : found) {
        const CORVData_ScaleInfo& live = *axis.input->numericScale;
        auto scale = std::make_unique<CORVData_ScaleInfo>(live);
        scale->name = LegacyGeneratedName("SCALE_AXIS_", axis.input->title);
        scale->scalePoints = axis.points;
        scale->displayPoints = axis.points;
        axisScales.push_back(Keep(std::move(scale)));

        auto row = std::make_unique<CORVData_Parameter>(&m_ecu);
        row->name = LegacyGeneratedName("AXIS_", axis.input->title);
        row->title = axis.input->title;
        row->text3 = axis.input->title;
        row->group = group;
        row->page = axis.row.page;
        row->address = axis.row.address;
        row->addressWidth = axis.row.width;
        row->bytesPerCell = axis.input->bytesPerCell;
        row->isSigned = axis.input->isSigned;
        row->numberOfCells = static_cast<std::uint64_t>(axis.points);
        row->numberOfDimensions = 1;
        row->layoutCode = kLayoutDimensioned;
        row->numericScale = axis.input->numericScale;
        row->precision = row->numericScale->precision;
        if (CORVData_Parameter* shared = FindAxisRow(*row)) {
            rows.push_back(shared);
            continue;
        }
        rows.push_back(Add(std::move(row), kMapInfo));
    }

    auto p = std::make_unique<CORVData_Parameter>(&m_ecu);
    p->name = LegacyGeneratedName(Format("%uD_", static_cast<unsigned>(dims)).c_str(), title);
    p->title = title;
    p->text3 = title;
    p->group = group;
    p->page = where.page;
    p->address = where.address;
    p->addressWidth = where.width;
    p->bytesPerCell = bytes;
    p->numberOfCells = cells;
    p->numberOfDimensions = dims;
    p->isMap = true;
    p->layoutCode = kLayoutDimensioned;
    p->numericScale = Keep(LinearScale(LegacyGeneratedName("SCALE_", title), l.field(3), l.field(4),
                                       l.field(5), FullScale(bytes)));
    p->precision = p->numericScale->precision;
    AllocateAxes(*p);
    for (std::size_t a = 0; a < axes; ++a) {
        p->axisScales[a] = axisScales[a];
        p->axisParameters[a] = found[a].input;
        p->indexMaps[a] = rows[a];
        p->axisGroup[a] = found[a].input->group;
        p->axisTitle[a] = found[a].input->title;
        p->axisText3[a] = rows[a]->name;  // MakeNamesUnique follows a renamed row
    }
    // No live parameter shows a legacy map's output: the output axis is the map itself.
    const std::size_t last = dims - 1u;
    p->axisScales[last] = p->numericScale;
    p->axisGroup[last] = p->group;
    p->axisTitle[last] = p->title;
    p->axisText3[last] = p->title;
    Add(std::move(p), kMapInfo);
    return true;
}

bool LegacyConfigReader::ReadOneDimensionLine(const LegacyLine& l, const std::string& block) {
    constexpr const char* kTag = "1DMapsStart";
    if (l.count() < 6)
        return Drop(l, kTag, Format("it has %zu fields of the 6 required", l.count()));
    const std::uint16_t bytes = CellWidth(l.field(2));
    if (bytes == 0)
        return Drop(l, kTag, Format("bytes per cell [%s] is not 1 to 4", l.field(2).c_str()));
    Linear where;
    if (!SplitLinear(l.field(6), where)) return Drop(l, kTag, "the address is beyond 32 bits");

    auto p = std::make_unique<CORVData_Parameter>(&m_ecu);
    const std::string& title = l.field(1);
    p->name = LegacyGeneratedName("1D_", title);
    p->title = title;
    p->text3 = title;
    p->group = Format("Configuration Maps|%s", block.c_str());
    p->page = where.page;
    p->address = where.address;
    p->addressWidth = where.width;
    p->bytesPerCell = bytes;
    p->numberOfCells = 1;
    p->numberOfDimensions = 1;
    p->layoutCode = kLayoutDimensioned;
    p->numericScale = Keep(LinearScale(LegacyGeneratedName("SCALE_", title), l.field(3), l.field(4),
                                       l.field(5), FullScale(bytes)));
    p->precision = p->numericScale->precision;
    JoinCollection(Add(std::move(p), kOneDimensionInfo));
    return true;
}

bool LegacyConfigReader::ReadEngineConfigurationLine(const LegacyLine& l,
                                                     const std::string& block) {
    constexpr const char* kTag = "TextToHexStart";
    if (l.count() < 5)
        return Drop(l, kTag, Format("it has %zu fields; at least one state needs 5", l.count()));
    const std::uint16_t bytes = CellWidth(l.field(2));
    if (bytes == 0)
        return Drop(l, kTag, Format("bytes per cell [%s] is not 1 to 4", l.field(2).c_str()));
    Linear where;
    if (!SplitLinear(l.field(3), where)) return Drop(l, kTag, "the address is beyond 32 bits");
    const std::size_t states = (l.count() - 3) / 2;  // a lone last field has no value: unused
    if (states > 0xFFFF) return Drop(l, kTag, "it has more states than a scale can hold");

    const std::string& title = l.field(1);
    auto s = std::make_unique<CORVData_StringStateInfo>();
    s->name = LegacyGeneratedName("STRING_", title);
    s->numberOfStates = static_cast<std::uint16_t>(states);
    for (std::size_t i = 0; i < states; ++i) {
        s->texts.push_back(l.field(4 + 2 * i));
        s->values.push_back(ParseHex(l.field(5 + 2 * i)).value);
        s->masks.push_back(~std::uint64_t{0});
        s->filled.push_back(true);
    }

    auto p = std::make_unique<CORVData_Parameter>(&m_ecu);
    p->name = LegacyGeneratedName("1D_", title);
    p->title = title;
    p->text3 = title;
    p->group = block.empty() ? std::string("Engine Configuration")
                             : Format("Engine Configuration|%s", block.c_str());
    p->page = where.page;
    p->address = where.address;
    p->addressWidth = where.width;
    p->bytesPerCell = bytes;
    p->numberOfCells = 1;
    p->numberOfDimensions = 1;
    p->layoutCode = kLayoutDimensioned;
    p->stringScale = Keep(std::move(s));
    p->scaleKind = 1;
    JoinCollection(Add(std::move(p), kEngineInfo));
    return true;
}

// ---- mapping vectors, mapping controls, chip areas ------------------------------------------

bool LegacyConfigReader::ReadVectorLine(const LegacyLine& l) {
    if (l.count() < 3)
        return Drop(l, "MappingAddressStart",
                    Format("it has %zu fields of the 3 required", l.count()));
    LegacyVector v;
    v.title = l.field(1);
    v.name = LegacyGeneratedName("VC_", v.title);
    v.address = ParseHex(l.field(2)).value;
    v.defaultValue = ParseHex(l.field(3)).value;
    v.numberOfBytes = 1;
    if (l.has(4) && l.has(5)) {
        v.modeAddress = ParseHex(l.field(4)).value;
        v.modeNumberOfBytes = 1;
        v.defaultModeValue = 1;
        for (std::size_t f = 6; f <= l.count(); ++f)
            v.modes.push_back({l.field(f), static_cast<std::uint32_t>(f - 5)});
    }
    m_extras.vectors.push_back(std::move(v));
    return true;
}

bool LegacyConfigReader::ReadControlLine(const LegacyLine& l) {
    if (l.count() < 2)
        return Drop(l, "TrimAddressStart",
                    Format("it has %zu fields of the 2 required", l.count()));
    LegacyMappingControl c;
    c.title = l.field(1);
    c.name = LegacyGeneratedName("MC_", c.title);
    c.address = ParseHex(l.field(2)).value;
    // An empty third field (a trailing comma) names no vector rather than address 0.
    if (l.has(3)) {
        const std::uint64_t wanted = ParseHex(l.field(3)).value;
        for (std::size_t i = 0; i < m_extras.vectors.size(); ++i) {
            if (m_extras.vectors[i].address != wanted) continue;
            c.defaultVector = static_cast<int>(i);
            break;
        }
    }
    m_extras.controls.push_back(std::move(c));
    return true;
}

bool LegacyConfigReader::ReadChipLine(const LegacyLine& l, bool comment) {
    const char* tag = comment ? "ChipCommentStart" : "ChipStart";
    if (l.count() < 2)
        return Drop(l, tag, Format("it has %zu fields of the 2 required", l.count()));
    const std::uint64_t start = ParseHex(l.field(1)).value;
    const std::uint64_t length = ParseHex(l.field(2)).value;
    ConfigProperties& p = m_ecu.properties;
    (comment ? p.chipCommentStart : p.chipStart) = start;
    (comment ? p.chipCommentLength : p.chipLength) = length;
    return true;
}

}  // namespace calvora
