/*
 * Runs one simulated USB unit as a listening socket file in a bus folder: either a USB ECU over
 * one memory model, or a USB-CAN interface holding one CAN ECU per chosen channel. parseUsbOptions
 * fills UsbOptions from the command line. runUsbServer builds the unit, an optional engine model
 * fed by the ECU's knob requests, the fault set and an optional control socket. Its poll loop
 * reads one request packet per client message, lets the engine catch up, asks the unit for an
 * answer, passes it through the faults and sends it back. Control lines can unplug and replug the
 * socket file, manage faults, read and write memory, and report status.
 */
#include "UsbServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "Control.h"
#include "EngineModel.h"
#include "SocketPublish.h"
#include "UsbFaults.h"
#include "UsbWire.h"

namespace calvora::sim {

namespace {

// Reads a whole number in the given base, skipping a leading 0x or 0X whatever the base; an empty
// text, a bare "0x" or any trailing character fails.
bool parseNumber(const std::string& text, uint64_t& out, int base) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) first += 2;
    if (first == last) return false;
    auto [ptr, ec] = std::from_chars(first, last, out, base);
    return ec == std::errc() && ptr == last;
}

// "dump ADDR LEN" / "set ADDR HEXBYTES" on one ECU's memory (ADDR hexadecimal linear, LEN
// decimal); peeks never run the live generators. "dump2 ADDR LEN" reads the second
// calibration space (data class 3).
std::string memoryCommand(EcuMemory& memory, const std::string& verb, const std::string& a,
                          const std::string& b) {
    // The address must fit 32 bits; each byte address below is address + i cut to 32 bits.
    uint64_t address = 0;
    if (!parseNumber(a, address, 16) || address > 0xFFFFFFFF) return "ERR bad address\n";
    if (verb == "dump" || verb == "dump2") {
        const bool second = verb == "dump2";
        uint64_t length = 0;
        if (!parseNumber(b, length, 10) || length == 0 || length > 0x10000)
            return "ERR bad length\n";
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string out = "OK ";
        // Every byte is checked as it is read, so one uncovered byte fails the whole dump with no
        // partial output; bytes are written as two uppercase hex digits, so 1Ah and 05h give "OK
        // 1A05".
        for (uint64_t i = 0; i < length; ++i) {
            uint8_t v = 0;
            const auto at = static_cast<uint32_t>(address + i);
            if (second) {
                if (!memory.coversSecondChip(at, at)) return "ERR not memory\n";
                v = memory.secondChip(at);
            } else if (!memory.peek(at, v)) {
                return "ERR not memory\n";
            }
            out += kDigits[v >> 4];
            out += kDigits[v & 15];
        }
        return out + "\n";
    }
    // Any verb that is not a dump is handled as set; the bytes come as hex digit pairs, so an odd
    // digit count is rejected before parsing.
    if (b.empty() || b.size() % 2) return "ERR bad bytes\n";
    std::vector<uint8_t> data;
    for (size_t i = 0; i < b.size(); i += 2) {
        uint64_t v = 0;
        if (!parseNumber(b.substr(i, 2), v, 16)) return "ERR bad bytes\n";
        data.push_back(static_cast<uint8_t>(v));
    }
    const auto first = static_cast<uint32_t>(address);
    // The whole range is checked before the first write, so a set that runs off the memory changes
    // nothing.
    if (!memory.covers(first, first + static_cast<uint32_t>(data.size()) - 1))
        return "ERR not memory\n";
    for (size_t i = 0; i < data.size(); ++i)
        memory.write(first + static_cast<uint32_t>(i), data[i]);
    return "OK\n";
}

// Milliseconds of the steady clock, which never goes back; this is the time base handed to the
// unit and the logger.
uint64_t nowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

// The usb usage ends with the engine model's options, which only usb mode parses.
std::string usbUsageText() {
    return R"(usage: calvora-ecusim usb --bus DIR --name NAME [options]

  --bus DIR                simulated USB bus folder (required)
  --name NAME              socket file name in it, e.g. VID_FEFE&PID_0001#1 (required)
  --id TEXT                identifier (default #510dm01a)
  --serial TEXT            8-character serial number (default 00012345)
  --boot-block-id TEXT     8-character boot block identifier (default BB510A01)
  --group-code TEXT        group security code, 1-61 characters (default: the identifier's
                           characters 2-4, 510 for #510dm01a)
  --locked                 start security locked
  --image FILE             calibration image to load (byte i = linear chip start + i)
  --chip-start HEX         linear start of the calibration image (default 10000)
  --chip-length HEX        its length (default 8000)
  --code-erase-ms N        erase time answered by Erase Code (default 300)
  --data-erase-ms N        memory status shows 10h this long after Erase Data (default 200)
  --settle-ms N            memory status lacks C0h this long after a data write (default 0)
  --fail-memory-status     Get Memory Status answers busy
  --control PATH           Unix socket for control commands
  --fault FAULT            a fault (repeatable): KIND=CC.FF[:HH][@N|@*]
  --quiet                  no start-up line on stderr
)" + std::string(kEngineUsage);
}

std::string usbCanUsageText() {
    return R"(usage: calvora-ecusim usbcan --bus DIR --name NAME [options]

  --bus DIR                simulated USB bus folder (required)
  --name NAME              socket file name in it, e.g. VID_FEFE&PID_0002#1 (required)
  --channels LIST          channels with an ECU, e.g. 1,3 (default 1-7)
  --buffer-size N          the interface buffer, 1-4096 bytes (default 256)
  --pace                   replies take the bus time of their CAN frames
  --bitrate N              CAN bit rate for --pace (default 500000)
  --interface-id TEXT      the interface's identifier (default CANIF0001)
  --id TEXT                ECU identifier (default #510dm01a)
  --boot-mode-id TEXT      identifier in boot mode (default #8 + the identifier from its 3rd char)
  --serial N               ECU serial number, decimal (default 12345)
  --key ABC                3-character security key (default 510)
  --locked                 ECUs start security locked
  --image FILE             calibration image loaded into every ECU
  --chip-start HEX         linear start of the calibration image (default 10000)
  --chip-length HEX        its length (default 8000)
  --code-erase-ms N        time to the code erase's completion message (default 300)
  --data-erase-ms N        time to the completion of the data erase command (default 200)
  --command-ms N           time to the completion of other commands (default 20)
  --control PATH           Unix socket for control commands
  --fault FAULT            a fault (repeatable): KIND=CC.FF[:HH][@N|@*]
  --quiet                  no start-up line on stderr
)";
}

bool parseUsbOptions(int argc, char** argv, UsbOptions& out, std::string& error) {
    // argv[1] names the mode and options start at argv[2]; one UsbOptions carries both the USB ECU
    // and the CAN settings.
    out.can = argc >= 2 && std::string(argv[1]) == "usbcan";
    bool groupCodeGiven = false;
    bool chipStartGiven = false;
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        if (!out.can) {
            // In usb mode engine options are tried first: -2 means a bad engine option with error
            // already set, 0 or more is the index of its last argument, and other values fall
            // through to the options below.
            const int engineLast = parseEngineOption(argc, argv, i, out.engine, error);
            if (engineLast == -2) return false;
            if (engineLast >= 0) {
                i = engineLast;
                continue;
            }
        }
        std::string v;
        // value takes the next argument into v and advances i past it; number also parses v in the
        // given base and rejects anything above max, naming the option in error.
        auto value = [&]() {
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        auto number = [&](uint64_t& n, int base, uint64_t max) {
            if (!value()) return false;
            if (!parseNumber(v, n, base) || n > max) {
                error = "bad value for " + name + ": " + v;
                return false;
            }
            return true;
        };
        uint64_t n = 0;
        if (name == "--bus") {
            if (!value()) return false;
            out.bus = v;
        } else if (name == "--name") {
            if (!value()) return false;
            if (v.empty() || v.find('/') != std::string::npos || v == "." || v == "..") {
                error = "--name must be a plain file name";
                return false;
            }
            out.name = v;
        } else if (name == "--id") {
            if (!value()) return false;
            out.ecu.identifier = v;
            out.canEcu.identifier = v;
        } else if (name == "--control") {
            if (!value()) return false;
            out.control = v;
        } else if (name == "--fault") {
            if (!value()) return false;
            UsbFault fault;
            if (!parseUsbFault(v, fault, error)) return false;
            // The fault is parsed here only to reject a bad one early; the text is kept and parsed
            // again when the server starts.
            out.faults.push_back(v);
        } else if (out.can && name == "--channels") {
            if (!value()) return false;
            out.channels.clear();
            size_t at = 0;
            // Each comma-separated item must be a channel from 1 to 7, so an empty item, such as
            // one after a trailing comma, fails. For "1,3" the items are 1 (from 0 up to 1) and 3
            // (from 2 to the end). Then at becomes 4 and the loop ends.
            while (at <= v.size()) {
                const size_t comma = std::min(v.find(',', at), v.size());
                uint64_t channel = 0;
                if (!parseNumber(v.substr(at, comma - at), channel, 10) || channel < 1 ||
                    channel > 7) {
                    error = "--channels takes channel numbers 1-7, e.g. 1,3";
                    return false;
                }
                out.channels.push_back(static_cast<unsigned>(channel));
                at = comma + 1;
            }
        } else if (out.can && name == "--buffer-size") {
            // When number fails it has already set its own message; only the zero case leaves
            // error empty and needs one here.
            if (!number(n, 10, 4096) || n == 0) {
                if (error.empty()) error = "the buffer size must not be 0";
                return false;
            }
            out.interface.bufferSize = static_cast<uint16_t>(n);
        } else if (out.can && name == "--pace") {
            out.interface.pace = true;
        } else if (out.can && name == "--bitrate") {
            if (!number(n, 10, 1000000) || n < 1000) {
                if (error.empty()) error = "the bit rate must be 1000 to 1000000";
                return false;
            }
            out.interface.bitRate = static_cast<uint32_t>(n);
        } else if (out.can && name == "--interface-id") {
            if (!value()) return false;
            out.interface.identifier = v;
        } else if (out.can && name == "--boot-mode-id") {
            if (!value()) return false;
            out.canEcu.bootModeId = v;
        } else if (out.can && name == "--serial") {
            if (!number(n, 10, 99999999)) return false;
            out.canEcu.serialNumber = static_cast<uint32_t>(n);
        } else if (out.can && name == "--key") {
            if (!value()) return false;
            if (v.size() != 3) {
                error = "--key needs 3 characters";
                return false;
            }
            out.canEcu.key = v;
        } else if (out.can && name == "--command-ms") {
            if (!number(n, 10, 30000)) return false;
            out.canEcu.commandMs = static_cast<uint32_t>(n);
        } else if (name == "--serial") {
            if (!value()) return false;
            if (v.size() != 8) {
                error = "--serial needs 8 characters";
                return false;
            }
            out.ecu.serialNumber = v;
        } else if (name == "--boot-block-id") {
            if (!value()) return false;
            out.ecu.bootBlockId = v;
        } else if (name == "--group-code") {
            if (!value()) return false;
            if (v.empty() || v.size() > usbwire::kMaxCodeLength) {
                error = "--group-code needs 1 to 61 characters";
                return false;
            }
            out.ecu.groupCode = v;
            groupCodeGiven = true;
        } else if (name == "--locked") {
            out.ecu.locked = true;
            out.canEcu.locked = true;
        } else if (name == "--image") {
            if (!value()) return false;
            out.image = v;
        } else if (name == "--chip-start") {
            if (!number(n, 16, 0xFFFFFF)) return false;
            out.chipStart = static_cast<uint32_t>(n);
            chipStartGiven = true;
        } else if (name == "--chip-length") {
            if (!number(n, 16, 0x1000000) || n == 0) {
                if (error.empty()) error = "the chip length must not be 0";
                return false;
            }
            out.chipLength = static_cast<uint32_t>(n);
        } else if (name == "--code-erase-ms") {
            if (!number(n, 10, 0xFFFF)) return false;
            out.ecu.codeEraseMs = static_cast<uint32_t>(n);
            out.canEcu.codeEraseMs = static_cast<uint32_t>(n);
        } else if (name == "--data-erase-ms") {
            if (!number(n, 10, 600000)) return false;
            out.ecu.dataEraseMs = static_cast<uint32_t>(n);
            // The CAN ECU's data erase time is capped at 30000 ms, while the USB ECU keeps up to
            // 600000.
            out.canEcu.dataEraseMs = static_cast<uint32_t>(std::min<uint64_t>(n, 30000));
        } else if (name == "--settle-ms") {
            if (!number(n, 10, 600000)) return false;
            out.ecu.settleMs = static_cast<uint32_t>(n);
        } else if (name == "--fail-memory-status") {
            out.ecu.failMemoryStatus = true;
        } else if (name == "--quiet") {
            out.quiet = true;
        } else if (name == "--help" || name == "-h") {
            // A help request is reported as a failure with the error text "help".
            error = "help";
            return false;
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    if (out.bus.empty() || out.name.empty()) {
        error = "--bus DIR and --name NAME are required";
        return false;
    }
    // With the engine model, the calibration image moves to kEngineChipStart unless --chip-start
    // was given.
    if (out.engine.enabled && !chipStartGiven) out.chipStart = kEngineChipStart;
    // The program derives the group code from the identifier, as the serial ECU's key.
    if (!groupCodeGiven && out.ecu.identifier.size() >= 4)
        out.ecu.groupCode = out.ecu.identifier.substr(1, 3);
    return true;
}

namespace {

// The unit's socket file on the bus: present while plugged in.
class BusSocket {
  public:
    explicit BusSocket(std::string path) : m_path(std::move(path)) {}
    ~BusSocket() { unplug(); }

    // Calling plug while already plugged does nothing. The socket is SOCK_SEQPACKET, so each
    // message a client sends arrives as one whole request packet.
    bool plug(std::string& error) {
        if (m_listener >= 0) return true;
        const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (listener < 0) {
            error = std::string("socket: ") + std::strerror(errno);
            return false;
        }
        // Only a stale socket file is replaced; any other file at the path is left alone.
        struct stat st {};
        if (::lstat(m_path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
            error = m_path + " exists and is not a socket";
            ::close(listener);
            return false;
        }
        // Backlog of 8 pending connections; on failure the new descriptor is closed and the unit
        // stays unplugged.
        if (!ListenAtPath(listener, m_path, 8, error)) {
            ::close(listener);
            return false;
        }
        m_listener = listener;
        return true;
    }

    // Drops every connection and removes the socket file, as pulling the plug does.
    // The file goes first, so a peer that sees its connection end finds the unit gone.
    void unplug() {
        if (m_listener >= 0) {
            ::unlink(m_path.c_str());
            ::close(m_listener);
            m_listener = -1;
        }
        // Clients are closed whether or not the listener was open, and both the listener and the
        // list are reset, so a second unplug closes nothing again.
        for (int fd : m_clients) ::close(fd);
        m_clients.clear();
    }

    bool plugged() const { return m_listener >= 0; }
    int listener() const { return m_listener; }
    // The poll loop appends accepted clients to this list and removes closed ones from it
    // directly.
    std::vector<int>& clients() { return m_clients; }

  private:
    std::string m_path;
    int m_listener = -1;
    std::vector<int> m_clients;
};

}  // namespace

int runUsbServer(const UsbOptions& options, volatile std::sig_atomic_t& stop) {
    std::string error;
    // The unit: a USB ECU, or an interface with one ECU per chosen channel.
    EcuMemory memory(options.chipStart, options.chipLength);
    std::unique_ptr<UsbEcu> ecu;
    std::unique_ptr<UsbCanInterface> interface;
    if (options.can) {
        std::vector<std::unique_ptr<CanEcu>> ecus;
        for (unsigned channel : options.channels) {
            // Each channel's ECU gets two CAN identifiers derived from its number: channel 3 gets
            // 0CBE1301h and 0CBE0113h.
            auto one =
                std::make_unique<CanEcu>(options.canEcu, options.chipStart, options.chipLength,
                                         0x0CBE1001 + 0x100 * channel, 0x0CBE0110 + channel);
            // The same image is loaded into every channel's ECU; any load failure stops start-up
            // with exit code 1.
            if (!options.image.empty() && !one->memory().loadImage(options.image, error)) {
                std::fprintf(stderr, "calvora-ecusim: %s\n", error.c_str());
                return 1;
            }
            ecus.push_back(std::move(one));
        }
        interface = std::make_unique<UsbCanInterface>(options.interface, std::move(ecus));
    } else {
        if (!options.image.empty() && !memory.loadImage(options.image, error)) {
            std::fprintf(stderr, "calvora-ecusim: %s\n", error.c_str());
            return 1;
        }
        ecu = std::make_unique<UsbEcu>(options.ecu, memory);
    }
    std::unique_ptr<EngineModel> engine;
    // The engine model runs only with a USB ECU. It is told whether no image was given, the
    // memory's ramp generator is turned off, and every knob request the ECU sees is passed to it.
    if (ecu && options.engine.enabled) {
        engine = std::make_unique<EngineModel>(options.engine, memory);
        if (!engine->start(options.image.empty(), error)) {
            std::fprintf(stderr, "calvora-ecusim: %s\n", error.c_str());
            return 1;
        }
        memory.setRampGenerator(false);
        ecu->setKnobHook([&engine](uint16_t value) { engine->knobFrame(value); });
    }

    UsbFaultSet faults;
    // Texts that fail to parse are dropped without a message, since parseUsbOptions already
    // rejected bad ones.
    for (const std::string& written : options.faults) {
        UsbFault fault;
        if (parseUsbFault(written, fault, error)) faults.add(fault);
    }

    const std::string path = options.bus + "/" + options.name;
    BusSocket socket(path);
    if (!socket.plug(error)) {
        std::fprintf(stderr, "calvora-ecusim: %s\n", error.c_str());
        return 1;
    }

    ControlServer control;
    // Control lines are matched in order: engine commands first, then, after the engine catches
    // up, plug state, logger, faults, memory and status.
    const auto onControl = [&](const std::string& line) -> std::string {
        if (line == "engine" || line.rfind("engine ", 0) == 0) {
            if (!engine) return "ERR no engine: start with --engine\n";
            // line.substr(6) hands the engine either an empty text or the rest of the line with
            // its leading space.
            return engine->command(line.substr(6));
        }
        if (engine) engine->catchUp();
        if (line == "unplug") {
            socket.unplug();
            return "OK unplugged\n";
        }
        if (line == "plug") {
            std::string why;
            return socket.plug(why) ? "OK plugged\n" : "ERR " + why + "\n";
        }
        // In usbcan mode there is no ECU here, so logger lines fall through and end as unknown
        // commands.
        if (ecu && line.rfind("logger", 0) == 0) return ecu->loggerControl(line.substr(6), nowMs());
        // fault clear and fault list are tested before the generic fault prefix, which would
        // otherwise try to parse them as faults.
        if (line == "fault clear") {
            faults.clear();
            return "OK\n";
        }
        if (line == "fault list") return "OK\n" + faults.describe() + "END\n";
        if (line.rfind("fault ", 0) == 0) {
            UsbFault fault;
            std::string why;
            if (!parseUsbFault(line.substr(6), fault, why)) return "ERR " + why + "\n";
            faults.add(fault);
            return "OK\n";
        }
        {
            // USB ECU: dump|dump2|set ADDR ARG; USB-CAN: dump|dump2|set CHANNEL ADDR ARG.
            std::istringstream in(line);
            std::string verb, first, second, third, extra;
            in >> verb >> first >> second >> third >> extra;
            if (verb == "dump" || verb == "dump2" || verb == "set") {
                if (!extra.empty()) return "ERR too many arguments\n";
                if (!interface) {
                    if (!third.empty()) return "ERR too many arguments\n";
                    return memoryCommand(memory, verb, first, second);
                }
                uint64_t channel = 0;
                // In usbcan mode the first argument is a decimal channel from 0 to 7;
                // channelMemory decides whether that channel has an ECU, and a null result is
                // reported as no ECU.
                EcuMemory* target = parseNumber(first, channel, 10) && channel <= 7
                                        ? interface->channelMemory(static_cast<unsigned>(channel))
                                        : nullptr;
                if (!target) return "ERR no ECU on channel " + first + "\n";
                return memoryCommand(*target, verb, second, third);
            }
        }
        if (line == "status") {
            std::string out = "OK\n";
            out += std::string("plugged ") + (socket.plugged() ? "yes" : "no") + "\n";
            // Exactly one of interface and ecu was built, so this reports either the interface's
            // own description or the ECU's lock state.
            out += interface ? interface->describe()
                             : std::string("locked ") + (ecu->locked() ? "yes" : "no") + "\n";
            out += faults.describe();
            return out + "END\n";
        }
        return "ERR unknown command\n";
    };
    // The control socket is opened only when --control names a path.
    if (!options.control.empty() && !control.open(options.control, onControl, error)) {
        std::fprintf(stderr, "calvora-ecusim: %s\n", error.c_str());
        return 1;
    }
    if (!options.quiet) std::fprintf(stderr, "calvora-ecusim: plugged in as %s\n", path.c_str());

    // ppoll waits with an empty signal mask, so a signal blocked the rest of the time is delivered
    // during the wait; ppoll then fails with EINTR and the loop tests stop again.
    sigset_t none;
    sigemptyset(&none);
    uint8_t packet[256];
    int code = 0;
    while (!stop) {
        // fds is rebuilt on each pass in a fixed layout: the listener at 0 when plugged, then the
        // clients from clientsAt to controlAt, then the control server's descriptors.
        std::vector<pollfd> fds;
        if (socket.plugged()) fds.push_back({socket.listener(), POLLIN, 0});
        const size_t clientsAt = fds.size();
        for (int fd : socket.clients()) fds.push_back({fd, POLLIN, 0});
        const size_t controlAt = fds.size();
        control.addPollFds(fds);
        const int ready = ::ppoll(fds.data(), fds.size(), nullptr, &none);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::perror("calvora-ecusim: poll");
            code = 1;
            break;
        }
        std::vector<int> closed;
        bool unplug = false;
        for (size_t i = clientsAt; i < controlAt && !unplug; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            // MSG_TRUNC makes recv return the packet's full length even when it is larger than the
            // buffer, so the request below is clipped to 256 bytes; 0 or an error other than EINTR
            // marks that client closed.
            const ssize_t got = ::recv(fds[i].fd, packet, sizeof packet, MSG_TRUNC);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                closed.push_back(fds[i].fd);
                continue;
            }
            const std::vector<uint8_t> request(packet,
                                               packet + std::min<size_t>(got, sizeof packet));
            const uint64_t now = nowMs();
            // One request sees one moment of the engine.
            if (engine) engine->catchUp();
            std::vector<uint8_t> answer =
                interface ? interface->handle(request, now) : ecu->handle(request, now);
            // Only interface answers carry the ECU's reply at an offset the faults need; for the
            // USB ECU it is 0.
            const size_t ecuAt = interface ? UsbCanInterface::ecuReplyOffset(request) : 0;
            const UsbFaultEffect effect = faults.apply(request, answer, ecuAt);
            // A disconnect fault drops this answer, stops reading the remaining clients and
            // unplugs the whole unit.
            if (effect.disconnect) {
                unplug = true;
                break;
            }
            if (!effect.noReply && !answer.empty()) {
                ::send(fds[i].fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
        }
        // unplug already closes and forgets every client, so the closed list is handled only when
        // the unit stays plugged, which keeps those descriptors from being closed twice.
        if (unplug) {
            socket.unplug();
        } else {
            for (int fd : closed) {
                auto& clients = socket.clients();
                clients.erase(std::remove(clients.begin(), clients.end(), fd), clients.end());
                ::close(fd);
            }
            // clientsAt of 1 means fds[0] is the listener polled on this pass; at most one client
            // is accepted per pass.
            if (socket.plugged() && clientsAt == 1 && (fds[0].revents & POLLIN)) {
                const int client = ::accept4(socket.listener(), nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) socket.clients().push_back(client);
            }
        }
        // Control lines run after this pass's USB traffic, so a plug or unplug they make shapes
        // the next poll set.
        control.onPoll(std::vector<pollfd>(fds.begin() + static_cast<long>(controlAt), fds.end()));
    }
    // On stop the control socket is closed and the socket file removed before returning the exit
    // code.
    control.close();
    socket.unplug();
    return code;
}

}  // namespace calvora::sim
