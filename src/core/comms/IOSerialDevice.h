#pragma once
// A serial port. Reads never block: the port is opened non-blocking and every read waits in
// poll() with its own time-out, so a wait costs no CPU and wakes as soon as a byte arrives.
// The port is opened exclusively (a file lock plus the terminal's exclusive mode).
//
// Port names: a name starting with '/' is a device path used as it is (a pseudo-terminal too).
// Otherwise the decimal digits after "COM" give the slot n and the name becomes "COMn", which
// the resolver turns into a device path (by default COMn is /dev/ttyS<n-1>).

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "comms/IODevice.h"

namespace calvora {

class CIOSerialDevice : public CIODevice {
  public:
    using PortResolver = std::function<std::string(const std::string&)>;

    explicit CIOSerialDevice(PortResolver resolver = {});
    ~CIOSerialDevice() override;

    // The default mapping of "COMn" to a device path; empty for n < 1.
    static std::string DefaultPortPath(const std::string& comName);

    void Clear() override;
    bool Open() override { return false; }  // serial ports open with OpenAtBaud
    void Close() override;
    std::uint32_t GetDeviceType() const override { return 1; }
    // "COMn", or the device path for a name given as a path.
    std::string GetPortName() const override { return m_portName; }

    // Only while closed.
    bool SetPortName(const std::string& name);
    void SetPortResolver(PortResolver resolver);
    const std::string& GetPortPath() const { return m_path; }
    // errno of the last failed open; 0 after a good one.
    int LastOpenError() const { return m_openError; }
    bool IsOpen() const { return m_fd >= 0; }
    std::uint32_t GetBaudRate() const { return m_baud; }
    // The speed the driver reports for the open port (0 when closed or unknown).
    std::uint32_t ReadLineSpeed() const;

    bool OpenAtBaud(std::uint32_t baud);
    bool SetBaudRate(std::uint32_t baud);

    // One read without waiting; true if a byte came.
    bool ReadByte(std::uint8_t& byte);
    bool WriteByte(std::uint8_t byte);
    // Fills the buffer; the first byte may take firstMs, each later one nextMs from the end of
    // the byte before. False at the first byte that does not come in time (received tells how
    // many did). An empty buffer gives true at once.
    bool ReadBytes(std::span<std::uint8_t> buffer, std::uint32_t& received, std::uint32_t firstMs,
                   std::uint32_t nextMs);
    // As ReadBytes. The pause between polls is accepted for the callers' sake; the wait itself
    // happens in poll(), which wakes when the byte arrives.
    bool ReadBytesPolled(std::span<std::uint8_t> buffer, std::uint32_t& received,
                         std::uint32_t pauseMs, std::uint32_t firstMs, std::uint32_t nextMs);
    // Reads and throws away up to maxCount bytes until one does not come in time. False only
    // when the port is closed.
    bool Discard(std::uint32_t maxCount, std::uint32_t& discarded, std::uint32_t firstMs,
                 std::uint32_t nextMs);
    // One write of all bytes; true when all were written.
    bool WriteBlock(std::span<const std::uint8_t> data, std::uint32_t& written);
    bool WriteString(std::string_view text);
    // ":00000001FF" CR LF.
    bool WriteHexEnd();
    // One data record of 1 to 255 bytes.
    bool WriteHexRecord(std::uint16_t address, std::span<const std::uint8_t> data);
    // Reads one Intel HEX line; returns the HexLineStatus bits, 0 for one valid record. At most
    // limit characters are taken; data bytes beyond the buffer end the line with LineLimit.
    std::uint16_t ReadHexLine(std::uint8_t& recordType, std::uint8_t& count, std::uint16_t& address,
                              std::span<std::uint8_t> data, std::uint32_t limit,
                              std::uint8_t& offending, std::uint32_t firstMs, std::uint32_t nextMs);

  private:
    enum class Wait { Byte, TimedOut, Failed };
    Wait waitForByte(std::uint8_t& byte, std::uint32_t timeoutMs);
    std::uint32_t writeAll(std::span<const std::uint8_t> data);
    void noteReadError(int err);
    void noteWriteError(int err);
    std::string lead() const;  // "path@baud"
    void logByte(const char* direction, std::uint8_t byte, std::uint8_t level);

    PortResolver m_resolver;
    std::string m_portName;
    std::string m_path;
    int m_openError = 0;
    int m_fd = -1;
    std::uint32_t m_baud = 0;
    // When the bytes written so far will have left on the line (ten bit times a byte).
    std::chrono::steady_clock::time_point m_lineFreeAt{};
    bool m_readErrorLogged = false;
    bool m_writeErrorLogged = false;
};

}  // namespace calvora
