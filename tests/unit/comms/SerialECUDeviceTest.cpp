// The ECU command set against a scripted ECU on a pseudo-terminal.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SerialECUPeer.h"
#include "comms/IOCommsLogger.h"
#include "comms/IOSerialECUDevice.h"

using namespace calvora;
using calvora::test::ScriptedEcu;
using namespace std::literals;

namespace {

// Each event counts at most once, however often part occurs in its text, because the
// found/not-found test adds 0 or 1.
int CountEvents(const CIOCommsLogger& log, std::string_view part) {
    int n = 0;
    for (const auto& e : log.Events()) n += e.text.find(part) != std::string::npos;
    return n;
}

// Each test gets its own pseudo-terminal peer, logger and device, and the device is opened at 4800
// on the peer's slave path before the test body runs.
class SerialECU : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peer.Ok());
        ASSERT_TRUE(ecu.SetPortName(peer.Path()));
        // Logging starts and is attached before OpenAtBaud, so every byte exchanged after opening
        // is recorded; the secrecy checks scan those events.
        log.Start(LogBytes);
        ecu.SetLog(&log);
        ASSERT_TRUE(ecu.OpenAtBaud(4800));
    }
    void TearDown() override {
        // Ending any running script first lets its Expect calls finish, with failures reported,
        // while the device still holds the line open.
        peer.Join();
        ecu.SetLog(nullptr);
        ecu.Close();
    }
    ScriptedEcu peer;
    CIOCommsLogger log;
    CIOSerialECUDevice ecu;
};

}  // namespace

// Each case scripts the ECU to wait for a lone carriage return and then answer; "silent" and "only
// our own byte back" give different results (NoResponse and Timeout).
TEST_F(SerialECU, IdentifyAnswers) {
    struct Case {
        const char* name;
        std::string answer;
        IOPortResult result;
        std::string identifier;
    };
    const std::vector<Case> cases = {
        {"good", "#ABC12345\r", PortResult::Success, "#ABC12345"},
        {"short", "#ABC1", PortResult::ShortResponse, ""},
        {"not starting with #", "XABC12345\r", PortResult::InvalidResponse, ""},
        {"silent", "", PortResult::NoResponse, ""},
        {"only our own byte back", "\r", PortResult::Timeout, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the stored identifier keeps the "good" case's value from satisfying the later
        // cases, which expect it empty.
        ecu.SetIdentifier("");
        peer.Run([&](ScriptedEcu& p) {
            if (p.Expect("\x0D")) p.Send(c.answer);
        });
        std::string id;
        // Identify runs while the script thread answers; joining afterwards makes sure the peer
        // has finished before the results are checked.
        EXPECT_EQ(ecu.Identify(id), c.result);
        peer.Join();
        EXPECT_EQ(id, c.identifier);
        EXPECT_EQ(ecu.GetIdentifier(), c.identifier);
    }
}

// Bytes already arriving before a command make Identify report PortBusy without writing; once
// closed, each command reports NoPort.
TEST_F(SerialECU, StreamingEcuIsBusyAndClosedPortHasNoPort) {
    peer.Send(std::string(40, 'x'));  // the ECU is streaming at us
    std::string id;
    EXPECT_EQ(ecu.Identify(id), PortResult::PortBusy);
    // Drain returns once the line has been quiet for 50 ms, so an empty result shows that Identify
    // wrote nothing.
    EXPECT_EQ(peer.Drain(50), "");  // nothing was sent into the stream

    ecu.Close();
    EXPECT_EQ(ecu.Identify(id), PortResult::NoPort);
    EXPECT_EQ(ecu.DownloadRequest(0xFFFF), PortResult::NoPort);
}

// The command is 0x01 followed by 'S' or 'B', and a good answer starts with 'R'. In the binary
// case the expected text matches the four bytes after 'R' read little-endian, 0x00003039 = 12345,
// padded to eight digits.
TEST_F(SerialECU, SerialNumberAndBootBlockIdentifier) {
    struct Case {
        const char* name;
        char which;
        std::string answer;
        IOPortResult result;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"digits", 'S', "R12345678\r", PortResult::Success, "12345678"},
        {"binary", 'S', std::string("R\x39\x30\x00\x00\x01\x02\x03\x04", 9), PortResult::Success,
         "00012345"},
        {"short", 'S', "R1234", PortResult::ShortResponse, ""},
        {"unsupported", 'S', "?", PortResult::NoSupport, ""},
        {"silent", 'S', "", PortResult::NoResponse, ""},
        {"boot block", 'B', "RBB073-AX\r", PortResult::Success, "BB073-AX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.Run([&](ScriptedEcu& p) {
            if (p.Expect(std::string{'\x01', c.which})) p.Send(c.answer);
        });
        std::string text;
        const IOPortResult r =
            c.which == 'S' ? ecu.ReadSerialNumber(text) : ecu.ReadBootBlockIdentifier(text);
        peer.Join();
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(text, c.text);
    }
    // The stored serial number is the binary case's; the later failing reads and the boot block
    // read leave it unchanged.
    EXPECT_EQ(ecu.GetSerialNumber(), "00012345");
}

// Rates in the table with a nonzero code map to codes 1 to 5. 4800, 115200, 14400 and 0 map to 0,
// and IncreaseBaud(115200) below is refused.
TEST(SerialECUCodes, BaudCodes) {
    const std::vector<std::pair<std::uint32_t, std::uint8_t>> table = {
        {9600, 1}, {19200, 2},  {38400, 3}, {57600, 4}, {128000, 5},
        {4800, 0}, {115200, 0}, {0, 0},     {14400, 0}};
    for (const auto& [baud, code] : table) EXPECT_EQ(BaudCode(baud), code) << baud;
}

TEST_F(SerialECU, IncreaseBaud) {
    // An unknown rate is refused before anything goes out.
    EXPECT_EQ(ecu.IncreaseBaud(115200), PortResult::ParametersInvalid);
    EXPECT_EQ(peer.Drain(50), "");

    // For 128000 the ECU gets 0x06, answers 'B', then receives BaudCode(128000) = 5 as one byte.
    peer.Run([](ScriptedEcu& p) {
        if (p.Expect("\x06")) p.Send("B");
        p.Expect("\x05");
    });
    EXPECT_EQ(ecu.IncreaseBaud(128000), PortResult::Success);
    peer.Join();
    EXPECT_EQ(ecu.GetBaudRate(), 128000u);

    // A command marked "at 4800" goes back to 4800 first; an ECU without the command answers
    // something else.
    peer.Run([](ScriptedEcu& p) {
        if (p.Expect("\x06")) p.Send("?");
    });
    // A pseudo-terminal passes bytes regardless of the speed set, so the script sees the same
    // bytes after the switch to 128000.
    EXPECT_EQ(ecu.IncreaseBaud(19200), PortResult::NoSupport);
    peer.Join();
    EXPECT_EQ(ecu.GetBaudRate(), 4800u);
}

TEST_F(SerialECU, IncreaseBaudWhosePortCannotFollowHasNoPort) {
    // The ECU switches, then the line goes: the port cannot change speed any more.
    peer.Run([](ScriptedEcu& p) {
        if (p.Expect("\x06")) p.Send("B");
        // 19200 has code 2; the hang-up comes right after that byte, before the device changes
        // speed.
        if (p.Expect("\x02")) p.HangUp();
    });
    EXPECT_EQ(ecu.IncreaseBaud(19200), PortResult::NoPort);
}

// The exchange is 0x1E, answer 'S', then 0x01 (unlock) or 0x02 (lock) plus the three-character
// key, then 'U' or 'L'.
TEST_F(SerialECU, UnlockLockAndSecurityCodesStaySecret) {
    struct Case {
        const char* name;
        bool lock;
        std::string first, second;  // the ECU's two answers
        IOPortResult result;
    };
    const std::vector<Case> cases = {
        {"unlock", false, "S", "U", PortResult::Success},
        {"lock", true, "S", "L", PortResult::Success},
        {"unlock refused", false, "S", "X", PortResult::InvalidResponse},
        {"no security system", false, "?", "", PortResult::InvalidResponse},
        {"silent", false, "", "", PortResult::NoResponse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.Run([&](ScriptedEcu& p) {
            if (!p.Expect("\x1E")) return;
            p.Send(c.first);
            // After any first answer other than 'S' the device sends nothing more, so the script
            // stops here.
            if (c.first != "S") return;
            if (p.Expect(std::string(c.lock ? "\x02" : "\x01") + "K9z")) p.Send(c.second);
        });
        EXPECT_EQ(c.lock ? ecu.SecurityLock("K9z") : ecu.SecurityUnlock("K9z"), c.result);
        peer.Join();
    }
    // A two-character key and a seven-character code are refused without any exchange; the
    // three-character ones above are accepted.
    EXPECT_EQ(ecu.SecurityUnlock("K9"), PortResult::ParametersInvalid);
    EXPECT_EQ(ecu.SetSecurityCode("toolong"), PortResult::ParametersInvalid);

    // Setting a code is 0x1A, answer 'A', the code sent twice in a row, then 'E'.
    peer.Run([](ScriptedEcu& p) {
        if (!p.Expect("\x1A")) return;
        p.Send("A");
        if (p.Expect("Q7wQ7w")) p.Send("E");
    });
    EXPECT_EQ(ecu.SetSecurityCode("Q7w"), PortResult::Success);
    peer.Join();

    struct ReadCase {
        std::string frame;
        IOPortResult result;
        std::string code;
    };
    // A read frame is 'A', the code twice and 'E'. Copies that differ or a cut-off frame give
    // InvalidResponse and leave code empty.
    for (const auto& c : std::vector<ReadCase>{{"AQ7wQ7wE", PortResult::Success, "Q7w"},
                                               {"AQ7wQ7xE", PortResult::InvalidResponse, ""},
                                               {"AQ7w", PortResult::InvalidResponse, ""}}) {
        SCOPED_TRACE(c.frame);
        peer.Run([&](ScriptedEcu& p) {
            if (p.Expect("\x1BS")) p.Send(c.frame);
        });
        std::string code;
        EXPECT_EQ(ecu.ReadSecurityCode(code), c.result);
        peer.Join();
        EXPECT_EQ(code, c.code);
    }

    // Neither the key nor the codes appear in the log, as bytes or as characters.
    for (const auto& e : log.Events()) {
        // The bytes are checked both as quoted characters and as spaced hex; " 4B" and " 51" are
        // 'K' and 'Q'.
        for (const char* secret : {"'K'", "'9'", "'z'", "'Q'", "'7'", "'w'", " 4B", " 51"}) {
            EXPECT_EQ(e.text.find(secret), std::string::npos) << e.text;
        }
    }
    // The masked "**" entries show the secret bytes were logged as masked, not left out of the
    // log.
    EXPECT_GT(CountEvents(log, "W> **"), 10);
    EXPECT_GT(CountEvents(log, "<R  **"), 8);
}

TEST_F(SerialECU, PinCodes) {
    // The PIN goes out high byte first: 0x1234 is sent as 12 34 after 0x04 and the answer 'P'. 'H'
    // accepts it and 'N' gives InvalidResponse.
    peer.Run([](ScriptedEcu& p) {
        if (!p.Expect("\x04")) return;
        p.Send("P");
        if (p.Expect("\x12\x34")) p.Send("H");
    });
    EXPECT_EQ(ecu.SendPinCode(0x1234), PortResult::Success);
    peer.Join();

    peer.Run([](ScriptedEcu& p) {
        if (!p.Expect("\x04")) return;
        p.Send("P");
        // The sv literal keeps the leading NUL byte, which a plain char pointer would end at.
        if (p.Expect("\x00\x07"sv)) p.Send("N");
    });
    EXPECT_EQ(ecu.SendPinCode(7), PortResult::InvalidResponse);
    peer.Join();

    peer.Run([](ScriptedEcu& p) {
        // ReadPinCode sends 0x05 and takes two bytes high first, so AB CD gives 0xABCD. Only one
        // byte gives NoResponse.
        if (p.Expect("\x05")) p.Send("\xAB\xCD");
    });
    std::uint16_t pin = 0;
    EXPECT_EQ(ecu.ReadPinCode(pin), PortResult::Success);
    peer.Join();
    EXPECT_EQ(pin, 0xABCD);

    peer.Run([](ScriptedEcu& p) {
        if (p.Expect("\x05")) p.Send("\xAB");
    });
    EXPECT_EQ(ecu.ReadPinCode(pin), PortResult::NoResponse);
    peer.Join();

    for (const auto& e : log.Events()) {
        for (const char* secret : {" 12", " 34", " AB", " CD"}) {
            EXPECT_EQ(e.text.find(secret), std::string::npos) << e.text;
        }
    }
    // ... and every PIN byte is there, masked: two sends of two, reads of two and of one.
    EXPECT_EQ(CountEvents(log, "W> **"), 4);
    EXPECT_EQ(CountEvents(log, "<R  **"), 3);
}

TEST_F(SerialECU, TransferRequests) {
    // Upload request, 16-bit form: five digits per address; silence means accepted.
    peer.Run([](ScriptedEcu& p) {
        p.Expect("\x07");
        // After 0x07 the third argument goes out as two bytes, then each address as five hex
        // digits (0x1000 as "01000", 0x1FFF as "01FFF") and a carriage return.
        p.Expect(
            "\xFF\xFF"
            "0100001FFF\r");
    });
    EXPECT_EQ(ecu.UploadRequest16(0x1000, 0x1FFF, 0xFFFF), PortResult::Success);
    peer.Join();

    peer.Run([](ScriptedEcu& p) {
        p.Expect("\x16");
        // The 32-bit form uses 0x16, sends the argument 1 as 00 01, and writes each address as
        // eight digits.
        p.Expect(
            "\x00\x01"
            "0002000000020FFF\r"sv);
    });
    EXPECT_EQ(ecu.UploadRequest32(0x20000, 0x20FFF, 1), PortResult::Success);
    peer.Join();
    // A start address above the end address is refused.
    EXPECT_EQ(ecu.UploadRequest16(0x20, 0x10, 0xFFFF), PortResult::ParametersInvalid);

    struct Case {
        std::string answer;
        IOPortResult result;
    };
    // DownloadRequest sends 0x08 FF FF. Silence means success, 'L', 'P' and 'M' each map to their
    // own result, and anything else is invalid.
    for (const auto& c : std::vector<Case>{{"", PortResult::Success},
                                           {"L", PortResult::SecurityLocked},
                                           {"P", PortResult::PinCoded},
                                           {"M", PortResult::Busy},
                                           {"?", PortResult::InvalidResponse}}) {
        SCOPED_TRACE(c.answer);
        peer.Run([&](ScriptedEcu& p) {
            if (p.Expect("\x08\xFF\xFF")) p.Send(c.answer);
        });
        EXPECT_EQ(ecu.DownloadRequest(0xFFFF), c.result);
        peer.Join();
    }

    // An erase confirmed with 'F' is followed by "Flash" and two 0x02 bytes; 'L' instead stops it
    // with SecurityLocked.
    peer.Run([](ScriptedEcu& p) {
        if (p.Expect("\x13")) p.Send("F");
        p.Expect("Flash\x02\x02");
    });
    EXPECT_EQ(ecu.FlashEraseRequest(true), PortResult::Success);
    peer.Join();
    peer.Run([](ScriptedEcu& p) {
        if (p.Expect("\x13")) p.Send("L");
    });
    EXPECT_EQ(ecu.FlashEraseRequest(false), PortResult::SecurityLocked);
    peer.Join();

    peer.Run([](ScriptedEcu& p) {
        // The data erase needs 'Y' after 0x0B; the device then sends 'G'.
        if (p.Expect("\x0B")) p.Send("Y");
        p.Expect("G");
    });
    EXPECT_EQ(ecu.DataEraseRequest(), PortResult::Success);
    peer.Join();
}

// 0% gives the midpoint 0x8000, and ±100% give 0xFFC0 and 0x0040, 0x7FC0 either side. ±250% give
// the same words as ±100%.
TEST(SerialECUCodes, MappingKnobValues) {
    const std::vector<std::pair<float, std::uint16_t>> table = {
        {0.0f, 0x8000},    {100.0f, 0xFFC0}, {-100.0f, 0x0040}, {250.0f, 0xFFC0},
        {-250.0f, 0x0040}, {50.0f, 0xBFC0},  {-50.0f, 0x3FC0}};
    for (const auto& [percent, value] : table) {
        EXPECT_EQ(MappingKnobValue(percent), value) << percent;
    }
}

TEST_F(SerialECU, MappingKnobOnTheWire) {
    struct Case {
        float percent;
        std::string wire;
    };
    // The wire form is 0x1D, the value high byte first, then the low byte of the two bytes' sum:
    // 0xFF + 0xC0 = 0x1BF gives 0xBF.
    for (const auto& c : std::vector<Case>{{0.0f, "\x1D\x80\x00\x80"s},
                                           {100.0f, "\x1D\xFF\xC0\xBF"},
                                           {-100.0f, "\x1D\x00\x40\x40"s}}) {
        SCOPED_TRACE(c.percent);
        peer.Run([&](ScriptedEcu& p) { p.Expect(c.wire); });
        EXPECT_EQ(ecu.SendMappingKnob(c.percent), PortResult::Success);
        peer.Join();
    }
    // The raw value is given low byte first and sent high byte first, with check byte 0x12 + 0x34
    // = 0x46.
    const std::uint8_t raw[2] = {0x34, 0x12};
    peer.Run([](ScriptedEcu& p) { p.Expect("\x1D\x12\x34\x46"); });
    EXPECT_EQ(ecu.SendMappingKnobRaw(raw), PortResult::Success);
    peer.Join();
    EXPECT_EQ(ecu.SendMappingKnobRaw(nullptr), PortResult::ParametersInvalid);
}

TEST_F(SerialECU, BootstrapLoader) {
    // Type 0 starts with 0xE7 and patches bytes 20 and 21, low byte first. Type 1 starts with 0xE6
    // and patches bytes 22 and 23. Type 2 is not built.
    std::uint8_t loader[32] = {};
    ASSERT_TRUE(BuildBootstrapLoader(0, 0x1000, loader));
    EXPECT_EQ(loader[0], 0xE7);
    EXPECT_EQ(loader[20], 0xFF);  // 0x1000 - 0x0A01 = 0x05FF
    EXPECT_EQ(loader[21], 0x05);
    EXPECT_EQ(loader[31], 0x00);
    ASSERT_TRUE(BuildBootstrapLoader(1, 0x1000, loader));
    EXPECT_EQ(loader[0], 0xE6);
    EXPECT_EQ(loader[22], 0xFF);  // 0x1000 + 0xFF = 0x10FF
    EXPECT_EQ(loader[23], 0x10);
    EXPECT_EQ(loader[30], 0xCC);
    EXPECT_FALSE(BuildBootstrapLoader(2, 0x1000, loader));

    // SendBootstrapLoader refuses type 2 and address 0 before writing anything.
    EXPECT_EQ(ecu.SendBootstrapLoader(2, 10), PortResult::NoSupport);
    EXPECT_EQ(ecu.SendBootstrapLoader(0, 0), PortResult::ParametersInvalid);
    BuildBootstrapLoader(0, 0x0A01, loader);  // the patched length is 0
    const std::string expected(reinterpret_cast<const char*>(loader), 32);
    // The device sends exactly the 32 bytes that BuildBootstrapLoader produces for the same
    // arguments.
    peer.Run([&](ScriptedEcu& p) { p.Expect(expected); });
    EXPECT_EQ(ecu.SendBootstrapLoader(0, 0x0A01), PortResult::Success);
    peer.Join();
}

TEST_F(SerialECU, BytesAndReplies) {
    peer.Run([](ScriptedEcu& p) {
        // The request is 0x15, the page as two bytes and the address. The one-byte answer 0x5A
        // comes back as 0x805A.
        if (p.Expect("\x15\x00\x07\x22"sv)) p.Send("\x5A");
    });
    std::uint16_t value = 0;
    EXPECT_EQ(ecu.ReadByteAt(7, 0x22, value), PortResult::Success);
    peer.Join();
    EXPECT_EQ(value, 0x805A);

    const std::uint8_t request[] = {0x10, 0x23, 0x12};
    std::uint8_t replies[3] = {};
    peer.Run([](ScriptedEcu& p) {
        if (p.Expect("\x10\x23\x12")) p.Send("\x01\x02");
    });
    // Three request bytes but only two replies gives ShortResponse.
    EXPECT_EQ(ecu.SendBytesGetReplies(request, replies, 200), PortResult::ShortResponse);
    peer.Join();
    EXPECT_EQ(ecu.SendBytesGetReplies({}, replies, 200), PortResult::ParametersInvalid);
}
