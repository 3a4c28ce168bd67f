#include "app/Simulator.h"

#include <signal.h>
#include <sys/prctl.h>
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

bool EcuSimulator::Start(const std::string& program, const std::string& link, bool pace,
                         bool engine) {
    Stop();
    // The demo configuration's layout: the image at 8000, the PIN record at its Key Address.
    std::vector<std::string> args = {program,        "serial", "--link",       link,  "--chip-start",
                                     "8000",         "--quiet", "--pin-record", "FFF0"};
    if (pace) args.push_back("--pace");
    if (engine) args.push_back("--engine");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The simulator runs in its own process group (Stop ends the whole group) and is sent
    // SIGTERM by the kernel when this process dies, however it dies. The parent-death signal
    // follows the thread that forks: Start is called on the owning (main) thread.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);  // the parent died before the signal was set
        ::execve(program.c_str(), argv.data(), environ);
        ::_exit(127);
    }
    ::setpgid(pid, pid);  // also from here, so Stop never races the child's own call
    m_pid = pid;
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
    if (::kill(-m_pid, SIGTERM) != 0) ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

}  // namespace calvora
