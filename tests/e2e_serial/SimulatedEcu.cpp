/*
 * Runs the simulated ECU as a child process in its own temporary folder for the serial end-to-end
 * tests, and talks to it through a control socket. The constructor makes the folder, can write an
 * image file there, spawns the binary with link and socket paths inside it, and polls until both
 * paths exist or the child exits. Control is the single request path: one connection per command,
 * one text line sent, and the answer read until its terminator. Dump, Set, Fault, Status and
 * Transcript build command lines and check or decode the answers. The destructor stops the child
 * before deleting the folder.
 */
#include "SimulatedEcu.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

// The child process inherits this process's environment through this variable.
extern char** environ;

namespace calvora::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Upper bound on how long the constructor waits for the link and the control socket to appear.
constexpr auto kStartLimit = std::chrono::seconds(5);
// How long stop waits after SIGTERM before it sends SIGKILL.
constexpr auto kStopLimit = std::chrono::seconds(3);
// Total time Control waits for a complete answer, spread over every poll call.
constexpr int kControlMs = 5000;

// Returns -1 for any character that is not a hex digit, so callers can reject the whole answer.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Returns false if the open, a short write or the close fails; the close runs even after a short
// write.
bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

// On any failure this returns early with m_started false. If mkdtemp fails, m_dir stays empty, and
// the destructor then neither kills nor deletes anything.
SimulatedEcu::SimulatedEcu(const std::string& binary, const std::vector<std::string>& options,
                           const std::vector<std::uint8_t>& image) {
    char pattern[] = "/tmp/calvora-e2e-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    m_dir = pattern;
    m_link = m_dir + "/ecu";
    m_control = m_dir + "/ecu.ctl";

    std::vector<std::string> args = {binary,      "serial",  "--link", m_link,
                                     "--control", m_control, "--quiet"};
    if (!image.empty()) {
        const std::string imagePath = m_dir + "/image.bin";
        if (!WriteFile(imagePath, image)) return;
        args.push_back("--image");
        args.push_back(imagePath);
    }
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // argv points into the strings held by args, so args must not change until posix_spawn
    // returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn does not search PATH, so binary must be a path to the file, either absolute or
    // relative to the working directory.
    if (posix_spawn(&m_pid, binary.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        m_pid = -1;
        return;
    }

    const auto limit = Clock::now() + kStartLimit;
    while (Clock::now() < limit) {
        struct stat st {};
        // lstat lets the link count as present even if its target cannot be reached yet. The
        // second stat overwrites st, so S_ISSOCK checks the control path, which must be a socket.
        if (lstat(m_link.c_str(), &st) == 0 && stat(m_control.c_str(), &st) == 0 &&
            S_ISSOCK(st.st_mode)) {
            m_started = true;
            return;
        }
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;  // it ended (bad options): nothing left to stop
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Stopping first means the child has exited before its link, socket and image are deleted. Errors
// from the removal are ignored.
SimulatedEcu::~SimulatedEcu() {
    stop();
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

void SimulatedEcu::stop() {
    // m_pid is -1 when spawning failed, when the child already exited during startup, or after an
    // earlier stop. In all of these cases there is nothing to signal or reap.
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    const auto limit = Clock::now() + kStopLimit;
    int status = 0;
    // waitpid returns 0 while the child is still running. A return of the pid, or an error, ends
    // the wait.
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= limit) {
            kill(m_pid, SIGKILL);
            // The blocking wait reaps the killed child, so no zombie is left behind.
            waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pid = -1;
}

std::string SimulatedEcu::Control(const std::string& line) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "ERR socket";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, hence the check uses >= against its size.
    if (m_control.size() >= sizeof address.sun_path) {
        close(fd);
        return "ERR path";
    }
    std::memcpy(address.sun_path, m_control.c_str(), m_control.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return "ERR connect";
    }
    const std::string request = line + "\n";
    // MSG_NOSIGNAL turns a peer that has already closed into an error return instead of a SIGPIPE.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        close(fd);
        return "ERR send";
    }
    // Long answers (help, transcript) end with a line "END"; every other answer is one line.
    const bool multiLine = line == "help" || line == "transcript";
    std::string answer;
    const auto limit = Clock::now() + std::chrono::milliseconds(kControlMs);
    for (;;) {
        if (multiLine) {
            if (answer.size() >= 4 && answer.compare(answer.size() - 4, 4, "END\n") == 0) break;
            // A failed multi-line command answers with a single ERR line and no END, so it is
            // stopped here too.
            if (answer.compare(0, 3, "ERR") == 0 && answer.back() == '\n') break;
        } else if (answer.find('\n') != std::string::npos) {
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now()).count();
        if (left <= 0) {
            close(fd);
            return "ERR timeout";
        }
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted poll loops back, and the time check above then decides
        // whether to give up.
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[65536];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // If the peer closes or recv fails, the loop ends and whatever arrived so far is returned
        // as the answer.
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
}

bool SimulatedEcu::Dump(std::uint32_t linear, std::size_t length, std::vector<std::uint8_t>& out) {
    out.clear();
    char command[64];
    // The address is sent in hex and the length in decimal. For example, 0x8000 and 16 give "dump
    // 8000 16".
    std::snprintf(command, sizeof command, "dump %X %zu", linear, length);
    const std::string answer = Control(command);
    // Exactly two hex digits are expected per byte. For length 2 the answer must be like "OK
    // 1A2B", which is 3 + 4 = 7 characters.
    if (answer.compare(0, 3, "OK ") != 0 || answer.size() != 3 + 2 * length) return false;
    out.reserve(length);
    for (std::size_t i = 3; i + 1 < answer.size(); i += 2) {
        const int high = HexDigit(answer[i]);
        const int low = HexDigit(answer[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return true;
}

bool SimulatedEcu::Set(std::uint32_t linear, const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char head[32];
    // Hex digits are appended straight after the space, so {0xA5, 0x01} at 0x10 becomes "set 10
    // A501".
    std::snprintf(head, sizeof head, "set %X ", linear);
    std::string command = head;
    for (std::uint8_t b : bytes) {
        command += kDigits[b >> 4];
        command += kDigits[b & 15];
    }
    return Control(command) == "OK";
}

bool SimulatedEcu::Fault(const std::string& fault) {
    return Control("fault " + fault) == "OK";
}

std::string SimulatedEcu::Status() {
    const std::string answer = Control("status");
    return answer.compare(0, 3, "OK ") == 0 ? answer.substr(3) : std::string();
}

std::vector<std::string> SimulatedEcu::Transcript() {
    const std::string answer = Control("transcript");
    std::vector<std::string> lines;
    std::size_t at = 0;
    // Control has already removed the final line feed, so "OK\na\nEND" splits into "OK", "a" and
    // "END". Setting at past the end stops the loop.
    while (at < answer.size()) {
        std::size_t end = answer.find('\n', at);
        if (end == std::string::npos) end = answer.size();
        lines.push_back(answer.substr(at, end - at));
        at = end + 1;
    }
    // Drop the "OK" and "END" frame lines.
    if (!lines.empty() && lines.front() == "OK") lines.erase(lines.begin());
    if (!lines.empty() && lines.back() == "END") lines.pop_back();
    return lines;
}

// Each call fetches a new transcript, and each line is counted at most once however often text
// occurs in it.
std::size_t SimulatedEcu::CountInTranscript(const std::string& text) {
    std::size_t n = 0;
    for (const std::string& line : Transcript()) {
        if (line.find(text) != std::string::npos) ++n;
    }
    return n;
}

}  // namespace calvora::e2e
