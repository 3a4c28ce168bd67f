/*
 * Runs the simulator binary as a child process of a test and stops it with SIGTERM when the object
 * is destroyed. The constructor spawns it with posix_spawn and then polls every 5 ms, for at most
 * 5 seconds, until each listed ready file exists. started() is true only if all of those files
 * appeared. A child that exits first is reaped and forgotten. control() opens a new Unix stream
 * connection to the control socket for each command and returns the first line of the reply.
 */
#pragma once
// The simulated ECUs (calvora-ecusim) as child processes of a test: started with their
// arguments, ready once the files they publish exist, driven through their control socket and
// stopped with SIGTERM.

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// posix_spawn takes the environment explicitly; the child is given the test's own environment.
extern char** environ;

namespace calvora::test {

inline std::string SimulatorProgram() {
    return std::string(CALVORA_BINARY_DIR) + "/sim/calvora-ecusim";
}

// Lets tests skip, rather than fail, when the simulator is missing or not executable.
inline bool SimulatorBuilt() {
    return ::access(SimulatorProgram().c_str(), X_OK) == 0;
}

class SimProcess {
  public:
    // args follow the program name; ready lists the files to wait for (at most 5 s).
    SimProcess(std::vector<std::string> args, std::vector<std::string> ready,
               std::string control = {})
        : m_control(std::move(control)) {
        const std::string program = SimulatorProgram();
        // argv[0] is the program path, followed by the caller's arguments.
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
            return;
        }
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < limit) {
            bool all = true;
            for (const std::string& f : ready) {
                struct stat st {};
                // lstat does not follow links, so a socket file or a dangling link still counts as
                // present.
                all = all && ::lstat(f.c_str(), &st) == 0;
            }
            if (all) {
                m_started = true;
                return;
            }
            int status = 0;
            // A child that exited before publishing its files is reaped here. Setting m_pid to -1
            // keeps the destructor from signalling a pid that may have been reused.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~SimProcess() {
        // Skips a process that failed to spawn or has already been reaped.
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool started() const { return m_started; }

    // One control command; the first line of the answer.
    std::string control(const std::string& line) const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was value-initialised, so the last byte stays zero; an over-long path is cut
        // short but stays terminated.
        std::strncpy(address.sun_path, m_control.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return "no control";
        }
        const std::string out = line + "\n";
        ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        std::string answer;
        char buffer[256];
        // Reads until a newline arrives or the peer closes. Any text after the first line is
        // dropped.
        while (answer.find('\n') == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return answer.substr(0, answer.find('\n'));
    }

  private:
    pid_t m_pid = -1;
    bool m_started = false;
    std::string m_control;
};

}  // namespace calvora::test
