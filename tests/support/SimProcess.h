#pragma once
// The simulated ECUs (calvora-ecusim) as child processes of a test or bench: started with their
// arguments, ready once the files they publish exist, driven through their control socket and
// stopped with SIGTERM.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace calvora::test {

class TempDir;

#ifdef CALVORA_BINARY_DIR
// The simulator of this build (test programs get CALVORA_BINARY_DIR from CMake).
inline std::string SimulatorProgram() {
    return std::string(CALVORA_BINARY_DIR) + "/sim/calvora-ecusim";
}
#endif

bool SimulatorBuilt(const std::string& program);
#ifdef CALVORA_BINARY_DIR
inline bool SimulatorBuilt() {
    return SimulatorBuilt(SimulatorProgram());
}
#endif

// One line on a simulator's control socket; the first line of the answer, "no control" when
// nothing listens there.
std::string ControlCommand(const std::string& controlSocket, const std::string& line);

class SimProcess {
  public:
    // args follow the program name; ready lists the files to wait for (at most 5 s). A
    // simulator that ends before they are there has not started.
    SimProcess(const std::string& program, std::vector<std::string> args,
               const std::vector<std::string>& ready, std::string control = {});
    ~SimProcess() { stop(); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool started() const { return m_started; }
    std::string control(const std::string& line) const { return ControlCommand(m_control, line); }
    // Ends the simulator with SIGTERM (SIGKILL after 3 s); true when it then ended by itself
    // with status 0.
    bool stop();

  private:
    pid_t m_pid = -1;
    bool m_started = false;
    std::string m_control;
};

// The bus names of the simulated USB ECU and USB-CAN interface.
inline constexpr const char* kSimUsbEcuName = "VID_FEFE&PID_0001#1";
inline constexpr const char* kSimUsbCanName = "VID_FEFE&PID_0002#1";

// The simulated USB ECU ("usb") or USB-CAN interface ("usbcan") plugged into a bus folder under
// its name, quiet, with the options given; with a control socket "control" in the bus folder
// when asked for.
class SimBusEcu {
  public:
    SimBusEcu(const std::string& program, const std::string& kind, const std::string& bus,
              const std::vector<std::string>& options, bool withControl = false);

    bool started() const { return m_process.started(); }
    bool stop() { return m_process.stop(); }
    std::string control(const std::string& line) const { return m_process.control(line); }
    const std::string& socketFile() const { return m_socket; }
    // The device path the USB link opens.
    std::string path() const { return "sim:" + m_socket; }

  private:
    std::string m_socket;
    SimProcess m_process;
};

// The image the comms tests and benches start the USB simulators with: 0x8000 bytes at linear
// 0x8000 whose byte i is i * 7 + 3.
inline constexpr std::uint32_t kSimImageStart = 0x8000;
inline constexpr std::uint32_t kSimImageLength = 0x8000;
std::vector<std::uint8_t> SimImage();
inline std::uint8_t SimImageByte(std::uint32_t linear) {
    return static_cast<std::uint8_t>((linear - kSimImageStart) * 7 + 3);
}
// The options that load SimImage(), written as image.bin into folder.
std::vector<std::string> SimImageOptions(const TempDir& folder);

}  // namespace calvora::test
