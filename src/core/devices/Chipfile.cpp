/*
 * Holds a chipfile image as a byte vector with a size, a linear base address and a description
 * area, and moves bytes between that image, files on disk and parameter blobs. LoadFile or
 * AllocateImage sets the image up, and SaveFile writes it back through an atomic writer. MapRange
 * turns a segment and address span into image offsets, which ReadCells and WriteCells use to copy
 * cells with their bytes reversed. ReadRanges and WriteRanges repeat those copies over a range
 * list through forEachRange, moving the blob cell index on range by range. ReadDescription reads
 * its text from the file on disk with InputFile, not from the image.
 */
#include "devices/Chipfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <string_view>
#include <system_error>

#include "config/Parameter.h"
#include "comms/AddressRangeList.h"
#include "platform/AtomicFile.h"

namespace calvora {

namespace {

// An open file descriptor that closes itself.
class InputFile {
  public:
    // A failed open leaves m_fd negative, which isOpen reports; O_CLOEXEC keeps the descriptor out
    // of child processes.
    explicit InputFile(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~InputFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // The file's length; false when it cannot be taken.
    bool length(std::uint64_t& bytes) const {
        struct stat st {};
        // A negative st_size is refused so the unsigned cast below cannot turn it into a huge
        // length.
        if (::fstat(m_fd, &st) != 0 || st.st_size < 0) return false;
        bytes = static_cast<std::uint64_t>(st.st_size);
        return true;
    }
    // Reads up to count bytes from offset; the number read, or -1 on an error.
    std::int64_t readAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
        std::size_t done = 0;
        // pread may return fewer bytes than asked, so it loops until count bytes are in, the file
        // ends, or a real error occurs.
        while (done < count) {
            const ssize_t n =
                ::pread(m_fd, out + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                // A read interrupted by a signal is retried rather than reported as an error.
                if (errno == EINTR) continue;
                return -1;
            }
            // Zero means end of file: the short count is returned, not -1.
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return static_cast<std::int64_t>(done);
    }
    // Exactly count bytes from offset.
    bool readExactly(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
        // A short read at end of file counts as failure here, unlike readAt.
        return readAt(offset, out, count) == static_cast<std::int64_t>(count);
    }

  private:
    int m_fd;
};

bool isKeptDescriptionByte(std::uint8_t b) {
    // Keeps tab (9), line feed (10), carriage return (13) and every byte from 32 up.
    return b == 9 || b == 10 || b == 13 || b >= 32;
}

}  // namespace

void CLegacyChipfile::ClearImage() {
    // Swapping with an empty vector releases the buffer's capacity; clear() would keep the memory
    // allocated.
    std::vector<std::uint8_t>().swap(m_bytes);
    m_size = 0;
    m_baseSegment = 0;
    m_baseAddress = 0;
    m_textOffset = 0;
    m_textLength = 0;
}

bool CLegacyChipfile::AllocateImage(std::uint32_t size) {
    ClearImage();
    // ClearImage has already run, so on false the image is empty rather than the old one.
    if (size == 0 || size > kMaxChipfileImageBytes) return false;
    try {
        // A failed allocation is caught and reported as false instead of escaping as an exception.
        m_bytes.assign(size, 0xFF);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_size = size;
    return true;
}

void CLegacyChipfile::SetImageBase(std::uint8_t segment, std::uint16_t address) {
    m_baseSegment = segment;
    m_baseAddress = address;
}

bool CLegacyChipfile::LoadFile(const std::string& path, bool resize) {
    // Clearing first means a failed resizing load leaves no image, never a stale one.
    if (resize) ClearImage();
    InputFile file(path);
    if (!file.isOpen()) return false;
    std::uint64_t length = 0;
    if (!file.length(length) || length == 0) return false;

    if (resize) {
        // Checked before the cast to 32 bits, so the cast below cannot truncate a large length.
        if (length > kMaxChipfileImageBytes) return false;
        if (!AllocateImage(static_cast<std::uint32_t>(length))) return false;
        if (!file.readExactly(0, m_bytes.data(), m_size)) {
            ClearImage();
            return false;
        }
        return true;
    }
    // Example: a 0x8000-byte image and a 0x10000-byte file read 0x8000 bytes and ignore the rest;
    // a 0x100-byte file replaces only the first 0x100 bytes.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(m_size, length));
    // As length is above 0, count is 0 only without an image, and then true comes back with
    // nothing read.
    return count == 0 || file.readExactly(0, m_bytes.data(), count);
}

bool CLegacyChipfile::SaveFile(const std::string& path) const {
    // Both checks keep the write below from reading past the buffer.
    if (m_size == 0 || m_bytes.size() < m_size) return false;
    // Replacing a link by a file would cut the link; write where it points instead.
    std::string target = path;
    std::error_code ec;
    // An error while testing leaves ec set and is_symlink false, so the path is written as given.
    if (std::filesystem::is_symlink(path, ec)) {
        const auto resolved = std::filesystem::canonical(path, ec);
        if (ec) return false;
        target = resolved.string();
    }
    AtomicFileWriter writer;
    return writer.open(target) &&
           writer.write(std::string_view(reinterpret_cast<const char*>(m_bytes.data()), m_size)) &&
           writer.commit();
}

bool CLegacyChipfile::MapRange(std::uint16_t segment, std::uint16_t start, std::uint16_t end,
                               std::uint32_t& first, std::uint32_t& last) const {
    if (end < start || m_size == 0) return false;
    // Only the low 8 bits of the segment count, matching the 8-bit base segment.
    const auto segment8 = static_cast<std::uint8_t>(segment & 0xFF);
    if (segment8 < m_baseSegment) return false;
    // 64-bit arithmetic keeps segment * 0x10000 + address from wrapping.
    const std::uint64_t firstLinear = std::uint64_t{segment8} * 0x10000 + start;
    const std::uint64_t lastLinear = std::uint64_t{segment8} * 0x10000 + end;
    const std::uint64_t base = baseLinear();
    // Example: base 0x08:0x0000 is linear 0x80000; segment 0x08, 0x1000..0x100F maps to offsets
    // 0x1000..0x100F, in range when m_size exceeds 0x100F. Checking last alone suffices because
    // last is not below first.
    if (firstLinear < base || lastLinear - base >= m_size) return false;
    first = static_cast<std::uint32_t>(firstLinear - base);
    last = static_cast<std::uint32_t>(lastLinear - base);
    return true;
}

bool CLegacyChipfile::ReadImageBytes(std::uint32_t offset, std::uint32_t count,
                                     std::uint8_t* out) const {
    if (m_size == 0 || out == nullptr || count == 0) return false;
    // Comparing count with m_size - offset avoids the overflow that offset + count could cause.
    if (offset >= m_size || count > m_size - offset) return false;
    std::copy_n(m_bytes.data() + offset, count, out);
    return true;
}

bool CLegacyChipfile::WriteImageBytes(std::uint32_t offset, std::uint32_t count,
                                      const std::uint8_t* in) {
    if (m_size == 0 || in == nullptr || count == 0) return false;
    if (offset >= m_size || count > m_size - offset) return false;
    std::copy_n(in, count, m_bytes.data() + offset);
    return true;
}

namespace {

// Number of whole cells in a blob's buffer.
std::uint64_t cellsIn(const CORVData_RawBlob& blob) {
    // A size beyond the buffer is capped by the buffer's real length; a zero cell width gives no
    // cells.
    const std::uint64_t bytes = std::min<std::uint64_t>(blob.size, blob.data.size());
    return blob.bytesPerCell ? bytes / blob.bytesPerCell : 0;
}

}  // namespace

bool CLegacyChipfile::ReadCells(CORVData_RawBlob* blob, const CIOAddressRange* range,
                                std::uint32_t firstCell) const {
    if (m_size == 0 || blob == nullptr || range == nullptr || blob->bytesPerCell == 0) return false;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    if (!MapRange(range->GetSegment(), range->GetStart(), range->GetEnd(), a, b)) return false;
    const std::size_t cellSize = blob->bytesPerCell;
    // Leftover bytes that do not fill a cell are skipped. Example: offsets 0x100..0x107 with
    // 2-byte cells give 8 bytes, so 4 cells.
    const std::uint64_t n = (std::uint64_t{b} - a + 1) / cellSize;
    // Summed in 64 bits so a large firstCell cannot wrap past the check.
    if (n == 0 || std::uint64_t{firstCell} + n > cellsIn(*blob)) return false;

    const std::uint8_t* image = m_bytes.data() + a;
    std::uint8_t* cells = blob->data.data() + std::size_t{firstCell} * cellSize;
    if (cellSize == 1) {  // nothing to reverse: one block copy
        std::memcpy(cells, image, static_cast<std::size_t>(n));
        return true;
    }
    for (std::size_t cell = 0; cell < n; ++cell) {
        for (std::size_t j = 0; j < cellSize; ++j) {
            // Example with 2-byte cells: image bytes 34 12 become blob bytes 12 34.
            cells[cell * cellSize + j] = image[cell * cellSize + cellSize - 1 - j];
        }
    }
    return true;
}

bool CLegacyChipfile::WriteCells(const CORVData_RawBlob* blob, const CIOAddressRange* range,
                                 std::uint32_t firstCell) {
    if (m_size == 0 || blob == nullptr || range == nullptr || blob->bytesPerCell == 0) return false;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    if (!MapRange(range->GetSegment(), range->GetStart(), range->GetEnd(), a, b)) return false;
    const std::size_t cellSize = blob->bytesPerCell;
    // Cell count found as in ReadCells, so a range reads and writes the same cells.
    const std::uint64_t n = (std::uint64_t{b} - a + 1) / cellSize;
    if (n == 0 || std::uint64_t{firstCell} + n > cellsIn(*blob)) return false;

    std::uint8_t* image = m_bytes.data() + a;
    const std::uint8_t* cells = blob->data.data() + std::size_t{firstCell} * cellSize;
    if (cellSize == 1) {
        std::memcpy(image, cells, static_cast<std::size_t>(n));
        return true;
    }
    for (std::size_t cell = 0; cell < n; ++cell) {
        for (std::size_t j = 0; j < cellSize; ++j) {
            // The reverse of ReadCells: blob bytes 12 34 go back to the image as 34 12.
            image[cell * cellSize + cellSize - 1 - j] = cells[cell * cellSize + j];
        }
    }
    return true;
}

namespace {

// Walks the ranges of a list with the cell index each one starts at; the answer is the logical
// and of every copy, and a range that is not a whole number of cells stops the walk with false.
template <typename CopyRange>
bool forEachRange(const CORVData_RawBlob* blob, const CIOAddressRangeList* list,
                  std::uint32_t firstCell, CopyRange copyRange) {
    if (blob == nullptr || list == nullptr || list->IsEmpty() || list->TotalBytes() == 0 ||
        blob->bytesPerCell == 0) {
        return false;
    }
    const std::uint32_t cellSize = blob->bytesPerCell;
    std::uint64_t cell = firstCell;
    bool ok = true;
    std::size_t position = 0;
    // GetNext moves position on and returns null after the last range, which ends the loop.
    while (const CIOAddressRange* range = list->GetNext(position)) {
        const std::uint32_t length = range->GetLength();
        if (length % cellSize != 0) return false;
        // Stops before a cell index past 32 bits is handed to a copy as a truncated value.
        if (cell > UINT32_MAX) return false;
        // copyRange is called before ok is tested, so ranges after a failed one are still copied.
        ok = copyRange(range, static_cast<std::uint32_t>(cell)) && ok;
        // Example: firstCell 0, ranges of 8 and 4 bytes with 2-byte cells start at cells 0 and 4.
        cell += length / cellSize;
    }
    return ok;
}

}  // namespace

bool CLegacyChipfile::ReadRanges(CORVData_RawBlob* blob, const CIOAddressRangeList* list,
                                 std::uint32_t firstCell) const {
    return forEachRange(blob, list, firstCell, [&](const CIOAddressRange* range, std::uint32_t k) {
        return ReadCells(blob, range, k);
    });
}

bool CLegacyChipfile::WriteRanges(const CORVData_RawBlob* blob, const CIOAddressRangeList* list,
                                  std::uint32_t firstCell) {
    return forEachRange(blob, list, firstCell, [&](const CIOAddressRange* range, std::uint32_t k) {
        return WriteCells(blob, range, k);
    });
}

void CLegacyChipfile::SetDescriptionArea(std::uint32_t offset, std::uint16_t length) {
    m_textOffset = offset;
    m_textLength = length;
}

std::string CLegacyChipfile::ReadDescription(const std::string& path) const {
    // No area was set, so there is nothing to read.
    if (m_textLength == 0) return {};
    InputFile file(path);
    std::uint64_t length = 0;
    // An offset at or past the end of the file would read nothing.
    if (!file.isOpen() || !file.length(length) || m_textOffset >= length) return {};

    std::vector<std::uint8_t> raw(m_textLength);
    // Near the end of the file fewer than m_textLength bytes may come back; got bounds the loop
    // below.
    const std::int64_t got = file.readAt(m_textOffset, raw.data(), raw.size());
    if (got <= 0) return {};
    std::string text;
    for (std::int64_t i = 0; i < got; ++i) {
        const std::uint8_t b = raw[static_cast<std::size_t>(i)];
        // A zero byte ends the text even when more of the area remains.
        if (b == 0) break;
        if (isKeptDescriptionByte(b)) text.push_back(static_cast<char>(b));
    }
    return text;
}

}  // namespace calvora
