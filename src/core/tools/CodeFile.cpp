/*
 * Checks Intel HEX code text record by record, writes single records, and builds the production
 * code file. BuildProductionCodeFile reads and checks the code file, then reads the chipfile as
 * raw bytes. ProductionCodeText drops the end record and appends a segment record, 16-byte data
 * records and a new end record. The result is checked again and written into a PrivateTempFolder
 * made with mkdtemp. The folder object removes the files it wrote, and then the folder, when it is
 * destroyed, so the returned path is usable only while that object lives.
 */
#include "tools/CodeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "comms/IntelHexLine.h"
#include "config/Configuration.h"
#include "platform/AtomicFile.h"

namespace calvora {

namespace {

// HexRecordText builds exactly this text for type 1, address 0 and no data: the sum is 1, so the
// checksum is 0xFF.
constexpr std::string_view kEndRecord = ":00000001FF";
// A 40-byte chipfile gives three data records of 16, 16 and 8 bytes.
constexpr std::size_t kProductionRecordBytes = 16;
constexpr const char* kProductionFileName = "production.h86";

// Calls f with each line of text without its LF and CR.
template <typename F>
bool ForEachLine(std::string_view text, F f) {
    std::size_t pos = 0;
    // A text ending in LF yields no trailing empty line, because pos then equals the size. A last
    // line without LF is still passed on. The loop stops at the first false returned by f.
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!f(line)) return false;
    }
    return true;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may write fewer bytes than asked, so the loop resumes after the n bytes written; a
        // call cut short by a signal is retried.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

int CheckCodeText(std::string_view text) {
    std::size_t records = 0;
    const bool good = ForEachLine(text, [&](std::string_view line) {
        IntelHexRecord record;
        if (!ParseIntelHexLine(line, record)) return false;
        switch (record.type) {
            case 0:
                // The boot loader writes a record's bytes at rising 16-bit addresses: one that
                // would wrap to the start of the segment is not a record of a real image.
                if (std::uint32_t{record.address} + record.count > 0x10000) return false;
                break;
            // The end record is accepted but not counted, so a file holding only ":00000001FF"
            // gives NoRecords. Lines after the end record are still checked.
            case 1:
                return true;
            case 2:
            case 4:
                if (record.count != 2) return false;
                break;
            // Record types not listed here are accepted and counted.
            default:
                break;
        }
        ++records;
        return true;
    });
    // Invalid wins over NoRecords, and text with no lines at all gives NoRecords.
    if (!good) return CodeFileResult::Invalid;
    return records == 0 ? CodeFileResult::NoRecords : CodeFileResult::Valid;
}

int CheckCodeFile(const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, text)) return CodeFileResult::CannotOpen;
    return CheckCodeText(text);
}

// The checksum is the two's complement of the 8-bit sum, so all bytes plus the checksum add up to
// 0 mod 256. A sum of 0 gives checksum 0, because 0x100 narrows to 0.
std::string HexRecordText(std::uint8_t type, std::uint16_t address, const std::uint8_t* data,
                          std::size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out = ":";
    std::uint8_t sum = 0;
    auto put = [&](std::uint8_t b) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
        sum = static_cast<std::uint8_t>(sum + b);
    };
    // count is narrowed to one byte, so a count above 255 would write a wrong length; the
    // production records use 16.
    put(static_cast<std::uint8_t>(count));
    put(static_cast<std::uint8_t>(address >> 8));
    put(static_cast<std::uint8_t>(address));
    put(type);
    for (std::size_t i = 0; i < count; ++i) put(data[i]);
    const auto checksum = static_cast<std::uint8_t>(0x100 - sum);
    out += kDigits[checksum >> 4];
    out += kDigits[checksum & 0xF];
    return out;
}

ProductionPlacement ProductionPlacementOf(const ConfigProperties& p) {
    ProductionPlacement placement;
    // Only the low hex digit is kept: a segment of 0x1A becomes 0xA.
    placement.segment = static_cast<std::uint8_t>(p.productionChipSegment & 0xF);
    placement.start = p.productionChipAddress;
    // Lengths above 32 bits are clamped, and ProductionCodeText still refuses them because start
    // plus length then exceeds 0x10000.
    placement.length = p.chipLength > 0xFFFFFFFFull ? 0xFFFFFFFFu
                                                     : static_cast<std::uint32_t>(p.chipLength);
    placement.patch = p.productionKeyGiven;
    placement.patchIndex = p.productionKeyOffset;
    placement.patchValue = p.productionKeyValue;
    return placement;
}

bool ProductionCodeText(std::string_view code, const std::vector<std::uint8_t>& chipfile,
                        const ProductionPlacement& placement, std::string& out) {
    // Chipfile bytes beyond length are ignored.
    if (placement.length == 0 || chipfile.size() < placement.length) return false;
    // Start 0xC000 with length 0x4000 ends exactly at 0x10000 and passes; one byte more fails. The
    // 64-bit sum avoids overflow.
    if (std::uint64_t{placement.start} + placement.length > 0x10000) return false;

    std::string text;
    text.reserve(code.size() + placement.length * 3);
    ForEachLine(code, [&](std::string_view line) {
        // Any line that begins with the end record is dropped, wherever it appears.
        if (line.substr(0, kEndRecord.size()) != kEndRecord) {
            text += line;
            text += '\n';
        }
        return true;
    });
    // Segment 0xA gives bytes A0 00, an extended segment base of 0xA000, so addresses are offset
    // by 0xA000 × 16 = 0xA0000. The record is ":02000002A0005C".
    const std::uint8_t segment[2] = {static_cast<std::uint8_t>((placement.segment & 0xF) << 4),
                                     0};
    text += HexRecordText(2, 0, segment, 2);
    text += '\n';

    std::vector<std::uint8_t> data(chipfile.begin(), chipfile.begin() + placement.length);
    // A patch index outside the data is ignored without error.
    if (placement.patch && placement.patchIndex < data.size())
        data[placement.patchIndex] = placement.patchValue;
    for (std::size_t offset = 0; offset < data.size(); offset += kProductionRecordBytes) {
        const std::size_t n = std::min(kProductionRecordBytes, data.size() - offset);
        // The 16-bit cast cannot wrap, because the earlier start-plus-length check keeps every
        // record's start below 0x10000.
        text += HexRecordText(0, static_cast<std::uint16_t>(placement.start + offset),
                              data.data() + offset, n);
        text += '\n';
    }
    text += kEndRecord;
    text += '\n';
    out = std::move(text);
    return true;
}

// Only files recorded in m_files are removed, so rmdir succeeds only when nothing else was placed
// in the folder.
PrivateTempFolder::~PrivateTempFolder() {
    for (const std::string& file : m_files) ::unlink(file.c_str());
    if (!m_path.empty()) ::rmdir(m_path.c_str());
}

bool PrivateTempFolder::Create() {
    if (!m_path.empty()) return true;
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    std::string pattern = base && *base ? base : "/tmp";
    if (pattern.back() != '/') pattern += '/';
    pattern += "calvora-code-XXXXXX";
    // mkdtemp replaces the X characters in place and creates the folder readable only by its
    // owner.
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    m_path = pattern;
    return true;
}

std::string PrivateTempFolder::WriteNewFile(const std::string& name, std::string_view bytes) {
    // This refuses a call made before Create, an empty name, and any name with a slash, so the
    // file always sits directly in the folder.
    if (m_path.empty() || name.empty() || name.find('/') != std::string::npos) return {};
    const std::string path = m_path + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) return {};
    // The path is recorded before writing, so a partly written file is still removed by the
    // destructor.
    m_files.push_back(path);
    const bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close is always attempted. On failure the caller gets an empty path, while the file stays
    // until the folder goes.
    if (::close(fd) != 0 || !ok) return {};
    return path;
}

std::string BuildProductionCodeFile(const std::string& codePath, const std::string& chipfilePath,
                                    const ProductionPlacement& placement,
                                    PrivateTempFolder& folder) {
    std::string code;
    // Code with NoRecords is refused as well as an invalid file.
    if (!ReadWholeFile(codePath, code) || CheckCodeText(code) != CodeFileResult::Valid) return {};
    std::string chip;
    if (!ReadWholeFile(chipfilePath, chip)) return {};
    const std::vector<std::uint8_t> chipBytes(chip.begin(), chip.end());
    std::string text;
    if (!ProductionCodeText(code, chipBytes, placement, text)) return {};
    // The folder is created only once the text has been built and checked. A second call with the
    // same folder fails, because the exclusive create finds production.h86 already there.
    if (CheckCodeText(text) != CodeFileResult::Valid || !folder.Create()) return {};
    return folder.WriteNewFile(kProductionFileName, text);
}

}  // namespace calvora
