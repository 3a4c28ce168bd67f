/*
 * Starts the simulator as a child process and talks to it over its control socket and its serial
 * link. SimProcess makes a fresh temporary folder, runs the binary in serial mode with the link
 * and control paths inside that folder, and waits until both paths exist or the child exits.
 * control() opens a new stream connection for each line and collects one answer, while
 * SerialClient opens the link in raw mode and offers timed reads. TempFolder and SimProcess remove
 * their folder with everything in it when destroyed.
 */
#include "SimClient.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace calvora::sim::test {

namespace {

// Maps the supported baud rates to termios constants; any other value, 0 included, falls back to
// B115200.
speed_t speedFor(uint32_t baud) {
    switch (baud) {
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        default:
            return B115200;
    }
}

// Milliseconds elapsed on the monotonic clock, used by every time-out below so that wall-clock
// changes cannot shorten or stretch them.
int64_t msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

}  // namespace

Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}
std::string text(const Bytes& data) {
    return std::string(data.begin(), data.end());
}

// If mkdtemp fails, path stays empty and the destructor removes nothing.
TempFolder::TempFolder() {
    char pattern[] = "/tmp/ecusim-test-XXXXXX";
    if (mkdtemp(pattern)) path = pattern;
}

TempFolder::~TempFolder() {
    if (!path.empty()) std::filesystem::remove_all(path);
}

// If mkdtemp fails this returns with m_pid still -1, so running() is false and the destructor
// neither signals nor removes anything. Extra arguments follow the fixed ones, so {"--engine",
// "42"} yields "... --quiet --engine 42".
SimProcess::SimProcess(std::vector<std::string> extraArgs) {
    char pattern[] = "/tmp/ecusim-test-XXXXXX";
    if (!mkdtemp(pattern)) return;
    m_dir = pattern;
    m_link = m_dir + "/ecu";
    m_controlPath = m_dir + "/control";
    std::vector<std::string> args = {ECUSIM_BINARY, "serial",      "--link", m_link,
                                     "--control",   m_controlPath, "--quiet"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    m_pid = fork();
    // Child branch: if execv fails, _exit(127) ends the child at once instead of letting it go on
    // running the parent's test code and destructors.
    if (m_pid == 0) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    auto start = std::chrono::steady_clock::now();
    // Polls every 10 ms for up to 5 s. lstat checks the link entry itself, even when it is a
    // symbolic link whose target does not exist yet. If the time runs out, m_started stays false
    // but m_pid stays set, so the destructor still stops the child.
    while (msSince(start) < 5000) {
        struct stat st {};
        if (lstat(m_link.c_str(), &st) == 0 && stat(m_controlPath.c_str(), &st) == 0) {
            m_started = true;
            break;
        }
        int status = 0;
        // A child that has already exited (for example 127 from a failed exec) is reaped here;
        // m_pid becomes -1 so running() is false and stop() does nothing.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

SimProcess::~SimProcess() {
    stop();
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
}

// Returns -1 when there is no child, or when it ended by a signal rather than exiting. Resetting
// m_pid makes the destructor's later call a no-op after an explicit stop().
int SimProcess::stop() {
    if (m_pid <= 0) return -1;
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SimProcess::control(const std::string& line) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_controlPath.c_str(), sizeof address.sun_path - 1);
    // A failed connect returns "connect failed" as the answer text, so a caller comparing against
    // "OK ..." sees a mismatch rather than an exception.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return "connect failed";
    }
    std::string request = line + "\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    // Lines starting with "transcript", except "transcript clear", get a multi-line answer that
    // ends with "END\n"; every other answer ends at its first newline.
    bool multi = line.rfind("transcript", 0) == 0 && line != "transcript clear";
    auto start = std::chrono::steady_clock::now();
    // The whole exchange is capped at 3 s. The 100 ms poll lets the loop recheck that cap;
    // whatever arrived before the cap or a close (n <= 0) is returned, possibly empty.
    while (msSince(start) < 3000) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[65536];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
        if (multi ? answer.size() >= 4 && answer.compare(answer.size() - 4, 4, "END\n") == 0
                  : answer.find('\n') != std::string::npos)
            break;
    }
    close(fd);
    // Drops the final newline of a single-line answer, so it compares directly with strings like
    // "OK 30000"; multi-line answers keep their "END\n".
    if (!multi && !answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
}

// Non-blocking open; on failure m_fd stays negative and open() reports false. flush() discards
// anything that was queued before this client opened the port.
SerialClient::SerialClient(const std::string& path, uint32_t baud) {
    m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) return;
    setBaud(baud);
    flush();
}

SerialClient::~SerialClient() {
    if (m_fd >= 0) ::close(m_fd);
}

// cfmakeraw disables line editing and character translation. CLOCAL ignores the modem control
// lines and CREAD enables the receiver; both directions use the same speed.
void SerialClient::setBaud(uint32_t baud) {
    termios t{};
    tcgetattr(m_fd, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, speedFor(baud));
    cfsetospeed(&t, speedFor(baud));
    tcsetattr(m_fd, TCSANOW, &t);
}

void SerialClient::flush() {
    tcflush(m_fd, TCIOFLUSH);
}

void SerialClient::exclusive(bool on) {
    ioctl(m_fd, on ? TIOCEXCL : TIOCNXCL);
}

bool SerialClient::isExclusive() const {
    int flag = 0;
    return ioctl(m_fd, TIOCGEXCL, &flag) == 0 && flag != 0;
}

// Loops until every byte is written. A zero or failed write, such as EAGAIN on this non-blocking
// descriptor, waits up to 100 ms for POLLOUT and then retries.
void SerialClient::write(const Bytes& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(m_fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else {
            pollfd p{m_fd, POLLOUT, 0};
            poll(&p, 1, 100);
        }
    }
}

// Each read asks only for the bytes still missing, so a read(2) never consumes a third byte that a
// later call expects. When the time-out passes, it returns fewer bytes than count.
Bytes SerialClient::read(size_t count, int timeoutMs) {
    Bytes out;
    auto start = std::chrono::steady_clock::now();
    while (out.size() < count) {
        int left = timeoutMs - static_cast<int>(msSince(start));
        if (left <= 0) break;
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) continue;
        uint8_t buffer[4096];
        ssize_t n = ::read(m_fd, buffer, std::min(sizeof buffer, count - out.size()));
        if (n > 0) out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

// Returns once no byte has arrived for quietMs; a line that keeps sending keeps this loop going.
Bytes SerialClient::readQuiet(int quietMs) {
    Bytes out;
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, quietMs) <= 0) return out;
        uint8_t buffer[4096];
        ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) out.insert(out.end(), buffer, buffer + n);
    }
}

// compare() is nonzero on a mismatch, so the loop runs while the text is shorter than the tail or
// ends differently; an empty tail returns "" at once. Bytes that arrive after the tail in the same
// chunk are kept in the result.
std::string SerialClient::readUntil(const std::string& tail, int timeoutMs) {
    std::string out;
    auto start = std::chrono::steady_clock::now();
    while (out.size() < tail.size() || out.compare(out.size() - tail.size(), tail.size(), tail)) {
        int left = timeoutMs - static_cast<int>(msSince(start));
        if (left <= 0) break;
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

}  // namespace calvora::sim::test
