/*
 * Runs the ECU's logger over a connected device. Open reads the logger's properties into
 * m_properties, which image building, parsing and time conversion here all use, so it has to
 * succeed before the other calls. Setups are read, checked and sent as images built by the
 * EcuLogger functions, and the setup last read or sent is kept in m_held, which an erase clears.
 * Download reads the setup, the used-memory count and the memory, saves the raw bytes to a private
 * temporary file, decodes that file into a session file pair and/or a spreadsheet, and renames the
 * temporary file as the ".raw" copy.
 */
#include "logging/EcuLoggerService.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "config/Configuration.h"
#include "devices/Device.h"
#include "devices/DeviceRequests.h"
#include "logging/ChartModel.h"
#include "logging/LoadedSession.h"
#include "logging/SessionFiles.h"
#include "logging/SpreadsheetExport.h"
#include "platform/AtomicFile.h"

namespace calvora::logging {

namespace {

// Only the last path component loses its extension: "/a.b/c" stays, "/a/c.lsn" becomes "/a/c".
std::string WithoutExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

// A new file of its own in folder (never an existing one): its path, or empty.
std::string MakeUploadFile(const std::string& folder, int& fd) {
    // An empty folder means the working directory; mkstemp rewrites XXXXXX in place, so the name
    // is copied into a writable, terminated buffer.
    std::string pattern = (folder.empty() ? std::string(".") : folder) + "/~~ecutemplog.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = ::mkstemp(name.data());
    // fd is negative on failure; on success the caller owns it and must close it.
    return fd < 0 ? std::string() : std::string(name.data());
}

// Interrupted writes are retried; a zero-byte write counts as failure, so the loop cannot spin.
// fsync pushes the data to disk before it is read back.
bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return ::fsync(fd) == 0;
}

// Removes both the header file and its data file; an empty path means no session was written.
void RemoveSession(const std::string& headerPath) {
    if (headerPath.empty()) return;
    std::remove(headerPath.c_str());
    std::remove(DataPathFor(headerPath).c_str());
}

}  // namespace

std::string ChannelSetupStatusText(std::optional<std::size_t> channels) {
    // No count means the setup could not be read.
    if (!channels) return "Cannot determine until logging is idle";
    if (*channels == 0) return "No setup";
    return std::to_string(*channels) + " channels to log";
}

std::uint64_t CycleTimeMs(const EcuLogSetup& setup, const EcuLoggerProperties& logger) {
    // One time unit per channel: 8 channels with a 1 ms unit give an 8 ms cycle.
    return logger.UnitsToMs(setup.channels.size());
}

// A channel with mask m is logged every m + 1 cycles and costs 3 bytes for a two-byte value, 2
// otherwise. Memory × 2^15 × channel count / bytes is the number of units the memory lasts.
// Example: one one-byte channel at priority 1 costs 2 × 32768 = 65536 bytes, so 1024 bytes of
// memory last 1024 × 32768 / 65536 = 512 units, 512 ms with a 1 ms unit.
std::string MaximumDurationText(const EcuLogSetup& setup, const EcuLoggerProperties& logger) {
    // Bytes per 2^15 cycles, so that every priority group counts as a whole number.
    constexpr std::uint64_t kCycles = 1u << 15;
    std::uint64_t bytes = 0;
    for (const EcuLogChannel& c : setup.channels) {
        const std::uint64_t every = std::uint64_t{RateMaskOf(c.priority)} + 1;
        bytes += ((c.kind & kKindWordValue) ? 3 : 2) * (kCycles / every);
    }
    // No channels or an unknown memory size gives an empty text.
    if (bytes == 0 || logger.memoryBytes == 0) return {};
    const std::uint64_t units = std::uint64_t{logger.memoryBytes} * kCycles *
                                setup.channels.size() / bytes;
    const std::uint64_t ms = logger.UnitsToMs(units);
    auto part = [](std::uint64_t n, const char* one, const char* many) {
        return n == 1 ? std::string(one) : std::to_string(n) + many;
    };
    // Below a second only milliseconds show; above it, days to seconds with zero parts left out
    // and milliseconds dropped: 90061000 ms gives "1 day 1 hour 1 minute 1 second".
    if (ms < 1000) return part(ms, "1 millisecond", " milliseconds");
    const std::uint64_t parts[] = {ms / 86400000, ms / 3600000 % 24, ms / 60000 % 60,
                                   ms / 1000 % 60};
    static const char* const kOne[] = {"1 day", "1 hour", "1 minute", "1 second"};
    static const char* const kMany[] = {" days", " hours", " minutes", " seconds"};
    std::string out;
    for (int i = 0; i < 4; ++i) {
        if (parts[i] == 0) continue;
        if (!out.empty()) out += ' ';
        out += part(parts[i], kOne[i], kMany[i]);
    }
    return out;
}

CEcuLoggerService::CEcuLoggerService(CORVData_Device* device,
                                     const CORVConfiguration* configuration)
    : m_device(device), m_configuration(configuration) {}

bool CEcuLoggerService::Open(std::string& message) {
    // Each failure cause has its own message; m_properties is set only after the properties
    // request succeeds.
    if (!m_device || !m_device->isEcu || !m_device->connected) {
        message = kMustConnectEcu;
        return false;
    }
    if (!requests::IsLoggerDevice(*m_device)) {
        message = kNotLoggerDevice;
        return false;
    }
    CIOUSBLoggerProperties p;
    if (requests::LoggerProperties(*m_device, p) != SystemResult::Success) {
        message = kCouldntOpenLogger;
        return false;
    }
    m_properties = LoggerPropertiesFrom(p.byte0, p.number, p.byte5, p.byte6, p.byte7, p.byte8,
                                        p.word);
    // A logger whose setup would not fit its own areas cannot be set up.
    if (m_properties.ImageBytes() == 0) {
        message = kCouldntOpenLogger;
        return false;
    }
    return true;
}

bool CEcuLoggerService::ReadStatus(EcuLoggerStatus& out, std::string& message) {
    out = {};
    // The status is read first; the channel count is added only while the logger is idle or full,
    // and a failed setup read leaves it empty instead of failing the status.
    if (requests::LoggerStatus(*m_device, out.code, out.usedBytes) != SystemResult::Success) {
        message = kEcuFailedToRespond;
        return false;
    }
    // The setup can be read only while the logger is not logging.
    if (out.code == LoggerStatus::Idle || out.code == LoggerStatus::MemoryFull) {
        EcuLogSetup setup;
        std::string ignored;
        if (ReadSetup(setup, ignored)) out.channels = setup.channels.size();
    }
    return true;
}

bool CEcuLoggerService::Start(std::string& message) {
    if (requests::LoggerStart(*m_device) == SystemResult::Success) return true;
    message = kEcuFailedToRespond;
    return false;
}

bool CEcuLoggerService::Stop(std::string& message) {
    if (requests::LoggerStop(*m_device) == SystemResult::Success) return true;
    message = kEcuFailedToRespond;
    return false;
}

bool CEcuLoggerService::Clear(std::string& message) {
    const IOSystemResult r = requests::LoggerErase(*m_device);
    // A timeout and any other failure give different messages; only a completed erase forgets the
    // held setup.
    if (r == SystemResult::Timeout) {
        message = kEraseFailed;
        return false;
    }
    if (r != SystemResult::Success) {
        message = kEraseNoAnswer;
        return false;
    }
    m_held = {};
    return true;
}

bool CEcuLoggerService::ReadSetup(EcuLogSetup& out, std::string& message) {
    std::vector<std::uint8_t> image;
    // Exactly ImageBytes are read and parsed against the current configuration; a successful read
    // replaces the held setup.
    if (requests::LoggerReadSetup(*m_device, m_properties.ImageBytes(), image) !=
        SystemResult::Success) {
        message = kTransferError;
        return false;
    }
    std::optional<EcuLogSetup> setup = ParseSetupImage(image, m_properties, m_configuration);
    if (!setup) {
        message = kDownloadInvalidSetup;
        return false;
    }
    out = std::move(*setup);
    m_held = out;
    return true;
}

bool CEcuLoggerService::CheckSetup(const EcuLogSetup& setup, std::string& message) const {
    // Builds and drops the image, so a setup is checked by the same rules as sending it.
    return BuildSetupImage(setup, m_properties, &message).has_value();
}

bool CEcuLoggerService::SendSetup(const EcuLogSetup& setup, std::string& message) {
    // The image is built before the logger changes; the memory is then erased before the setup is
    // written, so a failed write leaves the logger erased and the held setup cleared.
    const std::optional<std::vector<std::uint8_t>> image =
        BuildSetupImage(setup, m_properties, &message);
    if (!image) return false;
    if (!Clear(message)) return false;
    if (requests::LoggerWriteSetup(*m_device, *image) != SystemResult::Success) {
        message = kTransferError;
        return false;
    }
    m_held = setup;
    return true;
}

bool CEcuLoggerService::Download(const DownloadRequest& request,
                                 const DownloadProgress& progress, DownloadReport& report,
                                 std::string& message) {
    report = {};
    // With neither output asked for, nothing is read and the report stays empty.
    if (request.lsnPath.empty() && request.csvPath.empty()) return true;
    EcuLogSetup setup;
    std::string why;
    if (!ReadSetup(setup, why)) {
        // A transfer failure and an unreadable setup give different messages.
        message = why == kTransferError ? kNoSetupInformation : kDownloadInvalidSetup;
        return false;
    }
    if (setup.channels.empty()) {
        message = kDownloadInvalidSetup;
        return false;
    }
    std::uint8_t code = 0;
    std::uint32_t used = 0;
    if (requests::LoggerStatus(*m_device, code, used) != SystemResult::Success) {
        message = kDownloadTransferFailed;
        return false;
    }
    // Never more than the logger says it has.
    if (m_properties.memoryBytes != 0 && used > m_properties.memoryBytes)
        used = m_properties.memoryBytes;
    std::vector<std::uint8_t> upload;
    // A short upload also counts as a failed transfer.
    if (requests::LoggerUpload(*m_device, used, progress, upload) != SystemResult::Success ||
        upload.size() != used) {
        message = kDownloadTransferFailed;
        return false;
    }
    // The upload goes to disk first and is decoded from there.
    int fd = -1;
    const std::string temporary = MakeUploadFile(request.folder, fd);
    if (temporary.empty()) {
        message = kDownloadImportFailed;
        return false;
    }
    // The descriptor is closed whether or not the write worked, and the read-back must match the
    // upload's size.
    const bool written = WriteAll(fd, upload);
    ::close(fd);
    std::string raw;
    if (!written || !ReadWholeFile(temporary, raw) || raw.size() != upload.size()) {
        std::remove(temporary.c_str());
        message = kDownloadImportFailed;
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(raw.data());
    // Decoding uses the setup just read from the logger, so channel order matches its memory.
    const DecodedSession decoded =
        SessionFromLogger(setup, m_properties, {bytes, raw.size()}, request.date, request.time);

    std::string sessionPath;
    if (!request.lsnPath.empty()) {
        sessionPath = SessionPathFor(request.lsnPath);
        if (!WriteSessionFiles(sessionPath, RenderHeader(decoded.header),
                               RenderData(decoded.packets))) {
            std::remove(temporary.c_str());
            message = kSessionFilesFailed;
            return false;
        }
    }
    if (!request.csvPath.empty()) {
        LoadedSession session;
        session.header = decoded.header;
        // Parameters are looked up by each channel's tag; without a configuration every one is
        // null.
        for (const HeaderChannel& c : decoded.header.channels)
            session.parameters.push_back(m_configuration ? m_configuration->FindParameter(c.tag)
                                                         : nullptr);
        session.packets = decoded.packets;
        session.dataFound = true;
        if (WriteSpreadsheet(request.csvPath, BuildChart(session), ExportOptions{}) !=
            ExportResult::Done) {
            // A failed spreadsheet also removes the session files written above, so no partial
            // result is left.
            RemoveSession(sessionPath);
            std::remove(temporary.c_str());
            message = kSpreadsheetFailed;
            return false;
        }
    }
    // The raw copy takes the session path, or the spreadsheet path when no session was asked, with
    // ".raw" in place of its extension.
    report.rawPath = WithoutExtension(sessionPath.empty() ? request.csvPath : sessionPath) + ".raw";
    if (std::rename(temporary.c_str(), report.rawPath.c_str()) != 0) {
        // The outputs are complete; only the copy of the raw memory could not be kept.
        std::remove(temporary.c_str());
        report.rawPath.clear();
    }
    report.sessionPath = sessionPath;
    report.packets = decoded.packets.packets.size();
    report.uploadedBytes = used;
    return true;
}

bool SaveSetupFile(const std::string& path, const EcuLogSetup& setup,
                   const EcuLoggerProperties& logger, std::string& message) {
    // The file holds the same image BuildSetupImage gives for sending, so a refused setup is never
    // saved.
    const std::optional<std::vector<std::uint8_t>> image = BuildSetupImage(setup, logger, &message);
    if (!image) return false;
    int error = 0;
    const std::string_view bytes(reinterpret_cast<const char*>(image->data()), image->size());
    if (WriteFileAtomically(path, bytes, 0644, &error)) return true;
    // Permission, missing-path, read-only and directory errors get their own message; every other
    // error gets the general one.
    message = error == EACCES || error == ENOENT || error == EROFS || error == EISDIR
                  ? kCantSaveSetup
                  : kSetupNotSaved;
    return false;
}

bool LoadSetupFile(const std::string& path, const EcuLoggerProperties& logger,
                   const CORVConfiguration* configuration, EcuLogSetup& out,
                   std::string& message) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        message = kCannotOpenSetup;
        return false;
    }
    const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The file must be exactly the logger's image size to parse; the path is recorded in the setup
    // on success.
    std::optional<EcuLogSetup> setup = ParseSetupImage({first, bytes.size()}, logger, configuration);
    if (!setup) {
        message = kCannotOpenSetup;
        return false;
    }
    out = std::move(*setup);
    out.filePath = path;
    return true;
}

}  // namespace calvora::logging
