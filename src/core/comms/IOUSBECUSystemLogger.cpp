// The on-board logger requests of the USB ECU system: properties, status, start and stop, the
// erase of the logger's memory, the setup image (Read Data / Write Data in data class 4) and
// the upload of the logged records through the interface buffer (Start Buffered Data Upload).

#include <algorithm>

#include "comms/AddressRange.h"
#include "comms/IOUSBECUSystem.h"
#include "comms/Timing.h"

namespace calvora {

namespace {

using namespace timing;

constexpr std::uint8_t kLoggerClass = DataClass::Logger;
constexpr std::size_t kDataChunk = 56;       // the most one Read Data / Write Data carries
constexpr std::uint8_t kBufferPiece = 61;    // the most one Read Data From Buffer gives
constexpr std::uint32_t kJobTimeoutMs = 5000;  // one buffered upload into the interface
constexpr std::uint32_t kJobPollMs = 2;
// The upload addresses the records by segment and 16-bit address.
constexpr std::uint64_t kUploadLimit = 0x1000000;

// Polls the buffered job until the interface has finished it.
IOPortResult WaitForUpload(CIOUSBDevice& device) {
    const auto start = SteadyClock::now();
    for (;;) {
        std::uint8_t error = 0;
        std::uint16_t done = 0;
        const IOPortResult r = device.GetDataTransferProgress(error, done);
        if (r != PortResult::Busy) {
            if (r != PortResult::Success) return r;
            return error != 0 ? PortResult::Secondary : PortResult::Success;
        }
        if (ElapsedMs(start) > kJobTimeoutMs) return PortResult::Timeout;
        SleepMs(kJobPollMs);
    }
}

// Reads count bytes of the interface buffer from its start.
IOPortResult ReadBuffer(CIOUSBDevice& device, std::size_t count, std::vector<std::uint8_t>& out) {
    if (IOPortResult r = device.SetBufferPointer(0)) return r;
    std::vector<std::uint8_t> piece;
    std::size_t got = 0;
    while (got < count) {
        const auto n = static_cast<std::uint8_t>(std::min<std::size_t>(count - got, kBufferPiece));
        if (IOPortResult r = device.ReadDataFromBuffer(n, piece)) return r;
        // A piece that gives nothing would never end the loop.
        if (piece.empty() || piece.size() > n) return PortResult::ShortResponse;
        out.insert(out.end(), piece.begin(), piece.end());
        got += piece.size();
    }
    return PortResult::Success;
}

}  // namespace

IOSystemResult CIOUSBECUSystem::ReadLoggerProperties(CIOUSBLoggerProperties& out) {
    out = {};
    return runImmediateCommand([&](CIOUSBDevice& d) { return d.GetDataLoggerProperties(out); },
                               true);
}

IOSystemResult CIOUSBECUSystem::ReadLoggerStatus(std::uint8_t& status, std::uint32_t& usedBytes) {
    status = 0;
    usedBytes = 0;
    return runImmediateCommand(
        [&](CIOUSBDevice& d) { return d.GetLoggingSystemStatus(status, usedBytes); }, true);
}

IOSystemResult CIOUSBECUSystem::StartLogger() {
    return runImmediateCommand([](CIOUSBDevice& d) { return d.StartLogging(); }, true);
}

IOSystemResult CIOUSBECUSystem::StopLogger() {
    return runImmediateCommand([](CIOUSBDevice& d) { return d.StopLogging(); }, true);
}

IOSystemResult CIOUSBECUSystem::EraseLoggerMemory() {
    const std::uint32_t timeout = m_dataEraseTimeout;
    return runImmediateCommand(
        [&](CIOUSBDevice& d) -> IOPortResult {
            if (IOPortResult r = d.EraseData(kLoggerClass)) return r;
            const auto start = SteadyClock::now();
            for (;;) {
                std::uint8_t status = 0;
                if (IOPortResult r = d.GetMemoryStatus(status)) return r;
                if (!(status & 0x10)) return PortResult::Success;
                if (ElapsedMs(start) > timeout) return PortResult::Timeout;
                SleepMs(10);
            }
        },
        true);
}

IOSystemResult CIOUSBECUSystem::WriteLoggerSetup(std::span<const std::uint8_t> image) {
    if (image.empty() || image.size() > 0x10000) return SystemResult::InvalidParameters;
    IOSystemResult finished = SystemResult::Success;
    const IOSystemResult sent = runImmediateCommand(
        [&](CIOUSBDevice& d) -> IOPortResult {
            for (std::size_t at = 0; at < image.size(); at += kDataChunk) {
                const std::size_t n = std::min(kDataChunk, image.size() - at);
                if (IOPortResult r = d.WriteData(kLoggerClass, 0, static_cast<std::uint16_t>(at),
                                                 image.subspan(at, n)))
                    return r;
            }
            // The write is complete only when the memory status says it has settled.
            finished = finishDataWrite(d);
            return PortResult::Success;
        },
        true);
    return sent != SystemResult::Success ? sent : finished;
}

IOSystemResult CIOUSBECUSystem::ReadLoggerSetup(std::size_t size, std::vector<std::uint8_t>& image) {
    image.clear();
    if (size == 0 || size > 0x10000) return SystemResult::InvalidParameters;
    return runImmediateCommand(
        [&](CIOUSBDevice& d) -> IOPortResult {
            std::vector<std::uint8_t> chunk;
            for (std::size_t at = 0; at < size; at += kDataChunk) {
                const std::size_t n = std::min(kDataChunk, size - at);
                if (IOPortResult r = d.ReadData(kLoggerClass, 0, static_cast<std::uint16_t>(at),
                                                static_cast<std::uint32_t>(n), chunk))
                    return r;
                if (chunk.size() != n) return PortResult::ShortResponse;
                image.insert(image.end(), chunk.begin(), chunk.end());
            }
            return PortResult::Success;
        },
        true);
}

IOSystemResult CIOUSBECUSystem::UploadLoggerMemory(std::uint32_t count,
                                                   const LoggerProgress& progress,
                                                   std::vector<std::uint8_t>& out) {
    out.clear();
    if (count > kUploadLimit) return SystemResult::InvalidParameters;
    bool cancelled = false;
    const IOSystemResult result = runImmediateCommand(
        [&](CIOUSBDevice& d) -> IOPortResult {
            std::uint16_t bufferSize = 0;
            if (IOPortResult r = d.ReadBufferSize(bufferSize)) return r;
            if (bufferSize == 0) return PortResult::InvalidResponse;
            out.reserve(count);
            if (progress && !progress(0, count)) {
                cancelled = true;
                return PortResult::Success;
            }
            for (std::uint32_t at = 0; at < count;) {
                // One job stays inside its 64 KB segment and inside the interface's buffer.
                const std::uint32_t n = std::min({count - at, std::uint32_t{bufferSize},
                                                  0x10000 - (at & 0xFFFF)});
                CIOUSBBufferedRequest q;
                q.count = static_cast<std::uint16_t>(n);
                q.address = static_cast<std::uint16_t>(at & 0xFFFF);
                q.segment = static_cast<std::uint8_t>(at >> 16);
                q.maskOrDataClass = kLoggerClass;
                if (IOPortResult r = d.StartBufferedDataUpload(q)) return r;
                if (IOPortResult r = WaitForUpload(d)) return r;
                if (IOPortResult r = ReadBuffer(d, n, out)) return r;
                at += n;
                if (progress && !progress(at, count)) {
                    cancelled = true;
                    return PortResult::Success;
                }
            }
            return PortResult::Success;
        },
        true);
    if (result != SystemResult::Success) out.clear();
    if (cancelled) {
        out.clear();
        return SystemResult::Ignored;
    }
    return result;
}

}  // namespace calvora
