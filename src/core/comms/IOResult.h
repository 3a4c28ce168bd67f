#pragma once
// Result words of the communications layer. Port-level commands return an IOPortResult, whose
// cause bits count only together with the failure bit 31; ECU-system operations return an
// IOSystemResult, a plain bit set. Both are 0 on success.

#include <cstdint>
#include <string>

namespace calvora {

using IOPortResult = std::uint32_t;
using IOSystemResult = std::uint32_t;

namespace PortResult {
inline constexpr IOPortResult Success = 0;
inline constexpr IOPortResult Failed = 0x80000000u;
inline constexpr IOPortResult Stub = 0xC0000000u;
inline constexpr IOPortResult NoPort = 0x80000001u;
inline constexpr IOPortResult NoResponse = 0x80000002u;
inline constexpr IOPortResult PortBusy = 0x80000004u;
inline constexpr IOPortResult ShortResponse = 0x80000008u;
inline constexpr IOPortResult InvalidResponse = 0x80000010u;
inline constexpr IOPortResult LongResponse = 0x80000020u;
inline constexpr IOPortResult Echo = 0x80000040u;
inline constexpr IOPortResult NoSupport = 0x80000080u;
inline constexpr IOPortResult ParametersInvalid = 0x80000100u;
inline constexpr IOPortResult PortStreaming = 0x80000200u;
inline constexpr IOPortResult SecurityLocked = 0x80000400u;
inline constexpr IOPortResult PinCoded = 0x80000800u;
inline constexpr IOPortResult Busy = 0x80001000u;
inline constexpr IOPortResult Overflow = 0x80002000u;
inline constexpr IOPortResult Timeout = 0x80004000u;
inline constexpr IOPortResult NoDataPending = 0x80008000u;
inline constexpr IOPortResult Secondary = 0x80010000u;
inline constexpr IOPortResult Tertiary = 0x80020000u;
inline constexpr IOPortResult Ignored = 0x80040000u;
}  // namespace PortResult

namespace SystemResult {
inline constexpr IOSystemResult Success = 0;
inline constexpr IOSystemResult SystemBusy = 0x1;
inline constexpr IOSystemResult PortBusy = 0x2;
inline constexpr IOSystemResult NoPort = 0x4;
inline constexpr IOSystemResult NoResponse = 0x8;
inline constexpr IOSystemResult NoSupport = 0x10;
inline constexpr IOSystemResult InvalidParameters = 0x20;
inline constexpr IOSystemResult Timeout = 0x40;
inline constexpr IOSystemResult SecurityLocked = 0x80;
inline constexpr IOSystemResult PinCoded = 0x100;
inline constexpr IOSystemResult BadResponse = 0x200;
inline constexpr IOSystemResult InvalidTransaction = 0x400;
inline constexpr IOSystemResult ThreadCouldntStart = 0x800;
inline constexpr IOSystemResult ThreadCouldntStop = 0x1000;
inline constexpr IOSystemResult NoDevice = 0x2000;
inline constexpr IOSystemResult PortStreaming = 0x4000;
inline constexpr IOSystemResult WriteFail = 0x8000;
inline constexpr IOSystemResult ChecksumFail = 0x10000;
inline constexpr IOSystemResult MemoryAccessFail = 0x20000;
inline constexpr IOSystemResult DefaultedData = 0x40000;
inline constexpr IOSystemResult NoProgramVoltage = 0x80000;
inline constexpr IOSystemResult MissingData = 0x100000;
inline constexpr IOSystemResult Ignored = 0x200000;
inline constexpr IOSystemResult Layer1 = 0x400000;
inline constexpr IOSystemResult Layer2 = 0x800000;
inline constexpr IOSystemResult Overflow = 0x1000000;
}  // namespace SystemResult

// "SUCCESS" for 0; otherwise the names of the cause bits that are set together with bit 31, then
// "STUB;" and "FAILED;". A non-zero word without bit 31 gives an empty text.
std::string PortResultText(IOPortResult result);

// "SUCCESS" for 0; otherwise the names of the set bits in ascending order.
std::string SystemResultText(IOSystemResult result);

// The system-level meaning of a port result; causes count only with bit 31.
IOSystemResult ToSystemResult(IOPortResult result);

}  // namespace calvora
