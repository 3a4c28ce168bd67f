// Feeds arbitrary bytes to both configuration loaders (EC2 in both languages, and ECF), and
// exercises what it built: data buffers and every conversion on every parameter.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "devices/VirtualECU.h"
#include "platform/AtomicFile.h"

namespace {

void Exercise(const calvora::CORVVirtualECU& ecu) {
    for (const auto& p : ecu.parameters) {
        auto blob = calvora::CreateDataBuffer(*p);
        if (blob && blob->size != p->numberOfCells * p->bytesPerCell) __builtin_trap();
        for (std::uint64_t raw : {0ull, 1ull, 0x80ull, 0xFFFFull, ~0ull}) {
            float v = 0, f = 0;
            std::string text;
            p->RawToValue(raw, v);
            p->RawToFraction(raw, f);
            p->RawToDisplayFraction(raw, f);
            p->RawToText(raw, text);
            p->RawToText4(raw, text);
            std::uint64_t back = 0;
            p->ValueToRaw(v, back);
        }
        // References must point at parameters that are still in the list.
        for (const auto* a : p->axisParameters)
            if (a && a->configuration != &ecu) __builtin_trap();
        if (p->variantBase && p->variantBase->configuration != &ecu) __builtin_trap();
    }
}

// The older format is read from a file (it looks for its companion beside it).
std::string LegacyPath() {
    static const std::string path = "/tmp/calvora-fuzz-" + std::to_string(::getpid()) + ".ecf";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const char* language : {"English", "Deutsch"}) {
        calvora::CORVVirtualECU ecu;
        if (ecu.LoadConfigurationText(bytes, "fuzz.ec2", language)) Exercise(ecu);
    }
    if (calvora::WriteFileAtomically(LegacyPath(), bytes)) {
        calvora::CORVVirtualECU ecu;
        if (ecu.LoadLegacyConfiguration(LegacyPath(), "English")) Exercise(ecu);
    }
    return 0;
}
