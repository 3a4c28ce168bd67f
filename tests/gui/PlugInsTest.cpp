// The display and frame plug-ins, fed as a parameter group feeds them: a described parameter and
// a data buffer owned here. What they show follows the cells through the scales; watches recolour
// them; settings survive the state text; the switch and the frame report to their hosts.
// Also saves artifacts/plugins.png (every plug-in showing a value) for people to look at.

#include <QDir>
#include <QPainter>
#include <QtTest>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "GuiTestMain.h"
#include "gui/pages/plugins/Displays.h"
#include "gui/pages/plugins/PlugInRegistry.h"
#include "pages/PanelDrag.h"
#include "pages/PlugIns.h"
#include "pages/Watches.h"

using namespace calvora;

namespace {

// A parameter's buffer as the pool holds it: cells most significant byte first, under a lock.
struct FedParameter {
    // The cell bytes, the mark bytes and a change counter. SetCell bumps tick after every write,
    // so a reader can tell that a new value arrived.
    std::vector<std::uint8_t> data, marks;
    std::atomic<std::uint32_t> tick{0};
    std::uint32_t flags = 0;
    std::string device = "ECU 1";
    // Guards data. SetCell holds it while it rewrites the bytes, and Bind hands it to the plug-in
    // with the buffer.
    std::mutex lock;
    // The cell width. Describe and DescribeStates set it before binding, so it always matches the
    // width given to SetLayout.
    std::uint16_t bytes = 2;

    // Writes raw into bytes cells, most significant byte first. For bytes = 2 and raw = 0x1234,
    // data becomes {0x12, 0x34}; bits above the width are dropped. The counter is bumped inside
    // the lock, so a reader that sees the new tick also sees the full value.
    void SetCell(std::uint64_t raw) {
        std::lock_guard guard(lock);
        data.assign(bytes, 0);
        for (std::uint16_t i = 0; i < bytes; ++i)
            data[i] = static_cast<std::uint8_t>(raw >> (8 * (bytes - 1 - i)));
        ++tick;
    }
    // Hands the plug-in pointers to this struct's own fields, so the struct must stay where it is
    // while bound. If the buffer is still shorter than the cell width, it is zeroed first so the
    // plug-in never reads a short buffer.
    void Bind(IORVParameterInterface& p) {
        if (data.size() < bytes) SetCell(0);
        p.SetData(0, &data, &marks, &tick, &flags, &device, &lock);
    }
};

// The numeric side of a description. minimum and maximum scale the raw cell; the display fields
// set the range that gauges and plotters draw, here 0 to 8000 in steps of 1000.
struct Numeric {
    std::uint16_t bytes = 2;
    bool isSigned = false;
    float minimum = 0, maximum = 65535;
    float displayMinimum = 0, displayMaximum = 8000, displayInterval = 1000, displayPoints = 8;
    std::uint16_t precision = 0;
    std::string units = "rpm";
};

// Describes a numeric parameter in the order a group feeds it: identity, layout, scaling, units,
// ranges, then the data. fed.bytes is set first, so Bind sizes the buffer to the layout's width.
void Describe(IORVParameterInterface& p, FedParameter& fed, const Numeric& n) {
    fed.bytes = n.bytes;
    p.SetIdentity(0, "Engine", "Speed", "", "Crankshaft speed", 0, false, false);
    p.SetLayout(0, 1, n.bytes, 2, n.isSigned, false, 0, 1, n.precision, 0x0401);
    p.SetPrescale(0, false, 0, 0);
    p.SetUnits(0, n.units, n.precision);
    p.SetScaleRange(0, n.minimum, n.maximum, 0, 0);
    p.SetDisplayRange(0, n.displayMinimum, n.displayMaximum, n.displayInterval, n.displayPoints);
    p.SetDimensions(0, 0);
    fed.Bind(p);
}

// Off / On / Auto on the low two bits of a one-byte cell.
void DescribeStates(IORVParameterInterface& p, FedParameter& fed) {
    // A one-byte cell, so SetCell writes one byte.
    fed.bytes = 1;
    p.SetIdentity(0, "Fuel", "Pump Mode", "", "", 0, false, false);
    p.SetLayout(0, 1, 1, 2, false, false, 1, 1, 0, 0x0401);
    p.SetPrescale(0, false, 0, 0);
    p.SetStates(0, 3, {"Off", "On", "Auto"}, {0x03, 0x03, 0x03}, {0, 1, 2});
    p.SetStateColours(0, false, {});
    p.SetDimensions(0, 0);
    fed.Bind(p);
}

// Turns the watches into the plug-in's own command and argument pairs and sends each one. Every
// command must be accepted, and a rejected one is reported by name.
void SendWatches(DisplayPlugIn& display, const std::vector<CORVData_Watch>& watches) {
    std::string result;
    for (const auto& [command, argument] : WatchCommands(watches))
        QVERIFY2(display.ExecuteCommand(command, argument, result), command.c_str());
}

// A display host that records what the plug-in reports: every changed key in order, and a count of
// the OnModified(true) calls only.
struct DisplayHost : IORVDisplayOUT1 {
    std::vector<int> changes;
    int modified = 0;
    void OnContextMenu(int, int) override {}
    void OnKeyDown(int) override {}
    void OnKeyUp(int) override {}
    void OnModified(bool m) override { modified += m ? 1 : 0; }
    void OnChange(int key) override { changes.push_back(key); }
    void OnIndexingChanged() override {}
    void OnReformat() override {}
};

// Records each frame callback as one line of text, so a test can compare the whole sequence of
// calls at once. A begin of true is recorded as "select 1".
struct FrameHost : IORVPanelFrameOUT1 {
    QStringList calls;
    void OnSelect(bool begin) override { calls << QString("select %1").arg(begin); }
    void OnResize(int edges) override { calls << QString("resize %1").arg(edges); }
    void OnClose() override { calls << "close"; }
    void OnToggleAnchor() override { calls << "anchor"; }
};

// Creates by class name and downcasts. It yields null when the name is unknown or when the made
// plug-in is not a T; in that case the unique_ptr deletes what was made.
template <typename T>
std::unique_ptr<T> Create(const char* name) {
    std::unique_ptr<DisplayPlugIn> made = CreateDisplayPlugIn(name, nullptr);
    if (!dynamic_cast<T*>(made.get())) return nullptr;
    // Released only after the dynamic_cast check, so ownership passes to the T pointer without a
    // second delete.
    return std::unique_ptr<T>(static_cast<T*>(made.release()));
}

}  // namespace

class PlugInsTest : public QObject {
    Q_OBJECT

  private slots:
    void registryCreatesByClassName();
    void alphanumericShowsTheDecodedCell_data();
    void alphanumericShowsTheDecodedCell();
    void gaugesFollowTheCellAndClampOutsideTheRange();
    void refreshesFromAnotherThreadCoalesce();
    void watchesRecolourAndFlash();
    void stateTextRoundTrips_data();
    void stateTextRoundTrips();
    void plotterTracesTheValue();
    void switchShowsTheStateAndReportsTheClickedKey();
    void framePressesReachTheHost_data();
    void framePressesReachTheHost();
    void screenshotOfEveryPlugIn();
};

// Checks every registry record. The display factory makes exactly the records that are neither
// frames nor map or matrix editors, and the frame factory makes only frames.
void PlugInsTest::registryCreatesByClassName() {
    for (const CORVData_AXCRecord& record : kPlugIns) {
        const std::string name = record.name;
        const bool frame = std::string(record.kind) == "FRAME";
        const bool editor = record.mapEditor || record.matrixEditor;
        QCOMPARE(CreateDisplayPlugIn(name, nullptr) != nullptr, !frame && !editor);
        QCOMPARE(CreateFramePlugIn(name, nullptr) != nullptr, frame);
    }
    QVERIFY(!CreateDisplayPlugIn("ORVAXNothing", nullptr));
    // A display name asked of the frame factory gives null, so the two factories do not cross
    // over.
    QVERIFY(!CreateFramePlugIn("ORVAXBarGraph", nullptr));
    QVERIFY(Create<FullDialPlugIn>("ORVAXFullDial"));

    // The display sits inside the frame by the frame's insets.
    PanelFramePlugIn frame(nullptr);
    // The frame's own insets on each side; the expected rectangle below is built from them.
    int l, t, r, b;
    frame.GetFrameInsets(l, t, r, b);
    // The display rect is the frame rect shrunk by the insets. With left and right insets of 4, a
    // width of 120 leaves 112 at x = 104.
    QCOMPARE(DisplayRectInFrame(QRect(100, 50, 120, 90), &frame),
             QRect(100 + l, 50 + t, 120 - l - r, 90 - t - b));
    QCOMPARE(DisplayRectInFrame(QRect(100, 50, 120, 90), nullptr), QRect(100, 50, 120, 90));
    // A 4 × 4 frame is smaller than its insets, and the result is clamped to an empty size rather
    // than a negative one.
    QCOMPARE(DisplayRectInFrame(QRect(0, 0, 4, 4), &frame).size(), QSize(0, 0));
}

void PlugInsTest::alphanumericShowsTheDecodedCell_data() {
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<float>("minimum");
    QTest::addColumn<float>("maximum");
    QTest::addColumn<int>("precision");
    QTest::addColumn<quint64>("raw");
    QTest::addColumn<QString>("shown");
    // 0x1234 read as two big-endian bytes is 4660. The scale 0 to 65535 spans the raw range, so
    // the value shows unchanged.
    QTest::newRow("two bytes, most significant first") << 2 << false << 0.f << 65535.f << 0 << quint64(0x1234) << "4660";
    // 0xFF as a signed byte is -1, and -128 to 127 spans the signed range, so -1 shows.
    QTest::newRow("signed byte -1") << 1 << true << -128.f << 127.f << 0 << quint64(0xFF) << "-1";
    // minimum is 100 and maximum is 0, so raw 0 maps to 100. Precision 1 gives one decimal place.
    QTest::newRow("falling scale") << 1 << false << 100.f << 0.f << 1 << quint64(0) << "100.0";
    // 0x80 is 128 of 0 to 255, and on a 0 to 2.55 scale that is 1.28, shown with two decimals.
    QTest::newRow("precision 2") << 1 << false << 0.f << 2.55f << 2 << quint64(0x80) << "1.28";
}

void PlugInsTest::alphanumericShowsTheDecodedCell() {
    QFETCH(int, bytes);
    QFETCH(bool, isSigned);
    QFETCH(float, minimum);
    QFETCH(float, maximum);
    QFETCH(int, precision);
    QFETCH(quint64, raw);
    QFETCH(QString, shown);

    auto display = Create<BasicDisplayPlugIn>("ORVAXBasicDisplay");
    QVERIFY(display);
    // Before any parameter is bound, the display shows its placeholder text.
    QCOMPARE(display->DisplayedText(), QString("---"));  // nothing bound yet
    FedParameter fed;
    Numeric n;
    n.bytes = static_cast<std::uint16_t>(bytes);
    n.isSigned = isSigned;
    n.minimum = minimum;
    n.maximum = maximum;
    n.precision = static_cast<std::uint16_t>(precision);
    Describe(*display, fed, n);
    fed.SetCell(raw);
    display->Refresh(0);
    // QTRY keeps the event loop running, because the refreshed text may reach the display only
    // after a turn of the loop.
    QTRY_COMPARE(display->DisplayedText(), shown);
}

void PlugInsTest::gaugesFollowTheCellAndClampOutsideTheRange() {
    auto bar = Create<BarGraphPlugIn>("ORVAXBarGraph");
    auto dial = Create<FullDialPlugIn>("ORVAXFullDial");
    QVERIFY(bar && dial);
    FedParameter fed;  // one buffer shared by both, as the pool shares it
    Numeric n;         // raw = rpm, display range 0 … 8000
    Describe(*bar, fed, n);
    // Describing the dial rebinds the same buffer and sets the same width again, so the bar's
    // binding still holds.
    Describe(*dial, fed, n);

    struct Case { std::uint64_t raw; float fraction; const char* text; };
    for (const Case& c : {Case{2000, 0.25f, "2000"}, Case{9000, 1.0f, "9000"}, Case{6000, 0.75f, "6000"}}) {
        fed.SetCell(c.raw);
        bar->Refresh(0);
        dial->Refresh(0);
        QTRY_COMPARE(bar->Current().text, std::string(c.text));
        QTRY_COMPARE(dial->Current().text, std::string(c.text));
        QCOMPARE(bar->FillFraction(), c.fraction);
        QCOMPARE(dial->NeedleFraction(), c.fraction);
        // The needle sweeps 270 degrees from 225. A fraction of 0.25 gives 157.5 degrees and 1.0
        // gives -45.
        QCOMPARE(dial->NeedleAngle(), 225.0 - 270.0 * c.fraction);
        // Current().fraction stays unclamped (9000/8000 = 1.125); only the drawn fill and the
        // needle are clamped.
        if (c.raw == 9000) QVERIFY(bar->Current().fraction > 1);  // beyond the range: clamped
    }

    // Unbound: no value, the needle rests at the start.
    dial->SetData(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    QTRY_VERIFY(!dial->Current().present);
    QCOMPARE(dial->NeedleFraction(), 0.0f);
}

void PlugInsTest::refreshesFromAnotherThreadCoalesce() {
    auto display = Create<BasicDisplayPlugIn>("ORVAXBasicDisplay");
    FedParameter fed;
    Describe(*display, fed, Numeric{});
    display->resize(120, 70);
    // The widget is shown and exposed, so that real paint events occur for the filter below to
    // count.
    display->show();
    QVERIFY(QTest::qWaitForWindowExposed(display.get()));
    QCoreApplication::processEvents();

    // A worker writes cells and notifies many times; the display ends on the last value.
    std::thread worker([&] {
        for (std::uint64_t v = 1; v <= 2000; ++v) {
            fed.SetCell(v);
            display->Refresh(0);
        }
    });
    worker.join();
    QTRY_COMPARE(display->DisplayedText(), QString("2000"));

    // Many notifications between two turns of the event loop cost one repaint.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    display->installEventFilter(&counter);
    // A repaint still queued from the worker's burst would otherwise be counted against the 500
    // refreshes.
    QTest::qWait(40);  // let any repaint already under way finish
    counter.paints = 0;
    fed.SetCell(3000);
    // One cell change and 500 notifications with no event-loop turn between them.
    for (int i = 0; i < 500; ++i) display->Refresh(0);
    QTRY_COMPARE(display->DisplayedText(), QString("3000"));
    QTRY_VERIFY(counter.paints >= 1);
    // The wait lets any extra repaint arrive, so that the count of exactly one proves the 500
    // refreshes were merged into one.
    QTest::qWait(40);
    QCOMPARE(counter.paints, 1);
    // counter is destroyed before the display, so the filter must come off first.
    display->removeEventFilter(&counter);
}

void PlugInsTest::watchesRecolourAndFlash() {
    auto bar = Create<BarGraphPlugIn>("ORVAXBarGraph");
    FedParameter fed;
    Describe(*bar, fed, Numeric{});
    // The bar's own colours, kept so the test can check they come back once the watch is no longer
    // triggered.
    const QColor ownFill = bar->FillColour(), ownBack = bar->Background();

    // Over 6500 rpm: red bar on a dark red face, and the message instead of the value.
    CORVData_Watch over;
    // insideRange is false with 0 to 6500, so the watch triggers on values outside that range,
    // such as 7000.
    over.insideRange = false;
    over.rangeMinimum = 0;
    over.rangeMaximum = 6500;
    over.primaryBack = 0x000000;
    over.primaryFore = 0xFFFFFF;
    over.secondaryBack = 0x000040;  // 0x00BBGGRR
    // In 0x00BBGGRR, 0x0000FF is red (255, 0, 0) and 0x000040 is the dark red (0x40, 0, 0) checked
    // below.
    over.secondaryFore = 0x0000FF;
    over.mode = CORVData_Watch::Secondary;
    over.doMessage = true;
    over.message = "OVER REV";
    SendWatches(*bar, {over});
    QCOMPARE(bar->Watches().size(), std::size_t(1));
    // The watch read back equals the one sent, so every field went through the commands and came
    // back.
    QCOMPARE(bar->Watches()[0], over);

    fed.SetCell(7000);
    bar->Refresh(0);
    QTRY_VERIFY(bar->Look().triggered);
    QCOMPARE(bar->FillColour(), QColor(255, 0, 0));
    QCOMPARE(bar->Background(), QColor(0x40, 0, 0));
    QCOMPARE(bar->Look().message, std::string("OVER REV"));

    // 6000 is back inside 0 to 6500, so the look reverts to the bar's own colours.
    fed.SetCell(6000);
    bar->Refresh(0);
    QTRY_VERIFY(!bar->Look().triggered);
    QCOMPARE(bar->FillColour(), ownFill);
    QCOMPARE(bar->Background(), ownBack);

    // Alternating: the primary state for the first interval, then the secondary, by the clock.
    auto text = Create<BasicDisplayPlugIn>("ORVAXBasicDisplay");
    FedParameter fed2;
    Describe(*text, fed2, Numeric{});
    double now = 0.25;
    // An injected clock makes the flash phase fixed. At 0.25 the value is in the first half-second
    // interval, so the primary colours and the value show. At 0.75 it is in the second, so the
    // secondary colours and the message show.
    text->SetClock([&now] { return now; });
    CORVData_Watch flash = over;
    flash.mode = CORVData_Watch::Alternate;
    flash.repeatInterval = 0.5f;
    SendWatches(*text, {flash});
    fed2.SetCell(7000);
    text->Refresh(0);
    QTRY_VERIFY(text->Look().triggered);
    QCOMPARE(text->Background(), QColor(0, 0, 0));
    QCOMPARE(text->DisplayedText(), QString("7000"));
    // Nothing calls Refresh after the clock moves; only the plug-in's own flash timer can bring
    // the change.
    now = 0.75;
    QTRY_COMPARE(text->Background(), QColor(0x40, 0, 0));  // the flash timer repaints unprompted
    QCOMPARE(text->DisplayedText(), QString("OVER REV"));

    // "clear watches" removes them all.
    std::string result;
    QVERIFY(text->ExecuteCommand("clear watches", "", result));
    QTRY_VERIFY(!text->Look().triggered);
    // An unknown command is refused.
    QVERIFY(!text->ExecuteCommand("no such command", "", result));
}

void PlugInsTest::stateTextRoundTrips_data() {
    QTest::addColumn<QString>("plugIn");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plotter") << "ORVAXPenPlotter" << "span=30;grid=0" << "span=30;grid=0";
    QTest::newRow("dial") << "ORVAXFullDial" << "ticks=5" << "ticks=5";
    QTest::newRow("bar") << "ORVAXBarGraph" << "orientation=vertical" << "orientation=vertical";
    // span=-3 is rejected, so the span stays at the plotter's default of 10 while grid=0 still
    // applies.
    QTest::newRow("plotter, bad span ignored") << "ORVAXPenPlotter" << "span=-3;grid=0" << "span=10;grid=0";
}

void PlugInsTest::stateTextRoundTrips() {
    QFETCH(QString, plugIn);
    QFETCH(QString, change);
    QFETCH(QString, expected);
    DisplayHost host;
    auto display = CreateDisplayPlugIn(plugIn.toStdString(), nullptr);
    // The host must be set before any change, or the modified count below would miss the first
    // one.
    display->SetHost(&host);
    const std::string initial = display->GetStateText();

    std::string result;
    QVERIFY(display->ExecuteCommand("set state", change.toStdString(), result));
    // result returns the whole state text after the change, in the same key=value;... form.
    QCOMPARE(QString::fromStdString(result), expected);
    QCOMPARE(host.modified, 1);
    // The same text again leaves the state as it was, so no second OnModified is sent.
    QVERIFY(display->ExecuteCommand("set state", change.toStdString(), result));
    QCOMPARE(host.modified, 1);  // nothing changed the second time
    QVERIFY(result.find(',') == std::string::npos);

    // A new instance restores it; unknown keys and junk are ignored; restoring is no change.
    auto restored = CreateDisplayPlugIn(plugIn.toStdString(), nullptr);
    restored->SetHost(&host);
    // The unknown key colour=7 and the trailing junk are skipped, and the known keys are applied.
    // Restoring does not count as a change, so modified stays at 1.
    restored->SetStateText("colour=7;" + display->GetStateText() + ";junk");
    QCOMPARE(restored->GetStateText(), display->GetStateText());
    QCOMPARE(host.modified, 1);
    auto fresh = CreateDisplayPlugIn(plugIn.toStdString(), nullptr);
    // Empty state text leaves every setting at its default, as a new instance has them.
    fresh->SetStateText("");
    QCOMPARE(fresh->GetStateText(), initial);
}

void PlugInsTest::plotterTracesTheValue() {
    DisplayHost host;
    auto plotter = Create<PenPlotterPlugIn>("ORVAXPenPlotter");
    plotter->SetHost(&host);
    FedParameter fed;
    Describe(*plotter, fed, Numeric{});
    double now = 100;
    // Samples are stamped from the injected clock, one second apart from 100 to 129, with values
    // 1000 to 1029.
    plotter->SetClock([&now] { return now; });
    for (int i = 0; i < 30; ++i) {
        now = 100 + i;  // one sample a second: only the last span (10 s) is kept
        fed.SetCell(static_cast<std::uint64_t>(1000 + i));
        plotter->Sample();
    }
    QCOMPARE(plotter->LastSample(), (std::pair<double, float>{129, 1029.f}));
    // With a 10 s span, about the last ten samples survive. The bounds allow for how the span's
    // edges are counted.
    QVERIFY(plotter->SampleCount() >= 10 && plotter->SampleCount() <= 12);

    // The wheel changes the span, which is a change of the page.
    plotter->resize(160, 100);
    // An angle delta of +120 is one wheel notch, and it takes the span from 10 s down to 5 s.
    QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), {}, QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(plotter.get(), &wheel);
    QCOMPARE(plotter->SpanSeconds(), 5.0);
    // A span change is a page change, so the host hears OnModified(true) once.
    QCOMPARE(host.modified, 1);
}

void PlugInsTest::switchShowsTheStateAndReportsTheClickedKey() {
    DisplayHost host;
    auto sw = Create<SwitchPlugIn>("ORVAXSwitch");
    sw->SetHost(&host);
    FedParameter fed;
    DescribeStates(*sw, fed);
    // The widget is sized before its state rectangles are read, so the buttons are laid out inside
    // this area.
    sw->resize(114, 70);
    fed.SetCell(0x05);  // low bits 01: On
    sw->Refresh(0);
    QTRY_COMPARE(sw->SelectedState(), 1);
    QCOMPARE(sw->Current().text, std::string("On"));

    for (int state : {2, 0}) {
        const QRectF button = sw->StateRect(state);
        QVERIFY(!button.isEmpty() && sw->rect().contains(button.toRect()));
        // The click goes to the centre of each state's rectangle. That rectangle must be non-empty
        // and lie within the widget, or the click would miss it.
        QTest::mouseClick(sw.get(), Qt::LeftButton, {}, button.center().toPoint());
    }
    // Each click reports the clicked state's key to the host, in click order.
    QCOMPARE(host.changes, (std::vector<int>{2, 0}));
    QCOMPARE(sw->SelectedState(), 1);  // the ECU's value decides what is lit, not the click
    // No two state buttons overlap, so any click reaches exactly one state.
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) QVERIFY(!sw->StateRect(i).intersects(sw->StateRect(j)));

    fed.SetCell(0x03);  // no state has the pattern 11
    sw->Refresh(0);
    QTRY_COMPARE(sw->SelectedState(), -1);
}

void PlugInsTest::framePressesReachTheHost_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("call");
    // A 120 × 90 frame. (QTest takes the point (0, 0) for the widget's centre.)
    QTest::newRow("left edge") << QPoint(1, 45) << "resize 8";
    QTest::newRow("right edge") << QPoint(118, 45) << "resize 4";
    QTest::newRow("top edge") << QPoint(60, 0) << "resize 2";
    QTest::newRow("bottom edge") << QPoint(60, 89) << "resize 1";
    QTest::newRow("top left corner") << QPoint(1, 1) << "resize 10";
    QTest::newRow("bottom right corner") << QPoint(119, 89) << "resize 5";
    // A point near a corner counts as the corner even when it lies along one edge, at (5, 88) and
    // at (119, 6).
    QTest::newRow("bottom left, along the bottom") << QPoint(5, 88) << "resize 9";
    QTest::newRow("top right, along the side") << QPoint(119, 6) << "resize 6";
    // Row 9 is inside the title strip: away from the buttons a press starts selection, and at x 96
    // and x 110 it hits the anchor and close buttons.
    QTest::newRow("title strip") << QPoint(30, 9) << "select 1";
    QTest::newRow("close button") << QPoint(110, 9) << "close";
    QTest::newRow("anchor button") << QPoint(96, 9) << "anchor";
}

void PlugInsTest::framePressesReachTheHost() {
    QFETCH(QPoint, at);
    QFETCH(QString, call);
    FrameHost host;
    PanelFramePlugIn frame(nullptr);
    frame.SetHost(&host);
    frame.resize(120, 90);
    // A press alone, with no release, must produce exactly one host call.
    QTest::mousePress(&frame, Qt::LeftButton, {}, at);
    QCOMPARE(host.calls, QStringList{call});
}

void PlugInsTest::screenshotOfEveryPlugIn() {
    // A page of panels: every plug-in at a comfortable size, and again at a small one.
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, QColor(0x50, 0x58, 0x63));
    page.setPalette(palette);
    // Five columns 190 apart, plus a margin: 960 wide. Two rows of panels, 140 and 90 high, plus
    // gaps: 280 high.
    page.resize(5 * 190 + 10, 150 + 100 + 30);

    FrameHost frameHost;
    DisplayHost displayHost;
    FedParameter speed, temperature, pump;
    // Declared after page, so it is destroyed first. Each panel is deleted through its unique_ptr
    // and leaves the page's children before the page itself goes.
    std::vector<std::unique_ptr<QWidget>> keep;
    const char* names[] = {"ORVAXBasicDisplay", "ORVAXBarGraph", "ORVAXFullDial",
                           "ORVAXPenPlotter", "ORVAXSwitch"};
    // Builds one panel: a frame at the given rect and a display inside it by the frame's insets.
    // Each display is bound to one of three shared buffers: the switch to pump, the watched panels
    // to temperature, and the rest to speed.
    auto addPanel = [&](const char* name, const QRect& at, bool selected, bool overWatch) {
        auto frame = CreateFramePlugIn("ORVPanelFrame", &page);
        auto display = CreateDisplayPlugIn(name, &page);
        frame->SetHost(&frameHost);
        display->SetHost(&displayHost);
        frame->setGeometry(at);
        display->setGeometry(DisplayRectInFrame(at, frame.get()));
        frame->SetFrameSelected(selected);
        frame->SetFrameAnchored(std::string(name) == "ORVAXPenPlotter");
        if (std::string(name) == "ORVAXSwitch") {
            frame->SetFrameGroup("Fuel");
            frame->SetFrameTitle("Pump Mode");
            DescribeStates(*display, pump);
        } else if (overWatch) {
            frame->SetFrameGroup("Engine");
            frame->SetFrameTitle("Coolant Temp");
            frame->SetFrameUnits("°C");
            Numeric n;
            // One byte on a scale of -40 to 215 °C, so each raw step is 1 °C and raw 152 reads 112
            // °C.
            n.bytes = 1;
            n.minimum = -40;
            n.maximum = 215;
            n.displayMinimum = -40;
            n.displayMaximum = 140;
            n.displayInterval = 20;
            n.displayPoints = 9;
            n.units = "°C";
            Describe(*display, temperature, n);
            CORVData_Watch hot;
            hot.rangeMinimum = 105;
            hot.rangeMaximum = 300;
            hot.mode = CORVData_Watch::Secondary;
            hot.secondaryBack = 0x10104A;
            hot.secondaryFore = 0x3C3CFF;
            SendWatches(*display, {hot});
        } else {
            frame->SetFrameGroup("Engine");
            frame->SetFrameTitle("Speed");
            frame->SetFrameText3("crank");
            frame->SetFrameUnits("rpm");
            Describe(*display, speed, Numeric{});
        }
        // Every display gets this state text. Keys a display does not know are ignored, so only
        // the plotter's span changes.
        display->SetStateText("span=1");  // the plotter: a second of history fills it
        keep.push_back(std::move(frame));
        keep.push_back(std::move(display));
    };
    for (int i = 0; i < 5; ++i)
        addPanel(names[i], QRect(10 + i * 190, 10, 180, 140), i == 2, false);
    for (int i = 0; i < 5; ++i)
        addPanel(names[i], QRect(10 + i * 190, 160, 120, 90), false, i == 1 || i == 2);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    // Give the plotter some history, then the values of the picture.
    for (int i = 0; i <= 40; ++i) {
        // The speed sweeps between about 500 and 5500 rpm, so the plotter has a curve to draw.
        speed.SetCell(static_cast<std::uint64_t>(3000 + 2500 * std::sin(i / 6.0)));
        temperature.SetCell(static_cast<std::uint64_t>(152 + i % 3));  // 112–114 °C: the watch shows
        for (const auto& w : keep)
            if (auto* d = dynamic_cast<DisplayPlugIn*>(w.get())) d->Refresh(0);
        QTest::qWait(25);
    }
    speed.SetCell(4321);
    pump.SetCell(0x02);
    for (const auto& w : keep)
        if (auto* d = dynamic_cast<DisplayPlugIn*>(w.get())) d->Refresh(0);
    // keep[1] is the first panel's display, the basic display, because each frame is pushed just
    // before its display.
    QTRY_COMPARE(dynamic_cast<BasicDisplayPlugIn*>(keep[1].get())->DisplayedText(), QString("4321"));
    QTest::qWait(50);

    const QPixmap picture = page.grab();
    // Saved next to the test executable, under artifacts.
    const QString folder = QCoreApplication::applicationDirPath() + "/artifacts";
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + "/plugins.png";
    QVERIFY(picture.save(file, "PNG"));
    qInfo("screenshot: %s", qPrintable(file));
}

CALVORA_GUI_TEST(PlugInsTest)
#include "PlugInsTest.moc"
