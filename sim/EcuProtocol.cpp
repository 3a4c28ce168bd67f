/*
 * Simulates an ECU's serial command protocol, one received byte at a time. onByte dispatches each
 * byte on m_state: idle bytes go to idleByte in normal mode or to bootIdleByte in boot mode, and
 * multi-byte commands gather into m_buf until m_expect bytes have arrived, when a finish method
 * answers. onTick acts on time: it clears the post-write busy flag, returns the line to the base
 * baud after a quiet spell, and settles expired deadlines (timeouts, erase completions).
 * nextDeadline tells the caller when onTick is next needed. Replies go out through m_link, data
 * through EcuMemory, code images into the m_flash map, and FaultSet entries can change or suppress
 * answers.
 */
#include "EcuProtocol.h"

#include <cstdio>

#include "RamMap.h"
#include "WireConstants.h"

namespace calvora::sim {

namespace {

// Longest gap allowed between bytes of a download or code line. Every byte of the line moves the
// deadline this far ahead, so only a silence this long abandons it.
constexpr uint32_t kDownloadGapMs = 2000;
// After the boot loader arrives, onTick sends one block-erased reply per step for kBootEraseBlocks
// steps, then finishes on the next step. With 200 ms and 3 blocks, the three replies come at 200,
// 400 and 600 ms and the done reply at 800 ms.
constexpr uint32_t kBootEraseStepMs = 200;
constexpr uint32_t kBootEraseBlocks = 3;

// Zero-padded uppercase hex at least `digits` wide, e.g. hex(0x1A, 4) gives "001A". Sixteen chars
// hold the widest width used here, eight digits.
std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Printable ASCII is quoted, anything else is shown as hex with an h suffix: 'A' gives "'A'" and
// 0x0D gives "0Dh".
std::string charText(uint8_t byte) {
    if (byte >= 0x20 && byte < 0x7F) return std::string("'") + static_cast<char>(byte) + "'";
    return hex(byte, 2) + "h";
}

// Reads exactly `count` hex digits in either case, most significant first, e.g. "1f" gives 31. Any
// other character returns false, leaving `out` holding only the digits before it. Eight digits
// fill the 32 bits exactly.
bool parseHexDigits(const uint8_t* text, size_t count, uint32_t& out) {
    out = 0;
    for (size_t i = 0; i < count; ++i) {
        uint8_t c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return false;
        }
        out = out * 16 + digit;
    }
    return true;
}

}  // namespace

// Fills in identities the configuration leaves out. The boot identifier is "#8" followed by the
// normal identifier from its third character, e.g. "AB1234" gives "#81234". The security code is
// characters 1 to 3 of the identifier, e.g. "B12", or "000" when the identifier is shorter than
// four characters.
EcuProtocol::EcuProtocol(EcuConfig config, EcuMemory& memory, FaultSet& faults, EcuLink& link)
    : m_config(std::move(config)), m_memory(memory), m_faults(faults), m_link(link) {
    if (m_config.bootModeIdentifier.empty()) {
        m_config.bootModeIdentifier =
            "#8" + (m_config.identifier.size() > 2 ? m_config.identifier.substr(2) : "");
    }
    if (m_config.securityCode.empty()) {
        m_config.securityCode =
            m_config.identifier.size() >= 4 ? m_config.identifier.substr(1, 3) : "000";
    }
    // Both resizes pad and truncate, so the serial number and boot block id always send exactly
    // eight bytes.
    if (m_config.serialNumber.size() != 8) m_config.serialNumber.resize(8, '0');
    m_config.bootBlockId.resize(8, ' ');
    m_locked = m_config.locked;
    m_securityCode = m_config.securityCode;
    // Goes through storePin so that a configured PIN record in memory agrees with m_pin from the
    // start.
    storePin(m_config.pin);
    // With the bootstrap pin the ECU starts waiting for the sync byte instead of commands.
    if (m_config.bootstrapPin) {
        m_mode = Mode::Bootstrap;
        m_state = State::BootSync;
    }
}

// ---- small helpers ------------------------------------------------------------------------

void EcuProtocol::reply(uint8_t byte) {
    m_link.send(&byte, 1);
}

void EcuProtocol::reply(const std::string& text) {
    m_link.send(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A zero timeout means no deadline at all; the bootstrap loader states use this to wait
// indefinitely. m_buf is cleared here, so callers set m_expect after calling enter.
void EcuProtocol::enter(State state, uint64_t now, uint32_t timeoutMs) {
    m_state = state;
    m_buf.clear();
    m_deadline = timeoutMs ? now + timeoutMs : UINT64_MAX;
}

// In bootstrap mode the resting state is BootSync, not Idle. Dropping m_special stops a stale
// special function from being finished by later bytes.
void EcuProtocol::toIdle() {
    m_state = m_mode == Mode::Bootstrap ? State::BootSync : State::Idle;
    m_buf.clear();
    m_deadline = UINT64_MAX;
    m_special = nullptr;
}

// The first configured special with this code wins. The pointer refers into m_config.specials.
const SpecialFunction* EcuProtocol::findSpecial(uint8_t code) const {
    for (const SpecialFunction& s : m_config.specials)
        if (s.code == code) return &s;
    return nullptr;
}

std::optional<uint8_t> EcuProtocol::faultAnswer(FaultKind kind) const {
    if (const Fault* f = m_faults.find(kind)) return f->byte;
    return std::nullopt;
}

// Several Ignore faults may exist, one per command byte, so all of them are searched.
bool EcuProtocol::ignored(uint8_t command) const {
    for (const Fault& f : m_faults.all())
        if (f.kind == FaultKind::Ignore && f.byte == command) return true;
    return false;
}

// With a PIN record configured, the PIN lives in memory as low, high, ~low, ~high. PIN 0x1234 is
// stored as 34 12 CB ED. An unreadable byte or a failed complement check means no PIN.
uint16_t EcuProtocol::effectivePin() const {
    if (!m_config.pinRecord) return m_pin;
    uint8_t b[4];
    for (uint32_t i = 0; i < 4; ++i)
        if (!m_memory.peek(*m_config.pinRecord + i, b[i])) return wire::kNoPin;
    if (b[2] != static_cast<uint8_t>(~b[0]) || b[3] != static_cast<uint8_t>(~b[1]))
        return wire::kNoPin;
    return static_cast<uint16_t>(b[1] << 8 | b[0]);
}

void EcuProtocol::storePin(uint16_t pin) {
    m_pin = pin;
    if (!m_config.pinRecord) return;
    // Removing the PIN writes four zeros. That fails the complement check, since ~00 is FF, so
    // effectivePin reads it back as no PIN.
    uint8_t b[4] = {0, 0, 0, 0};
    if (pin != wire::kNoPin) {
        b[0] = static_cast<uint8_t>(pin);
        b[1] = static_cast<uint8_t>(pin >> 8);
        b[2] = static_cast<uint8_t>(~b[0]);
        b[3] = static_cast<uint8_t>(~b[1]);
    }
    for (uint32_t i = 0; i < 4; ++i) m_memory.write(*m_config.pinRecord + i, b[i]);
}

// Bit 4 of the status byte is the busy flag that downloadRecord sets after a write and onTick
// clears; bit 5 is tested as well.
bool EcuProtocol::memoryBusy() const {
    uint8_t status = 0;
    m_memory.peek(ram::kMemoryStatus, status);
    return (status & 0x30) != 0;
}

std::string EcuProtocol::currentIdentifier() const {
    // Only boot mode reports the boot identifier; bootstrap mode answers with the normal one.
    return m_mode == Mode::Boot ? m_config.bootModeIdentifier : m_config.identifier;
}

std::string EcuProtocol::status() const {
    std::string text = "mode=";
    text += m_mode == Mode::Normal ? "normal" : m_mode == Mode::Boot ? "boot" : "bootstrap";
    text += " id=" + currentIdentifier();
    text += " baud=" + std::to_string(m_link.baud());
    text += m_locked ? " locked=yes" : " locked=no";
    text += effectivePin() == wire::kNoPin ? " pin=none" : " pin=set";
    text += " page=" + hex(m_page, 2);
    text += " faults=" + m_faults.describe();
    return text;
}

// ---- entry points -------------------------------------------------------------------------

void EcuProtocol::powerCycle(uint64_t nowMs) {
    // A power cycle always restarts at the protocol's base baud, forgetting any rate adopted
    // during a bootstrap sync.
    m_baseBaud = wire::kBaseBaud;
    m_link.setBaud(m_baseBaud);
    m_memory.resetRam();
    m_page = 0;
    m_lastRead = 0;
    m_busyUntil = 0;
    m_lines.reset();
    m_special = nullptr;
    if (m_config.bootstrapPin) {
        m_mode = Mode::Bootstrap;
    } else if (m_mode == Mode::Bootstrap) {
        // A bootstrap run that never finished leaves no working code behind.
        enterBootMode(true);
    }
    // toIdle runs after the mode is settled, so the resting state (BootSync or Idle) matches the
    // new mode.
    toIdle();
    // Counts as line activity, so the idle baud timer starts afresh from the power cycle.
    m_lastRx = nowMs;
    note("power cycle: " + status());
}

void EcuProtocol::onByte(uint8_t byte, uint64_t now) {
    m_lastRx = now;
    // The echo fault returns each byte before it is processed, so the echo comes ahead of any
    // reply it causes.
    if (m_faults.find(FaultKind::Echo)) reply(byte);
    switch (m_state) {
        case State::Idle:
            if (m_mode == Mode::Boot) {
                bootIdleByte(byte, now);
            } else {
                idleByte(byte, now);
            }
            return;
        // Info takes exactly one selector byte and returns to idle first, so an unknown selector
        // also ends the command.
        case State::Info:
            toIdle();
            if (byte == 'S') {
                note("serial number");
                reply(wire::kReplyInfo);
                m_link.send(m_config.serialNumber.data(), m_config.serialNumber.size());
                reply('\r');
            } else if (byte == 'B') {
                note("boot block identifier");
                reply(wire::kReplyInfo);
                reply(m_config.bootBlockId);
                reply('\r');
            } else {
                note("info request " + charText(byte) + " not known");
            }
            return;
        // A byte that arrives within pageWaitMs of the shared command byte makes it a page select;
        // this byte is the page's high byte.
        case State::PageOrSpecial:
        case State::PageHi:
            m_buf.assign(1, byte);
            m_state = State::PageLo;
            m_deadline = now + m_config.commandTimeoutMs;
            return;
        case State::PageLo:
            // The page forms the upper bits of real-time reads, e.g. page 0x0012 then read byte
            // 0x34 reads linear address 0x1234.
            m_page = static_cast<uint16_t>(m_buf[0] << 8 | byte);
            note("page " + hex(m_page, 2));
            toIdle();
            return;
        // An unknown baud code leaves the speed unchanged and sends nothing back.
        case State::BaudCode: {
            toIdle();
            uint32_t rate = wire::baudForCode(byte);
            if (rate == 0) {
                note("baud code " + hex(byte, 2) + " not known");
                return;
            }
            note("baud " + std::to_string(rate));
            m_link.setBaud(rate);
            return;
        }
        case State::SecurityOp:
            // Both unlock and lock must be followed by the three-character security code.
            if (byte != wire::kSecurityUnlock && byte != wire::kSecurityLock) {
                note("security operation " + hex(byte, 2) + " not known");
                toIdle();
                return;
            }
            m_securityOp = byte;
            enter(State::SecurityKey, now, m_config.commandTimeoutMs);
            m_expect = 3;
            return;
        // Each byte of a fixed-length command restarts the command timeout. The finishing step
        // runs once m_expect bytes have been gathered.
        case State::SecurityKey:
        case State::CodeSet:
        case State::PinCollect:
        case State::DownloadPin:
        case State::UploadHeader:
        case State::FlashText:
        case State::Knob:
        case State::BootLoader32:
        case State::BootLoaderBytes:
            m_buf.push_back(byte);
            m_deadline = now + m_config.commandTimeoutMs;
            if (m_buf.size() < m_expect) return;
            switch (m_state) {
                case State::SecurityKey:
                    finishSecurity();
                    return;
                case State::CodeSet:
                    finishCodeSet();
                    return;
                case State::PinCollect: {
                    // The PIN arrives high byte first.
                    uint16_t pin = static_cast<uint16_t>(m_buf[0] << 8 | m_buf[1]);
                    storePin(pin);
                    note(pin == wire::kNoPin ? "pin removed" : "pin set");
                    toIdle();
                    reply(wire::kReplyPinDone);
                    return;
                }
                case State::DownloadPin:
                    finishDownloadRequest(now);
                    return;
                case State::UploadHeader:
                    finishUploadHeader(now);
                    return;
                case State::FlashText: {
                    // The erase proceeds only when the five bytes spell "Flash"; onTick completes
                    // it after codeEraseMs.
                    bool ok = std::string(m_buf.begin(), m_buf.end()) == "Flash";
                    if (!ok) {
                        note("flash erase request without its text");
                        toIdle();
                        return;
                    }
                    note("flash erase");
                    enter(State::FlashErasing, now, m_config.codeEraseMs);
                    return;
                }
                case State::Knob:
                    finishKnob();
                    return;
                case State::BootLoader32:
                    finishBootstrap32(now);
                    return;
                // The loader's bytes are only counted, not kept; receiving them starts the timed
                // erase steps that onTick carries out.
                case State::BootLoaderBytes:
                    note("boot loader received (" + std::to_string(m_buf.size()) + " bytes)");
                    m_eraseBlocks = 0;
                    enter(State::BootErasing, now, kBootEraseStepMs);
                    return;
                default:
                    return;
            }
        case State::CodeRead:
            toIdle();
            // Any byte other than 'S' cancels the read and is handled as a fresh command.
            if (byte != 'S') {
                idleByte(byte, now);
                return;
            }
            note("security code read");
            // The answer is the accept byte, the code twice and the end byte, e.g. code "B12"
            // gives accept, "B12B12", end.
            reply(std::string(1, static_cast<char>(wire::kReplyCodeAccept)) + m_securityCode +
                  m_securityCode + static_cast<char>(wire::kReplyCodeEnd));
            return;
        case State::DownloadLines:
            // Between lines only ':' starts a record. Stray newlines are skipped and any other
            // byte ends the download and is handled as a command.
            if (!m_lines.inLine() && byte != ':') {
                if (byte == '\n') return;
                // Anything else outside a line is the next command: the download was abandoned.
                note("download abandoned after " + std::to_string(m_downloadLines) + " lines");
                toIdle();
                idleByte(byte, now);
                return;
            }
            m_deadline = now + kDownloadGapMs;
            switch (m_lines.feed(byte)) {
                case HexLineReceiver::Result::Pending:
                    return;
                case HexLineReceiver::Result::Malformed: {
                    // A default-constructed record stands for the malformed line, so
                    // downloadRecord still decides the answer.
                    HexRecord bad;
                    downloadRecord(bad, now);
                    return;
                }
                case HexLineReceiver::Result::Record:
                    downloadRecord(m_lines.record(), now);
                    return;
            }
            return;
        case State::CodeLine:
            m_deadline = now + kDownloadGapMs;
            switch (m_lines.feed(byte)) {
                case HexLineReceiver::Result::Pending:
                    return;
                case HexLineReceiver::Result::Malformed: {
                    HexRecord bad;
                    // Each code line is one command. The state returns to idle before codeRecord
                    // so that its reply and mode changes come afterwards, and the next ':' starts
                    // a new line in bootIdleByte.
                    toIdle();
                    codeRecord(bad);
                    return;
                }
                case HexLineReceiver::Result::Record: {
                    HexRecord record = m_lines.record();
                    toIdle();
                    codeRecord(record);
                    return;
                }
            }
            return;
        case State::FlashErasing:
        case State::DataErasing:
        case State::BootErasing:
            return;  // busy; the extended flash request's 0x02 0x02 lands here too
        case State::DataEraseGo:
            // Only the exact confirmation byte starts the erase; any other byte drops the erase
            // and is treated as a new command.
            if (byte != wire::kReplyDataEraseGo) {
                note("data erase not confirmed");
                toIdle();
                idleByte(byte, now);
                return;
            }
            note("data erase");
            enter(State::DataErasing, now, m_config.dataEraseMs);
            return;
        case State::SpecialText:
            m_buf.push_back(byte);
            m_deadline = now + m_config.commandTimeoutMs;
            // Text is gathered until it is as long as the expected text, then compared as a whole.
            if (m_special && m_buf.size() >= m_special->text.size()) finishSpecial();
            return;
        case State::BootSync:
            // Every other byte is dropped until the sync byte arrives.
            if (byte != wire::kBootstrapSync) return;
            if (m_config.adoptPeerBaud) m_link.setBaud(m_link.peerBaud());
            // The rate in use at sync becomes the base baud, and it stays so after the ECU moves
            // on to boot mode.
            m_baseBaud = m_link.baud();
            note("bootstrap sync at " + std::to_string(m_link.baud()));
            reply(m_config.bootstrapIdent);
            // The first stage is 32 bytes, with no timeout.
            enter(State::BootLoader32, now, 0);
            m_expect = 32;
            return;
    }
}

void EcuProtocol::idleByte(uint8_t byte, uint64_t now) {
    // The order matters: ignore faults first, then configured specials (which can take over any
    // byte), then the substitution byte, then the fixed commands. Any byte left over is a
    // real-time read.
    if (ignored(byte)) {
        note("command " + hex(byte, 2) + " ignored");
        return;
    }
    if (const SpecialFunction* special = findSpecial(byte)) {
        // The special keeps the byte but is not started yet; onTick starts it if no page bytes
        // follow within pageWaitMs.
        if (byte == wire::kPageSelect) {
            // The page select and a special function share this byte: the page's bytes follow
            // at once, a special function waits for its first answer.
            m_special = special;
            m_state = State::PageOrSpecial;
            m_buf.clear();
            m_deadline = now + m_config.pageWaitMs;
            return;
        }
        startSpecial(*special, now);
        return;
    }
    if (byte == m_config.substitution) {
        // Reads the byte after the last one read, across page borders: a last read of 0x012FF
        // makes this read 0x01300.
        realtimeRead(m_lastRead + 1, "next", now);
        return;
    }
    const uint32_t timeout = m_config.commandTimeoutMs;
    switch (byte) {
        case wire::kIdentify:
            note("identify -> " + m_config.identifier);
            reply(m_config.identifier + "\r");
            return;
        case wire::kInfo:
            enter(State::Info, now, timeout);
            return;
        case wire::kBaudIncrease:
            if (const Fault* f = m_faults.find(FaultKind::BaudRefuse)) {
                note("baud increase refused");
                // The refusal sends a byte only if the fault carries one; either way no baud code
                // is awaited.
                if (f->hasByte) reply(f->byte);
                return;
            }
            reply(wire::kReplyBaud);
            enter(State::BaudCode, now, timeout);
            return;
        case wire::kSecurity:
            reply(wire::kReplySecurity);
            enter(State::SecurityOp, now, timeout);
            return;
        case wire::kSecurityCodeSet:
            if (m_locked) {
                note("security code change refused: locked");
                reply(wire::kErrLocked);
                return;
            }
            reply(wire::kReplyCodeAccept);
            enter(State::CodeSet, now, timeout);
            // The six bytes are two copies of the three-character code.
            m_expect = 6;
            return;
        case wire::kSecurityCodeRead:
            enter(State::CodeRead, now, timeout);
            return;
        case wire::kPinSend:
            if (m_locked) {
                note("pin change refused: locked");
                reply(wire::kErrLocked);
                return;
            }
            reply(wire::kReplyPinReady);
            enter(State::PinCollect, now, timeout);
            m_expect = 2;
            return;
        case wire::kPinRead: {
            // The PIN read is answered even when locked, high byte first; with no PIN the no-PIN
            // value is sent.
            uint16_t pin = effectivePin();
            note("pin read");
            uint8_t bytes[2] = {static_cast<uint8_t>(pin >> 8), static_cast<uint8_t>(pin)};
            m_link.send(bytes, 2);
            return;
        }
        case wire::kPageSelect:
            enter(State::PageHi, now, timeout);
            return;
        case wire::kDownload:
            enter(State::DownloadPin, now, timeout);
            m_expect = 2;
            return;
        case wire::kUpload16:
        case wire::kUpload32:
            m_upload32 = byte == wire::kUpload32;
            enter(State::UploadHeader, now, timeout);
            // Header length: a two-byte PIN, two addresses of 5 or 8 hex digits, and a carriage
            // return, i.e. 13 bytes for upload16 and 19 for upload32.
            m_expect = 2 + (m_upload32 ? 16 : 10) + 1;
            return;
        case wire::kFlashErase:
            // The refusal fault is checked before the lock, so it answers even on an unlocked ECU.
            if (auto answer = faultAnswer(FaultKind::FlashRefuse)) {
                note("flash erase refused with " + charText(*answer));
                reply(*answer);
                return;
            }
            if (m_locked) {
                note("flash erase refused: locked");
                reply(wire::kErrLocked);
                return;
            }
            reply(wire::kReplyFlashReady);
            enter(State::FlashText, now, timeout);
            m_expect = 5;
            return;
        case wire::kDataErase:
            if (auto answer = faultAnswer(FaultKind::EraseRefuse)) {
                note("data erase refused with " + charText(*answer));
                reply(*answer);
                return;
            }
            if (m_locked) {
                note("data erase refused: locked");
                reply(wire::kErrLocked);
                return;
            }
            reply(wire::kReplyDataEraseReady);
            enter(State::DataEraseGo, now, timeout);
            return;
        case wire::kMappingKnob:
            enter(State::Knob, now, timeout);
            m_expect = 3;
            return;
        default:
            realtimeRead(static_cast<uint32_t>(m_page) << 8 | byte, "read", now);
            return;
    }
}

void EcuProtocol::bootIdleByte(uint8_t byte, uint64_t now) {
    // The boot loader knows only identification, speed, erase and code lines.
    switch (byte) {
        case wire::kIdentify:
            note("identify -> " + m_config.bootModeIdentifier);
            reply(m_config.bootModeIdentifier + "\r");
            return;
        case wire::kInfo:
        case wire::kBaudIncrease:
        case wire::kFlashErase:
            idleByte(byte, now);
            return;
        case ':':
            // The ':' is fed to a freshly reset receiver so the line is parsed from its first
            // byte.
            m_lines.reset();
            m_lines.feed(byte);
            enter(State::CodeLine, now, kDownloadGapMs);
            return;
        case '\n':
            return;
        case wire::kUpload16:
        case wire::kUpload32:
        case wire::kDownload:
        case wire::kDataErase:
            note("boot mode: command " + hex(byte, 2) + " refused");
            reply(wire::kErrMemory);
            return;
        default:
            note("boot mode: byte " + hex(byte, 2) + " ignored");
            return;
    }
}

void EcuProtocol::onTick(uint64_t now) {
    // Ends the busy spell after a download by clearing bit 4 of the memory status, leaving the
    // other bits as they were.
    if (m_busyUntil && now >= m_busyUntil) {
        uint8_t status = 0;
        m_memory.peek(ram::kMemoryStatus, status);
        m_memory.write(ram::kMemoryStatus, status & static_cast<uint8_t>(~0x10));
        m_busyUntil = 0;
    }
    // Back to the base speed once the line has been quiet for a while, as the program starts
    // every operation at 4800 baud.
    if (m_link.baud() != m_baseBaud && m_mode != Mode::Bootstrap && m_link.outputIdle() &&
        now >= m_lastRx + m_config.idleResetMs && now >= m_link.lastTxMs() + m_config.idleResetMs) {
        note("line idle: back to " + std::to_string(m_baseBaud));
        m_link.setBaud(m_baseBaud);
    }
    if (now < m_deadline) return;
    switch (m_state) {
        case State::PageOrSpecial:
            // No page byte arrived in time, so the shared byte was meant as the special function.
            if (m_special) startSpecial(*m_special, now);
            return;
        case State::FlashErasing: {
            // The erased flash leaves boot mode without a pending boot block, so the next complete
            // code image makes the ECU normal again.
            uint8_t answer =
                m_config.newStyleFlash ? wire::kReplyCodeErasedNew : wire::kReplyCodeErasedOld;
            note("code erased");
            m_flash.clear();
            enterBootMode(false);
            toIdle();
            reply(answer);
            return;
        }
        case State::DataErasing:
            m_memory.eraseChip();
            note("data erased");
            toIdle();
            reply(wire::kReplyDataErased);
            return;
        case State::BootErasing:
            // Counts erase steps; see kBootEraseStepMs for the timing of the replies.
            if (++m_eraseBlocks <= kBootEraseBlocks) {
                reply(wire::kBootErasedBlock);
                m_deadline = now + kBootEraseStepMs;
                return;
            }
            note("boot loader erased the flash");
            m_flash.clear();
            reply(wire::kBootEraseDone);
            // After a boot loader erase, a boot block must arrive first, before the application
            // code.
            enterBootMode(true);
            toIdle();
            return;
        case State::SpecialText:
            note("special function text incomplete");
            toIdle();
            reply(wire::kReplyRefused);
            return;
        case State::DownloadLines:
            note("download abandoned after " + std::to_string(m_downloadLines) + " lines");
            toIdle();
            return;
        case State::CodeLine:
            // A timed-out line marks the whole image as failed, so its end record will not change
            // the mode.
            m_codeFailed = true;
            note("code line incomplete");
            toIdle();
            return;
        default:
            // Any other waiting state that times out is dropped without a reply.
            if (m_state != State::Idle && m_state != State::BootSync) {
                note("command incomplete, dropped");
                toIdle();
            }
            return;
    }
}

// Earliest time onTick has work: the command deadline, the end of the busy spell, or the moment
// the line has been quiet long enough to drop the baud. The baud time is never earlier than now +
// 1.
uint64_t EcuProtocol::nextDeadline(uint64_t now) const {
    uint64_t next = m_deadline;
    if (m_busyUntil) next = std::min(next, m_busyUntil);
    if (m_link.baud() != m_baseBaud && m_mode != Mode::Bootstrap) {
        uint64_t quiet = std::max(m_lastRx, m_link.lastTxMs()) + m_config.idleResetMs;
        next = std::min(next, std::max(quiet, now + 1));
    }
    return next;
}

// ---- commands -----------------------------------------------------------------------------

void EcuProtocol::realtimeRead(uint32_t linear, const char* how, uint64_t now) {
    // A failed read answers 0xFF. m_lastRead is updated even then, so the substitution byte
    // continues from this address.
    uint8_t value = 0xFF;
    if (!m_memory.read(linear, now, value)) value = 0xFF;
    m_lastRead = linear;
    note(std::string(how) + " " + hex(linear, 5) + " = " + hex(value, 2));
    reply(value);
}

void EcuProtocol::finishSecurity() {
    std::string key(m_buf.begin(), m_buf.end());
    bool unlock = m_securityOp == wire::kSecurityUnlock;
    // Returning to idle before answering keeps the state right whatever the outcome; both lock and
    // unlock must present the current code.
    toIdle();
    // The key itself never goes into the transcript.
    if (key != m_securityCode) {
        note(unlock ? "unlock refused: wrong key" : "lock refused: wrong code");
        reply(wire::kReplyRefused);
        return;
    }
    m_locked = !unlock;
    note(unlock ? "unlocked" : "locked");
    reply(unlock ? wire::kReplyUnlocked : wire::kReplyLocked);
}

void EcuProtocol::finishCodeSet() {
    // m_buf holds six bytes here; the code is set only when both three-byte copies match.
    bool same = std::equal(m_buf.begin(), m_buf.begin() + 3, m_buf.begin() + 3);
    std::string code(m_buf.begin(), m_buf.begin() + 3);
    toIdle();
    if (!same) {
        note("security code not set: copies differ");
        reply(wire::kReplyRefused);
        return;
    }
    m_securityCode = code;
    note("security code set");
    reply(wire::kReplyCodeEnd);
}

void EcuProtocol::finishDownloadRequest(uint64_t now) {
    uint16_t pin = static_cast<uint16_t>(m_buf[0] << 8 | m_buf[1]);
    toIdle();
    // Refusal priority: fault, then lock, then PIN, then busy memory. The PIN is compared only
    // when one is set.
    uint8_t refusal = 0;
    if (auto answer = faultAnswer(FaultKind::RefuseDownload)) {
        refusal = *answer;
    } else if (m_locked) {
        refusal = wire::kErrLocked;
    } else if (effectivePin() != wire::kNoPin && pin != effectivePin()) {
        refusal = wire::kErrPin;
    } else if (memoryBusy()) {
        refusal = wire::kErrMemory;
    }
    if (refusal) {
        note("download refused with " + charText(refusal));
        reply(refusal);
        return;
    }
    note("download request");
    m_downloadLines = 0;
    m_downloadError = 0;
    m_downloadUpper.reset();
    m_lines.reset();
    // Lines then arrive as hex records; the 2 s gap starts now.
    enter(State::DownloadLines, now, kDownloadGapMs);
}

void EcuProtocol::downloadRecord(const HexRecord& record, uint64_t now) {
    // An end record with a good checksum closes the download, answering with the first line error
    // if there was one.
    if (record.type == 1 && record.checksumOk) {
        uint8_t answer = m_downloadError ? m_downloadError : wire::kReplyDownloadOk;
        if (!m_downloadError) {
            if (auto forced = faultAnswer(FaultKind::Confirm)) answer = *forced;
        }
        note("download end after " + std::to_string(m_downloadLines) + " lines -> " +
             charText(answer));
        toIdle();
        reply(answer);
        // The ECU drops back to its base speed once the confirmation is out.
        m_link.setBaudAfterDrain(m_baseBaud);
        // The busy flag is set only when the download succeeded and a busy time is configured.
        if (answer == wire::kReplyDownloadOk && m_config.busyAfterWriteMs) {
            uint8_t status = 0;
            m_memory.peek(ram::kMemoryStatus, status);
            m_memory.write(ram::kMemoryStatus, status | 0x10);
            m_busyUntil = now + m_config.busyAfterWriteMs;
        }
        return;
    }
    // After the first error, lines are neither counted nor written, so the error reply is sent
    // only once.
    if (m_downloadError) return;  // already failed: wait for the end or the next command
    ++m_downloadLines;
    uint8_t error = 0;
    if (!record.checksumOk) {
        error = wire::kErrChecksum;
    } else if (record.type == 4 && record.data.size() == 2) {
        // Type 4 gives the upper 16 bits and type 2 a segment times 16: data 00 01 gives 0x10000
        // as type 4 and 0x10 as type 2.
        m_downloadUpper = static_cast<uint32_t>(record.data[0] << 8 | record.data[1]) << 16;
    } else if (record.type == 2 && record.data.size() == 2) {
        m_downloadUpper = static_cast<uint32_t>(record.data[0] << 8 | record.data[1]) << 4;
    } else if (record.type == 0) {
        // Lines carry 16-bit addresses: they land in the calibration image's segment when the
        // image holds them, in RAM (segment 0) otherwise.
        uint32_t base = record.address;
        if (m_downloadUpper) {
            base += *m_downloadUpper;
        } else {
            // For example, with the chip starting at 0x80000, a line for 0x1234 goes to 0x81234
            // when that lies in the chip.
            uint32_t inChip = (m_memory.chipStart() & 0xFFFF0000u) | record.address;
            if (m_memory.inChip(inChip)) base = inChip;
        }
        uint32_t last = base + static_cast<uint32_t>(record.data.size()) - 1;
        if (record.data.empty() || !m_memory.covers(base, last)) {
            // A line with no data is not an error but writes nothing; a line outside memory fails
            // as a memory error.
            error = record.data.empty() ? 0 : wire::kErrMemory;
        } else {
            for (size_t i = 0; i < record.data.size(); ++i)
                m_memory.write(base + static_cast<uint32_t>(i), record.data[i]);
            note("download line " + hex(base, 5) + " " + std::to_string(record.data.size()) +
                 " bytes");
        }
    }
    if (const Fault* f = m_faults.find(FaultKind::DownloadError)) {
        // The fault replaces the answer of the n-th counted line, counting from 1 and including
        // address records.
        if (f->n == m_downloadLines) error = f->byte;
    }
    if (error) {
        note("download line " + std::to_string(m_downloadLines) + " failed: " + charText(error));
        m_downloadError = error;
        reply(error);
    }
}

void EcuProtocol::finishUploadHeader(uint64_t now) {
    // Header layout: PIN high and low, the first address, the last address, then a carriage
    // return.
    uint16_t pin = static_cast<uint16_t>(m_buf[0] << 8 | m_buf[1]);
    size_t digits = m_upload32 ? 8 : 5;
    uint32_t first = 0;
    uint32_t last = 0;
    bool parsed = parseHexDigits(&m_buf[2], digits, first) &&
                  parseHexDigits(&m_buf[2 + digits], digits, last) && m_buf.back() == '\r';
    const char* name = m_upload32 ? "upload32" : "upload16";
    toIdle();
    uint8_t refusal = 0;
    if (auto answer = faultAnswer(FaultKind::RefuseUpload)) {
        refusal = *answer;
    } else if (m_locked) {
        refusal = wire::kErrLocked;
    } else if (effectivePin() != wire::kNoPin && pin != effectivePin()) {
        refusal = wire::kErrPin;
    } else if (!parsed || !m_memory.covers(first, last) || memoryBusy()) {
        refusal = wire::kErrMemory;
    }
    std::string range = parsed
                            ? hex(first, m_upload32 ? 8 : 5) + "-" + hex(last, m_upload32 ? 8 : 5)
                            : std::string("(unreadable)");
    if (refusal) {
        note(std::string(name) + " " + range + " refused with " + charText(refusal));
        reply(refusal);
        return;
    }
    note(std::string(name) + " " + range);
    sendUpload(first, last, now);
}

void EcuProtocol::sendUpload(uint32_t first, uint32_t last, uint64_t now) {
    const Fault* badSum = m_faults.find(FaultKind::UploadChecksum);
    const Fault* skip = m_faults.find(FaultKind::UploadSkip);
    std::string out;
    uint64_t lineNumber = 0;
    // Lines carry at most uploadLineBytes data bytes and at least one; the last line holds what
    // remains, e.g. 0x00-0x24 with 16 per line gives 16, 16 and 5 bytes.
    uint32_t step = std::max<uint32_t>(1, m_config.uploadLineBytes);
    // A 64-bit cursor keeps the loop from wrapping when the last address is 0xFFFFFFFF.
    for (uint64_t at = first; at <= last; at += step) {
        ++lineNumber;
        uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(step, last - at + 1));
        uint8_t data[255];
        for (uint32_t i = 0; i < count; ++i)
            m_memory.read(static_cast<uint32_t>(at) + i, now, data[i]);
        // The skip fault drops the n-th line entirely, counting lines from 1.
        if (skip && skip->n == lineNumber) continue;
        // The record's address field holds only the low 16 bits of the line's address.
        std::string line = formatHexRecord(static_cast<uint16_t>(at), 0, data, count);
        if (badSum && badSum->n == lineNumber) {
            // Spoil the checksum's low digit.
            char& digit = line[line.size() - 3];
            digit = digit == '0' ? '1' : '0';
        }
        out += line;
    }
    out += hexEndRecord();
    // The whole upload, end record included, goes out in a single send.
    reply(out);
}

void EcuProtocol::finishKnob() {
    // Frame: high byte, low byte, then their sum modulo 256, e.g. 12 34 46.
    uint8_t high = m_buf[0];
    uint8_t low = m_buf[1];
    uint8_t sum = m_buf[2];
    toIdle();
    uint8_t count = 0;
    // Bad frames only count in RAM, wrapping at 256, and get no reply.
    if (static_cast<uint8_t>(high + low) != sum) {
        m_memory.peek(ram::kKnobBadFrames, count);
        m_memory.write(ram::kKnobBadFrames, static_cast<uint8_t>(count + 1));
        note("knob frame with a bad sum");
        return;
    }
    // The value is stored low byte first, then handed to the hook if one is set.
    m_memory.write(ram::kKnobValue, low);
    m_memory.write(ram::kKnobValue + 1, high);
    m_memory.peek(ram::kKnobFrames, count);
    m_memory.write(ram::kKnobFrames, static_cast<uint8_t>(count + 1));
    note("knob " + hex(static_cast<uint32_t>(high << 8 | low), 4));
    if (m_knobHook) m_knobHook(static_cast<uint16_t>(high << 8 | low));
}

void EcuProtocol::startSpecial(const SpecialFunction& special, uint64_t now) {
    note("special function " + hex(special.code, 2));
    m_special = &special;
    m_state = State::SpecialText;
    m_buf.clear();
    m_deadline = now + m_config.commandTimeoutMs;
    // The confirm byte goes out first; with an empty expected text the function finishes at once.
    reply(special.confirm);
    if (special.text.empty()) finishSpecial();
}

void EcuProtocol::finishSpecial() {
    const SpecialFunction* special = m_special;
    std::string text(m_buf.begin(), m_buf.end());
    toIdle();
    // Text that differs from the configured text is refused, as is finishing without a special
    // function.
    if (!special || text != special->text) {
        note("special function text not recognised");
        reply(wire::kReplyRefused);
        return;
    }
    if (special->resetsFaults) m_memory.clearFaultTable();
    uint8_t runs = 0;
    m_memory.peek(ram::kSpecialRuns, runs);
    // Each completed run bumps a one-byte counter in RAM, wrapping at 256.
    m_memory.write(ram::kSpecialRuns, static_cast<uint8_t>(runs + 1));
    note("special function " + hex(special->code, 2) + " " + text + " done");
    reply(special->receive);
}

void EcuProtocol::enterBootMode(bool bootBlockPending) {
    // Starts a fresh code image count; a pending boot block means the first completed image counts
    // as the boot block, not as application code.
    m_mode = Mode::Boot;
    m_bootBlockPending = bootBlockPending;
    m_codeFailed = false;
    m_codeLines = 0;
    m_codeBytes = 0;
    m_codeUpper = 0;
}

uint8_t EcuProtocol::flashByte(uint32_t linear) const {
    auto it = m_flash.find(linear);
    // Flash never written reads as 0xFF.
    return it == m_flash.end() ? 0xFF : it->second;
}

void EcuProtocol::codeRecord(const HexRecord& record) {
    // Lines are counted before checking, so line numbers in notes and the handshake fault start at
    // 1.
    ++m_codeLines;
    uint8_t handshake = wire::kHandshakeOk;
    if (!record.checksumOk) {
        handshake = wire::kErrChecksum;
    } else if (record.type == 1) {
        note("code end after " + std::to_string(m_codeLines - 1) + " lines, " +
             std::to_string(m_codeBytes) + " bytes");
        if (!m_codeFailed) {
            // A successful end record either completes the boot block (the mode stays boot) or,
            // after that, the application (the mode becomes normal). A failed image changes
            // nothing, but the counters still reset.
            if (m_bootBlockPending) {
                m_bootBlockPending = false;
                // The boot block starts over at the base speed of every ECU.
                m_baseBaud = wire::kBaseBaud;
                m_link.setBaudAfterDrain(m_baseBaud);
                note("boot block in place, waiting for application code");
            } else {
                m_mode = Mode::Normal;
                note("code in place: " + m_config.identifier);
            }
        }
        m_codeLines = 0;
        m_codeBytes = 0;
        m_codeFailed = false;
        m_codeUpper = 0;
        return;  // the end record has no handshake
    } else if (record.type == 0) {
        m_codeBytes += static_cast<uint32_t>(record.data.size());
    }
    // The fault replaces the handshake of the n-th line, including the line with a bad checksum.
    if (const Fault* f = m_faults.find(FaultKind::CodeHandshake)) {
        if (f->n == m_codeLines) handshake = f->byte;
    }
    if (handshake != wire::kHandshakeOk) {
        m_codeFailed = true;
        note("code line " + std::to_string(m_codeLines) + " failed: " + charText(handshake));
    }
    // Once any line has failed, later lines are not stored until the end record resets the
    // failure.
    if (handshake == wire::kHandshakeOk && !m_codeFailed) {
        if (record.type == 0) {
            for (size_t i = 0; i < record.data.size(); ++i)
                m_flash[m_codeUpper + ((record.address + i) & 0xFFFF)] = record.data[i];
        } else if ((record.type == 2 || record.type == 4) && record.data.size() == 2) {
            const uint32_t value = static_cast<uint32_t>(record.data[0] << 8 | record.data[1]);
            m_codeUpper = record.type == 2 ? value << 4 : value << 16;
        }
    }
    // Only old-style flashing answers each line with a handshake; new style stays silent.
    if (!m_config.newStyleFlash) reply(handshake);
}

void EcuProtocol::finishBootstrap32(uint64_t now) {
    static constexpr uint8_t kSignatureCs[] = {0xE7, 0x58, 0x06, 0x00};
    static constexpr uint8_t kSignatureXc[] = {0xE6, 0xF0, 0x00, 0x01};
    uint32_t length = 0;
    // The first four bytes select the layout. The CS type reads a little-endian length from bytes
    // 20-21 and adds 0x0A01 modulo 0x10000, e.g. 0x0100 gives 0x0B01.
    if (std::equal(std::begin(kSignatureCs), std::end(kSignatureCs), m_buf.begin())) {
        length = ((m_buf[21] << 8 | m_buf[20]) + 0x0A01u) & 0xFFFF;
        note("CS-type bootstrap, loader length " + hex(length, 4));
    } else if (std::equal(std::begin(kSignatureXc), std::end(kSignatureXc), m_buf.begin())) {
        // The XC type reads bytes 22-23 and subtracts 0xFF modulo 0x10000, e.g. 0x0200 gives
        // 0x0101.
        length = ((m_buf[23] << 8 | m_buf[22]) + 0x10000u - 0xFF) & 0xFFFF;
        note("XC-type bootstrap, loader length " + hex(length, 4));
    } else {
        note("bootstrap program not recognised");
        toIdle();
        return;
    }
    // A length of zero means no loader is expected, so the ECU returns to waiting for sync.
    if (length == 0) {
        toIdle();
        return;
    }
    m_loaderLength = length;
    // The loader bytes are awaited with no timeout.
    enter(State::BootLoaderBytes, now, 0);
    m_expect = length;
}

}  // namespace calvora::sim
