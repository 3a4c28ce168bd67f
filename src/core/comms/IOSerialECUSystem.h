#pragma once
// The ECU system of an RS232 connection: the framework's operations built from the serial ECU
// commands. Every operation opens the port at the base baud rate (the ECU always listens at
// 4800 first), negotiates a faster speed where the operation wants one, and closes the port
// at its end.
//
// Threads: the settings are written by the controlling thread while no worker runs (the marked
// setters refuse otherwise; the others are atomics) and read by the worker. The realtime loop
// reads the frames (or, without frames, the variables) of the framework and hands the values
// to the callers' containers on the worker thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "comms/IOSerialECUDevice.h"
#include "comms/IOSerialRealtime.h"
#include "comms/IOSystem.h"

namespace calvora {

class CIOAddressRange;

// How far the last code erase came: the download names a refused erase and one the ECU did
// not confirm differently.
enum class CodeEraseStage : std::uint8_t {
    NotRequested,  // the port did not open or the request could not be written
    Refused,       // the ECU did not answer 'F'
    Permitted,     // 'F' came, but "Flash" could not be written
    Erasing,       // the ECU was erasing: its confirmation did not come or was wrong
    Erased,
};

class CIOSerialECUSystem : public CIOSystem {
  public:
    CIOSerialECUSystem();
    ~CIOSerialECUSystem() override;

    void ResetSystem() override;
    std::uint32_t GetSystemKind() const override { return 1; }

    // Immediate operations: each opens the port at the base baud rate, runs one command and
    // closes the port again when the command succeeded.
    IOSystemResult ReadIdentifier(std::string& out) override;
    IOSystemResult ReadSerialNumber(std::string& out) override;
    IOSystemResult ReadBootBlockIdentifier(std::string& out) override;
    IOSystemResult SendImmediateCommand(std::uint8_t command, std::uint8_t expectedReply,
                                        const std::string& text, std::uint8_t confirmation,
                                        std::uint32_t timeoutMs) override;
    IOSystemResult SendMappingKnob(float percent) override;
    IOSystemResult SetSecurityCode(const std::string& code) override;
    IOSystemResult ReadSecurityCode(std::string& out) override;
    IOSystemResult LockDown(const std::string& code) override;
    IOSystemResult ReadWord(std::uint32_t address, std::uint16_t& out) override;
    // Unlocks the ECU with a three-character key.
    IOSystemResult Unlock(const std::string& key);
    IOSystemResult SendPinCode(std::uint16_t pin);
    IOSystemResult ReadPinCode(std::uint16_t& pin);
    // Writes a value of 1-4 bytes (least significant first) at a 16-bit address.
    IOSystemResult WriteValue(std::uint32_t address, std::uint32_t value, std::uint8_t byteCount);

    // Setters marked * are refused (false) unless the system is idle.
    bool SetLoadSendSpeeds(std::uint32_t load, std::uint32_t send);             // *
    bool SetMemoryCheck(bool enabled, std::uint8_t page, std::uint8_t offset);  // *
    bool SetPinCode(bool enabled, std::uint16_t pin);                           // *
    void SetProgressAfterDownload(bool value) { m_progressAfterDownload = value; }
    void SetCodeSpeed(std::uint32_t baud) { m_codeSpeed = baud; }
    void SetBaseBaud(std::uint32_t baud) { m_baseBaud = baud; }
    void SetFlashProtocol(bool newStyle, bool extended) {
        m_newStyleFlash = newStyle;
        m_extendedFlash = extended;
    }
    void SetSingleDownloadSession(bool value) { m_singleSession = value; }
    bool SetCommand(std::uint8_t command, std::uint8_t expectedReply, const std::string& text,
                    std::uint8_t confirmation, std::uint32_t timeoutMs);  // *
    bool SetSubstitution(bool enabled, std::uint8_t character);           // *
    bool SetPageSelect(bool enabled);                                     // *
    // The pause after a confirmed download and the memory check time-outs (ms).
    bool SetTimings(std::uint32_t pauseAfterDownload, std::uint32_t memoryBeforeTransfer,
                    std::uint32_t memoryAfterDownload);                       // *
    bool SetEraseTimeouts(std::uint32_t codeErase, std::uint32_t dataErase);  // *

    std::uint32_t GetLoadSpeed() const { return m_loadSpeed; }
    std::uint32_t GetSendSpeed() const { return m_sendSpeed; }
    std::uint32_t GetBaseBaud() const { return m_baseBaud.load(); }
    std::uint32_t GetCodeSpeed() const { return m_codeSpeed.load(); }
    bool IsPinEnabled() const { return m_pinEnabled; }
    bool IsSingleDownloadSession() const { return m_singleSession.load(); }
    // The character the ECU answered when a code line's handshake failed (0 otherwise).
    std::uint8_t GetLastHandshake() const { return m_lastHandshake.load(); }
    CodeEraseStage GetCodeEraseStage() const { return m_codeEraseStage.load(); }
    // Code lines written (and, with handshakes, acknowledged) by the last code send; it equals
    // the number of lines when only the end record was left.
    std::size_t GetCodeLinesSent() const { return m_codeLinesSent.load(); }

  protected:
    IOSystemResult DoLoadData() override;
    IOSystemResult DoSendData() override;
    IOSystemResult DoRealtimeLoop() override;
    IOSystemResult DoEraseCode() override;
    IOSystemResult DoSendCode() override;
    IOSystemResult DoSendCommand() override;
    IOSystemResult DoEraseData() override;

  private:
    // Opens the port at the base rate for a load or a send, checks memory and unlocks; the port
    // is closed again on failure.
    IOSystemResult openForTransfer(CIOSerialECUDevice*& ecu);
    // Polls for the one confirmation character of an erase or a command, with progress.
    struct ConfirmationTexts {
        std::string confirmed, illegal, timedOut;
    };
    IOSystemResult awaitConfirmation(CIOSerialECUDevice& ecu, std::uint8_t stage,
                                     std::uint32_t timeout, std::uint8_t expected,
                                     const ConfirmationTexts& texts);

    CIOSerialECUDevice* port() const;
    bool isIdle() const { return GetState() == SystemState::Idle; }
    void resetOwnFields();
    std::uint16_t pinToSend() const { return m_pinEnabled ? m_pin : 0xFFFF; }
    IOSystemResult runImmediateCommand(
        const std::function<IOPortResult(CIOSerialECUDevice&)>& command);
    void logStep(std::string_view text, std::uint8_t level);

    // Steps shared by the thread bodies; each logs its own outcome.
    IOSystemResult securityUnlockStep(CIOSerialECUDevice& ecu);
    IOSystemResult baudIncreaseStep(CIOSerialECUDevice& ecu, std::uint32_t baud);
    IOSystemResult memoryCheckStep(CIOSerialECUDevice& ecu, std::uint32_t timeoutMs,
                                   bool showProgress);
    IOSystemResult blockLoad(CIOSerialECUDevice& ecu, CIOAddressRange* range, std::uint64_t total,
                             std::uint64_t& done);
    IOSystemResult rangeDownload(CIOSerialECUDevice& ecu, const CIOAddressRange* range, bool start,
                                 bool end, bool last, std::uint64_t total, std::uint64_t& done);
    IOSystemResult blockSend(CIOSerialECUDevice& ecu, const CIOAddressRange* range,
                             std::uint64_t total, std::uint64_t& done);
    IOSystemResult confirmDownload(CIOSerialECUDevice& ecu, bool last);
    CIOSerialRealtimePacking realtimePacking(bool frameStyle) const;
    // One pass over the active frames; asked is set when anything was requested, cut when the
    // stop request ended the pass before all of it was requested.
    IOSystemResult framePass(CIOSerialECUDevice& ecu, int& selectedPage, std::uint32_t passTick,
                             bool& changed, bool& asked, bool& cut);
    // One pass over the variables that have users and are due; the flags as for framePass.
    IOSystemResult variablePass(CIOSerialECUDevice& ecu, int& selectedPage, std::uint32_t passTick,
                                bool& changed, bool& asked, bool& cut);

    // Realtime and transfer settings.
    bool m_substitution = true;
    std::uint8_t m_substitutionCharacter = '#';
    bool m_pageSelect = true;
    bool m_memoryCheck = false;
    std::uint8_t m_memoryPage = 0;
    std::uint8_t m_memoryOffset = 0;
    std::uint32_t m_memoryTimeoutBefore = 2000;
    std::uint32_t m_memoryTimeoutAfter = 8000;
    bool m_pinEnabled = false;
    std::uint16_t m_pin = 0xFFFF;
    std::uint32_t m_loadSpeed = 19200;
    std::uint32_t m_sendSpeed = 19200;
    std::atomic<std::uint32_t> m_baseBaud{4800};
    std::uint8_t m_sendLineLength = 32;
    std::atomic<bool> m_singleSession{false};
    std::uint32_t m_pauseAfterDownload = 1250;
    std::atomic<bool> m_progressAfterDownload{false};
    std::atomic<std::uint32_t> m_codeSpeed{57600};
    std::uint32_t m_codeEraseTimeout = 8000;
    std::atomic<bool> m_newStyleFlash{false};
    std::atomic<bool> m_extendedFlash{false};
    bool m_commandSet = false;
    std::uint8_t m_command = 0;
    std::uint8_t m_commandReply = 0;
    std::string m_commandText;
    std::uint8_t m_commandConfirmation = 0;
    std::uint32_t m_commandTimeout = 0;
    std::uint32_t m_dataEraseTimeout = 8000;
    std::atomic<std::uint8_t> m_lastHandshake{0};
    std::atomic<CodeEraseStage> m_codeEraseStage{CodeEraseStage::NotRequested};
    std::atomic<std::size_t> m_codeLinesSent{0};
};

}  // namespace calvora
