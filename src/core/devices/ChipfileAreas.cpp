/*
 * Finds and reads the fixed areas of a chipfile: the PIN field's encoding, the chip comment and
 * the chip ID. Offsets are linear addresses from the configuration minus its chip start; the texts
 * are read from the file by a temporary CLegacyChipfile whose description area is set to that
 * offset and length.
 */
#include "devices/ChipfileAreas.h"

#include <algorithm>

#include "devices/VirtualECU.h"
#include "devices/Chipfile.h"

namespace calvora {

namespace {

bool offsetInImage(std::uint64_t linear, std::uint64_t chipStart, std::uint32_t& offset) {
    // Refuses an address before the image and a distance that does not fit a 32-bit file offset.
    if (linear < chipStart || linear - chipStart > UINT32_MAX) return false;
    offset = static_cast<std::uint32_t>(linear - chipStart);
    return true;
}

std::string readArea(const std::string& path, std::uint32_t offset, std::uint64_t length) {
    CLegacyChipfile chipfile;
    chipfile.SetDescriptionArea(
        offset, static_cast<std::uint16_t>(std::min<std::uint64_t>(length, 0xFFFF)));
    return chipfile.ReadDescription(path);
}

}  // namespace

std::array<std::uint8_t, 4> EncodePinField(std::uint16_t pin) {
    const auto low = static_cast<std::uint8_t>(pin & 0xFF);
    const auto high = static_cast<std::uint8_t>(pin >> 8);
    // Example: PIN 0x1234 gives bytes 34 12 CB ED.
    return {low, high, static_cast<std::uint8_t>(~low), static_cast<std::uint8_t>(~high)};
}

bool DecodePinField(const std::array<std::uint8_t, 4>& field, std::uint16_t& pin) {
    const std::uint16_t value = static_cast<std::uint16_t>(field[1] << 8 | field[0]);
    const std::uint16_t check = static_cast<std::uint16_t>(field[3] << 8 | field[2]);
    // Example: bytes 34 12 CB ED give value 0x1234 and check 0xEDCB, which equals ~0x1234, so the
    // PIN is 0x1234.
    if (check != static_cast<std::uint16_t>(~value)) return false;
    pin = value;
    return true;
}

bool ChipCommentOffset(const ConfigProperties& properties, std::uint32_t& offset) {
    return offsetInImage(properties.chipCommentStart, properties.chipStart, offset);
}

bool ChipIdOffset(const ConfigProperties& properties, std::uint32_t& offset) {
    const std::uint64_t linear =
        std::uint64_t{properties.chipIdPage} * 0x10000 + properties.chipIdAddress;
    if (linear < properties.chipIdAddress) return false;  // the sum wrapped
    return offsetInImage(linear, properties.chipStart, offset);
}

std::string ReadChipComment(const std::string& path, const ConfigProperties& properties) {
    std::uint32_t offset = 0;
    if (!ChipCommentOffset(properties, offset)) return {};
    std::string comment = readArea(path, offset, properties.chipCommentLength);
    // Erased bytes (0xFF) after the text, or in place of it, are no part of the comment.
    while (!comment.empty() && static_cast<unsigned char>(comment.back()) == 0xFF)
        comment.pop_back();
    return comment;
}

std::string ReadChipId(const std::string& path, const ConfigProperties& properties) {
    std::uint32_t offset = 0;
    if (!ChipIdOffset(properties, offset)) return {};
    std::string id = readArea(path, offset, properties.chipIdLength);
    // A failed read yields empty text, which is refused here along with text not starting with
    // '#'.
    if (id.empty() || id.front() != '#') return {};
    return id;
}

}  // namespace calvora
