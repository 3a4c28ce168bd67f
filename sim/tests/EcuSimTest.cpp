// Drives calvora-ecusim from the program's side of the serial line.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "SimClient.h"

namespace calvora::sim::test {
namespace {

using namespace std::chrono_literals;

struct Line {
    uint8_t count = 0;
    uint16_t address = 0;
    uint8_t type = 0;
    Bytes data;
    bool checksumOk = false;
};

// Independent reading of the ECU's Intel HEX output.
std::vector<Line> parseLines(const std::string& text) {
    std::vector<Line> lines;
    size_t pos = 0;
    while ((pos = text.find(':', pos)) != std::string::npos) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) break;
        std::string hex = text.substr(pos + 1, end - pos - 1);
        Bytes raw;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            raw.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        Line line;
        if (raw.size() >= 5) {
            line.count = raw[0];
            line.address = static_cast<uint16_t>(raw[1] << 8 | raw[2]);
            line.type = raw[3];
            line.data.assign(raw.begin() + 4, raw.end() - 1);
            uint8_t sum = 0;
            for (uint8_t b : raw) sum = static_cast<uint8_t>(sum + b);
            line.checksumOk = sum == 0 && line.data.size() == line.count;
        }
        lines.push_back(line);
        pos = end;
    }
    return lines;
}

std::string hexRecord(uint16_t address, const Bytes& data, bool spoil = false) {
    uint8_t sum = static_cast<uint8_t>(data.size() + (address >> 8) + (address & 0xFF));
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, ":%02X%04X00", static_cast<unsigned>(data.size()),
                  address);
    std::string line = buffer;
    for (uint8_t b : data) {
        std::snprintf(buffer, sizeof buffer, "%02X", b);
        line += buffer;
        sum = static_cast<uint8_t>(sum + b);
    }
    std::snprintf(buffer, sizeof buffer, "%02X\r\n", static_cast<uint8_t>(-sum + (spoil ? 1 : 0)));
    return line + buffer;
}

const std::string kEnd = ":00000001FF\r\n";

std::string upload32(uint32_t first, uint32_t last, uint16_t pin = 0xFFFF) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%08X%08X\r", first, last);
    return std::string("\x16") + static_cast<char>(pin >> 8) + static_cast<char>(pin & 0xFF) +
           buffer;
}

std::string upload16(uint32_t first, uint32_t last, uint16_t pin = 0xFFFF) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%05X%05X\r", first, last);
    return std::string("\x07") + static_cast<char>(pin >> 8) + static_cast<char>(pin & 0xFF) +
           buffer;
}

std::string pinBytes(uint16_t pin) {
    return std::string(1, static_cast<char>(pin >> 8)) + static_cast<char>(pin & 0xFF);
}

class EcuSim : public ::testing::Test {
  protected:
    void start(std::vector<std::string> args = {}) {
        sim = std::make_unique<SimProcess>(std::move(args));
        ASSERT_TRUE(sim->running());
        port = std::make_unique<SerialClient>(sim->link());
        ASSERT_TRUE(port->open());
    }
    std::string ask(const std::string& request, size_t count, int timeoutMs = 1000) {
        port->write(request);
        return text(port->read(count, timeoutMs));
    }

    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<SerialClient> port;
};

TEST_F(EcuSim, IdentifiesAndReportsSerialAndBootBlock) {
    start({"--id", "#612ab03c", "--serial-raw", "3930000000000000"});
    EXPECT_EQ(ask("\r", 10), "#612ab03c\r");
    EXPECT_EQ(ask("\x01S", 10), std::string("R90\0\0\0\0\0\0\r", 10));
    EXPECT_EQ(ask("\x01"
                  "B",
                  10),
              "RBB510A01\r");
    // Nothing else arrives after the answers.
    EXPECT_TRUE(port->readQuiet(100).empty());
}

TEST_F(EcuSim, UploadSendsTheRangeInCheckedHexLines) {
    start();
    ASSERT_EQ(sim->control("set 10010 A1A2A3A4A5"), "OK");
    port->write(upload32(0x10008, 0x1002A));
    auto lines = parseLines(port->readUntil(kEnd));
    ASSERT_EQ(lines.size(), 4u);  // 16 + 16 + 3 bytes, end record
    Bytes all;
    uint16_t expected = 0x0008;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].checksumOk);
        EXPECT_EQ(lines[i].type, 0);
        EXPECT_EQ(lines[i].address, expected);
        expected = static_cast<uint16_t>(expected + lines[i].count);
        all.insert(all.end(), lines[i].data.begin(), lines[i].data.end());
    }
    EXPECT_EQ(lines.back().type, 1);
    ASSERT_EQ(all.size(), 0x23u);
    EXPECT_EQ(all[0x08], 0xA1);
    EXPECT_EQ(all[0x0C], 0xA5);
    EXPECT_EQ(all[0], 'a');   // the end of the identifier the blank image starts with
    EXPECT_EQ(all[1], 0xFF);  // erased image

    // The short form addresses RAM in segment 0: the byte order pattern.
    port->write(upload16(0x48, 0x4B));
    lines = parseLines(port->readUntil(kEnd));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].data, (Bytes{0x12, 0x34, 0x56, 0x78}));

    // Outside memory: refused with 'M' in place of the first line.
    EXPECT_EQ(ask(upload32(0x20000, 0x2000F), 1), "M");
}

TEST_F(EcuSim, DownloadWritesTheImageAndConfirms) {
    start();
    port->write("\x08\xFF\xFF");
    EXPECT_TRUE(port->read(1, 60).empty());  // silence accepts the request
    port->write(hexRecord(0x0100, {1, 2, 3, 4}));
    port->write(hexRecord(0x0104, {5, 6}));
    EXPECT_TRUE(port->read(1, 50).empty());  // no error between lines
    EXPECT_EQ(ask(kEnd, 1), "E");
    EXPECT_EQ(sim->control("dump 10100 6"), "OK 010203040506");

    // A line with a bad checksum is answered at once and not stored.
    port->write("\x08\xFF\xFF");
    port->read(1, 60);
    port->write(hexRecord(0x0200, {9, 9}, true));
    EXPECT_EQ(text(port->read(1, 500)), "C");
    EXPECT_EQ(ask(kEnd, 1), "C");
    EXPECT_EQ(sim->control("dump 10200 2"), "OK FFFF");
}

TEST_F(EcuSim, PinGuardsTransfers) {
    start();
    EXPECT_EQ(ask("\x04", 1), "P");
    EXPECT_EQ(ask(pinBytes(1234), 1), "H");
    EXPECT_EQ(ask("\x05", 2), pinBytes(1234));

    EXPECT_EQ(ask(upload32(0x10000, 0x1000F), 1), "P");
    port->write(upload32(0x10000, 0x1000F, 1234));
    EXPECT_EQ(parseLines(port->readUntil(kEnd)).size(), 2u);
    EXPECT_EQ(ask("\x08" + pinBytes(1111), 1, 200), "P");

    // 65535 removes the PIN.
    ask("\x04", 1);
    EXPECT_EQ(ask(pinBytes(0xFFFF), 1), "H");
    EXPECT_EQ(ask("\x05", 2), pinBytes(0xFFFF));
}

TEST_F(EcuSim, PinRecordInMemoryHoldsThePin) {
    start({"--pin-record", "17FF0"});
    ask("\x04", 1);
    ask(pinBytes(0x1234), 1);
    EXPECT_EQ(sim->control("dump 17FF0 4"), "OK 3412CBED");
    EXPECT_EQ(sim->control("set 17FF0 00000000"), "OK");  // four zero bytes: no PIN
    EXPECT_EQ(ask("\x05", 2), pinBytes(0xFFFF));

    // A record written into memory (as a download of it does) is the PIN: the read answers it,
    // and uploads and downloads without it are refused with 'P'.
    EXPECT_EQ(sim->control("set 17FF0 E1101EEF"), "OK");  // 4321
    EXPECT_EQ(ask("\x05", 2), pinBytes(4321));
    EXPECT_EQ(ask(upload32(0x10000, 0x1000F), 1), "P");
    EXPECT_EQ(ask("\x08" + pinBytes(0xFFFF), 1, 200), "P");
    EXPECT_EQ(ask("\x08" + pinBytes(1234), 1, 200), "P");
    // With it the upload goes through.
    port->write(upload32(0x10000, 0x1000F, 4321));
    EXPECT_EQ(parseLines(port->readUntil(kEnd)).size(), 2u);
}

TEST_F(EcuSim, SecurityLockRefusesTransfersUntilUnlocked) {
    start({"--key", "Q7z"});
    EXPECT_EQ(ask("\x1E", 1), "S");
    EXPECT_EQ(ask("\x02"
                  "Q7z",
                  1),
              "L");
    EXPECT_EQ(ask(upload32(0x10000, 0x10001), 1), "L");
    EXPECT_EQ(ask("\x08\xFF\xFF", 1, 200), "L");
    EXPECT_EQ(ask("\x13", 1), "L");
    EXPECT_EQ(ask("\x1A", 1), "L");  // the code cannot be changed while locked

    ask("\x1E", 1);
    EXPECT_EQ(ask("\x01"
                  "999",
                  1),
              "N");  // wrong key
    ask("\x1E", 1);
    EXPECT_EQ(ask("\x01"
                  "Q7z",
                  1),
              "U");

    EXPECT_EQ(ask("\x1B"
                  "S",
                  8),
              "AQ7zQ7zE");
    EXPECT_EQ(ask("\x1A", 1), "A");
    EXPECT_EQ(ask("xyzxyz", 1, 1500), "E");
    EXPECT_EQ(ask("\x1B"
                  "S",
                  8),
              "AxyzxyzE");
    ask("\x1A", 1);
    EXPECT_EQ(ask("abcabd", 1, 1500), "N");  // copies differ
    // Keys and codes never reach the transcript in clear.
    std::string transcript = sim->control("transcript");
    EXPECT_EQ(transcript.find("Q7z"), std::string::npos);
    EXPECT_EQ(transcript.find("xyz"), std::string::npos);
}

TEST_F(EcuSim, BaudIncreaseAndDropBackWhenQuiet) {
    start({"--strict-baud", "--idle-reset-ms", "300"});
    EXPECT_EQ(ask("\x06", 1), "B");
    port->write("\x04");  // 57600
    std::this_thread::sleep_for(30ms);
    port->setBaud(57600);
    EXPECT_EQ(ask("\r", 10), "#510dm01a\r");
    EXPECT_NE(sim->control("status").find("baud=57600"), std::string::npos);

    // At the wrong speed the ECU hears garbage and its answers are garbage.
    port->setBaud(4800);
    port->write("\x48");
    Bytes garbled = port->read(1, 200);
    ASSERT_EQ(garbled.size(), 1u);
    EXPECT_NE(garbled[0], 0x12);

    // After a quiet spell it is back at 4800, as every operation expects.
    std::this_thread::sleep_for(450ms);
    EXPECT_EQ(ask("\r", 10), "#510dm01a\r");

    // 128000 has a code; an unknown code leaves the speed alone.
    EXPECT_EQ(ask("\x06", 1), "B");
    port->write("\x09");
    EXPECT_EQ(ask("\r", 10), "#510dm01a\r");
    ask("\x06", 1);
    port->write("\x05");
    std::this_thread::sleep_for(50ms);
    EXPECT_NE(sim->control("status").find("baud=128000"), std::string::npos);
}

TEST_F(EcuSim, DownloadConfirmationReturnsToBaseSpeed) {
    start({"--strict-baud"});
    ask("\x06", 1);
    port->write("\x02");
    std::this_thread::sleep_for(30ms);
    port->setBaud(19200);
    port->write("\x08\xFF\xFF");
    port->read(1, 60);
    port->write(hexRecord(0x0000, {0x55}));
    EXPECT_EQ(ask(kEnd, 1), "E");
    port->setBaud(4800);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ask("\r", 10), "#510dm01a\r");  // immediately, without waiting for the idle drop
}

TEST_F(EcuSim, RealtimeReadsWithPagesAndSubstitution) {
    start();
    // Frame style: the page select embedded in one block.
    EXPECT_EQ(ask(std::string("\x15\x00\x00\x48###", 7), 4), "\x12\x34\x56\x78");
    Bytes counter = bytes(ask("\x44\x44", 2));
    ASSERT_EQ(counter.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(counter[0] + 1), counter[1]);
    Bytes speed = bytes(ask("\x40#", 2));
    ASSERT_EQ(speed.size(), 2u);
    int rpm = speed[0] | speed[1] << 8;
    EXPECT_GE(rpm, 800);
    EXPECT_LT(rpm, 6800);
    // Page 0x40: the fault table, slot 3 logged and current.
    EXPECT_EQ(ask(std::string("\x15\x00\x40\x18", 4), 1), "\x03");
    // Memory status at page 0 offset 0 reads ready.
    EXPECT_EQ(ask(std::string("\x15\x00\x00\x00", 4), 1), std::string(1, '\0'));
}

TEST_F(EcuSim, SpecialFunctionResetsTheFaultTable) {
    start();
    EXPECT_NE(sim->control("dump 4018 1"), "OK 00");
    EXPECT_EQ(ask("\x15", 1, 500), "T");
    EXPECT_EQ(ask("RF", 1), "W");
    EXPECT_EQ(sim->control("dump 4018 1"), "OK 00");
    EXPECT_EQ(sim->control("dump 4078 1"), "OK 00");
    // An unknown text is refused.
    ask("\x15", 1, 500);
    EXPECT_EQ(ask("XX", 1), "N");
}

TEST_F(EcuSim, KnobFramesLandInRam) {
    start();
    port->write(std::string("\x1D\xFF\xC0\xBF", 4));
    port->write(std::string("\x1D\x00\x40\x41", 4));  // bad sum
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sim->control("dump 50 4"), "OK C0FF0101");
}

TEST_F(EcuSim, FlashEraseEntersBootModeUntilCodeArrives) {
    start({"--code-erase-ms", "100"});
    EXPECT_EQ(ask("\x13", 1), "F");
    port->write(std::string("Flash\x02\x02", 7));
    EXPECT_EQ(text(port->read(1, 1000)), "0");
    EXPECT_EQ(ask("\r", 10), "#810dm01a\r");
    // The boot loader refuses data transfers at the command byte.
    EXPECT_EQ(ask("\x16", 1), "M");

    EXPECT_EQ(ask(hexRecord(0x0000, {1, 2, 3}), 1), "0");
    EXPECT_EQ(ask(hexRecord(0x0003, {4}, true), 1), "C");
    port->write(kEnd);
    EXPECT_EQ(ask("\r", 10), "#810dm01a\r");  // a failed download leaves it in boot mode

    EXPECT_EQ(ask(hexRecord(0x0000, {1, 2, 3}), 1), "0");
    port->write(kEnd);
    EXPECT_EQ(ask("\r", 10), "#510dm01a\r");
}

TEST_F(EcuSim, NewStyleFlashConfirmsWithE) {
    start({"--code-erase-ms", "50", "--new-flash"});
    ask("\x13", 1);
    port->write("Flash");
    EXPECT_EQ(text(port->read(1, 1000)), "E");
    port->write(hexRecord(0x0000, {1}));
    EXPECT_TRUE(port->read(1, 100).empty());  // no per-line handshake
    port->write(kEnd);
    EXPECT_EQ(ask("\r", 10), "#510dm01a\r");
}

TEST_F(EcuSim, DataEraseClearsTheImage) {
    start({"--data-erase-ms", "50"});
    sim->control("set 10000 1234");
    EXPECT_EQ(ask("\x0B", 1), "Y");
    EXPECT_EQ(ask("G", 1), "S");
    EXPECT_EQ(sim->control("dump 10000 2"), "OK FFFF");
}

TEST_F(EcuSim, BootstrapLoaderThenBootBlockThenApplication) {
    start({"--bootstrap", "--strict-baud", "--idle-reset-ms", "200"});
    port->setBaud(57600);                     // the bootstrap mode takes the speed of the sync byte
    EXPECT_TRUE(ask("\r", 10, 200).empty());  // the processor waits for its sync byte
    EXPECT_EQ(bytes(ask(std::string(1, '\0'), 1)), Bytes{0xC5});
    // CS-type program for a 4-byte loader: length - 0x0A01 = 0xF603.
    Bytes program = {0xE7, 0x58, 0x06, 0x00, 0xE6, 0xF0, 0x00, 0xF6, 0x9A, 0xB7, 0xFE,
                     0x70, 0xA4, 0x00, 0xB2, 0xFE, 0x7E, 0xB7, 0x86, 0xF0, 0x03, 0xF6,
                     0x3D, 0xF8, 0xEA, 0x00, 0x00, 0xF6, 0x00, 0x00, 0x00, 0x00};
    port->write(program);
    port->write(Bytes{1, 2, 3, 4});
    EXPECT_EQ(port->readUntil("e", 3000), "000e");
    // The boot loader stays at the bootstrap speed however long the line is quiet.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ask("\r", 10), "#810dm01a\r");
    EXPECT_EQ(ask(hexRecord(0x0000, {1}), 1), "0");
    port->write(kEnd);
    // The boot block is in place and talks at 4800; the application is still missing.
    std::this_thread::sleep_for(50ms);
    port->setBaud(4800);
    EXPECT_EQ(ask("\r", 10), "#810dm01a\r");
    EXPECT_EQ(ask(hexRecord(0x0000, {2}), 1), "0");
    port->write(kEnd);
    EXPECT_EQ(ask("\r", 10), "#510dm01a\r");
}

TEST_F(EcuSim, LineFaults) {
    start();
    struct Case {
        const char* fault;
        std::string expect;
    };
    const Case cases[] = {
        {"drop=1", "510dm01a\r"},
        {"corrupt=2", std::string("#\xCA"
                                  "10dm01a\r")},
        {"insert=1:3F", "?#510dm01a"},
        {"mute=3", "#51"},
        {"echo", "\r#510dm01a"},
        {"ignore=0D", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(sim->control(std::string("fault ") + c.fault), "OK");
        port->write("\r");
        EXPECT_EQ(text(port->readQuiet(150)).substr(0, c.expect.size()), c.expect);
        EXPECT_EQ(sim->control("fault clear"), "OK");
        port->flush();
    }
    // A delay long enough to cross the program's 50 ms identify time-out.
    sim->control("fault delay=200");
    port->write("\r");
    EXPECT_TRUE(port->read(1, 100).empty());
    EXPECT_EQ(text(port->read(10, 500)), "#510dm01a\r");
    sim->control("fault clear");
    // Streaming: bytes keep coming without a request.
    sim->control("fault stream=AA");
    EXPECT_EQ(port->read(64, 1000).size(), 64u);
    sim->control("fault clear");
    port->readQuiet(100);
}

TEST_F(EcuSim, ProtocolFaults) {
    start({"--fault", "upload-checksum=2", "--fault", "upload-skip=3"});
    port->write(upload32(0x10000, 0x1003F));
    auto lines = parseLines(port->readUntil(kEnd));
    ASSERT_EQ(lines.size(), 4u);  // line 3 of 4 missing
    EXPECT_TRUE(lines[0].checksumOk);
    EXPECT_FALSE(lines[1].checksumOk);
    EXPECT_EQ(lines[2].address, 0x0030);

    sim->control("fault clear");
    struct Refusal {
        const char* fault;
        std::string request;
        std::string expect;
    };
    const Refusal refusals[] = {
        {"refuse-upload=M", upload32(0x10000, 0x10001), "M"},
        {"refuse-download=P", "\x08\xFF\xFF", "P"},
        {"flash-refuse=L", "\x13", "L"},
        {"erase-refuse=L", "\x0B", "L"},
        {"baud-refuse=N", "\x06", "N"},
        {"baud-refuse", "\x06", ""},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.fault);
        sim->control(std::string("fault ") + r.fault);
        EXPECT_EQ(ask(r.request, 1, 300), r.expect);
        sim->control("fault clear");
        port->readQuiet(100);
    }

    // Download errors: 'F' after the second line, then again as the confirmation.
    sim->control("fault download-error=2:F");
    port->write("\x08\xFF\xFF");
    port->read(1, 60);
    EXPECT_TRUE(ask(hexRecord(0x0000, {1}), 1, 100).empty());
    EXPECT_EQ(ask(hexRecord(0x0001, {2}), 1), "F");
    EXPECT_EQ(ask(kEnd, 1), "F");
    sim->control("fault clear");
    sim->control("fault confirm=C");
    port->write("\x08\xFF\xFF");
    port->read(1, 60);
    port->write(hexRecord(0x0000, {1}));
    EXPECT_EQ(ask(kEnd, 1), "C");
}

TEST_F(EcuSim, CodeHandshakeFault) {
    start({"--code-erase-ms", "10", "--fault", "code-handshake=2:2"});
    ask("\x13", 1);
    port->write("Flash");
    port->read(1, 500);
    EXPECT_EQ(ask(hexRecord(0, {1}), 1), "0");
    EXPECT_EQ(ask(hexRecord(1, {1}), 1), "2");
}

TEST_F(EcuSim, ImageFileLoadsAndSaves) {
    TempFolder folder;
    std::string image = folder.path + "/in.ecc";
    std::string saved = folder.path + "/out.ecc";
    {
        std::ofstream out(image, std::ios::binary);
        out.write("\x11\x22\x33", 3);  // shorter than the chip: the rest is erased
    }
    start({"--image", image, "--save-image", saved});
    EXPECT_EQ(sim->control("dump 10000 4"), "OK 112233FF");
    sim->control("set 17FFF 99");
    EXPECT_EQ(sim->control("save"), "OK");
    std::ifstream in(saved, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(data.size(), 0x8000u);
    EXPECT_EQ(data.substr(0, 3), "\x11\x22\x33");
    EXPECT_EQ(static_cast<uint8_t>(data[0x7FFF]), 0x99);
    // The image is written again on the way out.
    sim->control("set 10000 77");
    EXPECT_EQ(sim->stop(), 0);
    std::ifstream again(saved, std::ios::binary);
    EXPECT_EQ(again.get(), 0x77);
}

TEST_F(EcuSim, ControlChannelAndTranscript) {
    start();
    ask("\r", 10);
    std::string transcript = sim->control("transcript");
    EXPECT_NE(transcript.find("identify -> #510dm01a"), std::string::npos);
    EXPECT_EQ(sim->control("bogus").rfind("ERR", 0), 0u);
    EXPECT_EQ(sim->control("dump 20000 1").rfind("ERR", 0), 0u);
    EXPECT_EQ(sim->control("fault nonsense").rfind("ERR", 0), 0u);

    // A power cycle drops a raised speed.
    ask("\x06", 1);
    port->write("\x04");
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(sim->control("power-cycle"), "OK");
    EXPECT_NE(sim->control("status").find("baud=4800"), std::string::npos);

    // The port can be closed and opened again without the line hanging up.
    port.reset();
    port = std::make_unique<SerialClient>(sim->link());
    EXPECT_EQ(ask("\r", 10), "#510dm01a\r");
    EXPECT_EQ(sim->stop(), 0);
}

TEST_F(EcuSim, PacingTakesTenBitsPerByte) {
    start({"--pace"});
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(ask("\r", 10), "#510dm01a\r");
    // 11 characters at 4800 baud are about 23 ms on the wire.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 22ms);
}

}  // namespace
}  // namespace calvora::sim::test

namespace calvora::sim::test {
namespace {

TEST_F(EcuSim, ScenarioFileSetsFaults) {
    TempFolder folder;
    std::string scenario = folder.path + "/faults.txt";
    {
        std::ofstream out(scenario);
        out << "# refuse uploads as PIN coded\n\nrefuse-upload=P\n";
    }
    start({"--faults", scenario});
    EXPECT_EQ(ask(upload32(0x10000, 0x10001), 1), "P");
    EXPECT_EQ(sim->control("fault list"), "OK refuse-upload=P");

    std::ofstream(scenario) << "refuse-upload=PP\n";
    SimProcess bad({"--faults", scenario});
    EXPECT_FALSE(bad.running());
}

TEST_F(EcuSim, ExclusiveUseEndsWithTheProgramThatAskedForIt) {
    start();
    port->exclusive(true);
    port.reset();  // closed without clearing the flag
    std::this_thread::sleep_for(700ms);
    port = std::make_unique<SerialClient>(sim->link());
    EXPECT_FALSE(port->isExclusive());
}

}  // namespace
}  // namespace calvora::sim::test
