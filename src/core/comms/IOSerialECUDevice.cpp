/*
 * Speaks an ECU's command protocol over the serial port. Each operation writes a command byte,
 * waits for a one-letter acknowledgement with its own time-out, may send more bytes, and folds the
 * outcome into an IOPortResult. Most commands call begin first, which rejects a closed port,
 * treats a continuous byte stream as busy, and for at4800 switches to kCommandBaud. Transfer
 * requests keep the current speed. After a reply, IsStreaming drains leftover bytes and reports a
 * stream. PINs, keys and security codes pass inside a CIOSecretScope so the log masks them. Free
 * functions compute baud codes, knob values and the bootstrap image.
 */
#include "comms/IOSerialECUDevice.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/Text.h"

namespace calvora {

namespace {

// If all 32 bytes arrive, each within 20 ms of the one before, the port is taken to be streaming.
constexpr std::uint32_t kStreamingBytes = 32;
constexpr std::uint32_t kStreamingNextMs = 20;

void SleepMs(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The answer an ECU gives instead of silence when it refuses a transfer request.
IOPortResult RefusalResult(std::uint8_t answer) {
    // Any answer byte outside the three known refusals maps to InvalidResponse.
    switch (answer) {
        case SerialECU::kLocked:
            return PortResult::SecurityLocked;
        case SerialECU::kPinCoded:
            return PortResult::PinCoded;
        case SerialECU::kMemoryBusy:
            return PortResult::Busy;
        default:
            return PortResult::InvalidResponse;
    }
}

std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Any other speed gives 0, which IncreaseBaud rejects as ParametersInvalid before sending
// anything.
std::uint8_t BaudCode(std::uint32_t baud) {
    switch (baud) {
        case 9600:
            return 1;
        case 19200:
            return 2;
        case 38400:
            return 3;
        case 57600:
            return 4;
        case 128000:
            return 5;
        default:
            return 0;
    }
}

std::uint16_t MappingKnobValue(float percent) {
    // NaN is treated as 0 and the input is clamped to ±100 before scaling.
    if (std::isnan(percent)) percent = 0.0f;
    if (percent > 100.0f) percent = 100.0f;
    if (percent < -100.0f) percent = -100.0f;
    const float x = percent / 100.0f;
    // Zero maps to the middle code 512. Example: 0 % gives 512 << 6 = 0x8000.
    std::int32_t c = 512;
    if (x > 0.0f) {
        // Example: 50 % gives trunc(255.5 + 512) = 767, so 767 << 6 = 0xBFC0. 100 % gives 1023.
        c = static_cast<std::int32_t>(std::trunc(x * 511.0f + 512.0f));
        if (c > 1023) c = 1023;
    } else if (x < 0.0f) {
        // Example: -50 % gives trunc(-255.5 + 511) = 255. -100 % gives 0, which is raised to 1, so
        // negative codes stay within 1 to 511.
        c = static_cast<std::int32_t>(std::trunc(x * 511.0f + 511.0f));
        if (c > 511 || c == 0) c = 1;
    }
    // The 10-bit code sits in the top bits of the word, and the low six bits are always zero.
    return static_cast<std::uint16_t>(c << 6);
}

bool BuildBootstrapLoader(int variant, std::uint16_t length,
                          std::span<std::uint8_t, SerialECU::kBootstrapLength> out) {
    static constexpr std::uint8_t kVariant0[SerialECU::kBootstrapLength] = {
        0xE7, 0x58, 0x06, 0x00, 0xE6, 0xF0, 0x00, 0xF6, 0x9A, 0xB7, 0xFE,
        0x70, 0xA4, 0x00, 0xB2, 0xFE, 0x7E, 0xB7, 0x86, 0xF0, 0x00, 0x00,
        0x3D, 0xF8, 0xEA, 0x00, 0x00, 0xF6, 0x00, 0x00, 0x00, 0x00};
    static constexpr std::uint8_t kVariant1[SerialECU::kBootstrapLength] = {
        0xE6, 0xF0, 0x00, 0x01, 0x9A, 0xB7, 0xFE, 0x70, 0xF3, 0xF2, 0xB2,
        0xFE, 0x7E, 0xB7, 0xD7, 0x00, 0xE0, 0x00, 0xB9, 0x20, 0x86, 0xF0,
        0x00, 0x00, 0x3D, 0xF5, 0xFA, 0xE0, 0x00, 0x01, 0xCC, 0x00};
    std::uint16_t patch = 0;
    std::size_t at = 0;
    if (variant == 0) {
        std::memcpy(out.data(), kVariant0, out.size());
        // Example: length 0x1000 gives 0x1000 - 0x0A01 = 0x05FF, stored low byte first, so out[20]
        // = 0xFF and out[21] = 0x05.
        patch = static_cast<std::uint16_t>(length - 0x0A01u);
        at = 20;
    } else if (variant == 1) {
        std::memcpy(out.data(), kVariant1, out.size());
        // Example: length 0x0100 gives 0x01FF, so out[22] = 0xFF and out[23] = 0x01.
        patch = static_cast<std::uint16_t>(length + 0xFFu);
        at = 22;
    } else {
        // For an unknown variant, out is left untouched.
        return false;
    }
    out[at] = static_cast<std::uint8_t>(patch & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(patch >> 8);
    return true;
}

// ---- helpers ----

bool CIOSerialECUDevice::ReadOne(std::uint8_t& byte, std::uint32_t timeoutMs) {
    std::uint32_t got = 0;
    return ReadBytes(std::span<std::uint8_t>(&byte, 1), got, timeoutMs, timeoutMs);
}

bool CIOSerialECUDevice::IsStreaming() {
    std::uint32_t discarded = 0;
    // The first byte gets no wait, so a quiet port answers at once. Any bytes that do arrive are
    // consumed, which also clears stale replies after a command.
    Discard(kStreamingBytes, discarded, 0, kStreamingNextMs);
    return discarded >= kStreamingBytes;
}

bool CIOSerialECUDevice::writeBytes(std::span<const std::uint8_t> bytes) {
    // The bytes go out one WriteByte at a time, so each is logged on its own line. A failed write
    // stops the rest.
    for (std::uint8_t b : bytes) {
        if (!WriteByte(b)) return false;
    }
    return true;
}

IOPortResult CIOSerialECUDevice::begin(bool at4800) {
    if (!IsOpen()) return PortResult::NoPort;
    // A streaming ECU counts as busy before any baud change or command is sent.
    if (IsStreaming()) return PortResult::PortBusy;
    if (at4800 && GetBaudRate() != SerialECU::kCommandBaud) {
        // A failed speed change is reported as NoPort because the port can no longer talk at the
        // command speed.
        if (!SetBaudRate(SerialECU::kCommandBaud)) return PortResult::NoPort;
    }
    return PortResult::Success;
}

// ---- identification ----

IOPortResult CIOSerialECUDevice::Identify(std::string& identifier) {
    identifier.clear();
    if (IOPortResult r = begin(true)) return r;
    if (!WriteByte(SerialECU::kIdentify)) return PortResult::NoPort;
    std::uint8_t answer[10] = {};
    std::uint32_t got = 0;
    // The reply is expected as 10 bytes, each within 50 ms. The read result is ignored and only
    // got is judged.
    ReadBytes(answer, got, 50, 50);
    IOPortResult result = PortResult::Success;
    if (got == 0) {
        result = PortResult::NoResponse;
    } else if (got == 1 && answer[0] == SerialECU::kIdentify) {
        result = PortResult::Timeout;  // only our own byte came back
    } else if (got < sizeof answer) {
        result = PortResult::ShortResponse;
    } else if (answer[0] != '#') {
        result = PortResult::InvalidResponse;
    } else {
        // Only the first kIdentifierLength bytes of the 10 are kept, and they are also stored on
        // the device.
        identifier.assign(reinterpret_cast<const char*>(answer), SerialECU::kIdentifierLength);
        SetIdentifier(identifier);
    }
    // The streaming bit is ORed into the result, so a good identification can still report
    // PortStreaming.
    if (IsStreaming()) result |= PortResult::PortStreaming;
    return result;
}

IOPortResult CIOSerialECUDevice::readEightAfterR(char which, std::uint8_t (&bytes)[8]) {
    if (IOPortResult r = begin(true)) return r;
    // Example: which 'S' sends kSubCommandPrefix then 'S'. The ECU must answer 'R' within 50 ms.
    const std::uint8_t request[] = {SerialECU::kSubCommandPrefix, static_cast<std::uint8_t>(which)};
    if (!writeBytes(request)) return PortResult::NoPort;
    std::uint8_t reply = 0;
    IOPortResult result = PortResult::Success;
    if (!ReadOne(reply, 50)) {
        result = PortResult::NoResponse;
    } else if (reply != 'R') {
        result = PortResult::NoSupport;
    } else {
        std::uint32_t got = 0;
        // Eight data bytes follow, each within 20 ms. Falling short leaves bytes partly filled and
        // reports ShortResponse.
        if (!ReadBytes(bytes, got, 20, 20)) {
            result = PortResult::ShortResponse;
        } else {
            std::uint8_t trailer = 0;
            // One trailing byte is taken without waiting and thrown away.
            ReadOne(trailer, 0);
        }
    }
    // This drains what is left, but a stream does not change the result here.
    IsStreaming();
    return result;
}

IOPortResult CIOSerialECUDevice::ReadSerialNumber(std::string& serialNumber) {
    serialNumber.clear();
    std::uint8_t bytes[8] = {};
    if (IOPortResult r = readEightAfterR('S', bytes)) return r;
    bool digits = true;
    // A reply made entirely of ASCII digits is used as text.
    for (std::uint8_t b : bytes) digits = digits && b >= '0' && b <= '9';
    if (digits) {
        serialNumber.assign(reinterpret_cast<const char*>(bytes), sizeof bytes);
    } else {
        // Otherwise the first four bytes are a little-endian number. Example: 0x39 0x30 0x00 0x00
        // gives 12345, printed as "00012345".
        const std::uint32_t n = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
        serialNumber = Format("%08d", static_cast<std::int32_t>(n));
    }
    SetSerialNumber(serialNumber);
    return PortResult::Success;
}

IOPortResult CIOSerialECUDevice::ReadBootBlockIdentifier(std::string& identifier) {
    identifier.clear();
    std::uint8_t bytes[8] = {};
    if (IOPortResult r = readEightAfterR('B', bytes)) return r;
    identifier.assign(reinterpret_cast<const char*>(bytes), sizeof bytes);
    SetBootBlockIdentifier(identifier);
    return PortResult::Success;
}

// ---- speed ----

IOPortResult CIOSerialECUDevice::IncreaseBaud(std::uint32_t baud) {
    const std::uint8_t code = BaudCode(baud);
    // Checking the speed first means an unsupported speed sends nothing to the ECU.
    if (code == 0) return PortResult::ParametersInvalid;
    if (IOPortResult r = begin(true)) return r;
    if (!WriteByte(SerialECU::kIncreaseBaud)) return PortResult::NoPort;
    std::uint8_t reply = 0;
    if (!ReadOne(reply, 50)) return PortResult::NoResponse;
    if (reply != 'B') return PortResult::NoSupport;
    if (!WriteByte(code)) return PortResult::NoPort;
    // The 30 ms pause gives the ECU time to switch before the port follows.
    SleepMs(30);
    // The ECU has switched by now: a port that cannot follow has lost it.
    if (!SetBaudRate(baud)) return PortResult::NoPort;
    return IsStreaming() ? PortResult::PortStreaming : PortResult::Success;
}

// ---- security ----

IOPortResult CIOSerialECUDevice::securityExchange(std::uint8_t action, const std::string& key,
                                                  char answer) {
    // The key must be exactly three bytes, and these go on the line right after the action byte.
    if (key.size() != 3) return PortResult::ParametersInvalid;
    if (IOPortResult r = begin(true)) return r;
    if (!WriteByte(SerialECU::kSecurity)) return PortResult::NoPort;
    std::uint8_t reply = 0;
    IOPortResult result = PortResult::Success;
    // The ECU must answer 'S' within 150 ms before the secret is sent.
    if (!ReadOne(reply, 150)) {
        result = PortResult::NoResponse;
    } else if (reply != 'S') {
        result = PortResult::InvalidResponse;
    } else {
        {
            // The scope covers only the write, so the action byte and key are masked in the log.
            // Returning early inside it still ends the scope.
            CIOSecretScope secret(GetLog());
            const std::uint8_t bytes[] = {action, static_cast<std::uint8_t>(key[0]),
                                          static_cast<std::uint8_t>(key[1]),
                                          static_cast<std::uint8_t>(key[2])};
            if (!writeBytes(bytes)) return PortResult::NoPort;
        }
        if (!ReadOne(reply, 250)) {
            result = PortResult::NoResponse;
        } else if (reply != static_cast<std::uint8_t>(answer)) {
            result = PortResult::InvalidResponse;
        }
    }
    IsStreaming();
    return result;
}

IOPortResult CIOSerialECUDevice::SecurityUnlock(const std::string& key) {
    // Unlock sends action 0x01 and expects 'U'. Lock sends 0x02 and expects 'L'.
    return securityExchange(0x01, key, 'U');
}

IOPortResult CIOSerialECUDevice::SecurityLock(const std::string& code) {
    return securityExchange(0x02, code, 'L');
}

IOPortResult CIOSerialECUDevice::SetSecurityCode(const std::string& code) {
    if (code.size() != 3) return PortResult::ParametersInvalid;
    if (IOPortResult r = begin(true)) return r;
    if (!WriteByte(SerialECU::kSetSecurityCode)) return PortResult::NoPort;
    std::uint8_t reply = 0;
    IOPortResult result = PortResult::Success;
    if (!ReadOne(reply, 250)) {
        result = PortResult::NoResponse;
    } else if (reply != 'A') {
        result = PortResult::InvalidResponse;
    } else {
        {
            CIOSecretScope secret(GetLog());
            const auto bytes = Bytes(code);
            // The new code is sent twice, six bytes in all. The ECU then has up to 1250 ms to
            // confirm with 'E'.
            if (!writeBytes(bytes) || !writeBytes(bytes)) return PortResult::NoPort;
        }
        if (!ReadOne(reply, 1250)) {
            result = PortResult::NoResponse;
        } else if (reply != 'E') {
            result = PortResult::InvalidResponse;
        }
    }
    if (IsStreaming()) result |= PortResult::PortStreaming;
    return result;
}

IOPortResult CIOSerialECUDevice::ReadSecurityCode(std::string& code) {
    code.clear();
    if (IOPortResult r = begin(true)) return r;
    const std::uint8_t request[] = {SerialECU::kReadSecurityCode, 'S'};
    if (!writeBytes(request)) return PortResult::NoPort;
    std::uint8_t frame[8] = {};
    std::uint32_t got = 0;
    bool complete = false;
    {
        CIOSecretScope secret(GetLog());
        // The frame is 'A', the code, the code again, then 'E'. The first byte may take 400 ms and
        // each later byte 200 ms.
        complete = ReadBytes(frame, got, 400, 200);
    }
    IOPortResult result = PortResult::Success;
    if (!complete || frame[0] != 'A' || frame[7] != 'E' ||
        std::memcmp(frame + 1, frame + 4, 3) != 0) {
        result = PortResult::InvalidResponse;
    } else {
        code = Format("%c%c%c", frame[1], frame[2], frame[3]);
    }
    // The raw frame is zeroed so the code does not stay on the stack beyond the returned string.
    std::memset(frame, 0, sizeof frame);
    if (IsStreaming()) result |= PortResult::PortStreaming;
    return result;
}

IOPortResult CIOSerialECUDevice::SendPinCode(std::uint16_t pin) {
    if (IOPortResult r = begin(true)) return r;
    if (!WriteByte(SerialECU::kSendPin)) return PortResult::NoPort;
    std::uint8_t reply = 0;
    IOPortResult result = PortResult::Success;
    if (!ReadOne(reply, 1000)) {
        result = PortResult::NoResponse;
    } else if (reply != 'P') {
        result = PortResult::InvalidResponse;
    } else {
        {
            CIOSecretScope secret(GetLog());
            // The PIN goes high byte first. Example: 0x1234 is sent as 0x12, 0x34.
            const std::uint8_t bytes[] = {static_cast<std::uint8_t>(pin >> 8),
                                          static_cast<std::uint8_t>(pin & 0xFF)};
            if (!writeBytes(bytes)) return PortResult::NoPort;
        }
        if (!ReadOne(reply, 1000)) {
            result = PortResult::NoResponse;
        } else if (reply != 'H') {
            result = PortResult::InvalidResponse;
        }
    }
    IsStreaming();
    return result;
}

IOPortResult CIOSerialECUDevice::ReadPinCode(std::uint16_t& pin) {
    pin = 0;
    if (IOPortResult r = begin(true)) return r;
    if (!WriteByte(SerialECU::kReadPin)) return PortResult::NoPort;
    std::uint8_t bytes[2] = {};
    std::uint32_t got = 0;
    bool complete = false;
    {
        CIOSecretScope secret(GetLog());
        // The second byte follows the first on the line (about 2 ms at 4800 baud), so it gets
        // a short wait of its own rather than none.
        complete = ReadBytes(bytes, got, 1000, 50);
    }
    IOPortResult result = PortResult::Success;
    if (!complete) {
        result = PortResult::NoResponse;
    } else {
        // The two bytes arrive high byte first. Example: 0x12, 0x34 gives pin 0x1234.
        pin = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
    }
    IsStreaming();
    return result;
}

// ---- memory access ----

IOPortResult CIOSerialECUDevice::SelectPage(std::uint16_t page) {
    if (IOPortResult r = begin(true)) return r;
    // The page goes high byte first. No reply is read, so success only means the bytes were
    // written.
    const std::uint8_t bytes[] = {SerialECU::kSelectPage, static_cast<std::uint8_t>(page >> 8),
                                  static_cast<std::uint8_t>(page & 0xFF)};
    if (!writeBytes(bytes)) return PortResult::NoPort;
    return IsStreaming() ? PortResult::PortStreaming : PortResult::Success;
}

IOPortResult CIOSerialECUDevice::ReadByteAt(std::uint8_t page, std::uint8_t offset,
                                            std::uint16_t& value) {
    value = 0;
    // The 8-bit page is widened for SelectPage, so its high byte on the line is always 0.
    if (IOPortResult r = SelectPage(page)) return r;
    std::uint8_t reply = 0;
    if (IOPortResult r = SendByteGetReply(offset, reply, 150)) return r;
    // Bit 15 is always set, so even a reply of 0 returns non-zero. Example: reply 0x2A gives
    // 0x802A.
    value = static_cast<std::uint16_t>(0x8000u | reply);
    return PortResult::Success;
}

IOPortResult CIOSerialECUDevice::SendByteGetReply(std::uint8_t byte, std::uint8_t& reply,
                                                  std::uint32_t timeoutMs) {
    reply = 0;
    if (IOPortResult r = begin(true)) return r;
    if (!WriteByte(byte)) return PortResult::NoPort;
    // A missing reply and a stream can combine, for example NoResponse | PortStreaming.
    IOPortResult result = ReadOne(reply, timeoutMs) ? PortResult::Success : PortResult::NoResponse;
    if (IsStreaming()) result |= PortResult::PortStreaming;
    return result;
}

IOPortResult CIOSerialECUDevice::SendBytesGetReplies(std::span<const std::uint8_t> bytes,
                                                     std::span<std::uint8_t> replies,
                                                     std::uint32_t timeoutMs) {
    // There must be room for one reply per byte sent. Extra room in replies is left untouched.
    if (bytes.empty() || replies.size() < bytes.size()) return PortResult::ParametersInvalid;
    if (IOPortResult r = begin(true)) return r;
    if (!writeBytes(bytes)) return PortResult::NoPort;
    // All bytes are written before any reply is read, with a 10 ms pause between. The first reply
    // may take timeoutMs and later ones 100 ms each.
    SleepMs(10);
    std::uint32_t got = 0;
    ReadBytesPolled(replies.first(bytes.size()), got, 5, timeoutMs, 100);
    IOPortResult result = PortResult::Success;
    if (got == 0) {
        result = PortResult::NoResponse;
    } else if (got < bytes.size()) {
        result = PortResult::ShortResponse;
    }
    if (IsStreaming()) result |= PortResult::PortStreaming;
    return result;
}

// ---- transfers ----

IOPortResult CIOSerialECUDevice::DownloadRequest(std::uint16_t pin) {
    // Transfers keep the present speed, so the caller sets it first.
    if (IOPortResult r = begin(false)) return r;
    if (!WriteByte(SerialECU::kDownloadRequest)) return PortResult::NoPort;
    {
        CIOSecretScope secret(GetLog());
        const std::uint8_t bytes[] = {static_cast<std::uint8_t>(pin >> 8),
                                      static_cast<std::uint8_t>(pin & 0xFF)};
        if (!writeBytes(bytes)) return PortResult::NoPort;
    }
    std::uint8_t answer = 0;
    // Silence within 30 ms means acceptance. Any byte that arrives in that time is a refusal,
    // mapped by RefusalResult.
    if (ReadOne(answer, 30)) return RefusalResult(answer);
    return IsStreaming() ? PortResult::PortStreaming : PortResult::Success;
}

IOPortResult CIOSerialECUDevice::uploadRequest(std::uint8_t command, const char* format,
                                               std::uint32_t start, std::uint32_t end,
                                               std::uint16_t pin) {
    if (end < start) return PortResult::ParametersInvalid;
    if (IOPortResult r = begin(false)) return r;
    if (!WriteByte(command)) return PortResult::NoPort;
    std::uint8_t answer = 0;
    // The ECU gets two 12 ms windows to refuse: one after the command and one after the PIN and
    // addresses.
    if (ReadOne(answer, 12)) return RefusalResult(answer);
    {
        CIOSecretScope secret(GetLog());
        const std::uint8_t bytes[] = {static_cast<std::uint8_t>(pin >> 8),
                                      static_cast<std::uint8_t>(pin & 0xFF)};
        if (!writeBytes(bytes)) return PortResult::NoPort;
    }
    // The addresses go as fixed-width uppercase hex text. Example: "%05X" with 0x1000 and 0x1FFF
    // sends "0100001FFF".
    const std::string addresses = Format(format, start) + Format(format, end);
    if (!writeBytes(Bytes(addresses))) return PortResult::NoPort;
    if (ReadOne(answer, 12)) return RefusalResult(answer);
    // A carriage return closes the request. Nothing further is read, so the data that follows is
    // for the caller.
    if (!WriteByte(0x0D)) return PortResult::NoPort;
    return PortResult::Success;
}

IOPortResult CIOSerialECUDevice::UploadRequest16(std::uint32_t start, std::uint32_t end,
                                                 std::uint16_t pin) {
    // Since start <= end is checked later, this limit keeps both addresses within five hex digits.
    if (end > 0xFFFFF) return PortResult::ParametersInvalid;  // five digits at most
    return uploadRequest(SerialECU::kUploadRequest16, "%05X", start, end, pin);
}

IOPortResult CIOSerialECUDevice::UploadRequest32(std::uint32_t start, std::uint32_t end,
                                                 std::uint16_t pin) {
    return uploadRequest(SerialECU::kUploadRequest32, "%08X", start, end, pin);
}

IOPortResult CIOSerialECUDevice::FlashEraseRequest(bool extended, bool* permitted) {
    if (permitted) *permitted = false;
    if (IOPortResult r = begin(false)) return r;
    if (!WriteByte(SerialECU::kFlashErase)) return PortResult::NoPort;
    std::uint8_t reply = 0;
    if (!ReadOne(reply, 40)) return PortResult::NoResponse;
    if (reply == SerialECU::kLocked) return PortResult::SecurityLocked;
    if (reply != 'F') return PortResult::InvalidResponse;
    // permitted becomes true as soon as 'F' arrives, even if the following writes fail.
    if (permitted) *permitted = true;
    if (!writeBytes(Bytes("Flash"))) return PortResult::NoPort;
    if (extended) {
        // The extended form appends two more bytes after "Flash".
        const std::uint8_t more[] = {0x02, 0x02};
        if (!writeBytes(more)) return PortResult::NoPort;
    }
    return PortResult::Success;
}

IOPortResult CIOSerialECUDevice::DataEraseRequest() {
    if (IOPortResult r = begin(false)) return r;
    if (!WriteByte(SerialECU::kDataErase)) return PortResult::NoPort;
    std::uint8_t reply = 0;
    // The erase acknowledgement may take up to 2500 ms. A kLocked answer is reported on its own as
    // SecurityLocked.
    if (!ReadOne(reply, 2500)) return PortResult::NoResponse;
    if (reply == SerialECU::kLocked) return PortResult::SecurityLocked;
    if (reply != 'Y') return PortResult::InvalidResponse;
    return WriteString("G") ? PortResult::Success : PortResult::NoPort;
}

IOPortResult CIOSerialECUDevice::CommandRequest(std::uint8_t command, std::uint8_t expectedReply,
                                                const std::string& text) {
    if (IOPortResult r = begin(false)) return r;
    if (!WriteByte(command)) return PortResult::NoPort;
    std::uint8_t reply = 0;
    if (!ReadOne(reply, 2500)) return PortResult::NoResponse;
    if (reply != expectedReply) return PortResult::InvalidResponse;
    // With no text, only the command and its reply make up the exchange.
    if (text.empty()) return PortResult::Success;
    return WriteString(text) ? PortResult::Success : PortResult::NoPort;
}

IOPortResult CIOSerialECUDevice::WaitForReply(std::uint8_t expected, std::uint32_t timeoutMs,
                                              bool checkStreaming) {
    // Unlike most commands this skips begin, so it neither changes speed nor drains the port
    // before reading.
    if (!IsOpen()) return PortResult::NoPort;
    std::uint8_t reply = 0;
    if (!ReadOne(reply, timeoutMs)) return PortResult::NoResponse;
    if (reply != expected) return PortResult::InvalidResponse;
    if (checkStreaming && IsStreaming()) return PortResult::PortStreaming;
    return PortResult::Success;
}

// ---- mapping knob and boot mode ----

IOPortResult CIOSerialECUDevice::SendMappingKnob(float percent) {
    if (IOPortResult r = begin(true)) return r;
    const std::uint16_t value = MappingKnobValue(percent);
    const auto high = static_cast<std::uint8_t>(value >> 8);
    const auto low = static_cast<std::uint8_t>(value & 0xFF);
    // The fourth byte is the 8-bit sum of high and low. Example: 50 % gives 0xBF, 0xC0 and the sum
    // byte 0x7F.
    const std::uint8_t bytes[] = {SerialECU::kMappingKnob, high, low,
                                  static_cast<std::uint8_t>(high + low)};
    if (!writeBytes(bytes)) return PortResult::NoPort;
    return IsStreaming() ? PortResult::PortStreaming : PortResult::Success;
}

IOPortResult CIOSerialECUDevice::SendMappingKnobRaw(const std::uint8_t* raw) {
    if (raw == nullptr) return PortResult::ParametersInvalid;
    if (IOPortResult r = begin(true)) return r;
    // raw must point at two bytes. They go out in reverse order, followed by their 8-bit sum.
    const std::uint8_t first = raw[0];
    const std::uint8_t second = raw[1];
    const std::uint8_t bytes[] = {SerialECU::kMappingKnob, second, first,
                                  static_cast<std::uint8_t>(first + second)};
    if (!writeBytes(bytes)) return PortResult::NoPort;
    return IsStreaming() ? PortResult::PortStreaming : PortResult::Success;
}

IOPortResult CIOSerialECUDevice::SendBootstrapLoader(int variant, std::uint16_t length) {
    if (variant != 0 && variant != 1) return PortResult::NoSupport;
    if (length == 0) return PortResult::ParametersInvalid;
    if (IOPortResult r = begin(false)) return r;
    std::uint8_t loader[SerialECU::kBootstrapLength] = {};
    // The return value is not needed here because the variant was checked above.
    BuildBootstrapLoader(variant, length, loader);
    std::uint32_t written = 0;
    if (!WriteBlock(loader, written)) return PortResult::NoPort;
    std::uint32_t discarded = 0;
    // After the loader is sent, up to 32 bytes are drained, waiting 250 ms for the first and 10 ms
    // between later ones. All 32 arriving counts as streaming.
    Discard(kStreamingBytes, discarded, 250, 10);
    return discarded >= kStreamingBytes ? PortResult::PortStreaming : PortResult::Success;
}

}  // namespace calvora
