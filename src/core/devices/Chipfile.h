#pragma once
// A chipfile (".ecc", a tune file) is the bare calibration memory of an ECU on disk: no header,
// no length, no checksum. File offset i holds the byte at linear address image base + i.
// CLegacyChipfile is the image in memory; it maps device addresses (segment, 16-bit address)
// onto file offsets and copies cells between the image, where each cell lies least significant
// byte first, and parameter buffers, which hold cells most significant byte first.

#include <cstdint>
#include <string>
#include <vector>

#include "config/ImageLimits.h"
#include "devices/ChipfileDescriber.h"

namespace calvora {

class CIOAddressRange;
class CIOAddressRangeList;
class CORVData_RawBlob;

// Largest image held in memory, the same cap as a configuration's image (config/ImageLimits.h).
// Larger files cannot be chipfiles, and refusing them keeps a stray file from exhausting memory.
inline constexpr auto kMaxChipfileImageBytes = static_cast<std::uint32_t>(kMaxImageBytes);

class CLegacyChipfile : public CFileDescriber {
  public:
    CLegacyChipfile() = default;
    CLegacyChipfile(const CLegacyChipfile&) = delete;
    CLegacyChipfile& operator=(const CLegacyChipfile&) = delete;

    // Frees the bytes and sets size, base, text offset and text length to 0.
    void ClearImage();
    // ClearImage, then size bytes of 0xFF. False for size 0, beyond kMaxChipfileImageBytes or
    // when the memory cannot be had.
    bool AllocateImage(std::uint32_t size);
    // The linear address of the first image byte; segments are 8 bits wide here.
    void SetImageBase(std::uint8_t segment, std::uint16_t address);

    // Reads the file into the image. With resize the image is replaced by exactly the file's
    // bytes; without, min(size, file length) bytes go to the start of the existing image and the
    // rest keeps its contents. False when the file cannot be opened or read, is empty, or (with
    // resize) is too large to be a chipfile.
    bool LoadFile(const std::string& path, bool resize);
    // Replaces the file by all size bytes of the image through a temporary file, synced and
    // renamed over it, so a failure leaves the old file as it was. A symbolic link is followed
    // and its target replaced. False without an image or when anything fails.
    bool SaveFile(const std::string& path) const;

    // File offsets of the first and last byte of segment:start..end. False when end < start or
    // when either end lies outside the image (the segment is taken modulo 256).
    bool MapRange(std::uint16_t segment, std::uint16_t start, std::uint16_t end,
                  std::uint32_t& first, std::uint32_t& last) const;

    // count bytes at an image offset. False without an image or buffer, for count 0, or when the
    // bytes do not lie wholly inside the image (nothing is copied then).
    bool ReadImageBytes(std::uint32_t offset, std::uint32_t count, std::uint8_t* out) const;
    bool WriteImageBytes(std::uint32_t offset, std::uint32_t count, const std::uint8_t* in);

    // Copies the cells of one address range between the image and consecutive cells of blob from
    // firstCell on, reversing the bytes of each cell. False when the range does not map, holds no
    // whole cell, or the blob lacks the cells.
    bool ReadCells(CORVData_RawBlob* blob, const CIOAddressRange* range,
                   std::uint32_t firstCell) const;
    bool WriteCells(const CORVData_RawBlob* blob, const CIOAddressRange* range,
                    std::uint32_t firstCell);
    // The same over every range of a list in order, each range a whole number of cells; cells
    // advance from range to range. True only when every range was copied.
    bool ReadRanges(CORVData_RawBlob* blob, const CIOAddressRangeList* list,
                    std::uint32_t firstCell) const;
    bool WriteRanges(const CORVData_RawBlob* blob, const CIOAddressRangeList* list,
                     std::uint32_t firstCell);

    // Where ReadDescription finds its text (the chip comment or the chip ID area of a file).
    void SetDescriptionArea(std::uint32_t offset, std::uint16_t length);

    std::string GetFileType() const override { return "ECC"; }
    // Up to text length bytes from text offset, ended early by the end of the file or a zero
    // byte; tab, line feed, carriage return and bytes 32..255 are kept, other control bytes are
    // dropped. Empty when there is no area, the file cannot be read or does not reach the offset.
    std::string ReadDescription(const std::string& path) const override;

    std::uint32_t GetSize() const { return m_size; }
    const std::uint8_t* GetBytes() const { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    std::uint8_t GetBaseSegment() const { return m_baseSegment; }
    std::uint16_t GetBaseAddress() const { return m_baseAddress; }
    std::uint32_t GetTextOffset() const { return m_textOffset; }
    std::uint16_t GetTextLength() const { return m_textLength; }

  private:
    std::uint64_t baseLinear() const {
        return std::uint64_t{m_baseSegment} * 0x10000 + m_baseAddress;
    }

    std::uint32_t m_size = 0;
    std::vector<std::uint8_t> m_bytes;
    std::uint8_t m_baseSegment = 0;
    std::uint16_t m_baseAddress = 0;
    std::uint32_t m_textOffset = 0;
    std::uint16_t m_textLength = 0;
};

}  // namespace calvora
