// The USB interface device against a fake interface: a thread on a SOCK_SEQPACKET socket in a
// temporary bus folder that answers each packet from a script.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "comms/IOCommsLogger.h"
#include "comms/IOUSBDevice.h"
#include "comms/USBLink.h"
#include "platform/Text.h"
#include "support/ScriptedUsbInterface.h"
#include "support/TempDir.h"

namespace calvora {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Answer = std::function<std::optional<Bytes>(const Bytes&)>;

// A plugged interface: the socket file name is the interface's name on the bus.
using FakeInterface = test::ScriptedUsbInterface;

// Builds an answer that ignores the request and returns the same reply for every packet; the reply
// is captured by value, so the caller's vector may go out of scope while the interface keeps using
// it.
Answer Always(Bytes reply) {
    return [reply](const Bytes&) { return std::optional<Bytes>(reply); };
}

class USBDeviceTest : public ::testing::Test {
  protected:
    // Points the bus folder at this test's temporary directory so that paths from plug() resolve;
    // TearDown clears the setting, and an empty setting falls back to the environment variable, as
    // the last test shows.
    void SetUp() override { SetUSBBusDirectory(m_bus.path()); }
    void TearDown() override { SetUSBBusDirectory(""); }

    // Creates a scripted interface whose socket file is named `name` inside the bus folder. EXPECT
    // rather than ASSERT lets the test go on and report later failures too. The caller owns the
    // result, and resetting it unplugs the interface.
    std::unique_ptr<FakeInterface> plug(const std::string& name, Answer answer) {
        auto iface = std::make_unique<FakeInterface>(m_bus.file(name), std::move(answer));
        EXPECT_TRUE(iface->listening()) << name;
        return iface;
    }

    // One fresh temporary folder per test, so sockets plugged by one test are never visible to
    // another.
    test::TempDir m_bus;
};

// Renders each byte as two upper-case hex digits plus a space, e.g. {0x0A, 0x0B} gives "0A 0B ".
// Comparing these strings instead of vectors makes a mismatching packet readable in the failure
// output.
std::string Hex(const Bytes& bytes) {
    std::string out;
    for (std::uint8_t b : bytes) out += Format("%02X ", b);
    return out;
}

// Every command: the bytes it sends and what it makes of its answer.
TEST_F(USBDeviceTest, CommandsSendTheirRequestAndParseTheirReply) {
    // One command per row: `reply` is what the fake returns, `call` runs the command and writes
    // its decoded output into the string, `request` is the exact packet expected on the wire and
    // `parsed` the expected text.
    struct Case {
        const char* name;
        Bytes reply;  // status byte first
        std::function<IOPortResult(CIOUSBDevice&, std::string&)> call;
        Bytes request;
        std::string parsed;
    };
    const Case cases[] = {
        {"identifier", {0, 'P', '1', '2', '3', '4', '5', '6', '7', '8'},
         [](CIOUSBDevice& d, std::string& s) {
             // Appending GetIdentifier checks that ReadIdentifier also caches the value on the
             // device, hence "P12345678|P12345678".
             auto r = d.ReadIdentifier(s);
             s += "|" + d.GetIdentifier();
             return r;
         },
         {0x00, 0x00}, "P12345678|P12345678"},
        {"boot id", {0, 'B', 'O', 'O', 'T', '0', '0', '1', 0},
         [](CIOUSBDevice& d, std::string& s) { return d.ReadBootBlockIdentifier(s); },
         {0x00, 0x01}, "BOOT001"},
        {"serial digits", {0, '1', '2', '3', '4', '5', '6', '7', '8'},
         [](CIOUSBDevice& d, std::string& s) { return d.ReadSerialNumber(s); }, {0x00, 0x02},
         "12345678"},
        {"serial binary", {0, 0x39, 0x30, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         [](CIOUSBDevice& d, std::string& s) { return d.ReadSerialNumber(s); }, {0x00, 0x02},
         "00012345"},
        {"classes",
         [] {
             // A status byte plus 32 bytes, four 8-byte class words read big-endian: bytes 1..8
             // give c[0] = 0x1F40000000000000, and byte 32, the last byte of c[3], gives c[3] =
             // 0x99. GetKindFlags reports 7 for this set.
             Bytes r{0, 0x1F, 0x40};
             r.resize(33, 0);
             r[32] = 0x99;
             return r;
         }(),
         [](CIOUSBDevice& d, std::string& s) {
             std::array<std::uint64_t, 4> c{};
             auto r = d.ReadSupportedClasses(c);
             s = Format("%016llX %llX kind %u", static_cast<unsigned long long>(c[0]),
                        static_cast<unsigned long long>(c[3]), d.GetKindFlags());
             return r;
         },
         {0x00, 0x03}, "1F40000000000000 99 kind 7"},
        {"device type", {0, 0x02},
         [](CIOUSBDevice& d, std::string& s) {
             std::uint8_t t = 0;
             auto r = d.ReadDeviceType(t);
             // The second number checks that ReadDeviceType also caches the type for
             // GetUSBDeviceType.
             s = Format("%u %u", t, d.GetUSBDeviceType());
             return r;
         },
         {0x01, 0x00}, "2 2"},
        {"setup can", {0},
         [](CIOUSBDevice& d, std::string&) { return d.SetupCanMessage(0, 3, 0x0CBE1101, 4); },
         {0x02, 0x05, 0, 3, 0x0C, 0xBE, 0x11, 0x01, 4, 0, 0}, ""},
        {"receive can", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         [](CIOUSBDevice& d, std::string& s) {
             std::array<std::uint8_t, 9> m{};
             // The nine bytes after the status are copied whole into the nine-byte array.
             auto r = d.ReceiveCanMessage(0, 2, m);
             s = Hex(Bytes(m.begin(), m.end()));
             return r;
         },
         {0x02, 0x09, 0, 2}, "01 02 03 04 05 06 07 08 09 "},
        {"buffer size", {0, 0x01, 0x00},
         [](CIOUSBDevice& d, std::string& s) {
             std::uint16_t n = 0;
             // The reply bytes 0x01 0x00 read big-endian give 256, which is also cached for
             // GetBufferSize.
             auto r = d.ReadBufferSize(n);
             s = Format("%u %u", n, d.GetBufferSize());
             return r;
         },
         {0x03, 0x00}, "256 256"},
        {"buffer pointer", {0},
         [](CIOUSBDevice& d, std::string&) { return d.SetBufferPointer(0x1234); },
         {0x03, 0x01, 0x12, 0x34}, ""},
        {"read buffer", {0, 3, 0xA, 0xB, 0xC},
         [](CIOUSBDevice& d, std::string& s) {
             Bytes b;
             // The request asks for 100 bytes, yet the packet carries 61, so the count is capped.
             // The reply is a count byte (3) followed by that many bytes.
             auto r = d.ReadDataFromBuffer(100, b);
             s = Hex(b);
             return r;
         },
         {0x03, 0x03, 61}, "0A 0B 0C "},
        {"write buffer", {0, 7},
         [](CIOUSBDevice& d, std::string& s) {
             std::uint8_t a = 0;
             const Bytes data{1, 2};
             // The packet is a length byte followed by the data; the reply byte after the status
             // (7) is handed back through `a`.
             auto r = d.WriteDataToBuffer(data, a);
             s = Format("%u", a);
             return r;
         },
         {0x03, 0x04, 2, 1, 2}, "7"},
        {"start single frame", {0},
         [](CIOUSBDevice& d, std::string&) {
             // The packet carries the request's fields in order. The 16-bit linkB of 100 goes out
             // as the two bytes 0 100, ahead of the three trailing payload bytes.
             CIOUSBSingleFrameRequest q;
             q.transmitBus = 0;
             q.transmitMessage = 1;
             q.linkA = 3;
             q.receiveBus = 0;
             q.receiveMessage = 2;
             q.expectedLength = 13;
             q.linkB = 100;
             q.bytes = {4, 0, 0x0D};
             return d.StartSingleFrameTransaction(q);
         },
         {0x04, 0x00, 0, 1, 3, 3, 0, 2, 13, 0, 100, 4, 0, 0x0D}, ""},
        {"read single frame", {0, 0, 3, 0xE4, 0, 0x1E},
         [](CIOUSBDevice& d, std::string& s) {
             // `e` starts at 9 so the test proves it is overwritten. The reply {0, 0, 3, E4, 0,
             // 1E} decodes as error 0, then a length of 3, then three data bytes.
             std::uint8_t e = 9;
             Bytes b;
             auto r = d.ReadSingleFrameTransaction(e, b);
             s = Format("%u ", e) + Hex(b);
             return r;
         },
         {0x04, 0x01}, "0 E4 00 1E "},
        {"code download", {0},
         [](CIOUSBDevice& d, std::string&) {
             // The 16-bit fields go out big-endian: 100 as 0 100, 0x0200 as 02 00 and 0x8000 as 80
             // 00.
             CIOUSBBufferedRequest q{0, 1, 0, 2, 3, 100, 0x0200, 0x8000, 5, 0xFF};
             return d.StartBufferedCodeDownload(q);
         },
         {0x05, 0x00, 0, 1, 0, 2, 3, 0, 100, 0x02, 0x00, 0x80, 0x00, 5, 0xFF}, ""},
        {"code progress", {0, 0, 0x01, 0x02},
         [](CIOUSBDevice& d, std::string& s) {
             std::uint8_t e = 0;
             std::uint16_t p = 0;
             // The progress bytes 0x01 0x02 read big-endian give 258.
             auto r = d.GetCodeDownloadProgress(e, p);
             s = Format("%u %u", e, p);
             return r;
         },
         {0x05, 0x01}, "0 258"},
        {"data upload", {0},
         [](CIOUSBDevice& d, std::string&) {
             // Unlike the code download, both data transfers put 0 where the fifth field (3) went
             // and append that 3 after the last field.
             CIOUSBBufferedRequest q{0, 1, 0, 2, 3, 100, 0x0100, 0x4000, 1, 9};
             return d.StartBufferedDataUpload(q);
         },
         {0x06, 0x00, 0, 1, 0, 2, 0, 0, 100, 0x01, 0x00, 0x40, 0x00, 1, 9, 3}, ""},
        {"data download", {0},
         [](CIOUSBDevice& d, std::string&) {
             CIOUSBBufferedRequest q{0, 1, 0, 2, 3, 100, 0x0010, 0x0020, 0, 1};
             return d.StartBufferedDataDownload(q);
         },
         {0x06, 0x01, 0, 1, 0, 2, 0, 0, 100, 0x00, 0x10, 0x00, 0x20, 0, 1, 3}, ""},
        {"transfer progress", {0, 2, 0, 9},
         [](CIOUSBDevice& d, std::string& s) {
             std::uint8_t e = 0;
             std::uint16_t p = 0;
             auto r = d.GetDataTransferProgress(e, p);
             s = Format("%u %u", e, p);
             return r;
         },
         {0x06, 0x02}, "2 9"},
        {"logger properties", {0, 1, 0x00, 0x01, 0x00, 0x00, 2, 3, 4, 5, 0x12, 0x34},
         [](CIOUSBDevice& d, std::string& s) {
             // After the status come byte0 = 1, then a big-endian 32-bit number 00 01 00 00 =
             // 65536, then four single bytes, then the word 0x1234 = 4660.
             CIOUSBLoggerProperties p;
             auto r = d.GetDataLoggerProperties(p);
             s = Format("%u %u %u %u %u %u %u", p.byte0, p.number, p.byte5, p.byte6, p.byte7,
                        p.byte8, p.word);
             return r;
         },
         {0x07, 0x00}, "1 65536 2 3 4 5 4660"},
        {"logging status", {0, 3, 0, 0, 1, 0},
         [](CIOUSBDevice& d, std::string& s) {
             std::uint8_t st = 0;
             std::uint32_t n = 0;
             // The count 00 00 01 00 is read as a big-endian 32-bit value, giving 256.
             auto r = d.GetLoggingSystemStatus(st, n);
             s = Format("%u %u", st, n);
             return r;
         },
         {0x07, 0x01}, "3 256"},
        {"start logging", {0}, [](CIOUSBDevice& d, std::string&) { return d.StartLogging(); },
         {0x07, 0x02}, ""},
        {"stop logging", {0}, [](CIOUSBDevice& d, std::string&) { return d.StopLogging(); },
         {0x07, 0x03}, ""},
        {"write data", {0},
         [](CIOUSBDevice& d, std::string&) {
             const Bytes data{0xAA, 0xBB};
             // The first argument goes out as two big-endian bytes (0 1), then 2, the address 12
             // 34, the length 2 and the data. ReadData below uses the same layout, with the count
             // in place of the data.
             return d.WriteData(1, 2, 0x1234, data);
         },
         {0x08, 0x00, 0, 1, 2, 0x12, 0x34, 2, 0xAA, 0xBB}, ""},
        {"read data", {0, 5, 6, 7},
         [](CIOUSBDevice& d, std::string& s) {
             Bytes b;
             auto r = d.ReadData(0, 1, 0xABCD, 3, b);
             s = Hex(b);
             return r;
         },
         {0x08, 0x01, 0, 0, 1, 0xAB, 0xCD, 3}, "05 06 07 "},
        {"terminate data", {0},
         [](CIOUSBDevice& d, std::string&) { return d.TerminateDataWrite(); }, {0x08, 0x02}, ""},
        {"memory status", {0, 0xC0},
         [](CIOUSBDevice& d, std::string& s) {
             std::uint8_t st = 0;
             auto r = d.GetMemoryStatus(st);
             s = Format("%02X", st);
             return r;
         },
         {0x08, 0x03}, "C0"},
        {"realtime", {0, 0x34, 0x12, 0x78, 0x56},
         [](CIOUSBDevice& d, std::string& s) {
             const std::uint16_t a[] = {0x0102, 0xF0E0};
             std::vector<std::uint16_t> v;
             // Each address goes out big-endian after a count byte, but the values come back
             // little-endian: 0x34 0x12 becomes 0x1234.
             auto r = d.ReadRealtime16(a, v);
             for (auto x : v) s += Format("%04X ", x);
             return r;
         },
         {0x08, 0x04, 2, 0x01, 0x02, 0xF0, 0xE0}, "1234 5678 "},
        {"erase data", {0}, [](CIOUSBDevice& d, std::string&) { return d.EraseData(1); },
         {0x08, 0x05, 1}, ""},
        {"erase code", {0, 0x0B, 0xB8},
         [](CIOUSBDevice& d, std::string& s) {
             std::uint16_t ms = 0;
             // The two reply bytes 0x0B 0xB8 read big-endian give 3000.
             auto r = d.EraseCode(ms);
             s = Format("%u", ms);
             return r;
         },
         {0x09, 0x00, 0}, "3000"},
        {"write code", {0},
         [](CIOUSBDevice& d, std::string&) {
             const Bytes data{1, 2, 3};
             // As with WriteData, the first argument takes two bytes (0 1), then the address 00
             // 10, a length of 3 and the code bytes.
             return d.WriteCode(1, 0x0010, data);
         },
         {0x09, 0x02, 0, 1, 0x00, 0x10, 3, 1, 2, 3}, ""},
        {"terminate code", {0},
         [](CIOUSBDevice& d, std::string&) { return d.TerminateCodeWrite(); }, {0x09, 0x03}, ""},
        {"legacy", {0},
         [](CIOUSBDevice& d, std::string&) { return d.SendLegacyCommand(0x0042, 5000, "ab"); },
         {0x0A, 0x00, 0x00, 0x42, 0x13, 0x88, 2, 'a', 'b'}, ""},
        {"knob", {0}, [](CIOUSBDevice& d, std::string&) { return d.SendVirtualMappingKnob(0x8000); },
         {0x0A, 0x02, 0x80, 0x00}, ""},
        {"default protocol", {0},
         [](CIOUSBDevice& d, std::string&) { return d.SwitchToDefaultProtocol(); },
         {0x0B, 0x01, USBSwitchKey[0], USBSwitchKey[1], USBSwitchKey[2]}, ""},
        {"lock down", {0}, [](CIOUSBDevice& d, std::string&) { return d.LockDown(); },
         {0x0C, 0x00}, ""},
        {"get code", {0, 3, 'x', 'y', 'z'},
         [](CIOUSBDevice& d, std::string& s) { return d.GetGroupSecurityCode(s); }, {0x0C, 0x01},
         "xyz"},
        {"set code", {0},
         [](CIOUSBDevice& d, std::string&) { return d.SetGroupSecurityCode("key"); },
         {0x0C, 0x02, 3, 'k', 'e', 'y'}, ""},
        {"unlock", {0},
         [](CIOUSBDevice& d, std::string&) { return d.UnlockGroupSecurity("k1"); },
         {0x0C, 0x03, 2, 'k', '1'}, ""},
    };
    // Each case gets its own interface and device, so Requests() holds only that command's packet,
    // and the size is asserted before indexing it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = plug("VID_FEFE&PID_0001#1", Always(c.reply));
        CIOUSBDevice device;
        device.SetPath(peer->Path());
        ASSERT_TRUE(device.Open());
        std::string parsed;
        EXPECT_EQ(c.call(device, parsed), PortResult::Success);
        EXPECT_EQ(parsed, c.parsed);
        const auto requests = peer->Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(Hex(requests[0]), Hex(c.request));
    }
}

// The same device is reused while `status`, captured by reference, changes the reply between
// calls. Several codes share a result: 0 and 4 both mean success, 1 and 2 both mean no support,
// and 12 and 0xFF, beyond the mapped range, give InvalidResponse.
TEST_F(USBDeviceTest, StatusBytesMapToResults) {
    const std::pair<std::uint8_t, IOPortResult> table[] = {
        {0, PortResult::Success},
        {1, PortResult::NoSupport},
        {2, PortResult::NoSupport},
        {3, PortResult::ParametersInvalid},
        {4, PortResult::Success},
        {5, PortResult::ParametersInvalid},
        {6, PortResult::NoDataPending},
        {7, PortResult::Timeout},
        {8, PortResult::Busy},
        {9, PortResult::SecurityLocked},
        {10, PortResult::PinCoded},
        {11, PortResult::Overflow},
        {12, PortResult::InvalidResponse},
        {0xFF, PortResult::InvalidResponse},
    };
    std::uint8_t status = 0;
    auto peer =
        plug("iface", [&status](const Bytes&) { return std::optional<Bytes>(Bytes{status}); });
    CIOUSBDevice device;
    device.SetPath(peer->Path());
    ASSERT_TRUE(device.Open());
    for (const auto& [code, expected] : table) {
        status = code;
        EXPECT_EQ(device.LockDown(), expected) << int(code);
    }
}

// Each reply carries a success status, but its length disagrees with what the command asked for or
// with a count inside the reply, and each must be turned into InvalidResponse rather than partly
// parsed.
TEST_F(USBDeviceTest, RepliesThatDisagreeWithTheirLengthAreRejected) {
    struct Case {
        const char* name;
        Bytes reply;
        std::function<IOPortResult(CIOUSBDevice&)> call;
    };
    // In order: 2 or 4 data bytes where 3 were asked; a status-only command given a payload; a
    // count of 5 with two bytes after it; a count of 3 above the 2 asked; a frame length of 4 with
    // two bytes; one byte where EraseCode needs two; an identifier of two characters where the
    // success case had nine; a code length of 9 with two characters; and a code of length zero.
    const Case cases[] = {
        {"read data short",
         {0, 1, 2},
         [](CIOUSBDevice& d) {
             Bytes b;
             return d.ReadData(0, 0, 0, 3, b);
         }},
        {"read data oversized",
         {0, 1, 2, 3, 4},
         [](CIOUSBDevice& d) {
             Bytes b;
             return d.ReadData(0, 0, 0, 3, b);
         }},
        {"status-only command with payload", {0, 1}, [](CIOUSBDevice& d) { return d.LockDown(); }},
        {"buffer count beyond bytes",
         {0, 5, 1, 2},
         [](CIOUSBDevice& d) {
             Bytes b;
             return d.ReadDataFromBuffer(5, b);
         }},
        {"buffer count above asked",
         {0, 3, 1, 2, 3},
         [](CIOUSBDevice& d) {
             Bytes b;
             return d.ReadDataFromBuffer(2, b);
         }},
        {"single frame length beyond bytes",
         {0, 0, 4, 1, 2},
         [](CIOUSBDevice& d) {
             std::uint8_t e = 0;
             Bytes b;
             return d.ReadSingleFrameTransaction(e, b);
         }},
        {"erase code one byte",
         {0, 0x0B},
         [](CIOUSBDevice& d) {
             std::uint16_t ms = 0;
             return d.EraseCode(ms);
         }},
        {"identifier short",
         {0, 'P', '1'},
         [](CIOUSBDevice& d) {
             std::string id;
             return d.ReadIdentifier(id);
         }},
        {"security code length beyond bytes",
         {0, 9, 'a', 'b'},
         [](CIOUSBDevice& d) {
             std::string code;
             return d.GetGroupSecurityCode(code);
         }},
        {"security code without characters",
         {0, 0},
         [](CIOUSBDevice& d) {
             std::string code;
             return d.GetGroupSecurityCode(code);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = plug("iface", Always(c.reply));
        CIOUSBDevice device;
        device.SetPath(peer->Path());
        ASSERT_TRUE(device.Open());
        EXPECT_EQ(c.call(device), PortResult::InvalidResponse);
    }
}

TEST_F(USBDeviceTest, LimitsAreAppliedBeforeAnyTransfer) {
    // For a ReadData request (08 01) the fake returns exactly as many bytes as the count in
    // request[7] asks for, so any cap the device applies is visible in that byte.
    auto peer = plug("iface", [](const Bytes& request) {
        Bytes reply{0};
        if (request[0] == 0x08 && request[1] == 0x01) reply.resize(1 + request[7], 0x55);
        return std::optional<Bytes>(reply);
    });
    CIOUSBDevice device;
    device.SetPath(peer->Path());
    ASSERT_TRUE(device.Open());

    Bytes read;
    // Asking for 100 bytes sends a count of 56 and returns 56 bytes, so the device caps the read
    // rather than refusing it.
    EXPECT_EQ(device.ReadData(0, 0, 0, 100, read), PortResult::Success);
    EXPECT_EQ(read.size(), 56u);
    ASSERT_EQ(peer->Requests().size(), 1u);
    EXPECT_EQ(peer->Requests()[0][7], 56);

    // Each of these is refused as ParametersInvalid before any packet is written: an empty or
    // 62-character security code, an empty unlock code, 57 bytes for WriteData or WriteCode, and
    // 62 bytes for the buffer.
    EXPECT_EQ(device.SetGroupSecurityCode(""), PortResult::ParametersInvalid);
    EXPECT_EQ(device.SetGroupSecurityCode(std::string(62, 'c')), PortResult::ParametersInvalid);
    EXPECT_EQ(device.UnlockGroupSecurity(""), PortResult::ParametersInvalid);
    EXPECT_EQ(device.WriteData(0, 0, 0, Bytes(57, 1)), PortResult::ParametersInvalid);
    EXPECT_EQ(device.WriteCode(0, 0, Bytes(57, 1)), PortResult::ParametersInvalid);
    std::uint8_t answer = 0;
    EXPECT_EQ(device.WriteDataToBuffer(Bytes(62, 1), answer), PortResult::ParametersInvalid);
    EXPECT_EQ(peer->Requests().size(), 1u);  // none of the refused ones went out

    // A 61-character code is accepted and sent, which fixes the upper bound of the code length
    // between 61 and 62.
    EXPECT_EQ(device.SetGroupSecurityCode(std::string(61, 'c')), PortResult::Success);
    EXPECT_EQ(peer->Requests().size(), 2u);
}

// Open fails with no path set, and any command on a device that is not open answers NoPort without
// touching a bus.
TEST_F(USBDeviceTest, ClosedDeviceHasNoPort) {
    CIOUSBDevice device;
    EXPECT_FALSE(device.Open());  // no path
    EXPECT_EQ(device.LockDown(), PortResult::NoPort);
    // A "sim:" path whose socket does not exist fails to open and writes the failure to the
    // attached log.
    device.SetPath("sim:" + m_bus.file("nothing-here"));
    CIOCommsLogger log;
    log.Start(LogBytes);
    device.SetLog(&log);
    EXPECT_FALSE(device.Open());
    EXPECT_NE(log.Text().find("Failed to open main USB handle."), std::string::npos);
    // A hardware-style path to no real device also fails to open.
    device.SetPath("usb:VID_FEFE&PID_0001#250-9.9.9");
    EXPECT_FALSE(device.Open());
    // Detaches the log because `log`, declared after `device`, is destroyed first; the device then
    // holds no pointer to it.
    device.SetLog(nullptr);
}

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so changes to the wall clock cannot distort the bounds checked below.
long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A silent peer makes the command wait out its timeout, measured here as at least 900 ms and at
// most 2000 ms.
TEST_F(USBDeviceTest, SilentOrVanishedInterfaceAnswersNoResponseWithinTheBound) {
    auto peer = plug("iface", Always({0}));
    CIOUSBDevice device;
    device.SetPath(peer->Path());
    ASSERT_TRUE(device.Open());
    ASSERT_EQ(device.LockDown(), PortResult::Success);

    peer->SetAnswer([](const Bytes&) { return std::nullopt; });  // alive but silent
    auto start = Clock::now();
    EXPECT_EQ(device.LockDown(), PortResult::NoResponse);
    EXPECT_GE(MsSince(start), 900);
    EXPECT_LE(MsSince(start), 2000);

    peer->SetAnswer(Always({0}));
    // Once the socket file is gone, the command must fail within 1500 ms and leave the device
    // closed, even though the peer object would still answer.
    peer->Unplug();  // the file goes; the peer would still answer
    start = Clock::now();
    EXPECT_EQ(device.LockDown(), PortResult::NoResponse);
    EXPECT_LE(MsSince(start), 1500);
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(USBDeviceTest, HungUpInterfaceAnswersNoResponse) {
    auto peer = plug("iface", Always({0}));
    CIOUSBDevice device;
    device.SetPath(peer->Path());
    ASSERT_TRUE(device.Open());
    // The first command establishes the connection, so the hangup afterwards hits a link that is
    // already in use.
    ASSERT_EQ(device.LockDown(), PortResult::Success);  // the connection is taken
    peer->Hangup();
    const auto start = Clock::now();
    EXPECT_EQ(device.LockDown(), PortResult::NoResponse);
    EXPECT_LE(MsSince(start), 1500);
}

// The first answer is held back for 1200 ms, longer than the read waits (about a second, from the
// silent-peer test). The 300 ms pause lets that stale {0, 0x11} arrive before the second command
// is sent.
TEST_F(USBDeviceTest, LateAnswerIsNotTakenForTheNextCommand) {
    // The first answer comes after the read gave up; the next command must get its own.
    std::atomic<int> calls{0};
    auto peer = plug("iface", [&calls](const Bytes& request) -> std::optional<Bytes> {
        if (calls++ == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            return Bytes{0, 0x11};
        }
        // ReadDeviceType's request is {0x01, 0x00}, so request[1] is 0 and the correct answer to
        // the second command is 0x22, not the late 0x11.
        return Bytes{0, request[1] == 0x00 ? std::uint8_t{0x22} : std::uint8_t{0x33}};
    });
    CIOUSBDevice device;
    device.SetPath(peer->Path());
    ASSERT_TRUE(device.Open());
    std::uint8_t type = 0;
    EXPECT_EQ(device.ReadDeviceType(type), PortResult::NoResponse);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(device.ReadDeviceType(type), PortResult::Success);
    EXPECT_EQ(type, 0x22);
}

// A single-address ReadRealtime16 packet is 08 04 01 hi lo. Replying {0, lo, hi}, which reads back
// little-endian, returns the address itself, so a reply delivered to the wrong device or out of
// order shows up as a mismatch. The 1 ms delay widens the window for overlap.
TEST_F(USBDeviceTest, DevicesOnOnePathShareOneLinkAndKeepTheirTransactionsWhole) {
    auto peer = plug("iface", [](const Bytes& request) {
        // Echo the request's address back as the value read.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::optional<Bytes>(Bytes{0, request[4], request[3]});
    });
    CIOUSBDevice a, b;
    a.SetPath(peer->Path());
    b.SetPath(peer->Path());
    ASSERT_TRUE(a.Open());
    ASSERT_TRUE(b.Open());
    USBOpenError error{};
    // Acquiring the link twice for the same path yields the same object, so both devices talk
    // through one shared link.
    const auto link = AcquireUSBLink(peer->Path(), error);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link.get(), AcquireUSBLink(peer->Path(), error).get());

    std::atomic<int> wrong{0};
    // The two threads use disjoint address ranges starting at 0x1000 and 0x2000, so even an answer
    // swapped between the devices cannot match by chance.
    auto run = [&wrong](CIOUSBDevice& d, std::uint16_t base) {
        for (std::uint16_t i = 0; i < 40; ++i) {
            const std::uint16_t address[] = {static_cast<std::uint16_t>(base + i)};
            std::vector<std::uint16_t> values;
            if (d.ReadRealtime16(address, values) != PortResult::Success || values.size() != 1 ||
                values[0] != address[0])
                ++wrong;
        }
    };
    std::thread t1(run, std::ref(a), std::uint16_t{0x1000});
    std::thread t2(run, std::ref(b), std::uint16_t{0x2000});
    t1.join();
    t2.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A fake USB-CAN interface that records which identifier each message slot was set up with.
TEST_F(USBDeviceTest, CanDevicesGetSlotsThatDoNotCollide) {
    // Only the supported-classes request (00 03) gets a full answer; its first class byte is 0x1E,
    // which the device reports as USBKind::CanInterface. Every other request just gets a success
    // status.
    auto peer = plug("can", [](const Bytes& request) -> std::optional<Bytes> {
        if (request[0] == 0x00 && request[1] == 0x03) {
            Bytes r{0, 0x1E};
            r.resize(33, 0);
            return r;
        }
        return Bytes{0};
    });
    CIOUSBDevice device;
    device.SetPath(peer->Path());
    ASSERT_TRUE(device.Open());
    // The factory receives the slot chosen for each device and returns a child whose device type
    // is 16.
    auto make = [](const CIOUSBCanSlot&) {
        struct Can : CIODevice {
            std::uint32_t GetDeviceType() const override { return 16; }
        };
        return std::make_unique<Can>();
    };
    // Before the supported classes have been read, the device does not know it is a CAN interface
    // and refuses to search.
    EXPECT_EQ(device.SearchCanId(0x0CBE1101, 0x0CBE0111, make), PortResult::NoSupport);
    std::array<std::uint64_t, 4> classes{};
    ASSERT_EQ(device.ReadSupportedClasses(classes), PortResult::Success);
    ASSERT_EQ(device.GetKindFlags(), USBKind::CanInterface);

    for (std::uint32_t n = 1; n <= 4; ++n)
        ASSERT_EQ(device.SearchCanId(0x0CBE1001 + 0x100 * n, 0x0CBE0110 + n, make),
                  PortResult::Success);
    // A fifth search fails, because the interface takes at most four CAN devices.
    EXPECT_NE(device.SearchCanId(0x0CBE1501, 0x0CBE0115, make), PortResult::Success);
    EXPECT_EQ(device.GetCanDeviceCount(), 4);
    EXPECT_EQ(device.Children().size(), 4u);

    // Each slot number is set up once, the transmit ones with direction 0 and the receive
    // ones with direction 4, each carrying its own device's identifier.
    std::map<std::uint8_t, std::pair<std::uint32_t, std::uint8_t>> slots;
    // Each SetupCanMessage packet (02 05) carries the slot in byte 3, a big-endian identifier in
    // bytes 4..7 and the direction in byte 8. A failed emplace means a slot was set up twice.
    for (const Bytes& r : peer->Requests()) {
        if (r[0] != 0x02 || r[1] != 0x05) continue;
        const std::uint32_t id = std::uint32_t{r[4]} << 24 | r[5] << 16 | r[6] << 8 | r[7];
        EXPECT_TRUE(slots.emplace(r[3], std::make_pair(id, r[8])).second) << int(r[3]);
    }
    // Four devices with two slots each: odd slots 1, 3, 5, 7 transmit the first identifier with
    // direction 0, and even slots 2, 4, 6, 8 receive the second with direction 4. For example, k =
    // 0 gives slot 1 = 0x0CBE1101 and slot 2 = 0x0CBE0111.
    ASSERT_EQ(slots.size(), 8u);
    for (std::uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(slots[2 * k + 1], std::make_pair(0x0CBE1001 + 0x100 * (k + 1), std::uint8_t{0}));
        EXPECT_EQ(slots[2 * k + 2], std::make_pair(0x0CBE0110 + (k + 1), std::uint8_t{4}));
    }
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(device.GetCanSlots()[k].transmitMessage, 2 * k + 1);
        // Children created by a search are left in the New state, while attached ones (below) end
        // Ready.
        EXPECT_EQ(device.Children()[k]->GetState(), DeviceState::New);
    }
}

// The device is never opened here: AttachCanDevice opens the closed interface for the setup and
// closes it again afterwards.
TEST_F(USBDeviceTest, AttachOpensAClosedInterfaceAndRefusesAFifthDevice) {
    auto peer = plug("can", Always({0}));
    CIOUSBDevice device;
    device.SetPath(peer->Path());
    struct Can : CIODevice {
        std::uint32_t GetDeviceType() const override { return 16; }
        CIOUSBCanSlot slot;
    };
    std::vector<Can*> attached;
    for (int k = 0; k < 4; ++k) {
        auto can = std::make_unique<Can>();
        attached.push_back(can.get());
        ASSERT_EQ(device.AttachCanDevice(
                      std::move(can), 0x100 + k, 0x200 + k,
                      [](CIODevice& d, const CIOUSBCanSlot& s) { static_cast<Can&>(d).slot = s; }),
                  PortResult::Success);
    }
    EXPECT_FALSE(device.IsOpen());  // closed again, as it was
    EXPECT_NE(device.AttachCanDevice(std::make_unique<Can>(), 0x1FF, 0x2FF, {}),
              PortResult::Success);
    // Eight packets in all, two slot setups for each of the four attached devices.
    EXPECT_EQ(peer->Requests().size(), 8u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(attached[k]->slot.transmitMessage, 2 * k + 1);
        EXPECT_EQ(attached[k]->slot.receiveMessage, 2 * k + 2);
        EXPECT_EQ(attached[k]->slot.receiveIdentifier, 0x200u + k);
        EXPECT_EQ(attached[k]->GetState(), DeviceState::Ready);
    }
}

// Every reply is padded with 0xEE to 64 bytes. ReadDeviceType still takes 0x07, so in this mode
// trailing bytes are tolerated, unlike the strict length checks in the rejection test.
TEST_F(USBDeviceTest, SpecialModeSwitchAndPaddedAnswers) {
    auto peer = plug("VID_0BE7&PID_1002#4", [](const Bytes&) {
        Bytes r(64, 0xEE);  // the special path answers a whole buffer
        r[0] = 0;
        r[1] = 0x07;
        return std::optional<Bytes>(r);
    });
    CIOUSBDevice device;
    device.SetPath(peer->Path());
    // Special mode is decided from the vendor part of the path, not from anything on the wire.
    device.SetSpecialMode(USBPathIsSpecialMode(device.GetPath()));
    ASSERT_TRUE(device.IsSpecialMode());
    ASSERT_TRUE(device.Open());
    EXPECT_EQ(device.SwitchSpecialToORV(), PortResult::Success);
    std::uint8_t type = 0;
    EXPECT_EQ(device.ReadDeviceType(type), PortResult::Success);
    EXPECT_EQ(type, 0x07);
    const auto requests = peer->Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The switch packet is 00 0B 00 followed by the three USBSwitchKey bytes, which differs from
    // the 0B 01 packet of SwitchToDefaultProtocol.
    EXPECT_EQ(Hex(requests[0]),
              Hex({0x00, 0x0B, 0x00, USBSwitchKey[0], USBSwitchKey[1], USBSwitchKey[2]}));

    peer->SetAnswer([](const Bytes&) { return std::nullopt; });
    EXPECT_EQ(device.SwitchSpecialToORV(), PortResult::NoResponse);
}

// The log names each command with its class and function in hex, then one line per packet with its
// byte count, hex and ASCII (non-printable bytes as '.'). The security code's reply bytes appear
// only as asterisks.
TEST_F(USBDeviceTest, PacketsAreLoggedAsBytesAndSecretsMasked) {
    auto peer = plug("iface", Always({0, 2, 'a', 'b'}));
    CIOUSBDevice device;
    device.SetPath(peer->Path());
    CIOCommsLogger log;
    log.Start(LogBytes);
    device.SetLog(&log);
    ASSERT_TRUE(device.Open());
    std::uint8_t answer = 0;
    const Bytes data{'Q'};
    device.WriteDataToBuffer(data, answer);
    std::string code;
    EXPECT_EQ(device.GetGroupSecurityCode(code), PortResult::Success);
    EXPECT_EQ(code, "ab");
    const std::string text = log.Text();
    EXPECT_NE(text.find("USB: Write Data To Buffer [cls 03h fun 04h]"), std::string::npos);
    EXPECT_NE(text.find("USB  W> 4/4\t03 04 01 51 \t...Q"), std::string::npos);
    EXPECT_NE(text.find("USB <R  4/63\t** ** ** ** \t****"), std::string::npos);
    // Neither the code's raw bytes (61 62) nor its text may appear anywhere in the log.
    EXPECT_EQ(text.find("61 62"), std::string::npos);  // the code's bytes
    EXPECT_EQ(text.find("ab"), std::string::npos);
    device.SetLog(nullptr);
}

TEST_F(USBDeviceTest, PlugAndUnplugAreCreatingAndRemovingSocketFiles) {
    // The listing skips the plain file and the VID_1234 interface, which the vendor filter
    // rejects. The order of the rest matches the byte order of their names, with upper-case "VID"
    // before lower-case "novendor".
    EXPECT_TRUE(EnumerateSimulatedUSBPaths(m_bus.path()).empty());
    m_bus.write("not-a-socket", "x");
    auto ecu = plug("VID_FEFE&PID_0001#1", Always({0}));
    auto special = plug("VID_0be7&PID_0001#2", Always({0}));
    auto other = plug("VID_1234&PID_0001#3", Always({0}));
    auto plain = plug("novendor", Always({0}));
    std::vector<std::string> paths = EnumerateUSBPaths();
    std::vector<std::string> simulated;
    for (const auto& p : paths)
        if (StartsWith(p, USBSimPrefix)) simulated.push_back(p);
    EXPECT_EQ(simulated, (std::vector<std::string>{special->Path(), ecu->Path(), plain->Path()}));
    // The lower-case vendor "0be7" still counts as special, so the match ignores case.
    EXPECT_TRUE(USBPathIsSpecialMode(special->Path()));
    EXPECT_FALSE(USBPathIsSpecialMode(ecu->Path()));

    // Dropping the interface removes its socket file, so it disappears from the listing; plugging
    // it in again at the same name makes it openable once more.
    special.reset();  // unplugged
    EXPECT_EQ(EnumerateSimulatedUSBPaths(m_bus.path()),
              (std::vector<std::string>{ecu->Path(), plain->Path()}));
    special = plug("VID_0be7&PID_0001#2", Always({0}));  // plugged in again
    CIOUSBDevice device;
    device.SetPath(special->Path());
    ASSERT_TRUE(device.Open());
    EXPECT_EQ(device.LockDown(), PortResult::Success);
}

// Paths with no vendor part are kept, as are the two family vendors in either case; a foreign
// vendor is dropped. For "sim:" paths only the last path component is judged, so a VID_1234
// directory does not matter but a VID_1234 file name does. A truncated vendor such as "VID_FE" is
// dropped.
TEST(USBLinkTest, VendorFilterReadsThePathText) {
    const std::pair<const char*, bool> table[] = {
        {"usb:VID_FEFE&PID_0001#1-2", true},     {"usb:vid_0be7&pid_0001#1-2", true},
        {"usb:VID_1234&PID_0001#1-2", false},    {"\\\\?\\usb#no-vendor-part", true},
        {"sim:/bus/VID_FEFE&PID_1#1", true},     {"sim:/VID_1234/novendor", true},
        {"sim:/VID_FEFE/VID_1234&PID_1", false}, {"usb:VID_FE", false},
    };
    for (const auto& [path, kept] : table) EXPECT_EQ(USBPathPassesVendorFilter(path), kept) << path;
}

// Holds on any machine: with no hardware attached the list is empty, and any path returned must
// carry the hardware prefix and pass the vendor filter.
TEST(USBLinkTest, HardwareEnumerationNeverFailsAndKeepsOnlyTheFamily) {
    for (const std::string& path : EnumerateHardwareUSBPaths()) {
        EXPECT_TRUE(StartsWith(path, USBHardwarePrefix)) << path;
        EXPECT_TRUE(USBPathPassesVendorFilter(path)) << path;
    }
}

// An explicit setting wins over the environment variable; setting an empty string removes it, and
// the environment value is used again.
TEST(USBLinkTest, BusFolderComesFromTheSettingElseTheEnvironment) {
    ::setenv("CALVORA_USB_BUS", "/tmp/from-env", 1);
    SetUSBBusDirectory("/tmp/from-setting");
    EXPECT_EQ(USBBusDirectory(), "/tmp/from-setting");
    SetUSBBusDirectory("");  // no setting
    EXPECT_EQ(USBBusDirectory(), "/tmp/from-env");
    ::unsetenv("CALVORA_USB_BUS");
}

}  // namespace
}  // namespace calvora
