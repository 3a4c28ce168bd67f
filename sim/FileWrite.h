#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace calvora::sim {

// Writes the whole file through a temporary file in the same folder, synced and renamed over
// the target, so a reader never sees half an image.
bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& data,
                         std::string& error);

}  // namespace calvora::sim
