/*
 * Reflashes an ECU over a serial port from its boot mode, choosing boot files by option code.
 * StartReboot checks the user's choices, finds and reads the boot-loader and boot-block files,
 * builds a RebootPlan and runs RebootRun until it succeeds or the user gives up. RebootRun opens
 * the port, finds the CPU and sends the bootstrap and the boot-loader bytes. After waiting for the
 * flash erase, it hands the closed port to a CIOSerialECUSystem for the boot-block and application
 * code downloads. Every step logs to RebootStatus, which also carries the progress bar and is
 * pumped during waits, and a failure closes the port before returning.
 */
#include "tools/Reboot.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "comms/IOResult.h"
#include "comms/IOSerialECUDevice.h"
#include "comms/IOSerialECUSystem.h"
#include "comms/IOWatcher.h"
#include "comms/IntelHexLine.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Prompts.h"
#include "platform/Text.h"
#include "tools/CodeFile.h"

namespace calvora {

// Codes and families of the maker's ECU hardware. The boot files of an option are named after
// its code; none starts with '7', the first character of every boot-loader file.
const BootOption kBootOptions[kBootOptionCount] = {
    {"B1M01", "C167CR CPU, 29F200 flash, master CPU", false},
    {"B1M02", "C167CR CPU, 29F400 flash, master CPU", false},
    {"B1S01", "C167CR CPU, 29F200 flash, slave CPU", false},
    {"B1S02", "C167CR CPU, 29F400 flash, slave CPU", false},
    {"B2M01", "C167CS CPU, 29F400 flash, master CPU", false},
    {"B2M02", "C167CS CPU, 29F800 flash, master CPU", false},
    {"B2S01", "C167CS CPU, 29F400 flash, slave CPU", false},
    {"B2S02", "C167CS CPU, 29F800 flash, slave CPU", false},
    {"B3M01", "C161PI CPU, 29F200 flash, master CPU", false},
    {"B3S01", "C161PI CPU, 29F200 flash, slave CPU", false},
    {"B4M01", "C164CI CPU, 29F200 flash, master CPU", false},
    {"B4S01", "C164CI CPU, 29F200 flash, slave CPU", false},
    {"B5M01", "ST10F168 CPU, internal flash, master CPU", false},
    {"B5M02", "ST10F269 CPU, internal flash, master CPU", false},
    {"B5S01", "ST10F168 CPU, internal flash, slave CPU", false},
    {"B5S02", "ST10F269 CPU, internal flash, slave CPU", false},
    {"B6M01", "ST10F276 CPU, internal flash, master CPU", false},
    {"B6S01", "ST10F276 CPU, internal flash, slave CPU", false},
    {"B8M01", "C167CR CPU, 29F200 flash, master CPU, dual processor board", false},
    {"B8S01", "C167CR CPU, 29F200 flash, slave CPU, dual processor board", false},
    {"B8M02", "C167CS CPU, 29F400 flash, master CPU, dual processor board", false},
    {"B8S02", "C167CS CPU, 29F400 flash, slave CPU, dual processor board", false},
    {"B9M01", "C167CR CPU, 29F800 flash, master CPU, logging board", false},
    {"B9S01", "C167CR CPU, 29F800 flash, slave CPU, logging board", false},
    {"BXM01", "XC167CI CPU, internal flash, master CPU", true},
};

namespace {

// Receiving 32 bytes within the discard counts as a busy port.
constexpr std::uint32_t kBusyBytes = 32;
constexpr std::uint32_t kBusyWaitMs = 20;
// Wait for each byte of the CPU's answer to the 00h probe.
constexpr std::uint32_t kAnswerWaitMs = 200;
// Four stray bytes are logged and dropped; the fifth ends the run.
constexpr int kStrayLimit = 5;
// Both the erase time limit and the progress range while waiting, so the bar fills as the limit
// nears.
constexpr std::uint32_t kEraseWaitMs = 15000;
constexpr std::uint32_t kErasePollMs = 10;
// Pause before each code download through the ECU system.
constexpr std::uint32_t kHandOverMs = 2000;
// First speed of the port for XC options, and the base speed for the application's first contact.
constexpr std::uint32_t kSlowBaud = 4800;
// Either byte in answer to the probe means a boot-strapable CPU was found.
constexpr std::uint8_t kBootstrapIds[] = {0xC5, 0xD5};
// Characters the boot-loader sends while erasing: one per erased block, then the completion mark.
constexpr std::uint8_t kBlockErased = '0';
constexpr std::uint8_t kEraseDone = 'e';

// Example: a boot-loader name such as 71M01002.h86, which is the option code with its first
// character replaced, then a three-digit version at characters 6 to 8.
constexpr std::size_t kBootFileNameLength = 8 + 4;  // 8-character base name and ".h86"

std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The dialog as the system's transaction watcher: the progress of the code downloads.
class ProgressWatcher : public CIOTransactionWatcher {
  public:
    explicit ProgressWatcher(RebootStatus& status) : m_status(status) {}
    // Negative values clamp to 0; the range is passed on only when it changes, and the starting
    // value of m_range makes the first call set it.
    void OnProgress(std::uint8_t, float total, float done) override {
        const auto range = static_cast<std::uint32_t>(std::max(total, 0.0f));
        if (range != m_range) {
            m_range = range;
            m_status.SetProgressRange(range);
        }
        m_status.SetProgress(static_cast<std::uint32_t>(std::max(done, 0.0f)));
    }

  private:
    RebootStatus& m_status;
    std::uint32_t m_range = 0xFFFFFFFF;
};

class StatusPump : public CIOWaitPump {
  public:
    explicit StatusPump(RebootStatus& status) : m_status(status) {}
    // Pumps the status during the system's waits on the port, as awaitErase does in its own loop.
    void PumpOnce() override { m_status.Pump(); }

  private:
    RebootStatus& m_status;
};

// One run: the port, the log and the failure ending.
class RebootRun {
  public:
    RebootRun(const RebootPlan& plan, Prompts* prompts, RebootStatus& status, Clock& clock)
        : m_plan(plan), m_prompts(prompts), m_status(status), m_clock(clock),
          m_port(plan.resolver) {}

    bool Run();

  private:
    void log(const std::string& line) { m_status.Log(line); }
    // Logs, closes the port and returns false, so each step can end with return fail(...).
    bool fail(const std::string& line) {
        log(line);
        m_port.Close();
        log("Port closed.");
        return false;
    }
    // A Debug Step Mode question; false (logged, port closed) when answered No.
    bool confirm(const char* text) {
        // Without Debug Step Mode, or without prompts to ask, every step goes ahead.
        if (!m_plan.debugStep || !m_prompts) return true;
        if (m_prompts->message(text, kRebootCaption, MessageButtons::YesNo,
                               MessageIcon::Information) == MessageAnswer::Yes)
            return true;
        log("User cancelled process.");
        m_port.Close();
        return false;
    }
    bool findCpu();
    bool sendLoader();
    bool awaitErase();
    IOSystemResult sendCode(CIOSerialECUSystem& system, const std::string& path);

    const RebootPlan& m_plan;
    Prompts* m_prompts;
    RebootStatus& m_status;
    Clock& m_clock;
    CIOSerialECUDevice m_port;
};

bool RebootRun::findCpu() {
    log("Looking for boot-strapable CPU (send 00h)...");
    // The single 00h byte asks the CPU in boot mode to answer.
    if (!m_port.WriteByte(0x00))
        return fail("!! No response recieved from ECU on this port. Check ECU is connected and "
                    "powered-up into boot mode correctly.");
    // Reads one byte per turn until an ID arrives, a read times out or the stray limit is reached.
    int stray = 0;
    for (;;) {
        std::uint8_t byte = 0;
        std::uint32_t received = 0;
        if (!m_port.ReadBytes(std::span<std::uint8_t>(&byte, 1), received, kAnswerWaitMs,
                              kAnswerWaitMs))
            return fail("!! No response recieved from ECU on this port. Check ECU is connected "
                        "and powered-up into boot mode correctly.");
        if (std::find(std::begin(kBootstrapIds), std::end(kBootstrapIds), byte) !=
            std::end(kBootstrapIds)) {
            log(Format("Valid response recieved from ECU (%02Xh).", byte));
            return true;
        }
        log(Format("Discarding character in buffer (%02Xh).", byte));
        if (++stray >= kStrayLimit)
            return fail("Too many invalid characters recieved, aborting process.");
    }
}

bool RebootRun::sendLoader() {
    log("Sending boot-loader (7xx file)...");
    std::uint32_t total = 0;
    // Progress counts loader bytes and advances once per record.
    for (const auto& record : m_plan.loader) total += static_cast<std::uint32_t>(record.size());
    m_status.SetProgressRange(total);
    std::uint32_t sent = 0;
    for (const auto& record : m_plan.loader) {
        for (std::uint8_t byte : record) {
            // Bytes go out one at a time; any write failure ends the run.
            if (!m_port.WriteByte(byte))
                return fail("!! Failed to send boot-loader. File content invalid?");
        }
        sent += static_cast<std::uint32_t>(record.size());
        m_status.SetProgress(sent);
    }
    log("Boot-loader sent.");
    return true;
}

bool RebootRun::awaitErase() {
    log("Waiting for boot-loader to erase flash...");
    m_status.SetProgressRange(kEraseWaitMs);
    const std::uint32_t start = m_clock.tickMs();
    for (;;) {
        // Unsigned subtraction keeps elapsed right across a wrap of the tick counter.
        const std::uint32_t elapsed = m_clock.tickMs() - start;
        m_status.SetProgress(std::min(elapsed, kEraseWaitMs));
        m_status.Pump();
        std::uint8_t byte = 0;
        // A byte that arrives skips the time check and the sleep, so a burst of characters is read
        // at once; the limit is tested only when nothing is waiting.
        if (m_port.ReadByte(byte)) {
            if (byte == kBlockErased) {
                log("Block erased.");
            } else if (byte == kEraseDone) {
                log("Erase completed.");
                m_status.SetProgress(kEraseWaitMs);
                return true;
            } else {
                log(Format("!! Warning - invalid character recieved = %02Xh", byte));
            }
            continue;
        }
        // Fails once 15000 ms or more have passed without the completion mark.
        if (elapsed > kEraseWaitMs - 1) return fail("!! Failed to complete erase sequence.");
        m_clock.sleepMs(kErasePollMs);
    }
}

IOSystemResult RebootRun::sendCode(CIOSerialECUSystem& system, const std::string& path) {
    // A code file that does not load leaves no lines behind and reports InvalidParameters before
    // anything is sent.
    if (!system.LoadCodeFile(path, true)) {
        system.ClearCodeLines();
        return SystemResult::InvalidParameters;
    }
    ProgressWatcher watcher(m_status);
    StatusPump pump(m_status);
    // Watcher and pump live on this stack frame, so they are detached from the system before
    // returning.
    system.AddTransactionWatcher(&watcher);
    system.SetWaitPump(&pump);
    const IOSystemResult result = system.RunSendCode();
    system.SetWaitPump(nullptr);
    system.ClearTransactionWatchers();
    system.ClearCodeLines();
    return result;
}

bool RebootRun::Run() {
    log(Format("Starting reboot using bootloader file '%s' and bootblock file '%s'",
               FileName(m_plan.loaderPath).c_str(), FileName(m_plan.blockPath).c_str()));
    // XC options start at 4800 baud; the others open at the chosen speed from the start.
    const std::uint32_t initial = m_plan.xc ? kSlowBaud : m_plan.baud;
    // Only for the log: a COM number shows as COMn, else the port's own name is used.
    const std::string where = m_plan.comNumber > 0 ? Format("COM%d", m_plan.comNumber)
                                                   : m_plan.portName;
    log(m_plan.xc ? Format("Opening %s at initial %u baud (slow-initial boot required)...",
                           where.c_str(), initial)
                  : Format("Opening %s at %u baud...", where.c_str(), initial));
    // The port is opened exclusively: nothing else may talk to the ECU meanwhile.
    if (!m_port.SetPortName(m_plan.portName) || !m_port.OpenAtBaud(initial)) {
        log("!! Failed to open port. Port is either already being used or is not installed.");
        return false;
    }
    log("Port opened.");

    // Drains the port first: 32 bytes within the wait mean something else is sending.
    std::uint32_t discarded = 0;
    m_port.Discard(kBusyBytes, discarded, kBusyWaitMs, kBusyWaitMs);
    const bool busy = discarded >= kBusyBytes;
    if (busy) log("!! Port seems to be busy (recieving bytes). Cannot proceed with traffic on the port.");
    // The ready message is shown even for a busy port, and the port is closed only after it is
    // dismissed.
    if (m_prompts)
        m_prompts->message(kRebootReadyText, kRebootCaption, MessageButtons::Ok,
                           MessageIcon::Information);
    if (busy) {
        m_port.Close();
        log("Port closed.");
        return false;
    }

    if (!findCpu()) return false;
    if (!confirm("Done: Found boot-strapable CPU.\n\nNext Step: Send boot-strap.\n\nContinue?"))
        return false;

    // Same sum as sendLoader's total; ReadBootLoader keeps it within 16 bits, so the cast loses
    // nothing.
    std::uint32_t length = 0;
    for (const auto& record : m_plan.loader) length += static_cast<std::uint32_t>(record.size());
    log(m_plan.xc ? Format("Sending XC-type boot-strap (32 bytes). Base address 0100h. Boot "
                           "loader length %04Xh...",
                           length)
                  : Format("Sending CS-type boot-strap (32 bytes). Base address F600h. Boot "
                           "loader length %04Xh...",
                           length));
    // Mode 1 for XC, 0 otherwise; any result that tests true is a failure.
    if (IOPortResult r =
            m_port.SendBootstrapLoader(m_plan.xc ? 1 : 0, static_cast<std::uint16_t>(length)))
        return fail("!! Failed to send boot-strap with result " + PortResultText(r));
    log("Boot-strap sent.");
    if (!confirm("Done: Sent boot-strap.\n\nNext Step: Send boot-loader (7xx file).\n\nContinue?"))
        return false;

    if (!sendLoader()) return false;
    if (!confirm("Done: Sent boot-loader.\n\nNext Step: Wait for boot-loader to erase "
                 "blocks.\n\nContinue?"))
        return false;

    if (!awaitErase()) return false;
    if (!confirm("Done: Boot-loader has cleared flash for boot-block.\n\nNext Step: Download "
                 "boot-block routine.\n\nContinue?"))
        return false;

    // The port goes to an RS232 ECU system, which opens it for each operation.
    m_port.SetState(DeviceState::Ready);
    m_port.Close();
    // The system keeps a pointer to m_port, which lives as long as this run.
    CIOSerialECUSystem system;
    system.SetDevice(&m_port);
    // The base speed stays the one the port opened at; plan.baud is given as the code speed.
    system.SetBaseBaud(initial);
    system.SetCodeSpeed(m_plan.baud);
    m_clock.sleepMs(kHandOverMs);

    log("Sending boot-block software...");
    if (IOSystemResult r = sendCode(system, m_plan.blockPath))
        return fail("!! Boot-block software download failed with result " + SystemResultText(r));
    log("Boot-block software downloaded.");
    if (!confirm("Done: Boot-block software downloaded.\n\nNext Step: Download application "
                 "code.\n\nContinue?"))
        return false;

    // The application is optional: without a file the run ends successfully after the boot block.
    bool failed = false;
    std::error_code ec;
    if (!m_plan.applicationPath.empty() &&
        std::filesystem::is_regular_file(m_plan.applicationPath, ec)) {
        m_clock.sleepMs(kHandOverMs);
        log("Sending application software...");
        // The boot block always answers the application's first contact at 4800 baud.
        system.SetBaseBaud(kSlowBaud);
        system.SetCodeSpeed(m_plan.baud);
        // An application failure does not return at once, so the port is still closed and logged
        // below before the run reports false.
        if (IOSystemResult r = sendCode(system, m_plan.applicationPath)) {
            log("!! Application software download failed with result " + SystemResultText(r));
            failed = true;
        } else {
            log("Application software downloaded.");
        }
    }
    m_port.Close();
    log("Port closed.");
    return !failed;
}

bool ParseComNumber(const std::string& text, int& number) {
    // Example: "3" gives 3; "0" and "-2" parse but fail the sign check, text with no leading digit
    // is refused, and characters after the digits are ignored, so "3x" gives 3.
    const std::string_view s = TrimBlank(text);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), number);
    return ec == std::errc() && end != s.data() && number > 0;
}

}  // namespace

std::string BootOptionText(const BootOption& option) {
    // Four spaces separate the code from the description in the option list text.
    return std::string(option.code) + "    " + option.description;
}

const BootOption* FindBootOption(std::string_view code) {
    for (const BootOption& option : kBootOptions)
        if (code == option.code) return &option;
    return nullptr;
}

std::optional<RebootOptions> ParseRebootOptions(const std::string& text) {
    // Exactly one ';' is required: "B1M01;app.h86" gives code B1M01 and application app.h86, while
    // no separator or two give nothing; either part may be empty.
    const std::size_t separator = text.find(';');
    if (separator == std::string::npos || text.find(';', separator + 1) != std::string::npos)
        return std::nullopt;
    return RebootOptions{text.substr(0, separator), text.substr(separator + 1)};
}

std::string FormatRebootOptions(const RebootOptions& options) {
    return options.code + ";" + options.application;
}

std::string BootLoaderPattern(std::string_view code) {
    std::string pattern(code);
    // Example: B1M01 becomes 71M01, the boot-loader prefix; an empty code stays empty.
    if (!pattern.empty()) pattern[0] = '7';
    return pattern;
}

std::string FindBootFile(const std::string& folder, std::string_view pattern) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be read, or an error while iterating, ends the scan and keeps whatever
    // was found.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code fileError;
        if (!it->is_regular_file(fileError)) continue;
        const std::string name = it->path().filename().string();
        // The name patterns of the boot files are matched without regard to case.
        if (name.size() != kBootFileNameLength || !EndsWithNoCase(name, ".h86") ||
            !EqualsNoCase(std::string_view(name).substr(0, pattern.size()), pattern))
            continue;
        names.push_back(name);
    }
    // A fixed order, so that equal versions choose the same file on every machine.
    std::sort(names.begin(), names.end());
    std::string best;
    int bestVersion = -1;
    for (const std::string& name : names) {
        int version = 0;
        // Version digits follow the 5-character code; from_chars leaves 0 when they are not
        // digits, so such a file still competes as version 0.
        const char* digits = name.data() + 5;
        std::from_chars(digits, digits + 3, version);
        // Because of >=, the later name in sorted order wins a tie: of B1M01002.h86 and
        // B1M01010.h86, version 10 wins, and with equal versions the last sorted name does.
        if (version >= bestVersion) {
            bestVersion = version;
            best = name;
        }
    }
    return best.empty() ? std::string() : (std::filesystem::path(folder) / best).string();
}

std::optional<std::vector<std::vector<std::uint8_t>>> ReadBootLoader(const std::string& path) {
    std::string text;
    // The whole text is checked as a code file before any record is read.
    if (!ReadWholeFile(path, text) || CheckCodeText(text) != CodeFileResult::Valid)
        return std::nullopt;
    std::vector<std::vector<std::uint8_t>> records;
    std::size_t total = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Splits on LF and drops a trailing CR, so CRLF files read the same; a final newline ends
        // the loop without an empty line.
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        IntelHexRecord record;
        if (!ParseIntelHexLine(line, record)) return std::nullopt;
        // Only data records with bytes are kept, one vector per record, so sendLoader can report
        // progress per record.
        if (record.type != 0 || record.count == 0) continue;
        records.emplace_back(record.data, record.data + record.count);
        total += record.count;
    }
    // The bootstrap program carries the length in 16 bits.
    if (total == 0 || total > 0xFFFF) return std::nullopt;
    return records;
}

bool RunRebootSequence(const RebootPlan& plan, Prompts* prompts, RebootStatus& status,
                       Clock& clock) {
    RebootRun run(plan, prompts, status, clock);
    return run.Run();
}

RebootOutcome StartReboot(const RebootInput& input, const RebootEnvironment& environment,
                          Prompts* prompts, RebootStatus& status, Clock& clock,
                          RebootOptions* kept) {
    // Messages are shown only with prompts.
    auto show = [&](const std::string& text, MessageIcon icon) {
        if (prompts) prompts->message(text, kRebootCaption, MessageButtons::Ok, icon);
    };
    std::error_code ec;
    // A missing application can be accepted with Yes; without prompts the run is refused.
    if (!std::filesystem::is_regular_file(input.application, ec)) {
        if (!prompts || prompts->message(kRebootNoAppText, kRebootCaption, MessageButtons::YesNo,
                                         MessageIcon::Question) != MessageAnswer::Yes)
            return RebootOutcome::Refused;
    }
    if (input.optionIndex < 0 || input.optionIndex >= static_cast<int>(kBootOptionCount)) {
        show(kRebootNoOptionText, MessageIcon::Warning);
        return RebootOutcome::Refused;
    }
    const BootOption& option = kBootOptions[input.optionIndex];
    RebootPlan plan;
    if (input.port.empty()) {
        // With no port name, the COM number text gives both the number and the name COMn.
        if (!ParseComNumber(input.comText, plan.comNumber)) {
            show(kRebootBadPortText, MessageIcon::Warning);
            return RebootOutcome::Refused;
        }
        plan.portName = Format("COM%d", plan.comNumber);
    } else {
        plan.portName = input.port;
    }
    plan.resolver = environment.resolver;
    plan.baud = input.baud;
    plan.xc = option.xc;
    plan.debugStep = input.debugStep;
    plan.applicationPath = input.application;
    // Stored before the boot files are looked for, so the choice is kept even when the run is then
    // refused.
    if (kept) *kept = {option.code, input.application};

    // The boot block is looked for only when a boot-loader was found, and by the option code
    // itself.
    plan.loaderPath = FindBootFile(environment.folder, BootLoaderPattern(option.code));
    plan.blockPath = plan.loaderPath.empty() ? std::string()
                                             : FindBootFile(environment.folder, option.code);
    // The boot block goes through the same code download later: it is checked now, while
    // nothing has been sent.
    if (plan.blockPath.empty() || CheckCodeFile(plan.blockPath) != CodeFileResult::Valid) {
        show(Format("Failed to find valid bootloader and/or bootblock files for boot option "
                    "'%s'.\nPlease install these files and retry.",
                    option.code),
             MessageIcon::Error);
        return RebootOutcome::Refused;
    }
    // Read once here; every retry below sends the same records.
    std::optional<std::vector<std::vector<std::uint8_t>>> loader = ReadBootLoader(plan.loaderPath);
    if (!loader) {
        show(Format("Boot-loader file '%s' is either not a valid intel hex file or contains no "
                    "data.",
                    plan.loaderPath.c_str()),
             MessageIcon::Error);
        return RebootOutcome::Refused;
    }
    plan.loader = std::move(*loader);

    // Each failed run asks to retry and starts again from opening the port; without prompts one
    // failure gives up.
    for (;;) {
        if (RunRebootSequence(plan, prompts, status, clock)) {
            show(kRebootCompleteText, MessageIcon::Information);
            return RebootOutcome::Completed;
        }
        if (!prompts || prompts->message(kRebootRetryText, kRebootCaption, MessageButtons::YesNo,
                                         MessageIcon::Warning) != MessageAnswer::Yes)
            return RebootOutcome::GaveUp;
    }
}

}  // namespace calvora
