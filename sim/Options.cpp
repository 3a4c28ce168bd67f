/*
 * Turns the simulator's command line into an Options value. parseOptions requires argv[1] to be
 * "serial" and first fills defaults that flags may replace: the serial number and a built-in Reset
 * All Faults special. It offers each later argument to the engine option parser before matching it
 * against its own flags. Numeric values go through parseUnsigned, with a base and an upper bound
 * set per flag. A failure comes back as false with a message in error, and --help or -h returns
 * the message "help"; usageText is the matching help screen with the engine's usage appended.
 */
#include "Options.h"

#include <charconv>

namespace calvora::sim {

namespace {

// Accepts only text that from_chars consumes completely in the given base, so an empty string, a
// sign, spaces, trailing characters or a value that overflows 64 bits all give false. A 0x or 0X
// prefix switches to base 16 whatever base was asked for, so "0x10" is 16 even for a decimal flag.
// A bare "0x" is not stripped and then fails on the x.
bool parseUnsigned(const std::string& text, uint64_t& out, int base) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        first += 2;
        base = 16;
    }
    if (first == last) return false;
    auto [ptr, ec] = std::from_chars(first, last, out, base);
    return ec == std::errc() && ptr == last;
}

// Reads an even number of hexadecimal digits two at a time; for example "A0ff" gives {0xA0, 0xFF}.
// An odd length or a non-hex pair fails, and empty text succeeds with no bytes. out is cleared
// first, so after a failure it may hold the bytes read before the bad pair.
bool parseHexBytes(const std::string& text, std::vector<uint8_t>& out) {
    if (text.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        uint64_t v = 0;
        if (!parseUnsigned(text.substr(i, 2), v, 16)) return false;
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

// CODE:CONFIRM:TEXT:RECEIVE, codes in hexadecimal as the configuration files write them.
bool parseSpecial(const std::string& text, SpecialFunction& out) {
    // a is the first colon, b the second and c the last, so the text field may itself hold colons.
    // For example "15:54:A:B:57" gives code 0x15, confirm 0x54, text "A:B" and receive 0x57.
    size_t a = text.find(':');
    size_t b = a == std::string::npos ? a : text.find(':', a + 1);
    size_t c = text.rfind(':');
    // Fewer than three colons fail; with exactly two, the last colon is the second one (c == b).
    if (a == std::string::npos || b == std::string::npos || c == b) return false;
    uint64_t code = 0, confirm = 0, receive = 0;
    if (!parseUnsigned(text.substr(0, a), code, 16) || code > 0xFF) return false;
    if (!parseUnsigned(text.substr(a + 1, b - a - 1), confirm, 16) || confirm > 0xFF) return false;
    if (!parseUnsigned(text.substr(c + 1), receive, 16) || receive > 0xFF) return false;
    // out is written only after all three codes have parsed and fit in a byte, so a failed parse
    // leaves it untouched.
    out.code = static_cast<uint8_t>(code);
    out.confirm = static_cast<uint8_t>(confirm);
    out.text = text.substr(b + 1, c - b - 1);
    out.receive = static_cast<uint8_t>(receive);
    return true;
}

}  // namespace

std::string usageText() {
    return R"(usage: calvora-ecusim serial --link PATH [options]
       calvora-ecusim usb --bus DIR --name NAME [options]   (see usb --help)

Line and files
  --link PATH              symbolic link to the pseudo-terminal (required)
  --control PATH           Unix socket for control commands
  --transcript FILE        append decoded commands to FILE
  --pace                   take 10 bit times per byte at the current speed
  --strict-baud            garble bytes while the program's speed differs from the ECU's
  --image FILE             calibration image to load (byte i = linear chip start + i)
  --save-image FILE        write the calibration image there on exit and on "save"
  --chip-start HEX         linear start of the calibration image (default 10000)
  --chip-length HEX        its length (default 8000)
ECU
  --id TEXT                identifier (default #510dm01a)
  --boot-mode-id TEXT      identifier in boot mode (default #8 + identifier from char 3)
  --serial TEXT            8-character serial number (default 00012345)
  --serial-raw HEX         8 serial number bytes in hexadecimal
  --boot-block-id TEXT     8-character boot block identifier (default BB510A01)
  --key ABC                3-character security code (default: identifier characters 2-4)
  --locked                 start security locked
  --pin N                  PIN, decimal (65535 = none, the default)
  --pin-record HEX         keep the PIN in a 4-byte record at this linear address
  --substitution HEX       substitution character of realtime reads (default 23)
  --new-flash              code erase confirms 'E', code lines without handshake
  --code-erase-ms N        flash erase time (default 1500)
  --data-erase-ms N        data erase time (default 500)
  --busy-after-write-ms N  memory status busy (0x10) this long after a download (default 0)
  --idle-reset-ms N        quiet time after which a raised speed drops to 4800 (default 400)
  --upload-line-bytes N    data bytes per uploaded line, 1-18 (default 16)
  --special C:R:TEXT:W     extra special function (hex codes): command C, answer R, text, W
  --bootstrap              boot pin grounded: power up in the processor's bootstrap mode
  --bootstrap-ident HEX    bootstrap identification byte (default C5)
Faults
  --fault FAULT             a fault (repeatable), see README.md
  --faults FILE            a scenario file, one fault per line
  --quiet                  no start-up line on stderr
)" + std::string(kEngineUsage);
}

// Flags may come in any order and may repeat: a repeated scalar flag keeps its last value, --fault
// appends and --special prepends. Parsing stops at the first bad argument, so out may already hold
// some parsed values when false is returned.
bool parseOptions(int argc, char** argv, Options& out, std::string& error) {
    if (argc < 2 || std::string(argv[1]) != "serial") {
        error = "the first argument must be the mode 'serial' or 'usb'";
        return false;
    }
    // These defaults are set before the loop so that --serial or --serial-raw can replace them.
    out.ecu.serialNumber.assign({'0', '0', '0', '1', '2', '3', '4', '5'});
    out.ecu.specials.push_back({0x15, 'T', "RF", 'W', true});  // Reset All Faults
    bool chipStartGiven = false;
    for (int i = 2; i < argc; ++i) {
        std::string name = argv[i];
        // -2 means the engine parser recognised the option and failed with error already set. A
        // non-negative result is the last argv index it consumed, and the loop resumes after it.
        // Any other value leaves the argument to the flags below.
        const int engineLast = parseEngineOption(argc, argv, i, out.engine, error);
        if (engineLast == -2) return false;
        if (engineLast >= 0) {
            i = engineLast;
            continue;
        }
        // Takes the next argument as the flag's value and moves i past it; a flag at the end of
        // argv is an error.
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        // Parses the value with parseUnsigned in the given base and rejects anything above max,
        // naming the flag and the offending text in the error.
        auto number = [&](uint64_t& n, int base, uint64_t max) {
            std::string v;
            if (!value(v)) return false;
            if (!parseUnsigned(v, n, base) || n > max) {
                error = "bad value for " + name + ": " + v;
                return false;
            }
            return true;
        };
        std::string text;
        uint64_t n = 0;
        if (name == "--link") {
            if (!value(out.link)) return false;
        } else if (name == "--control") {
            if (!value(out.control)) return false;
        } else if (name == "--transcript") {
            if (!value(out.transcript)) return false;
        } else if (name == "--image") {
            if (!value(out.image)) return false;
        } else if (name == "--save-image") {
            if (!value(out.saveImage)) return false;
        } else if (name == "--faults") {
            if (!value(out.scenario)) return false;
        } else if (name == "--fault") {
            if (!value(text)) return false;
            out.faults.push_back(text);
        } else if (name == "--pace") {
            out.pace = true;
        } else if (name == "--strict-baud") {
            out.strictBaud = true;
        } else if (name == "--quiet") {
            out.quiet = true;
        } else if (name == "--chip-start") {
            if (!number(n, 16, 0xFFFFFF)) return false;
            out.chipStart = static_cast<uint32_t>(n);
            // Recorded so that the engine default applied after the loop does not override an
            // explicit start.
            chipStartGiven = true;
        } else if (name == "--chip-length") {
            // number() has already set its own message when parsing or the range check failed; the
            // zero-length message is used only when the value parsed as 0.
            if (!number(n, 16, 0x1000000) || n == 0) {
                if (error.empty()) error = "the chip length must not be 0";
                return false;
            }
            out.chipLength = static_cast<uint32_t>(n);
        } else if (name == "--id") {
            if (!value(out.ecu.identifier)) return false;
            // The value must begin with '#': "#510dm01a" passes, "510dm01a" fails.
            if (out.ecu.identifier.empty() || out.ecu.identifier[0] != '#') {
                error = "the identifier must start with '#'";
                return false;
            }
        } else if (name == "--boot-mode-id") {
            if (!value(out.ecu.bootModeIdentifier)) return false;
        } else if (name == "--serial") {
            if (!value(text)) return false;
            if (text.size() != 8) {
                error = "--serial needs 8 characters";
                return false;
            }
            out.ecu.serialNumber.assign(text.begin(), text.end());
        } else if (name == "--serial-raw") {
            if (!value(text)) return false;
            // Exactly 16 hexadecimal digits give the 8 bytes, for example "3030303132333435"; an
            // empty or odd-length value also fails here.
            if (!parseHexBytes(text, out.ecu.serialNumber) || out.ecu.serialNumber.size() != 8) {
                error = "--serial-raw needs 16 hexadecimal digits";
                return false;
            }
        } else if (name == "--boot-block-id") {
            if (!value(out.ecu.bootBlockId)) return false;
        } else if (name == "--key") {
            if (!value(out.ecu.securityCode)) return false;
            if (out.ecu.securityCode.size() != 3) {
                error = "--key needs 3 characters";
                return false;
            }
        } else if (name == "--locked") {
            out.ecu.locked = true;
        } else if (name == "--pin") {
            // Decimal up to 65535, which the usage text treats as no PIN.
            if (!number(n, 10, 0xFFFF)) return false;
            out.ecu.pin = static_cast<uint16_t>(n);
        } else if (name == "--pin-record") {
            if (!number(n, 16, 0xFFFFFF)) return false;
            out.ecu.pinRecord = static_cast<uint32_t>(n);
        } else if (name == "--substitution") {
            if (!number(n, 16, 0xFF)) return false;
            out.ecu.substitution = static_cast<uint8_t>(n);
        } else if (name == "--new-flash") {
            out.ecu.newStyleFlash = true;
        } else if (name == "--code-erase-ms") {
            // The three erase and busy timings are decimal milliseconds capped at 600000, and 0 is
            // allowed for them, unlike --idle-reset-ms.
            if (!number(n, 10, 600000)) return false;
            out.ecu.codeEraseMs = static_cast<uint32_t>(n);
        } else if (name == "--data-erase-ms") {
            if (!number(n, 10, 600000)) return false;
            out.ecu.dataEraseMs = static_cast<uint32_t>(n);
        } else if (name == "--busy-after-write-ms") {
            if (!number(n, 10, 600000)) return false;
            out.ecu.busyAfterWriteMs = static_cast<uint32_t>(n);
        } else if (name == "--idle-reset-ms") {
            if (!number(n, 10, 600000) || n == 0) {
                if (error.empty()) error = "--idle-reset-ms must be above 0";
                return false;
            }
            out.ecu.idleResetMs = static_cast<uint32_t>(n);
        } else if (name == "--upload-line-bytes") {
            // The program reads at most 50 characters per line: 13 + 2 x 18 = 49.
            if (!number(n, 10, 18) || n == 0) {
                if (error.empty()) error = "--upload-line-bytes must be 1 to 18";
                return false;
            }
            out.ecu.uploadLineBytes = static_cast<uint32_t>(n);
        } else if (name == "--special") {
            if (!value(text)) return false;
            SpecialFunction special;
            if (!parseSpecial(text, special)) {
                error = "bad --special " + text;
                return false;
            }
            // Inserted at the front, so each --special lands ahead of those given before it and
            // ahead of the built-in entry; "--special A --special B" gives the list B, A, Reset
            // All Faults.
            out.ecu.specials.insert(out.ecu.specials.begin(), special);
        } else if (name == "--bootstrap") {
            out.ecu.bootstrapPin = true;
        } else if (name == "--bootstrap-ident") {
            if (!number(n, 16, 0xFF)) return false;
            out.ecu.bootstrapIdent = static_cast<uint8_t>(n);
        } else if (name == "--help" || name == "-h") {
            // Reported as a failure carrying the message "help", which distinguishes it from a
            // real error.
            error = "help";
            return false;
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    // Checked only after all flags have been read, so --link may appear anywhere.
    if (out.link.empty()) {
        error = "--link PATH is required";
        return false;
    }
    // With the engine enabled, the image start moves to the engine's default unless --chip-start
    // was given, in whichever order the two flags came.
    if (out.engine.enabled && !chipStartGiven) out.chipStart = kEngineChipStart;
    return true;
}

}  // namespace calvora::sim
