/*
 * Loads configuration text into CORVConfiguration section by section. The text is first scanned
 * once for its tag lines. Then, for each known section in a fixed order, the lines between its
 * opening tag and its "end" tag are tokenised and handed to that section's reader, so each reader
 * runs after every section listed before it, whatever order the file uses. Once all sections are
 * read, area lengths are checked, the collected errors are reported once, and the engine speed
 * parameter is located.
 */
#include <array>

#include "config/ParseHex.h"
#include "config/Configuration.h"
#include "platform/AtomicFile.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

namespace calvora {

namespace {

// The sections in the order they are processed, whatever their order in the file.
enum class Section {
    Properties,
    ParameterPrototypes,
    NumericScales,
    StringScales,
    ParameterDefinitions,
    Collections,
    Alarms,
    SpecialFunctions,
    MappingVectors,
    MappingControls,
    SetupPrototypes,
    SetupDefinitions,
    MapPrograms,
    Triggers,
    Variants,
    IncrementalDefaults,
    SpecialInterfacePrototypes,
    Matrices,
};

// Pairs a section with the tag text that opens it; the closing tag is "end " followed by the same
// text.
struct SectionName {
    Section section;
    const char* name;
};

// LoadText follows this array's order, not the enum's. It lists each of the 18 sections once.
constexpr std::array<SectionName, 18> kSections = {{
    {Section::Properties, "PROPERTIES"},
    {Section::ParameterPrototypes, "PARAMETER PROTOTYPES"},
    {Section::NumericScales, "NUMERIC SCALES"},
    {Section::StringScales, "STRING SCALES"},
    {Section::ParameterDefinitions, "PARAMETER DEFINITIONS"},
    {Section::Collections, "COLLECTIONS"},
    {Section::Alarms, "ALARMS"},
    {Section::SpecialFunctions, "SPECIAL FUNCTIONS"},
    {Section::MappingVectors, "MAPPING VECTORS"},
    {Section::MappingControls, "MAPPING CONTROLS"},
    {Section::SetupPrototypes, "SETUP PROTOTYPES"},
    {Section::SetupDefinitions, "SETUP DEFINITIONS"},
    {Section::MapPrograms, "MAP PROGRAMS"},
    {Section::Triggers, "TRIGGERS"},
    {Section::Variants, "VARIANTS"},
    {Section::IncrementalDefaults, "INCREMENTAL DEFAULTS"},
    {Section::SpecialInterfacePrototypes, "SPECIAL INTERFACE PROTOTYPES"},
    {Section::Matrices, "MATRICES"},
}};

// Splits a reserved-field format on ';' into trimmed, upper-cased words and drops empty pieces.
// For example, "a;;b;" gives {"A", "B"}, and an empty value gives no words.
std::vector<std::string> SplitReservedFormat(std::string_view value) {
    std::vector<std::string> words;
    std::size_t start = 0;
    // Using <= lets a value that ends in ';' run once more on the empty tail, which is then
    // dropped.
    while (start <= value.size()) {
        std::size_t semi = value.find(';', start);
        std::string_view piece = value.substr(
            start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
        std::string word = AsciiUpper(TrimControl(piece));
        if (!word.empty()) words.push_back(std::move(word));
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    // The first "MOD" after the first word moves to the front and the other words keep their
    // order, so {"A", "MOD", "B"} becomes {"MOD", "A", "B"}. A leading MOD stays where it is, and
    // only one MOD is moved.
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "MOD") {
            std::string mod = std::move(words[i]);
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
            words.insert(words.begin(), std::move(mod));
            break;
        }
    }
    return words;
}

}  // namespace

// Reads tag/data token pairs; a tag not followed by data is skipped, and unknown keys are ignored.
// Fields whose keys are absent keep their earlier values, except chipIdLength, which is reset to 0
// first.
void CORVConfiguration::ReadProperties(TokenSpan tokens) {
    ConfigProperties& p = properties;
    p.chipIdLength = 0;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (!tokens[i].is(CORVFileToken::VariableTag) ||
            !tokens[i + 1].is(CORVFileToken::VariableData))
            continue;
        const std::string_view key = tokens[i].text();
        const std::string_view value = tokens[i + 1].text();
        // Steps past the data token just consumed.
        ++i;
        // Every value is parsed as hex before the key is known. hex16 keeps only the low 16 bits,
        // so 0x12345 gives 0x2345. Log Memory Size is read as a decimal number instead. ECU
        // Logging must equal "TRUE" exactly, while Enable Production Chip ignores case.
        const std::uint64_t hex = ParseHex(value).value;
        const auto hex16 = static_cast<std::uint16_t>(hex);
        if (key == "Chip Start")
            p.chipStart = hex;
        else if (key == "Chip Length")
            p.chipLength = hex;
        else if (key == "Chip Comment Start")
            p.chipCommentStart = hex;
        else if (key == "Chip Comment Length")
            p.chipCommentLength = hex;
        else if (key == "Chip ID Page")
            p.chipIdPage = hex16;
        else if (key == "Chip ID Address")
            p.chipIdAddress = hex;
        else if (key == "Chip ID Length")
            p.chipIdLength = hex16;
        else if (key == "ECU Logging")
            p.ecuLogging = (value == "TRUE");
        else if (key == "Log Start Page")
            p.logStartPage = hex16;
        else if (key == "Log Condition Offset")
            p.logConditionOffset = hex16;
        else if (key == "Log Info Offset")
            p.logInfoOffset = hex16;
        else if (key == "Log Parameter Offset")
            p.logParameterOffset = hex16;
        else if (key == "Log Data Offset")
            p.logDataOffset = hex16;
        else if (key == "Log Memory Size")
            p.logMemorySize = static_cast<std::uint16_t>(ParseLeadingInt32(value));
        else if (key == "Log ECU Page")
            p.logEcuPage = hex16;
        else if (key == "Key Page") {
            // Either of the two keys marks the pin location as given. The reserved field, access
            // field and production key flags below work the same way.
            p.keyPage = hex16;
            p.pinLocationGiven = true;
        } else if (key == "Key Address") {
            p.keyAddress = hex16;
            p.pinLocationGiven = true;
        } else if (key == "Chip Reserved Field Start") {
            p.reservedFieldStart = hex;
            p.reservedFieldGiven = true;
        } else if (key == "Chip Reserved Field Length") {
            p.reservedFieldLength = hex;
            p.reservedFieldGiven = true;
        } else if (key == "Chip Reserved Field Format") {
            p.reservedFieldFormat = SplitReservedFormat(value);
            p.reservedFieldGiven = true;
        } else if (key == "Chip Access Field Page") {
            p.accessFieldPage = hex16;
            p.accessFieldGiven = true;
        } else if (key == "Chip Access Field Address") {
            p.accessFieldAddress = hex;
            p.accessFieldGiven = true;
        } else if (key == "Enable Production Chip")
            p.enableProductionChip = EqualsNoCase(value, "true");
        else if (key == "Production Chip Segment")
            p.productionChipSegment = hex16;
        else if (key == "Production Chip Address")
            p.productionChipAddress = static_cast<std::uint32_t>(hex);
        else if (key == "Production Key Offset") {
            p.productionKeyOffset = static_cast<std::uint32_t>(hex);
            p.productionKeyGiven = true;
        } else if (key == "Production Key Value") {
            p.productionKeyValue = static_cast<std::uint8_t>(hex);
            p.productionKeyGiven = true;
        }
    }
}

// Clears errors, reads the whole file and loads it. Returns false when the file cannot be read or
// contains no token.
bool CORVConfiguration::LoadConfiguration(const std::string& filePath, const std::string& language) {
    errors.clear();
    // One read of the whole file; every token of the load is a view into these bytes.
    std::string bytes;
    if (!ReadWholeFile(filePath, bytes)) return false;
    return LoadText(bytes, filePath, language);
}

// Loads from text the caller holds; filePath is only recorded. The tokens read during the load are
// views into bytes.
bool CORVConfiguration::LoadConfigurationText(std::string_view bytes, const std::string& filePath,
                                           const std::string& language) {
    errors.clear();
    return LoadText(bytes, filePath, language);
}

namespace {

// A tag line of the file: the tag's text and the bytes from the start of its line to the end of
// the file, which is where a section ends or, for the line after it, begins.
struct TagLine {
    std::string_view text;
    // lineStart is the offset of the tag line itself, where a section closed by this tag ends.
    std::size_t lineStart = 0;
    // nextLine is the offset just past the tag line, where a section opened by this tag begins.
    std::size_t nextLine = 0;
    std::uint32_t index = 0;  // the tag's line number
};

// The tag lines of the file, and whether any line gives a token at all.
bool ScanTags(std::string_view bytes, std::vector<TagLine>& tags) {
    bool anyToken = false;
    std::size_t pos = 0;
    std::uint32_t index = 0;
    std::string_view line;
    // index counts every line, blank ones included, so it is the tag's line number from 0. start
    // keeps the line's offset before NextTextLine moves pos to the next line.
    for (std::size_t start = 0; NextTextLine(bytes, pos, line); start = pos, ++index) {
        const std::size_t first = TokenStart(line);
        // Lines without a token are skipped. A tag line is one whose first token begins with '['.
        if (first == std::string_view::npos) continue;
        anyToken = true;
        if (line[first] == '[') tags.push_back({TagText(line, first), start, pos, index});
    }
    return anyToken;
}

// The section between the (last) opening tag before the first closing tag, and that closing
// tag: the lines from the one after the opening tag up to the closing tag's line. False when
// either tag is missing.
bool FindSectionLines(const std::vector<TagLine>& tags, std::string_view name,
                      std::string_view endName, const TagLine*& open, const TagLine*& close) {
    // open follows the latest opening tag, and the first closing tag decides the result. Tags [X],
    // [X], [end X] select the second [X]. An [end X] before any [X] fails even if an [X] comes
    // later. On failure, close is left untouched.
    open = nullptr;
    for (const TagLine& t : tags) {
        if (t.text == name) {
            open = &t;
        } else if (t.text == endName) {
            if (!open) return false;
            close = &t;
            return true;
        }
    }
    return false;
}

}  // namespace

bool CORVConfiguration::LoadText(std::string_view bytes, const std::string& filePath,
                                 const std::string& language) {
    std::vector<TagLine> tags;
    // A text without any token fails before path is set or any section is read.
    if (!ScanTags(bytes, tags)) return false;
    path = filePath;

    // Sections are tokenised one at a time into the same list, so only the largest section's
    // tokens are ever held.
    std::vector<CORVFileTokenView> tokens;
    std::string endName;
    for (const SectionName& s : kSections) {
        // The closing tag is the name prefixed with "end ", for example "end PROPERTIES". A
        // section missing either tag is skipped without error.
        endName.assign("end ").append(s.name);
        const TagLine* open = nullptr;
        const TagLine* close = nullptr;
        if (!FindSectionLines(tags, s.name, endName, open, close)) continue;
        tokens.clear();
        // The section's bytes run from the line after the opening tag to the start of the closing
        // tag's line. The line number that follows the opening tag is passed along with them.
        TokeniseText(bytes.substr(open->nextLine, close->lineStart - open->nextLine), false,
                     open->index + 1, tokens);
        const TokenSpan section(tokens);
        switch (s.section) {
            case Section::Properties:
                ReadProperties(section);
                break;
            case Section::ParameterPrototypes:
                ReadPrototypes(section, language);
                break;
            case Section::NumericScales:
                ReadNumericScales(section);
                break;
            case Section::StringScales:
                ReadStringScales(section, language);
                break;
            case Section::ParameterDefinitions:
                ReadDefinitions(section);
                break;
            case Section::Variants:
                ReadVariants(section, language);
                break;
            case Section::Collections:
                ReadCollections(section);
                break;
            case Section::Alarms:
                ReadAlarms(section);
                break;
            case Section::SpecialFunctions:
                ReadSpecialFunctions(section);
                break;
            case Section::MappingVectors:
                ReadMappingVectors(section, language);
                break;
            case Section::MappingControls:
                ReadMappingControls(section, language);
                break;
            case Section::SetupPrototypes:
                ReadSetupPrototypes(section, language);
                break;
            case Section::SetupDefinitions:
                ReadSetups(section);
                break;
            case Section::MapPrograms:
                ReadMapPrograms(section, language);
                break;
            case Section::Triggers:
                ReadTriggers(section);
                break;
            case Section::IncrementalDefaults:
                ReadIncrementalDefaults(section);
                break;
            case Section::SpecialInterfacePrototypes:
                ReadSpecialInterfaces(section, language);
                break;
            case Section::Matrices:
                ReadMatrices(section);
                break;
        }
    }
    // The length check runs before ShowErrors so that its messages go out in the same report as
    // the readers'. The load returns true even when some sections were missing.
    CheckAreaLengths();
    ShowErrors();
    LocateEngineSpeed();
    return true;
}

}  // namespace calvora
