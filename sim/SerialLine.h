#pragma once

// The ECU's end of the wire: byte timing at the current speed (optional), speed mismatches
// (optional), and the line faults. It carries bytes between the pseudo-terminal and the
// protocol.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "EcuProtocol.h"
#include "Faults.h"
#include "Pty.h"

namespace calvora::sim {

class SerialLine : public EcuLink {
  public:
    using NoteSink = std::function<void(const std::string&)>;

    SerialLine(Pty& pty, FaultSet& faults, bool pace, bool strictBaud, NoteSink notes);

    void attach(EcuProtocol* protocol) { m_protocol = protocol; }

    // Milliseconds since start; every time in the program is on this clock.
    static uint64_t nowUs();
    static uint64_t nowMs() { return nowUs() / 1000; }

    // Reads what the program wrote; called when the master side is readable.
    void readInput();
    // Hands due bytes to the protocol and sends due output. Returns the next time (us) at which
    // something is due here, or UINT64_MAX.
    uint64_t service();
    bool wantsWrite() const { return !m_pendingWrite.empty(); }
    void resetLine();

    // EcuLink
    void send(const uint8_t* data, size_t count) override;
    void setBaud(uint32_t baud) override;
    void setBaudAfterDrain(uint32_t baud) override;
    uint32_t baud() const override { return m_baud; }
    uint32_t peerBaud() const override;
    bool outputIdle() const override { return m_out.empty() && m_pendingWrite.empty(); }
    uint64_t lastTxMs() const override { return m_lastTxUs / 1000; }
    uint64_t bytesSent() const override { return m_offered; }
    void note(const std::string& line) override { m_notes(line); }

  private:
    struct Incoming {
        uint8_t byte;
        uint64_t atUs;
    };

    uint64_t byteTimeUs(uint32_t baud) const;
    bool speedsDisagree() const;
    void pumpOutput(uint64_t now);
    // Applies the line faults to one byte leaving the queue; appends what goes on the wire.
    void shape(uint8_t byte, uint64_t now, std::vector<uint8_t>& wire, bool& hold);

    Pty& m_pty;
    FaultSet& m_faults;
    bool m_pace;
    bool m_strict;
    NoteSink m_notes;
    EcuProtocol* m_protocol = nullptr;

    uint32_t m_baud = 4800;
    uint32_t m_baudAfterDrain = 0;
    std::deque<Incoming> m_in;
    uint64_t m_lastArrivalUs = 0;
    std::deque<uint8_t> m_out;
    std::vector<uint8_t> m_pendingWrite;  // shaped, waiting for room in the terminal
    uint64_t m_nextTxUs = 0;
    uint64_t m_holdUntilUs = 0;
    uint64_t m_lastTxUs = 0;
    uint64_t m_offered = 0;  // bytes taken from the queue (line faults count these)
    uint64_t m_nextStreamUs = 0;
};

}  // namespace calvora::sim
