#pragma once
// The mapping session file: a text header (the run's description, strategy, start, the maps and
// the recorded parameters) followed by one data block per hit, every line ending in CR LF.
// Writing renders the bytes; the recorder streams them to the file. Reading goes through the
// tokeniser, so a damaged or foreign file yields what it holds and nothing more.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace calvora {

// What the header says.
struct MappingSessionHeader {
    std::string description;
    std::string strategy;     // "LiveMap", "ZarIru", "ZarirEde" or "ZazuzoZoz"
    std::string startDate;    // "%A %d %B, %Y"
    std::string startTime;    // "%H:%M:%S"
    std::vector<std::string> maps;                 // "group|name", registration order
    std::vector<std::string> mappingParameters;    // "group|name" of kind 4
    std::vector<std::string> auxiliaryParameters;  // "group|name" of the other kinds
};

// One line of a data block: the parameter's name and its value text.
struct MappingBlockLine {
    std::string name;
    std::string value;
};

// The time mark of a block: "+h:m:s.ms" since the run started, nothing zero-padded
// (65030 ms gives "+0:1:5.30").
std::string MappingTimeMark(std::uint32_t elapsedMs);

std::string RenderMappingHeader(const MappingSessionHeader& header);
std::string RenderMappingBlock(std::uint32_t elapsedMs, const std::vector<MappingBlockLine>& lines);

// What a reader finds in a session file.
struct MappingSessionInfo {
    bool hasTokens = false;  // false: an empty file, or one with nothing but blank lines
    std::string description, strategy, startDate, startTime;
    std::int64_t parameterCount = 0;  // "Mapping Parameters" + "Auxillary Parameters"
    std::int64_t mapCount = 0;
};
MappingSessionInfo ReadMappingSessionInfo(std::string_view bytes);

// The "Parameter" values of the parameters tag and the "Map" values of the maps tag, each
// followed by a line feed.
struct MappingSessionLists {
    std::string parameters;
    std::string maps;
};
MappingSessionLists ReadMappingSessionLists(std::string_view bytes);

// A file is a mapping session when it has the tags "General", "Maps", "Parameters" and "Data".
bool IsMappingSession(std::string_view bytes);

// One hit as the file holds it: the time mark's milliseconds and the lines of its block.
struct MappingSessionHit {
    std::uint64_t elapsedMs = 0;
    std::vector<MappingBlockLine> lines;
    // The value text of the first line of that name, or null.
    const std::string* Find(std::string_view name) const;
};
// The data blocks after the "Data" tag, in file order. A block missing its "[End]" (a run that
// ended while writing) keeps the lines it has.
std::vector<MappingSessionHit> ReadMappingSessionHits(std::string_view bytes);

// "%s" with every '|' shown as '\' (the way lists show a tree path).
std::string ShowTreePath(std::string text);

}  // namespace calvora
