#pragma once

// Byte values of the serial ECU link, as seen from the ECU. Everything runs at 8N1 and every
// session starts at 4800 baud.

#include <cstdint>

namespace calvora::sim::wire {

inline constexpr uint32_t kBaseBaud = 4800;

// Command bytes the ECU acts on when it is idle.
inline constexpr uint8_t kIdentify = 0x0D;
inline constexpr uint8_t kInfo = 0x01;  // followed by 'S' (serial number) or 'B' (boot block id)
inline constexpr uint8_t kPinSend = 0x04;
inline constexpr uint8_t kPinRead = 0x05;
inline constexpr uint8_t kBaudIncrease = 0x06;
inline constexpr uint8_t kUpload16 = 0x07;
inline constexpr uint8_t kDownload = 0x08;
inline constexpr uint8_t kDataErase = 0x0B;
inline constexpr uint8_t kFlashErase = 0x13;
inline constexpr uint8_t kPageSelect = 0x15;
inline constexpr uint8_t kUpload32 = 0x16;
inline constexpr uint8_t kSecurityCodeSet = 0x1A;
inline constexpr uint8_t kSecurityCodeRead = 0x1B;
inline constexpr uint8_t kMappingKnob = 0x1D;
inline constexpr uint8_t kSecurity = 0x1E;  // followed by 0x01 unlock / 0x02 lock + 3 key bytes
inline constexpr uint8_t kSecurityUnlock = 0x01;
inline constexpr uint8_t kSecurityLock = 0x02;
inline constexpr uint8_t kDefaultSubstitution = '#';
inline constexpr uint8_t kBootstrapSync = 0x00;

// Answers.
inline constexpr uint8_t kReplyInfo = 'R';
inline constexpr uint8_t kReplyBaud = 'B';
inline constexpr uint8_t kReplySecurity = 'S';
inline constexpr uint8_t kReplyUnlocked = 'U';
inline constexpr uint8_t kReplyLocked = 'L';
inline constexpr uint8_t kReplyRefused = 'N';
inline constexpr uint8_t kReplyCodeAccept = 'A';
inline constexpr uint8_t kReplyCodeEnd = 'E';
inline constexpr uint8_t kReplyPinReady = 'P';
inline constexpr uint8_t kReplyPinDone = 'H';
inline constexpr uint8_t kReplyFlashReady = 'F';
inline constexpr uint8_t kReplyDataEraseReady = 'Y';
inline constexpr uint8_t kReplyDataEraseGo = 'G';
inline constexpr uint8_t kReplyDataErased = 'S';
inline constexpr uint8_t kReplyDownloadOk = 'E';
inline constexpr uint8_t kReplyCodeErasedOld = '0';
inline constexpr uint8_t kReplyCodeErasedNew = 'E';
inline constexpr uint8_t kHandshakeOk = '0';
inline constexpr uint8_t kBootErasedBlock = '0';
inline constexpr uint8_t kBootEraseDone = 'e';
inline constexpr uint8_t kBootstrapIdent = 0xC5;

// Error characters shared by every transfer.
inline constexpr uint8_t kErrLocked = 'L';
inline constexpr uint8_t kErrPin = 'P';
inline constexpr uint8_t kErrMemory = 'M';
inline constexpr uint8_t kErrChecksum = 'C';
inline constexpr uint8_t kErrFlash = 'F';

// Codes of the baud increase command; 0 when the rate has no code.
inline constexpr uint32_t baudForCode(uint8_t code) {
    switch (code) {
        case 1:
            return 9600;
        case 2:
            return 19200;
        case 3:
            return 38400;
        case 4:
            return 57600;
        case 5:
            return 128000;
        default:
            return 0;
    }
}

inline constexpr uint16_t kNoPin = 0xFFFF;

}  // namespace calvora::sim::wire
