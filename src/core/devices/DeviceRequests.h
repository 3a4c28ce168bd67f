#pragma once
// Typed calls for the named requests of a device. Each returns the device's own answer, whose
// meaning depends on the request and the kind of device (tools/PinControlRequests.h gives the
// PIN and erase requests one meaning).

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "comms/IOResult.h"
#include "comms/IOUSBDevice.h"

namespace calvora {

class CORVData_Device;

namespace requests {

// Serial link speeds by baud code: loads and sends ("batch"), realtime ("stream").
int BatchBaudCode(CORVData_Device& device, int baudCode);
int StreamBaudCode(CORVData_Device& device, int baudCode);
// The 3-character key that unlocks the ECU before a transfer.
int SetUnlock(CORVData_Device& device, const std::string& key);
// The PIN the services give a PIN-coded ECU during later transfers (digits as typed).
int SetPinCode(CORVData_Device& device, const std::string& pin);
// Tells the services the device's PIN has been recognised.
int RecognisePin(CORVData_Device& device);
// Where a chipfile keeps its PIN record, from the start of the image.
int PinCodeOffset(CORVData_Device& device, std::uint32_t offset);
// The device's PIN into the answer (FetchPin in PinControlRequests.h reads it).
int FetchPinCode(CORVData_Device& device);
// Gives the device a new PIN (0xFFFF removes it).
int SendPinCode(CORVData_Device& device, std::uint16_t pin);
// A chipfile's PIN state kept across a transfer that rewrites its image, and put back.
int SavePinState(CORVData_Device& device);
int RestorePinState(CORVData_Device& device);
// Erases the device's calibration data.
int EraseStart(CORVData_Device& device);
// Unlocks or locks the ECU with a 3-character code.
int EcuUnlock(CORVData_Device& device, const std::string& code);
int EcuLock(CORVData_Device& device, const std::string& code);
// A special function: its codes (decimal), the text sent, then the run itself.
int SpecialFunction(CORVData_Device& device, std::uint8_t sendCode, std::uint8_t confirmCode,
                    std::uint8_t receiveCode, const std::string& sendString);
// A modem link: switched on, and the number it dials.
int ModemOn(CORVData_Device& device);
int PhoneNumber(CORVData_Device& device, const std::string& number);

// The ECU's on-board logger. Only an ECU on USB carries one; any other device answers
// NOSUPPORT. Each call answers the ECU system's result (0 done).
bool IsLoggerDevice(const CORVData_Device& device);
IOSystemResult LoggerProperties(CORVData_Device& device, CIOUSBLoggerProperties& out);
IOSystemResult LoggerStatus(CORVData_Device& device, std::uint8_t& status,
                            std::uint32_t& usedBytes);
IOSystemResult LoggerStart(CORVData_Device& device);
IOSystemResult LoggerStop(CORVData_Device& device);
IOSystemResult LoggerErase(CORVData_Device& device);
IOSystemResult LoggerWriteSetup(CORVData_Device& device, std::span<const std::uint8_t> image);
IOSystemResult LoggerReadSetup(CORVData_Device& device, std::size_t size,
                               std::vector<std::uint8_t>& image);
// progress (done, total) may answer false to cancel (IGNORED).
IOSystemResult LoggerUpload(CORVData_Device& device, std::uint32_t count,
                            const std::function<bool(std::uint32_t, std::uint32_t)>& progress,
                            std::vector<std::uint8_t>& out);

}  // namespace requests
}  // namespace calvora
