#pragma once
// The ECU's on-board logger over a connected device: the options of the ECU logging dialog
// (status, clear, setup, start, stop, download) and the ".set" files, with the system's own
// messages. The front ends ask the questions (clear, erase before sending) and show the
// messages; everything they decide on comes from here.
//
// Memory use: the logger holds its setup image in data class 4 and its records in a memory of
// its own; the records are uploaded through the interface buffer into a uniquely named
// temporary file in the logging folder, read back from it, decoded, and the file is kept beside
// the first output as "<name>.raw" (the raw memory, for "ecu-logger convert" later).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "logging/EcuLogger.h"

namespace calvora {
class CORVConfiguration;
class CORVData_Device;
}  // namespace calvora

namespace calvora::logging {

inline constexpr const char* kMustConnectEcu = "You must connect an ECU to use this function.";
inline constexpr const char* kNotLoggerDevice = "This is not a recognised type of logger device";
inline constexpr const char* kCouldntOpenLogger =
    "Couldn't open communications with the data logger.";
inline constexpr const char* kEcuFailedToRespond = "ECU failed to respond to command";
inline constexpr const char* kClearQuestion =
    "All unsaved logged data, and all unsaved setup data stored inside this ECU will be "
    "lost.\nDo you want to continue?";
inline constexpr const char* kEraseBeforeSend =
    "Need to erase the ECU data memory before sending the setup.\nThis will erase any unsaved "
    "logged data.\nContinue?";
inline constexpr const char* kEraseNoAnswer =
    "The logger failed to respond to the command to erase the data memory.\nCheck the "
    "Logger-PC connection and try again.";
inline constexpr const char* kEraseFailed =
    "The logger failed to erase its memory.\nThe setup has not been sent.";
inline constexpr const char* kTransferError = "Transfer error.";
inline constexpr const char* kCantSaveSetup = "Can't save to this file.";
inline constexpr const char* kSetupNotSaved = "File error. Setup not saved.";
inline constexpr const char* kNoSetupInformation =
    "No logging setup information availiable. Cannot generate files. Please reopen this dialog "
    "and try again.";
inline constexpr const char* kDownloadTransferFailed =
    "Could not generate the required files:\nFailed to complete the data transfer.";
inline constexpr const char* kDownloadImportFailed =
    "Could not generate the required files:\nFailed to import raw data.";
inline constexpr const char* kDownloadInvalidSetup =
    "Could not generate the required files:\nInvalid parameter setup.";
inline constexpr const char* kSessionFilesFailed = "Failed to generate session files.";
inline constexpr const char* kUnsavedSetupQuestion =
    "The current setup is not saved to ECU or to disk.\nAre you sure you want to lose the "
    "changes made to this setup?";
inline constexpr const char* kTooManyChannels =
    "Cannot add any more channels. You already have the maximum allowed";

// The logger's status codes.
namespace LoggerStatus {
inline constexpr std::uint8_t MemoryFull = 5;
inline constexpr std::uint8_t Idle = 6;
inline constexpr std::uint8_t Logging = 7;
}  // namespace LoggerStatus

// "Current Channel Setup Status".
std::string ChannelSetupStatusText(std::optional<std::size_t> channels);
// The logger's cycle time: one time unit per channel (0 without channels).
std::uint64_t CycleTimeMs(const EcuLogSetup& setup, const EcuLoggerProperties& logger);
// "Maximum possible logging duration ... until memory is full": the memory over the bytes the
// channels take per cycle (a one-byte value is 2 bytes, a two-byte value 3), in days, hours,
// minutes, seconds (milliseconds below one second); empty without channels or memory.
std::string MaximumDurationText(const EcuLogSetup& setup, const EcuLoggerProperties& logger);

// What the options read from the logger for the dialog.
struct EcuLoggerStatus {
    std::uint8_t code = 0;
    std::uint32_t usedBytes = 0;
    std::optional<std::size_t> channels;  // known only while the logger is idle
};

// The outputs of a download; empty paths are not made.
struct DownloadRequest {
    std::string lsnPath;  // the chosen session file (".lsn" is added as on save)
    std::string csvPath;
    std::string folder;   // where the temporary upload file is made (the logging folder)
    std::string date, time;  // the session header's start
};
struct DownloadReport {
    std::string sessionPath;  // the ".lsn" written
    std::string rawPath;      // the kept upload
    std::size_t packets = 0;
    std::uint32_t uploadedBytes = 0;
};
// progress(done, total) in bytes of the upload; false cancels.
using DownloadProgress = std::function<bool(std::uint32_t, std::uint32_t)>;

class CEcuLoggerService {
  public:
    // configuration finds the parameters of setups read back (may be null).
    CEcuLoggerService(CORVData_Device* device, const CORVConfiguration* configuration);

    // The checks of the dialog's command and the properties read: false with the message.
    bool Open(std::string& message);
    const EcuLoggerProperties& Properties() const { return m_properties; }

    bool ReadStatus(EcuLoggerStatus& out, std::string& message);
    bool Start(std::string& message);
    bool Stop(std::string& message);
    // Erases the logger's memory (the question is the caller's); the held setup becomes empty.
    bool Clear(std::string& message);

    // The setup in the logger ("Reload Setup From ECU").
    bool ReadSetup(EcuLogSetup& out, std::string& message);
    // Refuses what cannot be sent (no channels, limits), then erases and writes the image. The
    // question before the erase is the caller's: call CheckSetup first.
    bool CheckSetup(const EcuLogSetup& setup, std::string& message) const;
    bool SendSetup(const EcuLogSetup& setup, std::string& message);

    // The logger memory into the requested files. On any failure no output file is left.
    bool Download(const DownloadRequest& request, const DownloadProgress& progress,
                  DownloadReport& report, std::string& message);

    // The held setup: the one last read, sent or cleared.
    const EcuLogSetup& HeldSetup() const { return m_held; }

  private:
    CORVData_Device* m_device;
    const CORVConfiguration* m_configuration;
    EcuLoggerProperties m_properties;
    EcuLogSetup m_held;
};

// ".set" files: the image exactly as sent, atomically written. Refused: no channels
// (kNoParametersInSetup), a setup that does not fit the image; a file whose size is not the
// logger's ("Can't open logging setup file.").
bool SaveSetupFile(const std::string& path, const EcuLogSetup& setup,
                   const EcuLoggerProperties& logger, std::string& message);
bool LoadSetupFile(const std::string& path, const EcuLoggerProperties& logger,
                   const CORVConfiguration* configuration, EcuLogSetup& out,
                   std::string& message);

}  // namespace calvora::logging
