// calvora-cli: the Calvora engine without a window.

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "Commands.h"

namespace {

constexpr const char* kUsage =
    "usage: calvora-cli [--profile FILE [--password-stdin]] <command> ...\n"
    "commands:\n"
    "  config check|dump|value   load a configuration file and report on it\n"
    "  strings                   print the language table or one text\n"
    "  settings get|set|delete|list   read and change the settings store\n"
    "  ecu identify|serial       ask an ECU for its identifier or serial number\n"
    "  param get|set             read or write parameters on an ECU or a chipfile\n"
    "  watch                     stream live values of an ECU\n"
    "  image copy|backup|restore copy whole calibration images between ECUs and chipfiles\n"
    "  pin set|remove            set, change or remove the PIN of an ECU or a chipfile\n"
    "  ecu lock|unlock           lock or unlock the ECU's security with its identifier's code\n"
    "  profile list|show|new|set-lock|passwd   user profiles (.key files)\n"
    "  discover [--timeout S]    search serial ports, USB and USB-CAN interfaces for ECUs\n"
    "  demo [--seconds N]        a whole session against the simulated ECU\n"
    "options:\n"
    "  --profile FILE            obey this user profile (default: the remembered one, else the\n"
    "                            master profile, which allows everything)\n"
    "  --password-stdin          read the profile's password from the first line of stdin\n"
    "device options (ecu, param, watch, image, pin):\n"
    "  --ecu PORT                an ECU on a serial port (a device path or COMn)\n"
    "  --ecu usb:NAME            a USB ECU: NAME is an interface on the bus folder, or a\n"
    "                            libusb path such as VID_FEFE&PID_0001#3-1.2\n"
    "  --ecu can:CHANNEL         a CAN ECU on search channel 1-7 (requests on 0CBE1001h +\n"
    "                            100h x n, replies on 0CBE0110h + n)\n"
    "  --ecu can:TX:RX           a CAN ECU by its identifier pair, in hexadecimal\n"
    "  --can-interface NAME      the USB-CAN interface of can: ECUs, named as for usb:\n"
    "                            (default: the first USB-CAN interface present)\n"
    "  --usb-bus DIR             the simulated USB bus folder (else $CALVORA_USB_BUS)\n";

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    using namespace calvora::cli;
    // Global options come before the command word.
    const char* profile = nullptr;
    bool passwordStdin = false;
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--profile") == 0) {
            if (first + 1 >= argc) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            profile = argv[++first];
        } else if (std::strcmp(argv[first], "--password-stdin") == 0) {
            passwordStdin = true;
        } else {
            break;
        }
    }
    if (first >= argc) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (int r = SetRunProfile(profile, passwordStdin); r != 0) return r;
    argc -= first - 1;
    argv += first - 1;
    const std::string command = argv[1];
    if (command == "config") return RunConfigCommand(argc - 1, argv + 1);
    if (command == "param") return RunParamCommand(argc - 1, argv + 1);
    if (command == "watch") return RunWatchCommand(argc - 1, argv + 1);
    if (command == "strings") return RunStringsCommand(argc - 1, argv + 1);
    if (command == "settings") return RunSettingsCommand(argc - 1, argv + 1);
    if (command == "ecu") return RunEcuCommand(argc - 1, argv + 1);
    if (command == "pin") return RunPinCommand(argc - 1, argv + 1);
    if (command == "profile") return RunProfileCommand(argc - 1, argv + 1);
    if (command == "image") return RunImageCommand(argc - 1, argv + 1);
    if (command == "demo") return RunDemoCommand(argc - 1, argv + 1);
    if (command == "discover") return RunDiscoverCommand(argc - 1, argv + 1);
    std::fprintf(stderr, "calvora-cli: unknown command '%s'\n%s", command.c_str(), kUsage);
    return 2;
}
