#pragma once
// The ECU's on-board logger, the parts that need no connection: its properties and status texts,
// the logging setup and its memory images of both logger generations (also the ".set" file), the
// decoder of uploaded logger memory, and the conversion of a decoded run into a logging session.
//
// The properties answer (11 bytes: byte, 32-bit, four bytes, 16-bit) is read as:
//   byte 0   generation: 1 the first logger (fixed 1792-byte image with a comment), else newer
//   32-bit   dedicated logging memory in bytes
//   byte 5   C, the most conditions of a newer image
//   byte 6   N, the most channels of a newer image
//   byte 7   the logger's time unit in tenths of a millisecond (0 is taken as 10: 1 ms); the
//            logger records one channel value per time unit, so the cycle time of a setup is
//            its channel count × the time unit
//   byte 8   kept, not used
//   16-bit   S, the size of a newer setup image in bytes

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "logging/LogRecords.h"
#include "logging/SessionFiles.h"

namespace calvora {
class CORVConfiguration;
class CORVData_Parameter;
}  // namespace calvora

namespace calvora::logging {

struct EcuLoggerProperties {
    std::uint8_t generation = 0;
    std::uint32_t memoryBytes = 0;
    std::uint8_t maxConditions = 0;
    std::uint8_t maxChannels = 0;
    std::uint8_t timeUnitTenthsMs = 10;
    std::uint8_t reserved = 0;
    std::uint16_t setupBytes = 0;

    bool FirstGeneration() const { return generation == 1; }
    // Milliseconds of a number of logger time units (64-bit, rounded down).
    std::uint64_t UnitsToMs(std::uint64_t units) const {
        return units * (timeUnitTenthsMs ? timeUnitTenthsMs : 10) / 10;
    }
    // The most channels and conditions an image of this logger holds.
    std::size_t ChannelLimit() const { return FirstGeneration() ? 255 : maxChannels; }
    std::size_t ConditionLimit() const { return FirstGeneration() ? 21 : maxConditions; }
    std::size_t ImageBytes() const { return FirstGeneration() ? 1792 : setupBytes; }
};
// From the raw fields of the properties answer.
EcuLoggerProperties LoggerPropertiesFrom(std::uint8_t byte0, std::uint32_t number,
                                         std::uint8_t byte5, std::uint8_t byte6,
                                         std::uint8_t byte7, std::uint8_t byte8,
                                         std::uint16_t word);

// "Current ECU Logging Status" of a status code ("" for codes above 9).
std::string EcuLoggerStatusText(std::uint8_t code);
// "Current Memory Status": "%.2f %% USED - (%d bytes)"; 0 % when the memory size is 0.
std::string MemoryStatusText(std::uint32_t usedBytes, std::uint32_t memoryBytes);
// "Dedicated Logging Memory": "%g Kb".
std::string MemorySizeText(std::uint32_t memoryBytes);

// Priority groups 1..16 and their rate masks 2^(p-1) - 1.
std::uint16_t RateMaskOf(int priority);
int PriorityOfMask(std::uint16_t mask);
// "every 40 milliseconds": 2^(p-1) × the cycle time, in hours, minutes, seconds, milliseconds.
std::string SamplingIntervalText(int priority, std::uint64_t cycleMs);

// One channel or condition of a setup: its parameter (null when the configuration does not
// know the address) and where it lives. Extended records hold a full 16-bit address.
struct EcuLogAddress {
    const CORVData_Parameter* parameter = nullptr;
    std::uint8_t page = 0;
    std::uint16_t address = 0;  // the low byte only, unless extended
    bool extended = false;
};
struct EcuLogChannel {
    EcuLogAddress at;
    std::uint8_t kind = 0;  // the firmware's; 2 and 3 are the extended forms
    int priority = 1;       // 1..16
};
struct EcuLogCondition {
    EcuLogAddress at;
    std::uint8_t code = 0;  // 0..29
    std::uint16_t threshold = 0;
};
struct EcuLogSetup {
    std::vector<EcuLogChannel> channels;
    std::vector<EcuLogCondition> conditions;
    std::string comment;  // first generation only, at most 128 characters
    std::string filePath;
};
// A channel or condition made on the PC for a parameter: its page and address low byte.
EcuLogAddress AddressOf(const CORVData_Parameter& parameter);
// The channel kind byte as this system writes it: bit 0 set for a two-byte value, and 2 added
// for the extended form. The logger records a kind 0/2 channel as one byte, 1/3 as two.
inline constexpr std::uint8_t kKindWordValue = 1;
inline constexpr std::uint8_t kKindExtended = 2;
// A channel or condition as the setup dialog adds it for a parameter. On a newer logger a
// parameter beyond the first 256 bytes of its page takes the extended form with its full
// 16-bit address (the low byte alone would name another place).
EcuLogChannel ChannelFor(const CORVData_Parameter& parameter, const EcuLoggerProperties& logger,
                         int priority);
EcuLogCondition ConditionFor(const CORVData_Parameter& parameter,
                             const EcuLoggerProperties& logger, std::uint8_t code,
                             std::uint16_t threshold);
// "Unknown parameter (wrong EC2?) at address %Xh:%Xh" or the parameter's name.
std::string ChannelText(const EcuLogChannel& channel);

// The setup's image for the logger, or nothing with the reason: no channels ("There are no
// parameters in this setup."), more channels or conditions than the logger holds, a comment
// over 128 characters, or extended addresses that do not fit the image.
std::optional<std::vector<std::uint8_t>> BuildSetupImage(const EcuLogSetup& setup,
                                                         const EcuLoggerProperties& logger,
                                                         std::string* reason = nullptr);
// A setup read from an image (or a ".set" file); nothing when the size is not the logger's.
// Addresses are looked up in the configuration (may be null: every record stays unknown).
std::optional<EcuLogSetup> ParseSetupImage(std::span<const std::uint8_t> image,
                                           const EcuLoggerProperties& logger,
                                           const CORVConfiguration* configuration);
inline constexpr const char* kNoParametersInSetup = "There are no parameters in this setup.";
inline constexpr const char* kCannotOpenSetup = "Can't open logging setup file.";

// Decodes uploaded logger memory into packets (times in logger units, as ticks); masks are the
// rate masks of the setup's channels in order. lastTick receives the final running time.
void DecodeLoggerStream(std::span<const std::uint8_t> bytes,
                        std::span<const std::uint16_t> channelMasks, PacketList& out,
                        std::uint32_t& lastTick);

// A decoded run as a logging session: the header's channels from the setup (unknown channels
// named by their address), ticks converted to milliseconds with the logger's time unit.
struct DecodedSession {
    SessionHeader header;
    PacketList packets;
};
DecodedSession SessionFromLogger(const EcuLogSetup& setup, const EcuLoggerProperties& logger,
                                 std::span<const std::uint8_t> upload, const std::string& date,
                                 const std::string& time);

}  // namespace calvora::logging
