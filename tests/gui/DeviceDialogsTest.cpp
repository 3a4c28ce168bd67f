// The device dialogs and commands: Device Info and Copy To against the simulated ECU with
// scripted choices, the progress window fed from another thread, the device chooser's rules and
// the chipfile commands on files.

#include <QListWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <thread>

#include "GuiTestHome.h"
#include "GuiTestMain.h"
#include "GuiTestPrompts.h"
#include "app/ChipfileCommands.h"
#include "app/DeviceInformation.h"
#include "app/FirstRun.h"
#include "app/Simulator.h"
#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "gui/devices/ChipfileDialog.h"
#include "gui/devices/DefaultDataDialog.h"
#include "gui/devices/DeviceCommands.h"
#include "gui/devices/DeviceInfoDialog.h"
#include "gui/devices/SelectDeviceDialog.h"
#include "gui/shell/CORVFrameWindow.h"
#include "gui/shell/CommsProgress.h"
#include "platform/ProgressWindow.h"
#include "platform/SettingsStore.h"

using namespace calvora;

namespace {

// The dialogs of the commands, answered from scripts.
class ScriptedUi : public DeviceCommandUi {
  public:
    // Records each request, then hands out the next scripted choice; a queued nullopt or an empty
    // queue both act as a cancelled chooser.
    std::optional<DeviceChoice> ChooseDevices(const CORVVirtualECU&,
                                              const DeviceChoiceRequest& request) override {
        requests.push_back(request);
        if (choices.empty()) return std::nullopt;
        std::optional<DeviceChoice> c = choices.front();
        choices.pop_front();
        return c;
    }
    // Works like ChooseDevices: the request is recorded, and an empty queue answers as a cancelled
    // file dialog.
    std::optional<std::string> ChooseFile(const FileChoice& choice,
                                          const ConfigProperties*) override {
        fileRequests.push_back(choice);
        if (files.empty()) return std::nullopt;
        std::string f = files.front();
        files.pop_front();
        return f;
    }
    // The one proceed flag answers both this warning and the delete question.
    bool ConfirmCopyWarning(const std::string& text) override {
        warnings.push_back(text);
        return proceed;
    }
    bool ConfirmDelete() override {
        ++deleteAsked;
        return proceed;
    }
    std::optional<std::string> ChooseSetup(const CORVVirtualECU&) override { return setup; }
    // Keeps what the comment dialog would have shown, so the tests can check it, and returns the
    // scripted edit as the new comment.
    std::optional<std::string> EditComment(const std::string& device, const std::string& comment,
                                           const std::vector<PropertyRow>& rows,
                                           std::size_t capacity, const CORVStringTable*) override {
        infoDevice = device;
        shownComment = comment;
        shownRows = rows;
        shownCapacity = capacity;
        return edited;
    }

    // Consumed front to back, one entry per chooser the command opens, so the order in which the
    // tests queue choices must match the order in which the command asks.
    std::deque<std::optional<DeviceChoice>> choices;
    std::deque<std::string> files;
    std::vector<DeviceChoiceRequest> requests;
    std::vector<FileChoice> fileRequests;
    std::vector<std::string> warnings;
    bool proceed = true;
    int deleteAsked = 0;
    std::optional<std::string> edited;
    std::optional<std::string> setup;
    std::string infoDevice, shownComment;
    std::vector<PropertyRow> shownRows;
    std::size_t shownCapacity = 0;
};

// The progress window, noting what the services made it do.
class RecordingProgress : public CUICommsProgress {
  public:
    // Records the title and then lets the real window show itself, so visibility and percent text
    // still behave as in use.
    void Show(const std::string& title, const std::string& text) override {
        titles.push_back(title);
        CUICommsProgress::Show(title, text);
    }
    // Counts all updates and, separately, those that arrive while the window is visible; each done
    // and total pair is kept for the ordering checks.
    void Update(std::uint32_t done, std::uint32_t total, const std::string& text) override {
        ++updates;
        if (isVisible()) ++visibleUpdates;
        steps.emplace_back(done, total);
        CUICommsProgress::Update(done, total, text);
    }
    std::vector<std::string> titles;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> steps;  // done, total
    int updates = 0;
    int visibleUpdates = 0;
};

// Answers every question with OK or Yes and notes the captions.
class AgreeingPrompts : public SilentPrompts {
  public:
    // YesNo questions get Yes and everything else gets Ok, so a command never stops at a question;
    // the captions show which questions were asked.
    MessageAnswer message(const std::string&, const std::string& caption, MessageButtons buttons,
                          MessageIcon) override {
        captions.push_back(caption);
        return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    }
    std::vector<std::string> captions;
};

// The chosen devices, with the Other ChipFile flag cleared.
DeviceChoice Devices(std::vector<std::string> names) {
    return DeviceChoice{std::move(names), false};
}

QStringList ItemTexts(const QListWidget& list) {
    QStringList out;
    for (int i = 0; i < list.count(); ++i) out << list.item(i)->text();
    return out;
}

// Runs the command and discards RunCommand's result; the tests check the effects instead.
void Run(CORVFrameWindow& window, CommandId command) {
    window.RunCommand(command);
}

}  // namespace

class DeviceDialogsTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void deviceInfoOnSimulatedEcu();
    void copyEcuToNewChipfileShowsProgress();
    void progressWindowCoalescesWorkerUpdates();
    void chooserFiltersAndSelectionRules();
    void chipfileCommandsOnFiles();
    void setDefaultDataCopiesTheSetupMaps();

  private:
    std::string StartSimulator();
    std::unique_ptr<CORVFrameWindow> Window(Prompts& prompts, const std::string& port = {});
    std::string MakeChipfile(CORVVirtualECU& ecu, const std::string& file,
                             const std::string& comment);

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<EcuSimulator> m_simulator;
    SilentPrompts m_silent;
    // Shared with RegisterDeviceCommands, so the commands consult the same script object the test
    // fills in.
    std::shared_ptr<ScriptedUi> m_ui;
};

void DeviceDialogsTest::init() {
    QVERIFY(guitest::MakeTestHome(m_home, m_store));
    // A fresh ScriptedUi for each test, so queued choices, files and records never carry over from
    // one test to the next.
    m_ui = std::make_shared<ScriptedUi>();
}

void DeviceDialogsTest::cleanup() {
    // The simulator stops first, then the store, then the home directory it was using.
    m_simulator.reset();
    m_store.reset();
    m_home.reset();
}

std::string DeviceDialogsTest::StartSimulator() {
    const std::string program = FindSimulator();
    // An empty return means there is no ECU to test against, either because the program is missing
    // or because it did not start.
    if (program.empty()) return {};
    m_simulator = std::make_unique<EcuSimulator>();
    const std::string link = m_home->path().toStdString() + "/ecu";
    if (!m_simulator->Start(program, link)) return {};
    return link;
}

std::unique_ptr<CORVFrameWindow> DeviceDialogsTest::Window(Prompts& prompts,
                                                           const std::string& port) {
    // Without a port, the window starts a session with no run port set; such a window is still
    // used for the chipfile tests.
    auto window = std::make_unique<CORVFrameWindow>(*m_store, &prompts);
    if (!port.empty()) window->Document().SetRunPort(0, port);
    if (window->StartSession(false) != SessionResult::Started) return nullptr;
    // The device commands are registered only after the session has started, and they get the
    // shared script object.
    RegisterDeviceCommands(*window, m_ui);
    return window;
}

std::string DeviceDialogsTest::MakeChipfile(CORVVirtualECU& ecu, const std::string& file,
                                            const std::string& comment) {
    const std::string path = m_home->path().toStdString() + "/" + file;
    // Each step must succeed, namely creating the blank file, opening it as a device and writing
    // the optional comment; any failure returns an empty name.
    if (!CreateBlankChipfile(ecu, nullptr, path)) return {};
    TransferContext context;
    ChipfileEnvironment env;
    std::string name;
    if (!OpenChipfile(ecu, context, env, name, path, true)) return {};
    if (!comment.empty() && WriteDeviceComment(ecu, name, comment) != CommentResult::Done)
        return {};
    return name;
}

void DeviceDialogsTest::deviceInfoOnSimulatedEcu() {
    const std::string port = StartSimulator();
    if (port.empty()) QSKIP("calvora-ecusim is not built");
    guitest::RecordingPrompts prompts;
    auto window = Window(prompts, port);
    QVERIFY(window);
    CORVData_Device* device = window->Document().CurrentDevice();
    QVERIFY(device && device->connected);
    const std::string ecuName = device->displayName;
    QVERIFY(window->CommandEnabled(CommandId::DeviceInfo));

    // The first choice answers the Device Info chooser, and the second chooses where the edited
    // comment is written.
    m_ui->choices = {Devices({ecuName}), Devices({ecuName})};
    m_ui->edited = "Bench car, new injectors";
    Run(*window, CommandId::DeviceInfo);

    QCOMPARE(m_ui->requests.size(), std::size_t{2});
    QCOMPARE(QString::fromStdString(m_ui->requests[0].caption), QString(kSelectDevice));
    // The first request picks one device and offers Other; the second allows several targets and
    // carries the comment note.
    QVERIFY(!m_ui->requests[0].multiple && m_ui->requests[0].other);
    QCOMPARE(QString::fromStdString(m_ui->requests[1].caption), QString(kSelectDevices));
    QCOMPARE(QString::fromStdString(m_ui->requests[1].note), QString(kCommentTargetsNote));
    QVERIFY(m_ui->requests[1].multiple);
    QCOMPARE(m_ui->infoDevice, ecuName);
    // The simulated ECU's comment area is erased memory: an empty comment.
    QCOMPARE(QString::fromStdString(m_ui->shownComment), QString());
    QVERIFY(!m_ui->shownRows.empty());
    QCOMPARE(QString::fromStdString(m_ui->shownRows[0].field), QString(kRowIdentifier));
    QCOMPARE(m_ui->shownRows[0].value, device->identifier);
    // The demo configuration keeps a reserved field: its MOD stamp has a row.
    bool modRow = false;
    for (const PropertyRow& row : m_ui->shownRows) modRow = modRow || row.field == kRowModified;
    QVERIFY(modRow);
    // The box allows one character less than the comment area, leaving room for its zero byte.
    QCOMPARE(m_ui->shownCapacity,
             static_cast<std::size_t>(window->Document().ecu()->properties.chipCommentLength - 1));

    // The comment went to the ECU.
    std::string comment;
    // The comment is read back through the ECU, so it checks what was actually written, not what
    // the dialog returned.
    QCOMPARE(ReadDeviceComment(*window->Document().ecu(), ecuName, comment), CommentResult::Done);
    QCOMPARE(QString::fromStdString(comment), QString("Bench car, new injectors"));
    QVERIFY(prompts.messages.empty());

    // Leaving the second list with a changed comment asks first; No (the default) goes back to
    // the list, Yes drops the text.
    m_ui->requests.clear();
    // The queued nullopt leaves the target list with a changed comment; the No answer returns to
    // the list, where the third choice writes the comment.
    m_ui->choices = {Devices({ecuName}), std::nullopt, Devices({ecuName})};
    m_ui->edited = "Second owner";
    Run(*window, CommandId::DeviceInfo);
    // Three requests: the device, the list that was left, and the list shown again.
    QCOMPARE(m_ui->requests.size(), std::size_t{3});
    QCOMPARE(prompts.messages, std::vector<std::string>{kDiscardCommentText});
    QCOMPARE(ReadDeviceComment(*window->Document().ecu(), ecuName, comment), CommentResult::Done);
    QCOMPARE(QString::fromStdString(comment), QString("Second owner"));
    // An unchanged comment leaves without a question.
    prompts.messages.clear();
    // The edit equals the stored comment, so leaving the list asks nothing.
    m_ui->choices = {Devices({ecuName}), std::nullopt};
    m_ui->edited = "Second owner";
    Run(*window, CommandId::DeviceInfo);
    QVERIFY(prompts.messages.empty());
    window->close();
}

void DeviceDialogsTest::copyEcuToNewChipfileShowsProgress() {
    const std::string port = StartSimulator();
    if (port.empty()) QSKIP("calvora-ecusim is not built");
    RecordingProgress progress;
    ProgressWindowPrompts prompts(m_silent, progress);
    auto window = Window(prompts, port);
    QVERIFY(window);
    CORVVirtualECU& ecu = *window->Document().ecu();
    const std::string ecuName = window->Document().CurrentDevice()->displayName;

    const std::string chosen = m_home->path().toStdString() + "/copy";
    // The second choice names no device and sets Other, which leads to the file dialog and a new
    // chipfile.
    m_ui->choices = {Devices({ecuName}), DeviceChoice{{}, true}};
    // The name has no extension; the command adds .ecc, as the path checked below shows.
    m_ui->files = {chosen};

    // Timer events during the command show that the window kept handling its events.
    int ticks = 0;
    // A 5 ms timer counts ticks while the command runs; any tick proves that events were handled
    // during the transfer.
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start();
    Run(*window, CommandId::ChipfileCopyTo);
    ticker.stop();

    QCOMPARE(QString::fromStdString(m_ui->requests[1].caption), QString(kSelectTargets));
    QVERIFY(m_ui->warnings.empty());  // a new chipfile is not warned about
    const std::string path = chosen + ".ecc";
    QVERIFY(std::filesystem::exists(path));
    // A copied chipfile is exactly chipLength bytes long.
    QCOMPARE(std::filesystem::file_size(path), ecu.properties.chipLength);
    QVERIFY(ecu.FindDevice(ChipfileDeviceName(path)));

    QVERIFY(!progress.titles.empty());
    QCOMPARE(QString::fromStdString(progress.titles.front()), QString("Copying Data"));
    QVERIFY(progress.visibleUpdates > 0);
    // After the command the window is hidden again and still shows 100 %.
    QVERIFY(!progress.isVisible());
    QCOMPARE(progress.PercentText(), QString("100 %"));
    QVERIFY2(ticks > 0, "no events were handled during the transfer");
    // The bar starts empty and moves with the bytes: never backwards, with steps in between.
    QVERIFY(!progress.steps.empty());
    QCOMPARE(progress.steps.front().first, 0u);
    bool between = false;
    // Steps are compared only while the total stays the same, since a new stage may start over
    // with another total; between records any step strictly inside the range.
    for (std::size_t i = 1; i < progress.steps.size(); ++i) {
        const auto [done, total] = progress.steps[i];
        if (total == progress.steps[i - 1].second)
            QVERIFY2(done >= progress.steps[i - 1].first, "the progress went backwards");
        between = between || (done > 0 && done < total);
    }
    QVERIFY2(between, "the progress jumped from empty to full");

    // The chipfile holds what the ECU holds.
    std::vector<std::uint8_t> fromEcu, fromFile;
    // A return value of 0 means the image loaded; both images must match byte for byte.
    QCOMPARE(ecu.LoadDeviceImage(ecuName, fromEcu), 0);
    QCOMPARE(ecu.LoadDeviceImage(ChipfileDeviceName(path), fromFile), 0);
    QVERIFY(fromEcu == fromFile);
    window->close();
}

void DeviceDialogsTest::progressWindowCoalescesWorkerUpdates() {
    CUICommsProgress window;
    window.Show("Copying Data", "Loading data from the ECU...");
    QVERIFY(window.isVisible());
    QCOMPARE(window.size(), QSize(CUICommsProgress::kWidth, CUICommsProgress::kHeight));
    QCOMPARE(window.Text(), QString("Loading data from the ECU..."));
    // The refresh count is taken after Show, so only refreshes caused by the worker are counted.
    const int before = window.Refreshes();

    // The worker reports far faster than the window repaints.
    constexpr int kSteps = 2000;
    // The worker reports from a thread other than the GUI thread, 2000 steps as fast as it can.
    std::thread worker([&window] {
        for (int i = 1; i <= kSteps; ++i)
            window.Watcher().OnProgress(ProgressStage::Transfer, float{kSteps}, float(i));
    });
    // Events are pumped until the first refresh happens, then the worker is joined; the loop ends
    // only through that break.
    while (worker.joinable()) {
        QCoreApplication::processEvents();
        if (window.Refreshes() > before) {
            worker.join();
            break;
        }
    }
    // QTRY waits until the last step reaches the screen.
    QTRY_COMPARE(window.PercentText(), QString("100 %"));
    QCOMPARE(window.Percent(), 100);
    const int refreshes = window.Refreshes() - before;
    QVERIFY(refreshes >= 1);
    // Fewer refreshes than 1000, half the steps, show that updates were merged rather than painted
    // one by one.
    QVERIFY2(refreshes < kSteps / 2, qPrintable(QString::number(refreshes)));

    // The memory wait switches to the programming text.
    window.Watcher().OnProgress(ProgressStage::MemoryWait, 1000.0f, 250.0f);
    QTRY_COMPARE(window.Text(), QString(kProgrammingDataText));
    QCOMPARE(window.PercentText(), QString("25 %"));
    window.Close();
    QVERIFY(!window.isVisible());
}

void DeviceDialogsTest::chooserFiltersAndSelectionRules() {
    auto window = Window(m_silent);
    QVERIFY(window);
    CORVVirtualECU& ecu = *window->Document().ecu();
    // The window has no connected ECU, so the only devices are these two chipfiles.
    const std::string a = MakeChipfile(ecu, "a.ecc", "first file");
    const std::string b = MakeChipfile(ecu, "b.ecc", {});
    QVERIFY(!a.empty() && !b.empty());

    // A chooser that allows several items and offers Other ChipFile; the ECU is missing from it
    // because none is connected.
    CSelectDeviceDialog multiple(ecu, {kSelectTargets, true, true, true, true});
    QListWidget& list = *multiple.List();
    QCOMPARE(ItemTexts(list), QStringList({QString::fromStdString(a), QString::fromStdString(b),
                                           "Other ChipFile...", "CANCEL (Escape)"}));
    // Other ChipFile... cannot go with devices.
    list.item(2)->setSelected(true);
    list.item(0)->setSelected(true);
    list.setCurrentItem(list.item(0));
    // Making a device current deselects Other ChipFile, so the choice holds only the file a.
    QVERIFY(!list.item(2)->isSelected());
    // The description pane shows the comment of the current item.
    QVERIFY(multiple.Description().contains("first file"));
    std::optional<DeviceChoice> choice = multiple.Choice();
    QVERIFY(choice && !choice->other);
    QCOMPARE(choice->devices, std::vector<std::string>{a});
    list.clearSelection();
    // With only CANCEL selected, Choice() gives nothing, as a cancel would.
    list.item(3)->setSelected(true);
    QVERIFY(!multiple.Choice());

    // Chipfiles only, no Other ChipFile...; an ECU that is not connected is never listed.
    CSelectDeviceDialog closing(ecu, {kCloseChipfileCaption, false, true, false, true});
    // The three items are a, b and CANCEL, with no Other ChipFile entry.
    QCOMPARE(closing.List()->count(), 3);
    CSelectDeviceDialog ecusOnly(ecu, {kSelectDevice, true, false, true, false});
    // Only the two fixed items remain when chipfiles are left out and no ECU is connected.
    QCOMPARE(ItemTexts(*ecusOnly.List()), QStringList({"Other ChipFile...", "CANCEL (Escape)"}));

    // The file dialog's pane shows the chip comment.
    CORVFileDialog files({false, "Open", m_home->path().toStdString(), {}, {kChipfileFilter}},
                         &ecu.properties);
    // The information pane reads the chip comment from the file itself and adds the chipfile hint.
    files.ShowInformation(m_home->path() + "/a.ecc");
    QVERIFY(files.Information().contains("first file"));
    QVERIFY(files.Information().contains(QString(kChipfileHint)));

    // The comment box keeps room for the area's zero byte.
    CCommentDialog info(a, "old", {{kRowChipfilePath, "/x.ecc"}}, 5, nullptr);
    QCOMPARE(info.Properties()->topLevelItemCount(), 1);
    // Each newline becomes \r\n within the limit of 5 characters: "abc\r\n" fills it, so "defgh"
    // is dropped.
    info.SetComment("abc\ndefgh");
    QCOMPARE(info.Comment(), std::string("abc\r\n"));
    window->close();
}

void DeviceDialogsTest::chipfileCommandsOnFiles() {
    auto window = Window(m_silent);
    QVERIFY(window);
    CORVVirtualECU& ecu = *window->Document().ecu();
    const CommandRef close{CommandId::ChipfileClose};
    // Close is off while no chipfile is open.
    QVERIFY(!window->CommandEnabled(close));
    // Without a connected ECU the tune file commands are off.
    QVERIFY(!window->CommandEnabled(CommandId::SendChipfile));
    QVERIFY(!window->CommandEnabled(CommandId::LoadChipfile));

    const std::string a = MakeChipfile(ecu, "a.ecc", "source");
    const std::string b = MakeChipfile(ecu, "b.ecc", {});
    // Opening a chipfile turns Close on.
    QVERIFY(window->CommandEnabled(close));

    // Copy To an existing chipfile asks before overwriting; declining leaves it alone.
    m_ui->choices = {Devices({a}), Devices({b})};
    m_ui->proceed = false;
    // Copying onto an existing file shows the overwrite warning; with proceed false, the comment
    // of b stays as it was.
    Run(*window, CommandId::ChipfileCopyToButton);
    QCOMPARE(m_ui->warnings.size(), std::size_t{1});
    QVERIFY(QString::fromStdString(m_ui->warnings[0]).startsWith(kOverwriteWarning));
    std::string comment;
    QCOMPARE(ReadDeviceComment(ecu, b, comment), CommentResult::Done);
    QVERIFY(comment != "source");
    m_ui->choices = {Devices({a}), Devices({b})};
    m_ui->proceed = true;
    // The same copy through the other command, now allowed, carries the comment "source" into b.
    Run(*window, CommandId::ChipfileCopyTo);
    QCOMPARE(ReadDeviceComment(ecu, b, comment), CommentResult::Done);
    QCOMPARE(QString::fromStdString(comment), QString("source"));

    // Delete asks; No keeps the file and the device.
    const std::string bPath = ecu.FindDevice(b)->path;
    m_ui->choices = {Devices({b})};
    m_ui->proceed = false;
    Run(*window, CommandId::ChipfileDelete);
    QCOMPARE(m_ui->deleteAsked, 1);
    QVERIFY(std::filesystem::exists(bPath) && ecu.FindDevice(b));

    // Close removes the chosen chipfiles, not their files.
    m_ui->choices = {Devices({a, b})};
    // One chooser answer closes both files at once.
    Run(*window, CommandId::ChipfileClose);
    QVERIFY(!ecu.FindDevice(a) && !ecu.FindDevice(b));
    QVERIFY(std::filesystem::exists(bPath));
    QVERIFY(!window->CommandEnabled(close));

    // Open goes through the file dialog; a cancelled dialog opens nothing.
    m_ui->files = {bPath};
    Run(*window, CommandId::ChipfileOpen);
    QVERIFY(ecu.FindDevice(ChipfileDeviceName(bPath)));
    Run(*window, CommandId::ChipfileOpen);
    QCOMPARE(m_ui->fileRequests.size(), std::size_t{2});
    window->close();
}

void DeviceDialogsTest::setDefaultDataCopiesTheSetupMaps() {
    AgreeingPrompts prompts;
    auto window = Window(prompts);
    QVERIFY(window);
    CORVVirtualECU& ecu = *window->Document().ecu();

    CDefaultDataDialog dialog(ecu);
    QTreeWidget& tree = *dialog.Tree();
    QCOMPARE(tree.topLevelItemCount(), 1);
    QCOMPARE(tree.topLevelItem(0)->text(0), QString("Default Data"));
    // No setup is chosen until an item below the group is made current.
    QVERIFY(!dialog.Setup());
    tree.setCurrentItem(tree.topLevelItem(0)->child(0));
    QCOMPARE(dialog.Setup().value_or(""), std::string("BASE_CALIBRATION"));
    QVERIFY(dialog.Information().startsWith("Restores the base"));

    // The default chipfile: a pattern where the target is blank.
    const Settings& s = window->Document().settings();
    // The default chipfile is looked up in the working directory, with the default data directory
    // added when one is set.
    std::filesystem::path folder = s.workingDirectory;
    if (!s.defaultDataDirectory.empty()) folder /= s.defaultDataDirectory;
    std::filesystem::create_directories(folder);
    const std::string source = (folder / "510dm01a_base.ecc").string();
    {
        std::string bytes(static_cast<std::size_t>(ecu.properties.chipLength), '\0');
        // Each byte is the low byte of i*13 (i=20 gives 260, stored as 4), a pattern that differs
        // from a blank file so any copied map changes the target.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13);
        std::FILE* f = std::fopen(source.c_str(), "wb");
        QVERIFY(f);
        QCOMPARE(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    const std::string target = MakeChipfile(ecu, "target.ecc", {});
    QVERIFY(!target.empty());
    std::vector<std::uint8_t> before;
    QCOMPARE(ecu.LoadDeviceImage(target, before), 0);

    // ChooseSetup answers with this setup; the target chooser gets the one queued device.
    m_ui->setup = "BASE_CALIBRATION";
    m_ui->choices = {Devices({target})};
    Run(*window, CommandId::SetDefaultData);
    QCOMPARE(QString::fromStdString(m_ui->requests.back().caption), QString(kSelectTarget));
    // The overwrite question was asked and, through AgreeingPrompts, answered Yes.
    QVERIFY(std::find(prompts.captions.begin(), prompts.captions.end(),
                      std::string(kOverwriteMapsCaption)) != prompts.captions.end());
    std::vector<std::uint8_t> after;
    QCOMPARE(ecu.LoadDeviceImage(target, after), 0);
    // The target's image changed, which shows that maps were copied into it.
    QVERIFY(after != before);
    // The default chipfile was opened for the copy only.
    QVERIFY(!ecu.FindDevice(ChipfileDeviceName(source)));
    window->close();
}

CALVORA_GUI_TEST(DeviceDialogsTest)
#include "DeviceDialogsTest.moc"
