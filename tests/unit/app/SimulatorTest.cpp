// The demo's simulated ECU does not outlive the program that started it, however that ends.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/Simulator.h"
#include "support/TempDir.h"

namespace calvora {
namespace {

const std::string kProgram = std::string(CALVORA_BINARY_DIR) + "/sim/calvora-ecusim";

// Processes whose command line names the link (only the simulator of this test does).
std::vector<pid_t> ProcessesServing(const std::string& link) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string cmdline((std::istreambuf_iterator<char>(in)), {});
        if (cmdline.find(link) == std::string::npos) continue;
        // A zombie has ended; it only waits to be collected.
        std::ifstream stat(entry.path() / "stat");
        std::string statLine;
        std::getline(stat, statLine);
        const std::size_t close = statLine.rfind(')');
        if (close != std::string::npos && close + 2 < statLine.size() && statLine[close + 2] == 'Z')
            continue;
        found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

bool GoneWithin(const std::string& link, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ProcessesServing(link).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ProcessesServing(link).empty();
}

TEST(EcuSimulator, EndsWhenItsProgramIsKilled) {
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "no simulator at " << kProgram;
    test::TempDir dir;
    const std::string link = dir.path() + "/ecu";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t owner = ::fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        // The program that owns the simulator: it starts it, says so, and waits to be killed.
        ::close(ready[0]);
        EcuSimulator sim;
        const char ok = sim.Start(kProgram, link) ? 1 : 0;
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char started = 0;
    ASSERT_EQ(::read(ready[0], &started, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(started, 1);
    ASSERT_FALSE(ProcessesServing(link).empty());
    // SIGKILL leaves the owner no chance to stop it: the kernel's parent-death signal does.
    ::kill(owner, SIGKILL);
    ::waitpid(owner, nullptr, 0);
    EXPECT_TRUE(GoneWithin(link, std::chrono::seconds(20)));
}

TEST(EcuSimulator, StopEndsItsProcessGroup) {
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "no simulator at " << kProgram;
    test::TempDir dir;
    const std::string link = dir.path() + "/ecu";
    EcuSimulator sim;
    ASSERT_TRUE(sim.Start(kProgram, link));
    const std::vector<pid_t> running = ProcessesServing(link);
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(::getpgid(running[0]), running[0]) << "not in a process group of its own";
    sim.Stop();
    EXPECT_TRUE(ProcessesServing(link).empty());
}

}  // namespace
}  // namespace calvora
