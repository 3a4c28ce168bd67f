/*
 * Runs calvora-ecusim as a child process for tests and sends single lines to its control socket.
 * SimProcess spawns the program, polls until every ready file exists or the child exits, and
 * stop() ends it with SIGTERM, or SIGKILL if that is not enough, reaping it either way. SimBusEcu
 * derives the arguments, ready files and control path from a kind and a bus folder. SimImage and
 * SimImageOptions build the shared test image and the options that load it.
 */
#include "support/SimProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "support/TempDir.h"

extern char** environ;

namespace calvora::test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool SimulatorBuilt(const std::string& program) {
    return ::access(program.c_str(), X_OK) == 0;
}

std::string ControlCommand(const std::string& controlSocket, const std::string& line) {
    // SOCK_CLOEXEC keeps this socket out of any simulator the process spawns later.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zero-initialised and at most sizeof sun_path minus one bytes are copied, so
    // the path stays NUL-terminated; a longer path is cut short.
    std::strncpy(address.sun_path, controlSocket.c_str(), sizeof address.sun_path - 1);
    // When socket() fails, the short-circuit skips connect and the same "no control" answer comes
    // back.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return "no control";
    }
    const std::string out = line + "\n";
    ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[256];
    // Reads until a newline arrives or the peer closes or fails, so a reply split over several
    // packets is joined first.
    while (answer.find('\n') == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Only the first line is returned; with no newline at all, find gives npos and the whole reply
    // comes back.
    return answer.substr(0, answer.find('\n'));
}

SimProcess::SimProcess(const std::string& program, std::vector<std::string> args,
                       const std::vector<std::string>& ready, std::string control)
    : m_control(std::move(control)) {
    // argv[0] is the program path; argv points into args, which outlives the posix_spawn call.
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        m_pid = -1;
        return;
    }
    // After 5 s without the files, m_pid stays set and started() is false, so the destructor still
    // ends the child.
    const auto limit = Clock::now() + 5s;
    // Polls every 5 ms; an empty ready list counts as ready on the first pass.
    while (Clock::now() < limit) {
        bool all = true;
        for (const std::string& f : ready) {
            struct stat st {};
            // lstat counts any kind of entry, a socket included, as present.
            all = all && ::lstat(f.c_str(), &st) == 0;
        }
        if (all) {
            m_started = true;
            return;
        }
        int status = 0;
        // A child that already exited is reaped here and m_pid cleared, so stop() later returns
        // false without sending a signal.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(5ms);
    }
}

bool SimProcess::stop() {
    // Covers a failed spawn, an early exit and a second call such as the one from the destructor.
    if (m_pid <= 0) return false;
    ::kill(m_pid, SIGTERM);
    const auto limit = Clock::now() + 3s;
    int status = 0;
    // waitpid with WNOHANG returns 0 while the child still runs.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        // After 3 s the child is killed and reaped so no zombie stays; this counts as failure.
        if (Clock::now() >= limit) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    m_pid = -1;
    // True only for a normal exit with status 0; death by a signal, SIGTERM included, gives false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

const char* BusName(const std::string& kind) {
    // Every kind other than "usbcan" gets the USB ECU name.
    return kind == "usbcan" ? kSimUsbCanName : kSimUsbEcuName;
}

std::string ControlFile(const std::string& bus, bool withControl) {
    // An empty string means no control socket; BusEcuArgs and ReadyFiles both test for it.
    return withControl ? bus + "/control" : std::string();
}

std::vector<std::string> BusEcuArgs(const std::string& kind, const std::string& bus,
                                    const std::vector<std::string>& options,
                                    const std::string& control) {
    // Options go last, after kind, bus, name, quiet and any control path.
    std::vector<std::string> args = {kind, "--bus", bus, "--name", BusName(kind), "--quiet"};
    if (!control.empty()) {
        args.push_back("--control");
        args.push_back(control);
    }
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

std::vector<std::string> ReadyFiles(const std::string& socket, const std::string& control) {
    // The control socket is waited for too, so control() works as soon as started() is true.
    if (control.empty()) return {socket};
    return {socket, control};
}

}  // namespace

// m_socket is declared before m_process, so it is already built when ReadyFiles reads it below;
// with the declarations swapped it would be read before construction.
SimBusEcu::SimBusEcu(const std::string& program, const std::string& kind, const std::string& bus,
                     const std::vector<std::string>& options, bool withControl)
    : m_socket(bus + "/" + BusName(kind)),
      m_process(program, BusEcuArgs(kind, bus, options, ControlFile(bus, withControl)),
                ReadyFiles(m_socket, ControlFile(bus, withControl)),
                ControlFile(bus, withControl)) {}

std::vector<std::uint8_t> SimImage() {
    std::vector<std::uint8_t> image(kSimImageLength);
    // Byte i is i * 7 + 3 cut to 8 bits: 3, 10, 17, and for i = 37 the value 262 wraps to 6.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return image;
}

std::vector<std::string> SimImageOptions(const TempDir& folder) {
    const std::vector<std::uint8_t> image = SimImage();
    // The file lives inside folder, so these options only work while that TempDir exists.
    const std::string file = folder.write(
        "image.bin", std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    return {"--chip-start", "8000", "--image", file};
}

}  // namespace calvora::test
