#pragma once
// A GUI test's home with the demo's simulated ECU on a pseudo-terminal, and the main window
// started on it: what the tests of data windows, reformatting and mapping share.

#include <QTemporaryDir>
#include <memory>
#include <string>

#include "GuiTestHome.h"
#include "GuiTestPrompts.h"
#include "app/Simulator.h"
#include "devices/Device.h"
#include "gui/shell/CORVFrameWindow.h"
#include "platform/SettingsStore.h"

namespace calvora::guitest {

struct SimulatedEcuHome {
    enum class Begun { Ok, NoSimulator, Failed };

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<EcuSimulator> simulator;
    std::string link;
    std::string ecuName;
    RecordingPrompts prompts;

    // A fresh home and a running simulated ECU.
    Begun Begin() {
        if (!MakeTestHome(home, store)) return Begun::Failed;
        const std::string program = FindSimulator();
        if (program.empty()) return Begun::NoSimulator;
        simulator = std::make_unique<EcuSimulator>();
        link = home->path().toStdString() + "/ecu";
        return simulator->Start(program, link) ? Begun::Ok : Begun::Failed;
    }

    void End() {
        simulator.reset();
        store.reset();
        home.reset();
        prompts.messages.clear();
    }

    // The main window with its session started on the simulated ECU; null when it did not
    // start or found no ECU.
    std::unique_ptr<CORVFrameWindow> OpenWindow() {
        auto window = std::make_unique<CORVFrameWindow>(*store, &prompts);
        window->Document().SetRunPort(0, link);
        window->resize(1000, 700);
        window->show();
        if (window->StartSession(false) != SessionResult::Started) return nullptr;
        if (!window->Document().CurrentDevice()) return nullptr;
        ecuName = window->Document().CurrentDevice()->displayName;
        return window;
    }
};

}  // namespace calvora::guitest

// The fixture's Begin inside a test's init: a missing simulator skips, a failure fails.
#define CALVORA_BEGIN_SIMULATED_ECU(fixture)                                          \
    do {                                                                              \
        const auto begun = (fixture).Begin();                                         \
        if (begun == calvora::guitest::SimulatedEcuHome::Begun::NoSimulator)          \
            QSKIP("calvora-ecusim is not built");                                     \
        QVERIFY(begun == calvora::guitest::SimulatedEcuHome::Begun::Ok);              \
    } while (false)
