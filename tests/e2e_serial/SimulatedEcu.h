#pragma once
// One run of the simulated serial ECU (calvora-ecusim) in a private temporary folder: started
// with posix_spawn, reached through its pseudo-terminal link and its control socket, stopped
// (SIGTERM, then SIGKILL if it does not go) when the object goes.
//
// Used by the end-to-end tests and the transfer benchmark; it has no test framework in it.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace calvora::e2e {

class SimulatedEcu {
  public:
    // binary: path of calvora-ecusim; options: extra command-line options after the link,
    // control socket and --quiet. image, when not empty, is written to a file in the folder and
    // passed with --image.
    SimulatedEcu(const std::string& binary, const std::vector<std::string>& options,
                 const std::vector<std::uint8_t>& image = {});
    ~SimulatedEcu();
    SimulatedEcu(const SimulatedEcu&) = delete;
    SimulatedEcu& operator=(const SimulatedEcu&) = delete;

    // True once the link and the control socket exist and the process still runs.
    bool Started() const { return m_started; }
    // The pseudo-terminal link, a path the serial port device opens as it is.
    const std::string& Port() const { return m_link; }
    const std::string& Folder() const { return m_dir; }

    // One control command; the answer without its final line feed ("ERR ..." when the socket
    // cannot be reached or does not answer in time). Multi-line answers end with "END".
    std::string Control(const std::string& line);
    // "dump": false unless the answer is OK with exactly length bytes.
    bool Dump(std::uint32_t linear, std::size_t length, std::vector<std::uint8_t>& out);
    // "set": writes bytes at a linear address.
    bool Set(std::uint32_t linear, const std::vector<std::uint8_t>& bytes);
    // "fault FAULT".
    bool Fault(const std::string& fault);
    // The "status" line after "OK ".
    std::string Status();
    // The decoded command transcript (the lines between "OK" and "END").
    std::vector<std::string> Transcript();
    // Lines of the transcript that contain text.
    std::size_t CountInTranscript(const std::string& text);

  private:
    void stop();

    std::string m_dir;
    std::string m_link;
    std::string m_control;
    pid_t m_pid = -1;
    bool m_started = false;
};

}  // namespace calvora::e2e
