// Faults of the simulated USB ECU, driven as a raw client of its bus socket.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "UsbFaults.h"

// Passed to posix_spawn so the simulator inherits this test's environment.
extern char** environ;

namespace calvora::sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The 300 ms receive time-out makes recv return -1 instead of blocking when the simulator sends
// nothing. Transact turns that into an empty answer.
int Connect(const std::string& path, int type) {
    const int fd = ::socket(AF_UNIX, type, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{0, 300000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// One request datagram; the answer (empty when none came).
Bytes Transact(int fd, const Bytes& request) {
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Over SOCK_SEQPACKET each recv takes one whole message; an answer longer than 128 bytes would
    // be cut to 128.
    uint8_t buffer[128];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? Bytes(buffer, buffer + n) : Bytes{};
}

// SetUp only prepares the paths; each test calls start() with its own arguments. TearDown stops
// and reaps the child, then deletes the folder.
class UsbSim : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/usbfaults-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_socket = m_dir + "/VID_FEFE&PID_0001#1";
        m_control = m_dir + "/ctl";
    }
    void TearDown() override {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        // The path comes from the mkdtemp pattern, so single quotes around it are enough for the
        // shell.
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    void start(std::vector<std::string> extra) {
        std::vector<std::string> args = {ECUSIM_BINARY, "usb",       "--bus",
                                         m_dir,         "--name",    "VID_FEFE&PID_0001#1",
                                         "--quiet",     "--control", m_control};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&m_pid, ECUSIM_BINARY, nullptr, nullptr, argv.data(), environ), 0);
        // Waits up to 500 × 5 ms = 2.5 s for both sockets, but only the bus socket is asserted;
        // control() reports "no control" if the control socket never appears.
        for (int i = 0; i < 500 && !(Exists(m_socket) && Exists(m_control)); ++i)
            std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(Exists(m_socket));
    }
    std::string control(const std::string& line) {
        const int fd = Connect(m_control, SOCK_STREAM);
        if (fd < 0) return "no control";
        const std::string out = line + "\n";
        ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        char buffer[256];
        // A single recv of up to 256 bytes; only the text before the first newline is returned.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        ::close(fd);
        std::string answer = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
        return answer.substr(0, answer.find('\n'));
    }

    std::string m_dir, m_socket, m_control;
    pid_t m_pid = -1;
};

// "status=08.01:07@3" gives class 0x08, function 0x01, value 0x07 and nth 3, and "@*" gives nth 0.
// Each form in the loop must be rejected.
TEST(UsbFaultParse, AcceptsTheDocumentedFormsOnly) {
    UsbFault f;
    std::string error;
    ASSERT_TRUE(parseUsbFault("status=08.01:07@3", f, error));
    EXPECT_EQ(f.kind, UsbFaultKind::Status);
    EXPECT_EQ(f.cls, 0x08);
    EXPECT_EQ(f.fun, 0x01);
    EXPECT_EQ(f.value, 0x07);
    EXPECT_EQ(f.nth, 3u);
    ASSERT_TRUE(parseUsbFault("wrong-reply=04.01@*", f, error));
    EXPECT_EQ(f.nth, 0u);
    for (const char* bad : {"status=08.01", "no-reply=08.01:07", "drop=08.01", "status=0801:07",
                            "disconnect=08.01@0", "interface-error=XX.01:01"}) {
        EXPECT_FALSE(parseUsbFault(bad, f, error)) << bad;
    }
}

// The fault "@2" hits only the second call: the first and third calls get the full 5-byte answer,
// while the second gets just 0x07. Faults set over control then give no answer, 4 of the 5 bytes,
// and finally a second byte of 0xED, which is 0x12 with every bit flipped.
TEST_F(UsbSim, FaultsChangeTheAnswersOfTheChosenCall) {
    // Read Data of 4 bytes at RAM 0048h: status 0 and the pattern.
    const Bytes read{0x08, 0x01, 0x00, 0x00, 0x00, 0x00, 0x48, 0x04};
    start({"--fault", "status=08.01:07@2"});
    const int fd = Connect(m_socket, SOCK_SEQPACKET);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Transact(fd, read), (Bytes{0x00, 0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(Transact(fd, read), (Bytes{0x07}));
    EXPECT_EQ(Transact(fd, read).size(), 5u);
    ASSERT_EQ(control("fault no-reply=08.01"), "OK");
    EXPECT_TRUE(Transact(fd, read).empty());
    ASSERT_EQ(control("fault short-reply=08.01"), "OK");
    EXPECT_EQ(Transact(fd, read).size(), 4u);
    ASSERT_EQ(control("fault wrong-reply=08.01"), "OK");
    EXPECT_EQ(Transact(fd, read), (Bytes{0x00, 0xED, 0x34, 0x56, 0x78}));
    ::close(fd);
}

// After "fault disconnect=00.00" the next request goes unanswered and the socket file disappears.
// "plug" recreates the socket, which then gives a 10-byte answer, and "unplug" removes it again.
TEST_F(UsbSim, DisconnectUnplugsAndPlugRestores) {
    start({});
    ASSERT_EQ(control("fault disconnect=00.00"), "OK");
    int fd = Connect(m_socket, SOCK_SEQPACKET);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(Transact(fd, {0x00, 0x00}).empty());
    EXPECT_FALSE(Exists(m_socket));
    ::close(fd);
    ASSERT_EQ(control("plug"), "OK plugged");
    fd = Connect(m_socket, SOCK_SEQPACKET);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Transact(fd, {0x00, 0x00}).size(), 10u);
    ::close(fd);
    ASSERT_EQ(control("unplug"), "OK unplugged");
    EXPECT_FALSE(Exists(m_socket));
}

}  // namespace
}  // namespace calvora::sim
