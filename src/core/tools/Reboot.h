#pragma once
// Reboot ECU: brings back an ECU whose flash holds no working boot block, over a serial port.
// The processor is started in its bootstrap mode (boot pin grounded at power-up); the tool sends
// the 32-byte bootstrap program, the boot loader (a "7…" file) that erases the flash, the boot
// block and optionally the application code. It drives its own serial port device and RS232
// ECU system and needs no discovered ECU.
//
// The dialog belongs to the front ends; they see the run through RebootStatus and Prompts.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comms/IOSerialDevice.h"

namespace calvora {

class Clock;
class Prompts;

inline constexpr const char* kRebootCaption = "ReBoot ECU (for systems engineer use only)";
inline constexpr const char* kRebootFolderName = "Reboot Files";
inline constexpr const char* kRebootAppFilter = "ECU Code Files (*.h86,*.s86)|*.h86;*.s86||";
inline constexpr std::uint32_t kRebootBauds[] = {57600, 38400, 19200, 9600, 4800};
inline constexpr const char* kRebootCompleteText = "Reboot process complete.";
inline constexpr const char* kRebootRetryText =
    "The reboot process failed to complete.\nPlease look at the status report for further "
    "details.\n\nDo you want to try again?";
inline constexpr const char* kRebootReadyText =
    "READY TO REBOOT.\n\n1. Make sure ECU unpowered.\n2. Ground the boot pin.\n3. Power up the "
    "ECU.\n4. Remove ground from boot pin.\n5. Press OK.";
inline constexpr const char* kRebootNoAppText =
    "You have not specified a valid application code filename.\nDo reboot without application "
    "code download?";
inline constexpr const char* kRebootNoOptionText = "You must select a boot-block type.";
inline constexpr const char* kRebootBadPortText = "Please specify a valid number for the serial port.";

// One ECU hardware family the tool can reboot.
struct BootOption {
    const char* code;  // 5 characters
    const char* description;
    bool xc;           // the XC16x-processor family: XC-type bootstrap, slow initial boot
};
inline constexpr std::size_t kBootOptionCount = 25;
extern const BootOption kBootOptions[kBootOptionCount];
// The combo box entry: the code, four blanks and the description.
std::string BootOptionText(const BootOption& option);
// The option of a code, or null.
const BootOption* FindBootOption(std::string_view code);

// "RebootOptions": "code;application path".
struct RebootOptions {
    std::string code;
    std::string application;
};
std::optional<RebootOptions> ParseRebootOptions(const std::string& text);
std::string FormatRebootOptions(const RebootOptions& options);

// The newest boot file of the folder whose base name is pattern (5 characters) followed by a
// 3-character version and whose extension is ".h86": highest version, and of equal versions the
// later name in byte order. Empty when none qualifies.
std::string FindBootFile(const std::string& folder, std::string_view pattern);
// The boot-loader pattern of an option: its code with '7' for the first character.
std::string BootLoaderPattern(std::string_view code);

// The boot loader's bytes: the data of its data records, record by record in file order. Every
// line must be a record with its hex digits, length and checksum right. Nothing when a line is
// not, the file cannot be read, holds no data or more than 64 KB.
std::optional<std::vector<std::vector<std::uint8_t>>> ReadBootLoader(const std::string& path);

// What the run reports to the dialog.
class RebootStatus {
  public:
    virtual ~RebootStatus() = default;
    virtual void Log(const std::string& line) = 0;
    virtual void SetProgressRange(std::uint32_t total) = 0;
    virtual void SetProgress(std::uint32_t position) = 0;
    // Keeps the window alive during the erase wait.
    virtual void Pump() {}
};

// What Start takes from the dialog.
struct RebootInput {
    int optionIndex = -1;        // into kBootOptions; -1 none selected
    std::string application;     // application code file (may be empty)
    std::string comText = "1";   // "Serial Port COM" edit
    std::uint32_t baud = 57600;
    bool debugStep = false;
    std::string port;            // a port name or path that replaces COM<n> (command line)
};

struct RebootEnvironment {
    std::string folder;                    // the "Reboot Files" folder
    CIOSerialDevice::PortResolver resolver;  // "COMn" to a device path
};

enum class RebootOutcome {
    Refused,    // a check before the run said no (its message was shown)
    Completed,  // "Reboot process complete."
    GaveUp,     // the run failed and the person did not try again
};

// The Start button: the checks, the boot files, then the run until it succeeds or the person
// stops retrying. The option code and application path to keep in "RebootOptions" go to kept.
RebootOutcome StartReboot(const RebootInput& input, const RebootEnvironment& environment,
                          Prompts* prompts, RebootStatus& status, Clock& clock,
                          RebootOptions* kept = nullptr);

// One run of the reboot sequence with checked files; true when it succeeded.
struct RebootPlan {
    int comNumber = 0;
    std::string portName;  // "COM<n>" or a path
    CIOSerialDevice::PortResolver resolver;
    std::uint32_t baud = 57600;
    bool xc = false;
    bool debugStep = false;
    std::string loaderPath, blockPath, applicationPath;
    std::vector<std::vector<std::uint8_t>> loader;
};
bool RunRebootSequence(const RebootPlan& plan, Prompts* prompts, RebootStatus& status,
                       Clock& clock);

}  // namespace calvora
