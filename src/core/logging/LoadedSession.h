#pragma once
// A saved logging session read back for the chart and the spreadsheet export: the header, each
// channel's parameter looked up by its tag (absent when the configuration does not know it) and
// the packets of the data file.

#include <string>
#include <vector>

#include "logging/LogRecords.h"
#include "logging/SessionFiles.h"

namespace calvora {
class CORVConfiguration;
class CORVData_Parameter;
}  // namespace calvora

namespace calvora::logging {

struct LoadedSession {
    std::string headerPath;
    SessionHeader header;
    std::vector<const CORVData_Parameter*> parameters;  // per channel; null when unknown
    PacketList packets;
    bool dataFound = false;  // the data file could be opened
    DataReadReport dataReport;
    // Samples of channel ids beyond the header's channels and of unknown types (skipped).
    std::uint64_t skippedSamples = 0;

    bool AnyUnknownParameter() const;
};

// False when the header cannot be read (nothing is loaded). A missing data file loads the
// channels without packets.
bool LoadSession(const std::string& headerPath, const CORVConfiguration* configuration,
                 LoadedSession& out);

}  // namespace calvora::logging
