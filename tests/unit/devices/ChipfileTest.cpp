/*
 * Tests the in-memory chipfile image and its file helpers. It covers allocating an image filled
 * with 0xFF, mapping segment:address ranges to image offsets from a base, and byte copies that
 * refuse any run past the end. It also covers cell copies that reverse byte order between image
 * and buffer, range lists that step through cells, loading and saving files, and reading a text
 * description. The area helpers at the end encode and decode the PIN field and read the comment
 * and chip ID at offsets derived from ConfigProperties.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/Parameter.h"
#include "devices/VirtualECU.h"
#include "comms/AddressRangeList.h"
#include "devices/Chipfile.h"
#include "devices/ChipfileAreas.h"
#include "support/TempDir.h"

namespace calvora {
namespace {

using test::TempDir;

// Each value is cast to char, so only its low byte is kept.
std::string bytesOf(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Byte i holds i & 0xFF, so a value read back tells the offset it came from.
std::string counting(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i & 0xFF);
    return s;
}

// Gives a buffer cells of cellSize bytes, all zero.
void shapeBlob(CORVData_RawBlob& blob, std::uint16_t cellSize, std::uint32_t cells) {
    blob.bytesPerCell = cellSize;
    blob.size = cellSize * cells;
    blob.data.assign(blob.size, 0);
}

// EXPECT flags any range that Set refuses, but the range is returned either way.
CIOAddressRange makeRange(std::uint16_t segment, std::uint16_t start, std::uint16_t end) {
    CIOAddressRange range;
    EXPECT_TRUE(range.Set(1, segment, start, end, false));
    return range;
}

// Sizes of 0 and above kMaxChipfileImageBytes are refused and leave no image. ClearImage resets
// the size, bytes, base and description area, while the file type stays "ECC".
TEST(ChipfileImageTest, AllocateAndClear) {
    CLegacyChipfile image;
    EXPECT_FALSE(image.AllocateImage(0));
    EXPECT_FALSE(image.AllocateImage(kMaxChipfileImageBytes + 1));
    EXPECT_EQ(image.GetSize(), 0u);

    ASSERT_TRUE(image.AllocateImage(16));
    image.SetImageBase(1, 0x8000);
    image.SetDescriptionArea(4, 8);
    EXPECT_EQ(std::vector<std::uint8_t>(image.GetBytes(), image.GetBytes() + 16),
              std::vector<std::uint8_t>(16, 0xFF));

    image.ClearImage();
    EXPECT_EQ(image.GetSize(), 0u);
    EXPECT_EQ(image.GetBytes(), nullptr);
    EXPECT_EQ(image.GetBaseSegment(), 0);
    EXPECT_EQ(image.GetBaseAddress(), 0);
    EXPECT_EQ(image.GetTextOffset(), 0u);
    EXPECT_EQ(image.GetTextLength(), 0);
    EXPECT_EQ(image.GetFileType(), "ECC");
}

// The offset is (segment × 0x10000 + address) - 0x18000. For example 2:0000 gives 0x20000 -
// 0x18000 = 0x8000, and the last valid byte is offset 0xFFFF.
TEST(ChipfileImageTest, MapRangeKeepsInsideTheImage) {
    // Image 0x1:8000 .. 0x2:7FFF.
    CLegacyChipfile image;
    ASSERT_TRUE(image.AllocateImage(0x10000));
    image.SetImageBase(1, 0x8000);

    struct Case {
        std::uint16_t segment, start, end;
        bool ok;
        std::uint32_t first, last;
    };
    const Case cases[] = {
        {1, 0x8000, 0x8000, true, 0, 0},
        {1, 0x8000, 0xFFFF, true, 0, 0x7FFF},
        {2, 0x0000, 0x7FFF, true, 0x8000, 0xFFFF},
        {0x101, 0x9000, 0x9001, true, 0x1000, 0x1001},  // segment taken modulo 256
        {2, 0x7FFF, 0x8000, false, 0, 0},               // last byte past the image
        {2, 0x8000, 0x8000, false, 0, 0},
        {1, 0x7FFF, 0x8000, false, 0, 0},  // first byte below the base
        {0, 0x8000, 0x8000, false, 0, 0},  // segment below the base segment
        {1, 0x9000, 0x8FFF, false, 0, 0},  // end before start
        {0xFF, 0x0000, 0x0000, false, 0, 0},
    };
    for (const Case& c : cases) {
        // The 0xDEAD values stay unchecked unless the mapping succeeded.
        std::uint32_t first = 0xDEAD;
        std::uint32_t last = 0xDEAD;
        const bool ok = image.MapRange(c.segment, c.start, c.end, first, last);
        EXPECT_EQ(ok, c.ok) << std::hex << c.segment << ":" << c.start << "-" << c.end;
        if (ok && c.ok) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(last, c.last);
        }
    }

    CLegacyChipfile empty;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    // An image that was never allocated maps nothing.
    EXPECT_FALSE(empty.MapRange(0, 0, 0, first, last));
}

// A missing image, a null buffer, a zero length or a start at the end each answer false.
TEST(ChipfileImageTest, ByteCopiesFailRatherThanPassTheEnd) {
    CLegacyChipfile image;
    std::array<std::uint8_t, 4> buffer{1, 2, 3, 4};
    EXPECT_FALSE(image.ReadImageBytes(0, 1, buffer.data()));  // no image

    ASSERT_TRUE(image.AllocateImage(8));
    EXPECT_FALSE(image.ReadImageBytes(0, 1, nullptr));
    EXPECT_FALSE(image.WriteImageBytes(0, 1, nullptr));
    EXPECT_FALSE(image.ReadImageBytes(0, 0, buffer.data()));
    EXPECT_FALSE(image.WriteImageBytes(8, 1, buffer.data()));

    // A run over the end copies nothing at all.
    EXPECT_FALSE(image.WriteImageBytes(6, 4, buffer.data()));
    EXPECT_EQ(image.GetBytes()[6], 0xFF);
    EXPECT_EQ(image.GetBytes()[7], 0xFF);
    std::array<std::uint8_t, 4> out{0, 0, 0, 0};
    EXPECT_FALSE(image.ReadImageBytes(6, 4, out.data()));
    EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    // 1 + 0xFFFFFFFF wraps to 0 in 32 bits; the copy is still refused.
    EXPECT_FALSE(image.ReadImageBytes(1, 0xFFFFFFFF, out.data()));  // no wrap-around

    // Exactly up to the end.
    EXPECT_TRUE(image.WriteImageBytes(4, 4, buffer.data()));
    EXPECT_TRUE(image.ReadImageBytes(4, 4, out.data()));
    EXPECT_EQ(out, buffer);
}

TEST(ChipfileImageTest, CellsAreReversedBetweenImageAndBuffer) {
    CLegacyChipfile image;
    ASSERT_TRUE(image.AllocateImage(16));
    // The base 0:0100 puts range 0x102..0x105 at image offsets 2..5.
    image.SetImageBase(0, 0x100);

    // A 2-byte cell 0x1234 lies in the image as 0x34, 0x12.
    CORVData_RawBlob words;
    shapeBlob(words, 2, 2);
    ASSERT_TRUE(words.SetCell(0, 0x1234));
    ASSERT_TRUE(words.SetCell(1, 0xABCD));
    const CIOAddressRange wordRange = makeRange(0, 0x102, 0x105);
    ASSERT_TRUE(image.WriteCells(&words, &wordRange, 0));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.GetBytes()) + 2, 4),
              bytesOf({0x34, 0x12, 0xCD, 0xAB}));

    CORVData_RawBlob back;
    shapeBlob(back, 2, 3);
    // Reading from cell 1 fills cells 1 and 2 and leaves cell 0 as it was.
    ASSERT_TRUE(image.ReadCells(&back, &wordRange, 1));
    std::uint64_t v = 0;
    EXPECT_TRUE(back.GetCell(1, v));
    EXPECT_EQ(v, 0x1234u);
    EXPECT_TRUE(back.GetCell(2, v));
    EXPECT_EQ(v, 0xABCDu);
    EXPECT_TRUE(back.GetCell(0, v));
    EXPECT_EQ(v, 0u);  // untouched

    // Four-byte cells, and single bytes that pass unchanged.
    CORVData_RawBlob longs;
    shapeBlob(longs, 4, 1);
    ASSERT_TRUE(longs.SetCell(0, 0x01020304));
    const CIOAddressRange longRange = makeRange(0, 0x108, 0x10B);
    ASSERT_TRUE(image.WriteCells(&longs, &longRange, 0));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.GetBytes()) + 8, 4),
              bytesOf({4, 3, 2, 1}));
    CORVData_RawBlob bytes;
    shapeBlob(bytes, 1, 4);
    // Read as 1-byte cells, the four bytes come back in image order, which shows that no reversal
    // happens for single bytes.
    ASSERT_TRUE(image.ReadCells(&bytes, &longRange, 0));
    EXPECT_EQ(bytes.data, (std::vector<std::uint8_t>{4, 3, 2, 1}));

    // A range of 5 bytes holds two whole 2-byte cells; the odd byte is left alone.
    const CIOAddressRange odd = makeRange(0, 0x100, 0x104);
    CORVData_RawBlob two;
    shapeBlob(two, 2, 2);
    EXPECT_TRUE(image.ReadCells(&two, &odd, 0));
}

// Covers no image, null buffer or range, cells 1..2 asked of a 2-cell buffer, a range past the
// 8-byte image, a range smaller than one cell, zero-byte cells, and a size larger than the data.
TEST(ChipfileImageTest, CellCopiesRefuseWhatDoesNotFit) {
    CLegacyChipfile image;
    CORVData_RawBlob blob;
    shapeBlob(blob, 2, 2);
    const CIOAddressRange inside = makeRange(0, 0, 3);
    EXPECT_FALSE(image.ReadCells(&blob, &inside, 0));  // no image

    ASSERT_TRUE(image.AllocateImage(8));
    EXPECT_FALSE(image.ReadCells(nullptr, &inside, 0));
    EXPECT_FALSE(image.ReadCells(&blob, nullptr, 0));
    EXPECT_FALSE(image.ReadCells(&blob, &inside, 1));  // cells 1..2 of 2
    const CIOAddressRange outside = makeRange(0, 6, 9);
    EXPECT_FALSE(image.WriteCells(&blob, &outside, 0));
    const CIOAddressRange oneByte = makeRange(0, 0, 0);
    EXPECT_FALSE(image.ReadCells(&blob, &oneByte, 0));  // no whole cell

    CORVData_RawBlob noCells;
    shapeBlob(noCells, 2, 2);
    noCells.bytesPerCell = 0;
    EXPECT_FALSE(image.ReadCells(&noCells, &inside, 0));

    // A size that promises more than the buffer holds is not trusted.
    CORVData_RawBlob lying;
    shapeBlob(lying, 2, 1);
    lying.size = 4;
    EXPECT_FALSE(image.ReadCells(&lying, &inside, 0));
    // The image is still all 0xFF, so the refused write at offsets 6..9 changed nothing.
    EXPECT_EQ(std::vector<std::uint8_t>(image.GetBytes(), image.GetBytes() + 8),
              std::vector<std::uint8_t>(8, 0xFF));
}

TEST(ChipfileImageTest, RangeListsAdvanceThroughTheCells) {
    CLegacyChipfile image;
    ASSERT_TRUE(image.AllocateImage(0x20));
    const std::string pattern = counting(0x20);
    ASSERT_TRUE(
        image.WriteImageBytes(0, 0x20, reinterpret_cast<const std::uint8_t*>(pattern.data())));

    // With no base set, the spans cover offsets 0x10..0x13 and 0x02..0x03, taken in the order they
    // were added.
    CIOAddressRangeList list;
    list.AddSpan(1, 0, 0x10, 4);
    list.AddSpan(1, 0, 0x02, 2);
    CORVData_RawBlob blob;
    shapeBlob(blob, 2, 4);
    // From cell 1: 10 11 reversed gives 0x1110, 12 13 gives 0x1312, and the second span gives cell
    // 3 = 0x0302.
    ASSERT_TRUE(image.ReadRanges(&blob, &list, 1));
    std::uint64_t v = 0;
    blob.GetCell(1, v);
    EXPECT_EQ(v, 0x1110u);
    blob.GetCell(2, v);
    EXPECT_EQ(v, 0x1312u);
    blob.GetCell(3, v);
    EXPECT_EQ(v, 0x0302u);

    // Every range must be whole cells; a list that runs out of cells fails.
    CIOAddressRangeList oddList;
    oddList.AddSpan(1, 0, 0, 3);
    CORVData_RawBlob scratch;
    shapeBlob(scratch, 2, 4);
    EXPECT_FALSE(image.ReadRanges(&scratch, &oddList, 0));
    // Starting at cell 2, the list's three cells would need cells 2..4 of a 4-cell buffer.
    EXPECT_FALSE(image.ReadRanges(&scratch, &list, 2));
    CIOAddressRangeList empty;
    EXPECT_FALSE(image.ReadRanges(&scratch, &empty, 0));
    EXPECT_FALSE(image.WriteRanges(&blob, nullptr, 0));

    // Writing puts every cell back where it came from.
    CLegacyChipfile copy;
    ASSERT_TRUE(copy.AllocateImage(0x20));
    ASSERT_TRUE(copy.WriteRanges(&blob, &list, 1));
    EXPECT_EQ(copy.GetBytes()[0x10], 0x10);
    EXPECT_EQ(copy.GetBytes()[0x13], 0x13);
    EXPECT_EQ(copy.GetBytes()[0x03], 0x03);
    EXPECT_EQ(copy.GetBytes()[0x04], 0xFF);
}

// With resize, the image takes the file's length; without it, the existing 6-byte size is kept,
// with 0xFF padding or the tail cut off.
TEST(ChipfileFileTest, LoadWithAndWithoutResize) {
    TempDir dir;
    const std::string shortFile = dir.write("short.ecc", "abc");
    const std::string longFile = dir.write("long.ecc", "0123456789");

    CLegacyChipfile image;
    ASSERT_TRUE(image.LoadFile(longFile, true));
    EXPECT_EQ(image.GetSize(), 10u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.GetBytes()), 10), "0123456789");

    // Into an existing 6-byte image: a short file leaves 0xFF behind it, a long one is cut.
    ASSERT_TRUE(image.AllocateImage(6));
    ASSERT_TRUE(image.LoadFile(shortFile, false));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.GetBytes()), 6),
              bytesOf({'a', 'b', 'c', 0xFF, 0xFF, 0xFF}));
    ASSERT_TRUE(image.LoadFile(longFile, false));
    EXPECT_EQ(image.GetSize(), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.GetBytes()), 6), "012345");

    // Missing, empty and non-files are refused; a resizing load leaves no image behind.
    EXPECT_FALSE(image.LoadFile(dir.file("missing.ecc"), true));
    EXPECT_EQ(image.GetSize(), 0u);
    EXPECT_FALSE(image.LoadFile(dir.write("empty.ecc", ""), true));
    EXPECT_FALSE(image.LoadFile(dir.path(), true));
    EXPECT_EQ(image.GetSize(), 0u);
}

// Saving replaces the whole file with the image, even when the old content was longer; with no
// image, nothing is created.
TEST(ChipfileFileTest, SaveWritesTheWholeImage) {
    TempDir dir;
    CLegacyChipfile image;
    EXPECT_FALSE(image.SaveFile(dir.file("none.ecc")));  // no image
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.ecc")));

    ASSERT_TRUE(image.AllocateImage(4));
    const std::string path = dir.write("out.ecc", "a much longer old content");
    ASSERT_TRUE(image.SaveFile(path));
    EXPECT_EQ(dir.read("out.ecc"), bytesOf({0xFF, 0xFF, 0xFF, 0xFF}));

    // Round trip.
    CLegacyChipfile back;
    ASSERT_TRUE(back.LoadFile(path, true));
    EXPECT_EQ(back.GetSize(), 4u);

    // A link stays a link; its target takes the bytes.
    const std::string target = dir.write("target.ecc", "old");
    const std::string link = dir.file("link.ecc");
    // After the save the path is still a symlink, and the bytes have gone to its target.
    std::filesystem::create_symlink(target, link);
    ASSERT_TRUE(image.SaveFile(link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(dir.read("target.ecc"), bytesOf({0xFF, 0xFF, 0xFF, 0xFF}));

    // A folder that does not exist cannot take the file.
    EXPECT_FALSE(image.SaveFile(dir.file("no/such/folder.ecc")));
}

TEST(ChipfileDescriptionTest, ReadsTheTextArea) {
    TempDir dir;
    // Layout: offsets 0..3 are "....", then A B \r 01 C \t E4 7F \n at 4..12, Z at 13, a zero byte
    // at 14 and "tail" at 15..18, 19 bytes in all.
    const std::string path = dir.write("d.ecc", std::string("....AB\r\x01"
                                                            "C\t\xE4\x7F\n",
                                                            13) +
                                                    std::string("Z\0tail", 6));

    struct Case {
        std::uint32_t offset;
        std::uint16_t length;
        std::string text;
    };
    // 4 + 5 covers A B \r 01 C: the byte 0x01 is dropped, while \r, \t, \n, 0xE4 and 0x7F are
    // kept.
    const Case cases[] = {
        {4, 5, "AB\rC"},                                   // the control byte is dropped but counts
        {4, 4, "AB\r"},   {4, 100, "AB\rC\t\xE4\x7F\nZ"},  // a zero byte ends the text
        {0, 0, ""},                                        // no area
        {15, 10, "tail"},                                  // the end of the file ends the text
        {19, 10, ""},                                      // offset at the end
        {1000, 10, ""},                                    // the file does not reach the offset
    };
    for (const Case& c : cases) {
        CLegacyChipfile chipfile;
        chipfile.SetDescriptionArea(c.offset, c.length);
        EXPECT_EQ(chipfile.ReadDescription(path), c.text) << c.offset << "+" << c.length;
    }
    CLegacyChipfile chipfile;
    chipfile.SetDescriptionArea(0, 4);
    EXPECT_EQ(chipfile.ReadDescription(dir.file("missing.ecc")), "");
    // Called through the CFileDescriber base, the area set on the object still applies and gives
    // "....".
    const CFileDescriber& describer = chipfile;
    EXPECT_EQ(describer.ReadDescription(path), "....");
}

TEST(ChipfileAreasTest, PinField) {
    // The field is the PIN with its low byte first, then its complement: 0x1234 gives 34 12, and
    // ~0x1234 = 0xEDCB gives CB ED.
    EXPECT_EQ(EncodePinField(0x1234), (std::array<std::uint8_t, 4>{0x34, 0x12, 0xCB, 0xED}));
    EXPECT_EQ(EncodePinField(0), (std::array<std::uint8_t, 4>{0, 0, 0xFF, 0xFF}));

    struct Case {
        std::array<std::uint8_t, 4> field;
        bool holdsPin;
        std::uint16_t pin;
    };
    // The field is accepted only when the last two bytes are the complement of the first two. FF
    // FF FF FF fails because the complement of 0xFFFF is 0x0000, and 00 00 00 00 fails the other
    // way.
    const Case cases[] = {
        {{0x34, 0x12, 0xCB, 0xED}, true, 0x1234},
        {{0xD2, 0x04, 0x2D, 0xFB}, true, 1234},
        {{0, 0, 0xFF, 0xFF}, true, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF}, false, 0},  // erased
        {{0, 0, 0, 0}, false, 0},
        {{0x34, 0x12, 0xCB, 0xEC}, false, 0},  // one bit off
    };
    for (const Case& c : cases) {
        // The PIN is checked only for fields that decode.
        std::uint16_t pin = 0xAAAA;
        EXPECT_EQ(DecodePinField(c.field, pin), c.holdsPin);
        if (c.holdsPin) {
            EXPECT_EQ(pin, c.pin);
        }
    }
}

TEST(ChipfileAreasTest, CommentAndChipIdAreReadAtTheirOffsets) {
    TempDir dir;
    std::string bytes(0x40, '\xFF');
    bytes.replace(0x10, 6, std::string("hello\0", 6));
    bytes.replace(0x20, 8, "#9ABC123");
    const std::string path = dir.write("id.ecc", bytes);

    // Offsets are taken from chipStart: the comment at 0x18010 is file offset 0x10, and the ID at
    // page 1, address 0x8020 is 0x18020 - 0x18000 = 0x20.
    ConfigProperties p;
    p.chipStart = 0x18000;
    p.chipCommentStart = 0x18010;
    p.chipCommentLength = 0x10;
    p.chipIdPage = 1;
    p.chipIdAddress = 0x8020;
    p.chipIdLength = 8;

    std::uint32_t offset = 0;
    ASSERT_TRUE(ChipIdOffset(p, offset));
    EXPECT_EQ(offset, 0x20u);
    // The comment stops at its zero byte and gives "hello".
    EXPECT_EQ(ReadChipComment(path, p), "hello");
    EXPECT_EQ(ReadChipId(path, p), "#9ABC123");

    // An ID area that does not begin with '#' shows nothing; nor does an area before the image.
    p.chipIdAddress = 0x8021;
    EXPECT_EQ(ReadChipId(path, p), "");
    p.chipIdPage = 0;
    EXPECT_FALSE(ChipIdOffset(p, offset));
    EXPECT_EQ(ReadChipId(path, p), "");
    // 0x100 lies below chipStart, so the comment has no offset in the file.
    p.chipCommentStart = 0x100;
    EXPECT_EQ(ReadChipComment(path, p), "");

    // An erased comment area (0xFF) shows as an empty comment.
    const std::string erased = dir.write("erased.ecc", std::string(0x40, '\xFF'));
    p.chipCommentStart = 0x18010;
    EXPECT_EQ(ReadChipComment(erased, p), "");
}

}  // namespace
}  // namespace calvora
