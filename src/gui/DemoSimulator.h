#pragma once
// The simulated ECU of the demo: calvora-ecusim on a pseudo-terminal reached through a link.

#include <sys/types.h>

#include <string>

namespace calvora {

// Beside the program, in the build tree's sim folder, or on PATH; empty when not found.
std::string FindSimulator();

class EcuSimulator {
  public:
    ~EcuSimulator() { Stop(); }
    // Starts program serving on a pseudo-terminal whose name is linked at link; true once the
    // link exists.
    bool Start(const std::string& program, const std::string& link);
    void Stop();

  private:
    pid_t m_pid = -1;
};

}  // namespace calvora
