// The ECU's on-board logger without a connection: texts, priority groups, setup images of both
// generations and the decoder of uploaded logger memory.

#include <gtest/gtest.h>

#include "config/Configuration.h"
#include "config/Parameter.h"
#include "logging/EcuLogger.h"

namespace calvora::logging {
namespace {

EcuLoggerProperties FirstGen() {
    return LoggerPropertiesFrom(1, 65536, 0, 0, 10, 0, 0);
}
EcuLoggerProperties NewGen(std::uint8_t conditions, std::uint8_t channels, std::uint16_t size) {
    return LoggerPropertiesFrom(2, 131072, conditions, channels, 10, 0, size);
}

struct Sample {
    std::uint32_t tick;
    std::uint16_t channel;
    std::uint8_t type;
    std::uint32_t value;
    friend bool operator==(const Sample&, const Sample&) = default;
};
std::vector<Sample> Decode(std::vector<std::uint8_t> bytes, std::vector<std::uint16_t> masks,
                           std::uint32_t* last = nullptr) {
    PacketList out;
    std::uint32_t end = 0;
    DecodeLoggerStream(bytes, masks, out, end);
    if (last) *last = end;
    std::vector<Sample> s;
    for (const auto& p : out.packets)
        for (const CORVData_Sample* x = out.Begin(p); x != out.Begin(p) + p.count; ++x)
            s.push_back({p.tick, x->channel, x->type, x->value});
    return s;
}

TEST(EcuLogger, TextsAndPriorityGroups) {
    EXPECT_EQ(EcuLoggerStatusText(5), "MEMORY FULL. Logging stopped.");
    EXPECT_EQ(EcuLoggerStatusText(9), "LOGGING SUSPENDED due to a system-defined condition");
    EXPECT_EQ(EcuLoggerStatusText(10), "");
    EXPECT_EQ(MemoryStatusText(512, 2048), "25.00 % USED - (512 bytes)");
    EXPECT_EQ(MemoryStatusText(512, 0), "0.00 % USED - (512 bytes)");
    EXPECT_EQ(MemorySizeText(1536), "1.5 Kb");
    EXPECT_EQ(RateMaskOf(1), 0);
    EXPECT_EQ(RateMaskOf(3), 0x0003);
    EXPECT_EQ(RateMaskOf(16), 0x7FFF);
    for (int p = 1; p <= 16; ++p) EXPECT_EQ(PriorityOfMask(RateMaskOf(p)), p);
    EXPECT_EQ(PriorityOfMask(0x1234), 16);
    EXPECT_EQ(SamplingIntervalText(3, 10), "every 40 milliseconds");
    EXPECT_EQ(SamplingIntervalText(1, 3661001), "every 1 hour 1 minute 1 second 1 millisecond");
    EXPECT_EQ(SamplingIntervalText(2, 1000), "every 2 seconds ");
}

TEST(EcuLogger, DecoderValuesMarkersAndTime) {
    // Two channels of group 1: an equal value adds no sample but the time moves on.
    EXPECT_EQ(Decode({0x03, 0x00, 0x0A, 0x03, 0x00, 0x0A, 0x03, 0x00, 0x0B, 0xFF}, {0, 0}),
              (std::vector<Sample>{{0, 0, 0, 10}, {1, 1, 0, 10}, {2, 0, 0, 11}}));
    std::uint32_t last = 0;
    Decode({0x03, 0x00, 0x0A, 0x03, 0x00, 0x0A, 0x03, 0x00, 0x0A, 0xFF}, {0, 0}, &last);
    EXPECT_EQ(last, 3u);
    // Bit 7 of the first data byte comes from the head; the marker test sees 0x01.
    EXPECT_EQ(Decode({0x43, 0x01, 0x00}, {0}), (std::vector<Sample>{{0, 0, 0, 0x8100}}));
    // A 0x81 inside a value drops it, marks a reset and restarts the time.
    EXPECT_EQ(Decode({0x03, 0x00, 0x05, 0x03, 0x00, 0x81, 0x03, 0x00, 0x07}, {0}),
              (std::vector<Sample>{{0, 0, 0, 5}, {1, 0, 3, 0}, {0, 0, 0, 7}}));
    // A stop marker head, a time sync (type 0) and a resume (type 1).
    EXPECT_EQ(Decode({0x03, 0x00, 0x05, 0x80, 0x00, 0x00, 0x02, 0x01, 0x00, 0x10, 0x02, 0x05}, {0}),
              (std::vector<Sample>{{0, 0, 0, 5}, {1, 0, 6, 0}, {0x20000 + 16, 0, 2, 0},
                                   {0x20010, 0, 0, 5}}));
    // A channel of group 2 (mask 1) is due in cycles 0, 1, 3 ...
    EXPECT_EQ(Decode({0x02, 1, 0x02, 2, 0x02, 3, 0x02, 4, 0x02, 5}, {0, 1}),
              (std::vector<Sample>{{0, 0, 0, 1}, {1, 1, 0, 2}, {2, 0, 0, 3}, {3, 1, 0, 4},
                                   {4, 0, 0, 5}}));
    EXPECT_EQ(Decode({0x02, 1, 0x02, 2, 0x02, 3, 0x02, 4, 0x02, 5, 0x02, 6}, {0, 1}).back(),
              (Sample{6, 0, 0, 6}));  // channel 1 is not due in cycle 2: skipped
    // Type 4 suspends, types 5..31 advance the time, a truncated record ends the data.
    EXPECT_EQ(Decode({0x05, 0x04, 0x03, 0x00}, {0}), (std::vector<Sample>{{1, 0, 1, 0}}));
    EXPECT_TRUE(Decode({0x02, 0x05}, {}).empty());
}

TEST(EcuLogger, FirstGenerationImageRoundTrip) {
    CORVConfiguration config;
    auto& p = config.parameters.emplace_back(std::make_unique<CORVData_Parameter>(&config));
    p->name = "RT_X";
    p->title = "X";
    p->page = 1;
    p->address = 0x1234;
    EcuLogSetup s;
    s.channels.push_back({AddressOf(*p), 1, 3});
    s.conditions.push_back({AddressOf(*p), 4, 0x0102});
    s.comment = "bench run";
    std::string reason;
    const auto image = BuildSetupImage(s, FirstGen(), &reason);
    ASSERT_TRUE(image) << reason;
    ASSERT_EQ(image->size(), 1792u);
    EXPECT_EQ(std::vector<std::uint8_t>(image->begin(), image->begin() + 7),
              (std::vector<std::uint8_t>{4, 1, 0x00, 0x34, 0x01, 0x02, 0xFF}));
    EXPECT_EQ(std::vector<std::uint8_t>(image->begin() + 256, image->begin() + 262),
              (std::vector<std::uint8_t>{1, 1, 0x00, 0x34, 0x00, 0x03}));
    const auto back = ParseSetupImage(*image, FirstGen(), &config);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->channels.size(), 1u);
    EXPECT_EQ(back->channels[0].at.parameter, p.get());
    EXPECT_EQ(back->channels[0].priority, 3);
    EXPECT_EQ(back->conditions[0].threshold, 0x0102);
    EXPECT_EQ(back->comment, "bench run");
    EXPECT_EQ(*BuildSetupImage(*back, FirstGen()), *image);

    // With another configuration the channel is kept as unknown at its address.
    CORVConfiguration other;
    const auto unknown = ParseSetupImage(*image, FirstGen(), &other);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(ChannelText(unknown->channels[0]), "Unknown parameter (wrong EC2?) at address 1h:34h");
    EXPECT_FALSE(ParseSetupImage(std::vector<std::uint8_t>(1791, 0xFF), FirstGen(), &config));
}

TEST(EcuLogger, NewerImageWithExtendedRecordsAndRefusals) {
    const EcuLoggerProperties l = NewGen(2, 3, 64);
    EcuLogSetup s;
    s.conditions.push_back({{nullptr, 0, 0xBEEF, true}, 13, 0x0010});
    s.channels.push_back({{nullptr, 5, 0x44, false}, 1, 1});
    s.channels.push_back({{nullptr, 0, 0x8123, true}, 2, 16});
    std::string reason;
    const auto image = BuildSetupImage(s, l, &reason);
    ASSERT_TRUE(image) << reason;
    // Conditions at 0; channels at 5*2+1 rounded up to 12; extension at 12+15+1 = 28.
    EXPECT_EQ((*image)[0], 13 | 0x40);
    EXPECT_EQ((*image)[1], 0);
    EXPECT_EQ((*image)[2], 0);
    EXPECT_EQ((*image)[12], 1);
    EXPECT_EQ((*image)[13], 5);
    EXPECT_EQ((*image)[14], 0x44);
    EXPECT_EQ((*image)[17], 2);
    EXPECT_EQ((*image)[19], 2);  // the second entry of the extension area
    EXPECT_EQ((*image)[20], 0x7F);
    EXPECT_EQ((*image)[28], 0xBE);
    EXPECT_EQ((*image)[31], 0x23);
    const auto back = ParseSetupImage(*image, l, nullptr);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->conditions[0].code, 13);
    EXPECT_TRUE(back->conditions[0].at.extended);
    EXPECT_EQ(back->conditions[0].at.address, 0xBEEF);
    EXPECT_EQ(back->channels[1].at.address, 0x8123);
    EXPECT_EQ(back->channels[1].priority, 16);
    EXPECT_EQ(*BuildSetupImage(*back, l), *image);

    EXPECT_FALSE(BuildSetupImage(EcuLogSetup{}, l, &reason));
    EXPECT_EQ(reason, "There are no parameters in this setup.");
    EcuLogSetup many = s;
    many.channels.resize(4, s.channels[0]);
    EXPECT_FALSE(BuildSetupImage(many, l, &reason));
    // The extension area of a 30-byte image has room for one address only.
    EXPECT_FALSE(BuildSetupImage(s, NewGen(2, 3, 30), &reason));
    EXPECT_FALSE(ParseSetupImage(*image, NewGen(2, 3, 65), nullptr));
}

TEST(EcuLogger, DecodedRunBecomesASessionInMilliseconds) {
    EcuLogSetup s;
    s.channels.push_back({{nullptr, 0, 0x40, false}, 0, 1});
    EcuLoggerProperties l = NewGen(1, 1, 16);
    l.timeUnitTenthsMs = 25;  // 2.5 ms a value
    const DecodedSession d =
        SessionFromLogger(s, l, std::vector<std::uint8_t>{0x02, 1, 0x02, 2, 0x02, 3, 0xFF}, "d", "t");
    ASSERT_EQ(d.header.channels.size(), 1u);
    EXPECT_EQ(d.header.channels[0].tag, "00:0040");
    ASSERT_EQ(d.packets.packets.size(), 3u);
    EXPECT_EQ(d.packets.packets[1].tick, 2u);
    EXPECT_EQ(d.packets.packets[2].tick, 5u);
    EXPECT_EQ(d.header.lastTick, 7u);
}

}  // namespace
}  // namespace calvora::logging
