#pragma once
// The result of running the records activated on a device (CORVVirtualECU::RunDeviceTransfer).

namespace calvora {

enum class DeviceTransferResult : int {
    Done = 0,
    NoDevice = 1,
    Failed = 2,           // the device's operation failed
    Answered200 = 3,      // the device answered 200
    FeatureDisabled = 4,  // the user profile does not allow the transfer
};

}  // namespace calvora
