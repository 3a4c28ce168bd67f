// The 32 KB image load through the libusb backend and the emulated usbdevfs node, against the
// socket backend for the same image from the same simulator, in one run: the ratio is the cost
// of the real USB path's machinery (libusb, URBs, the testbed's relay) over the plain socket.
// Run: umockdev-wrapper build/dev/tests/libusb/bench_libusb_transfer

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "LibusbTestbed.h"
#include "comms/IOUSBDevice.h"
#include "comms/IOUSBECUSystem.h"
#include "comms/AddressRange.h"
#include "comms/AddressRangeList.h"

using namespace calvora;

namespace {

// Seconds for one whole-image load over the path; negative when it failed or differed.
double LoadSeconds(const std::string& path) {
    CIOUSBDevice usb;
    usb.SetPath(path);
    usb.SetState(DeviceState::Ready);
    CIOUSBECUSystem system;
    if (!system.SetDevice(&usb)) return -1;
    CIOAddressRangeList list;
    CIOAddressRange range;
    range.SetByLength(1, 0, 0x8000, 0x8000, false);
    list.Add(&range, 0);
    system.AddLoadRanges(list);
    const auto start = std::chrono::steady_clock::now();
    const IOSystemResult result = system.RunLoadData();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<std::uint8_t> bytes(0x8000);
    const bool same = result == SystemResult::Success &&
                      system.CopyLoadedData(list, bytes.data(), bytes.size()) &&
                      bytes == test::SimImage();
    system.ResetSystem();
    return same ? seconds : -1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    test::TempDir bus;
    test::SimBusEcu sim(test::SimulatorProgram(), "usb", bus.path(), test::SimImageOptions(bus));
    if (!sim.started()) return 1;
    auto device = test::Testbed().Plug(
        {0xFEFE, 0x0001, 1, "2", test::PlainEndpoints(), sim.socketFile()});
    if (!device || !test::LibusbLists(device->Path())) return 1;
    std::vector<double> socketRuns, libusbRuns;
    for (int i = 0; i < 5; ++i) {
        socketRuns.push_back(LoadSeconds(sim.path()));
        libusbRuns.push_back(LoadSeconds(device->Path()));
        if (socketRuns.back() < 0 || libusbRuns.back() < 0) {
            std::fprintf(stderr, "a load failed or read wrong bytes\n");
            return 1;
        }
    }
    const double socket = Median(socketRuns), libusb = Median(libusbRuns);
    std::printf("32 KB image load, median of 5: socket %.1f ms, libusb testbed %.1f ms, "
                "ratio %.2f\n",
                socket * 1e3, libusb * 1e3, libusb / socket);
    test::Testbed().Unplug(*device);
    return 0;
}
