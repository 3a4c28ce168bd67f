#pragma once
// Mapping sessions and the mapping box in the desktop application: the session's mapping session
// recorder (made when a session is shown, gone when it ends), and the Mapping menu's "Manage
// Mapping Sessions...", "Choose Extra Parameters..." and "Setup Mapping Box..." commands.

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Session.h"
#include "gui/devices/SelectDeviceDialog.h"

namespace calvora {

class CORVDataLogger;
class CORVFrameWindow;
class MappingFeature;

class MappingSessionsFeature : public QObject, public SessionHooks {
    Q_OBJECT
  public:
    explicit MappingSessionsFeature(CORVFrameWindow& window);
    ~MappingSessionsFeature() override;

    // The session's recorder (null outside a session). The mapping run records through it.
    CORVDataLogger* Recorder() { return m_recorder.get(); }
    // The mapping directory of the session: working directory / "MappingDirectory".
    std::string Folder() const;

    // Whether a mapping run is on (Running or Paused); the run's controller answers it. Until it
    // is joined no run exists.
    std::function<bool()> runActive;
    // The device chooser of the mapping box commands (replaceable for tests).
    std::function<std::optional<DeviceChoice>(const DeviceChoiceRequest&)> chooseDevices;

    // Commands.
    void ManageSessions();
    void ChooseExtraParameters();
    bool ExtraParametersEnabled() const;
    void SetupMappingBox();

    // SessionHooks
    void SessionShown() override;
    void SessionEnding() override;

  private:
    // A device name from the chooser ("Other ChipFile..." opens one first); nothing when cancelled.
    std::optional<std::vector<std::string>> ChooseDevices(const char* caption, bool multiple);
    void JoinRun();

    CORVFrameWindow& m_window;
    std::unique_ptr<CORVDataLogger> m_recorder;
    MappingFeature* m_run = nullptr;
    // The session file and description of the previous recording run.
    std::string m_lastFile;
    std::string m_lastDescription;
};

void RegisterMappingSessionsFeature(CORVFrameWindow& window);
// The window's feature (null before it is registered).
MappingSessionsFeature* FindMappingSessionsFeature(CORVFrameWindow& window);

}  // namespace calvora
