#pragma once
// A fresh home for one GUI test: a temporary folder as HOME and the XDG folders, the bundled
// resources, and the first run done, so a window starts on the demo configuration.

#include <QByteArray>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "app/FirstRun.h"
#include "platform/SettingsStore.h"
#include "settings/Settings.h"

namespace calvora::guitest {

// Points HOME, the XDG folders and the resources at home; the settings file is the default one.
inline void UseTestHome(const QString& home) {
    const QByteArray path = home.toUtf8();
    ::setenv("HOME", path.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (path + "/config").constData(), 1);
    ::setenv("XDG_DATA_HOME", (path + "/data").constData(), 1);
    ::setenv("CALVORA_RESOURCES", CALVORA_SOURCE_DIR "/resources", 1);
}

// A new temporary home with its settings store after the first run; false when either failed.
// Without withPages the session opens no page (the demo's page would stream live values from
// the simulated ECU beside whatever the test does with it).
inline bool MakeTestHome(std::unique_ptr<QTemporaryDir>& home,
                         std::unique_ptr<SettingsStore>& store, bool withPages = false) {
    home = std::make_unique<QTemporaryDir>();
    if (!home->isValid()) return false;
    UseTestHome(home->path());
    ::unsetenv("CALVORA_SETTINGS");
    store = std::make_unique<SettingsStore>();
    const FirstRunResult first =
        RunFirstRun(*store, FindResourcesDirectory(), DefaultWorkingDirectory());
    if (!first.ran || !first.ok) return false;
    if (withPages) return true;
    Settings settings;
    LoadSettings(*store, settings);
    settings.defaultOPC.clear();
    return SaveSettings(*store, settings);
}

}  // namespace calvora::guitest
