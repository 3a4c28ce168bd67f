#pragma once

// The serial ECU's command interpreter, written from the ECU's side of the wire. It is fed the
// bytes that arrive (at their arrival time) and timer ticks, and answers through an EcuLink.

#include <cstdint>
#include <functional>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "Faults.h"
#include "HexLine.h"
#include "Memory.h"

namespace calvora::sim {

// What the protocol needs from the line it talks on.
class EcuLink {
  public:
    virtual ~EcuLink() = default;
    virtual void send(const uint8_t* data, size_t count) = 0;
    // Changes the ECU's own line speed at once, or once everything queued has gone out.
    virtual void setBaud(uint32_t baud) = 0;
    virtual void setBaudAfterDrain(uint32_t baud) = 0;
    virtual uint32_t baud() const = 0;
    // Speed the program on the other end has set (bootstrap mode adopts it).
    virtual uint32_t peerBaud() const = 0;
    // True when nothing is waiting to be sent; last time a byte went out.
    virtual bool outputIdle() const = 0;
    virtual uint64_t lastTxMs() const = 0;
    virtual uint64_t bytesSent() const = 0;
    virtual void note(const std::string& line) = 0;
};

struct SpecialFunction {
    uint8_t code = 0;     // command byte sent by the program
    uint8_t confirm = 0;  // first answer
    std::string text;     // text the program sends after the first answer
    uint8_t receive = 0;  // final answer once done
    bool resetsFaults = false;
};

struct EcuConfig {
    std::string identifier = "#510dm01a";
    std::string bootModeIdentifier;     // empty: "#8" + the identifier from its third character
    std::vector<uint8_t> serialNumber;  // 8 bytes
    std::string bootBlockId = "BB510A01";
    std::string securityCode;  // empty: the identifier's characters 2-4
    uint16_t pin = 0xFFFF;
    std::optional<uint32_t> pinRecord;  // linear address of a 4-byte PIN record
    bool locked = false;
    uint8_t substitution = '#';
    bool newStyleFlash = false;
    uint32_t codeEraseMs = 1500;
    uint32_t dataEraseMs = 500;
    uint32_t busyAfterWriteMs = 0;
    uint32_t idleResetMs = 400;
    uint32_t uploadLineBytes = 16;
    uint32_t pageWaitMs = 30;  // 0x15 followed by silence is a special function, not a page
    uint32_t commandTimeoutMs = 2000;
    bool bootstrapPin = false;  // boot pin grounded: power-up into the processor's bootstrap
    uint8_t bootstrapIdent = 0xC5;
    bool adoptPeerBaud = true;  // bootstrap mode measures the speed from the 0x00 byte
    std::vector<SpecialFunction> specials;
};

class EcuProtocol {
  public:
    EcuProtocol(EcuConfig config, EcuMemory& memory, FaultSet& faults, EcuLink& link);

    void onByte(uint8_t byte, uint64_t nowMs);
    void onTick(uint64_t nowMs);
    // Next time onTick has something to do (UINT64_MAX when nothing is pending).
    uint64_t nextDeadline(uint64_t nowMs) const;

    // The bootstrap mode measures the speed from its sync byte, so it hears any speed.
    bool measuringSpeed() const { return m_state == State::BootSync; }

    void powerCycle(uint64_t nowMs);
    void setBootstrapPin(bool grounded) { m_config.bootstrapPin = grounded; }
    // Told of every valid knob frame (its value as stored: high byte x 256 + low byte).
    void setKnobHook(std::function<void(uint16_t)> hook) { m_knobHook = std::move(hook); }
    std::string status() const;
    // The program flash as the boot loader wrote it: erased bytes read 0xFF.
    uint8_t flashByte(uint32_t linear) const;
    size_t flashWritten() const { return m_flash.size(); }

  private:
    enum class Mode { Normal, Boot, Bootstrap };
    enum class State {
        Idle,
        Info,
        PageHi,
        PageLo,
        PageOrSpecial,
        BaudCode,
        SecurityOp,
        SecurityKey,
        CodeSet,
        CodeRead,
        PinCollect,
        DownloadPin,
        DownloadLines,
        UploadHeader,
        FlashText,
        FlashErasing,
        DataEraseGo,
        DataErasing,
        Knob,
        SpecialText,
        CodeLine,
        BootSync,
        BootLoader32,
        BootLoaderBytes,
        BootErasing,
    };

    void idleByte(uint8_t byte, uint64_t now);
    void bootIdleByte(uint8_t byte, uint64_t now);
    void enter(State state, uint64_t now, uint32_t timeoutMs);
    void toIdle();
    void reply(uint8_t byte);
    void reply(const std::string& text);
    void note(const std::string& line) { m_link.note(line); }

    void realtimeRead(uint32_t linear, const char* how, uint64_t now);
    void finishSecurity();
    void finishCodeSet();
    void finishDownloadRequest(uint64_t now);
    void downloadRecord(const HexRecord& record, uint64_t now);
    void finishUploadHeader(uint64_t now);
    void sendUpload(uint32_t first, uint32_t last, uint64_t now);
    void finishKnob();
    void startSpecial(const SpecialFunction& special, uint64_t now);
    void finishSpecial();
    void codeRecord(const HexRecord& record);
    void finishBootstrap32(uint64_t now);
    void enterBootMode(bool bootBlockPending);

    const SpecialFunction* findSpecial(uint8_t code) const;
    std::optional<uint8_t> faultAnswer(FaultKind kind) const;
    bool ignored(uint8_t command) const;
    uint16_t effectivePin() const;
    void storePin(uint16_t pin);
    bool memoryBusy() const;
    std::string currentIdentifier() const;

    EcuConfig m_config;
    EcuMemory& m_memory;
    FaultSet& m_faults;
    EcuLink& m_link;

    Mode m_mode = Mode::Normal;
    State m_state = State::Idle;
    uint64_t m_deadline = UINT64_MAX;
    uint64_t m_lastRx = 0;
    // Speed the ECU falls back to: 4800, or the speed measured by the bootstrap until the boot
    // block is in place.
    uint32_t m_baseBaud = 4800;
    std::vector<uint8_t> m_buf;
    size_t m_expect = 0;

    bool m_locked = false;
    uint16_t m_pin = 0xFFFF;
    std::string m_securityCode;
    uint16_t m_page = 0;
    uint32_t m_lastRead = 0;
    uint8_t m_securityOp = 0;
    bool m_upload32 = false;

    HexLineReceiver m_lines;
    uint32_t m_downloadLines = 0;
    uint8_t m_downloadError = 0;
    std::optional<uint32_t> m_downloadUpper;  // from an extended address record
    uint64_t m_busyUntil = 0;

    const SpecialFunction* m_special = nullptr;
    std::function<void(uint16_t)> m_knobHook;

    bool m_bootBlockPending = false;
    bool m_codeFailed = false;
    uint32_t m_codeLines = 0;
    uint32_t m_codeBytes = 0;
    uint32_t m_loaderLength = 0;
    uint32_t m_eraseBlocks = 0;
    std::map<uint32_t, uint8_t> m_flash;  // written program bytes by linear address
    uint32_t m_codeUpper = 0;             // from the code's extended address records
};

}  // namespace calvora::sim
