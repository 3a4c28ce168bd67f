#pragma once
// The names of the requests a device's services take (CCommsServices::DoRequest and the
// devices that forward to it). Callers outside comms use the typed calls of
// devices/DeviceRequests.h instead of these texts.

namespace calvora::RequestName {

inline constexpr const char* BatchBaudCode = "batch baud code";
inline constexpr const char* StreamBaudCode = "stream baud code";
inline constexpr const char* SetUnlock = "set unlock";
inline constexpr const char* SetPinCode = "set pin code";
inline constexpr const char* RecognisePin = "recognise pin";
inline constexpr const char* PinCodeOffset = "pin code offset";
inline constexpr const char* FetchPinCode = "fetch pin code";
inline constexpr const char* SendPinCode = "send pin code";
inline constexpr const char* SavePinState = "save pin state";
inline constexpr const char* RestorePinState = "restore pin state";
inline constexpr const char* EraseStart = "erase start";
inline constexpr const char* EcuUnlock = "ecu unlock";
inline constexpr const char* EcuLock = "ecu lock";
inline constexpr const char* SpecialSendCode = "special send code";
inline constexpr const char* SpecialConfirmCode = "special confirm code";
inline constexpr const char* SpecialReceiveCode = "special recieve code";
inline constexpr const char* SpecialSendString = "special send string";
inline constexpr const char* SpecialFunctionStart = "special function start";
inline constexpr const char* ModemOn = "modem on";
inline constexpr const char* PhoneNumber = "phone number";

}  // namespace calvora::RequestName
