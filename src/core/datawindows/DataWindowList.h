#pragma once
// The document's open data windows: opening (the plug-in choice, copies, control states, loading,
// the saved window state), closing, the window list commands and their geometry.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "datawindows/DataWindow.h"
#include "datawindows/DataWindowHost.h"
#include "settings/Settings.h"

namespace calvora {

class CORVVirtualECU;

// What the windows read from the session.
struct DataWindowSession {
    std::uint32_t properties = 0;  // "Properties": bit 0 not on top, bit 2 states not saved
    bool isEC2 = true;
    std::string workingDirectory;
    std::string mappingDirectory;
    std::vector<CORVData_ControlState>* controlStates = nullptr;
};

class CDataWindowList {
  public:
    CDataWindowList(CORVVirtualECU& ecu, IDataWindowHost& host, DataWindowSession session);
    ~CDataWindowList();
    CDataWindowList(const CDataWindowList&) = delete;
    CDataWindowList& operator=(const CDataWindowList&) = delete;

    // Opens a data window for the parameter of this prototype group and title on the device.
    // Answers the new window, the existing one the person chose to go back to, or null when
    // nothing opened. cellFlags (cell order) shade cells in the editor.
    CORVDataWindow* OpenDataWindow(const std::string& group, const std::string& title,
                                   const std::string& device, const std::string& viewType,
                                   bool useCollection,
                                   const std::vector<std::uint8_t>& cellFlags = {});
    // A setting group window: the matrix of the n-th special interface on the device.
    CORVDataWindow* OpenSettingGroup(std::size_t index, const std::string& device);
    // Opens the maps that share one of the changed index maps with the window's map: 0, 1 no
    // such device, 2 the window has no parameter.
    int OpenAffectedMaps(const CORVDataWindow& window, const std::string& device,
                         const std::string& viewType,
                         const std::vector<const CORVData_Parameter*>& changedIndexMaps);
    // The maps that share one of the given index maps with the map M (M itself left out).
    std::vector<const CORVData_Parameter*> MapsSharing(
        const CORVData_Parameter& map, const std::vector<const CORVData_Parameter*>& changed) const;

    // Closes one window (the "Send Changes?" question first). endOfSession repeats the question
    // until Yes or No. True when it closed.
    bool Close(CORVDataWindow& window, bool endOfSession = false);
    // Removes the window from the list and closes it without a question or saving its state
    // (an affected map's window after its reformat was sent).
    void Discard(CORVDataWindow& window);
    // Closes every window; false when one was kept open.
    bool CloseAll(bool endOfSession = false);
    // The session's data is going: every window goes at once, without a question or a send.
    void DiscardAll();
    void ShowAll();
    void HideAll();
    void Tile();
    void Cascade();
    // The window after / before this one in list order (wrapping), brought to the front.
    void Next(const CORVDataWindow* from);
    void Previous(const CORVDataWindow* from);
    // The n-th window (0-based) to the front, and "set focus".
    bool Activate(std::size_t index);

    const std::vector<std::unique_ptr<CORVDataWindow>>& Windows() const { return m_windows; }
    std::vector<std::string> Titles() const;
    std::size_t IndexOf(const CORVDataWindow* window) const;
    // Rebuilds every window's list and tells the host.
    void WindowListChanged();

    CORVVirtualECU& Ecu() const { return m_ecu; }
    IDataWindowHost& Host() const { return m_host; }
    const DataWindowSession& Session() const { return m_session; }
    void SetSession(DataWindowSession session) { m_session = std::move(session); }

    // After a send of a reformatted map with the first choice: the maps sharing its axes are
    // reformatted on the device (set by whoever provides the reformat).
    std::function<void(CORVDataWindow&, const std::string& device)> reformatSharedAxes;
    // A window's mapping toggle (set by the mapping run, which checks the map first).
    std::function<void(CORVDataWindow&)> mappingToggle;

  private:
    IDataWindowView* MountView(CORVDataWindow& window, const DataWindowPlugIn& plugIn);
    void SendSettingsStates(CORVDataWindow& window);
    void RestoreState(CORVDataWindow& window);
    void SaveState(CORVDataWindow& window);
    CORVDataWindow* Adopt(std::unique_ptr<CORVDataWindow> window);

    CORVVirtualECU& m_ecu;
    IDataWindowHost& m_host;
    DataWindowSession m_session;
    std::vector<std::unique_ptr<CORVDataWindow>> m_windows;
};

}  // namespace calvora
