// The ECU logging system's own decisions: the channels and conditions the setup dialog makes,
// the texts of the dialog, the ".set" files and the checks before a logger is talked to. The
// logger over USB itself is driven end to end against the simulator (tests/e2e).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/Configuration.h"
#include "config/Parameter.h"
#include "devices/Device.h"
#include "logging/EcuLoggerService.h"
#include "platform/AtomicFile.h"

namespace calvora::logging {
namespace {

namespace fs = std::filesystem;

EcuLoggerProperties NewGen() {
    return LoggerPropertiesFrom(2, 65536, 8, 32, 10, 0, 288);
}
EcuLoggerProperties FirstGen() {
    return LoggerPropertiesFrom(1, 65536, 0, 0, 10, 0, 0);
}

CORVData_Parameter& AddParameter(CORVConfiguration& c, const char* name, std::uint64_t address,
                                 std::uint16_t bytes) {
    auto& p = c.parameters.emplace_back(std::make_unique<CORVData_Parameter>(&c));
    p->name = name;
    p->title = name;
    p->address = address;
    p->bytesPerCell = bytes;
    return *p;
}

class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/ecu-logger-XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(m_path); }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

TEST(EcuLoggerService, ChannelsTakeTheirKindAndPlace) {
    CORVConfiguration c;
    const auto& byte = AddParameter(c, "RT_THROTTLE", 0x42, 1);
    const auto& word = AddParameter(c, "RT_ENGINESPEED", 0x40, 2);
    const auto& far = AddParameter(c, "CAL_IDLE", 0x8100, 2);
    struct Case {
        const CORVData_Parameter* p;
        EcuLoggerProperties logger;
        std::uint8_t kind;
        bool extended;
        std::uint16_t address;
    };
    const Case cases[] = {
        {&byte, NewGen(), 0, false, 0x42},
        {&word, NewGen(), 1, false, 0x40},
        {&far, NewGen(), 3, true, 0x8100},
        // The first logger has no extended form: page and address low byte.
        {&far, FirstGen(), 1, false, 0x00},
    };
    for (const Case& k : cases) {
        const EcuLogChannel ch = ChannelFor(*k.p, k.logger, 20);
        EXPECT_EQ(ch.kind, k.kind) << k.p->name;
        EXPECT_EQ(ch.at.extended, k.extended) << k.p->name;
        EXPECT_EQ(ch.at.address, k.address) << k.p->name;
        EXPECT_EQ(ch.priority, 16);
        EXPECT_EQ(ConditionFor(*k.p, k.logger, 4, 9).at.address, k.address);
    }
    // An extended channel goes through the image and back to its parameter.
    EcuLogSetup s;
    s.channels = {ChannelFor(word, NewGen(), 1), ChannelFor(far, NewGen(), 3)};
    s.conditions = {ConditionFor(far, NewGen(), 2, 1)};
    const auto image = BuildSetupImage(s, NewGen());
    ASSERT_TRUE(image);
    const auto back = ParseSetupImage(*image, NewGen(), &c);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->channels.size(), 2u);
    EXPECT_EQ(back->channels[1].at.parameter, &far);
    EXPECT_EQ(back->channels[1].kind, 3);
    EXPECT_EQ(back->conditions[0].at.parameter, &far);
}

TEST(EcuLoggerService, DialogTexts) {
    EXPECT_EQ(ChannelSetupStatusText(std::nullopt), "Cannot determine until logging is idle");
    EXPECT_EQ(ChannelSetupStatusText(0), "No setup");
    EXPECT_EQ(ChannelSetupStatusText(3), "3 channels to log");

    CORVConfiguration c;
    const auto& byte = AddParameter(c, "B", 0x42, 1);
    const auto& word = AddParameter(c, "W", 0x40, 2);
    struct Case {
        std::vector<std::pair<const CORVData_Parameter*, int>> channels;
        std::uint32_t memory;
        std::string text;
    };
    const Case cases[] = {
        // One byte channel: 2 bytes a cycle of 1 ms.
        {{{&byte, 1}}, 65536, "32 seconds"},
        {{{&byte, 1}}, 3, "1 millisecond"},
        // Two channels: 2 + 3 bytes per 2 ms cycle.
        {{{&byte, 1}, {&word, 1}}, 1000000, "6 minutes 40 seconds"},
        // Slow groups take less memory: 3 bytes every 2^15 cycles.
        {{{&word, 16}}, 65536, "8 days 6 hours 50 minutes 27 seconds"},
        {{}, 65536, ""},
        {{{&byte, 1}}, 0, ""},
    };
    for (const Case& k : cases) {
        EcuLogSetup s;
        for (const auto& [p, priority] : k.channels) s.channels.push_back(ChannelFor(*p, NewGen(), priority));
        EcuLoggerProperties l = NewGen();
        l.memoryBytes = k.memory;
        EXPECT_EQ(MaximumDurationText(s, l), k.text) << k.memory;
    }
    // The cycle time is one time unit per channel; 10 ms with ten channels of 1 ms.
    EcuLogSetup ten;
    ten.channels.assign(10, ChannelFor(byte, NewGen(), 3));
    EXPECT_EQ(SamplingIntervalText(3, CycleTimeMs(ten, NewGen())), "every 40 milliseconds");
}

TEST(EcuLoggerService, SetFilesRefuseWhatCannotBeSent) {
    TempDir dir;
    CORVConfiguration c;
    const auto& byte = AddParameter(c, "B", 0x42, 1);
    std::string message;

    // An empty setup is not saved.
    EXPECT_FALSE(SaveSetupFile(dir / "empty.set", EcuLogSetup{}, NewGen(), message));
    EXPECT_EQ(message, kNoParametersInSetup);
    EXPECT_FALSE(fs::exists(dir / "empty.set"));

    // More channels than the logger holds overflow the channel area.
    EcuLogSetup many;
    many.channels.assign(33, ChannelFor(byte, NewGen(), 1));
    EXPECT_FALSE(SaveSetupFile(dir / "many.set", many, NewGen(), message));
    EXPECT_EQ(message, kTooManyChannels);

    // A logger whose areas do not fit its own setup size takes no setup at all.
    EcuLogSetup one;
    one.channels.push_back(ChannelFor(byte, NewGen(), 1));
    EXPECT_FALSE(SaveSetupFile(dir / "small.set", one, LoggerPropertiesFrom(2, 1, 8, 32, 10, 0, 100),
                               message));
    EXPECT_FALSE(fs::exists(dir / "small.set"));

    ASSERT_TRUE(SaveSetupFile(dir / "one.set", one, NewGen(), message)) << message;
    EXPECT_EQ(fs::file_size(dir / "one.set"), 288u);
    EcuLogSetup back;
    ASSERT_TRUE(LoadSetupFile(dir / "one.set", NewGen(), &c, back, message));
    ASSERT_EQ(back.channels.size(), 1u);
    EXPECT_EQ(back.channels[0].at.parameter, &byte);
    EXPECT_EQ(back.filePath, dir / "one.set");

    // A file of another size, or none, is refused and leaves the setup given as it was.
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(dir / "one.set", bytes));
    for (const std::string& wrong : {bytes.substr(0, 287), bytes + "x", std::string()}) {
        ASSERT_TRUE(WriteFileAtomically(dir / "wrong.set", wrong));
        EXPECT_FALSE(LoadSetupFile(dir / "wrong.set", NewGen(), &c, back, message));
        EXPECT_EQ(message, kCannotOpenSetup);
        EXPECT_EQ(back.channels.size(), 1u);
    }
    EXPECT_FALSE(LoadSetupFile(dir / "missing.set", NewGen(), &c, back, message));

    EXPECT_FALSE(SaveSetupFile(dir / "no-folder/one.set", one, NewGen(), message));
    EXPECT_EQ(message, kCantSaveSetup);
}

TEST(EcuLoggerService, OnlyAConnectedUsbEcuIsALogger) {
    std::string message;
    CEcuLoggerService none(nullptr, nullptr);
    EXPECT_FALSE(none.Open(message));
    EXPECT_EQ(message, kMustConnectEcu);

    CORVData_Device device;
    device.isEcu = true;
    CEcuLoggerService offline(&device, nullptr);
    EXPECT_FALSE(offline.Open(message));
    EXPECT_EQ(message, kMustConnectEcu);

    device.connected = true;
    CEcuLoggerService other(&device, nullptr);
    EXPECT_FALSE(other.Open(message));
    EXPECT_EQ(message, kNotLoggerDevice);
}

}  // namespace
}  // namespace calvora::logging
