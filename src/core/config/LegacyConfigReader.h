#pragma once
// The working state of one ECF load: the parameters and prototypes built so far (kept here until
// names are final, then handed to the configuration), the block readers and the companion reader.

#include <memory>
#include <string>
#include <vector>

#include "platform/FileTokeniser.h"
#include "config/LegacyConfig.h"
#include "config/Parameter.h"
#include "config/Scales.h"

namespace calvora {

class CORVConfiguration;

// One comma-delimited line of a block.
struct LegacyLine {
    std::vector<std::string> fields;
    int line = 0;  // 1-based line of the file

    std::size_t count() const { return fields.size(); }
    // Field n counted from 1, as the format describes them; empty when the line is shorter.
    const std::string& field(std::size_t n) const;
    bool has(std::size_t n) const { return n >= 1 && n <= fields.size() && !fields[n - 1].empty(); }
};

class LegacyConfigReader {
  public:
    LegacyConfigReader(CORVConfiguration& ecu, LegacyConfigExtras& extras)
        : m_ecu(ecu), m_extras(extras) {}

    // Reads every block of the ECF file, in the fixed order.
    void ReadBlocks(TokenSpan tokens);
    // Information texts from the companion file.
    void ReadCompanion(TokenSpan tokens);
    // Renames parameters (and their prototypes) that share a name: "%s_%d".
    void MakeNamesUnique();
    // Hands the parameters and prototypes to the configuration, in the order they were built.
    void Commit();

    // Line readers: true when the line gave its object; false after reporting why it was dropped.
    bool ReadLiveLine(const LegacyLine& l, const std::string& block);
    bool ReadOndrelisLine(const LegacyLine& l, const std::string& block);
    bool ReadMapLine(const LegacyLine& l, const std::string& block);
    bool ReadOneDimensionLine(const LegacyLine& l, const std::string& block);
    bool ReadEngineConfigurationLine(const LegacyLine& l, const std::string& block);
    bool ReadVectorLine(const LegacyLine& l);
    bool ReadControlLine(const LegacyLine& l);
    bool ReadChipLine(const LegacyLine& l, bool comment);

  private:
    struct Built {
        std::unique_ptr<CORVData_Parameter> parameter;
        std::unique_ptr<CORVData_Prototype> prototype;
    };

    // Reports a dropped line and returns false.
    bool Drop(const LegacyLine& l, const char* blockTag, const std::string& reason);
    // Builds a live parameter from fields 1-8 (and the display fields when allowed); the caller
    // has checked everything else it needs, so nothing can fail after the scale is kept.
    CORVData_Parameter* BuildLive(const LegacyLine& l, const char* blockTag, const char* prefix,
                                  const std::string& group, bool displayFields);
    // Adds a parameter with its prototype (group, title and text 3 = the parameter's title).
    CORVData_Parameter* Add(std::unique_ptr<CORVData_Parameter> p, const std::string& info);
    // Uses an equal scale already configured, or appends this one.
    const CORVData_ScaleInfo* Keep(std::unique_ptr<CORVData_ScaleInfo> s);
    const CORVData_StringStateInfo* Keep(std::unique_ptr<CORVData_StringStateInfo> s);
    void JoinCollection(CORVData_Parameter* p);
    // The first live parameter built so far whose title is the given one.
    CORVData_Parameter* FindLive(const std::string& title, bool numericOnly) const;
    CORVData_Parameter* FindAxisRow(const CORVData_Parameter& wanted) const;

    CORVConfiguration& m_ecu;
    LegacyConfigExtras& m_extras;
    std::vector<Built> m_built;
};

}  // namespace calvora
