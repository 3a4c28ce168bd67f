#pragma once

// Puts the pieces together: memory, faults, the pseudo-terminal line, the protocol, the control
// channel and the transcript, and runs the event loop until asked to stop.

#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include "Control.h"
#include "EcuProtocol.h"
#include "EngineModel.h"
#include "Faults.h"
#include "Memory.h"
#include "Options.h"
#include "Pty.h"
#include "SerialLine.h"

namespace calvora::sim {

class Simulator {
  public:
    explicit Simulator(Options options);
    ~Simulator();

    bool start(std::string& error);
    // Runs until the stop flag is set (by a signal).
    int run(volatile std::sig_atomic_t& stop);

    // One control command; the answer ends in a line feed.
    std::string command(const std::string& line);

  private:
    void record(const std::string& line);
    bool saveImage(const std::string& path, std::string& error);

    Options m_options;
    EcuMemory m_memory;
    std::unique_ptr<EngineModel> m_engine;
    FaultSet m_faults;
    Pty m_pty;
    std::unique_ptr<SerialLine> m_line;
    std::unique_ptr<EcuProtocol> m_protocol;
    ControlServer m_control;
    std::deque<std::string> m_transcript;
    FILE* m_transcriptFile = nullptr;
};

}  // namespace calvora::sim
