#pragma once

// The pseudo-terminal the simulated ECU sits behind. The ECU keeps its own descriptor on the
// slave side, so a program that closes the port does not hang the line up, and publishes the
// slave under a stable path (a symbolic link).

#include <cstdint>
#include <string>

namespace calvora::sim {

class Pty {
  public:
    Pty() = default;
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool open(const std::string& linkPath, std::string& error);
    void close();

    int master() const { return m_master; }
    const std::string& slaveName() const { return m_slaveName; }

    // Speed the program on the slave side has set (termios2; any rate), 0 if unknown.
    uint32_t peerBaud() const;
    // A program that set exclusive use and then closed the port leaves the flag behind on a
    // terminal that stays open (ours), which would lock the next program out. Clears the flag
    // when no other process holds the slave open.
    void releaseStaleExclusive() const;

  private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slaveName;
    std::string m_link;
};

// termios2 access lives apart from <termios.h>, whose definitions clash with the kernel's.
uint32_t readTtyBaud(int fd);

}  // namespace calvora::sim
