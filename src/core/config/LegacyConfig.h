#pragma once
// Reader of the older ECF configuration file and its ".inf" companion of information texts.
// The file is described in docs/ecf-format.md.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/Parameter.h"

namespace calvora {

class CORVConfiguration;

// The objects an ECF file gives beside parameters, prototypes and scales. Their fields are those
// of the configuration's collections, alarms, mapping vectors and mapping controls, so that they
// can be moved into those lists unchanged.
struct LegacyCollection {
    std::string name;   // the group the members came from
    std::string title;  // "CL_" name of the group's last part
    std::vector<CORVData_Parameter*> members;
};

struct LegacyAlarmCase {
    std::uint16_t page = 0;
    std::uint16_t location = 0;
    std::uint64_t address = 0;
    std::uint64_t mask = 0;
    std::uint64_t value = 0;
    CORVData_Parameter* replacement = nullptr;
};

struct LegacyAlarm {
    CORVData_Parameter* base = nullptr;
    bool popup = false;
    std::vector<LegacyAlarmCase> cases;
};

struct LegacyVectorMode {
    std::string name;
    std::uint32_t value = 0;
};

struct LegacyVector {
    std::string name, title;
    std::uint16_t numberOfBytes = 0;
    std::uint16_t page = 0;
    std::uint16_t location = 0;
    std::uint64_t address = 0;
    std::uint16_t modeNumberOfBytes = 0;
    std::uint16_t modePage = 0;
    std::uint16_t modeLocation = 0;
    std::uint64_t modeAddress = 0;
    std::uint64_t defaultValue = 0;
    std::uint64_t defaultModeValue = 0;
    std::string map, type;
    float minimum = 0, maximum = 0, range = 0;
    std::vector<LegacyVectorMode> modes;
};

struct LegacyMappingControl {
    std::string name, title;
    std::uint16_t page = 0;
    std::uint16_t location = 0;
    std::uint64_t address = 0;
    int defaultVector = -1;  // index into LegacyConfigExtras::vectors, -1 for none
};

struct LegacyConfigExtras {
    std::vector<LegacyCollection> collections;
    std::vector<LegacyAlarm> alarms;
    std::vector<LegacyVector> vectors;
    std::vector<LegacyMappingControl> controls;
};

// Loads an ECF file (and its companion, when there is one) into an empty configuration object.
// Collections, alarms, mapping vectors and mapping controls go to extras when it is given.
// Lines that cannot be read are dropped with an "ERROR: " line in the configuration's error text,
// which is shown once at the end. False when the ECF file gives no tokens.
bool LoadLegacyConfiguration(CORVConfiguration& ecu, const std::string& path,
                             const std::string& language, LegacyConfigExtras* extras);

// The companion of an ECF path: its last three characters replaced by "inf", or, when no such
// file exists, a file in the same folder with the same name whose last three characters are
// "inf" in any case. Empty when the path has four characters or fewer or nothing is found.
std::string FindLegacyCompanion(const std::string& path);

// A generated item name: the prefix, then the text upper-cased with every space removed.
std::string LegacyGeneratedName(const char* prefix, std::string_view text);

}  // namespace calvora
