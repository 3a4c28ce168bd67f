// Loading of ECF files: the blocks, the companion file of information texts, unique names.

#include "config/LegacyConfig.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "config/LegacyConfigReader.h"
#include "config/Configuration.h"
#include "platform/AtomicFile.h"
#include "platform/Text.h"

namespace calvora {

namespace {

// Each kind selects one line reader in the switch of ReadBlocks; Chip and Comment also end their
// section after the first line read.
enum class Block {
    Live,
    Ondrelis,
    Maps,
    Vectors,
    Controls,
    OneDimension,
    EngineConfig,
    Chip,
    Comment
};

// open is also the tag named in every drop message of the block, and close ends the section that
// FindSection looks for.
struct BlockTags {
    Block block;
    const char* open;
    const char* close;
};

// The blocks in the order they are read: live parameters first, because maps and Ondrelis
// alarms refer to them by title; vectors before controls, which select a default vector.
constexpr std::array<BlockTags, 9> kBlocks = {{
    {Block::Live, "RealTimeStart", "RealTimeEnd"},
    {Block::Ondrelis, "OndrelisStart", "OndrelisEnd"},
    {Block::Maps, "MappingStart", "MappingEnd"},
    {Block::Vectors, "MappingAddressStart", "MappingAddressEnd"},
    {Block::Controls, "TrimAddressStart", "TrimAddressEnd"},
    {Block::OneDimension, "1DMapsStart", "1DMapsEnd"},
    {Block::EngineConfig, "TextToHexStart", "TextToHexEnd"},
    {Block::Chip, "ChipStart", "ChipEnd"},
    {Block::Comment, "ChipCommentStart", "ChipCommentEnd"},
}};

// Collects the fields of the comma-delimited line that starts at tokens[i] (a ListStart) and
// leaves i on its last token. False when the line is not closed by a ListEnd.
bool CollectLine(TokenSpan tokens, std::size_t& i, LegacyLine& out) {
    out.fields.clear();
    // Token lines count from 0; the stored number counts from 1, as the error messages print it.
    out.line = tokens[i].line() + 1;
    std::size_t k = i + 1;
    while (k < tokens.size() && tokens[k].is(CORVFileToken::ListParameter))
        out.fields.emplace_back(tokens[k++].text());
    const bool complete = k < tokens.size() && tokens[k].is(CORVFileToken::ListEnd);
    // When the line is not closed, i is left one before the token that broke it, so the caller's
    // ++i reads that token next. For ListStart, ListParameter, ListParameter, Tag: k stops at 3, i
    // becomes 2, and the Tag is handled on the next pass.
    i = complete ? k : k - 1;
    return complete;
}

}  // namespace

const std::string& LegacyLine::field(std::size_t n) const {
    static const std::string kEmpty;
    // Fields count from 1, so field(0) and any number past the count give the shared empty string,
    // and optional trailing fields read as empty. With fields {"A","B"}, field(2) is "B" and
    // field(3) is "".
    return n >= 1 && n <= fields.size() ? fields[n - 1] : kEmpty;
}

// Only spaces are removed; every other character is kept, upper-cased. Prefix "RT_" and text
// "Boost Pressure" give "RT_BOOSTPRESSURE".
std::string LegacyGeneratedName(const char* prefix, std::string_view text) {
    std::string name = prefix;
    for (char c : text)
        if (c != ' ') name += AsciiUpper(c);
    return name;
}

void LegacyConfigReader::ReadBlocks(TokenSpan tokens) {
    // Sections are read in the order of kBlocks, not the order of the file, so a reader can look
    // up what earlier blocks built. A block whose section is not found is skipped.
    for (const BlockTags& b : kBlocks) {
        TokenSpan section;
        if (!FindSection(tokens, b.open, b.close, section)) continue;
        std::string blockName;
        LegacyLine line;
        for (std::size_t i = 0; i < section.size(); ++i) {
            const CORVFileTokenView& t = section[i];
            // A Tag names the sub-block that the lines after it belong to, until the next Tag;
            // lines before any Tag get an empty name.
            if (t.is(CORVFileToken::Tag)) {
                blockName = t.text();
                continue;
            }
            // Tokens that are neither tags nor list starts are skipped; only Line and VariableTag
            // tokens are reported.
            if (!t.is(CORVFileToken::ListStart)) {
                // A line without a comma cannot be a line of any block.
                if (t.is(CORVFileToken::Line) || t.is(CORVFileToken::VariableTag)) {
                    m_ecu.AddError(
                        Format("ERROR: Line %d of block [%s] dropped: it is not a "
                               "comma-delimited line.\n",
                               t.line() + 1, b.open));
                }
                continue;
            }
            // CollectLine moves i past the line's fields whether or not the line is complete.
            if (!CollectLine(section, i, line)) {
                Drop(line, b.open, "the line is incomplete");
                continue;
            }
            switch (b.block) {
                case Block::Live:
                    ReadLiveLine(line, blockName);
                    break;
                case Block::Ondrelis:
                    ReadOndrelisLine(line, blockName);
                    break;
                case Block::Maps:
                    ReadMapLine(line, blockName);
                    break;
                case Block::Vectors:
                    ReadVectorLine(line);
                    break;
                case Block::Controls:
                    ReadControlLine(line);
                    break;
                case Block::OneDimension:
                    ReadOneDimensionLine(line, blockName);
                    break;
                case Block::EngineConfig:
                    ReadEngineConfigurationLine(line, blockName);
                    break;
                case Block::Chip:
                    ReadChipLine(line, false);
                    break;
                case Block::Comment:
                    ReadChipLine(line, true);
                    break;
            }
            // Only the first line of the chip blocks counts.
            if (b.block == Block::Chip || b.block == Block::Comment) break;
        }
    }
}

// A Tag picks the dimension range its entries apply to: realtime 0, 1dmaps 1, maps 2 to 4. An
// unknown tag turns matching off until a known one. Each VariableTag followed by VariableData
// gives a title and its text. The text goes to the first built entry with that title in range, on
// both its prototype and its parameter. It must run before Commit, while m_built still holds them.
void LegacyConfigReader::ReadCompanion(TokenSpan tokens) {
    bool selected = false;
    std::uint16_t minDims = 0, maxDims = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const CORVFileTokenView& t = tokens[i];
        if (t.is(CORVFileToken::Tag)) {
            const std::string kind = AsciiLower(t.text());
            selected = true;
            if (kind == "realtime")
                minDims = maxDims = 0;
            else if (kind == "1dmaps")
                minDims = maxDims = 1;
            else if (kind == "maps")
                minDims = 2, maxDims = 4;
            else
                selected = false;
            continue;
        }
        if (!selected || !t.is(CORVFileToken::VariableTag) || i + 1 >= tokens.size() ||
            !tokens[i + 1].is(CORVFileToken::VariableData))
            continue;
        const std::string_view title = t.text();
        // ++i consumes the data token, so it is not taken as the next entry.
        const std::string_view text = tokens[++i].text();
        for (Built& b : m_built) {
            CORVData_Prototype& proto = *b.prototype;
            if (proto.title != title || proto.dimensionCount < minDims ||
                proto.dimensionCount > maxDims)
                continue;
            proto.information = text;
            b.parameter->information = text;
            break;
        }
    }
}

// Names are counted first, and then each duplicate is renamed with the number of entries still
// sharing the name. For three parameters named A, the first becomes A_3, the second A_2, and the
// last keeps A.
void LegacyConfigReader::MakeNamesUnique() {
    std::unordered_map<std::string, std::size_t> count;
    for (const Built& b : m_built) ++count[b.parameter->name];
    for (Built& b : m_built) {
        std::string& name = b.parameter->name;
        const std::size_t others = count[name] - 1;
        if (others == 0) continue;
        --count[name];
        // The new name is counted too, so a later parameter that already has that name is renamed
        // in turn.
        name = Format("%s_%zu", name.c_str(), others + 1);
        ++count[name];
        // The prototype follows, or the renamed parameter would have none and be hidden.
        b.prototype->name = name;
    }
    // A map names each axis's break-point row in its axis texts.
    for (Built& b : m_built) {
        CORVData_Parameter& p = *b.parameter;
        // Both sizes bound the loop. indexMaps point at rows whose names may have just changed, so
        // axisText3 is refreshed only after every rename.
        for (std::size_t a = 0; a < p.indexMaps.size() && a < p.axisText3.size(); ++a)
            if (p.indexMaps[a]) p.axisText3[a] = p.indexMaps[a]->name;
    }
}

// Each prototype goes in just before its parameter, in the order built. Only ownership moves, so
// the pointers held in extras still address the same objects. The emptied entries are then
// cleared.
void LegacyConfigReader::Commit() {
    for (Built& b : m_built) {
        m_ecu.AppendPrototype(std::move(b.prototype));
        m_ecu.AppendParameter(std::move(b.parameter));
    }
    m_built.clear();
}

std::string FindLegacyCompanion(const std::string& path) {
    namespace fs = std::filesystem;
    // Four characters or fewer cannot hold a name, a dot and a three-character extension.
    if (path.size() <= 4) return {};
    // The last three characters are replaced whatever they are: "cal.ecf" gives "cal.inf".
    const std::string exact = path.substr(0, path.size() - 3) + "inf";
    std::error_code ec;
    // The error_code overloads turn file-system failures into "not found" rather than exceptions.
    if (fs::is_regular_file(exact, ec)) return exact;

    // Linux names are case-sensitive; the companion may be written "abc.INF".
    const fs::path wanted(exact);
    const std::string wantedName = wanted.filename().string();
    if (wantedName.size() < 3) return {};
    const std::string_view stem(wantedName.data(), wantedName.size() - 3);
    fs::path folder = wanted.parent_path();
    if (folder.empty()) folder = ".";
    std::vector<std::string> found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // A match has the same length and the same stem byte for byte, and ends in "inf" in any
        // case.
        if (name.size() != wantedName.size()) continue;
        if (std::string_view(name).substr(0, stem.size()) != stem) continue;
        if (!EqualsNoCase(std::string_view(name).substr(stem.size()), "inf")) continue;
        if (!it->is_regular_file(ec)) continue;
        found.push_back(name);
    }
    if (found.empty()) return {};
    std::sort(found.begin(), found.end());  // the same choice whatever the folder order
    return (wanted.parent_path() / found.front()).string();
}

bool LoadLegacyConfiguration(CORVConfiguration& ecu, const std::string& path,
                             const std::string& language, LegacyConfigExtras* extras) {
    (void)language;  // nothing in an ECF file depends on the language
    // The order matters: blocks, then companion texts, then unique names, then Commit. The checks
    // after it work on the committed lists.
    ecu.errors.clear();
    // The tokens view the bytes of the file they came from, kept until they are read.
    std::string bytes;
    std::vector<CORVFileTokenView> tokens;
    if (ReadWholeFile(path, bytes)) TokeniseText(bytes, false, 0, tokens);
    // An unreadable or empty file returns false before the configuration's path is set.
    if (tokens.empty()) return false;
    ecu.path = path;

    LegacyConfigExtras local;
    // Without extras, collections, alarms, vectors and controls go to local and are discarded on
    // return.
    LegacyConfigReader reader(ecu, extras ? *extras : local);
    reader.ReadBlocks(TokenSpan(tokens));

    const std::string companion = FindLegacyCompanion(path);
    if (!companion.empty()) {
        // bytes is overwritten by the companion, so the old views are dropped first. An unreadable
        // companion leaves tokens empty, and ReadCompanion then does nothing.
        tokens.clear();
        if (ReadWholeFile(companion, bytes)) TokeniseText(bytes, true, 0, tokens);
        reader.ReadCompanion(TokenSpan(tokens));
    }
    reader.MakeNamesUnique();
    reader.Commit();

    ecu.CheckAreaLengths();
    ecu.ShowErrors();
    ecu.LocateEngineSpeed();
    return true;
}

namespace {

// The collections, alarms, vectors and controls of an ECF file join the configuration's lists.
void AdoptExtras(CORVConfiguration& ecu, LegacyConfigExtras& extras) {
    for (LegacyCollection& c : extras.collections) {
        auto out = std::make_unique<CORVData_Collection>();
        out->name = std::move(c.name);
        out->title = std::move(c.title);
        out->members = std::move(c.members);
        ecu.collections.push_back(std::move(out));
    }
    for (LegacyAlarm& a : extras.alarms) {
        // An alarm with no base parameter is not adopted.
        if (!a.base) continue;
        auto out = std::make_unique<CORVData_Switch>();
        // Current and base start equal; EvaluateAlarm runs once every case is in place.
        out->baseParameter = out->currentParameter = a.base;
        out->popup = a.popup;
        for (const LegacyAlarmCase& c : a.cases) {
            AlarmCase k;
            k.page = c.page;
            k.location = c.location;
            k.address = c.address;
            k.mask = c.mask;
            k.value = c.value;
            k.replacement = c.replacement;
            out->cases.push_back(k);
        }
        EvaluateAlarm(*out);
        ecu.alarms.push_back(std::move(out));
    }
    // Raw pointers in the order of extras.vectors, so that a control's defaultVector index finds
    // its vector here.
    std::vector<CORVData_Vector*> vectors;
    for (LegacyVector& v : extras.vectors) {
        auto out = std::make_unique<CORVData_Vector>();
        out->name = std::move(v.name);
        out->title = std::move(v.title);
        out->numberOfBytes = v.numberOfBytes;
        out->page = v.page;
        out->location = v.location;
        out->address = v.address;
        out->modeNumberOfBytes = v.modeNumberOfBytes;
        out->modePage = v.modePage;
        out->modeLocation = v.modeLocation;
        out->modeAddress = v.modeAddress;
        out->defaultValue = v.defaultValue;
        out->defaultModeValue = v.defaultModeValue;
        out->map = std::move(v.map);
        out->type = std::move(v.type);
        out->minimum = v.minimum;
        out->maximum = v.maximum;
        out->range = v.range;
        for (LegacyVectorMode& m : v.modes) out->modes.push_back({std::move(m.name), m.value});
        vectors.push_back(out.get());
        ecu.mappingVectors.push_back(std::move(out));
    }
    for (LegacyMappingControl& c : extras.controls) {
        auto out = std::make_unique<CORVData_MappingControl>();
        out->name = std::move(c.name);
        out->title = std::move(c.title);
        out->page = c.page;
        out->location = c.location;
        out->address = c.address;
        // -1 or an index past the vectors leaves the control without a default vector.
        if (c.defaultVector >= 0 && static_cast<std::size_t>(c.defaultVector) < vectors.size())
            out->defaultVector = vectors[static_cast<std::size_t>(c.defaultVector)];
        ecu.mappingControls.push_back(std::move(out));
    }
}

}  // namespace

bool CORVConfiguration::LoadLegacyConfiguration(const std::string& filePath,
                                             const std::string& language) {
    LegacyConfigExtras extras;
    // Extras are adopted only after a successful load; a failed load adopts nothing.
    if (!calvora::LoadLegacyConfiguration(*this, filePath, language, &extras)) return false;
    AdoptExtras(*this, extras);
    return true;
}

}  // namespace calvora
