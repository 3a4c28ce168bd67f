/*
 * Builds the simulated ECU from its options and drives it. start loads or seeds memory, optionally
 * ties the engine model into memory through access and reset hooks, and loads faults. It then
 * opens the transcript file and pseudo-terminal and creates the serial line, the protocol and the
 * control server, in that order because each takes the one before by reference. run loops on ppoll
 * over the terminal master and the control descriptors, sizing each wait from what the line says
 * is due next. command answers one control line with text starting OK or ERR, and every step logs
 * through record.
 */
#include "Simulator.h"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "WireConstants.h"

namespace calvora::sim {

namespace {

// The in-memory transcript keeps at most this many lines; record drops the oldest beyond it.
constexpr size_t kTranscriptLines = 20000;
// Interval of the stale exclusive-lock check in run, in microseconds (half a second); it also caps
// each poll wait.
constexpr uint64_t kExclusiveCheckUs = 500'000;

// Accepts hex digits in either case with an optional 0x or 0X prefix. Before each digit the value
// must be at most 0xFFFFFFF, so a result never exceeds 0xFFFFFFFF; "0x1A" gives 26, while "" and
// "0x" alone are rejected.
bool parseHex(const std::string& text, uint64_t& out) {
    if (text.empty()) return false;
    size_t start = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
    out = 0;
    for (size_t i = start; i < text.size(); ++i) {
        char c = text[i];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
        if (d < 0 || out > 0xFFFFFFFull) return false;
        out = out * 16 + static_cast<uint64_t>(d);
    }
    return start < text.size();
}

// Takes plain digits only, one to nine of them, so the largest result, 999999999, cannot overflow;
// signs, spaces and empty text fail.
bool parseDecimal(const std::string& text, uint64_t& out) {
    if (text.empty() || text.size() > 9) return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// Answer to help, framed like the transcript listing: a first line starting OK and a closing END
// line.
const char* kHelp =
    "OK commands:\n"
    "status\n"
    "dump ADDR LEN            (ADDR hexadecimal linear, LEN decimal, at most 65536)\n"
    "set ADDR HEXBYTES        (write RAM or calibration image)\n"
    "flash ADDR LEN           (program flash as the boot loader wrote it; erased bytes FF)\n"
    "fault FAULT | fault clear | fault list\n"
    "power-cycle\n"
    "bootstrap on|off         (boot pin, takes effect at the next power cycle)\n"
    "transcript [clear]\n"
    "save [FILE]\n"
    "engine [status|time|run MS|speed N|truth|site|pot N H|knobs [clear]|mapping-box on|off|\n"
    "        hold ROW COLUMN|release]   (with --engine)\n"
    "END\n";

}  // namespace

Simulator::Simulator(Options options)
    : m_options(std::move(options)), m_memory(m_options.chipStart, m_options.chipLength) {}

// Only the transcript file is closed here; the other members are left to their own destructors.
Simulator::~Simulator() {
    if (m_transcriptFile) std::fclose(m_transcriptFile);
}

// Prefixes each line with seconds and milliseconds on the program clock, so 123456 ms gives "
// 123.456 ". When a transcript file is open the line also goes there, flushed at once so the file
// stays current if the process is killed.
void Simulator::record(const std::string& line) {
    uint64_t ms = SerialLine::nowMs();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%6llu.%03llu ", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000));
    std::string text = stamp + line;
    m_transcript.push_back(text);
    if (m_transcript.size() > kTranscriptLines) m_transcript.pop_front();
    if (m_transcriptFile) {
        std::fputs(text.c_str(), m_transcriptFile);
        std::fputc('\n', m_transcriptFile);
        std::fflush(m_transcriptFile);
    }
}

bool Simulator::saveImage(const std::string& path, std::string& error) {
    return m_memory.saveImage(path, error);
}

// Each failing step returns false with error set. Memory is filled before the engine model reads
// it, and the terminal is open before the line and protocol are built over it.
bool Simulator::start(std::string& error) {
    if (!m_options.image.empty() && !m_memory.loadImage(m_options.image, error)) return false;
    // Without an image the ECU is programmed with a blank calibration that starts with its
    // identifier, as a calibration written for it does.
    if (m_options.image.empty()) {
        const std::string& id = m_options.ecu.identifier;
        // Copies at most chipLength bytes, so a long identifier is cut to fit the chip.
        for (size_t i = 0; i < id.size() && i < m_options.chipLength; ++i)
            m_memory.write(m_options.chipStart + static_cast<uint32_t>(i),
                           static_cast<uint8_t>(id[i]));
    }
    if (m_options.engine.enabled) {
        // The engine is told whether memory started without an image.
        m_engine = std::make_unique<EngineModel>(m_options.engine, m_memory);
        if (!m_engine->start(m_options.image.empty(), error)) return false;
        m_memory.setRampGenerator(false);
        // Every memory access first brings the engine model up to the present, and a memory reset
        // powers it up again.
        m_memory.setAccessHook([this] { m_engine->catchUp(); });
        m_memory.setResetHook([this] { m_engine->powerUp(); });
    }
    if (!m_options.scenario.empty() && !m_faults.loadScenario(m_options.scenario, error))
        return false;
    for (const std::string& written : m_options.faults) {
        Fault fault;
        if (!parseFault(written, fault, error)) return false;
        // Faults from the options are given a bytes-sent count of 0, while faults added over the
        // control channel get the count at that moment.
        m_faults.add(fault, 0);
    }
    if (!m_options.transcript.empty()) {
        // Opened for append, so lines from earlier runs are kept.
        m_transcriptFile = std::fopen(m_options.transcript.c_str(), "a");
        if (!m_transcriptFile) {
            error = "cannot open " + m_options.transcript;
            return false;
        }
    }
    if (!m_pty.open(m_options.link, error)) return false;
    // Notes from the line go into the transcript.
    m_line = std::make_unique<SerialLine>(m_pty, m_faults, m_options.pace, m_options.strictBaud,
                                          [this](const std::string& l) { record(l); });
    m_protocol = std::make_unique<EcuProtocol>(m_options.ecu, m_memory, m_faults, *m_line);
    if (m_engine) m_protocol->setKnobHook([this](uint16_t value) { m_engine->knobFrame(value); });
    m_line->attach(m_protocol.get());
    // If the control channel fails to open, the terminal opened above is closed before returning.
    if (!m_options.control.empty() &&
        !m_control.open(
            m_options.control, [this](const std::string& l) { return command(l); }, error)) {
        m_pty.close();
        return false;
    }
    record("started on " + m_pty.slaveName() + ": " + m_protocol->status());
    return true;
}

int Simulator::run(volatile std::sig_atomic_t& stop) {
    sigset_t waitMask;
    // Reads the current mask without changing it and removes SIGINT and SIGTERM. ppoll installs
    // this mask only while it waits, so if those signals are blocked outside the wait they arrive
    // inside ppoll. It then returns EINTR and the loop checks stop again.
    sigprocmask(SIG_BLOCK, nullptr, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    uint64_t nextExclusiveCheck = 0;
    std::vector<pollfd> fds;
    while (!stop) {
        // service delivers due input and output first and returns when it next needs a turn, so
        // the wait below never holds back a due byte.
        uint64_t next = m_line->service();
        uint64_t now = SerialLine::nowUs();
        if (now >= nextExclusiveCheck) {
            m_pty.releaseStaleExclusive();
            nextExclusiveCheck = now + kExclusiveCheckUs;
        }
        // The exclusive check caps the wait, so the loop wakes at least every half second even
        // when the line reports nothing due (UINT64_MAX).
        next = std::min(next, nextExclusiveCheck);
        fds.clear();
        short masterEvents = POLLIN;
        // POLLOUT is asked for only while shaped bytes wait for room, so a writable terminal does
        // not spin the loop; when it fires, service at the top of the next pass does the writing.
        if (m_line->wantsWrite()) masterEvents |= POLLOUT;
        // The master is always fds[0]; the control server appends its descriptors after it.
        fds.push_back({m_pty.master(), masterEvents, 0});
        m_control.addPollFds(fds);
        timespec timeout{};
        // Example: now 1,200,000 and next 1,450,000 give 250,000 us, that is 0 s and 250,000,000
        // ns. A time already past gives a zero wait.
        uint64_t waitUs = next > now ? next - now : 0;
        timeout.tv_sec = static_cast<time_t>(waitUs / 1'000'000);
        timeout.tv_nsec = static_cast<long>((waitUs % 1'000'000) * 1000);
        int ready = ppoll(fds.data(), fds.size(), &timeout, &waitMask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            record(std::string("poll failed: ") + std::strerror(errno));
            return 1;
        }
        // A timeout needs nothing here; the next pass calls service, which handles whatever fell
        // due.
        if (ready == 0) continue;
        if (fds[0].revents & POLLIN) m_line->readInput();
        m_control.onPoll(fds);
    }
    record("stopping");
    // Memory is saved on a clean stop only when a save path was given; failing to save makes the
    // exit code 1.
    if (!m_options.saveImage.empty()) {
        std::string error;
        if (!saveImage(m_options.saveImage, error)) {
            std::fprintf(stderr, "calvora-ecusim: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}

// Dispatches on the first word. Each answer starts with OK or ERR and ends in a line feed, and an
// unknown word gets an ERR that points to help.
std::string Simulator::command(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    record("control: " + verb);
    if (verb == "help") return kHelp;
    // Engine commands receive the rest of the line as it stands, before the catch-up below.
    if (verb == "engine") {
        if (!m_engine) return "ERR no engine: start with --engine\n";
        std::string rest;
        std::getline(in, rest);
        return m_engine->command(rest);
    }
    // Brings the engine model up to now, so status, dump and the other verbs see current memory.
    if (m_engine) m_engine->catchUp();
    if (verb == "status") return "OK " + m_protocol->status() + "\n";
    if (verb == "dump") {
        std::string a, l, extra;
        uint64_t address = 0, length = 0;
        in >> a >> l >> extra;
        // Length is 1 to 65536 and a third word is refused; "dump 8000 16" answers OK and 32 hex
        // digits.
        if (!parseHex(a, address) || !parseDecimal(l, length) || !extra.empty() || length == 0 ||
            length > 0x10000)
            return "ERR usage: dump ADDR LEN\n";
        std::string out = "OK ";
        static constexpr char kDigits[] = "0123456789ABCDEF";
        for (uint64_t i = 0; i < length; ++i) {
            uint8_t b = 0;
            // Stops at the first address that is not memory and reports its offset from ADDR.
            if (!m_memory.peek(static_cast<uint32_t>(address + i), b))
                return "ERR address " + a + "+" + std::to_string(i) + " is not memory\n";
            out += kDigits[b >> 4];
            out += kDigits[b & 15];
        }
        return out + "\n";
    }
    if (verb == "flash") {
        std::string a, l, extra;
        uint64_t address = 0, length = 0;
        in >> a >> l >> extra;
        // The range must also end at or below 2^32, so each address + i fits the 32-bit cast
        // below.
        if (!parseHex(a, address) || !parseDecimal(l, length) || !extra.empty() || length == 0 ||
            length > 0x10000 || address + length > 0x100000000ull)
            return "ERR usage: flash ADDR LEN\n";
        std::string out = "OK ";
        static constexpr char kDigits[] = "0123456789ABCDEF";
        for (uint64_t i = 0; i < length; ++i) {
            // Bytes come from the protocol's record of what the boot loader programmed, not from
            // the memory image.
            const uint8_t b = m_protocol->flashByte(static_cast<uint32_t>(address + i));
            out += kDigits[b >> 4];
            out += kDigits[b & 15];
        }
        return out + "\n";
    }
    if (verb == "set") {
        std::string a, bytes, extra;
        uint64_t address = 0;
        in >> a >> bytes >> extra;
        // HEXBYTES is one word with an even count of hex digits; "set 1F000 0A0B" writes 0A at
        // 1F000 and 0B at 1F001.
        if (!parseHex(a, address) || bytes.empty() || bytes.size() % 2 || !extra.empty())
            return "ERR usage: set ADDR HEXBYTES\n";
        std::vector<uint8_t> data;
        for (size_t i = 0; i < bytes.size(); i += 2) {
            uint64_t v = 0;
            if (!parseHex(bytes.substr(i, 2), v)) return "ERR bad bytes\n";
            data.push_back(static_cast<uint8_t>(v));
        }
        uint32_t first = static_cast<uint32_t>(address);
        // The whole range is checked before the first write, so a partly invalid request changes
        // nothing.
        if (!m_memory.covers(first, first + static_cast<uint32_t>(data.size()) - 1))
            return "ERR range is not memory\n";
        for (size_t i = 0; i < data.size(); ++i)
            m_memory.write(first + static_cast<uint32_t>(i), data[i]);
        return "OK\n";
    }
    if (verb == "fault") {
        std::string written, extra;
        in >> written >> extra;
        // clear and list ignore any further words.
        if (written == "clear") {
            m_faults.clear();
            return "OK\n";
        }
        if (written == "list") return "OK " + m_faults.describe() + "\n";
        Fault fault;
        std::string error;
        if (written.empty() || !extra.empty() || !parseFault(written, fault, error))
            return "ERR " + (error.empty() ? std::string("usage: fault FAULT") : error) + "\n";
        // The fault is given the count of bytes sent so far.
        m_faults.add(fault, m_line->bytesSent());
        record("fault set: " + written);
        return "OK\n";
    }
    if (verb == "power-cycle") {
        m_line->resetLine();
        m_protocol->powerCycle(SerialLine::nowMs());
        return "OK\n";
    }
    if (verb == "bootstrap") {
        std::string state;
        in >> state;
        if (state != "on" && state != "off") return "ERR usage: bootstrap on|off\n";
        // Only the pin state is set here; help says it takes effect at the next power cycle.
        m_protocol->setBootstrapPin(state == "on");
        return "OK\n";
    }
    if (verb == "transcript") {
        std::string what;
        in >> what;
        // clear empties only the in-memory lines; the transcript file keeps them.
        if (what == "clear") {
            m_transcript.clear();
            return "OK\n";
        }
        std::string out = "OK\n";
        for (const std::string& l : m_transcript) out += l + "\n";
        return out + "END\n";
    }
    if (verb == "save") {
        std::string path;
        in >> path;
        // Without a path, the --save-image path from the options is used.
        if (path.empty()) path = m_options.saveImage;
        if (path.empty()) return "ERR no file: give one or start with --save-image\n";
        std::string error;
        if (!saveImage(path, error)) return "ERR " + error + "\n";
        return "OK\n";
    }
    return "ERR unknown command '" + verb + "' (try help)\n";
}

}  // namespace calvora::sim
