#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EcuProtocol.h"
#include "EngineOptions.h"

namespace calvora::sim {

struct Options {
    std::string link;
    std::string control;
    std::string transcript;
    std::string image;
    std::string saveImage;
    std::string scenario;
    std::vector<std::string> faults;
    uint32_t chipStart = 0x10000;
    uint32_t chipLength = 0x8000;
    bool pace = false;
    bool strictBaud = false;
    bool quiet = false;
    EcuConfig ecu;
    EngineOptions engine;
};

// Parses "serial --link PATH [options]" (argv[1] is the mode). Returns false with a message.
bool parseOptions(int argc, char** argv, Options& out, std::string& error);
std::string usageText();

}  // namespace calvora::sim
