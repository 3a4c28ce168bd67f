#pragma once
// Device information: the free-text comment of a device's calibration image (read and written
// through one transfer record) and the property rows the Device Info dialog lists for an ECU or
// a chipfile.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace calvora {

class CORVVirtualECU;
class CORVData_Device;
struct ConfigProperties;

// Results of ReadDeviceComment and WriteDeviceComment.
namespace CommentResult {
inline constexpr int Done = 0;
inline constexpr int NoDevice = 1;
inline constexpr int RecordRefused = 2;
inline constexpr int ActivationRefused = 3;
inline constexpr int FeatureDisabled = 4;  // the "Feature Disabled" dialog was shown
// The device's transfer failed: a read gives no text rather than an empty comment, a write
// is not reported as done. The services have shown their own message.
inline constexpr int TransferFailed = 5;
inline constexpr int NoCommentArea = 6;  // the configuration gives a comment length of 0
}  // namespace CommentResult

// The key under which the comment record lives for the length of one call.
inline constexpr std::uint32_t kCommentRecordKey = 0x434F4D4D;

// Reads the comment: the area's bytes up to the first zero byte. deviceCode, when given,
// receives the device's transfer result.
int ReadDeviceComment(CORVVirtualECU& ecu, std::string_view name, std::string& text,
                      int* deviceCode = nullptr);
// Writes the comment, cut to Chip Comment Length - 1 characters so that the area always ends in
// a zero byte; the rest of the area is zero.
int WriteDeviceComment(CORVVirtualECU& ecu, std::string_view name, std::string_view text,
                       int* deviceCode = nullptr);

// The most characters a comment can hold (0 without a comment area).
std::size_t CommentCapacity(const ConfigProperties& properties);

// What the information of one device is built from.
struct DeviceFacts {
    bool isEcu = false;
    std::string path;        // chipfile
    std::string identifier;  // ECU
    // Answers of the queries; nothing when the query did not answer 1.
    std::optional<std::string> bootId;
    std::optional<std::string> logMemory;
    std::optional<std::string> serial;
    // The stamp words of the configuration's list and what the device holds for each; empty
    // when the configuration gives no reserved field or it could not be read.
    std::vector<std::pair<std::string, std::string>> stamps;
};

// One row of the "Field" / "Value" list.
struct PropertyRow {
    std::string field;
    std::string value;
    bool operator==(const PropertyRow&) const = default;
};

// The rows in their order: for a chipfile only its path; for an ECU the identifier, the query
// answers that are usable, and one row per stamp word (the MOD stamp adds its date and time
// after "Yes").
std::vector<PropertyRow> BuildPropertyRows(const DeviceFacts& facts);

// Splits the reserved field bytes into the stamps of the format words, in order: each stamp
// runs to its zero byte. Words past the end of the bytes get an empty stamp.
std::vector<std::pair<std::string, std::string>> SplitReservedField(
    const std::vector<std::string>& format, const std::vector<std::uint8_t>& field);

// Asks the device: identifier, queries and, for an ECU whose configuration gives a reserved
// field, the stamps read from it.
DeviceFacts GatherDeviceFacts(CORVVirtualECU& ecu, CORVData_Device& device);

// Fixed texts of the list.
inline constexpr const char* kRowIdentifier = "ECU identifier";
inline constexpr const char* kRowBootId = "Boot-block identifier";
inline constexpr const char* kRowLogMemory = "On-board logging memory (in kilobytes)";
inline constexpr const char* kRowSerial = "Serial number (embedded)";
inline constexpr const char* kRowModified = "ECU data modified since last chipfile download?";
inline constexpr const char* kRowModifiedDate =
    "Date* of last ECU data modification (since last chipfile sent)";
inline constexpr const char* kRowModifiedTime =
    "Time** of last ECU data modification (since last chipfile sent)";
inline constexpr const char* kRowEccName = "Filename of the last chipfile download to this ECU";
inline constexpr const char* kRowDate = "Date* of last chipfile download to this ECU";
inline constexpr const char* kRowTime = "Time** of last chipfile download to this ECU";
inline constexpr const char* kRowEccDate = "File-date* of last chipfile downloaded to this ECU";
inline constexpr const char* kRowEccTime = "File-time** of last chipfile downloaded to this ECU";
inline constexpr const char* kRowChipfilePath = "Chipfile path";
inline constexpr const char* kDatesNote = "*All dates are in the format (day-month-year)";
inline constexpr const char* kTimesNote = "**All times are in the format (hour:minutes.seconds)";

}  // namespace calvora
