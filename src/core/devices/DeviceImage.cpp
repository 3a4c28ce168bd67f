// The configuration object's whole-image transfers on one device.

#include "devices/DeviceImage.h"

#include "devices/AreaRecord.h"
#include "devices/ChipfileChipId.h"
#include "devices/Device.h"
#include "devices/VirtualECU.h"
#include "devices/TransferFeatures.h"

namespace calvora {

namespace {

// The key of the image record while it lives on a device (inside one call).
constexpr std::uint32_t kImageRecordKey = 0x494D4147;
constexpr std::uint8_t kPriority = 1;
constexpr int kDeviceOk = 200;  // some devices answer a good load with 200


// Runs the image record over data in one direction; ImageResult codes.
int RunImageRecord(CORVVirtualECU& ecu, CORVData_Device& device, std::vector<std::uint8_t>& data,
                   bool send, int* deviceCode) {
    const std::uint64_t start = ecu.properties.chipStart;
    const auto segment = static_cast<std::uint16_t>(start >> 16);
    // The image's segment is both the page (ECUs) and the sector (chipfiles).
    const auto location =
        static_cast<std::uint16_t>((std::uint16_t{kDataClassChipfile} << 8) | (segment & 0xFF));
    int r = 0;
    const AreaRecordStep step = RunAreaRecord(
        device, kImageRecordKey, {segment, location, start & 0xFFFF}, data, send, kPriority,
        [&] {
            ecu.PrepareDeviceForTransfer(device);
            return device.TransferData(ecu.comms.timeOuts, ecu.comms.packetSize);
        },
        r);
    if (step != AreaRecordStep::Transferred) return ImageResult::NotOpened;
    if (r == 0 || (!send && r == kDeviceOk)) return ImageResult::Done;
    if (deviceCode) *deviceCode = r;
    return ImageResult::Failed;
}

}  // namespace

int CORVVirtualECU::LoadDeviceImage(std::string_view name, std::vector<std::uint8_t>& buffer,
                                    int* deviceCode) {
    CORVData_Device* device = FindDevice(name);
    if (!device) return ImageResult::NoDevice;
    if (!FeatureAllowed(TransferFeatureFor(device->isEcu, false)))
        return ImageResult::FeatureDisabled;
    if (!ImageLengthUsable(properties.chipLength)) return ImageResult::BadBuffer;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(properties.chipLength), 0xFF);
    const int r = RunImageRecord(*this, *device, data, false, deviceCode);
    if (r == ImageResult::Done) buffer = std::move(data);
    return r;
}

int CORVVirtualECU::SendDeviceImage(std::string_view name, const std::vector<std::uint8_t>& buffer,
                                    int* deviceCode) {
    CORVData_Device* device = FindDevice(name);
    if (!device) return ImageResult::NoDevice;
    if (!FeatureAllowed(TransferFeatureFor(device->isEcu, true)))
        return ImageResult::FeatureDisabled;
    if (!ImageLengthUsable(properties.chipLength) || buffer.size() != properties.chipLength)
        return ImageResult::BadBuffer;
    std::vector<std::uint8_t> data = buffer;
    return RunImageRecord(*this, *device, data, true, deviceCode);
}

}  // namespace calvora
