// The RS232 ECU system's operations against a scripted ECU on a pseudo-terminal.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "SerialECUPeer.h"
#include "comms/IOCommsLogger.h"
#include "comms/IOSerialECUSystem.h"
#include "comms/IntelHexLine.h"
#include "support/TempDir.h"

using namespace calvora;
using calvora::test::ScriptedEcu;
using namespace std::literals;

namespace {

// The byte the test ECU holds at an address.
std::uint8_t Pattern(std::uint32_t address) {
    // Multiplying by 7 before the XOR gives neighbouring addresses different bytes, and the cast
    // keeps the low eight bits. So Pattern(0) is 0x5A, Pattern(1) is 0x5D and Pattern(0x30) is
    // 0x150 ^ 0x5A, cut to 0x0A. A byte stored at the wrong offset therefore shows up in a
    // comparison.
    return static_cast<std::uint8_t>((address * 7) ^ 0x5A);
}

std::vector<std::uint8_t> PatternBytes(std::uint32_t address, std::uint32_t count) {
    std::vector<std::uint8_t> out;
    // Each byte is taken at its own absolute address, so PatternBytes(0x10, 16) equals the tail of
    // PatternBytes(0, 0x20). A range sent in several lines therefore compares equal to the same
    // range in one piece.
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(Pattern(address + i));
    return out;
}

std::string Line(std::uint16_t address, std::uint8_t count) {
    // The record carries the pattern at its own address, so it is what a faithful ECU would send
    // for that span. The count is 8-bit, so one line holds at most 255 bytes.
    return FormatHexRecord(address, PatternBytes(address, count));
}

// Kept as a std::string so it can be joined to lines and compared with what the peer reads.
const std::string kEnd(kHexEndRecord);

// The ECU's side of a speed change to the given code.
void AnswerBaud(ScriptedEcu& p, char code) {
    // The acknowledgement goes out only after the speed-change request arrives. The result of
    // expecting the code is ignored here.
    if (p.Expect("\x06")) p.Send("B");
    p.Expect(std::string(1, code));
}

bool HasEvent(const CIOCommsLogger& log, std::string_view text) {
    // Any substring of any logged event counts, so a case can name just the distinctive part of a
    // longer log line.
    for (const auto& e : log.Events()) {
        if (e.text.find(text) != std::string::npos) return true;
    }
    return false;
}

// One object plays both watcher roles, so a single AddRealtimeWatcher call observes both frames
// and errors.
class Watcher : public CIOTransactionWatcher, public CIORealtimeWatcher {
  public:
    void OnRealtimeUpdate(std::uint32_t) override { ++updates; }
    void OnRealtimeError(IOSystemResult result) override { error = result; }
    // These are atomics because the test thread polls them through WaitFor while the realtime loop
    // reports. The tick argument is ignored; only the number of calls is counted.
    std::atomic<int> updates{0};
    // Holds the last error reported. Zero means none so far, which the silence test waits on.
    std::atomic<IOSystemResult> error{0};
};

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 3000ms) {
    // The deadline is fixed once at entry, so limit bounds the whole wait rather than each sleep.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        // The predicate is tested before the deadline, so a condition that turns true at the last
        // moment still counts. A zero limit checks it once.
        if (std::chrono::steady_clock::now() > end) return false;
        // Polling every 2 ms needs no signal from the code under test.
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class SerialSystem : public testing::Test {
  protected:
    void SetUp() override {
        // Every later step needs the pseudo-terminal, and a fatal failure in SetUp skips the test
        // body.
        ASSERT_TRUE(peer.Ok());
        ASSERT_TRUE(device.SetPortName(peer.Path()));
        // The device is set Ready before SetDevice. ImmediateOperations shows that a device in
        // another state is reported as NoDevice.
        device.SetState(DeviceState::Ready);
        ASSERT_TRUE(system.SetDevice(&device));
        // Byte logging starts before either object gets the log, so every byte written or read is
        // there for the HasEvent and masking checks.
        log.Start(LogBytes);
        system.SetLog(&log);
        device.SetLog(&log);
        ASSERT_TRUE(system.SetTimings(0, 2000, 8000));  // no pause after a confirmed download
    }
    void TearDown() override {
        // Realtime is stopped before the peer is joined, so the system no longer drives the port
        // while the script is waited on. Tests that never started realtime still make this call.
        system.StopRealtime();
        peer.Join();
    }
    // A load list of one range with room for its bytes.
    void LoadRange(std::uint16_t segment, std::uint16_t start, std::uint16_t end) {
        CIOAddressRangeList list;
        CIOAddressRange range;
        // The end is inclusive: 0x0000 to 0x002F covers the 0x30 bytes the load test copies back.
        ASSERT_TRUE(range.Set(DataClass::Ram, segment, start, end, false));
        list.Add(&range, 0);
        // The list is cleared first, so each pass of a loop loads only its own range.
        ASSERT_TRUE(system.ClearLoadList());
        ASSERT_TRUE(system.AddLoadRanges(list));
    }

    ScriptedEcu peer;
    CIOCommsLogger log;
    CIOSerialECUDevice device;
    CIOSerialECUSystem system;
};

}  // namespace

TEST_F(SerialSystem, LoadOfARangeAcrossHexLines) {
    struct Case {
        const char* name;
        std::vector<std::string> answer;
        IOSystemResult result;
        const char* logLine;
        std::vector<std::uint8_t> loaded = {};  // the range afterwards, when it matters
    };
    // Nothing of a short line is stored: its bytes stay as they were (0xFF).
    std::vector<std::uint8_t> withoutSecondLine = PatternBytes(0, 0x30);
    // Offsets 0x10 to 0x1F are the span of the second line.
    std::fill(withoutSecondLine.begin() + 0x10, withoutSecondLine.begin() + 0x20, 0xFF);
    std::string noCr = Line(0x10, 16);
    // The record ends in CR LF, so erasing the character two from the end removes the CR and
    // leaves the LF.
    noCr.erase(noCr.size() - 2, 1);  // LF without CR
    // After a good line of other bytes, so stale bytes in the line buffer would show.
    std::string shortLine = Line(0x10, 16).substr(0, 13) + "\r\n";
    std::string badSum = Line(0x10, 16);
    // size() - 3 is the last checksum character before CR LF. Flipping its low bit changes that
    // character and leaves the rest of the line as it was.
    badSum[badSum.size() - 3] ^= 1;
    // Each case gets a fresh load list and a restarted log in the loop below, so its log line and
    // loaded bytes are its own.
    const std::vector<Case> cases = {
        {"complete", {Line(0, 16), Line(0x10, 16), Line(0x20, 16), kEnd}, 0, "End of block."},
        {"lines of odd lengths",
         {Line(0, 5), Line(5, 18), Line(0x17, 18), Line(0x29, 7), kEnd},
         0,
         "End of block."},
        {"a gap",
         {Line(0, 16), Line(0x20, 16), kEnd},
         SystemResult::MissingData,
         "Missing block from 0010h to 001Fh"},
        {"end record before the range is complete",
         {Line(0, 16), kEnd},
         SystemResult::MissingData,
         "Missing block from 0010h to 002Fh"},
        {"a line outside the range",
         {Line(0, 16), Line(0x10, 16), Line(0x20, 16), Line(0x30, 16), kEnd},
         SystemResult::BadResponse,
         "Line 0030h-003Fh lies outside the block."},
        {"a line without CR",
         {Line(0, 16), noCr, Line(0x20, 16), kEnd},
         SystemResult::BadResponse,
         "Bad line (status 0020h)."},
        {"a line that ends before its checksum",
         {Line(0, 16), shortLine, Line(0x20, 16), kEnd},
         SystemResult::BadResponse | SystemResult::MissingData,
         "Line ends before its checksum.",
         withoutSecondLine},
        {"noise before the end record",
         {Line(0, 16), Line(0x10, 16), Line(0x20, 16), "\r\n" + kEnd},
         SystemResult::BadResponse,
         "Bad line (status 0008h)."},
        {"a checksum error",
         {Line(0, 16), badSum, Line(0x20, 16), kEnd},
         SystemResult::ChecksumFail | SystemResult::MissingData,
         "Checksum error."},
        {"PIN coded", {"P"}, SystemResult::PinCoded, "PIN coded."},
        {"locked", {"L"}, SystemResult::SecurityLocked, "Security locked."},
        {"busy", {"M"}, SystemResult::MemoryAccessFail, "Memory access fail."},
        {"silent", {}, SystemResult::Timeout, "Timeout during load."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadRange(0, 0x0000, 0x002F);
        // The script runs while RunLoadData blocks here and is joined afterwards. It returns at
        // the first unmet expectation, so a wrong request ends it instead of being answered.
        peer.Run([&](ScriptedEcu& p) {
            AnswerBaud(p, '\x02');
            if (!p.Expect("\x07")) return;
            // The literal is split because a hex escape takes every hex digit that follows it:
            // "\xFF00000" would be one escape. With no PIN set, the two bytes before the addresses
            // are 0xFF 0xFF; the next test puts the PIN there.
            if (!p.Expect("\xFF\xFF"
                          "00000"
                          "0002F\r"))
                return;
            // Lines go out back to back, even after one the system will reject, so each case shows
            // what the system does with the rest of the stream.
            for (const auto& line : c.answer) p.Send(line);
        });
        // Results combine flags with |, so a short line reports both BadResponse and MissingData.
        EXPECT_EQ(system.RunLoadData(), c.result);
        peer.Join();
        EXPECT_TRUE(HasEvent(log, c.logLine));
        // The port is closed after every load, whatever its result.
        EXPECT_FALSE(device.IsOpen());
        if (!c.loaded.empty()) {
            CIOAddressRangeList wanted;
            wanted.AddSpan(DataClass::Ram, 0, 0, 0x30);
            std::vector<std::uint8_t> bytes(0x30);
            ASSERT_TRUE(system.CopyLoadedData(wanted, bytes.data(), bytes.size()));
            EXPECT_EQ(bytes, c.loaded);
        } else if (c.result == 0 || c.result == SystemResult::BadResponse) {
            CIOAddressRangeList wanted;
            wanted.AddSpan(DataClass::Ram, 0, 0, 0x30);
            std::vector<std::uint8_t> bytes(0x30);
            ASSERT_TRUE(system.CopyLoadedData(wanted, bytes.data(), bytes.size()));
            EXPECT_EQ(bytes, PatternBytes(0, 0x30));
        }
        // Resetting and restarting the log per case keeps HasEvent from matching a line left by an
        // earlier case.
        log.Reset();
        log.Start(LogBytes);
    }
}

TEST_F(SerialSystem, LoadFromAnotherSegmentWithPin) {
    // With a PIN set, the request carries 0x12 0x34 where the first test had 0xFF 0xFF.
    ASSERT_TRUE(system.SetPinCode(true, 0x1234));
    LoadRange(1, 0x0000, 0x000F);
    peer.Run([](ScriptedEcu& p) {
        AnswerBaud(p, '\x02');
        if (!p.Expect("\x16")) return;
        // Segment 1 changes the request byte and widens each address to eight hex digits, with the
        // segment in the upper four: "00010000" to "0001000F".
        if (!p.Expect("\x12\x34"
                      "00010000"
                      "0001000F\r"))
            return;
        // One Send holds both records, so the system has to split the stream into records itself.
        p.Send(Line(0, 16) + kEnd);
    });
    EXPECT_EQ(system.RunLoadData(), 0u);
    peer.Join();
    CIOAddressRangeList wanted;
    // The copy names segment 1, the segment the range was loaded into.
    wanted.AddSpan(DataClass::Ram, 1, 0, 16);
    std::vector<std::uint8_t> bytes(16);
    ASSERT_TRUE(system.CopyLoadedData(wanted, bytes.data(), bytes.size()));
    EXPECT_EQ(bytes, PatternBytes(0, 16));
    // The PIN went out masked.
    for (const auto& e : log.Events()) {
        // Masking is checked both ways: no PIN byte appears as "W> 12" or "W> 34", and at least
        // one "W> **" entry exists.
        EXPECT_EQ(e.text.find("W> 12"), std::string::npos) << e.text;
        EXPECT_EQ(e.text.find("W> 34"), std::string::npos) << e.text;
    }
    EXPECT_TRUE(HasEvent(log, "W> **"));

    std::vector<std::uint8_t> small(8);
    // A buffer of 8 bytes for a 16-byte span is refused.
    EXPECT_FALSE(system.CopyLoadedData(wanted, small.data(), small.size()));
}

TEST_F(SerialSystem, MemoryCheckBeforeALoad) {
    ASSERT_TRUE(system.SetMemoryCheck(true, 7, 0x22));
    struct Case {
        const char* name;
        std::string statuses;  // one answer per poll
        IOSystemResult result;
    };
    // The s suffix keeps the embedded NUL; a plain literal would end the first status string at
    // its 0x00.
    for (const auto& c : std::vector<Case>{{"busy, then free", "\x10\x20\x00"s, 0},
                                           {"running out", "\x14"s, SystemResult::DefaultedData}}) {
        SCOPED_TRACE(c.name);
        LoadRange(0, 0x0000, 0x000F);
        peer.Run([&](ScriptedEcu& p) {
            // The peer answers one status per poll. The system polls again after 0x10 and 0x20,
            // loads after 0x00, and stops with DefaultedData after 0x14.
            for (char status : c.statuses) {
                // sv is used because the request holds a 0x00, where a C-string comparison would
                // stop. The last two bytes are the 7 and 0x22 given to SetMemoryCheck.
                if (!p.Expect("\x15\x00\x07\x22"sv)) return;
                p.Send(std::string(1, status));
            }
            // After a refusing status no load follows, so the script ends there.
            if (c.result != 0) return;
            AnswerBaud(p, '\x02');
            if (p.Expect("\x07") && p.Expect("\xFF\xFF"
                                             "00000"
                                             "0000F\r")) {
                p.Send(Line(0, 16) + kEnd);
            }
        });
        EXPECT_EQ(system.RunLoadData(), c.result);
        peer.Join();
    }
}

TEST_F(SerialSystem, SendInOneOrSeveralDownloadSessions) {
    CIOAddressRangeList list;
    list.AddSpan(DataClass::Ram, 0, 0x0100, 40);  // two lines: 32 + 8 bytes
    list.AddSpan(DataClass::Ram, 0, 0x0200, 4);
    list.AddSpan(DataClass::Ram, 0, 0x0300, 1);
    std::vector<std::uint8_t> data;
    for (auto [address, count] : {std::pair{0x100u, 40u}, {0x200u, 4u}, {0x300u, 1u}}) {
        auto bytes = PatternBytes(address, count);
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    // One byte short of the 45 bytes the three spans need (40 + 4 + 1), so the list is refused.
    EXPECT_FALSE(system.AddSendRanges(list, data.data(), data.size() - 1));
    ASSERT_TRUE(system.AddSendRanges(list, data.data(), data.size()));

    for (bool single : {true, false}) {
        SCOPED_TRACE(single ? "single session" : "a session per range");
        system.SetSingleDownloadSession(single);
        peer.Run([&](ScriptedEcu& p) {
            const std::vector<std::vector<std::string>> ranges = {
                {Line(0x100, 32), Line(0x120, 8)}, {Line(0x200, 4)}, {Line(0x300, 1)}};
            for (std::size_t i = 0; i < ranges.size(); ++i) {
                // In one session only the first range opens with the speed change and request;
                // otherwise each range does.
                if (i == 0 || !single) {
                    AnswerBaud(p, '\x02');
                    if (!p.Expect("\x08\xFF\xFF")) return;
                }
                for (const auto& line : ranges[i]) {
                    if (!p.Expect(line)) return;
                }
                // Likewise the end record and its "E" confirmation close only the last range in
                // one session, and every range otherwise.
                if (i + 1 == ranges.size() || !single) {
                    if (!p.Expect(kEnd)) return;
                    p.Send("E");
                }
            }
        });
        EXPECT_EQ(system.RunSendData(), 0u);
        peer.Join();
        // Nothing more arrives within 50 ms, so the system sent no extra request or record after
        // the last confirmation.
        EXPECT_EQ(peer.Drain(50), "");
    }

    const std::string dump = system.DumpLists(false, false, false);
    // The dump starts with the load list header and the save list follows. The 40-byte span from
    // 0x0100 appears with its inclusive end, 0x0100 + 39 = 0x0127.
    EXPECT_EQ(dump.find("LOAD DATA LIST:\n\n"), 0u);
    EXPECT_NE(dump.find("\nSAVE DATA LIST:\n\n"), std::string::npos);
    EXPECT_NE(dump.find("0100h to 0127h"), std::string::npos);
}

TEST_F(SerialSystem, SendRefusals) {
    CIOAddressRangeList list;
    list.AddSpan(DataClass::Ram, 0, 0x0100, 4);
    const std::uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_TRUE(system.AddSendRanges(list, data, 4));
    system.SetSingleDownloadSession(true);
    // The single record the ECU should receive, built from the four bytes just registered.
    const std::string record = FormatHexRecord(0x100, data);
    struct Case {
        const char* name;
        std::string requestAnswer, confirmation;
        IOSystemResult result;
    };
    for (const auto& c : std::vector<Case>{{"locked", "L", "", SystemResult::SecurityLocked},
                                           {"PIN coded", "P", "", SystemResult::PinCoded},
                                           {"checksum", "", "C", SystemResult::ChecksumFail},
                                           {"flash", "", "F", SystemResult::WriteFail},
                                           {"odd answer", "", "?", SystemResult::BadResponse},
                                           {"no confirmation", "", "", SystemResult::Timeout}}) {
        SCOPED_TRACE(c.name);
        peer.Run([&](ScriptedEcu& p) {
            AnswerBaud(p, '\x02');
            if (!p.Expect("\x08\xFF\xFF")) return;
            // A non-empty answer to the request is a refusal and ends the script. Silence is taken
            // as consent, and the system goes on to the record.
            p.Send(c.requestAnswer);
            if (!c.requestAnswer.empty()) return;
            // The confirmation follows the end record; an empty one leaves the system to time out.
            if (p.Expect(record) && p.Expect(kEnd)) p.Send(c.confirmation);
        });
        EXPECT_EQ(system.RunSendData(), c.result);
        peer.Join();
    }

    // 16-bit records cannot reach another segment: refused before the port is touched.
    CIOAddressRangeList far;
    far.AddSpan(DataClass::Ram, 2, 0x0100, 4);
    ASSERT_TRUE(system.ClearSendList());
    ASSERT_TRUE(system.AddSendRanges(far, data, 4));
    // The refusal comes before any byte goes out, as the empty Drain shows.
    EXPECT_EQ(system.RunSendData(), SystemResult::InvalidParameters);
    EXPECT_EQ(peer.Drain(50), "");
    EXPECT_TRUE(HasEvent(log, "<-Cannot send to segment 0002h with 16-bit records."));

    ASSERT_TRUE(system.ClearSendList());
    // An empty send list is refused with InvalidParameters too.
    EXPECT_EQ(system.RunSendData(), SystemResult::InvalidParameters);
    EXPECT_TRUE(HasEvent(log, "<-No bytes to send?"));
}

TEST_F(SerialSystem, ImmediateOperations) {
    peer.Run([](ScriptedEcu& p) {
        // The reply ends in CR, which is dropped from the returned identifier.
        if (p.Expect("\x0D")) p.Send("#XYZ00042\r");
    });
    std::string id;
    EXPECT_EQ(system.ReadIdentifier(id), 0u);
    peer.Join();
    EXPECT_EQ(id, "#XYZ00042");
    // The identifier is also kept on the system after the read.
    EXPECT_EQ(system.GetDeviceIdentifier(), "#XYZ00042");
    EXPECT_FALSE(device.IsOpen());

    peer.Run([](ScriptedEcu& p) {
        // sv keeps the 0x00. The address 0x1234 goes out high byte first.
        if (p.Expect("\x15\x00\x12\x34\x35"sv)) p.Send("\xCD\xAB");
    });
    std::uint16_t word = 0;
    EXPECT_EQ(system.ReadWord(0x1234, word), 0u);
    peer.Join();
    // The reply comes low byte first: 0xCD then 0xAB make 0xABCD.
    EXPECT_EQ(word, 0xABCD);

    const std::uint8_t value[] = {0xB2, 0xA1};
    peer.Run([&](ScriptedEcu& p) {
        // The value goes out as a two-byte record, low byte first, after the same three-byte
        // request a data send uses. So 0xA1B2 becomes B2 A1 at 0x1234.
        if (p.Expect("\x08\xFF\xFF")) p.Expect(FormatHexRecord(0x1234, value) + kEnd);
    });
    EXPECT_EQ(system.WriteValue(0x1234, 0xA1B2, 2), 0u);
    peer.Join();
    // 0x10000 does not fit a 16-bit record address, and a size of 5 is refused; both return
    // InvalidParameters.
    EXPECT_EQ(system.WriteValue(0x10000, 1, 1), SystemResult::InvalidParameters);
    EXPECT_EQ(system.WriteValue(0x10, 1, 5), SystemResult::InvalidParameters);

    peer.Run([](ScriptedEcu& p) {
        if (!p.Expect("\x0F")) return;
        p.Send("6");
        if (p.Expect("RF")) p.Send("9");
    });
    // 15 is the request byte 0x0F. The reply '6', the string "RF" and the confirmation '9' then
    // follow in that order.
    EXPECT_EQ(system.SendImmediateCommand(15, '6', "RF", '9', 500), 0u);
    peer.Join();

    // A failed command reports the ECU's silence; a device that is not ready is not used.
    EXPECT_EQ(system.ReadIdentifier(id), SystemResult::NoResponse);
    device.SetState(DeviceState::Lost);
    EXPECT_EQ(system.ReadIdentifier(id), SystemResult::NoDevice);
    // Only the request from the silent call reached the port; nothing was written through the Lost
    // device.
    EXPECT_EQ(peer.Drain(50), "\x0D");
}

TEST_F(SerialSystem, EraseAndCodeDownload) {
    // Each erase tells how far it came: a refusal and an unconfirmed erase are told apart.
    struct EraseCase {
        bool newStyle;
        char permission;
        std::string answer;  // empty: the ECU never confirms
        IOSystemResult result;
        CodeEraseStage stage;
    };
    ASSERT_TRUE(system.SetEraseTimeouts(300, 8000));
    // Old style confirms an erase with '0' and new style with 'E', so a new-style '0' is a
    // BadResponse. The stage tells a refusal after 'L' apart from an erase that got permission but
    // no valid confirmation.
    for (const auto& c : std::vector<EraseCase>{
             {false, 'F', "0", 0, CodeEraseStage::Erased},
             {true, 'F', "E", 0, CodeEraseStage::Erased},
             {true, 'F', "0", SystemResult::BadResponse, CodeEraseStage::Erasing},
             {false, 'F', "", SystemResult::Timeout, CodeEraseStage::Erasing},
             {false, 'L', "", SystemResult::SecurityLocked, CodeEraseStage::Refused}}) {
        SCOPED_TRACE(std::string(c.newStyle ? "new style, " : "old style, ") + c.permission +
                     c.answer);
        system.SetFlashProtocol(c.newStyle, false);
        peer.Run([&](ScriptedEcu& p) {
            if (!p.Expect("\x13")) return;
            p.Send(std::string(1, c.permission));
            // The system sends "Flash" and waits for the erase answer only after permission 'F'.
            if (c.permission == 'F' && p.Expect("Flash")) p.Send(c.answer);
        });
        EXPECT_EQ(system.RunEraseCode(), c.result);
        peer.Join();
        EXPECT_EQ(system.GetCodeEraseStage(), c.stage);
    }

    test::TempDir dir;
    const std::vector<std::string> lines = {":021000001234A8", ":011002005598", ":00000001FF"};
    ASSERT_TRUE(system.LoadCodeFile(
        dir.write("code.h86", lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n"), true));
    struct SendCase {
        bool newStyle;
        std::string handshakes;
        IOSystemResult result;
        std::uint8_t lastHandshake;
    };
    // In old style the ECU returns one character after each line, and '0' means go on. Any other
    // character ends the send, is kept as the last handshake and sets the result: '1' WriteFail,
    // '2' NoProgramVoltage, 'C' ChecksumFail. New style returns no handshakes, so the last one
    // stays 0.
    for (const auto& c : std::vector<SendCase>{{false, "00", 0, 0},
                                               {false, "01", SystemResult::WriteFail, '1'},
                                               {false, "2", SystemResult::NoProgramVoltage, '2'},
                                               {false, "C", SystemResult::ChecksumFail, 'C'},
                                               {true, "", 0, 0}}) {
        SCOPED_TRACE(c.handshakes);
        system.SetFlashProtocol(c.newStyle, false);
        peer.Run([&](ScriptedEcu& p) {
            AnswerBaud(p, '\x04');  // 57600
            for (std::size_t i = 0; i < 2; ++i) {
                if (!p.Expect(lines[i] + "\r\n")) return;
                // New style reads no handshake and moves straight to the next line.
                if (c.newStyle) continue;
                p.Send(c.handshakes.substr(i, 1));
                // A handshake other than '0' ends the send, so the script stops expecting lines.
                if (c.handshakes[i] != '0') return;
            }
            p.Expect(kEnd);
        });
        EXPECT_EQ(system.RunSendCode(), c.result);
        peer.Join();
        EXPECT_EQ(system.GetLastHandshake(), c.lastHandshake);
    }
}

TEST_F(SerialSystem, DataEraseAndCommands) {
    peer.Run([](ScriptedEcu& p) {
        if (!p.Expect("\x0B")) return;
        p.Send("Y");
        if (p.Expect("G")) p.Send("S");
    });
    EXPECT_EQ(system.RunEraseData(), 0u);
    peer.Join();

    // Before SetCommand the call fails with InvalidParameters and a log line.
    EXPECT_EQ(system.RunSendCommand(), SystemResult::InvalidParameters);
    EXPECT_TRUE(HasEvent(log, "<-Command sequence not setup?"));

    // The codes are numbers: 15 is the request byte 0x0F, while 54 and 57 are ASCII '6' and '9',
    // the reply and confirmation the script uses.
    ASSERT_TRUE(system.SetCommand(15, 54, "RF", 57, 1000));
    struct Case {
        std::string reply, confirmation;
        IOSystemResult result;
    };
    // A wrong confirmation and a wrong reply both give BadResponse. After a wrong reply the script
    // does not wait for "RF".
    for (const auto& c : std::vector<Case>{{"6", "9", 0},
                                           {"6", "X", SystemResult::BadResponse},
                                           {"?", "", SystemResult::BadResponse}}) {
        SCOPED_TRACE(c.reply + c.confirmation);
        peer.Run([&](ScriptedEcu& p) {
            if (!p.Expect("\x0F")) return;
            p.Send(c.reply);
            if (c.reply == "6" && p.Expect("RF")) p.Send(c.confirmation);
        });
        EXPECT_EQ(system.RunSendCommand(), c.result);
        peer.Join();
    }
}

TEST_F(SerialSystem, UnlockBeforeATransfer) {
    ASSERT_TRUE(system.SetSecurityKey(true, "k3Y"));
    struct Case {
        const char* name;
        std::string answer;  // the ECU's answer to 0x1E
        IOSystemResult result;
    };
    // An empty answer means no security system, and the load goes on without the key.
    for (const auto& c : std::vector<Case>{{"unlocked", "S", 0}, {"no security system", "", 0}}) {
        SCOPED_TRACE(c.name);
        LoadRange(0, 0, 3);
        peer.Run([&](ScriptedEcu& p) {
            if (!p.Expect("\x1E")) return;
            p.Send(c.answer);
            if (c.answer == "S") {
                // The key follows a 0x01 byte, and "U" confirms the unlock.
                if (!p.Expect("\x01k3Y")) return;
                p.Send("U");
            }
            AnswerBaud(p, '\x02');
            if (p.Expect("\x07") && p.Expect("\xFF\xFF"
                                             "00000"
                                             "00003\r")) {
                p.Send(Line(0, 4) + kEnd);
            }
        });
        EXPECT_EQ(system.RunLoadData(), c.result);
        peer.Join();
    }
    for (const auto& e : log.Events()) {
        // Neither the whole key nor its characters quoted one by one appear in any event.
        EXPECT_EQ(e.text.find("k3Y"), std::string::npos) << e.text;
        EXPECT_EQ(e.text.find("'k'"), std::string::npos) << e.text;
    }
    // The unlock action and the key's three bytes went out masked at the command speed (the
    // upload requests' PIN bytes follow at the load speed).
    int masked = 0;
    // The count covers masked writes at 4800: the unlock byte plus three key bytes, from the
    // "unlocked" case only.
    for (const auto& e : log.Events()) masked += e.text.find("@4800  W> **") != std::string::npos;
    EXPECT_EQ(masked, 4);
}

namespace {

// The ranges of a client of count bytes from a 16-bit address.
CIOAddressRangeList Ranges(std::uint16_t start, std::uint32_t count) {
    CIOAddressRangeList list;
    CIOAddressRange range;
    // SetByLength takes a byte count where Set takes an inclusive end. Its result is not checked
    // here.
    range.SetByLength(DataClass::Ram, 0, start, count, false);
    list.Add(&range, 0);
    return list;
}

}  // namespace

TEST_F(SerialSystem, RealtimeLoopReadsFramesAndSendsTheKnob) {
    CBlob word(2);
    CBlob byte(1);
    // The two clients, a 2-byte word at 0x0110 and a byte at 0x0140, are both fed by one 3-byte
    // answer per pass.
    ASSERT_TRUE(system.AddRealtimeClient(&word, Ranges(0x0110, 2), 0, 1, {}));
    ASSERT_TRUE(system.AddRealtimeClient(&byte, Ranges(0x0140, 1), 0, 1, {}));
    system.SetNotifyPerFrame(true);
    system.SetMappingKnob(true, nullptr);
    Watcher watcher;
    ASSERT_TRUE(system.AddRealtimeWatcher(&watcher));
    std::atomic<int> passes{0};
    peer.Run([&](ScriptedEcu& p) {
        // The page is selected once, in the first request.
        if (!p.Expect("\x15\x00\x01\x10\x23\x40"sv)) return;
        p.Send("\x12\x34\x56");
        // After each answer comes the knob frame 0x1D, 0x80, 0x00 and their sum 0x80; with no raw
        // source given to SetMappingKnob, these fixed bytes go out.
        if (!p.Expect("\x1D\x80\x00\x80"sv)) return;
        while (!p.Stopping()) {
            // A read that gets nothing within 100 ms returns empty, so the loop keeps checking
            // Stopping and ends when the test joins.
            const std::string request = p.Read(3, 100);
            if (request.empty()) continue;
            if (request != "\x10\x23\x40") {
                ADD_FAILURE() << "request " << test::Hex(request);
                return;
            }
            // The third byte alternates between 0x57 and 0x56, so the byte client sees changing
            // values while the word stays 0x1234.
            p.Send(passes % 2 ? "\x12\x34\x56" : "\x12\x34\x57");
            if (!p.Expect("\x1D\x80\x00\x80"sv)) return;
            ++passes;
        }
    });
    ASSERT_TRUE(system.StartRealtime());
    CBlob other(1);
    // Clients can be neither added nor removed while realtime runs.
    EXPECT_FALSE(system.AddRealtimeClient(&other, Ranges(0x0150, 1), 0, 1, {}));  // not now
    EXPECT_FALSE(system.RemoveRealtimeClients());
    EXPECT_TRUE(WaitFor([&] { return passes >= 4; }));
    system.StopRealtime();
    peer.Join();
    EXPECT_EQ(watcher.error.load(), 0u);
    // With notify per frame on, four passes give at least four updates.
    EXPECT_GE(watcher.updates.load(), 4);

    // Last ECU byte first.
    EXPECT_EQ(word.Snapshot(), (std::vector<std::uint8_t>{0x34, 0x12}));
    const auto value = byte.Snapshot();
    ASSERT_EQ(value.size(), 1u);
    // Either value may be the last one stored, depending on where StopRealtime cut the loop.
    EXPECT_TRUE(value[0] == 0x56 || value[0] == 0x57);
    // A non-zero tick shows the loop updated the word's blob.
    EXPECT_NE(word.Tick(), 0u);
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(SerialSystem, RealtimeSilenceEndsTheLoop) {
    CBlob value(1);
    ASSERT_TRUE(system.AddRealtimeClient(&value, Ranges(0x0020, 1), 0, 1, {}));
    Watcher watcher;
    ASSERT_TRUE(system.AddRealtimeWatcher(&watcher));
    ASSERT_TRUE(system.StartRealtime());
    // With no script nothing answers, and the loop reports Timeout to the watcher.
    EXPECT_TRUE(WaitFor([&] { return watcher.error.load() != 0; }));
    system.StopRealtime();
    EXPECT_EQ(watcher.error.load(), SystemResult::Timeout);
    // Exactly one request reached the port: the loop ended after the first silence.
    EXPECT_EQ(peer.Drain(50), "\x15\x00\x00\x20"sv);
    EXPECT_EQ(watcher.updates.load(), 0);
    EXPECT_EQ(value.Tick(), 0u);
}
