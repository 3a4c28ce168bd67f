#pragma once
// The byte layer of ".key" profile files: the byte scramble, and the split of the restored bytes
// into records. A record is one marker byte (200 or more) followed by its text (bytes below 200).
//
// Scramble: every byte b is stored as rotl8(~b, 3), i.e. inverted and then rotated left by three
// bits; it is restored with ~rotr8(s, 3). Both are bijections on 0..255 and use no key.
//
// Seal: after the documented records the writer adds one record with marker 208 whose text is the
// lowercase hex BLAKE2b-128 digest of the restored bytes of every record before it. Readers that
// ignore markers above 207 are not disturbed by it; our reader refuses a file whose seal does not
// match, so a damaged file is not taken for a valid profile. Files without a seal (older ones)
// are read as before.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace calvora {

inline constexpr std::uint8_t kMarkerTitle = 200;
inline constexpr std::uint8_t kMarkerDescription = 201;
inline constexpr std::uint8_t kMarkerMode = 202;
inline constexpr std::uint8_t kMarkerPassword = 203;
inline constexpr std::uint8_t kMarkerAccessCode = 207;
inline constexpr std::uint8_t kMarkerSeal = 208;
inline constexpr std::uint8_t kFirstMarker = 200;

inline constexpr std::size_t kMaxRecordText = 1023;           // longer texts are cut on writing
inline constexpr std::size_t kMaxProfileFileSize = 1u << 22;  // 4 MiB; larger files are refused

std::uint8_t ScrambleProfileByte(std::uint8_t b);
std::uint8_t RestoreProfileByte(std::uint8_t s);
std::string ScrambleProfileBytes(std::string_view bytes);
std::string RestoreProfileBytes(std::string_view bytes);

struct ProfileRecord {
    std::uint8_t marker = 0;
    std::string text;
};

// Splits restored bytes into records. Bytes before the first marker belong to no record and are
// dropped.
std::vector<ProfileRecord> SplitProfileRecords(std::string_view restored);

// The seal text of the restored bytes before the seal record.
std::string ProfileSealText(std::string_view restored);

// Reads a regular file of at most kMaxProfileFileSize bytes. False when it cannot be opened or
// read, is not a regular file, or is larger.
bool ReadProfileFileBytes(const std::string& path, std::string& out);

}  // namespace calvora
