// Preferences and Background under the offscreen platform: values survive OK and a new session,
// Cancel keeps everything as it was, and the page view paints the background the settings give.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <functional>
#include <memory>

#include "GuiTestHome.h"
#include "GuiTestMain.h"
#include "GuiTestPrompts.h"
#include "app/FirstRun.h"
#include "app/Preferences.h"
#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "gui/options/OptionsCommands.h"
#include "gui/options/PreferencesSheet.h"
#include "gui/shell/BackgroundDialog.h"
#include "gui/shell/CORVFrameWindow.h"
#include "gui/shell/PageView.h"
#include "platform/AtomicFile.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"

using namespace calvora;

namespace {

using guitest::RecordingPrompts;

// Runs a command and hands each modal dialog it opens to handle (which must close it).
QStringList RunWithDialogs(CORVFrameWindow& window, CommandId command,
                           const std::function<void(QWidget*)>& handle) {
    // Polls every 10 ms for the active modal widget. This works only while RunCommand is spinning
    // a nested modal loop. Each new dialog is recorded by its object name and handed over once.
    // last is a QPointer, so it turns null when a closed dialog is deleted, and a later dialog at
    // the same address still counts as new.
    QStringList seen;
    QPointer<QWidget> last;
    QElapsedTimer handled;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (modal == last) {
            // A handler that failed before closing its dialog must not hang the test.
            if (handled.elapsed() > 5000) qobject_cast<QDialog*>(modal)->reject();
            return;
        }
        last = modal;
        handled.start();
        seen << modal->objectName();
        handle(modal);
    });
    poll.start();
    window.RunCommand(command);
    poll.stop();
    return seen;
}

// Finds a child by object name at any depth. A missing name is logged with a warning, and null is
// returned.
template <typename T>
T* Child(QWidget* parent, const char* name) {
    T* child = parent->findChild<T*>(QString::fromLatin1(name));
    if (!child) qWarning("no child %s", name);
    return child;
}

// Returns the file's bytes as ReadWholeFile leaves them, so a before and after comparison checks
// the whole file byte for byte.
std::string ReadFile(const std::string& path) {
    std::string bytes;
    ReadWholeFile(path, bytes);
    return bytes;
}

// A bitmap file of one colour.
QString WriteBitmap(const QString& folder, const char* name, int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = folder + "/" + name;
    if (!image.save(path, "BMP")) qWarning("could not write %s", qPrintable(path));
    return path;
}

// A page source that always reports the same fixed view state, enough for the view to paint the
// page background.
class OnePage : public PageViewSource {
  public:
    PageViewState ViewState() const override { return {true, 1, "", false}; }
};

}  // namespace

class PreferencesTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void okKeepsEveryPageAcrossSessions();
    void cancelChangesNothing();
    void canPageWithoutDriver();
    void backgroundDialogStoresAndViewPaints();
    void paintBackgroundModes();

  private:
    std::unique_ptr<CORVFrameWindow> StartWindow();
    std::string ControlFile() const;

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<SettingsStore> m_store;
    RecordingPrompts m_prompts;
};

// Every test function starts from a fresh temporary home and settings store, with no prompts
// recorded.
void PreferencesTest::init() {
    QVERIFY(guitest::MakeTestHome(m_home, m_store));
    m_prompts.messages.clear();
}

void PreferencesTest::cleanup() {
    // The store is released before the temporary folder it lives in is removed.
    m_store.reset();
    m_home.reset();
}

// Builds a frame window on the test store and the recording prompts. A session that fails to start
// is only warned about, and the test's own checks catch what follows.
std::unique_ptr<CORVFrameWindow> PreferencesTest::StartWindow() {
    auto window = std::make_unique<CORVFrameWindow>(*m_store, &m_prompts);
    if (window->StartSession(false) != SessionResult::Started) qWarning("session did not start");
    return window;
}

// Reads the saved settings through a new store, as a later run would, to find the control file in
// the working directory.
std::string PreferencesTest::ControlFile() const {
    Settings s;
    SettingsStore store;
    LoadSettings(store, s);
    return WorkingFile(s.workingDirectory, kControlFileName);
}

void PreferencesTest::okKeepsEveryPageAcrossSessions() {
    // Searching on, so the channel boxes can be changed whatever the USB access here; a saved
    // data window state that "Clear Map State History" is to forget.
    {
        Settings s;
        LoadSettings(*m_store, s);
        // CAN searching is saved as on beforehand, so the channel boxes are enabled whatever the
        // CAN driver access.
        s.canPorts = kCanSearchEnabled;
        s.mapBaudRate = 19200;
        QVERIFY(SaveSettings(*m_store, s));
        QVERIFY(WriteControlStates(WorkingFile(s.workingDirectory, kControlFileName),
                                   {{"ORVAXMapEditor", "Fuel Map", "window state", true}}));
    }
    auto window = StartWindow();
    const QStringList seen = RunWithDialogs(*window, CommandId::Preferences, [](QWidget* modal) {
        auto* sheet = qobject_cast<PreferencesSheet*>(modal);
        QVERIFY(sheet);
        auto* baud = Child<QComboBox>(sheet, "mapBaudRate");
        baud->setCurrentIndex(baud->findText("57600"));
        Child<QCheckBox>(sheet, "com3")->setChecked(true);
        Child<QCheckBox>(sheet, "can2")->setChecked(true);
        // Sets colour slot 4 directly. On OK it is saved as a control state, not in the settings.
        sheet->SetColour(4, 0x00123456);
        Child<QCheckBox>(sheet, "prioritiseEC2")->setChecked(true);
        Child<QCheckBox>(sheet, "dataWindowsNotOnTop")->setChecked(true);
        Child<QLineEdit>(sheet, "lastECCDirectory")->setText("/srv/tunes");
        // Clearing the map-state history is only acted on when OK is pressed; Cancel undoes it, as
        // cancelChangesNothing shows.
        Child<QPushButton>(sheet, "clearMapStateHistory")->click();
        sheet->accept();
    });
    QCOMPARE(seen, QStringList({"preferencesSheet"}));
    const std::vector<std::string> expected = {
        std::string(kMapStatesResetText), std::string(kRestartText), std::string(kCanRestartText)};
    // The map-state message comes first, then the restart messages for the changed settings, in
    // this order.
    QCOMPARE(m_prompts.messages, expected);
    window->close();

    // On disk, read as the next run reads it.
    SettingsStore reread;
    Settings s;
    QVERIFY(LoadSettings(reread, s));
    QCOMPARE(s.mapBaudRate, 57600u);
    // com3 is bit 0x4 of the twelve port bits, and every other port bit stays off.
    QCOMPARE(s.commPorts & 0xFFFu, 0x4u);
    // The search flag is kept, and can2 adds bit 0x2.
    QCOMPARE(s.canPorts, kCanSearchEnabled | 0x2u);
    QVERIFY(s.prioritiseEC2);
    QCOMPARE(s.properties & 0xDu, 0x1u);
    QCOMPARE(s.lastECCDirectory, std::string("/srv/tunes"));
    std::vector<CORVData_ControlState> states;
    QVERIFY(ReadControlStates(WorkingFile(s.workingDirectory, kControlFileName), states));
    QCOMPARE(states.size(), std::size_t(1));  // the window state is gone, the colour is new
    QCOMPARE(states[0].command, std::string("set current line colour"));
    // The colour is stored as its decimal text.
    QCOMPARE(states[0].value, std::to_string(0x00123456));

    // A new session shows the same values.
    auto again = StartWindow();
    PreferenceValues shown;
    RunWithDialogs(*again, CommandId::Preferences, [&](QWidget* modal) {
        auto* sheet = qobject_cast<PreferencesSheet*>(modal);
        QVERIFY(sheet);
        shown = sheet->Values();
        // Rejected, so reading the values back changes nothing.
        sheet->reject();
    });
    QCOMPARE(shown.mapBaudRate, 57600u);
    QVERIFY(shown.comPorts[2] && shown.canSearch && shown.canChannels[1]);
    QCOMPARE(shown.colours[4], std::optional<std::uint32_t>(0x00123456u));
    QVERIFY(shown.prioritiseEC2 && shown.dataWindowsNotOnTop);
    QCOMPARE(shown.lastECCDirectory, std::string("/srv/tunes"));
}

void PreferencesTest::cancelChangesNothing() {
    auto window = StartWindow();
    const std::string control = ControlFile();
    // Two saved control states, written after the session started, so a cleared history would
    // change this file.
    QVERIFY(WriteControlStates(control, {{"ORVAXMapEditor", "set graph back colour", "5", false},
                                         {"ORVAXMapEditor", "Fuel Map", "window state", true}}));
    // Saved first, so the settings file on disk matches the in-memory settings before the snapshot
    // is taken.
    window->Document().SaveSettings();
    const Settings before = window->Document().settings();
    const std::string settingsFile = ReadFile(m_store->path());
    const std::string controlFile = ReadFile(control);
    // Prompts from starting the window are dropped, so only the dialog's prompts are compared.
    m_prompts.messages.clear();

    RunWithDialogs(*window, CommandId::Preferences, [](QWidget* modal) {
        auto* sheet = qobject_cast<PreferencesSheet*>(modal);
        QVERIFY(sheet);
        auto* baud = Child<QComboBox>(sheet, "mapBaudRate");
        baud->setCurrentIndex(baud->findText("4800"));
        // Toggles com1 whatever its current state, so there is always a change for Cancel to undo.
        Child<QCheckBox>(sheet, "com1")->setChecked(!Child<QCheckBox>(sheet, "com1")->isChecked());
        Child<QCheckBox>(sheet, "autoConfigure")->setChecked(true);
        sheet->SetColour(0, 0x00FFFFFF);
        Child<QPushButton>(sheet, "clearMapStateHistory")->click();
        sheet->reject();
    });
    QCOMPARE(window->Document().settings().mapBaudRate, before.mapBaudRate);
    QCOMPARE(window->Document().settings().commPorts, before.commPorts);
    QCOMPARE(window->Document().settings().autoConfigure, before.autoConfigure);
    // Both files must match byte for byte: Cancel leaves the history and the colours unwritten.
    QCOMPARE(ReadFile(m_store->path()), settingsFile);
    QCOMPARE(ReadFile(control), controlFile);
    // Only the clear button's own message; no restart messages.
    QCOMPARE(m_prompts.messages, std::vector<std::string>({std::string(kMapStatesResetText)}));
}

void PreferencesTest::canPageWithoutDriver() {
    CORVStringTable strings;
    FillEnglishStrings(strings);
    // Values built by hand and passed in. The sheet must give back exactly these.
    PreferenceValues values;
    values.mapBaudRate = 19200;
    values.maxPacketSize = 4096;
    // The second argument says whether a CAN driver is there. Without one the sheet adds the
    // missing-driver label and disables every CAN box.
    PreferencesSheet sheet(values, false, strings, m_prompts);
    auto* missing = Child<QLabel>(&sheet, "canDriverMissing");
    QVERIFY(missing);
    QCOMPARE(missing->text(), QString::fromLatin1(kCanDriverMissingText.data()));
    QVERIFY(!Child<QCheckBox>(&sheet, "canSearch")->isEnabled());
    // CAN channels 1 to 7 are all disabled.
    for (int i = 1; i <= 7; ++i)
        QVERIFY(!Child<QCheckBox>(&sheet, qPrintable(QString("can%1").arg(i)))->isEnabled());
    QCOMPARE(sheet.Values(), values);

    PreferencesSheet withDriver(values, true, strings, m_prompts);
    QVERIFY(!withDriver.findChild<QLabel*>("canDriverMissing"));
    // With a driver, the channel boxes are enabled only while searching is checked.
    QVERIFY(!Child<QCheckBox>(&withDriver, "can4")->isEnabled());
    Child<QCheckBox>(&withDriver, "canSearch")->setChecked(true);
    QVERIFY(Child<QCheckBox>(&withDriver, "can4")->isEnabled());
    // The packet size box is hidden but still holds its value.
    QVERIFY(!Child<QComboBox>(&withDriver, "maxPacketSize")->isVisibleTo(&withDriver));
    QCOMPARE(withDriver.Values().maxPacketSize, 4096u);
}

void PreferencesTest::backgroundDialogStoresAndViewPaints() {
    auto window = StartWindow();
    const QString bitmap = WriteBitmap(m_home->path(), "back.bmp", 4, 4, Qt::red);
    QCOMPARE(BackgroundDialog::BitmapFilter(), QString("Windows Bitmaps (*.bmp);;All Files (*.*)"));
    // Set in memory only, so the dialog must start from the window's current settings.
    window->Document().settings().backgroundColour = 0x00010203;
    const QStringList seen = RunWithDialogs(*window, CommandId::Background, [&](QWidget* modal) {
        auto* dialog = qobject_cast<BackgroundDialog*>(modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->Colour(), 0x00010203u);
        // Restoring puts back kDefaultBackgroundColour in place of 0x00010203, as the reread
        // settings show.
        Child<QPushButton>(dialog, "restoreColour")->click();
        Child<QLineEdit>(dialog, "bitmapFile")->setText(bitmap);
        // alignment1 is stored as backgroundState 1.
        Child<QRadioButton>(dialog, "alignment1")->setChecked(true);
        dialog->accept();
    });
    QCOMPARE(seen, QStringList({"backgroundDialog"}));
    SettingsStore reread;
    Settings s;
    QVERIFY(LoadSettings(reread, s));
    QCOMPARE(s.backgroundColour, kDefaultBackgroundColour);
    QCOMPARE(QString::fromStdString(s.backgroundBitmap), bitmap);
    QCOMPARE(s.backgroundState, std::uint16_t(1));

    // The page view is the central widget; with no page it paints the button shadow, with a
    // page the tiled bitmap over the colour.
    auto* view = qobject_cast<CCalvora5View*>(window->centralWidget());
    QVERIFY(view);
    // The window's layout decides the view's size; the tiles must reach its far corner.
    window->resize(640, 480);
    // With no source set, the view paints the palette's Dark colour, as the centre pixel shows.
    QImage empty = view->grab().toImage();
    QVERIFY(empty.width() > 8 && empty.height() > 8);
    QCOMPARE(empty.pixelColor(empty.width() / 2, empty.height() / 2).rgb(),
             view->palette().color(QPalette::Dark).rgb());
    OnePage page;
    view->SetSource(&page);
    const QImage tiled = view->grab().toImage();
    // The far corner pixel is red only if the 4 × 4 tiles reach the view's last row and column.
    QCOMPARE(tiled.pixelColor(tiled.width() - 1, tiled.height() - 1).rgb(), QColor(Qt::red).rgb());
    // Cleared before page is destroyed, since the view keeps a pointer to its source and page goes
    // first.
    view->SetSource(nullptr);
}

void PreferencesTest::paintBackgroundModes() {
    const QString red = WriteBitmap(m_home->path(), "red.bmp", 10, 6, Qt::red);
    // 0x00FF0000 is blue in 0x00BBGGRR.
    const QColor fill = ColourFromRef(0x00FF0000);  // blue in 0x00BBGGRR
    struct Case {
        const char* what;
        BitmapMode mode;
        QString file;
        QPoint redAt;   // a point the bitmap covers (or (-1,-1))
        QPoint fillAt;  // a point left to the fill
    };
    // The target is 100 × 80 and the bitmap 10 × 6. Tiled: 80/6 leaves a part tile, and it must
    // still cover (99, 79). Centred: the offset is ((100-10)/2, (80-6)/2) = (45, 37), so the
    // bitmap spans x 45–54 and y 37–42, leaving (44, 40) and (45, 36) to the fill.
    const Case cases[] = {
        {"tiled covers the last partial tile", BitmapMode::Tiled, red, {99, 79}, {-1, -1}},
        {"centred", BitmapMode::Centred, red, {50, 40}, {44, 40}},
        {"centred, top-left by integer halving", BitmapMode::Centred, red, {45, 37}, {45, 36}},
        {"stretched", BitmapMode::Stretched, red, {0, 0}, {-1, -1}},
        {"unreadable file draws only the fill",
         BitmapMode::Stretched,
         m_home->path() + "/missing.bmp",
         {-1, -1},
         {50, 40}},
    };
    for (const Case& c : cases) {
        QImage target(100, 80, QImage::Format_RGB32);
        target.fill(Qt::black);
        {
            // The painter is scoped, so it finishes before any pixel is read.
            QPainter painter(&target);
            BackgroundPlan plan{BackgroundFill::Colour, 0x00FF0000, c.file.toStdString(), c.mode};
            PaintBackground(painter, target.size(), plan, QPalette());
        }
        if (c.redAt.x() >= 0) QVERIFY2(target.pixelColor(c.redAt) == QColor(Qt::red), c.what);
        if (c.fillAt.x() >= 0) QVERIFY2(target.pixelColor(c.fillAt) == fill, c.what);
    }
}

CALVORA_GUI_TEST(PreferencesTest)
#include "PreferencesTest.moc"
