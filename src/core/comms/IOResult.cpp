/*
 * Turns result words into log text and maps port results onto system results. A port word's cause
 * bits 0 to 18 count only when failure bit 31 is set, and bits 30 and 31 together mark a stub.
 * kPortToSystem folds several port causes into one system bit, so ToSystemResult loses detail, and
 * SystemResultText cannot recover the port cause.
 */
#include "comms/IOResult.h"

#include <array>

namespace calvora {

namespace {

constexpr std::uint32_t kFailedBit = 0x80000000u;
// Bit 30 together with bit 31. The stub test needs both, so bit 30 alone, as in 0x40000000, never
// reads as a stub.
constexpr std::uint32_t kStubBits = 0xC0000000u;

// Names of the port cause bits 0 to 18.
constexpr std::array<const char*, 19> kPortNames = {
    "NOPORT;",         "NORESPONSE;", "PORTBUSY;",  "SHORTRESPONSE;",     "INVALIDRESPONSE;",
    "LONGRESPONSE;",   "ECHO;",       "NOSUPPORT;", "PARAMETERSINVALID;", "PORTSTREAMING;",
    "SECURITYLOCKED;", "PINCODED;",   "BUSY;",      "OVERFLOW;",          "TIMEOUT;",
    "NODATAPENDING;",  "SECONDARY;",  "TERTIARY;",  "IGNORED;",
};

// Names of the system bits 0 to 24.
constexpr std::array<const char*, 25> kSystemNames = {
    "SYSTEMBUSY;",
    "PORTBUSY;",
    "NOPORT;",
    "NORESPONSE;",
    "NOSUPPORT;",
    "INVALIDPARAMETERS;",
    "TIMEOUT;",
    "SECURITYLOCKED;",
    "PINCODED;",
    "BADRESPONSE;",
    "INVALIDTRANSACTION;",
    "THREADCOULDNTSTART;",
    "THREADCOULDNTSTOP;",
    "NODEVICE;",
    "PORTSTREAMING;",
    "WRITEFAIL;",
    "CHECKSUMFAIL;",
    "MEMORYACCESSFAIL;",
    "DEFAULTEDDATA;",
    "NOPROGRAMVOLTAGE;",
    "MISSINGDATA;",
    "IGNORED;",
    "LAYER1(e.g.USB-side);",
    "LAYER2(e.g.CAN-side);",
    "OVERFLOW;",
};

// System bit for each port cause bit 0 to 18 (0: no system meaning).
constexpr std::array<IOSystemResult, 19> kPortToSystem = {
    SystemResult::NoPort,
    SystemResult::NoResponse,
    SystemResult::PortBusy,
    SystemResult::BadResponse,
    SystemResult::BadResponse,
    SystemResult::BadResponse,
    SystemResult::BadResponse,
    SystemResult::NoSupport,
    SystemResult::InvalidParameters,
    SystemResult::PortStreaming,
    SystemResult::SecurityLocked,
    SystemResult::PinCoded,
    SystemResult::MemoryAccessFail,
    SystemResult::Overflow,
    SystemResult::Timeout,
    SystemResult::Ignored,
    SystemResult::Layer1,
    SystemResult::Layer2,
    0,
};

}  // namespace

std::string PortResultText(IOPortResult result) {
    if (result == 0) return "SUCCESS";
    std::string text;
    // A non-zero word without bit 31 gives an empty text, so 0x00000004 prints "" rather than
    // "PORTBUSY;".
    if ((result & kFailedBit) == 0) return text;
    for (std::size_t bit = 0; bit < kPortNames.size(); ++bit) {
        if (result & (1u << bit)) text += kPortNames[bit];
    }
    // Example: PortResult::Stub | NoPort = 0xC0000001 gives "NOPORT;STUB;FAILED;".
    if ((result & kStubBits) == kStubBits) text += "STUB;";
    text += "FAILED;";
    return text;
}

std::string SystemResultText(IOSystemResult result) {
    if (result == 0) return "SUCCESS";
    std::string text;
    // Bits 25 to 31 have no name and are skipped, so a word with only those bits set gives an
    // empty text.
    for (std::size_t bit = 0; bit < kSystemNames.size(); ++bit) {
        if (result & (1u << bit)) text += kSystemNames[bit];
    }
    return text;
}

IOSystemResult ToSystemResult(IOPortResult result) {
    if ((result & kFailedBit) == 0) return 0;
    IOSystemResult out = 0;
    for (std::size_t bit = 0; bit < kPortToSystem.size(); ++bit) {
        // Example: ShortResponse | Timeout = 0x80004008 sets bits 3 and 14, giving BadResponse |
        // Timeout = 0x240. Port bit 15 becomes system Ignored, and port bit 18 adds nothing.
        if (result & (1u << bit)) out |= kPortToSystem[bit];
    }
    // A stub counts as NoSupport, so PortResult::Stub alone maps to 0x10.
    if ((result & kStubBits) == kStubBits) out |= SystemResult::NoSupport;
    return out;
}

}  // namespace calvora
