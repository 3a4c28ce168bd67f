#pragma once
// The ECU's RS232 command set on a serial port. Each command is a short exchange of single
// bytes; every one returns an IOPortResult (0 on success).
//
// Unless a command says otherwise it fails with NOPORT on a closed port, first throws away what
// is waiting on the line (32 bytes or more mean the ECU is streaming: PORTBUSY), and afterwards
// looks again for streaming. Commands marked "at 4800" switch the port to 4800 baud first, the
// speed at which the ECU always listens for them.
//
// Keys, PIN bytes and security codes travel inside a secret scope of the attached log, so the
// byte lines show them as "**".

#include <cstdint>
#include <span>
#include <string>

#include "comms/IOResult.h"
#include "comms/IOSerialDevice.h"

namespace calvora {

// Command bytes and answers of the ECU protocol.
namespace SerialECU {
inline constexpr std::uint32_t kCommandBaud = 4800;

inline constexpr std::uint8_t kSubCommandPrefix = 0x01;  // followed by 'S' or 'B'
inline constexpr std::uint8_t kDownloadRequest = 0x08;
inline constexpr std::uint8_t kUploadRequest16 = 0x07;
inline constexpr std::uint8_t kUploadRequest32 = 0x16;
inline constexpr std::uint8_t kIncreaseBaud = 0x06;
inline constexpr std::uint8_t kSendPin = 0x04;
inline constexpr std::uint8_t kReadPin = 0x05;
inline constexpr std::uint8_t kDataErase = 0x0B;
inline constexpr std::uint8_t kIdentify = 0x0D;
inline constexpr std::uint8_t kFlashErase = 0x13;
inline constexpr std::uint8_t kSelectPage = 0x15;
inline constexpr std::uint8_t kSetSecurityCode = 0x1A;
inline constexpr std::uint8_t kReadSecurityCode = 0x1B;
inline constexpr std::uint8_t kMappingKnob = 0x1D;
inline constexpr std::uint8_t kSecurity = 0x1E;  // followed by 0x01 unlock or 0x02 lock

// Characters the ECU sends in place of an expected answer.
inline constexpr char kLocked = 'L';
inline constexpr char kPinCoded = 'P';
inline constexpr char kMemoryBusy = 'M';
inline constexpr char kChecksumFailure = 'C';
inline constexpr char kFlashFailure = 'F';

inline constexpr std::size_t kIdentifierLength = 9;
inline constexpr std::size_t kBootstrapLength = 32;
}  // namespace SerialECU

// The speed code IncreaseBaud sends for a baud rate: 1 9600, 2 19200, 3 38400, 4 57600,
// 5 128000; 0 for any other rate.
std::uint8_t BaudCode(std::uint32_t baud);

// The 16-bit value SendMappingKnob sends for a percent (clamped to -100..100).
std::uint16_t MappingKnobValue(float percent);

// The 32-byte boot-mode loader program of a variant (0 or 1) with the length patched in; false
// for another variant.
bool BuildBootstrapLoader(int variant, std::uint16_t length,
                          std::span<std::uint8_t, SerialECU::kBootstrapLength> out);

class CIOSerialECUDevice : public CIOSerialDevice {
  public:
    using CIOSerialDevice::CIOSerialDevice;

    std::uint32_t GetDeviceType() const override { return 3; }

    // At 4800: 0x0D, then the nine-character identifier beginning with '#' and one more byte.
    // The identifier is stored in the device.
    IOPortResult Identify(std::string& identifier);
    // At 4800: 0x01 'S', answer 'R' and eight bytes. Eight ASCII digits are taken as they are;
    // otherwise the first four bytes are a little-endian number printed with eight digits.
    IOPortResult ReadSerialNumber(std::string& serialNumber);
    // At 4800: 0x01 'B', answer 'R' and eight characters.
    IOPortResult ReadBootBlockIdentifier(std::string& identifier);
    // At 4800: asks the ECU to change speed and follows it. Only the rates BaudCode knows.
    IOPortResult IncreaseBaud(std::uint32_t baud);
    // At 4800: 0x1E, 'S', 0x01 and the three-character key, answer 'U'.
    IOPortResult SecurityUnlock(const std::string& key);
    // At 4800: 0x1E, 'S', 0x02 and the three-character code, answer 'L'.
    IOPortResult SecurityLock(const std::string& code);
    // At 4800: 0x1A, 'A', the code twice, answer 'E'.
    IOPortResult SetSecurityCode(const std::string& code);
    // At 4800: 0x1B 'S', answer 'A' c1 c2 c3 c1 c2 c3 'E'.
    IOPortResult ReadSecurityCode(std::string& code);
    // At 4800: 0x04, 'P', the PIN high and low byte, answer 'H'.
    IOPortResult SendPinCode(std::uint16_t pin);
    // At 4800: 0x05, answer the PIN high and low byte.
    IOPortResult ReadPinCode(std::uint16_t& pin);
    // At 4800: 0x15 and the value high and low byte (no answer).
    IOPortResult SelectPage(std::uint16_t page);
    // At 4800: selects the page and asks for the byte at the offset. value gets 0x8000 | byte.
    IOPortResult ReadByteAt(std::uint8_t page, std::uint8_t offset, std::uint16_t& value);
    // At 4800: one byte out, one byte back within timeoutMs.
    IOPortResult SendByteGetReply(std::uint8_t byte, std::uint8_t& reply, std::uint32_t timeoutMs);
    // At 4800: the bytes out one by one, then as many back (the first within timeoutMs).
    IOPortResult SendBytesGetReplies(std::span<const std::uint8_t> bytes,
                                     std::span<std::uint8_t> replies, std::uint32_t timeoutMs);
    // 0x08 and the PIN; silence means the ECU waits for Intel HEX lines.
    IOPortResult DownloadRequest(std::uint16_t pin);
    // 0x07 (16-bit form, five hex digits per address) or 0x16 (eight digits), the PIN, start and
    // end address, CR; the ECU then streams the range as Intel HEX lines.
    IOPortResult UploadRequest16(std::uint32_t start, std::uint32_t end, std::uint16_t pin);
    IOPortResult UploadRequest32(std::uint32_t start, std::uint32_t end, std::uint16_t pin);
    // 0x13, 'F', "Flash" (and 0x02 0x02 when extended); the ECU starts erasing its code.
    // permitted (when given) tells whether the ECU answered 'F', so that a failure to write
    // "Flash" is told apart from a refusal.
    IOPortResult FlashEraseRequest(bool extended, bool* permitted = nullptr);
    // 0x0B, 'Y', "G"; the ECU starts erasing its data.
    IOPortResult DataEraseRequest();
    // The command byte, the expected reply, then the text.
    IOPortResult CommandRequest(std::uint8_t command, std::uint8_t expectedReply,
                                const std::string& text);
    // The expected character within timeoutMs; with checkStreaming a streaming check after.
    IOPortResult WaitForReply(std::uint8_t expected, std::uint32_t timeoutMs, bool checkStreaming);
    // At 4800: 0x1D, the knob value high and low byte, their sum.
    IOPortResult SendMappingKnob(float percent);
    // At 4800: 0x1D, raw[1], raw[0], their sum.
    IOPortResult SendMappingKnobRaw(const std::uint8_t* raw);
    // The 32-byte loader for the processor's boot mode in one write.
    IOPortResult SendBootstrapLoader(int variant, std::uint16_t length);

    // One byte within timeoutMs (0: only what is already there).
    bool ReadOne(std::uint8_t& byte, std::uint32_t timeoutMs);
    // Throws away what is waiting; true when 32 bytes came (the ECU is streaming).
    bool IsStreaming();

  private:
    // Closed port: NOPORT; streaming: PORTBUSY; then, when asked, the switch to 4800.
    IOPortResult begin(bool at4800);
    IOPortResult uploadRequest(std::uint8_t command, const char* format, std::uint32_t start,
                               std::uint32_t end, std::uint16_t pin);
    IOPortResult readEightAfterR(char which, std::uint8_t (&bytes)[8]);
    IOPortResult securityExchange(std::uint8_t action, const std::string& key, char answer);
    bool writeBytes(std::span<const std::uint8_t> bytes);
};

}  // namespace calvora
