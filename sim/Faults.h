#pragma once

// Faults the simulated ECU can be told to show: damage on the line (drop, corrupt, insert,
// delay, mute, streaming, echo) and misbehaviour of the protocol (bad upload lines, refusals).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace calvora::sim {

enum class FaultKind {
    Drop,            // drop=N
    Corrupt,         // corrupt=N
    Insert,          // insert=N:HH
    Delay,           // delay=MS[:N]
    Mute,            // mute=K
    Stream,          // stream[=HH]
    Echo,            // echo
    UploadChecksum,  // upload-checksum=K
    UploadSkip,      // upload-skip=K
    RefuseUpload,    // refuse-upload=C
    RefuseDownload,  // refuse-download=C
    DownloadError,   // download-error=K:C
    Confirm,         // confirm=C
    FlashRefuse,     // flash-refuse=C
    EraseRefuse,     // erase-refuse=C
    CodeHandshake,   // code-handshake=K:C
    BaudRefuse,      // baud-refuse[=C]
    Ignore,          // ignore=HH
};

struct Fault {
    FaultKind kind = FaultKind::Drop;
    uint64_t n = 0;    // byte or line number (from 1), or a count
    uint32_t ms = 0;   // delay
    uint8_t byte = 0;  // byte or answer character
    bool hasByte = false;
    uint64_t base = 0;    // bytes sent when the fault was set; byte numbers count from here
    bool used = false;    // one-shot line faults fire once
    std::string written;  // as given, for listing
};

// Parses one fault as written on the command line, in a scenario file or on the control
// channel. Returns false with a message for anything it does not understand.
bool parseFault(const std::string& written, Fault& out, std::string& error);

class FaultSet {
  public:
    void add(Fault fault, uint64_t bytesSent);
    void clear() { m_faults.clear(); }
    bool empty() const { return m_faults.empty(); }

    // First fault of the kind, if set.
    const Fault* find(FaultKind kind) const;
    Fault* find(FaultKind kind);
    std::vector<Fault>& all() { return m_faults; }
    const std::vector<Fault>& all() const { return m_faults; }
    std::string describe() const;

    // Reads a scenario file: one fault per line, blank lines and lines starting '#' ignored.
    bool loadScenario(const std::string& path, std::string& error);

  private:
    std::vector<Fault> m_faults;
};

}  // namespace calvora::sim
