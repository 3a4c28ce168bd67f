/*
 * Drives an ECU over CAN through a USB interface object (`m_interface`), using the bus, message
 * slots and identifiers set on the device. Short requests go as single-frame transactions:
 * `singleFrame` starts one and re-reads it while the interface answers Busy. Word jobs add a
 * second step: the reply carries a timeout in milliseconds, and `WaitCanMessage` then waits for a
 * completion message and compares it exactly. Buffered jobs first fill the interface buffer in
 * 61-byte pieces, then start a code or data transfer and poll its progress. `Open` must succeed
 * before any of these run, since each needs an open interface. Connection strings are parsed and
 * built in one shared format.
 */
#include "comms/IOCANDevice.h"

#include <algorithm>
#include <charconv>

#include "comms/Timing.h"
#include "platform/Text.h"

namespace calvora {

namespace {

using Bytes = std::vector<std::uint8_t>;
using timing::ElapsedMs;
using timing::SleepMs;
using timing::SteadyClock;

// Buffer reads and writes move at most this many bytes per interface call. For example, 150 bytes
// go as 61, 61 and 28.
constexpr std::uint8_t kBufferPiece = 61;
constexpr std::uint32_t kBusyLimitMs = 500;    // a busy interface is asked again this long
constexpr std::uint32_t kProgressPollMs = 30;  // between progress polls of a buffered job
constexpr std::uint32_t kMessagePollMs = 2;    // between polls for a completion message
// This is the expected length given to the interface for word jobs. The minimum reply length is
// checked separately: 3 for the short form, 5 for the long form.
constexpr std::uint8_t kWordReplyLength = 5;   // the interface is told to expect this
// These direction codes are passed to SetupCanMessage when `Open` configures the transmit slot and
// the receive slot.
constexpr std::uint8_t kTransmitDirection = 0;
constexpr std::uint8_t kReceiveDirection = 4;

// Accepts only text that is a number in base from end to end. Empty text, leading spaces or signs,
// trailing characters and values beyond 64 bits all fail.
bool ParseNumber(std::string_view text, std::uint64_t& out, int base) {
    if (text.empty()) return false;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// A failed read of a word reply's value: the first byte says whether the ECU understood.
IOPortResult CheckLead(const Bytes& reply, std::uint8_t lead) {
    // Any first byte other than lead, or an empty reply, counts as Tertiary.
    return reply.empty() || reply[0] != lead ? PortResult::Tertiary : PortResult::Success;
}

}  // namespace

// The format is path, '+', then seven comma-separated fields. The split is at the last '+', so the
// path itself may contain '+'. Field 0 must be ORVCAN or EZUSB, and EZUSB sets specialMode. Fields
// 1, 2, 4 and 5 must be decimal but are discarded. Fields 3 and 6 hold the transmit and receive
// identifiers in hex. For example, "dev+ORVCAN,0,1,00000123,0,2,00000456" gives path "dev", tx
// 0x123 and rx 0x456. out is reset first, so a failed parse leaves it at its defaults.
bool ParseCANConnectionString(const std::string& text, CIOCANConnection& out) {
    out = {};
    const std::size_t plus = text.rfind('+');
    // Rejects a missing '+', an empty path, and nothing after the '+'.
    if (plus == std::string::npos || plus == 0 || plus + 1 == text.size()) return false;
    std::vector<std::string_view> fields;
    const std::string_view rest = std::string_view(text).substr(plus + 1);
    for (std::size_t at = 0;;) {
        const std::size_t comma = rest.find(',', at);
        // Empty fields are kept. "a,,b" yields three fields, and an empty numeric field later
        // fails ParseNumber.
        fields.push_back(rest.substr(at, comma == std::string_view::npos ? rest.npos : comma - at));
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    if (fields.size() != 7) return false;
    if (fields[0] != "ORVCAN" && fields[0] != "EZUSB") return false;
    std::uint64_t unused = 0;
    for (std::size_t i : {1u, 2u, 4u, 5u}) {
        if (!ParseNumber(fields[i], unused, 10)) return false;
    }
    std::uint64_t tx = 0, rx = 0;
    // The limit of eight hex digits keeps each identifier within 32 bits before the cast below.
    if (fields[3].size() > 8 || fields[6].size() > 8 || !ParseNumber(fields[3], tx, 16) ||
        !ParseNumber(fields[6], rx, 16)) {
        return false;
    }
    out.path = text.substr(0, plus);
    out.specialMode = fields[0] == "EZUSB";
    out.transmitIdentifier = static_cast<std::uint32_t>(tx);
    out.receiveIdentifier = static_cast<std::uint32_t>(rx);
    return true;
}

CIOCANDevice::~CIOCANDevice() {
    // The log is detached before the device is destroyed.
    SetLog(nullptr);
}

// Besides the base reset, this drops the interface and restores the link values 3 and 100 that
// every request carries.
void CIOCANDevice::Clear() {
    CIODevice::Clear();
    m_interface = nullptr;
    m_bus = 0;
    m_transmitMessage = 0;
    m_receiveMessage = 0;
    m_linkA = 3;
    m_linkB = 100;
}

void CIOCANDevice::SetSlot(const CIOUSBCanSlot& slot) {
    m_bus = slot.bus;
    m_transmitMessage = slot.transmitMessage;
    m_receiveMessage = slot.receiveMessage;
    SetIdentifiers(slot.transmitIdentifier, slot.receiveIdentifier);
}

void CIOCANDevice::SetIdentifiers(std::uint32_t transmitId, std::uint32_t receiveId) {
    m_transmitIdentifier = transmitId;
    m_receiveIdentifier = receiveId;
}

// Fails without an interface. Otherwise both message slots are configured in turn, and the second
// is skipped when the first fails.
bool CIOCANDevice::Open() {
    if (m_interface == nullptr || !m_interface->Open()) return false;
    if (m_interface->SetupCanMessage(m_bus, m_transmitMessage, m_transmitIdentifier,
                                     kTransmitDirection) != PortResult::Success) {
        return false;
    }
    return m_interface->SetupCanMessage(m_bus, m_receiveMessage, m_receiveIdentifier,
                                        kReceiveDirection) == PortResult::Success;
}

void CIOCANDevice::Close() {
    if (m_interface) m_interface->Close();
}

// When both identifiers contain their channel base bits, the name is short: "CAN" plus the receive
// identifier's low hex digit, so a low nibble of 0xA gives "CANA". Otherwise both identifiers are
// shown as eight hex digits.
std::string CIOCANDevice::GetPortName() const {
    if ((m_transmitIdentifier & CANChannelTransmitBase) == CANChannelTransmitBase &&
        (m_receiveIdentifier & CANChannelReceiveBase) == CANChannelReceiveBase) {
        return Format("CAN%1X", m_receiveIdentifier & 0xF);
    }
    return Format("CAN-Tx(%08X)Rx(%08X)", m_transmitIdentifier, m_receiveIdentifier);
}

// Writes the layout ParseCANConnectionString reads, with fixed decimal fields 0, 1, 0, 2. For a
// non-empty path, parsing the result gives back the same connection.
std::string BuildCANConnectionString(const CIOCANConnection& c) {
    return c.path + "+" +
           Format("%s,0,1,%08X,0,2,%08X", c.specialMode ? "EZUSB" : "ORVCAN",
                  c.transmitIdentifier, c.receiveIdentifier);
}

// Empty when no interface is attached.
std::string CIOCANDevice::GetConnectionString() const {
    if (m_interface == nullptr) return {};
    return BuildCANConnectionString({m_interface->GetPath(), m_interface->IsSpecialMode(),
                                     m_transmitIdentifier, m_receiveIdentifier});
}

bool CIOCANDevice::interfaceOpen() const {
    return m_interface != nullptr && m_interface->IsOpen();
}

// ---- single-frame requests ----

IOPortResult CIOCANDevice::singleFrame(const Bytes& request, std::uint8_t expected,
                                       std::size_t minimum, std::uint32_t waitMs,
                                       std::uint32_t busyLimitMs, Bytes& reply) {
    // The reply is cleared first, so a failed call never leaves stale bytes for the caller.
    reply.clear();
    if (!interfaceOpen()) return PortResult::NoPort;
    CIOUSBSingleFrameRequest start;
    start.transmitBus = m_bus;
    start.transmitMessage = m_transmitMessage;
    start.linkA = m_linkA;
    start.receiveBus = m_bus;
    start.receiveMessage = m_receiveMessage;
    start.expectedLength = expected;
    start.linkB = m_linkB;
    start.bytes = request;
    // A nonzero result means failure here and in every `if (IOPortResult r = ...)` below.
    if (IOPortResult r = m_interface->StartSingleFrameTransaction(start)) return r;
    // Waits waitMs before the first read. Busy reads are then repeated every waitMs (at least 1
    // ms) until busyLimitMs have passed since the first read.
    SleepMs(waitMs);
    const auto first = SteadyClock::now();
    for (;;) {
        std::uint8_t interfaceError = 0;
        const IOPortResult r = m_interface->ReadSingleFrameTransaction(interfaceError, reply);
        if (r == PortResult::Busy) {
            // The interface is still running the transaction on the bus.
            if (ElapsedMs(first) >= busyLimitMs) return PortResult::Busy;
            SleepMs(std::max<std::uint32_t>(waitMs, 1));
            continue;
        }
        if (r != PortResult::Success) return r;
        if (interfaceError != 0) return PortResult::Secondary;
        // Callers index into reply only after Success, so each passes a minimum that covers the
        // highest index it reads. CanIdentify, for example, asks for 13 and reads up to byte 11.
        if (reply.size() < minimum) return PortResult::ShortResponse;
        return PortResult::Success;
    }
}

IOPortResult CIOCANDevice::CanIdentify(std::string& identifier) {
    identifier.clear();
    Bytes reply;
    Log(LogPort, LogEvent, "CAN: Identify");
    if (IOPortResult r = singleFrame({0x04, 0x00, 0x0D}, 13, 13, 30, kBusyLimitMs, reply)) return r;
    if (reply[0] != 0xE4 || reply[1] != 0x00 || reply[2] != 0x0D) return PortResult::Tertiary;
    // The identifier is bytes 3 to 11, stopping at the first zero, so it is at most nine
    // characters.
    for (std::size_t i = 3; i < 12 && reply[i] != 0; ++i) identifier += static_cast<char>(reply[i]);
    SetIdentifier(identifier);
    Log(LogPort, LogInfo, Format("Id: %s", identifier.c_str()));
    return PortResult::Success;
}

IOPortResult CIOCANDevice::CanReadSerialNumber(std::string& serialNumber) {
    serialNumber.clear();
    Bytes reply;
    Log(LogPort, LogEvent, "CAN: Read Serial Number");
    if (IOPortResult r = singleFrame({0x04, 0x00, 0x5E}, 7, 7, 30, kBusyLimitMs, reply)) return r;
    if (reply[0] != 0xE4 || reply[1] != 0x00 || reply[2] != 0x5E) return PortResult::Tertiary;
    // The serial number is little-endian in bytes 3–6 and printed as signed decimal padded to
    // eight digits. Bytes 39 30 00 00 (hex) give 12345, shown as "00012345".
    const std::uint32_t n = std::uint32_t{reply[3]} | std::uint32_t{reply[4]} << 8 |
                            std::uint32_t{reply[5]} << 16 | std::uint32_t{reply[6]} << 24;
    serialNumber = Format("%08d", static_cast<std::int32_t>(n));
    SetSerialNumber(serialNumber);
    Log(LogPort, LogInfo, Format("sn %s", serialNumber.c_str()));
    return PortResult::Success;
}

IOPortResult CIOCANDevice::CanUnlock(const std::string& key) {
    Bytes request{0x04, 0x00, 0x1E, 0x01};
    // Only the key's first three characters are sent. A shorter key is padded with zero bytes.
    for (std::size_t i = 0; i < 3; ++i)
        request.push_back(i < key.size() ? static_cast<std::uint8_t>(key[i]) : 0);
    Bytes reply;
    Log(LogPort, LogEvent, "CAN: Unlock");
    // The request that carries the key runs while this scope is held on the log.
    CIOSecretScope secret(GetLog());
    if (IOPortResult r = singleFrame(request, 3, 3, 15, kBusyLimitMs, reply)) return r;
    if (reply[0] != 0xE4 || reply[1] != 0x00 || reply[2] != 0x1E) return PortResult::Tertiary;
    return PortResult::Success;
}

IOPortResult CIOCANDevice::CanReadRealtime(std::uint8_t page, std::span<const std::uint8_t> lows,
                                           std::vector<std::uint8_t>& values) {
    values.clear();
    // Takes 1 to CANMaxRealtimeBytes low address bytes. The request is five fixed bytes, the page,
    // then the lows.
    if (lows.empty() || lows.size() > CANMaxRealtimeBytes) return PortResult::ParametersInvalid;
    Bytes request{0x01, 0x00, 0x00, 0x00, 0x00, page};
    request.insert(request.end(), lows.begin(), lows.end());
    const std::size_t n = lows.size();
    // The wait grows with each started group of eight bytes. For n = 10 it is 2 * (2 + 1) = 6 ms.
    const auto waitMs = static_cast<std::uint32_t>(2 * ((n + 7) / 8 + 1));
    Bytes reply;
    if (IOPortResult r = singleFrame(request, static_cast<std::uint8_t>(n + 1), n + 1, waitMs,
                                     kBusyLimitMs, reply)) {
        return r;
    }
    if (reply[0] != 0x81) return PortResult::Tertiary;
    // The values are reply bytes 1 to n, one per requested low byte, following the lead byte
    // checked above.
    values.assign(reply.begin() + 1, reply.begin() + 1 + static_cast<std::ptrdiff_t>(n));
    return PortResult::Success;
}

IOPortResult CIOCANDevice::wordJob(const Bytes& request, bool longForm, const Bytes& completion,
                                   const CIOCANProgress& progress, std::uint8_t stage) {
    Bytes reply;
    const std::size_t minimum = longForm ? 5 : 3;
    if (IOPortResult r = singleFrame(request, kWordReplyLength, minimum, 30, kBusyLimitMs, reply))
        return r;
    // The reply must lead with the request's first byte with bits 0xC0 set, so request 0x03
    // expects 0xC3.
    if (IOPortResult r = CheckLead(reply, static_cast<std::uint8_t>(request[0] | 0xC0))) return r;
    const std::size_t at = longForm ? 3 : 1;
    // The completion timeout is big-endian: bytes 1–2 in the short form, 3–4 in the long form. The
    // minimum of 3 or 5 guarantees both bytes exist.
    const auto timeoutMs = static_cast<std::uint32_t>(reply[at] << 8 | reply[at + 1]);
    Bytes message;
    if (IOPortResult r = WaitCanMessage(timeoutMs, completion.size(), message, progress, stage))
        return r;
    // Only an exact byte-for-byte match with completion counts as Success.
    return message == completion ? PortResult::Success : PortResult::Tertiary;
}

IOPortResult CIOCANDevice::CanEraseCode(std::uint8_t cpuMask, const CIOCANProgress& progress,
                                        std::uint8_t stage) {
    Log(LogPort, LogEvent, "CAN: Erase Code");
    return wordJob({0x03, 0x01, cpuMask, 0x45, 0x72, 0x61}, false, {0x01, 0xE3}, progress, stage);
}

IOPortResult CIOCANDevice::CanEndCodeDownload() {
    Log(LogPort, LogEvent, "CAN: End Code Download");
    Bytes reply;
    // Unlike the word jobs, the reply itself is checked and no completion message is awaited.
    if (IOPortResult r = singleFrame({0x03, 0x03}, 2, 2, 150, kBusyLimitMs, reply)) return r;
    return reply[0] == 0x01 && reply[1] == 0xE3 ? PortResult::Success : PortResult::Tertiary;
}

IOPortResult CIOCANDevice::TerminateDataDownload() {
    Log(LogPort, LogEvent, "CAN: Terminate Data Download");
    // Runs with no progress callback and stage 0.
    return wordJob({0x02, 0x03}, false, {0x01, 0xE2}, nullptr, 0);
}

IOPortResult CIOCANDevice::CanSendCommand(std::uint16_t command, const std::string& text,
                                          const CIOCANProgress& progress, std::uint8_t stage) {
    Log(LogPort, LogEvent, Format("CAN: Send Command %04Xh", command));
    const auto high = static_cast<std::uint8_t>(command >> 8);
    const auto low = static_cast<std::uint8_t>(command);
    Bytes request{0x04, high, low};
    request.insert(request.end(), text.begin(), text.end());
    // The long form sends the command word followed by the text. The completion message must echo
    // both command bytes.
    return wordJob(request, true, {0x03, 0xE4, high, low}, progress, stage);
}

// ---- the interface buffer ----

std::uint16_t CIOCANDevice::GetInterfaceBufferSize() {
    // Uses the interface's known size. When that is zero and the interface is open, the size is
    // read from the interface, and a failed read gives 0. A size of 0 makes both buffer transfers
    // reject every count.
    if (m_interface == nullptr) return 0;
    std::uint16_t size = m_interface->GetBufferSize();
    if (size == 0 && m_interface->IsOpen() && m_interface->ReadBufferSize(size)) return 0;
    return size;
}

IOPortResult CIOCANDevice::WriteDataToInterfaceBuffer(std::span<const std::uint8_t> bytes) {
    if (!interfaceOpen()) return PortResult::NoPort;
    if (bytes.empty() || bytes.size() > GetInterfaceBufferSize())
        return PortResult::ParametersInvalid;
    // The pointer is reset to 0, so the data always starts at the beginning of the buffer.
    if (IOPortResult r = m_interface->SetBufferPointer(0)) return r;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = std::min<std::size_t>(bytes.size() - at, kBufferPiece);
        std::uint8_t answer = 0;
        const IOPortResult r = m_interface->WriteDataToBuffer(bytes.subspan(at, n), answer);
        at += n;
        // A piece that fills the buffer to its end is answered "overflow".
        if (r == PortResult::Overflow && at == bytes.size()) break;
        if (r != PortResult::Success) return r;
    }
    return PortResult::Success;
}

IOPortResult CIOCANDevice::ReadDataFromInterfaceBuffer(std::uint16_t count,
                                                       std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (!interfaceOpen()) return PortResult::NoPort;
    if (count == 0 || count > GetInterfaceBufferSize()) return PortResult::ParametersInvalid;
    if (IOPortResult r = m_interface->SetBufferPointer(0)) return r;
    Bytes piece;
    while (bytes.size() < count) {
        const auto n =
            static_cast<std::uint8_t>(std::min<std::size_t>(count - bytes.size(), kBufferPiece));
        const IOPortResult r = m_interface->ReadDataFromBuffer(n, piece);
        const bool last = bytes.size() + n == count;
        // Overflow is tolerated only on the last piece, matching the write.
        if (r != PortResult::Success && !(r == PortResult::Overflow && last)) return r;
        // A piece shorter than requested ends the read with ShortResponse, and the partial bytes
        // stay in bytes.
        if (piece.size() < n) return PortResult::ShortResponse;
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    return PortResult::Success;
}

// maskOrClass carries the CPU mask for a code download and the data class for a data upload or
// download.
CIOUSBBufferedRequest CIOCANDevice::bufferedRequest(std::uint16_t count, std::uint16_t address,
                                                    std::uint8_t segment,
                                                    std::uint8_t maskOrClass) const {
    CIOUSBBufferedRequest q;
    q.transmitBus = m_bus;
    q.transmitMessage = m_transmitMessage;
    q.receiveBus = m_bus;
    q.receiveMessage = m_receiveMessage;
    q.linkA = m_linkA;
    q.linkB = m_linkB;
    q.count = count;
    q.address = address;
    q.segment = segment;
    q.maskOrDataClass = maskOrClass;
    return q;
}

IOPortResult CIOCANDevice::pollProgress(bool code, std::uint32_t firstWaitMs,
                                        std::uint32_t timeoutMs) {
    // Waits at least 20 ms before the first poll, then polls every 30 ms while the interface
    // answers Busy. The timeout is counted from after the first wait. A nonzero interface error
    // gives Secondary.
    SleepMs(std::max<std::uint32_t>(20, firstWaitMs));
    const auto first = SteadyClock::now();
    for (;;) {
        std::uint8_t error = 0;
        std::uint16_t done = 0;
        const IOPortResult r = code ? m_interface->GetCodeDownloadProgress(error, done)
                                    : m_interface->GetDataTransferProgress(error, done);
        if (r != PortResult::Busy) {
            if (r != PortResult::Success) return r;
            return error != 0 ? PortResult::Secondary : PortResult::Success;
        }
        if (ElapsedMs(first) > timeoutMs) return PortResult::Timeout;
        SleepMs(kProgressPollMs);
    }
}

IOPortResult CIOCANDevice::bufferedJob(
    IOPortResult (CIOUSBDevice::*start)(const CIOUSBBufferedRequest&),
    const CIOUSBBufferedRequest& request, bool code, std::uint32_t firstWaitMs,
    std::uint32_t timeoutMs) {
    if (!interfaceOpen()) return PortResult::NoPort;
    // start selects which buffered transfer the interface begins.
    if (IOPortResult r = (m_interface->*start)(request)) return r;
    return pollProgress(code, firstWaitMs, timeoutMs);
}

IOPortResult CIOCANDevice::DownloadCodeBuffer(std::uint8_t mask, std::uint8_t segment,
                                              std::uint16_t count, std::uint16_t address,
                                              std::uint32_t timeoutMs) {
    // The first wait grows with count: count/7 ms here, count/11 for a data upload, count/3 for a
    // data download. For 4096 bytes that is 585, 372 and 1365 ms.
    return bufferedJob(&CIOUSBDevice::StartBufferedCodeDownload,
                       bufferedRequest(count, address, segment, mask), true, count / 7u, timeoutMs);
}

IOPortResult CIOCANDevice::UploadDataBuffer(std::uint8_t dataClass, std::uint8_t segment,
                                            std::uint16_t count, std::uint16_t address,
                                            std::uint32_t timeoutMs) {
    return bufferedJob(&CIOUSBDevice::StartBufferedDataUpload,
                       bufferedRequest(count, address, segment, dataClass), false, count / 11u,
                       timeoutMs);
}

IOPortResult CIOCANDevice::DownloadDataBuffer(std::uint8_t dataClass, std::uint8_t segment,
                                              std::uint16_t count, std::uint16_t address,
                                              std::uint32_t timeoutMs) {
    return bufferedJob(&CIOUSBDevice::StartBufferedDataDownload,
                       bufferedRequest(count, address, segment, dataClass), false, count / 3u,
                       timeoutMs);
}

IOPortResult CIOCANDevice::WaitCanMessage(std::uint32_t timeoutMs, std::size_t count,
                                          std::vector<std::uint8_t>& bytes,
                                          const CIOCANProgress& progress, std::uint8_t stage) {
    bytes.clear();
    if (!interfaceOpen()) return PortResult::NoPort;
    // Progress is given in milliseconds as (stage, timeout, elapsed). It starts at 0, is capped at
    // the timeout while waiting, and is reported as full on success.
    const auto total = static_cast<float>(timeoutMs);
    if (progress) progress(stage, total, 0.0f);
    const auto start = SteadyClock::now();
    for (;;) {
        std::array<std::uint8_t, 9> message{};
        const IOPortResult r = m_interface->ReceiveCanMessage(m_bus, m_receiveMessage, message);
        if (r == PortResult::Success) {
            if (progress) progress(stage, total, total);
            // The interface fills a nine-byte message, but only the first min(count, 8) bytes are
            // returned. Word jobs ask for two or four.
            bytes.assign(message.begin(), message.begin() + std::min<std::size_t>(count, 8));
            return PortResult::Success;
        }
        // Nothing yet is the only answer worth waiting on; a lost interface ends the wait.
        if (r != PortResult::NoDataPending && r != PortResult::Busy) return r;
        const std::uint32_t elapsed = ElapsedMs(start);
        if (progress) progress(stage, total, static_cast<float>(std::min(elapsed, timeoutMs)));
        // Timeout comes only once the elapsed time exceeds timeoutMs. Polls between run every 2
        // ms.
        if (elapsed > timeoutMs) return PortResult::Timeout;
        SleepMs(kMessagePollMs);
    }
}

}  // namespace calvora
