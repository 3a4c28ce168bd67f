#pragma once
// The chipfile commands: open, new, close, delete, back up and restore chipfiles, copy a tune
// file, send a tune file to the ECU, download the ECU into a new tune file, Copy To with new
// chipfile targets, and filling a device with default data. Device and file choices arrive as
// parameters (the application's dialogs, the command-line tool's options); a path left empty is
// asked for through the prompts' file chooser.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ImageTransfer.h"

namespace calvora {

class CORVData_Setup;
class SettingsStore;
struct ConfigProperties;

// Where the commands find and keep files.
struct ChipfileEnvironment {
    std::string workingDirectory;       // holds the backup chipfile
    std::string defaultDataDirectory;   // under the working directory: default data chipfiles
    std::string familyDirectory;        // where the chipfile dialogs start
    SettingsStore* settings = nullptr;  // "Backup" is read and saved here (null: not kept)
};

// "ChipFile Device [path]".
std::string ChipfileDeviceName(std::string_view path);

// Opens a chipfile as a device (asking for the file unless noDialog or a path is given). A
// device of that name already open counts as success. The chipfile is told where its PIN field
// lies and, unless the profile grants "SET_PINCODECHIPFILES", to recognise PINs. On failure
// "Couldn't load this file. It might be corrupted or not be a chipfile" is shown.
bool OpenChipfile(CORVVirtualECU& ecu, const TransferContext& context,
                  const ChipfileEnvironment& env, std::string& nameOut, const std::string& path,
                  bool noDialog);
// The Open command: OpenChipfile with its dialog (or the path) and "This chipfile has been added
// to the open list." on success.
bool OpenChipfileCommand(CORVVirtualECU& ecu, const TransferContext& context,
                         const ChipfileEnvironment& env, const std::string& path = {});

// Removes the chipfile devices of these names from the device list (their files stay). The
// number removed; names of ECUs or of no device are passed over.
int CloseChipfiles(CORVVirtualECU& ecu, const std::vector<std::string>& names);

// Delete: asks "ARE YOU SURE YOU WANT TO DESTROY THIS CHIPFILE?" (unless confirmed is given),
// then removes the device and deletes its file. True when the file is gone.
bool DeleteChipfile(CORVVirtualECU& ecu, const TransferContext& context, const std::string& name,
                    std::optional<bool> confirmed = std::nullopt);

// A new chipfile's name: ".ecc" appended unless the extension already is "ecc".
std::string WithChipfileExtension(std::string path);
// The save dialog of a new chipfile, repeated while the chosen name (with its extension) names
// an existing file; nothing when the person cancels.
std::optional<std::string> ChooseNewChipfileName(Prompts& prompts, const std::string& folder);
// Creates the file with Chip Length bytes of 0xFF (atomically). An existing file is refused with
// the "You can't select a filename ..." warning; a failure shows "Tried to open the following
// file for reading: ..." with the cause.
bool CreateBlankChipfile(const CORVVirtualECU& ecu, Prompts* prompts, const std::string& path);

// Copy To with the targets chosen. A target with newPath set is a new chipfile made at that path
// (its name rules as for New ChipFile); new chipfiles that receive nothing are removed again.
struct CopyTarget {
    std::string device;   // an open device
    std::string newPath;  // or a new chipfile
};
TransferOutcome CopyToCommand(CORVVirtualECU& ecu, const TransferContext& context,
                              const ChipfileEnvironment& env, const std::string& source,
                              const std::vector<CopyTarget>& targets,
                              const TransferRequest& answers = {});

// New ChipFile: a new chipfile (path, or asked) filled from the source device. A failed source
// load or write leaves no file behind.
TransferOutcome NewChipfile(CORVVirtualECU& ecu, const TransferContext& context,
                            const ChipfileEnvironment& env, const std::string& source,
                            const std::string& path = {}, const TransferRequest& answers = {});
// Download ECU to Tune File: as New ChipFile from the connected ECU ("No ECU connected."
// otherwise).
TransferOutcome DownloadEcuToTuneFile(CORVVirtualECU& ecu, const TransferContext& context,
                                      const ChipfileEnvironment& env, const std::string& ecuName,
                                      const std::string& path = {},
                                      const TransferRequest& answers = {});
// Send Tune File to ECU: the chipfile (path, or asked) is opened and sent to the connected ECU.
TransferOutcome SendTuneFile(CORVVirtualECU& ecu, const TransferContext& context,
                             const ChipfileEnvironment& env, const std::string& ecuName,
                             const std::string& path = {}, const TransferRequest& answers = {});

// The backup chipfile "cv5_backup.ecc" in the working directory.
std::string BackupChipfilePath(const ChipfileEnvironment& env);
// Backup Chipfile: after the "Copy Warning" for "BACKUP CHIPFILE" the chipfile's file is copied
// over the backup chipfile and "Backup" names it. A failed copy is reported.
bool BackupChipfile(CORVVirtualECU& ecu, const TransferContext& context,
                    const ChipfileEnvironment& env, const std::string& name,
                    std::optional<bool> proceed = std::nullopt);
// Restore Backup Chipfile: the backup chipfile is copied over the file "Backup" names. Refused
// when no backup was made or its file is gone; a failed copy is reported.
// target, when given, is restored instead of the file "Backup" names.
bool RestoreBackupChipfile(const TransferContext& context, const ChipfileEnvironment& env,
                           std::optional<bool> proceed = std::nullopt,
                           const std::string& target = {});
// Before a data window writes a chipfile: offers to back it up first. True when a backup was
// made.
bool OfferBackupBeforeSend(CORVVirtualECU& ecu, const TransferContext& context,
                           const ChipfileEnvironment& env, const std::string& name,
                           std::optional<bool> answer = std::nullopt);
// Copy Tune File: copies one file over another ("File copied." or "Copy file failed. ...").
bool CopyTuneFile(Prompts* prompts, const std::string& from, const std::string& to);
// Copies a whole file atomically; false with errno in *err when given.
bool CopyFileAtomically(const std::string& from, const std::string& to, int* err = nullptr);

// Copies the setup's maps from the source device (the opened default chipfile) into the target
// device, entry by entry, through shared buffers and the device transfer. True when every entry
// was copied.
bool CopySetupData(CORVVirtualECU& ecu, const CORVData_Setup& setup, std::string_view source,
                   std::string_view target);

// Results of SetDefaultData.
enum class DefaultDataResult {
    Done,
    FeatureDisabled,
    NoSetup,
    NoTarget,
    Cancelled,
    NoDefaultChipfile,  // "Couldn't open the default chipfile (%s)." was shown
    CopyFailed
};
// Set Default Data with the setup and the target chosen: the "Overwrite Map Data?" question
// (unless proceed is given), the default chipfile opened for the copy and closed again.
DefaultDataResult SetDefaultData(CORVVirtualECU& ecu, const TransferContext& context,
                                 const ChipfileEnvironment& env, const std::string& setupName,
                                 const std::string& target,
                                 std::optional<bool> proceed = std::nullopt);

// The information pane text of the file dialogs for a file (line feeds as CR LF). properties
// place the chip comment and chip ID of chipfiles (null: not shown). summary, when given,
// describes logging sessions and setups (".lsn", ".set").
std::string FileDialogInformation(
    const std::string& path, const ConfigProperties* properties,
    const std::function<std::string(const std::string&)>& summary = {});

// Fixed texts.
inline constexpr const char* kNoEcuConnected = "No ECU connected.";
inline constexpr const char* kCouldNotLoadChipfile =
    "Couldn't load this file. It might be corrupted or not be a chipfile";
inline constexpr const char* kChipfileAdded = "This chipfile has been added to the open list.";
inline constexpr const char* kFileExists =
    "You can't select a filename that already exists. Use 'Copy To' to transfer data to an "
    "existing file.";
inline constexpr const char* kCreateFailed =
    "Tried to open the following file for reading:\n%s\nOpen failed with code %d";
inline constexpr const char* kDeleteCaption = "Delete ChipFile?";
inline constexpr const char* kDeleteText = "ARE YOU SURE YOU WANT TO DESTROY THIS CHIPFILE?";
inline constexpr const char* kBackupTarget = "BACKUP CHIPFILE";
inline constexpr const char* kBackupFileName = "cv5_backup.ecc";
inline constexpr const char* kOfferBackupText =
    "Would you like to backup the data in the file:\n%s\nbefore continuing? (recommended)\n\n"
    "Note: Current backup chipfile will be overwritten.\nNote: You restore backups by using the "
    "Restore item in the ChipFile menu.";
inline constexpr const char* kFileCopied = "File copied.";
inline constexpr const char* kCopyFileFailed =
    "Copy file failed. One of the filenames you selected is invalid";
inline constexpr const char* kOverwriteMapsCaption = "Overwrite Map Data?";
inline constexpr const char* kOverwriteMapsText =
    "This operation will replace the data in the following maps with default data. Click OK to "
    "continue or Cancel to abort.";
inline constexpr const char* kNoDefaultChipfile = "Couldn't open the default chipfile (%s).";
inline constexpr const char* kChipfileFilter = "Chip Files (*.ecc)|*.ecc|All Files (*.*)|*.*||";
inline constexpr const char* kChipfileHint =
    "ECU/Chipfile comments can be edited by selecting 'Device Info' from the 'Data' menu.";
inline constexpr const char* kPageHint =
    "Page titles and descriptions can be edited by selecting 'Properties' from the 'Page' menu.";
inline constexpr const char* kLegacyConfigInfo =
    "Calvora 4 configuration file.\nDo not use these with this software unless advised "
    "to.\nObtain EC2 files from your software distributor instead.";
// Our own texts for what the original passed over in silence.
inline constexpr const char* kBackupFailed =
    "The chipfile could not be copied to the backup chipfile:\n%s\n%s";
inline constexpr const char* kNoBackup = "There is no backup chipfile to restore.";
inline constexpr const char* kRestoreFailed =
    "The backup chipfile could not be copied over:\n%s\n%s";

}  // namespace calvora
