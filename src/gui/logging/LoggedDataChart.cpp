/*
 * Shows a loaded logging session as a chart in a main window: the plot on the left, and on the
 * right a trace list (the data controller) above a zoom/pan controller that can also hold a
 * mini-graph. Load builds m_chart from the session and gives its address to both the plot and the
 * mini-graph, so both draw the same data. Every trace edit changes m_chart first, then
 * FillController rebuilds the list and Refresh repaints and re-enables the zoom and pan actions
 * from the view's limits. The File menu exports to a spreadsheet, prints to PDF by drawing one
 * oversized plot split across pages, and deletes the session's files.
 */
#include "gui/logging/LoggedDataChart.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QProgressDialog>
#include <QRadioButton>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "config/Configuration.h"
#include "gui/shell/QtPrompts.h"
#include "platform/Numbers.h"
#include "platform/Prompts.h"

namespace calvora {

using namespace logging;

namespace {

// Unpacks a 0xRRGGBB value, so 0x3366CC gives red 51, green 102 and blue 204; bits above the low
// 24 are ignored.
QColor ColourOf(std::uint32_t rgb) {
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Splits only at '/': "logs/run.hdr" gives "run.hdr", and a path with no '/' comes back whole.
std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A button of the zoom/pan controller: its step at once, then every 100 ms while held (the
// first timer tick after the press is skipped).
QPushButton* RepeatButton(const QString& text, QWidget* parent, std::function<void()> step) {
    auto* b = new QPushButton(text, parent);
    b->setAutoRepeat(true);
    b->setAutoRepeatDelay(200);
    b->setAutoRepeatInterval(100);
    b->setFocusPolicy(Qt::NoFocus);
    // With auto-repeat on, each repeat emits clicked again, so the step runs once per tick; the
    // button is the connection's context, so the link ends when the button is destroyed.
    QObject::connect(b, &QPushButton::clicked, b, std::move(step));
    return b;
}

// The pan area: dragging moves the view by the mouse movement over the area's size.
class PanPad : public QWidget {
  public:
    // The callback receives the drag as fractions of the pad's size, not as pixels.
    PanPad(QWidget* parent, std::function<void(double, double)> pan)
        : QWidget(parent), m_pan(std::move(pan)) {
        setMinimumSize(80, 60);
        setCursor(Qt::SizeAllCursor);
        setToolTip(QStringLiteral("Drag to pan"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(235, 240, 250));
        p.setPen(Qt::gray);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Pan"));
    }
    // Records where the drag starts; otherwise the first move would be measured from a stale
    // position.
    void mousePressEvent(QMouseEvent* e) override { m_last = e->position(); }
    void mouseMoveEvent(QMouseEvent* e) override {
        const QPointF d = e->position() - m_last;
        m_last = e->position();
        // Both axes make the content follow the pointer: dragging 40 px right on an 80 px pad
        // gives dx = -0.5 (a pan left), and dragging down gives a positive dy (a pan up). Using
        // max(1, …) avoids dividing by zero on a pad with no size.
        m_pan(-d.x() / std::max(1, width()), d.y() / std::max(1, height()));
    }

  private:
    std::function<void(double, double)> m_pan;
    QPointF m_last;
};

// The mini-graph: the whole logging drawn small, with the part the view shows framed.
class OverviewGraph : public ChartWidget {
  public:
    // Turns off the axes, events and grid so the small plot shows only the traces, and sets the
    // overview flag on its own options.
    OverviewGraph(QWidget* parent, const ChartWidget& main) : ChartWidget(parent), m_main(main) {
        setMinimumSize(80, 90);
        setFocusPolicy(Qt::NoFocus);
        Options().leftAxis = Options().rightAxis = Options().events = false;
        Options().gridLines = false;
        Options().overview = true;
    }

  protected:
    // The main view's x0..x1 and y0..y1 are fractions of the whole chart, and y is flipped because
    // widget y grows downward. For example, x0 = 0.25 and x1 = 0.75 on a 200 px plot starting at
    // 10 frames x from 60 with a width of 100.
    void paintEvent(QPaintEvent* e) override {
        ChartWidget::paintEvent(e);
        QPainter p(this);
        const QRect plot = PlotRect();
        const ChartView& v = m_main.View();
        const QRectF shown(plot.left() + v.x0 * plot.width(), plot.bottom() - v.y1 * plot.height(),
                           (v.x1 - v.x0) * plot.width(), (v.y1 - v.y0) * plot.height());
        p.setPen(QPen(QColor(0, 90, 200), 1));
        p.setBrush(QColor(0, 90, 200, 40));
        p.drawRect(shown);
    }
    // The overview is not steered by itself.
    void keyPressEvent(QKeyEvent*) override {}
    void mousePressEvent(QMouseEvent*) override {}
    void mouseMoveEvent(QMouseEvent*) override {}

  private:
    // Read at every paint, so the frame tracks the main plot's current view; the window owns both
    // widgets.
    const ChartWidget& m_main;
};

}  // namespace

// Builds the widgets before BuildMenus, which needs m_plot's options, m_traces and m_zoomPan to
// exist already.
LoggedDataChart::LoggedDataChart(Prompts& prompts, QWidget* parent)
    : QMainWindow(parent), m_prompts(prompts) {
    setObjectName("loggedDataChart");
    // Closing hides the window instead of destroying it, so Exit and Delete leave this object
    // alive.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* split = new QSplitter(Qt::Horizontal, this);
    m_plot = new ChartWidget(split);
    auto* side = new QSplitter(Qt::Vertical, split);
    m_traces = new QListWidget(side);
    m_traces->setObjectName("dataController");
    m_traces->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_traces, &QListWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { TraceMenu(at); });
    // Copies a ticked or unticked row back to the trace's displayed flag. Other item changes, and
    // rebuilds done by FillController (which blocks signals), don't reach m_chart because of the
    // equality check.
    connect(m_traces, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int row = m_traces->row(item);
        // List rows map one-to-one to trace indexes, so a row outside the traces is ignored.
        if (row < 0 || static_cast<std::size_t>(row) >= m_chart.traces.size()) return;
        const bool shown = item->checkState() == Qt::Checked;
        if (m_chart.traces[static_cast<std::size_t>(row)].displayed == shown) return;
        m_chart.traces[static_cast<std::size_t>(row)].displayed = shown;
        m_plot->update();
    });
    m_zoomPan = new QWidget(side);
    m_zoomPan->setObjectName("zoomPanController");
    auto* grid = new QGridLayout(m_zoomPan);
    grid->addWidget(RepeatButton(QStringLiteral("Zoom In H"), m_zoomPan, [this] { ZoomInHorizontally(); }), 0, 0);
    grid->addWidget(RepeatButton(QStringLiteral("Zoom Out H"), m_zoomPan, [this] { ZoomOutHorizontally(); }), 0, 1);
    grid->addWidget(RepeatButton(QStringLiteral("Zoom In V"), m_zoomPan, [this] { ZoomInVertically(); }), 1, 0);
    grid->addWidget(RepeatButton(QStringLiteral("Zoom Out V"), m_zoomPan, [this] { ZoomOutVertically(); }), 1, 1);
    grid->addWidget(new PanPad(m_zoomPan, [this](double dx, double dy) { Pan(dx, dy); }), 2, 0, 1, 2);
    // Needs m_plot to exist, since the overview keeps a reference to it.
    m_miniGraph = new OverviewGraph(m_zoomPan, *m_plot);
    m_miniGraph->setObjectName("miniGraph");
    // Stays hidden until View > Mini-graph is turned on.
    m_miniGraph->hide();
    grid->addWidget(m_miniGraph, 3, 0, 1, 2);
    // Chart 77 % of the width; controller 70 % and zoom/pan 30 % of the height.
    split->setStretchFactor(0, 77);
    split->setStretchFactor(1, 23);
    side->setStretchFactor(0, 70);
    side->setStretchFactor(1, 30);
    // Sets the starting pixel split to match the stretch ratios; the stretch factors only govern
    // later resizing.
    split->setSizes({770, 230});
    side->setSizes({700, 300});
    setCentralWidget(split);
    // Changes made inside the plot itself (its keys or mouse) also update the actions and the
    // mini-graph.
    connect(m_plot, &ChartWidget::ViewChanged, this, [this] { Refresh(); });
    BuildMenus();
}

// Loads into a local session first, so a failed load leaves the current chart and title untouched.
bool LoggedDataChart::Load(const std::string& headerPath, const CORVConfiguration* configuration) {
    LoadedSession session;
    if (!LoadSession(headerPath, configuration, session)) return false;
    m_session = std::move(session);
    // Rebuilding m_chart replaces what both widgets point at, so SetChart is called again for each
    // of them.
    m_chart = BuildChart(m_session);
    m_plot->SetChart(&m_chart);
    static_cast<ChartWidget*>(m_miniGraph)->SetChart(&m_chart);
    const std::string name = FileNameOf(headerPath);
    // The full path is used in the title only when it contains no '/'.
    setWindowTitle(name == headerPath ? QStringLiteral("Logged Data From: %1").arg(FromCp1252(headerPath))
                                      : QStringLiteral("Logged Data from: %1").arg(FromCp1252(name)));
    FillController();
    Refresh();
    // The unknown-parameters warning comes after the window is filled, so the chart is already
    // loaded behind it.
    if (m_chart.unknownParameters)
        m_prompts.message(kUnknownParametersMessage, "Calvora", MessageButtons::Ok, MessageIcon::Warning);
    return true;
}

// Rebuilds every row from m_chart in trace order, which the row-to-index lookups rely on. The
// blocker stops the itemChanged handler from firing for each setCheckState.
void LoggedDataChart::FillController() {
    const QSignalBlocker block(m_traces);
    m_traces->clear();
    for (const ChartTrace& t : m_chart.traces) {
        auto* item = new QListWidgetItem(FromCp1252(t.name), m_traces);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(t.displayed ? Qt::Checked : Qt::Unchecked);
        // Each row's icon is a 14×14 swatch of the trace's colour, so the list acts as the chart's
        // legend.
        QPixmap swatch(14, 14);
        swatch.fill(ColourOf(t.colour));
        item->setIcon(QIcon(swatch));
    }
}

// Enables each zoom and pan action only while the view can still move that way. Pan indexes follow
// BuildMenus: 0 left, 1 up, 2 right, 3 down.
void LoggedDataChart::Refresh() {
    const ChartView& v = m_plot->View();
    // Skips the action updates when a refresh arrives before BuildMenus has filled the arrays.
    if (m_zoomActions[0]) {
        m_zoomActions[0]->setEnabled(v.CanZoomInX());
        m_zoomActions[1]->setEnabled(v.CanZoomOutX());
        m_zoomActions[2]->setEnabled(v.CanZoomInY());
        m_zoomActions[3]->setEnabled(v.CanZoomOutY());
        m_panActions[0]->setEnabled(v.CanPanLeft());
        m_panActions[1]->setEnabled(v.CanPanUp());
        m_panActions[2]->setEnabled(v.CanPanRight());
        m_panActions[3]->setEnabled(v.CanPanDown());
    }
    m_plot->update();
    // The mini-graph repaints only while it is shown.
    if (m_miniGraph->isVisible()) m_miniGraph->update();
}

// Each zoom step is followed by Refresh, so an action turns grey once the view reaches its limit.
void LoggedDataChart::ZoomInHorizontally() { m_plot->View().ZoomInX(); Refresh(); }
void LoggedDataChart::ZoomOutHorizontally() { m_plot->View().ZoomOutX(); Refresh(); }
void LoggedDataChart::ZoomInVertically() { m_plot->View().ZoomInY(); Refresh(); }
void LoggedDataChart::ZoomOutVertically() { m_plot->View().ZoomOutY(); Refresh(); }

// A zero component is skipped, so a purely horizontal drag never calls PanY.
void LoggedDataChart::Pan(double dx, double dy) {
    if (dx != 0) m_plot->View().PanX(dx);
    if (dy != 0) m_plot->View().PanY(dy);
    Refresh();
}

// Solo and Unsolo change the displayed flags across m_chart, so the whole list is rebuilt to keep
// the check boxes in step.
void LoggedDataChart::Solo(int trace) {
    SoloTrace(m_chart, static_cast<std::size_t>(trace));
    FillController();
    Refresh();
}

void LoggedDataChart::Unsolo() {
    UnsoloTraces(m_chart);
    FillController();
    Refresh();
}

void LoggedDataChart::ToggleDisplay(int trace) {
    if (trace < 0 || static_cast<std::size_t>(trace) >= m_chart.traces.size()) return;
    auto& t = m_chart.traces[static_cast<std::size_t>(trace)];
    t.displayed = !t.displayed;
    FillController();
    Refresh();
}

// Replaces only the chosen side's trace and passes the other side's current trace back unchanged.
void LoggedDataChart::UseAsAxis(int trace, bool left) {
    if (left) m_plot->SetAxisTraces(trace, m_plot->RightAxisTrace());
    else m_plot->SetAxisTraces(m_plot->LeftAxisTrace(), trace);
}

// Handles a colour clash. If trace 2 picks trace 5's colour, Yes passes swap = true to
// SetTraceColour; No restores trace 2's own colour. The style and width are applied in either
// case.
void LoggedDataChart::SetLineProperties(int trace, std::uint32_t colour, LineStyle style, int width) {
    if (trace < 0 || static_cast<std::size_t>(trace) >= m_chart.traces.size()) return;
    const int other = OtherTraceWithColour(m_chart, static_cast<std::size_t>(trace), colour);
    bool swap = false;
    if (other >= 0) {
        const std::string name = m_chart.traces[static_cast<std::size_t>(other)].name;
        swap = m_prompts.message(name + " is already set to the colour that you have chosen. Do "
                                        "you want to swap the two colours over?",
                                 "Line Properties", MessageButtons::YesNo,
                                 MessageIcon::Question) == MessageAnswer::Yes;
        if (!swap) colour = m_chart.traces[static_cast<std::size_t>(trace)].colour;
    }
    SetTraceColour(m_chart, static_cast<std::size_t>(trace), colour, swap);
    SetTraceLine(m_chart.traces[static_cast<std::size_t>(trace)], style, width);
    FillController();
    Refresh();
}

// Edits a copy of the colour, style and width in a modal dialog; nothing reaches m_chart unless OK
// is pressed.
void LoggedDataChart::LinePropertiesDialog(int trace) {
    if (trace < 0 || static_cast<std::size_t>(trace) >= m_chart.traces.size()) return;
    const ChartTrace& t = m_chart.traces[static_cast<std::size_t>(trace)];
    QDialog d(this);
    d.setWindowTitle(QStringLiteral("Line Properties"));
    auto* form = new QFormLayout(&d);
    form->addRow(new QLabel(FromCp1252(t.name), &d));
    QColor colour = ColourOf(t.colour);
    auto* pick = new QPushButton(QStringLiteral("Select..."), &d);
    // Captures colour by reference, so the button's background shows the latest pick. The
    // connections end with d when the function returns.
    auto paintPick = [pick, &colour] {
        pick->setStyleSheet(QStringLiteral("background:%1").arg(colour.name()));
    };
    paintPick();
    connect(pick, &QPushButton::clicked, &d, [&] {
        // A cancelled colour dialog returns an invalid colour, which leaves the previous choice in
        // place.
        const QColor c = QColorDialog::getColor(colour, &d);
        if (c.isValid()) colour = c;
        paintPick();
    });
    form->addRow(QStringLiteral("Colour"), pick);
    auto* style = new QComboBox(&d);
    // The combo index equals the LineStyle value (0 to 4), which both setCurrentIndex and the cast
    // at the end rely on.
    for (int s = 0; s < 5; ++s) style->addItem(LineStyleName(static_cast<LineStyle>(s)));
    style->setCurrentIndex(static_cast<int>(t.style));
    form->addRow(QStringLiteral("Style"), style);
    auto* width = new QSpinBox(&d);
    width->setRange(1, 4);
    width->setValue(t.width);
    form->addRow(QStringLiteral("Width"), width);
    // Only solid lines have a width.
    auto widthRule = [style, width] {
        width->setEnabled(style->currentIndex() == 0);
        if (style->currentIndex() != 0) width->setValue(1);
    };
    connect(style, &QComboBox::currentIndexChanged, &d, widthRule);
    widthRule();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    form->addRow(buttons);
    if (d.exec() != QDialog::Accepted) return;
    // Packs the chosen colour back into 0xRRGGBB, the reverse of ColourOf.
    const std::uint32_t rgb = static_cast<std::uint32_t>(colour.red()) << 16 |
                              static_cast<std::uint32_t>(colour.green()) << 8 |
                              static_cast<std::uint32_t>(colour.blue());
    SetLineProperties(trace, rgb, static_cast<LineStyle>(style->currentIndex()), width->value());
}

// itemAt returns no item over blank space, row() then gives -1, and no menu opens.
void LoggedDataChart::TraceMenu(const QPoint& at) {
    const int row = m_traces->row(m_traces->itemAt(at));
    if (row < 0) return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("&Toggle Display"), this, [this, row] { ToggleDisplay(row); });
    menu.addAction(QStringLiteral("&Solo"), this, [this, row] { Solo(row); });
    menu.addAction(QStringLiteral("&Un-Solo"), this, [this] { Unsolo(); });
    menu.addAction(QStringLiteral("Line &Properties..."), this, [this, row] { LinePropertiesDialog(row); });
    menu.addAction(QStringLiteral("Use as &Left Axis"), this, [this, row] { UseAsAxis(row, true); });
    menu.addAction(QStringLiteral("Use as &Right Axis"), this, [this, row] { UseAsAxis(row, false); });
    // The click position is relative to the list's viewport, so it is mapped from there to screen
    // coordinates.
    menu.exec(m_traces->viewport()->mapToGlobal(at));
}

void LoggedDataChart::BuildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Make Spreadsheet File..."), this, [this] { MakeSpreadsheetCommand(); });
    file->addAction(QStringLiteral("&Print..."), this, [this] { PrintCommand(); });
    file->addSeparator();
    file->addAction(QStringLiteral("&Delete"), this, [this] { DeleteCommand(); });
    file->addSeparator();
    file->addAction(QStringLiteral("E&xit"), this, [this] { close(); });

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    // Binds a checkable View action to a flag in the plot's options by reference; toggling it
    // writes the flag and repaints the main plot only.
    auto check = [&](const QString& text, bool& flag) {
        QAction* a = view->addAction(text);
        a->setCheckable(true);
        a->setChecked(flag);
        connect(a, &QAction::toggled, this, [this, &flag](bool on) {
            flag = on;
            m_plot->update();
        });
    };
    ChartOptions& o = m_plot->Options();
    check(QStringLiteral("&Smooth Graph"), o.smooth);
    check(QStringLiteral("Dra&w Parameters to Display Limits"), o.displayLimits);
    check(QStringLiteral("&Grid Lines"), o.gridLines);
    check(QStringLiteral("&Left/Right Ruler Lines"), o.rulerLines);
    check(QStringLiteral("&Base Ruler Line"), o.baseRuler);
    check(QStringLiteral("L&eft Axis"), o.leftAxis);
    check(QStringLiteral("&Right Axis"), o.rightAxis);
    check(QStringLiteral("&Events"), o.events);
    QAction* controller = view->addAction(QStringLiteral("&Data Controller"));
    controller->setCheckable(true);
    controller->setChecked(true);
    // Hiding a controller just hides its widget; the splitter gives the space to what remains.
    connect(controller, &QAction::toggled, m_traces, &QWidget::setVisible);
    QAction* zoomPan = view->addAction(QStringLiteral("&Zoom/Pan Controller"));
    zoomPan->setCheckable(true);
    zoomPan->setChecked(true);
    connect(zoomPan, &QAction::toggled, m_zoomPan, &QWidget::setVisible);
    QAction* mini = view->addAction(QStringLiteral("M&ini-graph"));
    mini->setCheckable(true);
    connect(mini, &QAction::toggled, this, [this](bool on) { ShowMiniGraph(on); });
    // The mini-graph lives in the zoom/pan controller.
    connect(zoomPan, &QAction::toggled, mini, &QAction::setEnabled);

    QMenu* zoom = menuBar()->addMenu(QStringLiteral("&Zoom"));
    // The four zoom actions are stored in this order (in H, out H, in V, out V) so Refresh can
    // enable them by index.
    m_zoomActions[0] = zoom->addAction(QStringLiteral("Zoom In &Horizontally 2%"), QKeySequence(QStringLiteral("Ctrl+Shift+Left")), this, [this] { ZoomInHorizontally(); });
    m_zoomActions[1] = zoom->addAction(QStringLiteral("Zoom Out H&orizontally 2%"), QKeySequence(QStringLiteral("Ctrl+Shift+Right")), this, [this] { ZoomOutHorizontally(); });
    m_zoomActions[2] = zoom->addAction(QStringLiteral("Zoom In &Vertically 2%"), QKeySequence(QStringLiteral("Ctrl+Shift+Up")), this, [this] { ZoomInVertically(); });
    m_zoomActions[3] = zoom->addAction(QStringLiteral("Zoom Out V&ertically 2%"), QKeySequence(QStringLiteral("Ctrl+Shift+Down")), this, [this] { ZoomOutVertically(); });
    QMenu* pan = menuBar()->addMenu(QStringLiteral("&Pan"));
    m_panActions[0] = pan->addAction(QStringLiteral("Pan &Left 1%"), QKeySequence(QStringLiteral("Shift+Left")), this, [this] { Pan(-kPanStep, 0); });
    m_panActions[1] = pan->addAction(QStringLiteral("Pan &Up 1%"), QKeySequence(QStringLiteral("Shift+Up")), this, [this] { Pan(0, kPanStep); });
    m_panActions[2] = pan->addAction(QStringLiteral("Pan &Right 1%"), QKeySequence(QStringLiteral("Shift+Right")), this, [this] { Pan(kPanStep, 0); });
    m_panActions[3] = pan->addAction(QStringLiteral("Pan &Down 1%"), QKeySequence(QStringLiteral("Shift+Down")), this, [this] { Pan(0, -kPanStep); });
    // The plot's own keys do the same while it has the focus.
    for (QAction* a : m_zoomActions) a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    for (QAction* a : m_panActions) a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
}

// Showing the graph resizes the right-hand splitter to 55 % list and 45 % controller; with 401 px
// that is 220 and 181, the remainder taken so the parts sum to the total.
void LoggedDataChart::ShowMiniGraph(bool on) {
    m_miniGraph->setVisible(on);
    if (!on) return;
    // The controller grows to hold the overview below its buttons.
    if (auto* side = qobject_cast<QSplitter*>(m_zoomPan->parentWidget())) {
        const int total = side->height();
        side->setSizes({total * 55 / 100, total - total * 55 / 100});
    }
    m_miniGraph->update();
}

// Clamps both page counts to 1–20 and draws one plot sized to the whole print-out. Each page
// shifts the painter by its offset, so with two pages wide the second is drawn translated by minus
// one page width. The result is whether the painter finished.
bool LoggedDataChart::PrintToPdf(const std::string& path, int pagesWide, int pagesHigh,
                                 bool allData) {
    pagesWide = std::clamp(pagesWide, 1, 20);
    pagesHigh = std::clamp(pagesHigh, 1, 20);
    QPdfWriter writer(QString::fromStdString(path));
    writer.setTitle(QStringLiteral("Logged data trace"));
    writer.setCreator(QStringLiteral("Calvora"));
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setResolution(96);
    QPainter painter;
    if (!painter.begin(&writer)) {
        m_prompts.message("Printer wouldn't initalise.", "Calvora", MessageButtons::Ok, MessageIcon::Error);
        return false;
    }
    // The plot drawn once over the whole print-out, each page showing its part of it.
    const QRect page = painter.viewport();
    // The sheet has no parent and is never shown; it copies the main plot's options, axis traces
    // and cursor. Its view is copied too unless all data is wanted, in which case it keeps the
    // fresh widget's own view.
    ChartWidget sheet;
    sheet.SetChart(&m_chart);
    sheet.Options() = m_plot->Options();
    if (!allData) sheet.View() = m_plot->View();
    sheet.SetAxisTraces(m_plot->LeftAxisTrace(), m_plot->RightAxisTrace());
    sheet.SetCursor(m_plot->Cursor());
    sheet.resize(page.width() * pagesWide, page.height() * pagesHigh);
    for (int row = 0; row < pagesHigh; ++row) {
        for (int column = 0; column < pagesWide; ++column) {
            // The first page exists once begin succeeds, so a new page is added only from the
            // second one on.
            if (row || column) writer.newPage();
            painter.save();
            painter.translate(-column * page.width(), -row * page.height());
            sheet.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
            painter.restore();
        }
    }
    return painter.end();
}

// Asks for the data area and page counts, then a file name, adding ".pdf" when the name doesn't
// end with it.
void LoggedDataChart::PrintCommand() {
    QDialog d(this);
    d.setObjectName("printData");
    d.setWindowTitle(QStringLiteral("Print Data"));
    auto* form = new QFormLayout(&d);
    auto* shown = new QRadioButton(QStringLiteral("Current data area displayed in the graph"), &d);
    auto* all = new QRadioButton(QStringLiteral("All data"), &d);
    shown->setChecked(true);
    form->addRow(shown);
    form->addRow(all);
    auto* wide = new QSpinBox(&d);
    auto* high = new QSpinBox(&d);
    wide->setRange(1, 20);
    high->setRange(1, 20);
    form->addRow(QStringLiteral("Print-out Width (in pages)"), wide);
    form->addRow(QStringLiteral("Print-out Height (in pages)"), high);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    form->addRow(buttons);
    if (d.exec() != QDialog::Accepted) return;
    // Printing goes to a PDF file.
    FileChoice choice;
    choice.save = true;
    choice.title = "Print to File";
    choice.filters = {"PDF Files (*.pdf)"};
    std::optional<std::string> path = m_prompts.chooseFile(choice);
    if (!path) return;
    if (!path->ends_with(".pdf")) *path += ".pdf";
    PrintToPdf(*path, wide->value(), high->value(), all->isChecked());
}

// Progress is scaled to 0–1000: 3 of 8 gives 375, and a zero total shows 0. The callback returns
// false after Cancel so the writer can stop. Only a failure shows a message; a cancelled write
// returns false without one.
bool LoggedDataChart::MakeSpreadsheetFile(const std::string& path) {
    QProgressDialog wait(QStringLiteral("Please Wait..."), QStringLiteral("Cancel"), 0, 1000, this);
    wait.setWindowModality(Qt::WindowModal);
    // Quick exports finish before the 300 ms delay, so the progress dialog never appears for them.
    wait.setMinimumDuration(300);
    const ExportResult r = WriteSpreadsheet(path, m_chart, m_export,
                                            [&](std::uint64_t done, std::uint64_t total) {
                                                wait.setValue(total ? static_cast<int>(done * 1000 / total) : 0);
                                                return !wait.wasCanceled();
                                            });
    if (r == ExportResult::Failed)
        m_prompts.message(kSpreadsheetFailed, "Calvora", MessageButtons::Ok, MessageIcon::Error);
    return r == ExportResult::Done;
}

// The options dialog must be accepted first; it writes straight into m_export, which is kept for
// later exports.
void LoggedDataChart::MakeSpreadsheetCommand() {
    if (!ExportOptionsDialog(this, m_prompts, m_chart, m_export)) return;
    FileChoice choice;
    choice.save = true;
    choice.title = "Make Spreadsheet File";
    choice.filters = {"Comma Seperated Value Files (*.csv)", "All Files (*.*)"};
    const std::optional<std::string> path = m_prompts.chooseFile(choice);
    if (!path) return;
    std::string target = *path;
    // Adds ".csv" only when there is no dot after the last '/': "out/run" becomes "out/run.csv",
    // "out/run.v2" is kept, and a dot in a folder name such as "a.b/run" doesn't count.
    if (target.find('.', target.rfind('/') == std::string::npos ? 0 : target.rfind('/')) == std::string::npos)
        target += ".csv";
    MakeSpreadsheetFile(target);
}

// Needs an explicit Yes, with No as the default. The data file is removed before the header, then
// the window closes.
void LoggedDataChart::DeleteCommand() {
    if (m_prompts.message("DESTROY DATA?\nIf you click proceed the data will be PERMANENTLY DELETED",
                          "Warning", MessageButtons::YesNoDefaultNo,
                          MessageIcon::Warning) != MessageAnswer::Yes)
        return;
    std::remove(DataPathFor(m_session.headerPath).c_str());
    std::remove(m_session.headerPath.c_str());
    close();
}

// Edits options only when OK passes the interval check; Cancel returns false and leaves them as
// they were.
bool ExportOptionsDialog(QWidget* parent, Prompts& prompts, const ChartData& chart,
                         ExportOptions& options) {
    QDialog d(parent);
    d.setObjectName("exportOptionsDialog");
    d.setWindowTitle(QStringLiteral("Generate Spreadsheet Compatible File"));
    auto* layout = new QVBoxLayout(&d);
    layout->addWidget(new QLabel(QStringLiteral("Setup the parameters for generating the spreadsheet file below:"), &d));
    auto* timeBox = new QGroupBox(QStringLiteral("Time Axis"), &d);
    auto* timeForm = new QFormLayout(timeBox);
    auto* interval = new QLineEdit(QString::fromStdString(FormatRoundTrip(options.intervalMs)), timeBox);
    interval->setObjectName("interval");
    auto* intervalRow = new QHBoxLayout;
    intervalRow->addWidget(interval);
    intervalRow->addWidget(new QLabel(QStringLiteral("milliseconds"), timeBox));
    timeForm->addRow(QStringLiteral("Fixed time axis interval"), intervalRow);
    auto* units = new QComboBox(timeBox);
    units->addItems({QStringLiteral("Milliseconds"), QStringLiteral("Seconds"),
                     QStringLiteral("Minutes : Seconds"), QStringLiteral("Hours : Minutes : Seconds")});
    // The combo order matches the TimeUnits values, so the index casts straight back at the end.
    units->setCurrentIndex(static_cast<int>(options.units));
    timeForm->addRow(QStringLiteral("Time axis units"), units);
    layout->addWidget(timeBox);
    auto* eventBox = new QGroupBox(QStringLiteral("Events"), &d);
    auto* events = new QCheckBox(QStringLiteral("Mark events in the spreadsheet"), eventBox);
    events->setChecked(options.markEvents);
    (new QVBoxLayout(eventBox))->addWidget(events);
    layout->addWidget(eventBox);
    auto* labelBox = new QGroupBox(QStringLiteral("Parameter Labelling"), &d);
    auto* labels = new QHBoxLayout(labelBox);
    auto* title = new QCheckBox(QStringLiteral("Title"), labelBox);
    auto* unitsLabel = new QCheckBox(QStringLiteral("Units"), labelBox);
    auto* range = new QCheckBox(QStringLiteral("Range"), labelBox);
    title->setChecked(options.title);
    unitsLabel->setChecked(options.unitsLabel);
    range->setChecked(options.range);
    labels->addWidget(title);
    labels->addWidget(unitsLabel);
    labels->addWidget(range);
    layout->addWidget(labelBox);
    // The counts of the options the dialog opened with.
    const ExportCounts counts = CountExport(chart, options);
    auto* countsForm = new QFormLayout;
    // When counts.shown is false both fields stay empty.
    auto* columns = new QLineEdit(counts.shown ? QString::number(counts.columns) : QString(), &d);
    auto* rows = new QLineEdit(counts.shown ? QString::number(counts.rows) : QString(), &d);
    columns->setReadOnly(true);
    rows->setReadOnly(true);
    countsForm->addRow(QStringLiteral("Spreadsheet Columns"), columns);
    countsForm->addRow(QStringLiteral("Spreadsheet Rows"), rows);
    layout->addLayout(countsForm);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, [&] {
        const double ms = ParseLeadingDouble(interval->text().toStdString());
        // Written as !(ms >= 1) so that a NaN result fails as well as values below 1, such as
        // "0.5"; the dialog stays open after the warning.
        if (!(ms >= 1)) {
            prompts.message(kIntervalTooSmall, "Calvora", MessageButtons::Ok, MessageIcon::Warning);
            return;
        }
        d.accept();
    });
    if (d.exec() != QDialog::Accepted) return false;
    // Parses the text again here, because the accepted handler only checked it and stored nothing.
    options.intervalMs = ParseLeadingDouble(interval->text().toStdString());
    options.units = static_cast<TimeUnits>(units->currentIndex());
    options.markEvents = events->isChecked();
    options.title = title->isChecked();
    options.unitsLabel = unitsLabel->isChecked();
    options.range = range->isChecked();
    return true;
}

}  // namespace calvora
