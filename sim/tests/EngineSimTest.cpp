// The simulated engine behind the demo ECU (--engine): its virtual clock, its seeded path and
// needs, the fuel it takes from the ECU's map and mapping box, lambda, and the knob.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "SimClient.h"

extern char** environ;

namespace calvora::sim::test {
namespace {

using namespace std::chrono_literals;

// A field "name=value" of the "engine" status line.
double Field(const std::string& status, const std::string& name) {
    const size_t at = status.find(" " + name + "=");
    if (at == std::string::npos) return NAN;
    return std::strtod(status.c_str() + at + name.size() + 2, nullptr);
}

// The 16-bit little-endian value of a "dump ADDR 2" answer.
int Word(const std::string& dump) {
    if (dump.size() != 7 || dump.compare(0, 3, "OK ") != 0) return -1;
    const int value = std::stoi(dump.substr(3), nullptr, 16);
    return (value >> 8) | (value & 0xFF) << 8;
}

// "set ADDR" bytes of a 16-bit value, low byte first.
std::string Le16(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X", value & 0xFF, (value >> 8) & 0xFF);
    return text;
}

std::vector<int> Numbers(const std::string& answer) {
    std::istringstream in(answer.substr(answer.rfind("OK", 0) == 0 ? 2 : 0));
    std::vector<int> out;
    for (int v; in >> v;) out.push_back(v);
    return out;
}

constexpr int kRow = 4, kColumn = 5;
constexpr uint32_t kCell = 0x8400 + 2 * (kRow * 16 + kColumn);

TEST(EngineSim, OneSeedGivesTheSameEngineOnAVirtualClock) {
    SimProcess a({"--engine", "42", "--engine-speed", "0"});
    SimProcess b({"--engine", "42", "--engine-speed", "0"});
    SimProcess c({"--engine", "43", "--engine-speed", "0"});
    ASSERT_TRUE(a.running() && b.running() && c.running());
    for (SimProcess* sim : {&a, &b, &c}) EXPECT_EQ(sim->control("engine run 30000"), "OK 30000");
    // The clock stands between runs, and RAM carries it.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(a.control("engine time"), "OK 30000");
    EXPECT_EQ(a.control("dump 5C 4"), "OK 30750000");

    const std::string status = a.control("engine");
    EXPECT_EQ(status, b.control("engine"));
    EXPECT_EQ(a.control("engine truth"), b.control("engine truth"));
    EXPECT_EQ(a.control("dump 8400 384"), b.control("dump 8400 384"));
    EXPECT_NE(a.control("engine truth"), c.control("engine truth"));
    EXPECT_NE(status, c.control("engine"));

    // A blank calibration gets the demo's break points and a 12 x 16 map near the engine's needs.
    EXPECT_EQ(a.control("dump 8200 4"), "OK F401E803");  // 500, 1000 rpm
    EXPECT_EQ(a.control("dump 8220 3"), "OK 14283C");    // 20, 40, 60 kPa
    const std::vector<int> truth = Numbers(a.control("engine truth"));
    ASSERT_EQ(truth.size(), 192u);
    const int cell = Word(a.control("dump 8400 2"));
    EXPECT_NEAR(cell, truth[0], truth[0] * 0.2);
    EXPECT_NE(cell, truth[0]);
    // The operating point stays where the path wanders: inside the map.
    EXPECT_GE(Field(status, "row"), 1);
    EXPECT_LE(Field(status, "row"), 9);
}

TEST(EngineSim, LambdaIsWhatTheEngineNeedsOverWhatTheMapAndPotDeliver) {
    SimProcess sim({"--engine", "5", "--engine-speed", "0"});
    ASSERT_TRUE(sim.running());
    ASSERT_EQ(sim.control("engine hold 4 5"), "OK");
    sim.control("engine run 2000");
    EXPECT_EQ(sim.control("engine site"), "OK 4 5");
    const double truth = Numbers(sim.control("engine truth")).at(kRow * 16 + kColumn);
    char at[16];
    std::snprintf(at, sizeof at, "%X", kCell);
    const int base = Word(sim.control(std::string("dump ") + at + " 2"));
    ASSERT_GT(base, 0);
    std::string status = sim.control("engine");
    EXPECT_NEAR(Field(status, "lambda"), truth / base, 0.02) << status;

    // The map cell set to what the engine needs: lambda 1, and the live values show the cell.
    const int need = static_cast<int>(std::lround(truth));
    ASSERT_EQ(sim.control(std::string("set ") + at + " " + Le16(need)), "OK");
    sim.control("engine run 1000");
    status = sim.control("engine");
    EXPECT_NEAR(Field(status, "lambda"), 1.0, 0.02) << status;
    EXPECT_EQ(Word(sim.control("dump 6C 2")), need);  // trimmed fuel of the site
    EXPECT_EQ(Word(sim.control("dump 66 2")), need);  // delivered now
    const int lambdaRaw = Word(sim.control("dump 64 2"));
    EXPECT_NEAR(0.5 + lambdaRaw / 65535.0, Field(status, "lambda"), 1e-4);

    // The fuel trim vector's source and mode cells decide which pot trims, and how.
    struct Case {
        const char* source_mode;  // bytes at 0030
        int pot;                  // pot 1's position
        double factor;
    };
    const Case cases[] = {
        {"3201", 768, 1.0 + (2.0 * 768 / 1023 - 1) * 0.5},  // pot 1, live
        {"3202", 256, 1.0 + (2.0 * 768 / 1023 - 1) * 0.5},  // hold: the pot no longer counts
        {"3201", 256, 1.0 + (2.0 * 256 / 1023 - 1) * 0.5},  // live again
        {"3201", 512, 1.0},                                 // centred
        {"3200", 900, 1.0},                                 // mode off
        {"3401", 900, 1.0},                                 // pot 2, centred
        {"8001", 900, 1.0},                                 // disconnected
    };
    for (const Case& c : cases) {
        ASSERT_EQ(sim.control(std::string("set 30 ") + c.source_mode), "OK");
        ASSERT_EQ(sim.control("engine pot 1 " + std::to_string(c.pot)), "OK");
        sim.control("engine run 1000");
        status = sim.control("engine");
        EXPECT_NEAR(Field(status, "factor"), c.factor, 1e-4) << c.source_mode << " " << c.pot;
        EXPECT_EQ(Word(sim.control("dump 6C 2")), std::lround(need * c.factor)) << c.source_mode;
        EXPECT_NEAR(Field(status, "lambda"), 1.0 / c.factor, 0.02) << c.source_mode;
    }
    EXPECT_EQ(sim.control("engine pot 5 1"), "ERR usage: engine pot 1-4 0-1023");
    EXPECT_EQ(sim.control("engine pot 1 1024"), "ERR usage: engine pot 1-4 0-1023");
}

TEST(EngineSim, SerialKnobFramesAreRecordedAndTrimThroughTheMappingBox) {
    SimProcess sim({"--engine", "--engine-speed", "0", "--mapping-box"});
    ASSERT_TRUE(sim.running());
    SerialClient port(sim.link());
    ASSERT_TRUE(port.open());
    EXPECT_EQ(sim.control("dump 56 1"), "OK 02");
    EXPECT_EQ(sim.control("engine mapping-box off"), "OK");
    EXPECT_EQ(sim.control("dump 56 1"), "OK 00");

    sim.control("engine hold 4 5");
    sim.control("engine run 1500");
    // Position 768: bytes C0 00, sum C0.
    port.write(std::string("\x1D\xC0\x00\xC0", 4));
    port.write(std::string("\x1D\xC0\x00\xC0", 4));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sim.control("engine knobs"), "OK total=2 1500:C000*2");
    ASSERT_EQ(sim.control("set 30 5001"), "OK");  // the vector routed to the PC's knob
    sim.control("engine run 500");
    EXPECT_NEAR(Field(sim.control("engine"), "factor"), 1.0 + (2.0 * 768 / 1023 - 1) * 0.5, 1e-4);

    // The engine's speed is the one the realtime reads give.
    port.write(std::string("\x15\x00\x00\x40#", 5));
    const Bytes rpm = port.read(2);
    ASSERT_EQ(rpm.size(), 2u);
    EXPECT_EQ(rpm[0] | rpm[1] << 8, Field(sim.control("engine"), "rpm"));
    EXPECT_EQ(sim.control("engine knobs clear"), "OK");
    EXPECT_EQ(sim.control("engine knobs"), "OK total=0");

    // A power cycle sets the mapping box up again: vector disconnected and live, knob centred.
    ASSERT_EQ(sim.control("engine mapping-box on"), "OK");
    EXPECT_EQ(sim.control("power-cycle"), "OK");
    EXPECT_EQ(sim.control("dump 30 4"), "OK 80010080");
    EXPECT_EQ(sim.control("dump 50 2"), "OK 0080");
    EXPECT_EQ(sim.control("dump 56 1"), "OK 02");
}

TEST(EngineSim, StartsOnlyOverTheDemoLayoutAndOnlyWhenAsked) {
    SimProcess misplaced({"--engine", "--chip-start", "10000"});
    EXPECT_FALSE(misplaced.running());
    SimProcess plain;
    ASSERT_TRUE(plain.running());
    EXPECT_EQ(plain.control("engine"), "ERR no engine: start with --engine");
    SimProcess sim({"--engine", "--engine-speed", "0"});
    ASSERT_TRUE(sim.running());
    EXPECT_EQ(sim.control("engine run x"), "ERR usage: engine run MS (at most 3600000)");
    EXPECT_EQ(sim.control("engine hold 12 0"), "ERR usage: engine hold ROW COLUMN");
    EXPECT_EQ(sim.control("engine fly"), "ERR unknown engine command 'fly'");
}

// The USB ECU with the engine: the virtual knob request lands in RAM and is recorded.
TEST(EngineSim, UsbKnobRequestsAreRecordedWithTheirVirtualTime) {
    char pattern[] = "/tmp/enginesim-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string socketPath = dir + "/VID_FEFE&PID_0001#1";
    const std::string control = dir + "/ctl";
    std::vector<std::string> args = {ECUSIM_BINARY,
                                     "usb",
                                     "--bus",
                                     dir,
                                     "--name",
                                     "VID_FEFE&PID_0001#1",
                                     "--quiet",
                                     "--control",
                                     control,
                                     "--engine",
                                     "9",
                                     "--engine-speed",
                                     "0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, ECUSIM_BINARY, nullptr, nullptr, argv.data(), environ), 0);
    struct stat st {};
    for (int i = 0;
         i < 500 && (::stat(socketPath.c_str(), &st) != 0 || ::stat(control.c_str(), &st) != 0);
         ++i)
        std::this_thread::sleep_for(5ms);
    const auto connectTo = [](const std::string& path, int type) {
        const int fd = ::socket(AF_UNIX, type, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        timeval tv{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return fd;
    };
    const auto ask = [&](const std::string& line) {
        const int fd = connectTo(control, SOCK_STREAM);
        if (fd < 0) return std::string("no control");
        const std::string out = line + "\n";
        ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        std::string answer;
        char buffer[4096];
        while (answer.find('\n') == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
        return answer.substr(0, answer.find('\n'));
    };
    const int fd = connectTo(socketPath, SOCK_SEQPACKET);
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
        EXPECT_EQ(ask("engine run 250"), "OK 250");
        const uint8_t knob[] = {0x0A, 0x02, 0x40, 0x40};  // position 257
        ::send(fd, knob, sizeof knob, MSG_NOSIGNAL);
        uint8_t answer[16] = {};
        EXPECT_EQ(::recv(fd, answer, sizeof answer, 0), 1);
        EXPECT_EQ(answer[0], 0x00);
        EXPECT_EQ(ask("engine knobs"), "OK total=1 250:4040*1");
        EXPECT_EQ(ask("dump 50 2"), "OK 4040");
        // A realtime word read of engine speed and load gives the engine's operating point.
        const uint8_t read[] = {0x08, 0x04, 0x02, 0x00, 0x40, 0x00, 0x62};
        ::send(fd, read, sizeof read, MSG_NOSIGNAL);
        EXPECT_EQ(::recv(fd, answer, sizeof answer, 0), 5);
        const std::string status = ask("engine");
        EXPECT_EQ(answer[1] | answer[2] << 8, Field(status, "rpm"));
        EXPECT_EQ(answer[3], Field(status, "load"));
        ::close(fd);
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace calvora::sim::test
