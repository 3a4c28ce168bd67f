#pragma once
// The data windows of the desktop application: Get Data, the setting group items, the Window
// menu's commands and its list of open windows, and the frames, editors and dialogs the core
// window list asks for.

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datawindows/DataWindowHost.h"

namespace calvora {

class CDataWindowList;
class CORVFrameWindow;
class CORVVirtualECU;
class CDataWindowFrame;
class CORVDataWindow;

class DataWindowsFeature : public QObject, public IDataWindowHost {
    Q_OBJECT
  public:
    explicit DataWindowsFeature(CORVFrameWindow& window);
    ~DataWindowsFeature() override;

    // The session's window list (made on first use; null outside a session).
    CDataWindowList* List();
    // The frame of an open data window.
    static CDataWindowFrame* FrameOf(const CORVDataWindow& window);
    // Get Data: "Select Parameter", then the devices.
    void GetData();
    void OpenSettingGroup(int index);

    // The device chooser; tests replace it. Empty: cancelled.
    std::function<std::vector<std::string>(const DataWindowDeviceChoice&)> chooseDevices;
    // "Map Indexing Changed" / "Map Reformatted"; tests replace it.
    std::function<std::optional<int>(bool indexing, const std::vector<std::string>&)> chooseSend;

    // IDataWindowHost
    std::optional<DataWindowPlugIn> FindPlugIn(std::string_view displayName) const override;
    std::unique_ptr<IDataWindowView> CreateView(CORVDataWindow& window,
                                                std::string& failure) override;
    bool AskOpenAnotherCopy() override;
    SaveChangesAnswer AskSendChanges() override;
    std::optional<int> AskIndexingChanged(const std::vector<std::string>& affected) override;
    std::optional<int> AskReformatted(const std::vector<std::string>& affected) override;
    std::vector<std::string> ChooseDevices(const DataWindowDeviceChoice& choice) override;
    void OfferBackup(const std::string& device) override;
    void Message(const std::string& text) override;
    std::optional<std::string> ChooseMappingSession() override;
    void PauseRealtime() override;
    void ResumeRealtime() override;
    WindowRect PageViewRect() const override;
    WindowRect DesktopRect() const override;
    void WindowListChanged() override;
    void SaveControlStates() override;

  private:
    void Register();
    std::vector<std::string> DialogDevices(const DataWindowDeviceChoice& choice);
    bool CloseForSession();

    CORVFrameWindow& m_window;
    std::unique_ptr<CDataWindowList> m_list;
    const CORVVirtualECU* m_listEcu = nullptr;
    int m_pauseDepth = 0;
    bool m_resumeRealtime = false;
};

void RegisterDataWindowsFeature(CORVFrameWindow& window);

}  // namespace calvora
