// The PIN dialogs under the offscreen platform: the PIN Control dialog's checks, PIN Control on a
// chipfile and on the simulated ECU, Unlock and Lock ECU, and the PIN asked for by a transfer.

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QWindow>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "GuiTestHome.h"
#include "GuiTestMain.h"
#include "GuiTestPrompts.h"
#include "ModalResponder.h"
#include "app/ChipfileCommands.h"
#include "app/FirstRun.h"
#include "app/ImageTransfer.h"
#include "settings/Settings.h"
#include "app/Simulator.h"
#include "comms/CommsServices.h"
#include "config/Parameter.h"
#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "gui/devices/EnterPinCodeDialog.h"
#include "gui/shell/CORVFrameWindow.h"
#include "gui/tools/PinCommands.h"
#include "gui/tools/PinControlDialog.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "tools/PinControl.h"
#include "tools/PinControlRequests.h"

extern char** environ;

using namespace calvora;
using calvora::guitest::ModalResponder;

namespace {

using guitest::RecordingPrompts;

// Finds the line edit by object name with no null check, so the named box must exist in the
// dialog.
void Fill(QDialog* dialog, const char* box, const QString& text) {
    dialog->findChild<QLineEdit*>(box)->setText(text);
}

QString Box(const QDialog& dialog, const char* box) {
    return dialog.findChild<QLineEdit*>(box)->text();
}

}  // namespace

// Each slot gets a fresh temporary home and settings store; the simulator is started only by the
// test that needs it.
class PinDialogsTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void pinDialogComplainsAndClears();
    void pinControlOnChipfile();
    void warningOpensAbovePinControl();
    void pinControlUnlockLockAndEnterPinOnSimulatedEcu();

  private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<SettingsStore> m_store;
};

void PinDialogsTest::init() {
    QVERIFY(guitest::MakeTestHome(m_home, m_store));
}

void PinDialogsTest::cleanup() {
    m_store.reset();
    m_home.reset();
}

void PinDialogsTest::pinDialogComplainsAndClears() {
    RecordingPrompts prompts;
    CPINControlDialog dialog(&prompts);
    QCOMPARE(dialog.windowTitle(), QString("PIN Control"));

    // A complaint keeps the dialog open with all three boxes cleared.
    Fill(&dialog, "oldPin", "12a4");
    Fill(&dialog, "newPin", "1234");
    Fill(&dialog, "confirmPin", "1234");
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(prompts.messages, std::vector<std::string>{std::string(kOldPinNumberText)});
    QVERIFY(Box(dialog, "oldPin").isEmpty() && Box(dialog, "newPin").isEmpty() &&
            Box(dialog, "confirmPin").isEmpty());

    // The old PIN is left empty after the clearing, and that alone is not a complaint; only the
    // new and confirm mismatch is reported.
    Fill(&dialog, "newPin", "1234");
    Fill(&dialog, "confirmPin", "1243");
    dialog.accept();
    QCOMPARE(prompts.messages.back(), std::string(kConfirmPinMismatchText));

    // A five-digit old PIN and a matching new one close the dialog with the new PIN to set.
    Fill(&dialog, "oldPin", "65000");
    Fill(&dialog, "newPin", "0042");
    Fill(&dialog, "confirmPin", "0042");
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(dialog.Result().setNewPin);
    QCOMPARE(dialog.Result().oldPin, std::uint16_t(65000));
    QCOMPARE(dialog.Result().newPin, std::uint16_t(42));
    // Two messages in all: the accepted entry adds no third prompt.
    QCOMPARE(prompts.messages.size(), std::size_t(2));
}

void PinDialogsTest::warningOpensAbovePinControl() {
    CORVFrameWindow window(*m_store);
    window.show();
    // The dialog is parented to the frame window and uses the window's prompts, so its warnings go
    // through real message boxes.
    CPINControlDialog dialog(&window.prompts(), &window);
    ModalResponder responder;
    QWidget* boxParent = nullptr;
    QWindow* boxTransientParent = nullptr;
    // When the warning appears, its parent and transient parent are recorded, then both the box
    // and the PIN dialog are closed so exec returns.
    responder.On<QMessageBox>([&](QMessageBox* box) {
        boxParent = box->parentWidget();
        boxTransientParent = box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
        box->accept();
        dialog.reject();
    });
    // After this handler accepts, the warning becomes the new active modal widget; it differs from
    // the one last taken, so the next poll hands it to the QMessageBox handler.
    responder.On<CPINControlDialog>([](CPINControlDialog* d) {
        Fill(d, "newPin", "1234");
        Fill(d, "confirmPin", "4321");
        d->accept();  // "does not match": a warning over the dialog
    });
    // exec runs a local event loop, and the responder's 10 ms timer polls inside it.
    dialog.exec();
    QCOMPARE(boxParent, static_cast<QWidget*>(&dialog));
    QVERIFY(boxTransientParent);
    QCOMPARE(boxTransientParent, dialog.windowHandle());
    window.close();
}

void PinDialogsTest::pinControlOnChipfile() {
    // No run port is set, so the session has no current ECU and the two ECU commands are expected
    // disabled.
    CORVFrameWindow window(*m_store);  // Qt dialogs and message boxes
    QCOMPARE(window.StartSession(false), SessionResult::Started);
    // Unlock and Lock ECU need a current ECU.
    QVERIFY(!window.CommandEnabled(CommandId::UnlockEcu));
    QVERIFY(!window.CommandEnabled(CommandId::LockEcu));
    QVERIFY(window.CommandEnabled(CommandId::PinControl));

    CORVVirtualECU& ecu = *window.Document().ecu();
    const std::string path = m_home->path().toStdString() + "/tune.ecc";
    // A blank chipfile is created and opened, and name receives the name RunPinControlOn uses to
    // target it.
    QVERIFY(CreateBlankChipfile(ecu, nullptr, path));
    TransferContext context;
    std::string name;
    QVERIFY(OpenChipfile(ecu, context, {}, name, path, true));
    std::uint32_t offset = 0;
    QVERIFY(ChipfilePinOffset(ecu.properties, offset));

    ModalResponder responder;
    responder.RecordMessages();
    int dialogs = 0;
    // The first run leaves the old PIN empty because the blank chipfile has none; the second gives
    // 9999, which does not match the 1234 just set.
    responder.On<CPINControlDialog>([&](CPINControlDialog* d) {
        ++dialogs;
        Fill(d, "oldPin", dialogs == 1 ? "" : "9999");
        Fill(d, "newPin", "1234");
        Fill(d, "confirmPin", "1234");
        d->accept();
    });
    RunPinControlOn(window, name);
    QCOMPARE(responder.messages, QStringList{QString(kPinChangedText.data())});

    // The whole file is read back and the four bytes at the PIN offset must equal
    // PinRecordBytes(1234).
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    QVERIFY(bytes.size() >= offset + 4);
    const auto expected = PinRecordBytes(1234);
    QCOMPARE(static_cast<std::uint8_t>(bytes[offset]), expected[0]);
    QCOMPARE(static_cast<std::uint8_t>(bytes[offset + 1]), expected[1]);
    QCOMPARE(static_cast<std::uint8_t>(bytes[offset + 2]), expected[2]);
    QCOMPARE(static_cast<std::uint8_t>(bytes[offset + 3]), expected[3]);

    // Now the chipfile has a PIN: a wrong old PIN changes nothing.
    RunPinControlOn(window, name);
    QCOMPARE(dialogs, 2);
    QCOMPARE(responder.messages.size(), 2);
    QCOMPARE(responder.messages.last(), QString(kOldPinMismatchText.data()));
    window.close();
}

void PinDialogsTest::pinControlUnlockLockAndEnterPinOnSimulatedEcu() {
    const std::string program = FindSimulator();
    if (program.empty()) QSKIP("calvora-ecusim is not built");
    // The demo's simulated ECU: it keeps its PIN in the record the demo configuration names.
    EcuSimulator simulator;
    const std::string link = m_home->path().toStdString() + "/ecu";
    QVERIFY(simulator.Start(program, link));

    CORVFrameWindow window(*m_store);
    window.Document().SetRunPort(0, link);
    QCOMPARE(window.StartSession(false), SessionResult::Started);
    CORVData_Device* device = window.Document().CurrentDevice();
    QVERIFY(device);
    QVERIFY(window.CommandEnabled(CommandId::UnlockEcu));
    CORVVirtualECU& ecu = *window.Document().ecu();

    ModalResponder responder;
    responder.RecordMessages();
    struct PinEntry {
        QString oldPin, newPin;
    };
    // The dialog handler reads entry each time a dialog opens, so the loop below changes what is
    // typed by assigning to entry.
    PinEntry entry{"", "4321"};
    responder.On<CPINControlDialog>([&](CPINControlDialog* d) {
        Fill(d, "oldPin", entry.oldPin);
        Fill(d, "newPin", entry.newPin);
        Fill(d, "confirmPin", entry.newPin);
        d->accept();
    });
    int pinPrompts = 0;
    // An empty typedPin makes the PIN prompt handler press Cancel.
    QString typedPin;  // empty: cancel
    responder.On<CEnterPINCodeDialog>([&](CEnterPINCodeDialog* d) {
        ++pinPrompts;
        if (typedPin.isEmpty()) {
            d->reject();
            return;
        }
        Fill(d, "pin", typedPin);
        d->accept();
    });

    RunPinControlOn(window, device->displayName);
    QCOMPARE(responder.messages, QStringList{QString(kPinChangedText.data())});
    QCOMPARE(TransferPinRead(*device), std::optional<std::uint16_t>(4321));

    // The ECU answers from its record: a wrong old PIN neither changes nor removes it.
    const struct {
        PinEntry entry;
        QString said;
        std::optional<std::uint16_t> pinAfter;
    } steps[] = {
        {{"9999", ""}, QString(kOldPinMismatchText.data()), 4321},
        {{"0000", "1111"}, QString(kOldPinMismatchText.data()), 4321},
        {{"4321", "1111"}, QString(kPinChangedText.data()), 1111},
        {{"1111", ""}, QString(kPinRemovedText.data()), std::nullopt},
        {{"", "4321"}, QString(kPinChangedText.data()), 4321},
    };
    for (const auto& step : steps) {
        entry = step.entry;
        RunPinControlOn(window, device->displayName);
        QCOMPARE(responder.messages.last(), step.said);
        QCOMPARE(TransferPinRead(*device), step.pinAfter);
    }
    // Leaves one placeholder entry so mid(1) below yields only the lock and unlock messages.
    responder.messages.clear();
    responder.messages << QString(kPinChangedText.data());

    // The security lock with the code from the identifier, both ways.
    window.RunCommand(CommandId::LockEcu);
    window.RunCommand(CommandId::UnlockEcu);
    QCOMPARE(responder.messages.mid(1),
             QStringList({"Operation successful.", "Operation successful."}));

    // Loading data from the PIN-coded ECU asks for the PIN; Cancel ends the transfer at once.
    auto load = [&] {
        std::vector<std::uint8_t> data(16, 0);
        const std::uint16_t page = 0;
        const std::uint16_t location = static_cast<std::uint16_t>(kDataClassChipfile << 8);
        const std::uint64_t address = 0x8000;
        const std::uint16_t elementSize = 1;
        const std::uint16_t addressWidth = 0;
        CommsRecordBinding binding;
        binding.data = &data;
        binding.page = &page;
        binding.location = &location;
        binding.address = &address;
        binding.elementSize = &elementSize;
        binding.addressWidth = &addressWidth;
        constexpr std::uint32_t kKey = 0x54455354;
        if (device->CreateRecord(kKey, binding) != RecordResult::Done) return -1;
        device->ActivateRecord(kKey, 0, 15, static_cast<int>(RecordDirection::Load), 1,
                               RecordMode::Transfer);
        const int result = static_cast<int>(ecu.RunDeviceTransfer(device->displayName, GroupFlags::Load));
        device->ReleaseRecord(kKey, 1);
        device->DeleteRecord(kKey);
        return result;
    };
    // Cancelling the PIN prompt makes the transfer return non-zero after a single prompt.
    QVERIFY(load() != 0);
    QCOMPARE(pinPrompts, 1);

    // The right PIN typed there lets the same load through.
    typedPin = "4321";
    // The same load succeeds (0) once the correct PIN is typed at the second prompt.
    QCOMPARE(load(), 0);
    QCOMPARE(pinPrompts, 2);
    window.close();
}

CALVORA_GUI_TEST(PinDialogsTest)
#include "PinDialogsTest.moc"
