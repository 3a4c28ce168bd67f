/*
 * Maps stored strategy codes to strategies, and maps each strategy to its session-header name, to
 * the feature set that hides it and to its dialog description. Every lookup has a fallback for
 * values outside the enum.
 */
#include "mapping/MappingTexts.h"

namespace calvora::mapping {

MappingStrategy StrategyFromCode(std::uint32_t code) {
    // Codes 0 to 3 map directly, so 2 gives ZarirEde. Any larger code, such as 7, falls back to
    // LiveMap, so a stored setting always yields one of the four strategies.
    return code < static_cast<std::uint32_t>(kStrategyCount) ? static_cast<MappingStrategy>(code)
                                                             : MappingStrategy::LiveMap;
}

// The returned views point at string literals, so they stay valid for the whole run of the
// program.
std::string_view StrategyName(MappingStrategy strategy) {
    switch (strategy) {
        case MappingStrategy::LiveMap:
            return "LiveMap";
        case MappingStrategy::ZarIru:
            return "ZarIru";
        case MappingStrategy::ZarirEde:
            return "ZarirEde";
        case MappingStrategy::ZazuzoZoz:
            return "ZazuzoZoz";
    }
    // Reached only for a value outside the four enumerators, which is named LiveMap, matching
    // StrategyFromCode's fallback.
    return "LiveMap";
}

std::string_view StrategyFeatureSet(MappingStrategy strategy) {
    switch (strategy) {
        case MappingStrategy::ZarIru:
            return "SET_ZARIRU";
        case MappingStrategy::ZarirEde:
            return "SET_ZARIREDE";
        case MappingStrategy::ZazuzoZoz:
            return "SET_ZAZUZOZOZ";
        // LiveMap has no feature set and gets an empty view, as does any value not listed.
        default:
            return {};
    }
}

// Like StrategyName, this returns views of string literals that never dangle.
std::string_view StrategyDescription(MappingStrategy strategy) {
    switch (strategy) {
        case MappingStrategy::LiveMap:
            return "LiveMap mode. Use this mapping strategy to make fine tuning adjustments to maps. "
                   "When a map is mapped in LiveMap mode, the user nudges the value of the current "
                   "site up and down using the Page Up and Page Down keys. Changes are made both to "
                   "the copy of the map in the PC and the map in the ECU during mapping. No mapping "
                   "data is logged to disk.";
        case MappingStrategy::ZarIru:
            return "ZarIru mode. This is the equivalent of normal mapping in Calvora 4. When a map "
                   "is mapped in ZarIru mode, the user adjusts the trim values using the mapping "
                   "box and presses the spacebar when engine performance is optimal. Changes are "
                   "made neither to the PC or the ECU at the point of mapping. The mapping values "
                   "are stored on disk and imported into the map after mapping has finished.";
        case MappingStrategy::ZarirEde:
            return "ZarirEde mode. This is a more immediate version of ZarIru mode. When a map is "
                   "mapped in ZarirEde mode, the user adjusts the trim values using the mapping box "
                   "and presses the spacebar when engine performance is optimal. Changes are made "
                   "to the copy of the map in the PC but NOT in the ECU. After mapping, the copy in "
                   "the PC can then be sent to the device. The mapping values are stored to disk "
                   "and can be imported into the map if required.";
        case MappingStrategy::ZazuzoZoz:
            return "ZazuzoZoz mode. Direct map mode is a combination of the LiveMap and ZarirEde "
                   "modes. When a map is mapped in ZazuzoZoz mode, the user adjusts the trim values "
                   "using the mapping box and presses the spacebar when engine performance is "
                   "optimal. The current site in the PC copy of the map is updated with the new "
                   "value. When the engine is moved on to another site in the map, the mapped value "
                   "in the previous site is sent to the ECU. The mapping values are stored to disk "
                   "and can be imported into the map if required.";
    }
    // A value outside the enum gets an empty description.
    return {};
}

}  // namespace calvora::mapping
