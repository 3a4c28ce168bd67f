/*
 * Turns logger setups into the byte images the ECU's logger stores and back, and decodes uploaded
 * logger memory into timed packets. BuildSetupImage and ParseSetupImage share one record layout
 * per generation: fixed 6-byte records at fixed offsets for the first generation, and 5-byte
 * records for newer loggers, whose channel and extension areas LayoutOf places from the logger's
 * limits. A full 16-bit address is kept in the extension area, and its record holds a 2-byte
 * offset to it. DecodeLoggerStream walks the upload with a running time and a round of channels
 * gated by rate masks, and SessionFromLogger wraps its packets in a session header and converts
 * ticks to milliseconds.
 */
#include "logging/EcuLogger.h"

#include <algorithm>
#include <cstdio>

#include "config/Configuration.h"
#include "config/Parameter.h"
#include "platform/Numbers.h"

namespace calvora::logging {

namespace {

constexpr std::size_t kFirstImageBytes = 1792;
// First-generation offsets: 21 six-byte conditions end at byte 126, before the comment at 128, and
// 255 channels from 256 end at 1786, inside the 1792-byte image.
constexpr std::size_t kFirstConditions = 0, kFirstComment = 128, kFirstChannels = 256;
// Record sizes: 6 bytes per first-generation record, 5 per newer record.
constexpr std::size_t kFirstRecord = 6, kNewRecord = 5;
constexpr std::size_t kCommentBytes = 128;

// Example: 7 becomes 8, and 8 stays 8.
std::size_t RoundUpEven(std::size_t v) {
    return (v + 1) & ~std::size_t{1};
}

// Linear search for the first parameter on that page whose address low byte matches; null without
// a configuration or a match, so the record keeps its place but stays unknown.
const CORVData_Parameter* FindByPageAndLow(const CORVConfiguration* c, std::uint8_t page,
                                           std::uint8_t low) {
    if (!c) return nullptr;
    for (const auto& p : c->parameters)
        if (p->page == page && (p->address & 0xFF) == low) return p.get();
    return nullptr;
}

// Matches the low 16 bits of the address on any page, because extended records carry page 0.
const CORVData_Parameter* FindByAddress16(const CORVConfiguration* c, std::uint16_t address) {
    if (!c) return nullptr;
    for (const auto& p : c->parameters)
        if ((p->address & 0xFFFF) == address) return p.get();
    return nullptr;
}

// Where the newer image keeps its areas.
struct NewLayout {
    // Byte offsets of the channel area and the extension area; conditions start at offset 0.
    std::size_t channels = 0, extension = 0;
};
// Each area starts on an even offset after the previous records plus one byte. Example: 4
// conditions and 10 channels give channels = RoundUpEven(21) = 22 and extension = RoundUpEven(22 +
// 50 + 1) = 74.
NewLayout LayoutOf(const EcuLoggerProperties& l) {
    NewLayout n;
    n.channels = RoundUpEven(kNewRecord * l.maxConditions + 1);
    n.extension = RoundUpEven(n.channels + kNewRecord * l.maxChannels + 1);
    return n;
}

using Image = std::optional<std::vector<std::uint8_t>>;
// Stores the reason only when the caller asked for one, and returns no image, so each check can
// refuse in one line.
Image Refuse(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
    return std::nullopt;
}

}  // namespace

EcuLoggerProperties LoggerPropertiesFrom(std::uint8_t byte0, std::uint32_t number,
                                         std::uint8_t byte5, std::uint8_t byte6,
                                         std::uint8_t byte7, std::uint8_t byte8,
                                         std::uint16_t word) {
    EcuLoggerProperties p;
    p.generation = byte0;
    p.memoryBytes = number;
    p.maxConditions = byte5;
    p.maxChannels = byte6;
    // A time unit of 0 becomes 10 tenths (1 ms), so unit conversions never scale by zero.
    p.timeUnitTenthsMs = byte7 ? byte7 : 10;
    p.reserved = byte8;
    p.setupBytes = word;
    return p;
}

std::string EcuLoggerStatusText(std::uint8_t code) {
    static const char* const kTexts[] = {
        "POWERING-UP, please wait..",
        "RESETTING, please wait..",
        "ERASING MEMORY, please wait..",
        "RESET FAILED!. Please cycle power.",
        "MEMORY ERASE FAILED!. Please retry.",
        "MEMORY FULL. Logging stopped.",
        "IDLE - Not logging",
        "LOGGING DATA",
        "LOGGING SUSPENDED due to a user-defined condition",
        "LOGGING SUSPENDED due to a system-defined condition",
    };
    // The code indexes the table directly; codes past its 10 entries give an empty text.
    return code < std::size(kTexts) ? kTexts[code] : "";
}

std::string MemoryStatusText(std::uint32_t used, std::uint32_t memory) {
    // Example: 512 used of 2048 gives "25.00 % USED - (512 bytes)"; a zero memory size gives 0 %
    // instead of a division by zero.
    const double percent = memory ? 100.0 * used / memory : 0.0;
    return FormatFixed(percent, 2) + " % USED - (" + std::to_string(used) + " bytes)";
}

std::string MemorySizeText(std::uint32_t memoryBytes) {
    // Kilobytes of 1024 bytes: 1536 bytes is 1.5 before formatting.
    return FormatRoundTrip(memoryBytes / 1024.0) + " Kb";
}

// Priority is clamped to 1..16 and mapped to 2^(p-1) - 1: priority 1 gives mask 0, priority 4
// gives 7, and 16 gives 0x7FFF. The decoder takes a channel in cycle k only when (mask & k) ==
// mask, so mask 7 is due every 8th cycle.
std::uint16_t RateMaskOf(int priority) {
    if (priority < 1) priority = 1;
    if (priority > 16) priority = 16;
    return static_cast<std::uint16_t>((1u << (priority - 1)) - 1);
}

// Inverse of RateMaskOf for priorities 1..15; 0x7FFF and every mask that no priority produces read
// as 16.
int PriorityOfMask(std::uint16_t mask) {
    for (int p = 1; p <= 15; ++p)
        if (mask == RateMaskOf(p)) return p;
    return 16;
}

// The interval is (mask + 1) × cycle time, split into hours, minutes, seconds and milliseconds
// with zero parts left out. Example: priority 3 with a 10 ms cycle gives 4 × 10 = 40 ms, "every 40
// milliseconds"; 1500 ms gives "every 1 second 500 milliseconds", and 0 ms gives only "every ".
std::string SamplingIntervalText(int priority, std::uint64_t cycleMs) {
    const std::uint64_t total = (std::uint64_t{RateMaskOf(priority)} + 1) * cycleMs;
    const std::uint64_t parts[] = {total / 3600000, total / 60000 % 60, total / 1000 % 60,
                                   total % 1000};
    static const char* const kOne[] = {"1 hour ", "1 minute ", "1 second ", "1 millisecond"};
    static const char* const kMany[] = {" hours ", " minutes ", " seconds ", " milliseconds"};
    std::string out = "every ";
    for (int i = 0; i < 4; ++i) {
        if (parts[i] == 0) continue;
        out += parts[i] == 1 ? std::string(kOne[i]) : std::to_string(parts[i]) + kMany[i];
    }
    return out;
}

// Keeps only the page and the address low byte; PlaceFor widens this when the logger can take a
// full address.
EcuLogAddress AddressOf(const CORVData_Parameter& p) {
    EcuLogAddress a;
    a.parameter = &p;
    a.page = static_cast<std::uint8_t>(p.page);
    a.address = static_cast<std::uint16_t>(p.address & 0xFF);
    return a;
}

namespace {
// First-generation loggers always get page and low byte. A newer logger gets the extended form
// once the 16-bit address is above 0xFF: address 0x0123 on page 2 becomes page 0, address 0x0123,
// extended.
EcuLogAddress PlaceFor(const CORVData_Parameter& p, const EcuLoggerProperties& l) {
    EcuLogAddress a = AddressOf(p);
    const auto full = static_cast<std::uint16_t>(p.address & 0xFFFF);
    if (!l.FirstGeneration() && full > 0xFF) {
        a.page = 0;
        a.address = full;
        a.extended = true;
    }
    return a;
}
}  // namespace

EcuLogChannel ChannelFor(const CORVData_Parameter& p, const EcuLoggerProperties& l,
                         int priority) {
    EcuLogChannel c;
    c.at = PlaceFor(p, l);
    // Kind is 0 for a one-byte value, plus 1 for two or more bytes per cell, plus 2 when extended,
    // so kinds 2 and 3 are exactly the extended ones the image code tests for.
    c.kind = static_cast<std::uint8_t>((p.bytesPerCell >= 2 ? kKindWordValue : 0) +
                                       (c.at.extended ? kKindExtended : 0));
    c.priority = std::clamp(priority, 1, 16);
    return c;
}

EcuLogCondition ConditionFor(const CORVData_Parameter& p, const EcuLoggerProperties& l,
                             std::uint8_t code, std::uint16_t threshold) {
    return {PlaceFor(p, l), code, threshold};
}

std::string ChannelText(const EcuLogChannel& c) {
    // Without a parameter the text names page and address in hex: page 2, address 0x34 gives "...
    // at address 2h:34h".
    if (c.at.parameter) return c.at.parameter->title;
    char text[96];
    std::snprintf(text, sizeof text, "Unknown parameter (wrong EC2?) at address %Xh:%Xh",
                  static_cast<unsigned>(c.at.page), static_cast<unsigned>(c.at.address));
    return text;
}

std::optional<std::vector<std::uint8_t>> BuildSetupImage(const EcuLogSetup& s,
                                                         const EcuLoggerProperties& l,
                                                         std::string* reason) {
    // Every check runs before a byte is written, so a refused setup never yields a partial image.
    if (s.channels.empty()) return Refuse(reason, kNoParametersInSetup);
    if (s.channels.size() > l.ChannelLimit())
        return Refuse(reason, "Cannot add any more channels. You already have the maximum allowed");
    if (s.conditions.size() > l.ConditionLimit())
        return Refuse(reason, "The setup holds more conditions than the logger allows.");
    // Unused bytes stay 0xFF, which ParseSetupImage reads as the end of a record list.
    std::vector<std::uint8_t> image(l.ImageBytes(), 0xFF);
    if (l.FirstGeneration()) {
        // The comment limit applies only to the first generation, the only image with a comment
        // area.
        if (s.comment.size() > kCommentBytes)
            return Refuse(reason, "The comment is longer than 128 characters.");
        for (std::size_t i = 0; i < s.conditions.size(); ++i) {
            const EcuLogCondition& c = s.conditions[i];
            // Condition record: code, page, address high and low, threshold high and low.
            std::uint8_t* r = &image[kFirstConditions + kFirstRecord * i];
            r[0] = c.code;
            r[1] = c.at.page;
            r[2] = static_cast<std::uint8_t>(c.at.address >> 8);
            r[3] = static_cast<std::uint8_t>(c.at.address & 0xFF);
            r[4] = static_cast<std::uint8_t>(c.threshold >> 8);
            r[5] = static_cast<std::uint8_t>(c.threshold & 0xFF);
        }
        // A comment shorter than 128 bytes is followed by 0xFF filler, where parsing stops.
        std::copy(s.comment.begin(), s.comment.end(), image.begin() + kFirstComment);
        for (std::size_t i = 0; i < s.channels.size(); ++i) {
            const EcuLogChannel& c = s.channels[i];
            // Channel records carry the rate mask, not the priority; parsing turns it back with
            // PriorityOfMask.
            const std::uint16_t mask = RateMaskOf(c.priority);
            std::uint8_t* r = &image[kFirstChannels + kFirstRecord * i];
            r[0] = c.kind;
            r[1] = c.at.page;
            r[2] = static_cast<std::uint8_t>(c.at.address >> 8);
            r[3] = static_cast<std::uint8_t>(c.at.address & 0xFF);
            r[4] = static_cast<std::uint8_t>(mask >> 8);
            r[5] = static_cast<std::uint8_t>(mask & 0xFF);
        }
        return image;
    }
    const NewLayout n = LayoutOf(l);
    // The limits come from the logger's answer, so the areas they imply must start inside the
    // image before any record is written.
    if (n.extension > image.size())
        return Refuse(reason, "The logger's setup area is too small for its own limits.");
    // Offset from the start of the extension area; each extended record takes the next 2 bytes.
    std::size_t nextExtension = 0;
    // Extended records take the next two bytes of the extension area for their address.
    auto extend = [&](std::uint8_t* r, std::uint16_t address) {
        // On success bytes 1 and 2 of the record are overwritten with the offset, replacing the
        // page and low byte written before.
        if (n.extension + nextExtension + 2 > image.size()) return false;
        image[n.extension + nextExtension] = static_cast<std::uint8_t>(address >> 8);
        image[n.extension + nextExtension + 1] = static_cast<std::uint8_t>(address & 0xFF);
        r[1] = static_cast<std::uint8_t>(nextExtension >> 8);
        r[2] = static_cast<std::uint8_t>(nextExtension & 0xFF);
        nextExtension += 2;
        return true;
    };
    // Newer condition record: code, with 0x40 added when extended, then page, address low byte,
    // threshold high and low. The first extended record gets offset 0, the next 2, and so on.
    for (std::size_t i = 0; i < s.conditions.size(); ++i) {
        const EcuLogCondition& c = s.conditions[i];
        std::uint8_t* r = &image[kNewRecord * i];
        r[0] = static_cast<std::uint8_t>(c.code | (c.at.extended ? 0x40 : 0));
        r[1] = c.at.page;
        r[2] = static_cast<std::uint8_t>(c.at.address & 0xFF);
        r[3] = static_cast<std::uint8_t>(c.threshold >> 8);
        r[4] = static_cast<std::uint8_t>(c.threshold & 0xFF);
        if (c.at.extended && !extend(r, c.at.address))
            return Refuse(reason, "The setup's addresses do not fit the logger's setup area.");
    }
    // Channels are written after conditions, so their extended addresses follow the conditions' in
    // the extension area.
    for (std::size_t i = 0; i < s.channels.size(); ++i) {
        const EcuLogChannel& c = s.channels[i];
        const std::uint16_t mask = RateMaskOf(c.priority);
        // The extended form is taken from the kind, as ParseSetupImage reads it back.
        const bool extended = c.kind == 2 || c.kind == 3;
        std::uint8_t* r = &image[n.channels + kNewRecord * i];
        r[0] = c.kind;
        r[1] = c.at.page;
        r[2] = static_cast<std::uint8_t>(c.at.address & 0xFF);
        r[3] = static_cast<std::uint8_t>(mask >> 8);
        r[4] = static_cast<std::uint8_t>(mask & 0xFF);
        if (extended && !extend(r, c.at.address))
            return Refuse(reason, "The setup's addresses do not fit the logger's setup area.");
    }
    return image;
}

std::optional<EcuLogSetup> ParseSetupImage(std::span<const std::uint8_t> image,
                                           const EcuLoggerProperties& l,
                                           const CORVConfiguration* config) {
    // An image that is not exactly the logger's size is refused, which also keeps the fixed
    // offsets below inside it; an empty image is refused even when the expected size is 0.
    if (image.size() != l.ImageBytes() || image.empty()) return std::nullopt;
    EcuLogSetup s;
    if (l.FirstGeneration()) {
        // At most 21 conditions, ending early at a record whose first byte is 0xFF.
        for (std::size_t i = 0; i < 21; ++i) {
            const std::uint8_t* r = &image[kFirstConditions + kFirstRecord * i];
            if (r[0] == 0xFF) break;
            EcuLogCondition c;
            c.code = r[0];
            // The lookup uses the low byte r[3], while the stored address keeps both bytes as
            // written.
            c.at = {FindByPageAndLow(config, r[1], r[3]), r[1],
                    static_cast<std::uint16_t>(r[2] << 8 | r[3]), false};
            c.threshold = static_cast<std::uint16_t>(r[4] << 8 | r[5]);
            s.conditions.push_back(c);
        }
        // The comment ends after 128 bytes, at 0xFF filler, or at a zero byte.
        for (std::size_t i = 0; i < kCommentBytes && image[kFirstComment + i] != 0xFF &&
                                image[kFirstComment + i] != 0;
             ++i)
            s.comment.push_back(static_cast<char>(image[kFirstComment + i]));
        // At most 255 channel records, the first-generation channel limit, ending at 0xFF.
        for (std::size_t i = 0; i < 255; ++i) {
            const std::uint8_t* r = &image[kFirstChannels + kFirstRecord * i];
            if (r[0] == 0xFF) break;
            EcuLogChannel c;
            c.kind = r[0];
            c.at = {FindByPageAndLow(config, r[1], r[3]), r[1],
                    static_cast<std::uint16_t>(r[2] << 8 | r[3]), false};
            c.priority = PriorityOfMask(static_cast<std::uint16_t>(r[4] << 8 | r[5]));
            s.channels.push_back(c);
        }
        return s;
    }
    const NewLayout n = LayoutOf(l);
    // Same check as when building: both areas must start inside the image.
    if (n.extension > image.size()) return std::nullopt;
    // An extended record's address, or nothing when its offset points outside the image.
    auto extended = [&](const std::uint8_t* r) -> std::optional<std::uint16_t> {
        // Bytes 1 and 2 of the record are the offset; offset 2 reads the address from bytes
        // extension + 2 and extension + 3.
        const std::size_t offset = n.extension + (std::size_t{r[1]} << 8 | r[2]);
        if (offset + 2 > image.size()) return std::nullopt;
        return static_cast<std::uint16_t>(image[offset] << 8 | image[offset + 1]);
    };
    auto place = [&](const std::uint8_t* r, bool isExtended) -> std::optional<EcuLogAddress> {
        // A normal record names page and low byte; an extended one gets page 0 and the full
        // address from the extension area, looked up on any page.
        if (!isExtended) return EcuLogAddress{FindByPageAndLow(config, r[1], r[2]), r[1], r[2], false};
        const std::optional<std::uint16_t> a = extended(r);
        if (!a) return std::nullopt;
        return EcuLogAddress{FindByAddress16(config, *a), 0, *a, true};
    };
    for (std::size_t i = 0; i < l.maxConditions; ++i) {
        const std::uint8_t* r = &image[kNewRecord * i];
        if (r[0] == 0xFF) break;
        // Bit 0x40 of the code marks an extended condition and is cleared from the stored code.
        const std::optional<EcuLogAddress> at = place(r, (r[0] & 0x40) != 0);
        // One offset outside the image rejects the whole image rather than dropping a record.
        if (!at) return std::nullopt;
        s.conditions.push_back({*at, static_cast<std::uint8_t>(r[0] & ~0x40),
                                static_cast<std::uint16_t>(r[3] << 8 | r[4])});
    }
    for (std::size_t i = 0; i < l.maxChannels; ++i) {
        const std::uint8_t* r = &image[n.channels + kNewRecord * i];
        if (r[0] == 0xFF) break;
        // Channels are extended by kind 2 or 3, as ChannelFor writes them.
        const std::optional<EcuLogAddress> at = place(r, r[0] == 2 || r[0] == 3);
        if (!at) return std::nullopt;
        s.channels.push_back({*at, r[0], PriorityOfMask(static_cast<std::uint16_t>(r[3] << 8 | r[4]))});
    }
    return s;
}

// T is the running time in logger units, p the position in the round of channels and k the cycle
// count; each sample costs one unit. seen and last hold each channel's last emitted value, so only
// changes become packets, and a marker or a resume clears seen so that every channel's next value
// appears again. Events are packets with channel 0, the sample type and value 0.
void DecodeLoggerStream(std::span<const std::uint8_t> bytes,
                        std::span<const std::uint16_t> masks, PacketList& out,
                        std::uint32_t& lastTick) {
    const std::size_t n = masks.size();
    std::uint32_t T = 0;
    std::size_t p = 0;
    std::uint16_t k = 0;
    std::vector<bool> seen(n, false);
    std::vector<std::uint32_t> last(n, 0);
    auto event = [&](SampleType type) { out.AddPacket(T, {0, static_cast<std::uint8_t>(type), 0}); };
    // After the last channel the round restarts at channel 0 and the cycle count grows.
    auto nextChannel = [&] {
        ++T;
        if (++p >= n) {
            p = 0;
            ++k;
        }
    };
    std::size_t i = 0;
    bool ended = false;
    while (!ended && i < bytes.size()) {
        const std::uint8_t head = bytes[i++];
        // 0xFF ends the stream.
        if (head == 0xFF) break;
        // Byte 0x80 gives a Stop event and 0x81 a Reset event; both restart time, round and cycle
        // and forget reported values.
        auto marker = [&](std::uint8_t b) {
            event(b == 0x80 ? SampleType::Stop : SampleType::Reset);
            T = 0;
            k = 0;
            p = 0;
            seen.assign(n, false);
        };
        if (head == 0x80 || head == 0x81) {
            marker(head);
            continue;
        }
        const std::uint8_t type = head & 0x1F;
        // Types 0, 1 and 3 take two data bytes, type 2 one, all others none.
        const int count = type == 0 || type == 1 || type == 3 ? 2 : type == 2 ? 1 : 0;
        std::uint8_t data[2] = {0, 0};
        bool dropped = false;
        for (int d = 0; d < count; ++d) {
            // Running out of bytes or meeting 0xFF inside a record ends decoding and drops that
            // record.
            if (i >= bytes.size() || bytes[i] == 0xFF) {
                ended = true;
                break;
            }
            const std::uint8_t b = bytes[i++];
            // A marker byte inside a record aborts the record and is handled as a marker.
            if (b == 0x80 || b == 0x81) {
                marker(b);
                dropped = true;
                break;
            }
            data[d] = b;
        }
        if (ended) break;
        if (dropped) continue;
        // Bit 7 of each data byte travels in the head.
        if (head & 0x40) data[0] |= 0x80;
        if (head & 0x20) data[1] |= 0x80;
        // Example: head 0x63 (type 3 with both high bits) and data 0x12 0x34 give 0x92B4.
        const std::uint32_t v = count == 2 ? std::uint32_t{data[0]} << 8 | data[1] : data[0];
        switch (type) {
            // Type 0 sets the high 16 bits of the time and restarts the round, reporting a Suspend
            // first unless the time is still 0.
            case 0:
                if (T != 0) event(SampleType::Suspend);
                T = v << 16;
                k = 0;
                p = 0;
                break;
            // Type 1 adds the low 16 bits, so 0x0001 then 0x2345 give T = 0x12345, and starts a
            // resumed run with a new round and values reported afresh.
            case 1:
                T += v;
                k = 0;
                event(SampleType::Resume);
                seen.assign(n, false);
                p = 0;
                break;
            case 2:
            case 3: {
                if (n == 0) break;
                bool wrapped = false;
                // From the second cycle on, channels whose mask does not fit k are skipped, each
                // costing one unit. Example with masks {0, 1}: cycle 1 takes both; in cycle 2
                // channel 1 is skipped (2 & 1 != 1), so the sample after channel 0 lands on
                // channel 0 of cycle 3.
                if (k != 0) {
                    while ((masks[p] & k) != masks[p]) {
                        ++T;
                        if (++p >= n) {
                            p = 0;
                            // If the cycle count wraps to 0 the sample is dropped instead of
                            // searching on.
                            if (++k == 0) {
                                wrapped = true;
                                break;
                            }
                        }
                    }
                }
                if (wrapped) break;
                // A packet is written only for a changed value or a channel's first value since
                // the last reset; T advances either way.
                if (!seen[p] || last[p] != v) {
                    out.AddPacket(T, {static_cast<std::uint16_t>(p), 0, v});
                    seen[p] = true;
                    last[p] = v;
                }
                nextChannel();
                break;
            }
            // Type 4 reports a Suspend without a time step.
            case 4:
                event(SampleType::Suspend);
                break;
            default:
                // Any other type costs one time unit.
                ++T;
                break;
        }
    }
    // The final time in logger units, which SessionFromLogger converts for the header's last tick.
    lastTick = T;
}

DecodedSession SessionFromLogger(const EcuLogSetup& setup, const EcuLoggerProperties& logger,
                                 std::span<const std::uint8_t> upload, const std::string& date,
                                 const std::string& time) {
    DecodedSession d;
    std::vector<std::uint16_t> masks;
    // Masks and header channels follow setup order, which matches the channel positions in the
    // stream. An unknown channel is tagged by page and full address in hex, so page 2, address
    // 0x34 gives "02:0034".
    for (const EcuLogChannel& c : setup.channels) {
        masks.push_back(RateMaskOf(c.priority));
        if (c.at.parameter) {
            d.header.channels.push_back(
                {c.at.parameter->name, c.at.parameter->group, c.at.parameter->title});
        } else {
            char tag[32];
            std::snprintf(tag, sizeof tag, "%02X:%04X", static_cast<unsigned>(c.at.page),
                          static_cast<unsigned>(c.at.address));
            d.header.channels.push_back({tag, "", ChannelText(c)});
        }
    }
    PacketList units;
    std::uint32_t lastUnits = 0;
    DecodeLoggerStream(upload, masks, units, lastUnits);
    d.packets = std::move(units);
    for (CORVData_TimePacket& p : d.packets.packets)
        p.tick = static_cast<std::uint32_t>(logger.UnitsToMs(p.tick));
    d.header.date = date;
    d.header.time = time;
    d.header.startTick = 0;
    d.header.lastTick = static_cast<std::uint32_t>(logger.UnitsToMs(lastUnits));
    return d;
}

}  // namespace calvora::logging
