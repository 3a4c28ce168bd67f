#pragma once
// What the machine and this process have: memory, threads, open descriptors and the free space
// where the working files live. Read from /proc and statvfs; a figure that cannot be read stays
// unset rather than showing as zero.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace calvora {

struct SystemResources {
    std::optional<std::uint64_t> memoryTotal;      // bytes
    std::optional<std::uint64_t> memoryAvailable;  // bytes
    std::optional<std::uint64_t> processResident;  // bytes
    std::optional<std::uint64_t> processThreads;
    std::optional<std::uint64_t> openDescriptors;
    std::optional<std::uint64_t> diskFree;   // bytes free to this user where the folder is
    std::optional<std::uint64_t> diskTotal;  // bytes
};

// The value of "Key:   1234 kB" in a /proc text (kB scaled to bytes); nothing when the key is
// missing or its number does not parse.
std::optional<std::uint64_t> ProcField(std::string_view text, std::string_view key);

// Reads everything; folder is where the working files live (empty: no disk figures).
SystemResources ReadSystemResources(const std::string& folder);

// Label and text rows as a dialog shows them ("unknown" for unset figures).
std::vector<std::pair<std::string, std::string>> ResourceRows(const SystemResources& resources);

}  // namespace calvora
