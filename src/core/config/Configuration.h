#pragma once
// The loaded configuration: everything one configuration file says about an ECU software issue
// (lists, lookups and the readers that fill them). Nothing live: devices, buffers, groups and
// transfers belong to the configuration object built on it (devices/VirtualECU.h).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileTokeniser.h"
#include "config/ImageLimits.h"
#include "config/NameIndex.h"
#include "config/Parameter.h"
#include "config/Scales.h"
#include "config/Sections.h"

namespace calvora {

class Prompts;

// The PROPERTIES section.
struct ConfigProperties {
    std::uint64_t chipStart = 0;
    std::uint64_t chipLength = 0;
    std::uint64_t chipCommentStart = 0;
    std::uint64_t chipCommentLength = 0;
    std::uint16_t chipIdPage = 0;
    std::uint64_t chipIdAddress = 0;
    std::uint16_t chipIdLength = 0;
    bool ecuLogging = false;
    std::uint16_t logStartPage = 0;
    std::uint16_t logConditionOffset = 0;
    std::uint16_t logInfoOffset = 0;
    std::uint16_t logParameterOffset = 0;
    std::uint16_t logDataOffset = 0;
    std::uint16_t logMemorySize = 0;
    std::uint16_t logEcuPage = 0;
    std::uint16_t keyPage = 0;
    std::uint16_t keyAddress = 0;
    bool pinLocationGiven = false;
    std::uint64_t reservedFieldStart = 0;
    std::uint64_t reservedFieldLength = 0;
    std::vector<std::string> reservedFieldFormat;
    bool reservedFieldGiven = false;
    std::uint16_t accessFieldPage = 0;
    std::uint64_t accessFieldAddress = 0;
    bool accessFieldGiven = false;
    bool enableProductionChip = false;
    std::uint16_t productionChipSegment = 0;
    std::uint32_t productionChipAddress = 0;
    std::uint32_t productionKeyOffset = 0;
    std::uint8_t productionKeyValue = 0;
    bool productionKeyGiven = false;
};

// Where engine speed lives, for quick reads: page × 256 + low byte of the address, and width.
struct EngineSpeedLocator {
    std::uint16_t location = 0;
    std::uint8_t bytes = 0;
};

class CORVConfiguration {
public:
    explicit CORVConfiguration(Prompts* prompts = nullptr);
    virtual ~CORVConfiguration();
    CORVConfiguration(const CORVConfiguration&) = delete;
    CORVConfiguration& operator=(const CORVConfiguration&) = delete;

    // Loads an EC2 file into this (empty) object. False when the file gives no tokens.
    bool LoadConfiguration(const std::string& path, const std::string& language);
    // The same from bytes already in memory; path is only remembered.
    bool LoadConfigurationText(std::string_view bytes, const std::string& path,
                               const std::string& language);
    // Loads an older ECF file and its ".inf" companion into this (empty) object.
    bool LoadLegacyConfiguration(const std::string& path, const std::string& language);

    // Lookups: list order, first match wins, names byte for byte.
    CORVData_Parameter* FindParameter(std::string_view name) const;
    CORVData_Prototype* FindPrototype(std::string_view name) const;
    CORVData_Prototype* FindPrototype(std::string_view group, std::string_view title) const;
    CORVData_Parameter* FindParameter(std::string_view group, std::string_view title) const;
    CORVData_Parameter* FindParameterByTitle(std::string_view title, std::uint16_t minDims,
                                             std::uint16_t maxDims) const;
    CORVData_Parameter* FindScalarAtAddress(std::uint64_t address) const;
    CORVData_ScaleInfo* FindNumericScale(std::string_view name) const;
    CORVData_StringStateInfo* FindStringScale(std::string_view name) const;
    bool IsHidden(std::string_view name) const;
    // The first collection holding the parameter of the prototype with this group and title,
    // and the member's position in it.
    CORVData_Collection* FindCollectionFor(std::string_view group, std::string_view title,
                                           std::size_t* position = nullptr) const;
    CORVData_Collection* FindCollection(std::string_view name) const;
    CORVData_SetupPrototype* FindSetupPrototype(std::string_view group,
                                                std::string_view title) const;
    CORVData_Setup* FindSetup(std::string_view name) const;
    CORVData_Setup* FindSetup(std::string_view group, std::string_view title) const;
    CORVData_Switch* FindAlarm(std::string_view baseName) const;
    CORVData_Switch* FindAlarm(std::string_view group, std::string_view title) const;
    CORVData_Vector* FindVector(std::string_view name) const;

    // List building, used by the readers. Appending keeps the name indexes current.
    CORVData_Parameter* AppendParameter(std::unique_ptr<CORVData_Parameter> p);
    CORVData_Prototype* AppendPrototype(std::unique_ptr<CORVData_Prototype> p);
    // Room for that many more prototypes and parameters in the lists and their name indexes.
    void ReserveForPrototypes(std::size_t more);
    CORVData_ScaleInfo* AppendNumericScale(std::unique_ptr<CORVData_ScaleInfo> s);
    CORVData_StringStateInfo* AppendStringScale(std::unique_ptr<CORVData_StringStateInfo> s);
    // Removes a parameter and points every reference to it at the replacement (may be null).
    void RemoveParameter(CORVData_Parameter* p, CORVData_Parameter* replacement);
    void AddError(std::string line);  // appends "ERROR: ..." lines as given

    // Configuration lists (owned).
    std::vector<std::unique_ptr<CORVData_Parameter>> parameters;
    std::vector<std::unique_ptr<CORVData_Prototype>> prototypes;
    std::vector<std::unique_ptr<CORVData_Prototype>> informationEntries;
    std::vector<std::unique_ptr<CORVData_ScaleInfo>> numericScales;
    std::vector<std::unique_ptr<CORVData_StringStateInfo>> stringScales;
    std::vector<std::unique_ptr<CORVData_Collection>> collections;
    std::vector<std::unique_ptr<CORVData_Switch>> alarms;
    std::vector<std::unique_ptr<CORVData_SpecialFunction>> specialFunctions;  // every language
    // The special functions to offer in language: their indices in specialFunctions, those of
    // that language, or the English ones when it has none. Never two languages at once.
    std::vector<std::size_t> SpecialFunctionsIn(std::string_view language) const;
    std::vector<std::unique_ptr<CORVData_Vector>> mappingVectors;
    std::vector<std::unique_ptr<CORVData_MappingControl>> mappingControls;
    std::vector<std::unique_ptr<CORVData_SetupPrototype>> setupPrototypes;
    std::vector<std::unique_ptr<CORVData_Setup>> setups;
    std::vector<std::unique_ptr<CORVData_ProcessFunction>> mapPrograms;
    std::vector<std::unique_ptr<CORVData_Trigger>> triggers;
    std::vector<std::unique_ptr<CORVData_IncrementalDefault>> incrementalDefaults;  // by version
    std::vector<std::unique_ptr<CORVData_SpecialInterfacePrototype>> specialInterfaces;
    std::vector<std::unique_ptr<CORVData_Matrix>> matrices;

    std::string path;
    std::string errors;  // the accumulated "ERROR: " lines
    ConfigProperties properties;
    EngineSpeedLocator engineSpeed;

    Prompts* prompts() const { return m_prompts; }

    // Calibration image limits as (segment, address) pairs.
    std::uint64_t ImageStart() const { return properties.chipStart; }
    std::uint64_t ImageEnd() const { return properties.chipStart + properties.chipLength - 1; }

    // Section readers; each gets the tokens between its opening and closing tags.
    void ReadProperties(TokenSpan tokens);
    void ReadPrototypes(TokenSpan tokens, const std::string& language);
    void ReadNumericScales(TokenSpan tokens);
    void ReadStringScales(TokenSpan tokens, const std::string& language);
    void ReadDefinitions(TokenSpan tokens);
    void ReadVariants(TokenSpan tokens, const std::string& language);
    void ReadCollections(TokenSpan tokens);
    void ReadAlarms(TokenSpan tokens);
    void ReadSpecialFunctions(TokenSpan tokens);
    void ReadMappingVectors(TokenSpan tokens, const std::string& language);
    void ReadMappingControls(TokenSpan tokens, const std::string& language);
    void ReadSetupPrototypes(TokenSpan tokens, const std::string& language);
    void ReadSetups(TokenSpan tokens);
    void ReadMapPrograms(TokenSpan tokens, const std::string& language);
    void ReadTriggers(TokenSpan tokens);
    void ReadIncrementalDefaults(TokenSpan tokens);
    void ReadSpecialInterfaces(TokenSpan tokens, const std::string& language);
    void ReadMatrices(TokenSpan tokens);

    // Shows collected errors once and clears them.
    void ShowErrors();
    void LocateEngineSpeed();
    // Adds an "ERROR: " line for each image or comment length beyond kMaxImageBytes.
    void CheckAreaLengths();

private:
    // Reads the sections from the file's bytes, which stay alive for the whole load.
    bool LoadText(std::string_view bytes, const std::string& path, const std::string& language);
    void RebuildParameterIndex();

    Prompts* m_prompts;
    // Every prototype of a name, in list order (the first answers lookups by name). A name
    // rarely has more than one, so the first needs no list of its own.
    struct PrototypesOfName {
        CORVData_Prototype* first = nullptr;
        std::vector<CORVData_Prototype*> others;
    };
    // Calls f for every prototype of the name, in list order.
    template <typename F>
    void ForEachPrototype(std::string_view name, F f) const {
        const PrototypesOfName* all = m_prototypesByName.find(name);
        if (!all) return;
        f(all->first);
        for (CORVData_Prototype* p : all->others) f(p);
    }

    NameIndex<CORVData_Parameter*> m_parameterByName;
    NameIndex<PrototypesOfName> m_prototypesByName;
    // Built on first use: few callers look prototypes up by group and title.
    mutable NameIndex<CORVData_Prototype*> m_prototypeByGroupTitle;
    mutable std::size_t m_groupTitleIndexed = 0;  // prototypes indexed so far
    NameIndex<CORVData_ScaleInfo*> m_numericByName;
    NameIndex<CORVData_StringStateInfo*> m_stringByName;

};

// Finds a section: the span of tokens from the first token after the (last) opening tag before
// the first closing tag, up to that closing tag. False when either is missing.
bool FindSection(TokenSpan tokens, std::string_view name, std::string_view endName,
                 TokenSpan& section);
// The same over a precomputed list of the positions of every Tag token, so that finding many
// sections does not walk every token again.
bool FindSection(TokenSpan tokens, const std::vector<std::size_t>& tagPositions,
                 std::string_view name, std::string_view endName, TokenSpan& section);

// The caption and fixed text of the configuration error report.
inline constexpr const char* kConfigErrorsCaption = "Configuration Errors";
inline constexpr const char* kConfigErrorsLead =
    "Errors found in the configuration file. This may mean that the configuration file has been "
    "altered incorrectly or is corrupted. Please contact ORV for a replacement configuration file.";

}  // namespace calvora
