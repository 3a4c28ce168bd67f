#pragma once
// The mapping run in the desktop application: the Mapping menu's strategy, start, stop, pause and
// hit commands with their enabled rules, the dialog bar's mapping field, the data windows as the
// run sees them (their mapping toggle, keys, changed cells and titles), and the live values of
// the mapped maps' axis inputs and trim parameters, which reach the map editors while a run
// lasts. It wraps the window's realtime control so that those values stream with the page's.

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ImageTransfer.h"
#include "app/Session.h"
#include "mapping/MappingController.h"
#include "mapping/MappingRecorder.h"

namespace calvora {

class CORVDataWindow;
class CORVFrameWindow;
class CORVVirtualECU;
class CRealtimeSubscription;

namespace mapping {
class CMappingEcu;
class CMappingLiveValues;
}  // namespace mapping

class MappingFeature : public QObject,
                       public SessionHooks,
                       public RealtimeControl,
                       public mapping::IMappingHost {
    Q_OBJECT
  public:
    explicit MappingFeature(CORVFrameWindow& window);
    ~MappingFeature() override;

    // The session's run; null outside a session.
    mapping::CMappingController* Controller() const { return m_controller.get(); }
    // The run's view of an open data window (made on first use).
    mapping::IMappingWindow* WindowOf(CORVDataWindow& window);
    // The strategy dialog, then the choice applied.
    void ChooseStrategyCommand();

    // Joined by whoever provides mapping sessions and the mapping box: the session recorder,
    // the "Start Mapping" choice of a recording run, and the routing of a map's vector to the
    // virtual knob (device, map name).
    void SetRecorder(IMappingRecorder* recorder);
    std::function<std::optional<MappingSessionChoice>(mapping::MappingStrategy)> chooseSession;
    std::function<bool(const std::string& device, const std::string& mapName)> routeVectorToKnob;
    // The strategy dialog's Help; tests replace it.
    std::function<void()> strategyHelp;

    // SessionHooks
    void SessionShown() override;
    void SessionEnding() override;
    // RealtimeControl (around the page's and the logger's)
    bool IsRunning() override;
    void Stop() override;
    void Start() override;

    // IMappingHost
    std::vector<mapping::IMappingWindow*> Windows() override;
    bool FeatureLocked(std::string_view featureSet) const override;
    void ShowFeatureDisabled() override;
    void Message(const std::string& text) override;
    void ErrorBox(const std::string& title, const std::string& header,
                  const std::string& text) override;
    void InfoBox(const std::string& title, const std::string& header,
                 const std::string& text) override;
    bool AskYesNo(const std::string& title, const std::string& question,
                  const std::string& note) override;
    std::optional<MappingSessionChoice> ChooseSession(mapping::MappingStrategy strategy) override;
    bool RealtimeRunning() override;
    void StopRealtime() override;
    void StartRealtime() override;
    void SetStatus(const std::string& text) override;
    void SetStatusColour(std::optional<std::uint32_t> colour) override;
    void Wait(int milliseconds) override;
    void CommandsChanged() override;
    void SaveStrategy(mapping::MappingStrategy strategy) override;
    void ScheduleCellWrites() override;
    void RunStarted() override;
    void RunStopped() override;

  private:
    class WindowAdapter;
    void Register();
    // The data windows' hooks: their mapping toggle and their plug-ins' callbacks.
    void Hook();
    WindowAdapter* Adapter(const CORVDataWindow* window);
    void DeliverLiveValues();
    void ActivateLive();
    void DeactivateLive();
    void EndRun();

    CORVFrameWindow& m_window;
    RealtimeControl* m_inner = nullptr;
    std::unique_ptr<mapping::CMappingEcu> m_ecu;
    std::unique_ptr<mapping::CMappingController> m_controller;
    IMappingRecorder* m_recorder = nullptr;
    std::map<const CORVDataWindow*, std::unique_ptr<WindowAdapter>> m_adapters;
    std::vector<std::unique_ptr<mapping::CMappingLiveValues>> m_live;
    std::unique_ptr<CRealtimeSubscription> m_ownRealtime;
    bool m_liveActive = false;
    // While the session ends the document may be going: the run ends over what it holds.
    bool m_ending = false;
    CORVVirtualECU* m_ecuObject = nullptr;
    std::string m_deviceName;
    std::string m_status;
    bool m_green = false;
};

void RegisterMappingFeature(CORVFrameWindow& window);

}  // namespace calvora
