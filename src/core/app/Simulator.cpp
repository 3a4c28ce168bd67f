#include "app/Simulator.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace calvora {

namespace {

constexpr const char* kSimulatorName = "calvora-ecusim";
constexpr int kLinkPolls = 200;
constexpr std::chrono::milliseconds kLinkPoll{25};

std::string ExecutableFolder() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    const std::string exe(buf, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

bool Executable(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindSimulator() {
    const std::string here = ExecutableFolder();
    const std::string name = std::string("/") + kSimulatorName;
    // The programs of the build tree live two folders below its top (src/gui, src/cli,
    // tests/gui); the simulator in its sim folder.
    for (const std::string& p : {here + name, here + "/../../sim" + name})
        if (Executable(p)) return p;
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t colon = dirs.find(':', start);
        if (colon == std::string::npos) colon = dirs.size();
        const std::string candidate = dirs.substr(start, colon - start) + name;
        if (colon > start && Executable(candidate)) return candidate;
        start = colon + 1;
    }
    return {};
}

bool EcuSimulator::Start(const std::string& program, const std::string& link, bool pace) {
    Stop();
    // The demo configuration's layout: the image at 8000, the PIN record at its Key Address.
    std::vector<std::string> args = {program,        "serial", "--link",       link,  "--chip-start",
                                     "8000",         "--quiet", "--pin-record", "FFF0"};
    if (pace) args.push_back("--pace");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        m_pid = -1;
        return false;
    }
    struct stat st {};
    for (int i = 0; i < kLinkPolls; ++i) {
        if (::lstat(link.c_str(), &st) == 0) return true;
        std::this_thread::sleep_for(kLinkPoll);
    }
    Stop();
    return false;
}

void EcuSimulator::Stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

}  // namespace calvora
