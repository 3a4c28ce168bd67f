#pragma once

// The options of the simulated engine, shared by the serial and the USB ECU.

#include <cstdint>
#include <string>

namespace calvora::sim {

struct EngineOptions {
    bool enabled = false;
    uint64_t seed = 1;
    uint32_t speed = 1;       // virtual ms per real ms; 0: the clock moves only by "engine run"
    bool mappingBox = false;  // the status flag 0x02: the ECU has an internal mapping box
};

// The linear start of the calibration image that the engine's maps need (the demo ECU's).
inline constexpr uint32_t kEngineChipStart = 0x8000;

// Takes an engine option at argv[i]: "--engine [SEED]", "--engine-speed N", "--mapping-box".
// Returns the index of the option's last word, -1 when argv[i] is no engine option, or -2 with
// a message.
int parseEngineOption(int argc, char** argv, int i, EngineOptions& out, std::string& error);

// The lines of the usage texts.
inline constexpr const char* kEngineUsage =
    "Simulated engine (see README.md)\n"
    "  --engine [SEED]          an engine to tune behind the demo ECU, seeded (default 1);\n"
    "                           the calibration then starts at 8000 unless --chip-start is given\n"
    "  --engine-speed N         virtual ms per real ms, 0-1000 (default 1; 0: only \"engine "
    "run\")\n"
    "  --mapping-box            report the internal mapping box (status flag 0x02 at 0056)\n";

}  // namespace calvora::sim
