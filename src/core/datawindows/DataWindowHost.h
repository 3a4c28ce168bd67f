#pragma once
// What the data windows need from the program around them. The desktop application implements
// these with its frames, plug-in widgets and dialogs; tests implement them with scripted fakes.
// Everything runs on the user-interface thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calvora {

class CORVDataWindow;

// A plug-in that can be hosted in a data window: its class name, the name the program shows,
// its capability mask and the commands it takes from control states (its settings).
struct DataWindowPlugIn {
    std::string name;
    std::string displayName;
    std::uint32_t capabilities = 0;
    std::vector<std::string> settingsCommands;
};

struct WindowRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const WindowRect&) const = default;
};

// One data window as the program shows it: the frame with its menu and the plug-in inside.
class IDataWindowView {
  public:
    virtual ~IDataWindowView() = default;
    // A command to the plug-in; false when it does not know the command.
    virtual bool ExecuteCommand(const std::string& command, const std::string& argument) = 0;
    virtual std::string GetStateText() const = 0;
    virtual void SetStateText(const std::string& state) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    // The menu items the capability mask enables (Exit always).
    virtual void EnableCommands(std::uint32_t capabilities) = 0;
    virtual void SetAlwaysOnTop(bool onTop) = 0;
    // The titles of the open data windows for the window's own Window menu.
    virtual void SetWindowList(const std::vector<std::string>& titles) = 0;
    // Shown, brought to the front, the plug-in focused.
    virtual void Show() = 0;
    virtual void BringToFront() = 0;
    virtual void Minimise() = 0;
    virtual void ShowNormal() = 0;
    // Where the plug-in would like the window (nothing: the frame's own choice).
    virtual std::optional<WindowRect> PreferredRect() const = 0;
    virtual void MoveTo(const WindowRect& rect) = 0;
    virtual WindowRect Geometry() const = 0;
    virtual void Repaint() = 0;
};

enum class SaveChangesAnswer { Yes, No, Cancel };

// The device chooser as a data window uses it.
struct DataWindowDeviceChoice {
    std::string preselected;
    bool multiple = false;
    bool offerOtherChipfile = true;
};

class IDataWindowHost {
  public:
    virtual ~IDataWindowHost() = default;
    // The plug-in of this display name, or nothing when the program has none.
    virtual std::optional<DataWindowPlugIn> FindPlugIn(std::string_view displayName) const = 0;
    // The frame and plug-in of a new window, whose data is loaded already (the window's model;
    // none for a setting group). Null with a failure text ("Couldn't create control.", "No
    // Display Interface", "No Parameter Interface").
    virtual std::unique_ptr<IDataWindowView> CreateView(CORVDataWindow& window,
                                                        std::string& failure) = 0;
    // "Data Already Open": true for "&Yes".
    virtual bool AskOpenAnotherCopy() = 0;
    virtual SaveChangesAnswer AskSendChanges() = 0;
    // "Map Indexing Changed" and "Map Reformatted": the chosen type, nothing for Cancel.
    virtual std::optional<int> AskIndexingChanged(const std::vector<std::string>& affected) = 0;
    virtual std::optional<int> AskReformatted(const std::vector<std::string>& affected) = 0;
    // Device names chosen ("Other ChipFile..." already opened and named); empty: cancelled.
    virtual std::vector<std::string> ChooseDevices(const DataWindowDeviceChoice& choice) = 0;
    // The chipfile backup offered before a reformat is written.
    virtual void OfferBackup(const std::string& device) = 0;
    virtual void Message(const std::string& text) = 0;
    // "Select Mapping Session" for Import: the chosen session file; nothing (or an empty path)
    // when none was chosen. A host without mapping sessions offers none.
    virtual std::optional<std::string> ChooseMappingSession() { return std::nullopt; }
    virtual void PauseRealtime() = 0;
    virtual void ResumeRealtime() = 0;
    // The page view on the screen and the desktop, for Tile and Cascade.
    virtual WindowRect PageViewRect() const = 0;
    virtual WindowRect DesktopRect() const = 0;
    // The list of open windows changed (the main window's Window menu).
    virtual void WindowListChanged() {}
    // The control states were changed and are to be written to control.txt.
    virtual void SaveControlStates() {}
};

}  // namespace calvora
