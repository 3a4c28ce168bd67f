#pragma once

// Test helpers: start calvora-ecusim in a temporary folder and talk to it as the program on the
// other end of the serial line would (plain termios), plus its control socket.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace calvora::sim::test {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& text);
std::string text(const Bytes& data);

// A temporary folder removed with everything in it.
struct TempFolder {
    TempFolder();
    ~TempFolder();
    std::string path;
};

class SimProcess {
  public:
    explicit SimProcess(std::vector<std::string> extraArgs = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool running() const { return m_pid > 0 && m_started; }
    const std::string& dir() const { return m_dir; }
    const std::string& link() const { return m_link; }

    // Sends one control line and returns the answer (up to "END" for long answers).
    std::string control(const std::string& line);
    // Stops the simulator with SIGTERM; returns its exit status.
    int stop();

  private:
    std::string m_dir;
    std::string m_link;
    std::string m_controlPath;
    pid_t m_pid = -1;
    bool m_started = false;
};

class SerialClient {
  public:
    explicit SerialClient(const std::string& path, uint32_t baud = 4800);
    ~SerialClient();
    bool open() const { return m_fd >= 0; }

    void setBaud(uint32_t baud);
    void write(const Bytes& data);
    void write(const std::string& data) { write(bytes(data)); }
    // Reads exactly count bytes or until the time-out; returns what came.
    Bytes read(size_t count, int timeoutMs = 1000);
    // Reads until the line has been quiet for quietMs.
    Bytes readQuiet(int quietMs = 150);
    // Reads until the text ends with the given tail or the time-out passes.
    std::string readUntil(const std::string& tail, int timeoutMs = 3000);
    void flush();
    void exclusive(bool on);
    bool isExclusive() const;

  private:
    int m_fd = -1;
};

}  // namespace calvora::sim::test
