// calvora-ecusim: a simulated serial ECU behind a pseudo-terminal, or a simulated USB ECU or
// USB-CAN interface with CAN ECUs on a simulated bus folder, for demos and tests.

#include <csignal>
#include <cstdio>
#include <cstring>

#include "Options.h"
#include "Simulator.h"
#include "UsbServer.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) {
    g_stop = 1;
}
}  // namespace

int main(int argc, char** argv) {
    using namespace calvora::sim;
    const bool usbcan = argc >= 2 && std::strcmp(argv[1], "usbcan") == 0;
    const bool usb = usbcan || (argc >= 2 && std::strcmp(argv[1], "usb") == 0);
    UsbOptions usbOptions;
    Options options;
    std::string error;
    if (usb && !parseUsbOptions(argc, argv, usbOptions, error)) {
        if (error == "help") {
            std::fputs((usbcan ? usbCanUsageText() : usbUsageText()).c_str(), stdout);
            return 0;
        }
        std::fprintf(stderr, "calvora-ecusim: %s\n\n%s", error.c_str(),
                     (usbcan ? usbCanUsageText() : usbUsageText()).c_str());
        return 2;
    }
    if (!usb && !parseOptions(argc, argv, options, error)) {
        if (error == "help") {
            std::fputs(usageText().c_str(), stdout);
            return 0;
        }
        std::fprintf(stderr, "calvora-ecusim: %s\n\n%s", error.c_str(), usageText().c_str());
        return 2;
    }
    // Signals are taken only while the loop waits, so no byte is cut in half.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, nullptr);

    if (usb) return runUsbServer(usbOptions, g_stop);

    bool quiet = options.quiet;
    std::string link = options.link;
    Simulator simulator(std::move(options));
    if (!simulator.start(error)) {
        std::fprintf(stderr, "calvora-ecusim: %s\n", error.c_str());
        return 1;
    }
    if (!quiet) std::fprintf(stderr, "calvora-ecusim: serving on %s\n", link.c_str());
    return simulator.run(g_stop);
}
