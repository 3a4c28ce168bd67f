// calvora-cli: the Calvora engine without a window.

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "Commands.h"

namespace {

constexpr const char* kUsage =
    "usage: calvora-cli <command> ...\n"
    "commands:\n"
    "  config check|dump|value   load a configuration file and report on it\n"
    "  strings                   print the language table or one text\n"
    "  settings get|set|delete|list   read and change the settings store\n"
    "  ecu identify|serial       ask the ECU on a port for its identifier or serial number\n"
    "  param get|set             read or write parameters on an ECU or a chipfile\n"
    "  watch                     stream live values of an ECU\n"
    "  image copy|backup|restore copy whole calibration images between ECUs and chipfiles\n";

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const std::string command = argv[1];
    using namespace calvora::cli;
    if (command == "config") return RunConfigCommand(argc - 1, argv + 1);
    if (command == "param") return RunParamCommand(argc - 1, argv + 1);
    if (command == "watch") return RunWatchCommand(argc - 1, argv + 1);
    if (command == "strings") return RunStringsCommand(argc - 1, argv + 1);
    if (command == "settings") return RunSettingsCommand(argc - 1, argv + 1);
    if (command == "ecu") return RunEcuCommand(argc - 1, argv + 1);
    if (command == "image") return RunImageCommand(argc - 1, argv + 1);
    std::fprintf(stderr, "calvora-cli: unknown command '%s'\n%s", command.c_str(), kUsage);
    return 2;
}
