#pragma once
// The device and chipfile commands of the main window: Device Info, Copy To, send / download /
// copy tune files, the chipfile menu (open, new, close, delete, back up, restore) and Set
// Default Data. The
// transfers themselves are core's; this file chooses the devices and files and shows the
// dialogs.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/DeviceInformation.h"
#include "gui/devices/SelectDeviceDialog.h"
#include "platform/Prompts.h"

class QWidget;

namespace calvora {

class CORVFrameWindow;
class CORVStringTable;
class CORVVirtualECU;
struct ConfigProperties;

// The dialogs the commands show. The desktop uses DialogDeviceCommandUi; tests script it.
class DeviceCommandUi {
  public:
    virtual ~DeviceCommandUi() = default;
    // The device chooser; nothing when cancelled.
    virtual std::optional<DeviceChoice> ChooseDevices(const CORVVirtualECU& ecu,
                                                      const DeviceChoiceRequest& request) = 0;
    // A file dialog with the information pane; nothing when cancelled.
    virtual std::optional<std::string> ChooseFile(const FileChoice& choice,
                                                  const ConfigProperties* properties) = 0;
    // "Copy Warning" with the lines core gives; true for Proceed.
    virtual bool ConfirmCopyWarning(const std::string& text) = 0;
    // "Delete ChipFile?"; true for Yes.
    virtual bool ConfirmDelete() = 0;
    // The "Default Data Setups" dialog: the chosen setup's name, nothing for Cancel.
    virtual std::optional<std::string> ChooseSetup(const CORVVirtualECU& ecu) = 0;
    // The "Device Information" dialog; the edited comment, nothing for Cancel.
    virtual std::optional<std::string> EditComment(const std::string& device,
                                                   const std::string& comment,
                                                   const std::vector<PropertyRow>& rows,
                                                   std::size_t capacity,
                                                   const CORVStringTable* strings) = 0;
};

class DialogDeviceCommandUi : public DeviceCommandUi {
  public:
    explicit DialogDeviceCommandUi(QWidget* parent) : m_parent(parent) {}
    std::optional<DeviceChoice> ChooseDevices(const CORVVirtualECU& ecu,
                                              const DeviceChoiceRequest& request) override;
    std::optional<std::string> ChooseFile(const FileChoice& choice,
                                          const ConfigProperties* properties) override;
    bool ConfirmCopyWarning(const std::string& text) override;
    bool ConfirmDelete() override;
    std::optional<std::string> ChooseSetup(const CORVVirtualECU& ecu) override;
    std::optional<std::string> EditComment(const std::string& device, const std::string& comment,
                                           const std::vector<PropertyRow>& rows,
                                           std::size_t capacity,
                                           const CORVStringTable* strings) override;

  private:
    QWidget* m_parent;
};

// Registers the commands with the window's dialogs.
void RegisterDeviceCommands(CORVFrameWindow& window);
// The same with the given dialogs (replacing the commands registered before).
void RegisterDeviceCommands(CORVFrameWindow& window, std::shared_ptr<DeviceCommandUi> ui);

// Captions of the device chooser.
inline constexpr const char* kSelectDevice = "Select Device";
inline constexpr const char* kSelectDevices = "Select Device(s)";
inline constexpr const char* kCommentTargetsNote =
    "Choose the device(s) to write the comment to.";
inline constexpr const char* kDiscardCommentText =
    "The comment has not been written to any device.\nDiscard it?";
inline constexpr const char* kSelectSource = "Select SOURCE Device";
inline constexpr const char* kSelectTargets = "Select TARGET Device(s)";
inline constexpr const char* kSelectNewSource = "Select Source For New ChipFile Data";
inline constexpr const char* kCloseChipfileCaption = "Close ChipFile";
inline constexpr const char* kDestroyChipfileCaption = "Destroy ChipFile";
inline constexpr const char* kSelectTarget = "Select Target Device";
// Copy Tune File.
inline constexpr const char* kTuneFileFilter = "Calvora Tune(Chip) Files (*.ecc)|*.ecc||";
inline constexpr const char* kCopyFromTitle = "Select a file to copy...";
inline constexpr const char* kCopyToTitle =
    "Select a new filename or an existing file to overwrite...";
// Our own words where a chipfile's services stay silent about a failure.
inline constexpr const char* kCommentNotWritten = "The comment could not be written to:\n%s";

}  // namespace calvora
