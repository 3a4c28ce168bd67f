// Faults injected into the simulated ECU, one per row: each operation ends with the result word
// the protocol gives for that failure, and within its own time-outs.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "SerialEcuFixture.h"

namespace calvora::e2e {
namespace {

using namespace std::chrono_literals;
namespace R = SystemResult;

enum class Op { Identify, Load, Send, EraseCode, SendCode, EraseData, Command };

const char* OpName(Op op) {
    switch (op) {
        case Op::Identify:
            return "Identify";
        case Op::Load:
            return "Load";
        case Op::Send:
            return "Send";
        case Op::EraseCode:
            return "EraseCode";
        case Op::SendCode:
            return "SendCode";
        case Op::EraseData:
            return "EraseData";
        case Op::Command:
            return "Command";
    }
    return "?";
}

struct FaultCase {
    Op op;
    std::string faults;  // space-separated, as given to the simulator
    IOSystemResult result;
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) {
    return out << OpName(c.op) << " with " << c.faults;
}

// Every wait inside an operation is bounded; none of the rows may take longer than this.
constexpr auto kUpperBound = 10s;

const std::vector<FaultCase> kCases = {
    // Identification: 0x0D, then nine characters and CR within 50 ms a byte.
    {Op::Identify, "ignore=0D", R::NoResponse},
    {Op::Identify, "mute=0", R::NoResponse},
    {Op::Identify, "delay=300:1", R::NoResponse},
    {Op::Identify, "drop=1", R::BadResponse},       // nine bytes: short
    {Op::Identify, "mute=4", R::BadResponse},       // four bytes: short
    {Op::Identify, "corrupt=1", R::BadResponse},    // no '#'
    {Op::Identify, "insert=1:41", R::BadResponse},  // 'A' before the '#'
    {Op::Identify, "echo", R::BadResponse},         // our 0x0D first
    {Op::Identify, "echo ignore=0D", R::Timeout},   // only our own 0x0D
    {Op::Identify, "stream", R::PortBusy},
    // Load of 0x40 bytes in four lines of 16 (the first byte the ECU sends is the 'B' of the
    // speed change).
    {Op::Load, "upload-checksum=2", R::ChecksumFail | R::MissingData},
    {Op::Load, "upload-skip=2", R::MissingData},
    {Op::Load, "upload-skip=4", R::MissingData},
    {Op::Load, "refuse-upload=L", R::SecurityLocked},
    {Op::Load, "refuse-upload=P", R::PinCoded},
    {Op::Load, "refuse-upload=M", R::MemoryAccessFail},
    {Op::Load, "refuse-upload=X", R::Timeout},  // illegal character, then nothing
    {Op::Load, "delay=1500:2", R::Timeout},     // first line later than 1250 ms
    {Op::Load, "mute=1", R::Timeout},
    {Op::Load, "baud-refuse", R::NoResponse},
    {Op::Load, "baud-refuse=X", R::NoSupport},
    {Op::Load, "stream", R::PortBusy},
    // Send of 0x60 bytes in three lines of 32.
    {Op::Send, "refuse-download=L", R::SecurityLocked},
    {Op::Send, "refuse-download=P", R::PinCoded},
    {Op::Send, "refuse-download=M", R::MemoryAccessFail},
    {Op::Send, "refuse-download=X", R::BadResponse},
    {Op::Send, "download-error=2:C", R::ChecksumFail},
    {Op::Send, "download-error=2:F", R::WriteFail},
    {Op::Send, "download-error=2:L", R::SecurityLocked},
    {Op::Send, "download-error=2:M", R::MemoryAccessFail},
    {Op::Send, "download-error=2:P", R::PinCoded},
    {Op::Send, "download-error=2:X", R::BadResponse},
    {Op::Send, "confirm=C", R::ChecksumFail},
    {Op::Send, "confirm=F", R::WriteFail},
    {Op::Send, "confirm=L", R::SecurityLocked},
    {Op::Send, "confirm=M", R::MemoryAccessFail},
    {Op::Send, "confirm=P", R::PinCoded},
    {Op::Send, "confirm=X", R::BadResponse},
    {Op::Send, "mute=1", R::Timeout},  // no confirmation
    {Op::Send, "baud-refuse", R::NoResponse},
    {Op::Send, "stream", R::PortBusy},
    // Code erase ('F', then '0' after 100 ms; the PC waits 600 ms).
    {Op::EraseCode, "flash-refuse=L", R::SecurityLocked},
    {Op::EraseCode, "flash-refuse=X", R::BadResponse},
    {Op::EraseCode, "ignore=13", R::NoResponse},
    {Op::EraseCode, "mute=1", R::Timeout},
    {Op::EraseCode, "corrupt=2", R::BadResponse},
    // Code download with a handshake per line (set once the ECU is in boot mode).
    {Op::SendCode, "code-handshake=2:1", R::WriteFail},
    {Op::SendCode, "code-handshake=2:2", R::NoProgramVoltage},
    {Op::SendCode, "code-handshake=2:C", R::ChecksumFail},
    {Op::SendCode, "code-handshake=2:X", R::BadResponse},
    {Op::SendCode, "mute=2", R::NoResponse},  // 'B' and the first handshake only
    {Op::SendCode, "baud-refuse", R::NoResponse},
    // Data erase ('Y', then 'S' after 100 ms; the PC waits 600 ms).
    {Op::EraseData, "erase-refuse=L", R::SecurityLocked},
    {Op::EraseData, "erase-refuse=X", R::BadResponse},
    {Op::EraseData, "mute=1", R::Timeout},
    {Op::EraseData, "corrupt=2", R::BadResponse},
    // Reset All Faults: 0x15 -> 'T', "RF" -> 'W' (the PC waits 600 ms for the 'W').
    {Op::Command, "mute=1", R::Timeout},
    {Op::Command, "corrupt=1", R::BadResponse},
    {Op::Command, "corrupt=2", R::BadResponse},
    {Op::Command, "delay=800:2", R::Timeout},
};

std::vector<std::string> Split(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

class SerialFaults : public SerialEcuTest, public testing::WithParamInterface<FaultCase> {
  protected:
    // The code file of the code download rows: three lines of 16 bytes.
    bool LoadCode() {
        const std::string path = ecu->Folder() + "/code.h86";
        {
            std::ofstream out(path, std::ios::binary);
            for (int i = 0; i < 3; ++i) {
                out << HexRecordText(static_cast<std::uint16_t>(16 * i), 0, Pattern(16, i))
                    << "\r\n";
            }
            out << HexRecordText(0, 1, {}) << "\r\n";
        }
        return system.LoadCodeFile(path, true);
    }

    IOSystemResult Run(Op op) {
        switch (op) {
            case Op::Identify: {
                std::string id;
                return system.ReadIdentifier(id);
            }
            case Op::Load:
                return Load({{1, 0x0100, 0x013F}});
            case Op::Send:
                return Send({{0, 0x0100, 0x015F}}, Pattern(0x60, 1));
            case Op::EraseCode:
                return system.RunEraseCode();
            case Op::SendCode:
                return system.RunSendCode();
            case Op::EraseData:
                return system.RunEraseData();
            case Op::Command:
                return system.RunSendCommand();
        }
        return ~0u;
    }
};

TEST_P(SerialFaults, ResultWordAndBoundedTime) {
    const FaultCase& c = GetParam();
    const std::vector<std::string> faults = Split(c.faults);
    std::vector<std::string> options = {"--code-erase-ms", "100", "--data-erase-ms", "100"};
    // Code download faults are set once the ECU is in boot mode; the others from the start.
    if (c.op != Op::SendCode) {
        for (const std::string& f : faults) {
            options.push_back("--fault");
            options.push_back(f);
        }
    }
    ASSERT_TRUE(Start(options));
    ASSERT_TRUE(system.SetEraseTimeouts(600, 600));
    ASSERT_TRUE(system.SetCommand(0x15, 'T', "RF", 'W', 600));
    if (c.op == Op::SendCode) {
        ASSERT_TRUE(LoadCode());
        ASSERT_EQ(system.RunEraseCode(), 0u);
        for (const std::string& f : faults) ASSERT_TRUE(ecu->Fault(f)) << f;
    }

    std::chrono::milliseconds elapsed{};
    const IOSystemResult result = Timed([&] { return Run(c.op); }, elapsed);
    EXPECT_EQ(result, c.result) << "got " << SystemResultText(result) << ", want "
                                << SystemResultText(c.result);
    EXPECT_LT(elapsed, kUpperBound);
    EXPECT_EQ(system.GetState(), SystemState::Idle);
}

std::string CaseName(const testing::TestParamInfo<FaultCase>& info) {
    std::string name = std::string(OpName(info.param.op)) + "_";
    for (char ch : info.param.faults) {
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, SerialFaults, testing::ValuesIn(kCases), CaseName);

// With the speed change answered but not made, every byte after it is garbled on the way: the
// load must fail (how exactly depends on what the garbling makes of the bytes), and in time.
TEST_F(SerialEcuTest, WrongLineSpeedFailsTheLoad) {
    ASSERT_TRUE(Start({"--fault", "baud-refuse=B"}));
    std::chrono::milliseconds elapsed{};
    EXPECT_NE(Timed([&] { return Load({{1, 0x0100, 0x013F}}); }, elapsed), 0u);
    EXPECT_LT(elapsed, kUpperBound);
}

}  // namespace
}  // namespace calvora::e2e
