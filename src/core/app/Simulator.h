#pragma once
// The simulated ECU of the demo: calvora-ecusim serving on a pseudo-terminal reached through a
// link, shared by the desktop application and the command-line tool.

#include <sys/types.h>

#include <string>

namespace calvora {

// Beside the running program, in the build tree's sim folder, or on PATH; empty when not found.
std::string FindSimulator();

class EcuSimulator {
  public:
    EcuSimulator() = default;
    ~EcuSimulator() { Stop(); }
    EcuSimulator(const EcuSimulator&) = delete;
    EcuSimulator& operator=(const EcuSimulator&) = delete;

    // Starts program as a serial ECU of the demo configuration (image at 8000, PIN record at
    // FFF0) whose pseudo-terminal is linked at link; true once the link
    // exists (the simulator is stopped again when it does not appear). pace: the simulated line
    // takes real time. engine: the ECU runs the simulated engine (live values that move, lambda
    // from the fuel map), so the demo can be tuned by live mapping.
    bool Start(const std::string& program, const std::string& link, bool pace = false,
               bool engine = false);
    void Stop();

  private:
    pid_t m_pid = -1;
};

}  // namespace calvora
