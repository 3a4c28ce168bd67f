#pragma once
// The entry points shared by the libFuzzer targets and the replay test: one per reader of bytes
// that a user or an ECU hands us. Each takes any bytes, must never crash, leak or hang, and
// exercises what the reader built from them.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace calvora::fuzz {

using Entry = void (*)(const std::uint8_t* data, std::size_t size);

struct Target {
    const char* name;  // also the folder of its corpus and regression inputs
    Entry entry;
};

// Every target, in the order scripts/fuzz runs them.
const std::vector<Target>& Targets();
// The entry of a name; null when there is none.
Entry FindEntry(std::string_view name);

}  // namespace calvora::fuzz
