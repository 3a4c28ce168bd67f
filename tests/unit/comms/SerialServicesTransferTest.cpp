// Loads and sends of data records through the serial services, with the user messages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SerialServicesFixture.h"
#include "support/TempDir.h"

using namespace calvora;
using namespace calvora::test;
using namespace std::literals;

namespace {

// End record added after the data lines of every scripted load reply, and expected after every
// sent record.
const std::string kEnd(kHexEndRecord);

// The upload request of the 16-bit form for start..end with the PIN bytes.
std::string Upload(std::string_view pin, const char* range) {
    // Byte 0x07 opens the request and the two PIN bytes follow. Then come start and end as five
    // hex digits each and a CR, so 0x120..0x123 becomes "0012000123\r".
    return "\x07"s + std::string(pin) + range;
}

}  // namespace

TEST_F(SerialServicesTest, LoadOfTheActiveElementsIntoTheCallersBuffer) {
    // Four 2-byte elements at 0x0120; elements 1 and 2 are active: 0x0122-0x0125.
    TestBuffer& b = addRecord(7, 0x0120, 8, 2, 1, 2, 0);
    // The peer thread answers the speed change with code 2. It sends one data line and the end
    // record only if the request matches exactly; on a mismatch it sends nothing and the load
    // fails.
    peer.Run([](ScriptedEcu& p) {
        AnswerBaud(p, '\x02');
        if (p.Expect(Upload("\xFF\xFF", "0012200125\r"))) p.Send(EcuLine(0x122, 4) + kEnd);
    });
    // TransferData returns 0 on success. Join then makes sure the peer script has finished before
    // its side is checked.
    EXPECT_EQ(services.TransferData(0, 0), 0);
    peer.Join();
    // ECU memory holds each cell least significant byte first; the buffer most significant first.
    std::vector<std::uint8_t> expected(8, 0xEE);
    const auto loaded = EcuBytes(0x122, 4);
    // Each 2-byte pair is swapped: buffer byte 2 takes ECU byte 1 and byte 3 takes ECU byte 0, and
    // the same holds for the second element.
    const std::vector<std::uint8_t> cells = {loaded[1], loaded[0], loaded[3], loaded[2]};
    std::copy(cells.begin(), cells.end(), expected.begin() + 2);
    EXPECT_EQ(b.data, expected);
    EXPECT_TRUE(prompts.messages.empty());
    ASSERT_FALSE(prompts.progress.empty());
    // The progress window opens with a total of 100, and its last step before it closes is the
    // load message at 100.
    EXPECT_EQ(prompts.progress.front(), "begin:Copying Data:100");
    EXPECT_EQ(prompts.progress.back(), "end");
    EXPECT_EQ(prompts.progress[prompts.progress.size() - 2],
              "step:100:Loading data from the ECU...");
    // The load list is emptied again and the speeds are as before.
    EXPECT_TRUE(services.System()->LoadList().IsEmpty());
    EXPECT_EQ(services.System()->GetLoadSpeed(), 19200u);
}

TEST_F(SerialServicesTest, SendOfARecordAndAOneByteLoadWithoutWindow) {
    // Direction 1 makes this a send of three 1-byte elements, 0x300 to 0x302.
    TestBuffer& out = addRecord(1, 0x0300, 3, 1, 0, 2, 1);
    out.data = {0x11, 0x22, 0x33};
    peer.Run([&](ScriptedEcu& p) {
        AnswerBaud(p, '\x02');
        // A send opens with 0x08 and the PIN bytes, with no range text. The record follows as one
        // hex record line plus the end record, and the peer's "E" reply gives the 0 result.
        if (!p.Expect("\x08\xFF\xFF")) return;
        if (p.Expect(FormatHexRecord(0x300, out.data) + kEnd)) p.Send("E");
    });
    EXPECT_EQ(services.TransferData(0, 0), 0);
    peer.Join();
    EXPECT_EQ(prompts.progress.front(), "begin:Copying Data:100");
    // Releasing with the priority used at activation, which addRecord passes as 1, makes the
    // record idle, so the next transfer does not send it again.
    ASSERT_EQ(services.ReleaseRecord(1, 1), 0);

    // Cleared so windowShown below sees only the second transfer.
    prompts.progress.clear();
    TestBuffer& in = addRecord(2, 0x0040, 1, 1, 0, 0, 0);
    peer.Run([](ScriptedEcu& p) {
        AnswerBaud(p, '\x02');
        // A one-element load at 0x40, so start and end are the same address.
        if (p.Expect(Upload("\xFF\xFF", "0004000040\r"))) p.Send(EcuLine(0x40, 1) + kEnd);
    });
    EXPECT_EQ(services.TransferData(0, 0), 0);
    peer.Join();
    EXPECT_EQ(in.data, EcuBytes(0x40, 1));
    // This single-byte load runs without opening the progress window, unlike the loads above.
    EXPECT_FALSE(windowShown());
}

TEST_F(SerialServicesTest, NothingToTransfer) {
    // No records, an idle one, and one whose active range lies outside its buffer.
    TestBuffer& idle = addRecord(1, 0x10, 4, 1, 0, 3, 0);
    ASSERT_EQ(services.ReleaseRecord(1, 1), 0);
    // Elements 0..2 of 2 bytes would need offsets 0 to 5, beyond the 4-byte buffer, so this record
    // is skipped.
    addRecord(2, 0x10, 4, 2, 0, 2, 0);
    // Transfer reports Ignored when there is nothing to move. TransferData still returns 0 and
    // shows neither a window nor a message.
    EXPECT_EQ(services.Transfer(), SystemResult::Ignored);
    EXPECT_EQ(services.TransferData(0, 0), 0);
    EXPECT_FALSE(windowShown());
    EXPECT_TRUE(prompts.messages.empty());
    // Drain collects whatever reached the peer; the empty string means no request went out at all.
    EXPECT_EQ(peer.Drain(50), "");
    EXPECT_EQ(idle.data, std::vector<std::uint8_t>(4, 0xEE));
}

TEST_F(SerialServicesTest, PinRetryLoopKeepsThePin) {
    addRecord(3, 0x0120, 4, 1, 0, 3, 0);
    prompts.texts = {"12a4"s, "4321"s};  // the first is not a number and is asked again
    peer.Run([](ScriptedEcu& p) {
        AnswerBaud(p, '\x02');
        // With no PIN known yet, the request carries 0xFF 0xFF. The peer's "P" reply says the ECU
        // wants a PIN.
        if (!p.Expect(Upload("\xFF\xFF", "0012000123\r"))) return;
        p.Send("P");
        // After the PIN dialog the services change speed again and repeat the same request with
        // PIN 4321, which is 0x10E1, sent high byte first.
        AnswerBaud(p, '\x02');
        if (p.Expect(Upload("\x10\xE1", "0012000123\r"))) p.Send(EcuLine(0x120, 4) + kEnd);
    });
    EXPECT_EQ(services.TransferData(0, 0), 0);
    peer.Join();
    // The question is asked twice because the first answer is refused. No message is shown because
    // the retry succeeded.
    ASSERT_EQ(prompts.textPrompts.size(), 2u);
    EXPECT_EQ(prompts.textPrompts[0],
              "Please enter the correct PIN code to unlock the data in this device.");
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(services.IsPinEnabled());
    EXPECT_EQ(services.PinCode(), 4321);

    // Later transfers go with that PIN.
    ASSERT_EQ(services.ReleaseRecord(3, 1), 0);
    TestBuffer& out = addRecord(4, 0x0200, 2, 1, 0, 1, 1);
    peer.Run([&](ScriptedEcu& p) {
        AnswerBaud(p, '\x02');
        if (!p.Expect("\x08\x10\xE1")) return;
        if (p.Expect(FormatHexRecord(0x200, out.data) + kEnd)) p.Send("E");
    });
    EXPECT_EQ(services.TransferData(0, 0), 0);
    peer.Join();
}

TEST_F(SerialServicesTest, RefusalsShowTheirMessages) {
    struct Case {
        const char* name;
        std::vector<std::string> answer;  // after the upload request; empty: no baud answer
        int code;
        std::string message;
    };
    std::string badSum = EcuLine(0x120, 4);
    // Changing one character near the end of a good line makes it fail its check, which the
    // services report as code 3.
    badSum[badSum.size() - 3] ^= 1;
    const std::vector<Case> cases = {
        {"locked",
         {"L"},
         1,
         "THIS IS A PROTECTED ECU\n\nYou are not authorised to view or modify data in this "
         "unit\nusing this PC software and user profile.\n\nPlease contact your ECU supplier for "
         "further help."},
        {"PIN coded, PIN dialog cancelled",
         {"P"},
         2,
         "THIS ECU IS LOCKED WITH A PIN CODE\n\nYou must supply the correct code before you can "
         "view or modify data in this unit.\n\nPlease contact your ECU supplier for further "
         "help."},
        {"checksum",
         {badSum, kEnd},
         3,
         "CHECKSUM MISMATCH\n\nPlease check that the ECU is powered and correctly connected and "
         "try again."},
        {"busy",
         {"M"},
         5,
         "ECU IS BUSY\n\nThe ECU is busy and cannot transfer data. Please wait a few seconds and "
         "try again."},
        {"no answer to the speed change",
         {},
         6,
         "ECU FAILED TO RESPOND\n\nPlease check that the ECU is powered and correctly connected "
         "and try again."},
        {"a line outside the range",
         {EcuLine(0x120, 4), EcuLine(0x130, 4), kEnd},
         7,
         "DATA TRANSFER FAILED (unspecified reason, code 0200h)\n\nPlease check that the ECU is "
         "powered and correctly connected and try again."},
    };
    // One record serves all cases. A failed load leaves it untouched, so every case starts from
    // the 0xEE fill.
    TestBuffer& b = addRecord(5, 0x0120, 4, 1, 0, 3, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so each case sees exactly its own message.
        prompts.messages.clear();
        peer.Run([&](ScriptedEcu& p) {
            if (c.answer.empty()) {
                // The speed-change request is read and never answered, so no upload request
                // follows and the result is code 6.
                p.Expect("\x06");
                return;
            }
            AnswerBaud(p, '\x02');
            if (!p.Expect(Upload("\xFF\xFF", "0012000123\r"))) return;
            // The parts go out in order. In the last case the line at 0x130 lies outside
            // 0x120..0x123 and gives code 7.
            for (const auto& a : c.answer) p.Send(a);
        });
        EXPECT_EQ(services.TransferData(0, 0), c.code);
        peer.Join();
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text, c.message);
        EXPECT_EQ(prompts.messages[0].buttons, MessageButtons::Ok);
        // A failed load leaves the caller's data alone.
        EXPECT_EQ(b.data, std::vector<std::uint8_t>(4, 0xEE));
    }
}

TEST_F(SerialServicesTest, AFailedLoadIsNotHiddenByAGoodSend) {
    TestBuffer& in = addRecord(1, 0x0120, 4, 1, 0, 3, 0);
    TestBuffer& out = addRecord(2, 0x0200, 2, 1, 0, 1, 1);
    out.data = {0xA5, 0x5A};
    peer.Run([&](ScriptedEcu& p) {
        AnswerBaud(p, '\x02');
        if (!p.Expect(Upload("\xFF\xFF", "0012000123\r"))) return;
        // The load is refused as busy, yet the services still change speed and go on to the send.
        p.Send("M");
        AnswerBaud(p, '\x02');
        if (!p.Expect("\x08\xFF\xFF")) return;
        if (p.Expect(FormatHexRecord(0x200, out.data) + kEnd)) p.Send("E");
    });
    // Transfer returns the load's failure even though the later send got "E".
    EXPECT_EQ(services.Transfer(), SystemResult::MemoryAccessFail);
    peer.Join();
    EXPECT_EQ(in.data, std::vector<std::uint8_t>(4, 0xEE));
}

TEST_F(SerialServicesTest, FamilySpeedLimitsApplyToOneTransfer) {
    struct Case {
        const char* id;
        char loadCode;  // speed code asked for the load
        bool single;
    };
    // The batch speed code is set once for the whole loop.
    ASSERT_EQ(services.DoRequest("batch baud code", "5"), 1);  // 128000
    // The identifier's family decides the speed code asked for the load: 2 for #305, 3 for #620
    // and the batch code 5 for #999. Only #620 clears the single-download-session flag.
    for (const Case& c : std::vector<Case>{{"#305ab01x", '\x02', true},
                                           {"#620ab01x", '\x03', false},
                                           {"#999ab01x", '\x05', true}}) {
        SCOPED_TRACE(c.id);
        services.PortDevice()->SetIdentifier(c.id);
        addRecord(9, 0x0120, 4, 1, 0, 3, 0);
        peer.Run([&](ScriptedEcu& p) {
            AnswerBaud(p, c.loadCode);
            if (p.Expect(Upload("\xFF\xFF", "0012000123\r"))) p.Send(EcuLine(0x120, 4) + kEnd);
        });
        EXPECT_EQ(services.TransferData(0, 0), 0);
        peer.Join();
        EXPECT_EQ(services.System()->IsSingleDownloadSession(), c.single);
        // The stored speeds still read 128000 after each transfer, so a family limit affects only
        // that transfer.
        EXPECT_EQ(services.System()->GetLoadSpeed(), 128000u);
        EXPECT_EQ(services.System()->GetSendSpeed(), 128000u);
        // Release and delete let the next case create key 9 again.
        ASSERT_EQ(services.ReleaseRecord(9, 1), 0);
        ASSERT_EQ(services.DeleteRecord(9), 0);
    }
}

TEST_F(SerialServicesTest, TransferLogWrittenToTheSyslogFolder) {
    test::TempDir dir;
    // The folder is set before the transfer so that the load's entry and exit lines are written to
    // the log file there.
    services.SetSyslogFolder(dir.path() + "/syslog");
    addRecord(1, 0x0120, 4, 1, 0, 3, 0);
    peer.Run([](ScriptedEcu& p) {
        AnswerBaud(p, '\x02');
        if (p.Expect(Upload("\xFF\xFF", "0012000123\r"))) p.Send(EcuLine(0x120, 4) + kEnd);
    });
    EXPECT_EQ(services.TransferData(0, 0), 0);
    peer.Join();
    const std::string log = dir.read("syslog/ser[mapt].log");
    EXPECT_NE(log.find("->Entered Load Data"), std::string::npos);
    EXPECT_NE(log.find("<-Leaving Load Data"), std::string::npos);
}
