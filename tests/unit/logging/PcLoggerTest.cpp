// The PC logger around its session: saving, keeping unsaved recordings before they are cleared,
// the spool journal that survives a crash, and Stop, Save and Record against each other.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "config/Parameter.h"
#include "devices/VirtualECU.h"
#include "logging/PcLogger.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

namespace calvora::logging {
namespace {

struct LoadedFiles {
    SessionHeader header;
    PacketList packets;
};

LoadedFiles Load(const std::string& path) {
    LoadedFiles f;
    std::string text, data;
    EXPECT_TRUE(ReadWholeFile(path, text)) << path;
    EXPECT_TRUE(ParseHeader(text, f.header)) << path;
    EXPECT_TRUE(ReadWholeFile(DataPathFor(path), data)) << path;
    ParseData(data, f.packets);
    return f;
}

class PcLoggerTest : public ::testing::Test {
  protected:
    PcLoggerTest() {
        cell.data = {0};
        cell.size = 1;
        std::tm t{};
        t.tm_year = 126;
        t.tm_mon = 11;
        t.tm_mday = 14;
        t.tm_hour = 9;
        clock.setLocalTime(t);
    }
    void AddChannel(CPcLogger& logger) {
        logger.Session().AddChannel({"RPM", "Engine", "Engine Speed", nullptr, &cell});
    }
    void RecordValue(CPcLogger& logger, std::uint8_t v, std::uint32_t tick) {
        {
            std::lock_guard lock(cell.lock);
            cell.data[0] = v;
        }
        logger.Session().MarkChanged(0);
        logger.Session().Record(tick);
    }

    test::TempDir dir;
    ManualClock clock;
    CORVVirtualECU ecu;
    CORVData_RawBlob cell;
};

TEST_F(PcLoggerTest, SaveWritesWhatWasRecordedAndKeepsLogging) {
    CPcLogger logger(ecu, clock, dir.file("logs"));
    AddChannel(logger);
    logger.Start();
    RecordValue(logger, 5, 100);
    RecordValue(logger, 6, 140);
    std::string saved;
    ASSERT_TRUE(logger.Save(dir.file("run"), &saved));
    EXPECT_EQ(saved, dir.file("run.lsn"));
    EXPECT_TRUE(logger.Session().Logging());
    EXPECT_FALSE(logger.Session().Unsaved());

    const LoadedFiles f = Load(saved);
    EXPECT_EQ(f.header.startTick, 100u);
    EXPECT_EQ(f.header.lastTick, 140u);
    ASSERT_EQ(f.header.channels.size(), 1u);
    EXPECT_EQ(f.header.channels[0].tag, "RPM");
    ASSERT_EQ(f.packets.packets.size(), 2u);
    EXPECT_EQ(f.packets.samples[1].value, 6u);
    // Reading and writing again gives the same bytes.
    std::string data;
    ASSERT_TRUE(ReadWholeFile(DataPathFor(saved), data));
    EXPECT_EQ(RenderData(f.packets), data);

    RecordValue(logger, 7, 150);
    EXPECT_TRUE(logger.Session().Unsaved());
}

TEST_F(PcLoggerTest, ResetAndSessionEndKeepTheUnsavedRecordingAsAnAutosave) {
    {
        CPcLogger logger(ecu, clock, dir.file("logs"));
        AddChannel(logger);
        logger.Start();
        RecordValue(logger, 1, 10);
        RecordValue(logger, 2, 20);
        logger.Reset();  // clears: the two packets are kept first
        EXPECT_EQ(logger.Session().PacketCount(), 0u);
        EXPECT_TRUE(logger.Session().Logging());
        RecordValue(logger, 3, 30);
        // Ends with the object: the recording of one packet is kept too.
    }
    const UnsavedRecordings found = FindUnsavedRecordings(dir.file("logs"));
    EXPECT_FALSE(found.journal);  // both recordings were kept: no journal left behind
    ASSERT_EQ(found.autosaves.size(), 2u);
    const std::string first = dir.file("logs/Autosave 2026-12-14 09-00-00.lsn");
    const std::string second = dir.file("logs/Autosave 2026-12-14 09-00-00 (2).lsn");
    EXPECT_EQ(Load(first).packets.samples.size(), 2u);
    EXPECT_EQ(Load(second).packets.samples.back().value, 3u);

    // Start-up: No keeps them as recovered sessions, not offered again; Yes deletes them.
    test::ScriptedPrompts prompts;
    prompts.answers = {MessageAnswer::No};
    const std::vector<std::string> kept = OfferRecovery(dir.file("logs"), prompts, clock);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(Load(dir.file("logs/Recovered 2026-12-14 09-00-00.lsn")).packets.samples.size(), 2u);
    EXPECT_EQ(Load(dir.file("logs/Recovered 2026-12-14 09-00-00 (2).lsn")).packets.samples.size(), 1u);
    EXPECT_TRUE(FindUnsavedRecordings(dir.file("logs")).Empty());
    EXPECT_TRUE(OfferRecovery(dir.file("logs"), prompts, clock).empty());
    {
        CPcLogger logger(ecu, clock, dir.file("logs"));
        AddChannel(logger);
        logger.Start();
        RecordValue(logger, 9, 90);
    }
    prompts.answers = {MessageAnswer::Yes};
    EXPECT_TRUE(OfferRecovery(dir.file("logs"), prompts, clock).empty());
    EXPECT_TRUE(FindUnsavedRecordings(dir.file("logs")).Empty());
}

TEST_F(PcLoggerTest, SavedRecordingIsNotKeptAgain) {
    {
        CPcLogger logger(ecu, clock, dir.file("logs"));
        AddChannel(logger);
        logger.Start();
        RecordValue(logger, 1, 10);
        ASSERT_TRUE(logger.Save(dir.file("run.lsn")));
        logger.Reset();
    }
    EXPECT_TRUE(FindUnsavedRecordings(dir.file("logs")).Empty());
}

// A recording process killed with SIGKILL: its journal holds every packet older than the last
// sync, which comes at least once a second.
TEST_F(PcLoggerTest, JournalOfAKilledRecordingIsRecovered) {
    const std::string folder = dir.file("logs");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CORVVirtualECU own;
        CPcLogger logger(own, SystemClock::instance(), folder);
        AddChannel(logger);
        logger.Start();
        for (std::uint32_t i = 0;; ++i) {
            {
                std::lock_guard lock(cell.lock);
                cell.data[0] = static_cast<std::uint8_t>(i);
            }
            logger.Session().MarkChanged(0);
            logger.Session().Record(SystemClock::instance().tickMs());
            usleep(1000);
        }
    }
    usleep(1600 * 1000);
    const std::uint32_t killed = SystemClock::instance().tickMs();
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    const UnsavedRecordings found = FindUnsavedRecordings(folder);
    ASSERT_TRUE(found.journal);
    test::ScriptedPrompts prompts;
    prompts.answers = {MessageAnswer::No};
    const std::vector<std::string> kept = OfferRecovery(folder, prompts, clock);
    ASSERT_EQ(kept.size(), 1u);
    const LoadedFiles f = Load(kept[0]);
    ASSERT_FALSE(f.packets.packets.empty());
    // Everything older than a second before the kill is there, in order and without a gap.
    EXPECT_GE(f.header.lastTick + 1000, killed);
    for (std::size_t i = 0; i < f.packets.samples.size(); ++i)
        ASSERT_EQ(f.packets.samples[i].value, i % 256) << i;
    EXPECT_EQ(f.header.startTick, f.packets.packets.front().tick);
    EXPECT_FALSE(FindUnsavedRecordings(folder).journal);
}

// Record at full speed on one thread while another suspends, resumes, saves and stops: every
// saved file is whole (counts agree with the bytes) and the session stays consistent.
TEST_F(PcLoggerTest, StopSaveAndRecordAreSafeAgainstEachOther) {
    CPcLogger logger(ecu, clock, dir.file("logs"));
    AddChannel(logger);
    logger.Start();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // About 100 000 packets a second: far above any ECU's rate.
        for (std::uint32_t t = 1; !done; ++t) {
            logger.Session().MarkChanged(0);
            logger.Session().Record(t);
            if (t % 100 == 0) usleep(1000);
        }
    });
    for (int i = 0; i < 40; ++i) {
        logger.StopCommand();
        logger.StartCommand();
        logger.RealtimeStopped();
        logger.RealtimeStarted();
        const std::string path = dir.file("run" + std::to_string(i % 3) + ".lsn");
        ASSERT_TRUE(logger.Save(path));
        const LoadedFiles f = Load(path);
        std::string data;
        ASSERT_TRUE(ReadWholeFile(DataPathFor(path), data));
        std::uint64_t samples = 0;
        for (const auto& p : f.packets.packets) samples += p.count;
        EXPECT_EQ(data.size(), 8 * f.packets.packets.size() + 7 * samples);
        if (i % 10 == 9) {
            logger.Stop();
            logger.Start();
        }
    }
    done = true;
    worker.join();
    EXPECT_EQ(logger.Journal().DroppedPackets(), 0u);
    EXPECT_EQ(logger.Journal().WriteError(), 0);
}

}  // namespace
}  // namespace calvora::logging
