/*
 * Reads and writes a device's free-text comment and gathers the facts behind the Device Info list.
 * ReadDeviceComment and WriteDeviceComment both go through CommentTransfer, which finds the
 * device, checks the transfer feature, sizes a zero-filled buffer to the configured comment length
 * and hands it to RunChipAreaRecord. GatherDeviceFacts asks an ECU three queries and, when the
 * configuration gives a reserved field, reads it through RunChipAreaRecord and splits it into
 * stamps with SplitReservedField. BuildPropertyRows then turns those facts into the ordered rows,
 * with AddStampRows mapping each stamp word to its row texts.
 */
#include "app/DeviceInformation.h"

#include <algorithm>
#include <cctype>

#include "comms/CommsServices.h"
#include "config/ReservedField.h"
#include "devices/VirtualECU.h"
#include "devices/AreaRecord.h"
#include "devices/Device.h"
#include "devices/TransferFeatures.h"

namespace calvora {

namespace {

constexpr std::uint8_t kPriority = 1;
constexpr std::uint16_t kChipfileArea = 0x0100;  // CHIPFILE data class, sector 0
constexpr int kDeviceOk = 200;                   // some devices answer a good load with 200
constexpr std::size_t kSerialLength = 8;
constexpr std::size_t kLogMemoryDigits = 5;

// Runs one record of element size 1 over length bytes at a linear address in the CHIPFILE
// class; CommentResult codes.
int RunChipAreaRecord(CORVVirtualECU& ecu, CORVData_Device& device, std::uint32_t key,
                      std::uint64_t linear, std::vector<std::uint8_t>& data, bool send,
                      int* deviceCode) {
    // RunAreaRecord is given r and it is read afterwards as the device's code; a refusal at create
    // or activate returns before deviceCode is written.
    int r = 0;
    const AreaRecordStep step = RunAreaRecord(
        device, key, {0, kChipfileArea, linear}, data, send, kPriority,
        [&] {
            // The device is prepared before every transfer this step starts, using the ECU's own
            // time-outs and packet size.
            ecu.PrepareDeviceForTransfer(device);
            return device.TransferData(ecu.comms.timeOuts, ecu.comms.packetSize);
        },
        r);
    if (step == AreaRecordStep::CreateRefused) return CommentResult::RecordRefused;
    if (step == AreaRecordStep::ActivateRefused) return CommentResult::ActivationRefused;
    if (deviceCode) *deviceCode = r;
    // A read accepts 0 or 200 as success, but a write accepts only 0.
    if (r == 0 || (!send && r == kDeviceOk)) return CommentResult::Done;
    return CommentResult::TransferFailed;
}

// The comment record's common steps: device, feature set, area.
int CommentTransfer(CORVVirtualECU& ecu, std::string_view name, std::vector<std::uint8_t>& data,
                    bool send, int* deviceCode, bool fill, std::string_view text) {
    CORVData_Device* device = ecu.FindDevice(name);
    if (!device) return CommentResult::NoDevice;
    // The feature checked depends on both the transfer direction and whether the device is an ECU
    // or a chipfile.
    if (!ecu.FeatureAllowed(TransferFeatureFor(device->isEcu, send))) return CommentResult::FeatureDisabled;
    const std::uint64_t length = ecu.properties.chipCommentLength;
    // A comment area larger than any image cannot be meant; nothing is allocated for it.
    if (!ImageLengthUsable(length)) return CommentResult::NoCommentArea;
    // The whole area is zero first, so a write pads the text with zeros and a read starts from a
    // clean buffer.
    data.assign(static_cast<std::size_t>(length), 0);
    if (fill) {
        // One byte is always left over for the ending zero: with a length of 16 and a 20-character
        // text, 15 characters are copied and byte 15 stays 0.
        const std::size_t n = std::min<std::size_t>(text.size(), data.size() - 1);
        std::copy_n(text.begin(), n, data.begin());
    }
    return RunChipAreaRecord(ecu, *device, kCommentRecordKey, ecu.properties.chipCommentStart, data,
                             send, deviceCode);
}

// The first characters of a query answer read as a decimal number (leading blanks and a sign
// allowed, 0 without digits).
long LeadingNumber(std::string_view text) {
    // For example, "  -12kB" gives -12, and "abc" or an empty text gives 0.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        value = value * 10 + (text[i++] - '0');
    return negative ? -value : value;
}

void AddStampRows(std::vector<PropertyRow>& rows, const std::string& word,
                  const std::string& stamp) {
    // The MOD stamp is split by ReadModStamp, and its date and time rows are added only after a
    // "Yes".
    if (word == "MOD") {
        const ModStampText mod = ReadModStamp(stamp);
        // An empty answer is shown as "unknown", never as a blank value.
        rows.push_back({kRowModified, mod.modified.empty() ? "unknown" : mod.modified});
        if (mod.modified == "Yes" && !mod.date.empty()) {
            const std::string& d = mod.date;
            const std::string& t = mod.time;
            // The date digits DDMMYY are shown as DD-MM-20YY, and the time digits HHMMSS as
            // HH:MM.SS, as the notes of the list explain.
            rows.push_back(
                {kRowModifiedDate, d.substr(0, 2) + "-" + d.substr(2, 2) + "-20" + d.substr(4, 2)});
            rows.push_back(
                {kRowModifiedTime, t.substr(0, 2) + ":" + t.substr(2, 2) + "." + t.substr(4, 2)});
        }
        return;
    }
    static const std::pair<const char*, const char*> kRows[] = {
        {"ECCNAME", kRowEccName}, {"DATE", kRowDate},       {"TIME", kRowTime},
        {"ECCDATE", kRowEccDate}, {"ECCTIME", kRowEccTime},
    };
    // A word missing from this table adds no row, so unknown stamp words are left out of the list.
    for (const auto& [w, field] : kRows)
        if (word == w) rows.push_back({field, stamp});
}

}  // namespace

std::size_t CommentCapacity(const ConfigProperties& properties) {
    if (!ImageLengthUsable(properties.chipCommentLength)) return 0;
    // For example, a comment length of 64 gives 63 characters, because one byte is kept for the
    // ending zero.
    return static_cast<std::size_t>(properties.chipCommentLength - 1);
}

int ReadDeviceComment(CORVVirtualECU& ecu, std::string_view name, std::string& text,
                      int* deviceCode) {
    std::vector<std::uint8_t> data;
    const int r = CommentTransfer(ecu, name, data, false, deviceCode, false, {});
    if (r != CommentResult::Done) return r;
    // With no zero byte in the area, the whole area is taken before the trimming below.
    auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
    // Erased memory (0xFF) after the text, or in place of it, is no part of the comment.
    while (end != data.begin() && *(end - 1) == 0xFF) --end;
    text.assign(data.begin(), end);
    return r;
}

int WriteDeviceComment(CORVVirtualECU& ecu, std::string_view name, std::string_view text,
                       int* deviceCode) {
    std::vector<std::uint8_t> data;
    return CommentTransfer(ecu, name, data, true, deviceCode, true, text);
}

std::vector<PropertyRow> BuildPropertyRows(const DeviceFacts& facts) {
    std::vector<PropertyRow> rows;
    if (!facts.isEcu) {
        rows.push_back({kRowChipfilePath, facts.path});
        return rows;
    }
    rows.push_back({kRowIdentifier, facts.identifier});
    if (facts.bootId) rows.push_back({kRowBootId, *facts.bootId});
    if (facts.logMemory) {
        // Only the first five characters are parsed: an answer of "2048 KB" gives 2048.
        const long kb =
            LeadingNumber(std::string_view(*facts.logMemory)
                              .substr(0, std::min(kLogMemoryDigits, facts.logMemory->size())));
        rows.push_back({kRowLogMemory, std::to_string(kb)});
    }
    // A serial answer of any length other than eight characters is left out.
    if (facts.serial && facts.serial->size() == kSerialLength)
        rows.push_back({kRowSerial, *facts.serial});
    for (const auto& [word, stamp] : facts.stamps) AddStampRows(rows, word, stamp);
    return rows;
}

std::vector<std::pair<std::string, std::string>> SplitReservedField(
    const std::vector<std::string>& format, const std::vector<std::uint8_t>& field) {
    std::vector<std::pair<std::string, std::string>> stamps;
    std::size_t at = 0;
    for (const std::string& word : format) {
        std::string stamp;
        while (at < field.size() && field[at] != 0) stamp.push_back(static_cast<char>(field[at++]));
        // For example, the bytes "A\0B\0" with three format words give the stamps "A", "B" and "".
        if (at < field.size()) ++at;  // the stamp's zero byte
        stamps.emplace_back(word, std::move(stamp));
    }
    return stamps;
}

DeviceFacts GatherDeviceFacts(CORVVirtualECU& ecu, CORVData_Device& device) {
    DeviceFacts facts;
    facts.isEcu = device.isEcu;
    facts.path = device.path;
    if (!device.isEcu) return facts;
    facts.identifier = device.identifier;
    const auto ask = [&device](const char* query) -> std::optional<std::string> {
        std::string text = query;
        // DoQuery replaces the query text with the answer, and the answer is kept only when
        // DoQuery returns 1.
        if (device.DoQuery(text) != 1) return std::nullopt;
        return text;
    };
    facts.bootId = ask("boot id?");
    facts.logMemory = ask("log memory?");
    facts.serial = ask("serial?");

    const ConfigProperties& p = ecu.properties;
    // The length is capped at 0xFFFF before anything is allocated for the field.
    if (!p.reservedFieldGiven || p.reservedFieldFormat.empty() || p.reservedFieldLength == 0 ||
        p.reservedFieldLength > 0xFFFF)
        return facts;
    // The field lies at its offset in the calibration image, where transfers write it.
    std::vector<std::uint8_t> field(static_cast<std::size_t>(p.reservedFieldLength), 0);
    constexpr std::uint32_t kStampRecordKey = 0x52535644;
    // When this read fails, stamps stays empty while the query answers are still returned.
    if (RunChipAreaRecord(ecu, device, kStampRecordKey, p.chipStart + p.reservedFieldStart, field,
                          false, nullptr) != CommentResult::Done)
        return facts;
    facts.stamps = SplitReservedField(p.reservedFieldFormat, field);
    return facts;
}

}  // namespace calvora
