// One libFuzzer target: the entry named by CALVORA_FUZZ_TARGET (set per executable by CMake).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const calvora::fuzz::Entry entry = [] {
        auto e = calvora::fuzz::FindEntry(CALVORA_FUZZ_TARGET);
        if (!e) std::abort();
        return e;
    }();
    entry(data, size);
    return 0;
}
