#pragma once

// Intel HEX records as the ECU sends and receives them: ':' count address type data checksum,
// upper-case digits, CR LF.

#include <cstdint>
#include <string>
#include <vector>

namespace calvora::sim {

std::string formatHexRecord(uint16_t address, uint8_t type, const uint8_t* data, size_t count);
std::string hexEndRecord();  // ":00000001FF\r\n"

struct HexRecord {
    uint8_t type = 0;
    uint16_t address = 0;
    std::vector<uint8_t> data;
    bool checksumOk = false;
};

// Collects one line at a time from single bytes. Bytes before the ':' are skipped; a line ends
// at LF (a missing CR is tolerated).
class HexLineReceiver {
  public:
    enum class Result { Pending, Record, Malformed };

    Result feed(uint8_t byte);
    const HexRecord& record() const { return m_record; }
    bool inLine() const { return m_inLine; }
    void reset();

  private:
    Result finish();

    bool m_inLine = false;
    std::string m_text;
    HexRecord m_record;
};

}  // namespace calvora::sim
