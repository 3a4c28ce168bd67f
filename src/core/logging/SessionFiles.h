#pragma once
// Logging session files: the header (".lsn", tokeniser text) and its binary data file (the
// header's name with ".dat" appended: one record per time packet, little-endian, no padding).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "logging/LogRecords.h"

namespace calvora::logging {

// One line of the header's parameter list: the parameter's tag, group and name.
struct HeaderChannel {
    std::string tag, group, name;
};

struct SessionHeader {
    std::string date;               // "%A %d %B, %Y"
    std::string time;               // "%H:%M:%S"
    std::uint16_t milliseconds = 0;
    std::uint32_t startTick = 0;    // the zero of the time axis
    std::uint32_t lastTick = 0;
    std::vector<HeaderChannel> channels;  // position = channel id in the data file
};

// The header file's bytes, lines ending in CR LF.
std::string RenderHeader(const SessionHeader& header);
// Reads header bytes. "Tick" and "Last Tick" may be written signed or unsigned. False when the
// text holds no "General" tag (not a session header).
bool ParseHeader(std::string_view bytes, SessionHeader& header);

// Appends one data record.
void AppendPacketBytes(std::string& out, std::uint32_t tick,
                       std::span<const CORVData_Sample> samples);
// The data file's bytes of a whole recording.
std::string RenderData(const PacketList& list);

// What a data file read met besides its packets.
struct DataReadReport {
    std::uint64_t trailingBytes = 0;  // bytes of an incomplete record at the end
    bool truncatedPacket = false;     // the last packet held fewer samples than its count
};
// Appends the packets of data bytes. Every count is bounded by the bytes left: a record that
// ends early keeps the samples read so far and ends the read.
void ParseData(std::string_view bytes, PacketList& out, DataReadReport* report = nullptr);

// The data file's name for a header path.
inline std::string DataPathFor(const std::string& headerPath) {
    return headerPath + ".dat";
}
// The name a save takes: ".lsn" appended unless the extension already is "lsn" in any case.
std::string SessionPathFor(std::string_view chosen);

// The low-level writes of a save, replaceable to show how a full disk is met.
class FileWriteOps {
  public:
    virtual ~FileWriteOps() = default;
    // As POSIX write: bytes written, or -1 with errno set.
    virtual long Write(int fd, const char* bytes, std::size_t count);
    // As fsync: 0, or -1 with errno set.
    virtual int Sync(int fd);
};

// Writes the header and the data file as one save: both go to temporary files beside the
// targets, every write and the syncs are checked, and only when both are complete are they
// renamed over the targets (data first). On failure nothing is renamed, the temporary files are
// removed, the old files stay as they were, and errorCode receives errno (ENOSPC for a full disk).
bool WriteSessionFiles(const std::string& headerPath, std::string_view header,
                       std::string_view data, int* errorCode = nullptr,
                       FileWriteOps* ops = nullptr);

// The message of a failed save.
std::string SaveFailureText(const std::string& path, int errorCode);

}  // namespace calvora::logging
