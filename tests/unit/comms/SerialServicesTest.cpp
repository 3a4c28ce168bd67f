// Named requests, immediate operations, refusals, code download and connection of the serial
// services.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SerialServicesFixture.h"
#include "settings/Settings.h"
#include "devices/VirtualECU.h"
#include "devices/SerialDevice.h"
#include "platform/SettingsStore.h"
#include "support/TempDir.h"

using namespace calvora;
using namespace calvora::test;
using namespace std::literals;

TEST_F(SerialServicesTest, NamedRequests) {
    // Record 42 is needed only so "set status blob" can find it; its buffer is unused.
    TestBuffer& status = addRecord(42, 0x1234, 1, 1, 0, 0, 0);
    (void)status;
    struct Case {
        const char* name;
        const char* value;
        int result;
        std::function<bool()> check;
    };
    CSerialServices& s = services;
    CIOSerialECUSystem& sys = *services.System();
    // Cases run in order on one services object, so each check sees what earlier cases left. "43"
    // names no record and turns the memory check off, and "restore pin state" brings back the PIN
    // kept by "save pin state". A result of 1 means handled and -1 an unknown name.
    const std::vector<Case> cases = {
        {"batch baud code", "3", 1,
         [&] { return s.LoadSendSpeed() == 38400 && sys.GetLoadSpeed() == 38400; }},
        {"batch baud code", "9", 1,
         [&] { return s.LoadSendSpeed() == 4800 && sys.GetSendSpeed() == 4800; }},
        {"batch baud code", "5", 1, [&] { return s.LoadSendSpeed() == 128000; }},
        {"set unlock", "K3y", 1, [&] { return s.HasSecurityKey() && sys.IsSecurityKeyEnabled(); }},
        {"release unlock", "", 1,
         [&] { return !s.HasSecurityKey() && !sys.IsSecurityKeyEnabled(); }},
        {"set status blob", "42", 1,
         [&] {
             // Record 42's address 0x1234 splits into page 0x12 (high byte) and offset 0x34 (low
             // byte).
             return s.IsMemoryCheckEnabled() && s.MemoryPage() == 0x12 && s.MemoryOffset() == 0x34;
         }},
        {"set status blob", "43", 1, [&] { return !s.IsMemoryCheckEnabled(); }},
        {"set status blob", "42", 1, [&] { return s.IsMemoryCheckEnabled(); }},
        {"null status blob", "", 1, [&] { return !s.IsMemoryCheckEnabled(); }},
        {"set pin code", "4660", 1,
         [&] { return s.IsPinEnabled() && s.PinCode() == 4660 && sys.IsPinEnabled(); }},
        {"save pin state", "", 1, [&] { return s.PinCode() == 4660; }},
        {"release pin code", "", 1,
         [&] { return !s.IsPinEnabled() && s.PinCode() == 0xFFFF && !sys.IsPinEnabled(); }},
        {"restore pin state", "", 1,
         // The system is not told on restore.
         [&] { return s.IsPinEnabled() && s.PinCode() == 4660 && !sys.IsPinEnabled(); }},
        {"code download source file", "/tmp/x.h86", 1,
         [&] { return s.CodeSourceFile() == "/tmp/x.h86"; }},
        {"code download transfer speed", "38400", 1,
         [&] { return s.CodeSpeed() == 38400 && sys.GetCodeSpeed() == 38400; }},
        {"boot block id", "bbx16702", 1, [&] { return s.BootBlockId() == "BBX16702"; }},
        {"special send code", "15", 1, [&] { return s.SpecialSendCode() == 15; }},
        {"special send string", "RF", 1, [&] { return s.SpecialSendString() == "RF"; }},
        {"special recieve code", "57", 1, [&] { return s.SpecialReceiveCode() == 57; }},
        {"special confirm code", "54", 1, [&] { return s.SpecialConfirmCode() == 54; }},
        {"special timeout", "2500", 1, [&] { return s.SpecialTimeout() == 2500; }},
        {"duplex stream", "enable", 1, [&] { return s.IsDuplexStream(); }},
        {"duplex stream", "Enable", 1, [&] { return !s.IsDuplexStream(); }},
        // Names are compared exactly; an unknown one changes nothing.
        {"Batch Baud Code", "1", -1, [&] { return s.LoadSendSpeed() == 128000; }},
        {"special receive code", "1", -1, [&] { return s.SpecialReceiveCode() == 57; }},
        {"", "", -1, [] { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.value);
        EXPECT_EQ(services.DoRequest(c.name, c.value), c.result);
        EXPECT_TRUE(c.check());
    }
    // None of these requests writes to the port.
    EXPECT_EQ(peer.Drain(30), "");
}

TEST_F(SerialServicesTest, PinAndSecurityRequestsOnTheWire) {
    struct Case {
        const char* name;
        const char* value;
        std::function<void(ScriptedEcu&)> ecu;
        int result;
    };
    // Fetch returns the PIN itself, or -1 when the ECU answers 0xFFFF or stays silent. Send
    // returns 0 on "H" and -1 on "?". Unlock returns 1 on "U", and lock returns 2 on "N".
    const std::vector<Case> cases = {
        {"fetch pin code", "",
         [](ScriptedEcu& p) {
             // The PIN arrives high byte first, so 0x12 0x34 gives 0x1234.
             if (p.Expect("\x05")) p.Send("\x12\x34");
         },
         0x1234},
        {"fetch pin code", "",
         [](ScriptedEcu& p) {
             if (p.Expect("\x05")) p.Send("\xFF\xFF");
         },
         -1},
        {"fetch pin code", "", [](ScriptedEcu& p) { p.Expect("\x05"); }, -1},
        {"send pin code", "4660",
         [](ScriptedEcu& p) {
             if (!p.Expect("\x04")) return;
             p.Send("P");
             // After 'P' the PIN goes out high byte first; 4660 is 0x1234.
             if (p.Expect("\x12\x34")) p.Send("H");
         },
         0},
        {"send pin code", "65535",
         [](ScriptedEcu& p) {
             if (!p.Expect("\x04")) return;
             p.Send("P");
             if (p.Expect("\xFF\xFF")) p.Send("?");
         },
         -1},
        {"ecu unlock", "A1B",
         [](ScriptedEcu& p) {
             if (!p.Expect("\x1E")) return;
             p.Send("S");
             // The literal is split so the escape \x01 does not take "A1B" as more hex digits.
             if (p.Expect("\x01"
                          "A1B"))
                 p.Send("U");
         },
         1},
        {"ecu lock", "A1B",
         [](ScriptedEcu& p) {
             if (!p.Expect("\x1E")) return;
             p.Send("S");
             // Lock differs from unlock only in the byte before the key, 0x02 instead of 0x01.
             if (p.Expect("\x02"
                          "A1B"))
                 p.Send("N");
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.Run(c.ecu);
        EXPECT_EQ(services.DoRequest(c.name, c.value), c.result);
        peer.Join();
    }
}

TEST_F(SerialServicesTest, QueriesAndIdentifier) {
    peer.Run([](ScriptedEcu& p) {
        // The literal is split because 'B' is a hex digit and would extend the escape.
        if (p.Expect("\x01"
                     "B"))
            p.Send("Rbbx16703\r");
        if (p.Expect("\x01"
                     "S"))
            p.Send("R00012345\r");
        if (p.Expect("\x0D")) p.Send("#305ab01x\r");
    });
    std::string text = "boot id?";
    EXPECT_EQ(services.DoQuery(text), 1);
    // The reply's leading 'R' and trailing CR are dropped and the text is returned as sent.
    // BootBlockId keeps it upper-cased.
    EXPECT_EQ(text, "bbx16703");
    EXPECT_EQ(services.BootBlockId(), "BBX16703");
    text = "serial?";
    EXPECT_EQ(services.DoQuery(text), 1);
    EXPECT_EQ(text, "00012345");
    std::string id;
    EXPECT_EQ(services.GetEcuIdentifier(id), 0);
    EXPECT_EQ(id, "#305ab01x");
    peer.Join();

    text = "what?";
    EXPECT_EQ(services.DoQuery(text), 1);
    // An unknown query still returns 1, with empty text.
    EXPECT_EQ(text, "");
    text = "serial?";
    // With the peer gone, a query returns 5 and the identifier read returns 2.
    EXPECT_EQ(services.DoQuery(text), 5);  // silence
    EXPECT_EQ(services.GetEcuIdentifier(id), 2);
}

TEST_F(SerialServicesTest, RawReadAndWrite) {
    peer.Run([](ScriptedEcu& p) {
        if (p.Expect("\x01\x02\x03")) p.Send("xyz");
    });
    const std::uint8_t out[] = {1, 2, 3};
    // The three bytes written are the ones the peer expects, and its answer is read back
    // unchanged.
    EXPECT_EQ(services.WriteRaw(3, out), 0);
    std::uint8_t in[4] = {};
    EXPECT_EQ(services.ReadRaw(3, in), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(in), 3), "xyz");
    peer.Join();
    // With no more input a read returns 3, and so does a read into a null buffer.
    EXPECT_EQ(services.ReadRaw(1, in), 3);  // nothing comes
    EXPECT_EQ(services.ReadRaw(1, nullptr), 3);
}

TEST_F(SerialServicesTest, RefusedWhileBusyAndWithoutDevice) {
    // Realtime running: the system is not idle.
    ASSERT_TRUE(services.System()->StartRealtime());
    addRecord(1, 0x10, 4, 1, 0, 3, 0);
    std::string text = "serial?";
    std::string id;
    std::uint8_t buffer[2] = {};
    // While realtime runs, transfers and long requests return busy codes (1 or 2) and the PIN
    // requests -1. The query returns 5, and the identifier and raw calls return 1. None of them
    // raises a prompt.
    EXPECT_EQ(services.TransferData(0, 0), 1);
    EXPECT_EQ(services.Transfer(), SystemResult::SystemBusy);
    EXPECT_EQ(services.DoRequest("erase start", ""), 2);
    EXPECT_EQ(services.DoRequest("special function start", ""), 2);
    EXPECT_EQ(services.DoRequest("code download start", ""), 2);
    EXPECT_EQ(services.DoRequest("fetch pin code", ""), -1);
    EXPECT_EQ(services.DoRequest("send pin code", "1"), -1);
    EXPECT_EQ(services.DoRequest("ecu unlock", "abc"), 2);
    EXPECT_EQ(services.DoQuery(text), 5);
    EXPECT_EQ(services.GetEcuIdentifier(id), 1);
    EXPECT_EQ(services.ReadRaw(2, buffer), 1);
    EXPECT_EQ(services.WriteRaw(2, buffer), 1);
    EXPECT_EQ(services.StartRealtimeData(), 1);
    EXPECT_TRUE(prompts.messages.empty());
    // Stopping realtime returns the system to Idle.
    EXPECT_EQ(services.StopRealtimeData(), 0);
    EXPECT_EQ(services.System()->GetState(), SystemState::Idle);

    // This object is never connected, so it has no system and each call returns its own refusal
    // code. Connect to a missing path fails with 1 and leaves System() null.
    CSerialServices none(nullptr, &prompts);
    text = "boot id?";
    EXPECT_EQ(none.TransferData(0, 0), 2);
    EXPECT_EQ(none.StartRealtimeData(), 2);
    EXPECT_EQ(none.StopRealtimeData(), 0);
    EXPECT_EQ(none.GetEcuIdentifier(id), 1);
    EXPECT_EQ(none.DoQuery(text), 5);
    EXPECT_EQ(none.DoRequest("code download start", ""), 2);
    EXPECT_EQ(none.DoRequest("erase start", ""), 2);
    EXPECT_EQ(none.ReadRaw(2, buffer), 1);
    EXPECT_EQ(none.Connect("/nonexistent/tty0", 0), 1);
    EXPECT_EQ(none.System(), nullptr);
}

TEST_F(SerialServicesTest, DeleteRecordInUse) {
    addRecord(5, 0x10, 2, 1, 0, 1, 0);
    // 2 means the record is in use, and it is kept. After ReleaseRecord the delete succeeds with
    // 0, and a second delete finds nothing and returns 1.
    EXPECT_EQ(services.DeleteRecord(5), 2);
    EXPECT_NE(services.FindRecord(5), nullptr);
    EXPECT_EQ(services.ReleaseRecord(5, 1), 0);
    EXPECT_EQ(services.DeleteRecord(5), 0);
    EXPECT_EQ(services.DeleteRecord(5), 1);
}

TEST_F(SerialServicesTest, CodeDownload) {
    test::TempDir dir;
    // A file that is not Intel HEX and a file that does not exist are both accepted as the source.
    // Each fails only when the download starts, with 3.
    ASSERT_EQ(services.DoRequest("code download source file", dir.write("bad.h86", "hello\r\n")),
              1);
    EXPECT_EQ(services.DoRequest("code download start", ""), 3);
    ASSERT_EQ(services.DoRequest("code download source file", dir.file("missing.h86")), 1);
    EXPECT_EQ(services.DoRequest("code download start", ""), 3);
    // A data download without its block registered finds no data and sends nothing.
    EXPECT_EQ(services.DoRequest("data download start", ""), 2);
    EXPECT_EQ(peer.Drain(50), "");
    EXPECT_FALSE(windowShown());

    const std::vector<std::string> lines = {":021000001234A8", ":011002005598"};
    ASSERT_EQ(services.DoRequest(
                  "code download source file",
                  dir.write("code.h86", lines[0] + "\r\n" + lines[1] + "\r\n:00000001FF\r\n")),
              1);
    // An eight-character boot block: the old flash protocol with a handshake per line.
    ASSERT_EQ(services.DoRequest("boot block id", "bb000001"), 1);
    struct Case {
        const char* name;
        char permission;
        char eraseAnswer;
        std::string handshakes;
        int result;
    };
    // The results are 1 when done, 7 for a refused erase, 8 for an unconfirmed one, 17 for a
    // checksum and 16 for silence. The handshakes '1' and 0xFF come back as their own values, 49
    // and 255.
    for (const Case& c : std::vector<Case>{{"done", 'F', '0', "00", 1},
                                           {"erase refused", 'L', 0, "", 7},
                                           {"erase not confirmed", 'F', 'X', "", 8},
                                           {"write protected", 'F', '0', "01", '1'},
                                           {"checksum", 'F', '0', "C", 17},
                                           {"boot loader status", 'F', '0', "0\xFF", 0xFF},
                                           {"silent", 'F', '0', "", 16}}) {
        SCOPED_TRACE(c.name);
        prompts.progress.clear();
        peer.Run([&](ScriptedEcu& p) {
            if (!p.Expect("\x13")) return;
            p.Send(std::string(1, c.permission));
            // The erase answer follows only after permission 'F' and the "Flash" request.
            if (c.permission != 'F' || !p.Expect("Flash")) return;
            p.Send(std::string(1, c.eraseAnswer));
            // Only '0' confirms the erase; any other answer ends the script before the speed
            // change.
            if (c.eraseAnswer != '0') return;
            AnswerBaud(p, '\x04');  // 57600
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (!p.Expect(lines[i] + "\r\n")) return;
                // A missing handshake leaves the system waiting, which gives the silent case.
                if (i >= c.handshakes.size()) return;
                p.Send(c.handshakes.substr(i, 1));
                if (c.handshakes[i] != '0') return;
            }
            p.Expect(std::string(kHexEndRecord));
        });
        EXPECT_EQ(services.DoRequest("code download start", ""), c.result);
        peer.Join();
        ASSERT_FALSE(prompts.progress.empty());
        // The progress window opens in every case, refusals included, and the loaded code lines
        // are cleared after each attempt.
        EXPECT_EQ(prompts.progress.front(), "begin:Sending ECU Software:100");
        EXPECT_TRUE(services.System()->CodeLines().empty());
    }
}

TEST_F(SerialServicesTest, EraseAndSpecialFunction) {
    peer.Run([](ScriptedEcu& p) {
        if (!p.Expect("\x0B")) return;
        p.Send("Y");
        if (p.Expect("G")) p.Send("S");
    });
    EXPECT_EQ(services.DoRequest("erase start", ""), 1);
    peer.Join();
    EXPECT_EQ(prompts.progress.front(), "begin:Erasing Data:100");

    for (auto [name, value] : {std::pair{"special send code", "15"},
                               {"special confirm code", "54"},
                               {"special send string", "RF"},
                               {"special recieve code", "57"},
                               {"special timeout", "500"}}) {
        // The special function is set up by name, and each request returns 1.
        ASSERT_EQ(services.DoRequest(name, value), 1);
    }
    for (char confirmation : {'9', '?'}) {
        peer.Run([&](ScriptedEcu& p) {
            if (!p.Expect("\x0F")) return;
            p.Send("6");
            if (p.Expect("RF")) p.Send(std::string(1, confirmation));
        });
        // Confirmation '9' returns 1; '?' returns 2.
        EXPECT_EQ(services.DoRequest("special function start", ""), confirmation == '9' ? 1 : 2);
        peer.Join();
    }
}

TEST_F(SerialServicesTest, RealtimeSetupAndKnob) {
    // The system takes the knob's raw value from the record's second byte on, as GetMappingKnobRaw
    // shows.
    TestBuffer& knob = addRecord(1, 0x0050, 3, 1, 0, 2, 0, RecordMode::Knob);
    knob.data = {0, 0x12, 0x34};
    ASSERT_EQ(services.DoRequest("duplex stream", "enable"), 1);
    ASSERT_EQ(services.StartRealtimeData(), 0);
    EXPECT_EQ(services.System()->GetState(), SystemState::Realtime);
    EXPECT_TRUE(services.System()->IsMappingKnobActive());
    EXPECT_EQ(services.System()->GetMappingKnobRaw(), knob.data.data() + 1);
    EXPECT_TRUE(services.System()->IsNotifyPerFrame());
    // The knob goes out every pass: 0x1D, raw[1], raw[0], their sum.
    EXPECT_EQ(peer.Read(4, 2000), "\x1D\x34\x12\x46"s);
    // A change made under the record's lock goes out with a later pass.
    {
        std::lock_guard lock(knob.lock);
        knob.data[1] = 0x01;
        knob.data[2] = 0x02;
    }
    bool changed = false;
    // Up to 20 frames are read because passes already under way still carry the old value. The new
    // frame's sum is 0x02 + 0x01 = 0x03.
    for (int i = 0; i < 20 && !changed; ++i) changed = peer.Read(4, 2000) == "\x1D\x02\x01\x03"s;
    EXPECT_TRUE(changed);
    EXPECT_EQ(services.StopRealtimeData(), 0);
    EXPECT_EQ(services.System()->GetState(), SystemState::Idle);

    // With duplex turned off by "off", realtime starts without the knob.
    ASSERT_EQ(services.DoRequest("duplex stream", "off"), 1);
    ASSERT_EQ(services.StartRealtimeData(), 0);
    EXPECT_FALSE(services.System()->IsMappingKnobActive());
    EXPECT_EQ(services.StopRealtimeData(), 0);
}

// The requires expression is evaluated at compile time and is true only if RemoveRealtimeClients
// can be called on the given type.
template <typename System>
constexpr bool kTakesClients = requires(System& s) {
    s.RemoveRealtimeClients();
};

TEST_F(SerialServicesTest, RealtimeRecordsAsClients) {
    // Whether the ECU system takes realtime clients decides whether realtime can start.
    constexpr bool kClients = kTakesClients<CIOSystem>;
    TestBuffer& value = addRecord(3, 0x0120, 2, 2, 0, 0, 0, RecordMode::Realtime);
    const int started = services.StartRealtimeData();
    // if constexpr compiles only the branch for the detected capability.
    if constexpr (kClients) {
        EXPECT_EQ(started, 0);
        EXPECT_EQ(services.System()->GetState(), SystemState::Realtime);
    } else {
        EXPECT_EQ(started, 2);
        EXPECT_EQ(services.System()->GetState(), SystemState::Idle);
    }
    EXPECT_EQ(services.StopRealtimeData(), 0);
    EXPECT_EQ(services.System()->GetState(), SystemState::Idle);

    // The record's container holds the value as streamed; an update of its tick reaches the
    // caller's buffer and the owner.
    CCommsDataRecord* record = services.FindRecord(3);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->blob.Size(), 2u);
    EXPECT_EQ(record->ranges.TotalBytes(), 2u);
    EXPECT_EQ(record->ranges.GetAt(0)->GetStart(), 0x0120u);
    const std::uint8_t bytes[] = {0x12, 0x34};
    // Tick 77 marks this update. OnRealtimeUpdate(76) leaves the owner untouched, while 77 copies
    // the bytes and tick to the caller's buffer and counts one update.
    ASSERT_TRUE(record->blob.Update(0, bytes, 2, 77));
    services.OnRealtimeUpdate(76);
    EXPECT_EQ(owner.updates, 0);
    services.OnRealtimeUpdate(77);
    EXPECT_EQ(value.data, (std::vector<std::uint8_t>{0x12, 0x34}));
    EXPECT_EQ(value.tick, 77u);
    EXPECT_EQ(owner.updates, 1);
}

TEST(SerialServicesConnect, ComPortsThroughTheSettingsAndBaudCodes) {
    ScriptedEcu peer;
    ASSERT_TRUE(peer.Ok());
    test::TempDir dir;
    SettingsStore store(dir.file("settings.ini"));
    // "COM3" resolves through the settings to the pseudo-terminal's path.
    ASSERT_TRUE(store.SetText(kSettingsKeyPath, "COM3", peer.Path()));
    CSerialServices services(nullptr, nullptr,
                             [&store](const std::string& n) { return ResolveComPort(store, n); });
    // Codes 0 to 5 pick the base baud in order, and code 6 gives 4800, as code 0 does.
    for (auto [code, baud] : {std::pair{0, 4800u},
                              {1, 9600u},
                              {2, 19200u},
                              {3, 38400u},
                              {4, 57600u},
                              {5, 128000u},
                              {6, 4800u}}) {
        SCOPED_TRACE(code);
        // The PIN is set before each Connect so the check below shows that the reconnect cleared
        // it.
        ASSERT_EQ(services.DoRequest("set pin code", "77"), 1);
        ASSERT_EQ(services.Connect("COM3", code), 0);
        EXPECT_EQ(services.BaseBaud(), baud);
        EXPECT_EQ(services.System()->GetBaseBaud(), baud);
        EXPECT_EQ(services.PortDevice()->GetPortPath(), peer.Path());
        EXPECT_EQ(services.PortDevice()->GetState(), DeviceState::Ready);
        // Connecting resets the settings.
        EXPECT_FALSE(services.IsPinEnabled());
    }
    ASSERT_TRUE(store.SetText(kSettingsKeyPath, "COM4", dir.file("no-such-tty")));
    // A name that resolves to a missing file fails with 1 and leaves no system; a plain path still
    // connects.
    EXPECT_EQ(services.Connect("COM4", 0), 1);
    EXPECT_EQ(services.System(), nullptr);
    EXPECT_EQ(services.Connect(peer.Path(), 0), 0);
    // After Disconnect both the system and the port name are gone.
    EXPECT_EQ(services.Disconnect(), 0);
    EXPECT_EQ(services.System(), nullptr);
    EXPECT_EQ(services.PortName(), "");
}

TEST(SerialDevice, ForwardsToItsServices) {
    ScriptedEcu peer;
    ASSERT_TRUE(peer.Ok());
    CORVVirtualECU ecu;
    CSerialDevice* device = nullptr;
    // The first call returns 0. A second device with the same name returns 1, and a port that
    // cannot open returns 2; only the first device is added.
    ASSERT_EQ(AddSerialDevice(ecu, "ECU 1", peer.Path(), 0, nullptr, {}, &device), 0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(AddSerialDevice(ecu, "ECU 1", peer.Path(), 0, nullptr, {}), 1);
    EXPECT_EQ(AddSerialDevice(ecu, "ECU 2", "/nonexistent/tty0", 0, nullptr, {}), 2);
    EXPECT_EQ(ecu.devices.size(), 1u);
    EXPECT_TRUE(device->IsSerial());
    EXPECT_TRUE(device->isEcu);
    EXPECT_EQ(device->path, peer.Path());
    // The request passes through to the device's serial services.
    EXPECT_EQ(device->DoRequest("batch baud code", "2"), 1);
    EXPECT_EQ(device->Serial().LoadSendSpeed(), 19200u);
    EXPECT_EQ(device->DoRequest("no such request", ""), -1);

    peer.Run([](ScriptedEcu& p) {
        if (p.Expect("\x0D")) p.Send("#510dm01a\r");
    });
    // The read is addressed by device name and leaves the identifier on the device.
    EXPECT_EQ(ecu.ReadIdentifier("ECU 1"), 0);
    peer.Join();
    EXPECT_EQ(device->identifier, "#510dm01a");
}
