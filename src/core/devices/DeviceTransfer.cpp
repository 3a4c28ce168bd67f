// The configuration object's transfer of the records activated on a device.

#include "comms/IOSerialECUDevice.h"
#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "devices/TransferFeatures.h"
#include "devices/DeviceRequests.h"

namespace calvora {

void CORVVirtualECU::PrepareDeviceForTransfer(CORVData_Device& device) const {
    if (device.IsSerial())
        requests::BatchBaudCode(device, BaudCode(comms.mapBaudRate));
    if (device.identifier.size() > 4) {
        const std::string key =
            comms.unlockCode.empty() ? device.identifier.substr(1, 3) : comms.unlockCode;
        requests::SetUnlock(device, key);
    }
}

DeviceTransferResult CORVVirtualECU::RunDeviceTransfer(std::string_view name,
                                                       std::uint16_t flags) {
    CORVData_Device* device = FindDevice(name);
    if (!device) return DeviceTransferResult::NoDevice;
    // A transfer the profile refuses puts nothing on the line, not even the unlock key.
    if ((flags & 0xFF) == 4) {
        const bool send = (flags >> 8) == 2 || (flags >> 8) == 8;
        if (!FeatureAllowed(TransferFeatureFor(device->isEcu, send))) return DeviceTransferResult::FeatureDisabled;
    }
    PrepareDeviceForTransfer(*device);
    // The centred mapping knob; what the device answers does not matter here.
    if (device->IsSerial()) {
        const std::uint8_t knob[] = {0x1D, 0x80, 0x00, 0x80};
        device->WriteRaw(sizeof knob, knob);
    }

    int result = 0;
    switch (flags & 0xFF) {
        case 1:
            result = device->StartRealtimeData();
            break;
        case 2:
            result = device->StartRecordModeTwo(20, 16);
            break;
        case 4:
            result = device->TransferData(comms.timeOuts, comms.packetSize);
            break;
        default:
            return DeviceTransferResult::Done;
    }
    if (result == 0) return DeviceTransferResult::Done;
    return result == 200 ? DeviceTransferResult::Answered200 : DeviceTransferResult::Failed;
}

}  // namespace calvora
