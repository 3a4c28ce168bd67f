/*
 * Recognises the engine's command-line options one word at a time, filling EngineOptions and
 * telling the caller how many words were used.
 */
#include "EngineOptions.h"

#include <charconv>

namespace calvora::sim {

namespace {

// Accepts only text made entirely of decimal digits. Empty text, a sign, trailing characters or a
// value beyond 64 bits all fail.
bool parseDecimal(const std::string& text, uint64_t& out) {
    if (text.empty()) return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 10);
    return ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace

int parseEngineOption(int argc, char** argv, int i, EngineOptions& out, std::string& error) {
    const std::string name = argv[i];
    uint64_t n = 0;
    if (name == "--engine") {
        out.enabled = true;
        // The seed is optional: a following word that is a number.
        if (i + 1 < argc && parseDecimal(argv[i + 1], n)) {
            out.seed = n;
            // "--engine 42" sets seed 42 and returns i + 1. "--engine --mapping-box" keeps the
            // default seed and returns i, so the next option is still parsed.
            return i + 1;
        }
        return i;
    }
    if (name == "--engine-speed") {
        if (i + 1 >= argc || !parseDecimal(argv[i + 1], n) || n > 1000) {
            error = "--engine-speed needs a number 0-1000";
            return -2;
        }
        out.speed = static_cast<uint32_t>(n);
        return i + 1;
    }
    if (name == "--mapping-box") {
        out.mappingBox = true;
        return i;
    }
    return -1;
}

}  // namespace calvora::sim
