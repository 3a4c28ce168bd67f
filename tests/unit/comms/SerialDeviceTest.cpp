/*
 * Drives CIOSerialDevice against a pseudo-terminal: the test holds the master side and writes or
 * reads the bytes the device sees on the slave path. The fixture names the port by that path and
 * attaches a byte-level logger before each test, so tests check both the bytes on the line and the
 * log lines the device writes. Elapsed time and the thread's CPU time together show that timed
 * reads sleep in poll rather than spin. Name-to-path mapping, exclusive open, hex record traffic,
 * masking inside a secret scope and failure of every call on an unopened port are covered too.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "comms/IOCommsLogger.h"
#include "comms/IOSerialDevice.h"
#include "comms/IntelHexLine.h"

using namespace calvora;
using namespace std::chrono;

namespace {

// A pseudo-terminal: the test holds the master side, the device opens the slave by its path.
class Pty {
  public:
    // Any failing step leaves m_slave empty, so ok() is false and SetUp stops the test; the master
    // is made non-blocking so received() can drain it without hanging.
    Pty() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return;
        const char* name = ::ptsname(m_master);
        if (name) m_slave = name;
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() { closeMaster(); }
    bool ok() const { return m_master >= 0 && !m_slave.empty(); }
    const std::string& slave() const { return m_slave; }
    // A short write fails the current test at this call.
    void send(std::string_view bytes) {
        ASSERT_EQ(::write(m_master, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    // What the device wrote, collected until nothing more comes for 100 ms.
    std::string received() {
        // Collection ends on 100 ms of silence or on a read returning nothing, so a call after a
        // write returns everything the device wrote so far.
        std::string out;
        for (;;) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0 || !(p.revents & POLLIN)) break;
            char buf[256];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    // Resetting to -1 lets a test hang up early without the destructor closing the descriptor a
    // second time.
    void closeMaster() {
        if (m_master >= 0) ::close(m_master);
        m_master = -1;
    }

  private:
    int m_master = -1;
    std::string m_slave;
};

// User plus system CPU time of the calling thread only, in ms; e.g. 0 s 40000 us user and 10000 us
// system give 50.0.
double ThreadCpuMs() {
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

std::int64_t MsSince(steady_clock::time_point t) {
    return duration_cast<milliseconds>(steady_clock::now() - t).count();
}

// Counts events whose text contains part; one event counts once however often part appears in it.
int CountLines(const CIOCommsLogger& log, std::string_view part) {
    int n = 0;
    for (const auto& e : log.Events()) n += e.text.find(part) != std::string::npos;
    return n;
}

class SerialPort : public testing::Test {
  protected:
    // The log is started at byte level and attached before any open, so the open line and every
    // byte line are recorded.
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(port.SetPortName(pty.slave()));
        log.Start(LogBytes);
        port.SetLog(&log);
    }
    Pty pty;
    CIOCommsLogger log;
    CIOSerialDevice port;
};

}  // namespace

// A device built with a resolver asks it for the path of each COM name; a name without "COM"
// becomes COM0.
TEST(SerialPortName, NamesBecomePaths) {
    std::vector<std::string> asked;
    CIOSerialDevice port([&](const std::string& com) {
        asked.push_back(com);
        return com == "COM12" ? std::string("/dev/ttyUSB3") : std::string();
    });
    ASSERT_TRUE(port.SetPortName("COM12"));
    EXPECT_EQ(port.GetPortName(), "COM12");
    EXPECT_EQ(port.GetPortPath(), "/dev/ttyUSB3");
    ASSERT_TRUE(port.SetPortName("modem"));  // no "COM": slot 0
    EXPECT_EQ(port.GetPortName(), "COM0");
    EXPECT_EQ(port.GetPortPath(), "");
    // The resolver gave no path for COM0, so open fails.
    EXPECT_FALSE(port.OpenAtBaud(4800));  // nothing to open
    // The resolver is asked once per SetPortName and not again by OpenAtBaud.
    EXPECT_EQ(asked, (std::vector<std::string>{"COM12", "COM0"}));

    CIOSerialDevice plain;
    ASSERT_TRUE(plain.SetPortName("COM3"));
    // The default resolver maps COM3 to /dev/ttyS2; a name that is already a path is kept as both
    // name and path.
    EXPECT_EQ(plain.GetPortPath(), "/dev/ttyS2");
    ASSERT_TRUE(plain.SetPortName("/dev/pts/7"));
    EXPECT_EQ(plain.GetPortName(), "/dev/pts/7");
    EXPECT_EQ(plain.GetPortPath(), "/dev/pts/7");
    EXPECT_EQ(plain.GetDeviceType(), 1u);
}

// A non-standard rate is accepted and read back from the line itself; Close resets the stored rate
// to 0, and with the port closed SetBaudRate fails.
TEST_F(SerialPort, OpensAtAnyBaudAndLogs) {
    ASSERT_TRUE(port.OpenAtBaud(128000));
    EXPECT_EQ(port.GetBaudRate(), 128000u);
    EXPECT_EQ(port.ReadLineSpeed(), 128000u);
    ASSERT_TRUE(port.SetBaudRate(57600));
    EXPECT_EQ(port.ReadLineSpeed(), 57600u);
    EXPECT_FALSE(port.SetPortName("COM1"));  // not while open
    EXPECT_EQ(port.GetPortPath(), pty.slave());
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.GetBaudRate(), 0u);
    EXPECT_FALSE(port.SetBaudRate(9600));
    EXPECT_EQ(CountLines(log, "COM port " + pty.slave() + " opened @ 128000 baud"), 1);
    EXPECT_EQ(CountLines(log, "COM port " + pty.slave() + " baud rate reset @ 57600"), 1);
    EXPECT_EQ(CountLines(log, "COM port " + pty.slave() + " closed"), 1);
}

// While one device holds the port, a second fails to open it at any rate, and succeeds once the
// first closes.
TEST_F(SerialPort, OpenIsExclusive) {
    ASSERT_TRUE(port.OpenAtBaud(4800));
    CIOSerialDevice other;
    ASSERT_TRUE(other.SetPortName(pty.slave()));
    EXPECT_FALSE(other.OpenAtBaud(4800));
    EXPECT_FALSE(other.OpenAtBaud(9600));
    EXPECT_FALSE(other.IsOpen());
    port.Close();
    EXPECT_TRUE(other.OpenAtBaud(4800));
}

TEST_F(SerialPort, TimedReadsWaitWithoutSpinning) {
    ASSERT_TRUE(port.OpenAtBaud(4800));
    std::uint8_t buf[4] = {};
    std::uint32_t got = 99;
    // An empty buffer succeeds at once with got set to 0.
    EXPECT_TRUE(port.ReadBytes(std::span<std::uint8_t>(buf, 0), got, 0, 0));
    EXPECT_EQ(got, 0u);

    auto t = steady_clock::now();
    // With both time-outs 0 an empty line fails at once.
    EXPECT_FALSE(port.ReadBytes(std::span<std::uint8_t>(buf, 1), got, 0, 0));
    EXPECT_LT(MsSince(t), 50);

    const double cpu = ThreadCpuMs();
    t = steady_clock::now();
    // The first value bounds the wait for the first byte: 300 ms pass before the read gives up.
    EXPECT_FALSE(port.ReadBytes(std::span<std::uint8_t>(buf, 2), got, 300, 50));
    const auto waited = MsSince(t);
    EXPECT_GE(waited, 300);
    EXPECT_LT(waited, 1500);
    EXPECT_LT(ThreadCpuMs() - cpu, 60.0);  // asleep in poll, not spinning
    EXPECT_EQ(got, 0u);

    // Two bytes come, the third does not: false after the next-byte time-out with two received.
    std::jthread sender([this] {
        std::this_thread::sleep_for(milliseconds(100));
        pty.send(
            "\x0D"
            "A");
    });
    t = steady_clock::now();
    // Two bytes arrive after about 100 ms and the third never comes, so the 100 ms next-byte
    // time-out ends the read well before the 2000 ms first-byte limit.
    EXPECT_FALSE(port.ReadBytes(std::span<std::uint8_t>(buf, 3), got, 2000, 100));
    EXPECT_LT(MsSince(t), 1500);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(buf[0], 0x0D);
    EXPECT_EQ(buf[1], 'A');
    // Each received byte gets its own log line, with a quoted character when printable.
    EXPECT_EQ(CountLines(log, pty.slave() + "@4800 <R  0D"), 1);
    EXPECT_EQ(CountLines(log, pty.slave() + "@4800 <R  41 'A'"), 1);
}

// After the master hangs up, repeated reads fail with no bytes and Discard still succeeds with 0,
// yet "read failed" is logged only once across all of them.
TEST_F(SerialPort, HangUpCountsAsNoByteAndIsLoggedOnce) {
    ASSERT_TRUE(port.OpenAtBaud(4800));
    pty.closeMaster();
    std::uint8_t buf[2] = {};
    std::uint32_t got = 0;
    const double cpu = ThreadCpuMs();
    auto t = steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(port.ReadBytes(std::span<std::uint8_t>(buf, 2), got, 400, 100));
        EXPECT_EQ(got, 0u);
        std::uint8_t b = 0;
        EXPECT_FALSE(port.ReadByte(b));
    }
    std::uint32_t discarded = 9;
    EXPECT_TRUE(port.Discard(32, discarded, 0, 20));
    EXPECT_EQ(discarded, 0u);
    EXPECT_LT(MsSince(t), 1500);
    EXPECT_LT(ThreadCpuMs() - cpu, 60.0);
    EXPECT_EQ(CountLines(log, "read failed"), 1);
}

// One Discard removes at most the count asked for: of 40 waiting bytes, 32 go in the first call
// and 8 in the second.
TEST_F(SerialPort, DiscardCountsAStream) {
    ASSERT_TRUE(port.OpenAtBaud(4800));
    std::uint32_t discarded = 9;
    auto t = steady_clock::now();
    EXPECT_TRUE(port.Discard(32, discarded, 0, 20));  // quiet line: back at once
    EXPECT_EQ(discarded, 0u);
    EXPECT_LT(MsSince(t), 50);

    pty.send(std::string(40, 'x'));
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_TRUE(port.Discard(32, discarded, 0, 20));
    EXPECT_EQ(discarded, 32u);
    EXPECT_TRUE(port.Discard(32, discarded, 0, 20));
    EXPECT_EQ(discarded, 8u);
    // Discarded bytes are logged with the R&DISCARD tag, one line each.
    EXPECT_EQ(CountLines(log, "@4800 <R&DISCARD 78 'x'"), 40);
    EXPECT_EQ(CountLines(log, "<R  "), 0);  // the single-byte lines are not repeated
}

// A record is written as an Intel hex line with CR LF; a record with no data is refused.
TEST_F(SerialPort, WritesHexRecordsAndBlocks) {
    ASSERT_TRUE(port.OpenAtBaud(19200));
    const std::uint8_t two[] = {0x12, 0x34};
    ASSERT_TRUE(port.WriteHexRecord(0x1000, two));
    EXPECT_EQ(pty.received(), ":021000001234A8\r\n");
    ASSERT_TRUE(port.WriteHexEnd());
    EXPECT_EQ(pty.received(), ":00000001FF\r\n");
    EXPECT_FALSE(port.WriteHexRecord(0, {}));
    ASSERT_TRUE(port.WriteString("Flash"));
    ASSERT_TRUE(port.WriteByte(0x0D));
    EXPECT_EQ(pty.received(), "Flash\r");
    // A block write is one log line with written/requested counts, here 17: 15 characters plus CR
    // LF, shown as '..' in the text column.
    EXPECT_EQ(CountLines(log, pty.slave() + "@19200  W> 17/17  3A 30 32 "), 1);
    EXPECT_EQ(CountLines(log,
                         "  '"
                         ":021000001234A8..'"),
              1);
    EXPECT_EQ(CountLines(log, pty.slave() + "@19200 WSTR[5]  Flash"), 1);
    EXPECT_EQ(CountLines(log, pty.slave() + "@19200  W> 0D"), 1);
    EXPECT_EQ(CountLines(log, "W> 46"), 0);  // no per-byte lines inside the string write
}

// ReadHexLine returns 0 for a complete line and fills type, count, address and data; the other
// results below follow each failing case.
TEST_F(SerialPort, ReadsHexLinesWithTheirStatus) {
    ASSERT_TRUE(port.OpenAtBaud(4800));
    std::uint8_t type = 9, count = 9, offending = 0;
    std::uint16_t address = 0;
    std::uint8_t data[64] = {};

    pty.send(":021000001234A8\r\n:00000001FF\r\nP");
    EXPECT_EQ(port.ReadHexLine(type, count, address, data, 50, offending, 500, 100), 0);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(address, 0x1000);
    EXPECT_EQ(data[0], 0x12);
    EXPECT_EQ(data[1], 0x34);
    EXPECT_EQ(port.ReadHexLine(type, count, address, data, 50, offending, 500, 100), 0);
    EXPECT_EQ(type, 1);
    // A start byte other than ':' gives 0x14 and is handed back in offending.
    EXPECT_EQ(port.ReadHexLine(type, count, address, data, 50, offending, 500, 100), 0x14);
    EXPECT_EQ(offending, 'P');

    auto t = steady_clock::now();
    // Nothing arriving gives 0x84 after the full first-byte time-out; a line cut short gives 0x80,
    // and no data buffer gives 0x1.
    EXPECT_EQ(port.ReadHexLine(type, count, address, data, 50, offending, 200, 100), 0x84);
    EXPECT_GE(MsSince(t), 200);
    pty.send(":0210");
    EXPECT_EQ(port.ReadHexLine(type, count, address, data, 50, offending, 200, 100), 0x80);
    EXPECT_EQ(port.ReadHexLine(type, count, address, {}, 50, offending, 0, 0), 0x1);
    EXPECT_EQ(CountLines(log, pty.slave() + "@4800 RIH[17]  3A 30 32 31 "), 1);
    EXPECT_EQ(CountLines(log,
                         "  '"
                         ":021000001234A8..'"),
              1);
    EXPECT_EQ(CountLines(log, "<R  "), 0);

    port.Close();
    // On a closed port the result is 0x2.
    EXPECT_EQ(port.ReadHexLine(type, count, address, data, 50, offending, 0, 0), 0x2);
}

// Inside CIOSecretScope bytes go out and come in unchanged, but every logged byte and character is
// shown as **; the three masked receive lines are the bytes "K1Z".
TEST_F(SerialPort, SecretBytesAreMasked) {
    ASSERT_TRUE(port.OpenAtBaud(4800));
    pty.send("K1Z");
    std::this_thread::sleep_for(milliseconds(30));
    {
        CIOSecretScope secret(&log);
        ASSERT_TRUE(port.WriteByte('Q'));
        ASSERT_TRUE(port.WriteString("K7X"));
        const std::uint8_t pin[] = {0x12, 0x34};
        std::uint32_t written = 0;
        ASSERT_TRUE(port.WriteBlock(pin, written));
        std::uint8_t in[3] = {};
        std::uint32_t got = 0;
        ASSERT_TRUE(port.ReadBytes(in, got, 200, 100));
    }
    ASSERT_TRUE(port.WriteByte('A'));
    EXPECT_EQ(pty.received(), std::string("QK7X\x12\x34", 6) + "A");

    std::string all;
    for (const auto& e : log.Events()) all += e.text + "\n";
    for (const char* leak : {"51", "'Q'", "K7X", "4B", "12 34", "'K'", "'1'", "5A"}) {
        EXPECT_EQ(all.find(leak), std::string::npos) << leak << "\n" << all;
    }
    EXPECT_EQ(CountLines(log, "@4800  W> **"), 1);
    EXPECT_EQ(CountLines(log, "WSTR[3]  **"), 1);
    EXPECT_EQ(CountLines(log, "W> 2/2  ** **   '**'"), 1);
    EXPECT_EQ(CountLines(log, "<R  **"), 3);
    EXPECT_EQ(CountLines(log, "@4800  W> 41 'A'"), 1);  // outside the scope as usual
}

// Without a name even OpenAtBaud fails, and every other call fails because nothing is open.
TEST(SerialPortClosed, EveryOperationFails) {
    CIOSerialDevice port;
    std::uint8_t b = 0, buf[2] = {};
    std::uint32_t n = 0;
    EXPECT_FALSE(port.ReadByte(b));
    EXPECT_FALSE(port.WriteByte(1));
    EXPECT_FALSE(port.ReadBytes(buf, n, 0, 0));
    EXPECT_FALSE(port.Discard(32, n, 0, 20));
    EXPECT_FALSE(port.WriteBlock(buf, n));
    EXPECT_FALSE(port.WriteString("x"));
    EXPECT_FALSE(port.WriteHexEnd());
    EXPECT_FALSE(port.OpenAtBaud(4800));  // no name yet
}
