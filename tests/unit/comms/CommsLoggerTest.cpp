/*
 * Checks the comms logger. A logger that was never started writes only "NO LOG.". A started one
 * keeps events whose category passes its threshold and ignores them while stopped, and frames its
 * text with a dashed header, the session start and an end marker. Writing can fail on a missing
 * folder or a file name holding a path, and secret scopes nest.
 */
#include <gtest/gtest.h>

#include "comms/IOCommsLogger.h"
#include "platform/Clock.h"
#include "support/TempDir.h"

using namespace calvora;

namespace {

// tm_year counts from 1900 and tm_mon from 0; the expected header reads these fields back as
// "Tuesday 05 March, 2024 @ 09:07.03 CET".
std::tm SampleTime() {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;  // March
    t.tm_mday = 5;
    t.tm_wday = 2;  // Tuesday
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_sec = 3;
    t.tm_zone = "CET";
    return t;
}

}  // namespace

TEST(CommsLogger, NeverStartedWritesNoLog) {
    test::TempDir dir;
    CIOCommsLogger log;
    log.AddEvent(LogTransaction, LogEvent, "dropped");
    ASSERT_TRUE(log.Write(dir.file("a.log")));
    EXPECT_EQ(dir.read("a.log"), "NO LOG.\n");
}

TEST(CommsLogger, FileLayoutThresholdAndStop) {
    ManualClock clock;
    clock.setLocalTime(SampleTime());
    // 0xFFFFFF00 + 1500 passes 2^32, yet the first event shows +1.500s, so elapsed time is taken
    // across the wrap.
    clock.advance(0xFFFFFF00u);  // the session starts just before the tick counter wraps
    CIOCommsLogger log(&clock);
    log.Start(LogPort);
    clock.advance(1500);
    log.AddEvent(LogPort, LogEvent, "COM port /dev/ttyS0 opened @ 4800 baud");
    // No line appears for this: the threshold is LogPort and LogBytes does not pass it.
    log.AddEvent(LogBytes, LogEvent, "below the threshold");
    clock.advance(25);
    log.AddEvent(LogTransaction, LogError, "<-Leaving with result: SUCCESS");
    log.Stop();
    log.AddEvent(LogTransaction, LogEvent, "while stopped");
    clock.advance(1000);
    // The event 1000 ticks later is stamped +2.525s (1500 + 25 + 1000) from the first start.
    log.Start(LogPort);  // same session: the start stays
    log.AddEvent(LogStep, LogWarning, "again");
    log.AddEvent(LogBus, LogInfo, "bus");

    const std::string dash(60, '-');
    const std::string expected = dash + "\n" +
                                 "Device Communications Log\n\nSession started:\n"
                                 "Tuesday 05 March, 2024 @ 09:07.03 CET\n" +
                                 dash + "\n\n" +
                                 "+1.500s   \t(PA)EVT : COM port /dev/ttyS0 opened @ 4800 baud\n"
                                 "+1.525s   \t(TR)E ! : <-Leaving with result: SUCCESS\n"
                                 "+2.525s   \t(ST)W ? : again\n"
                                 "+2.525s   \t(GA)INF : bus\n" +
                                 dash + "\nEND OF LOG.\n";
    EXPECT_EQ(log.Text(), expected);

    test::TempDir dir;
    ASSERT_TRUE(WriteCommsLog(log, dir.path() + "/syslog", CommsLogFile::SerialTransfer));
    EXPECT_EQ(dir.read("syslog/ser[mapt].log"), expected);
    // Writing the log leaves the logger disabled.
    EXPECT_FALSE(log.IsEnabled());

    // Reset also puts the threshold back to LogTransaction.
    log.Reset();
    EXPECT_EQ(log.Text(), "NO LOG.\n");
    EXPECT_EQ(log.Threshold(), LogTransaction);
}

TEST(CommsLogger, WriteFailsWhereNoFileCanBeMade) {
    CIOCommsLogger log;
    log.Start(LogTransaction);
    EXPECT_FALSE(log.Write("/nonexistent-folder/x.log"));
    EXPECT_FALSE(WriteCommsLog(log, "/proc/calvora-no", "ser[func].log"));
    test::TempDir dir;
    EXPECT_FALSE(WriteCommsLog(log, dir.path(), "../escape.log"));  // a name, not a path
}

TEST(CommsLogger, SecretScopesNest) {
    CIOCommsLogger log;
    EXPECT_FALSE(log.IsSecret());
    {
        // An outer scope keeps the mark after an inner one ends, so the marks nest like a count.
        CIOSecretScope outer(&log);
        {
            CIOSecretScope inner(&log);
            EXPECT_TRUE(log.IsSecret());
        }
        EXPECT_TRUE(log.IsSecret());
    }
    EXPECT_FALSE(log.IsSecret());
    CIOSecretScope none(nullptr);  // no logger attached: nothing to mark
}
