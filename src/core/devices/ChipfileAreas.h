#pragma once
// The fixed areas inside a chipfile image: the 4-byte PIN field, the chip comment and the chip ID
// area that the file dialogs show.

#include <array>
#include <cstdint>
#include <string>

namespace calvora {

struct ConfigProperties;

// The PIN that stands for "no PIN".
inline constexpr std::uint16_t kNoPinCode = 0xFFFF;

// PIN field bytes: low byte, high byte, complement of the low byte, complement of the high byte.
std::array<std::uint8_t, 4> EncodePinField(std::uint16_t pin);
// The PIN a field holds; false when bytes 2-3 are not the complements of bytes 0-1 (an erased
// field of four 0xFF bytes among them), which means the field holds no PIN.
bool DecodePinField(const std::array<std::uint8_t, 4>& field, std::uint16_t& pin);

// File offset of the chip comment (Chip Comment Start - Chip Start). False when the comment lies
// before the image or its offset does not fit a file offset.
bool ChipCommentOffset(const ConfigProperties& properties, std::uint32_t& offset);
// File offset at which the chip ID is read back (Chip ID Page x 0x10000 + Chip ID Address - Chip
// Start); false as above.
bool ChipIdOffset(const ConfigProperties& properties, std::uint32_t& offset);

// The chip comment of a chipfile as the file dialog shows it; empty when there is none.
std::string ReadChipComment(const std::string& path, const ConfigProperties& properties);
// The chip ID text of a chipfile; empty unless it begins with '#' (anything else is not an
// identifier written by this program).
std::string ReadChipId(const std::string& path, const ConfigProperties& properties);

}  // namespace calvora
