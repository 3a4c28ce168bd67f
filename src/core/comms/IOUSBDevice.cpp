/*
 * Talks to one USB interface in a request/answer protocol where each request is a class byte, a
 * function byte and a payload, and each answer is a status byte followed by data. Every public
 * command builds its payload with the big-endian Put helpers and goes through command, which takes
 * the device lock and calls Transact; Transact frames the packet, exchange writes and reads it on
 * the shared link under the link's transaction mutex, and StatusToResult turns the status byte
 * into a result. Open must succeed before any command, since Transact refuses with NoPort while no
 * link is held. ReadSupportedClasses fills the class map and kind flags that SearchCanId checks.
 * The CAN methods hand out transmit/receive message pairs, configure them on the interface and
 * record each slot next to a child device.
 */
#include "comms/IOUSBDevice.h"

#include <algorithm>

#include "comms/AccessHint.h"
#include "comms/IOCANDevice.h"
#include "platform/Text.h"

namespace calvora {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes v high byte first, so 0x1234 becomes 12 34.
void Put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Appends four bytes, most significant first: 0x01020304 gives 01 02 03 04.
void Put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Reads the big-endian word Put16 writes; p must point at two readable bytes.
std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// Reads a big-endian 32-bit value; p must point at four readable bytes.
std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Characters up to the first NUL.
std::string TextOf(const std::uint8_t* p, std::size_t n) {
    // Stops at n bytes when no NUL appears, so a full nine-byte identifier with no terminator
    // keeps all nine characters.
    std::string out;
    for (std::size_t i = 0; i < n && p[i] != 0; ++i) out += static_cast<char>(p[i]);
    return out;
}

// The request bytes of one packet beyond class and function.
inline constexpr std::size_t MaxPayload = USBMaxPacket - 2;
// Special-mode reads always ask for this many bytes, whatever the command expects.
inline constexpr std::size_t SpecialReadSize = 64;
// Most bytes one Write Data, Read Data or Write Code packet carries.
inline constexpr std::uint8_t MaxDataChunk = 56;
// Most bytes one buffer read or write moves; also the limit for security codes.
inline constexpr std::uint8_t MaxBufferChunk = 61;
// Most addresses one 16-bit realtime read takes.
inline constexpr std::uint8_t MaxRealtimeWords = 30;

}  // namespace

CIOUSBDevice::~CIOUSBDevice() {
    SetLog(nullptr);  // the logger may already be gone
    // Dropping the shared link here only ends this device's share; the destructor logs nothing
    // because the logger has just been detached.
    m_link.reset();
}

void CIOUSBDevice::Clear() {
    // The link is released before the base state is cleared, so no command can reach the interface
    // while fields are reset. The open error is left as it was.
    m_link.reset();
    CIODevice::Clear();
    m_specialMode = 0;
    m_interfaceClass.clear();
    m_path.clear();
    m_classMap.fill(0);
    m_kindFlags = 0;
    m_deviceType = 0;
    m_bufferSize = 0;
    m_canCount = 0;
    m_canSlots.clear();
}

bool CIOUSBDevice::IsOpen() const {
    // A held link that reports itself dead counts as closed, so callers see a lost device without
    // a Close.
    return m_link && m_link->IsAlive();
}

bool CIOUSBDevice::Open() {
    // Closing first releases any earlier share, so a failed reopen leaves the device closed rather
    // than on the old link.
    Close();
    // An empty path fails silently and leaves the last open error unchanged.
    if (m_path.empty()) return false;
    USBOpenError error = USBOpenError::None;
    std::shared_ptr<CIOUSBLink> link = AcquireUSBLink(m_path, error);
    // Recorded before the null check so LastOpenError reports the cause of this attempt, including
    // None on success.
    m_openError = error;
    if (!link) {
        switch (error) {
            case USBOpenError::Input:
                Log(LogBytes, LogError, "Failed to USB input pipe.");
                break;
            case USBOpenError::Output:
                Log(LogBytes, LogError, "Failed to USB output pipe.");
                break;
            case USBOpenError::Access:
                // Only the access failure adds the platform hint text, since that case is one the
                // user can act on.
                Log(LogBytes, LogError,
                    "Failed to open main USB handle. " + std::string(USBAccessHint));
                break;
            default:
                Log(LogBytes, LogError, "Failed to open main USB handle.");
                break;
        }
        return false;
    }
    m_link = std::move(link);
    Log(LogPort, LogEvent, Format("Opened USB path %s", m_path.c_str()));
    return true;
}

void CIOUSBDevice::Close() {
    // Closing an unopened device does nothing and writes no log line, so repeated Close calls are
    // harmless.
    if (!m_link) return;
    m_link.reset();  // the interface itself closes when its last user lets go
    Log(LogPort, LogEvent, Format("Closed USB path %s", m_path.c_str()));
}

IOPortResult CIOUSBDevice::StatusToResult(std::uint8_t status) {
    // Status 0 and 4 both count as success; any code above 11 is treated as a malformed answer.
    switch (status) {
        case 0:
        case 4:
            return PortResult::Success;
        case 1:
        case 2:
            return PortResult::NoSupport;
        case 3:
        case 5:
            return PortResult::ParametersInvalid;
        case 6:
            return PortResult::NoDataPending;
        case 7:
            return PortResult::Timeout;
        case 8:
            return PortResult::Busy;
        case 9:
            return PortResult::SecurityLocked;
        case 10:
            return PortResult::PinCoded;
        case 11:
            return PortResult::Overflow;
        default:
            return PortResult::InvalidResponse;
    }
}

void CIOUSBDevice::logPacket(const char* lead, std::span<const std::uint8_t> bytes,
                             std::size_t requested) {
    // Returns before any formatting when byte lines are not wanted, so the per-byte work costs
    // nothing in normal runs.
    if (!WantsByteLines()) return;
    // lead is a format string taking two ints: the bytes shown and the bytes asked for, e.g. "USB
    // <R  10/10".
    std::string line = Format(lead, static_cast<int>(bytes.size()), static_cast<int>(requested));
    // In a secret scope each byte prints as ** and *, so codes never reach the log while sizes
    // still do.
    const bool secret = IsSecret();
    std::string chars;
    for (std::uint8_t b : bytes) {
        line += secret ? std::string("** ") : Format("%02X ", b);
        // Control bytes below 20h print as '.', keeping the text column on one line.
        chars += secret ? '*' : (b < 0x20 ? '.' : static_cast<char>(b));
    }
    line += '\t';
    line += chars;
    Log(LogBytes, LogEvent, line);
}

IOPortResult CIOUSBDevice::exchange(std::span<const std::uint8_t> packet, std::size_t capacity,
                                    bool special, std::vector<std::uint8_t>& answer) {
    answer.clear();
    // The local copy keeps the link alive for the whole transfer even if Close drops m_link from
    // another thread.
    std::shared_ptr<CIOUSBLink> link = m_link;
    if (!link) return PortResult::NoPort;
    std::uint8_t buffer[USBMaxPacket] = {};
    // The read asks for the status byte plus capacity, capped at one packet: capacity 9 reads 10
    // bytes. Special mode always reads SpecialReadSize.
    const std::size_t want = special ? SpecialReadSize : std::min(capacity + 1, USBMaxPacket);
    USBReadResult got;
    {
        // Holding the link's mutex over both write and read keeps another device on the same path
        // from slipping a request between them and taking this answer.
        std::lock_guard transaction(link->TransactionMutex());
        const bool written = link->Write(packet, special);
        // A failed write is logged as zero of the packet's bytes, so the log shows the attempt
        // without claiming it was sent.
        logPacket("USB  W> %d/%d\t", written ? packet : packet.first(0), packet.size());
        // No read is attempted after a failed write; got keeps its default state.
        if (written) got = link->Read(std::span(buffer, want), USBReadTimeoutMs, special);
    }
    // The read is logged after the mutex is released so formatting does not hold other devices
    // back.
    logPacket("USB <R  %d/%d\t", std::span<const std::uint8_t>(buffer, got.length), want);
    if (got.length == 0) {
        Log(LogPort, LogError, "No response from USB device.");
        return PortResult::NoResponse;
    }
    // An answer larger than the buffer asked for is rejected instead of being truncated silently.
    if (got.oversized) return PortResult::InvalidResponse;
    answer.assign(buffer, buffer + got.length);
    return PortResult::Success;
}

IOPortResult CIOUSBDevice::Transact(std::uint8_t cls, std::uint8_t fun,
                                    std::span<const std::uint8_t> request, std::size_t capacity,
                                    std::uint8_t& status, std::vector<std::uint8_t>& reply) {
    status = 0;
    reply.clear();
    // Checked here too, so an unopened device fails before any packet is built.
    if (!m_link) return PortResult::NoPort;
    // Class and function take two bytes of the packet, so the payload may use at most MaxPayload.
    if (request.size() > MaxPayload) return PortResult::ParametersInvalid;
    Bytes packet{cls, fun};
    packet.insert(packet.end(), request.begin(), request.end());
    Bytes answer;
    // A result that tests true is a failure, so only Success falls through to decode the answer.
    if (IOPortResult r = exchange(packet, capacity, IsSpecialMode(), answer)) return r;
    // exchange succeeded only with at least one byte, so answer[0] exists.
    status = answer[0];
    // reply is filled before the status is judged, so callers still get the data that came with a
    // non-success status.
    reply.assign(answer.begin() + 1, answer.end());
    // The special path hands back a whole buffer; only the command's bytes count.
    if (reply.size() > capacity) reply.resize(capacity);
    return StatusToResult(status);
}

IOPortResult CIOUSBDevice::command(const char* name, std::uint8_t cls, std::uint8_t fun,
                                   std::span<const std::uint8_t> request, std::size_t capacity,
                                   std::vector<std::uint8_t>& reply) {
    // LockCommand and UnlockCommand bracket exactly one transaction, and the log line is written
    // inside the lock so names and packet lines of concurrent commands stay in order.
    LockCommand();
    Log(LogPort, LogEvent, name);
    std::uint8_t status = 0;
    const IOPortResult result = Transact(cls, fun, request, capacity, status, reply);
    UnlockCommand();
    return result;
}

IOPortResult CIOUSBDevice::ReadIdentifier(std::string& identifier) {
    identifier.clear();
    Bytes reply;
    if (IOPortResult r = command("USB: Get Identifier [cls 00h fun 00h]", 0x00, 0x00, {}, 9, reply))
        return r;
    // Nine bytes are required even though TextOf may stop sooner at a NUL.
    if (reply.size() < 9) return PortResult::InvalidResponse;
    // The value is both returned and stored on the device through SetIdentifier.
    identifier = TextOf(reply.data(), 9);
    SetIdentifier(identifier);
    Log(LogPort, LogInfo, Format("Id: %s", identifier.c_str()));
    return PortResult::Success;
}

IOPortResult CIOUSBDevice::ReadBootBlockIdentifier(std::string& identifier) {
    identifier.clear();
    Bytes reply;
    if (IOPortResult r =
            command("USB: Get Boot Block Identifier [cls 00h fun 01h]", 0x00, 0x01, {}, 8, reply))
        return r;
    if (reply.size() < 8) return PortResult::InvalidResponse;
    identifier = TextOf(reply.data(), 8);
    SetBootBlockIdentifier(identifier);
    Log(LogPort, LogInfo, Format("Boot id: %s", identifier.c_str()));
    return PortResult::Success;
}

IOPortResult CIOUSBDevice::ReadSerialNumber(std::string& serialNumber) {
    serialNumber.clear();
    Bytes reply;
    if (IOPortResult r =
            command("USB: Get Serial Number [cls 00h fun 02h]", 0x00, 0x02, {}, 8, reply))
        return r;
    if (reply.size() < 8) return PortResult::InvalidResponse;
    // An answer of eight ASCII digits is taken as the serial text itself.
    const bool digits = std::all_of(reply.begin(), reply.begin() + 8,
                                    [](std::uint8_t b) { return b >= '0' && b <= '9'; });
    if (digits) {
        serialNumber.assign(reply.begin(), reply.begin() + 8);
    } else {
        // Otherwise the first four bytes are a little-endian number, printed zero-padded to eight
        // digits: bytes 39 30 00 00 give 12345, so "00012345".
        const std::uint32_t n = std::uint32_t{reply[0]} | std::uint32_t{reply[1]} << 8 |
                                std::uint32_t{reply[2]} << 16 | std::uint32_t{reply[3]} << 24;
        serialNumber = Format("%08d", static_cast<std::int32_t>(n));
    }
    SetSerialNumber(serialNumber);
    Log(LogPort, LogInfo, Format("sn %s", serialNumber.c_str()));
    return PortResult::Success;
}

IOPortResult CIOUSBDevice::ReadSupportedClasses(std::array<std::uint64_t, 4>& classes) {
    classes.fill(0);
    Bytes reply;
    if (IOPortResult r =
            command("USB: Get Supported Classes [cls 00h fun 03h]", 0x00, 0x03, {}, 32, reply))
        return r;
    if (reply.size() < 32) return PortResult::InvalidResponse;
    // The raw 32-byte map is kept on the device for GetClassMap and the kind flags below.
    std::copy_n(reply.begin(), 32, m_classMap.begin());
    std::uint8_t kind = 0;
    // All four bits 1 to 4 of byte 0 must be set for a CAN interface; a map missing any one of
    // them gives no CAN kind. This assigns rather than ORs because it is the first flag.
    if ((m_classMap[0] & 0x1E) == 0x1E) kind = USBKind::CanInterface;
    if (m_classMap[0] & 0x01) kind |= USBKind::CanExtra;
    if (m_classMap[1] & 0x40) kind |= USBKind::Ecu;
    m_kindFlags = kind;
    // Each 64-bit word packs eight map bytes, the first byte highest: bytes 1E 40 00 00 00 00 00
    // 00 give 0x1E40000000000000 in classes[0].
    for (std::size_t i = 0; i < 4; ++i) {
        std::uint64_t v = 0;
        for (std::size_t j = 0; j < 8; ++j) v = v << 8 | m_classMap[i * 8 + j];
        classes[i] = v;
    }
    return PortResult::Success;
}

IOPortResult CIOUSBDevice::ReadDeviceType(std::uint8_t& type) {
    type = 0;
    Bytes reply;
    if (IOPortResult r =
            command("USB: Get Device Type [cls 01h fun 00h]", 0x01, 0x00, {}, 1, reply))
        return r;
    if (reply.empty()) return PortResult::InvalidResponse;
    // Stored on the device too, for GetUSBDeviceType.
    type = m_deviceType = reply[0];
    Log(LogPort, LogInfo, Format("Type: %02Xh", type));
    return PortResult::Success;
}

IOPortResult CIOUSBDevice::SetupCanMessage(std::uint8_t bus, std::uint8_t message,
                                           std::uint32_t identifier, std::uint8_t direction) {
    // Request is bus, message, a big-endian identifier, the direction and two zero bytes, eight
    // bytes in all.
    Bytes request{bus, message};
    Put32(request, identifier);
    request.push_back(direction);
    Put16(request, 0);
    Bytes reply;
    // Capacity 0 means any data after the status is dropped; only the status decides the result.
    return command("USB: Setup CAN Message [cls 02h fun 05h]", 0x02, 0x05, request, 0, reply);
}

IOPortResult CIOUSBDevice::ReceiveCanMessage(std::uint8_t bus, std::uint8_t message,
                                             std::array<std::uint8_t, 9>& data) {
    data.fill(0);
    const Bytes request{bus, message};
    Bytes reply;
    if (IOPortResult r =
            command("USB: Recieve CAN Message [cls 02h fun 09h]", 0x02, 0x09, request, 9, reply))
        return r;
    // Exactly the first nine bytes are copied; any beyond them were already cut off by the
    // capacity.
    if (reply.size() < 9) return PortResult::InvalidResponse;
    std::copy_n(reply.begin(), 9, data.begin());
    return PortResult::Success;
}

IOPortResult CIOUSBDevice::ReadBufferSize(std::uint16_t& size) {
    size = 0;
    Bytes reply;
    if (IOPortResult r =
            command("USB: Get Buffer Size [cls 03h fun 00h]", 0x03, 0x00, {}, 2, reply))
        return r;
    if (reply.size() < 2) return PortResult::InvalidResponse;
    // The interface sends its buffer size high byte first; it is also kept for GetBufferSize.
    size = m_bufferSize = Get16(reply.data());
    return PortResult::Success;
}

IOPortResult CIOUSBDevice::SetBufferPointer(std::uint16_t offset) {
    Bytes request;
    Put16(request, offset);
    Bytes reply;
    return command("USB: Set Buffer Pointer [cls 03h fun 01h]", 0x03, 0x01, request, 0, reply);
}

IOPortResult CIOUSBDevice::ReadDataFromBuffer(std::uint8_t count,
                                              std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    // Asking for 100 bytes becomes a request for 61, and the reply may then hold up to 62 bytes.
    count = std::min(count, MaxBufferChunk);
    const Bytes request{count};
    Bytes reply;
    if (IOPortResult r = command("USB: Read Data From Buffer [cls 03h fun 03h]", 0x03, 0x03,
                                 request, std::size_t{1} + count, reply))
        return r;
    if (reply.empty()) return PortResult::InvalidResponse;
    // The first reply byte is the count the interface says it returned.
    const std::size_t given = reply[0];
    // The count given must be no more than asked and must match the bytes that came.
    if (given > count || reply.size() - 1 != given) return PortResult::InvalidResponse;
    bytes.assign(reply.begin() + 1, reply.end());
    return PortResult::Success;
}

IOPortResult CIOUSBDevice::WriteDataToBuffer(std::span<const std::uint8_t> bytes,
                                             std::uint8_t& answer) {
    answer = 0;
    if (bytes.empty() || bytes.size() > MaxBufferChunk) return PortResult::ParametersInvalid;
    Bytes request{static_cast<std::uint8_t>(bytes.size())};
    request.insert(request.end(), bytes.begin(), bytes.end());
    Bytes reply;
    const IOPortResult r =
        command("USB: Write Data To Buffer [cls 03h fun 04h]", 0x03, 0x04, request, 1, reply);
    // answer is taken before the result is checked, so a failing status still hands back the
    // interface's byte.
    if (!reply.empty()) answer = reply[0];
    if (r) return r;
    // A success status with no data byte is a malformed answer.
    return reply.empty() ? PortResult::InvalidResponse : PortResult::Success;
}

IOPortResult CIOUSBDevice::StartSingleFrameTransaction(const CIOUSBSingleFrameRequest& request) {
    // The fixed part below is nine bytes (seven single bytes plus the two-byte linkB), so the
    // payload limit keeps the whole request within MaxPayload.
    if (request.bytes.size() > MaxPayload - 9) return PortResult::ParametersInvalid;
    // The third byte is the payload length, which the check above keeps within one byte.
    Bytes out{request.transmitBus,
              request.transmitMessage,
              static_cast<std::uint8_t>(request.bytes.size()),
              request.linkA,
              request.receiveBus,
              request.receiveMessage,
              request.expectedLength};
    Put16(out, request.linkB);
    out.insert(out.end(), request.bytes.begin(), request.bytes.end());
    Bytes reply;
    return command("USB: Start Single Frame Transaction [cls 04h fun 00h]", 0x04, 0x00, out, 0,
                   reply);
}

IOPortResult CIOUSBDevice::ReadSingleFrameTransaction(std::uint8_t& interfaceError,
                                                      std::vector<std::uint8_t>& bytes) {
    interfaceError = 0;
    bytes.clear();
    Bytes reply;
    // Capacity is one packet less the status byte, so any frame size the interface sends is
    // accepted.
    if (IOPortResult r = command("USB: Read Single Frame Transaction [cls 04h fun 01h]", 0x04, 0x01,
                                 {}, USBMaxPacket - 1, reply))
        return r;
    if (reply.size() < 2) return PortResult::InvalidResponse;
    interfaceError = reply[0];
    // The second byte is the frame length and must match the bytes that follow exactly; a reply of
    // 2 bytes with length 0 gives an empty frame.
    const std::size_t m = reply[1];
    if (reply.size() - 2 != m) return PortResult::InvalidResponse;
    bytes.assign(reply.begin() + 2, reply.end());
    return PortResult::Success;
}

IOPortResult CIOUSBDevice::StartBufferedCodeDownload(const CIOUSBBufferedRequest& q) {
    // Here linkA goes fifth, directly after the four bus/message bytes; the buffered data commands
    // put a zero there and move linkA to the end.
    Bytes out{q.transmitBus, q.transmitMessage, q.receiveBus, q.receiveMessage, q.linkA};
    Put16(out, q.linkB);
    Put16(out, q.count);
    Put16(out, q.address);
    out.push_back(q.segment);
    out.push_back(q.maskOrDataClass);
    Bytes reply;
    return command("USB: Start Buffered Code Download [cls 05h fun 00h]", 0x05, 0x00, out, 0,
                   reply);
}

IOPortResult CIOUSBDevice::progress(const char* name, std::uint8_t cls, std::uint8_t fun,
                                    std::uint8_t& error, std::uint16_t& value) {
    error = 0;
    value = 0;
    Bytes reply;
    // The reply is the error byte followed by a big-endian progress word.
    if (IOPortResult r = command(name, cls, fun, {}, 3, reply)) return r;
    if (reply.size() < 3) return PortResult::InvalidResponse;
    error = reply[0];
    value = Get16(reply.data() + 1);
    return PortResult::Success;
}

IOPortResult CIOUSBDevice::GetCodeDownloadProgress(std::uint8_t& error, std::uint16_t& value) {
    return progress("USB: Get Code Download Progress [cls 05h fun 01h]", 0x05, 0x01, error, value);
}

IOPortResult CIOUSBDevice::startBufferedData(const char* name, std::uint8_t fun,
                                             const CIOUSBBufferedRequest& q) {
    // The fifth byte is always zero here, and linkA is appended last, so the request is one byte
    // longer than the code download's.
    Bytes out{q.transmitBus, q.transmitMessage, q.receiveBus, q.receiveMessage, 0};
    Put16(out, q.linkB);
    Put16(out, q.count);
    Put16(out, q.address);
    out.push_back(q.segment);
    out.push_back(q.maskOrDataClass);
    out.push_back(q.linkA);
    Bytes reply;
    return command(name, 0x06, fun, out, 0, reply);
}

IOPortResult CIOUSBDevice::StartBufferedDataUpload(const CIOUSBBufferedRequest& request) {
    return startBufferedData("USB: Start Buffered Data Upload [cls 06h fun 00h]", 0x00, request);
}

IOPortResult CIOUSBDevice::StartBufferedDataDownload(const CIOUSBBufferedRequest& request) {
    return startBufferedData("USB: Start Buffered Data Download [cls 06h fun 01h]", 0x01, request);
}

IOPortResult CIOUSBDevice::GetDataTransferProgress(std::uint8_t& error, std::uint16_t& value) {
    return progress("USB: Get Data Transfer Progress [cls 06h fun 02h]", 0x06, 0x02, error, value);
}

IOPortResult CIOUSBDevice::GetDataLoggerProperties(CIOUSBLoggerProperties& p) {
    p = {};
    Bytes reply;
    if (IOPortResult r =
            command("USB: Get Data Logger Properties [cls 07h fun 00h]", 0x07, 0x00, {}, 11, reply))
        return r;
    // Layout: byte 0, a big-endian 32-bit number in bytes 1 to 4, four single bytes, then a
    // big-endian word in bytes 9 and 10.
    if (reply.size() < 11) return PortResult::InvalidResponse;
    p.byte0 = reply[0];
    p.number = Get32(reply.data() + 1);
    p.byte5 = reply[5];
    p.byte6 = reply[6];
    p.byte7 = reply[7];
    p.byte8 = reply[8];
    p.word = Get16(reply.data() + 9);
    return PortResult::Success;
}

IOPortResult CIOUSBDevice::GetLoggingSystemStatus(std::uint8_t& status, std::uint32_t& number) {
    status = 0;
    number = 0;
    Bytes reply;
    if (IOPortResult r =
            command("USB: Get Logging System Status [cls 07h fun 01h]", 0x07, 0x01, {}, 5, reply))
        return r;
    if (reply.size() < 5) return PortResult::InvalidResponse;
    status = reply[0];
    // Same big-endian order as Get32: bytes 00 00 01 00 give 256.
    number = Get32(reply.data() + 1);
    return PortResult::Success;
}

IOPortResult CIOUSBDevice::StartLogging() {
    Bytes reply;
    return command("USB: Start Logging [cls 07h fun 02h]", 0x07, 0x02, {}, 0, reply);
}

IOPortResult CIOUSBDevice::StopLogging() {
    Bytes reply;
    return command("USB: Stop Logging [cls 07h fun 03h]", 0x07, 0x03, {}, 0, reply);
}

IOPortResult CIOUSBDevice::WriteData(std::uint8_t dataClass, std::uint8_t segment,
                                     std::uint16_t address, std::span<const std::uint8_t> bytes) {
    // Empty or over-long writes are refused before any packet is built.
    if (bytes.empty() || bytes.size() > MaxDataChunk) return PortResult::ParametersInvalid;
    // The leading zero byte is part of the request layout, ahead of class, segment, address,
    // length and data.
    Bytes out{0, dataClass, segment};
    Put16(out, address);
    out.push_back(static_cast<std::uint8_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    Bytes reply;
    return command("USB: Write Data [cls 08h fun 00h]", 0x08, 0x00, out, 0, reply);
}

IOPortResult CIOUSBDevice::ReadData(std::uint8_t dataClass, std::uint8_t segment,
                                    std::uint16_t address, std::uint32_t count,
                                    std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    // The count is clamped before narrowing to a byte: 300 becomes 56, where a plain cast would
    // give 44. A count of 0 asks for nothing and succeeds with an empty result.
    const std::uint8_t n = static_cast<std::uint8_t>(std::min<std::uint32_t>(count, MaxDataChunk));
    Bytes out{0, dataClass, segment};
    Put16(out, address);
    out.push_back(n);
    Bytes reply;
    if (IOPortResult r = command("USB: Read Data [cls 08h fun 01h]", 0x08, 0x01, out, n, reply))
        return r;
    if (reply.size() < n) return PortResult::InvalidResponse;
    // The reply holds at most n bytes because of the capacity, and the check above makes it
    // exactly n.
    bytes = std::move(reply);
    return PortResult::Success;
}

IOPortResult CIOUSBDevice::TerminateDataWrite() {
    Bytes reply;
    return command("USB: Terminate Data Write [cls 08h fun 02h]", 0x08, 0x02, {}, 0, reply);
}

IOPortResult CIOUSBDevice::GetMemoryStatus(std::uint8_t& status) {
    status = 0;
    Bytes reply;
    if (IOPortResult r =
            command("USB: Get Memory Status [cls 08h fun 03h]", 0x08, 0x03, {}, 1, reply))
        return r;
    if (reply.empty()) return PortResult::InvalidResponse;
    status = reply[0];
    return PortResult::Success;
}

IOPortResult CIOUSBDevice::ReadRealtime16(std::span<const std::uint16_t> addresses,
                                          std::vector<std::uint16_t>& values) {
    values.clear();
    const std::size_t n = std::min<std::size_t>(addresses.size(), MaxRealtimeWords);
    // An empty address list is refused; more than 30 addresses are silently cut to the first 30.
    if (n == 0) return PortResult::ParametersInvalid;
    Bytes out{static_cast<std::uint8_t>(n)};
    // Addresses go out high byte first, one word each after the count byte.
    for (std::size_t i = 0; i < n; ++i) Put16(out, addresses[i]);
    Bytes reply;
    if (IOPortResult r =
            command("USB: Read 16-bit Realtime [cls 08h fun 04h]", 0x08, 0x04, out, 2 * n, reply))
        return r;
    if (reply.size() < 2 * n) return PortResult::InvalidResponse;
    for (std::size_t i = 0; i < n; ++i)
        values.push_back(static_cast<std::uint16_t>(reply[2 * i] | reply[2 * i + 1] << 8));
    return PortResult::Success;
}

IOPortResult CIOUSBDevice::EraseData(std::uint8_t value) {
    const Bytes out{value};
    Bytes reply;
    return command("USB: Erase Data [cls 08h fun 05h]", 0x08, 0x05, out, 0, reply);
}

IOPortResult CIOUSBDevice::EraseCode(std::uint16_t& eraseMs) {
    eraseMs = 0;
    // The single zero byte is the whole payload of this request.
    const Bytes out{0};
    Bytes reply;
    if (IOPortResult r = command("USB: Erase Code [cls 09h fun 00h]", 0x09, 0x00, out, 2, reply))
        return r;
    if (reply.size() < 2) return PortResult::InvalidResponse;
    // The answer word is big-endian.
    eraseMs = Get16(reply.data());
    return PortResult::Success;
}

IOPortResult CIOUSBDevice::WriteCode(std::uint8_t segment, std::uint16_t address,
                                     std::span<const std::uint8_t> bytes) {
    // Same 1 to 56 byte limit as WriteData, checked before any packet is built.
    if (bytes.empty() || bytes.size() > MaxDataChunk) return PortResult::ParametersInvalid;
    Bytes out{0, segment};
    Put16(out, address);
    out.push_back(static_cast<std::uint8_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    Bytes reply;
    return command("USB: Write Code [cls 09h fun 02h]", 0x09, 0x02, out, 0, reply);
}

IOPortResult CIOUSBDevice::TerminateCodeWrite() {
    Bytes reply;
    return command("USB: Terminate Code Write [cls 09h fun 03h]", 0x09, 0x03, {}, 0, reply);
}

IOPortResult CIOUSBDevice::SendLegacyCommand(std::uint16_t commandWord, std::uint16_t timeoutMs,
                                             const std::string& text) {
    // Two words and a length byte come before the text, so the text gets MaxPayload less five
    // bytes.
    if (text.size() > MaxPayload - 5) return PortResult::ParametersInvalid;
    Bytes out;
    Put16(out, commandWord);
    Put16(out, timeoutMs);
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    Bytes reply;
    return command("USB: Send Legacy Command [cls 0Ah fun 00h]", 0x0A, 0x00, out, 0, reply);
}

IOPortResult CIOUSBDevice::SendVirtualMappingKnob(std::uint16_t value) {
    Bytes out;
    Put16(out, value);
    Bytes reply;
    return command("USB: Send Virtual Mapping Knob [cls 0Ah fun 02h]", 0x0A, 0x02, out, 0, reply);
}

IOPortResult CIOUSBDevice::SwitchToDefaultProtocol() {
    // The payload is the three switch key bytes in order.
    const Bytes out(USBSwitchKey.begin(), USBSwitchKey.end());
    Bytes reply;
    return command("USB: Switch to Default USB Protocol [cls 0Bh fun 01h]", 0x0B, 0x01, out, 0,
                   reply);
}

IOPortResult CIOUSBDevice::LockDown() {
    Bytes reply;
    return command("USB: Lock-Down [cls 0Ch fun 00h]", 0x0C, 0x00, {}, 0, reply);
}

IOPortResult CIOUSBDevice::GetGroupSecurityCode(std::string& code) {
    code.clear();
    Bytes reply;
    // Opened before command so the logging inside this transaction runs within the scope; it ends
    // when the method returns.
    CIOSecretScope secret(GetLog());
    if (IOPortResult r = command("USB: Get Group Security Code [cls 0Ch fun 01h]", 0x0C, 0x01, {},
                                 MaxBufferChunk + 1, reply))
        return r;
    // Status, length and at least one character.
    if (reply.size() < 2) return PortResult::InvalidResponse;
    // The first reply byte is the code's length, which must not exceed the bytes that came after
    // it.
    const std::size_t n = reply[0];
    if (n > reply.size() - 1) return PortResult::InvalidResponse;
    code.assign(reply.begin() + 1, reply.begin() + 1 + static_cast<std::ptrdiff_t>(n));
    return PortResult::Success;
}

IOPortResult CIOUSBDevice::sendCode(const char* name, std::uint8_t fun, const std::string& code) {
    // An empty code or one over 61 characters is refused without a transfer.
    if (code.empty() || code.size() > MaxBufferChunk) return PortResult::ParametersInvalid;
    Bytes out{static_cast<std::uint8_t>(code.size())};
    out.insert(out.end(), code.begin(), code.end());
    Bytes reply;
    // Held across the command so the code's packet is logged within the scope.
    CIOSecretScope secret(GetLog());
    return command(name, 0x0C, fun, out, 0, reply);
}

IOPortResult CIOUSBDevice::SetGroupSecurityCode(const std::string& code) {
    return sendCode("USB: Set Group Security Code [cls 0Ch fun 02h]", 0x02, code);
}

IOPortResult CIOUSBDevice::UnlockGroupSecurity(const std::string& code) {
    return sendCode("USB: Unlock Group Security [cls 0Ch fun 03h]", 0x03, code);
}

IOPortResult CIOUSBDevice::SwitchSpecialToORV() {
    LockCommand();
    Log(LogPort, LogEvent, "USB: Zanthic SWITCH TO ORV [fun 0Bh]");
    // Built by hand and sent through exchange, with function 0Bh under class 00h and the three key
    // bytes as payload.
    const Bytes packet{0x00, 0x0B, 0x00, USBSwitchKey[0], USBSwitchKey[1], USBSwitchKey[2]};
    Bytes answer;
    // The answer's status is never examined, so only transport failures such as no response make
    // this fail.
    const IOPortResult r = exchange(packet, SpecialReadSize - 1, true, answer);
    UnlockCommand();
    return r;
}

bool CIOUSBDevice::freeSlot(CIOUSBCanSlot& slot) const {
    // Candidate transmit messages are 1, 3, 5 and 7, each paired with the next even number: with 1
    // and 3 held, the slot gets 5 and 6.
    for (std::uint8_t k = 0; k < USBMaxCanDevices; ++k) {
        const std::uint8_t tx = static_cast<std::uint8_t>(2 * k + 1);
        const bool taken =
            std::any_of(m_canSlots.begin(), m_canSlots.end(),
                        [tx](const CIOUSBCanSlot& s) { return s.transmitMessage == tx; });
        if (taken) continue;
        // Every slot handed out is on bus 0.
        slot.bus = 0;
        slot.transmitMessage = tx;
        slot.receiveMessage = static_cast<std::uint8_t>(tx + 1);
        return true;
    }
    return false;
}

IOPortResult CIOUSBDevice::setupSlot(const CIOUSBCanSlot& slot) {
    if (IOPortResult r =
            SetupCanMessage(slot.bus, slot.transmitMessage, slot.transmitIdentifier, 0))
        return r;
    return SetupCanMessage(slot.bus, slot.receiveMessage, slot.receiveIdentifier, 4);
}

IOPortResult CIOUSBDevice::AttachCanDevice(std::unique_ptr<CIODevice> device,
                                           std::uint32_t transmitId, std::uint32_t receiveId,
                                           const CanAssign& assign) {
    // A null device is refused before any slot is taken.
    if (!device) return PortResult::ParametersInvalid;
    CIOUSBCanSlot slot;
    // Both the count and the free slots are checked, so a full interface fails with Overflow
    // before any transfer.
    if (m_canCount >= USBMaxCanDevices || !freeSlot(slot)) return PortResult::Overflow;
    slot.transmitIdentifier = transmitId;
    slot.receiveIdentifier = receiveId;
    // An interface that was closed is opened only for the slot setup and closed again afterwards,
    // whether the setup succeeded or not.
    const bool openedHere = !IsOpen();
    if (openedHere && !Open()) return PortResult::NoPort;
    const IOPortResult r = setupSlot(slot);
    if (openedHere) Close();
    // On a failed setup the device is destroyed with its unique_ptr and no slot is recorded.
    if (r) return r;
    if (assign) assign(*device, slot);
    device->SetState(DeviceState::Ready);
    // The child, its slot and the count are added together, so m_canSlots always holds one entry
    // per attached CAN device.
    Children().push_back(std::move(device));
    m_canSlots.push_back(slot);
    ++m_canCount;
    return PortResult::Success;
}

IOPortResult CIOUSBDevice::SearchCanId(std::uint32_t transmitId, std::uint32_t receiveId,
                                       const CanFactory& make) {
    // Requires a class map with the CAN interface flag, so ReadSupportedClasses must have run;
    // unlike AttachCanDevice this does not open the port.
    if (!(m_kindFlags & USBKind::CanInterface)) return PortResult::NoSupport;
    CIOUSBCanSlot slot;
    if (m_canCount >= USBMaxCanDevices || !freeSlot(slot)) return PortResult::Overflow;
    slot.transmitIdentifier = transmitId;
    slot.receiveIdentifier = receiveId;
    // The slot is configured on the interface before the device exists.
    if (IOPortResult r = setupSlot(slot)) return r;
    std::unique_ptr<CIODevice> device = make ? make(slot) : nullptr;
    // When the factory gives no device, the configured slot is not recorded, so freeSlot will
    // offer the same messages again.
    if (!device) return PortResult::ParametersInvalid;
    // Found devices start in state New; IdentifyCan later moves those that answer to Ready.
    device->SetState(DeviceState::New);
    Children().push_back(std::move(device));
    m_canSlots.push_back(slot);
    ++m_canCount;
    return PortResult::Success;
}

IOPortResult CIOUSBDevice::AttachCanDevice(std::unique_ptr<CIOCANDevice> device,
                                           std::uint32_t transmitId, std::uint32_t receiveId) {
    CIOUSBDevice* self = this;
    return AttachCanDevice(std::unique_ptr<CIODevice>(std::move(device)), transmitId, receiveId,
                           [self](CIODevice& d, const CIOUSBCanSlot& slot) {
                               // The cast holds because the only device handed to this callback is
                               // the CIOCANDevice passed into this overload.
                               auto& can = static_cast<CIOCANDevice&>(d);
                               can.SetInterface(self);
                               can.SetSlot(slot);
                           });
}

IOPortResult CIOUSBDevice::SearchCanId(std::uint32_t transmitId, std::uint32_t receiveId) {
    CIOUSBDevice* self = this;
    return SearchCanId(transmitId, receiveId, [self](const CIOUSBCanSlot& slot) {
        auto can = std::make_unique<CIOCANDevice>();
        can->SetInterface(self);
        can->SetSlot(slot);
        // The new device shares this interface's logger.
        can->SetLog(self->GetLog());
        return std::unique_ptr<CIODevice>(std::move(can));
    });
}

int CIOUSBDevice::IdentifyCan() {
    int answered = 0;
    for (auto& child : Children()) {
        auto* can = dynamic_cast<CIOCANDevice*>(child.get());
        // Devices already Ready, and children that are not CAN devices, are skipped, so repeated
        // calls only query new ones.
        if (can == nullptr || can->GetState() != DeviceState::New) continue;
        std::string identifier;
        // A device that does not answer stays New and is asked again on the next call.
        if (can->CanIdentify(identifier) != PortResult::Success) continue;
        can->SetState(DeviceState::Ready);
        can->SetAnswered(true);
        ++answered;
    }
    return answered;
}

CIOCANDevice* CIOUSBDevice::FindCanDevice(std::uint32_t transmitId, std::uint32_t receiveId) const {
    // The first child with both identifiers matching is returned; a pair matching only one side
    // does not count.
    for (const auto& child : Children()) {
        auto* can = dynamic_cast<CIOCANDevice*>(child.get());
        if (can && can->GetTransmitIdentifier() == transmitId &&
            can->GetReceiveIdentifier() == receiveId) {
            return can;
        }
    }
    return nullptr;
}

}  // namespace calvora
