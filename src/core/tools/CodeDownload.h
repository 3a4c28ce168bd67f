#pragma once
// Download ECU Code: a new program for the connected ECU's flash, sent through its boot loader
// by the comms layer. The command checks that the file suits the ECU, offers to reset the maps a
// newer code version introduces to their defaults, can merge a production chipfile's data into
// the code, refuses a bad file before the ECU is touched, and turns the transfer's result into
// the boot loader's (or the legacy) message. Download ECU Data writes the first 16 KB of another
// device's calibration image through the same boot loader.
//
// The windows belong to the front ends: they reach in through CodeDownloadHooks and Prompts.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/PinControl.h"

namespace calvora {

class CORVConfiguration;
class CORVData_Device;
class CORVVirtualECU;
class Prompts;

inline constexpr std::uint32_t kCodeSpeeds[] = {4800, 19200, 38400, 57600};
inline constexpr std::uint32_t kDefaultCodeSpeed = 57600;

inline constexpr const char* kCodeTransferCaption = "ECU Code Transfer";
inline constexpr const char* kCodeTransferText =
    "Select the source file and baud rate for transfer to the ECU. Click Proceed to start the "
    "transfer or click Abort to cancel the operation.";
inline constexpr const char* kCodeFileFilter =
    "ECU Code Files (*.h86)|*.h86|Slave CPU Code Files (*.s86)|*.s86|All Files (*.*)|*.*||";
inline constexpr const char* kProductionChipFilter = "Chip Files (*.ecc)|*.ecc|All Files (*.*)|*.*||";
inline constexpr const char* kNoCodeFileText = "You must select a file for download.";
inline constexpr const char* kNoProductionFileText =
    "You must select a production chip-file or clear the 'Use production chip data' checkbox";
inline constexpr const char* kFileEcuMismatchText =
    "The file you have selected is for a %s ECU and the connected ECU is a %s.\nContinue anyway?";
inline constexpr const char* kProductionFailedText =
    "Failed to load and integrate the production chipfile.\nPlease retry with another file";
inline constexpr const char* kCodeTransferErrorCaption = "Transfer Error";
inline constexpr const char* kCodeTransferErrorLead =
    "The following error occured during code transfer:";
inline constexpr const char* kCodeTransferCompleteCaption = "Transfer Complete";
inline constexpr const char* kCodeTransferCompleteText = "Code transfer was completed successfully.";
// Shown when the transfer reported success but the ECU does not answer with a working program.
inline constexpr const char* kNotVerifiedText =
    "The ECU did not identify itself with its new software after the transfer. It may still be "
    "in boot mode: you may have to retry the download.";

inline constexpr const char* kDefaultDataCaption = "Code Download - Default Data";
inline constexpr const char* kDefaultDataIntro =
    "The new ECU code version that you are downloading contains new maps and ECU settings. These "
    "new data items should be reset to their default values to prevent the new ECU code from "
    "operating on invalid data.";
inline constexpr const char* kDefaultDataPlan =
    "The PC software has plotted the following solution for upgrading your ECU data:";
inline constexpr const char* kDefaultDataProceed =
    "Click 'Proceed' to set these maps to their default values before the code download "
    "(recommended).";
inline constexpr const char* kDefaultDataSkip =
    "Click 'Skip' to continue with the code download using the existing ECU data.";
inline constexpr const char* kDefaultDataCancel = "Click 'Cancel' to cancel the code download.";

// The start-up dialog of an ECU left in its boot loader.
inline constexpr const char* kCodeFailCaption = "ECU Code Failure";
inline constexpr const char* kCodeFailText =
    "Due to a code download failure, the ECU is in boot mode, which is an unusable state. In "
    "order to proceed from this point, you can either:\n\n"
    "Click Proceed, which will enable you to try downloading code again.\n\n"
    "Disconnect the ECU from the PC and click Cancel. You can then use this software but not "
    "this ECU. When you reconnect this ECU, this message will appear again.";

// What the "ECU Code Transfer" dialog gives on Proceed.
struct CodeTransferChoice {
    std::string codeFile;
    std::uint32_t speed = kDefaultCodeSpeed;
    bool useProduction = false;
    std::string chipfile;
};

// What the dialog starts with.
struct CodeTransferSetup {
    bool productionShown = false;  // the configuration supports production chipfiles
    std::string folder;            // the last code directory
    std::string ecuIdentifier;     // empty when no ECU is known
};

// The three characters a code file is for (the first three of its base name) and the three of
// an ECU ("9" and the identifier's characters 2 and 3). Empty when the name is too short.
std::string CodeFileTarget(const std::string& codeFile);
std::string EcuCodeTarget(const std::string& identifier);

// The Proceed checks of the dialog, in order, with their messages: false keeps the dialog open.
bool AcceptCodeTransfer(const CodeTransferChoice& choice, const std::string& ecuIdentifier,
                        Prompts* prompts);

// Incremental defaults. The code name is "#" and the lower-case base name without ".h86" or
// ".s86"; the versions are the last three characters of that base name and of the ECU's
// identifier when they are three decimal digits.
std::string CodeNameOf(const std::string& codeFile);
bool CodeVersions(const std::string& codeFile, const std::string& identifier, int& current,
                  int& next);

struct DefaultCopy {
    std::string parameter;
    std::string chipfile;  // the setup's default chipfile as named
    std::string path;      // where it was found
};
struct DefaultUpgrade {
    int version = 0;
    std::vector<DefaultCopy> copies;
};

// The upgrade entries (current < v <= next) of a configuration whose setups have a default
// chipfile in folder; entries without a copy are left out.
std::vector<DefaultUpgrade> PlanIncrementalDefaults(const CORVConfiguration& config, int current,
                                                    int next, const std::string& folder);
// The list the dialog shows: "To upgrade to version %d:" then "+ Copy %s from %s" lines.
std::string DefaultUpgradeList(const std::vector<DefaultUpgrade>& plan);

// Copies each planned parameter from its default chipfile to the ECU device of config (opened
// as "ChipFile Device [path]" when not open, closed again after). False when any copy failed.
bool ApplyIncrementalDefaults(CORVVirtualECU& config, std::string_view ecuDevice,
                              const std::vector<DefaultUpgrade>& plan);

enum class DefaultDataAnswer { Proceed, Skip, Cancel };

// Where the command meets the front end. Empty hooks answer Abort / Cancel / nothing.
struct CodeDownloadHooks {
    // The "ECU Code Transfer" dialog; nothing for Abort. It runs AcceptCodeTransfer on Proceed.
    std::function<std::optional<CodeTransferChoice>(const CodeTransferSetup&)> chooseTransfer;
    // The "Code Download - Default Data" dialog with the upgrade list.
    std::function<DefaultDataAnswer(const std::string& list)> askDefaultData;
    // The configuration file that belongs to a code name (the session's configuration choice);
    // empty when there is none.
    std::function<std::string(const std::string& codeName)> configurationFor;
    // The device search after the download.
    std::function<void()> searchDevices;
    // Source device of Download ECU Data (the device selection); nothing when cancelled.
    std::function<std::optional<std::string>()> chooseSourceDevice;
    RealtimePause pause;
};

struct CodeDownloadSettings {
    std::string workingDirectory;
    std::string defaultDataDirectory;  // under the working directory
    std::string language;
    std::string lastCodeDirectory;     // read and updated
};

enum class CodeDownloadStage {
    NoEcu,               // nothing happened
    Aborted,             // the dialog was left with Abort
    DefaultsCancelled,   // Cancel in the default-data dialog
    ProductionFailed,    // the production code file could not be made
    Transferred,         // the transfer ran (result holds its code)
};

struct CodeDownloadRun {
    CodeDownloadStage stage = CodeDownloadStage::NoEcu;
    int result = 0;
    bool bootLoader = false;  // the boot loader's message table was used
    bool verified = false;    // after success the ECU identified itself outside boot mode
    std::string message;      // the result's message when it was not 1
};

// The Download ECU Code command on the ECU device. bootId from a boot-mode identifier ("#8…")
// skips the boot id question. Messages go through prompts; the completion message and the
// device search only with showCompletion.
CodeDownloadRun DownloadCode(CORVVirtualECU& ecu, CORVData_Device* current,
                             const std::string& bootId, bool showCompletion, Prompts* prompts,
                             const CodeDownloadHooks& hooks, CodeDownloadSettings& settings);

// The transfer alone (steps of the command after its dialogs): checks the file, then "code
// download source file", "code download transfer speed", "code download start". The code
// download result (1 done).
int TransferCode(CORVData_Device& device, const std::string& codeFile, std::uint32_t speed);

// The boot id step: asks the ECU (or takes bootId without its first character) and tells it
// "boot block id" and "boot block result". True when the boot loader's table applies.
bool SendBootBlock(CORVData_Device& device, const std::string& bootId);

// Download ECU Data: 1 done (no message); -1 the block could not be made, -2 the source could
// not be read; otherwise the ECU's answer, shown with its message. 0 when nothing happened.
int DownloadData(CORVVirtualECU& ecu, CORVData_Device* current, Prompts* prompts,
                 const CodeDownloadHooks& hooks);

}  // namespace calvora
