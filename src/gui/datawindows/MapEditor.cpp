/*
 * Builds the map editor widget: a caption naming the map and its axes sits above a vertical
 * splitter that holds the table view over MapTableModel and the MapGraph, both reading the same
 * CEditorModel. Keys reach the editor through an event filter on the table, and host commands
 * arrive through ExecuteCommand. Both lead to CEditorModel calls whose outcome Report turns into
 * the status text announced by StatusChanged. The table's current cell drives the graph's current
 * row and column. Mapping-run commands are offered to MappingCommand before any other command, and
 * the splitter sizes and column width round-trip as a short key=value text.
 */
#include "gui/datawindows/MapEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <array>
#include <string_view>

#include "app/SessionImport.h"
#include "config/Parameter.h"
#include "datawindows/EditorMapping.h"
#include "datawindows/EditorModel.h"
#include "gui/datawindows/MapGraph.h"
#include "gui/datawindows/MapTableModel.h"
#include "gui/shell/QtPrompts.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

namespace calvora {

namespace {

// The colour commands of the Preferences page, in the graph's colour order.
constexpr std::array<std::string_view, MapGraph::ColourCount> kColourCommands = {
    "set graph back colour",      "set graph grid colour",          "set graph cursor colour",
    "set graph all lines colour", "set current line colour",        "set previous line colour",
    "set next line colour",       "set inter-previous line colour", "set inter-next line colour"};

// Default width of every table column, and also the per-column step PreferredSize uses when sizing
// the window.
constexpr int kCellWidth = 58;

// A colour as the settings store it: 0x00BBGGRR in decimal.
QColor FromColourRef(std::int64_t value) {
    // Red is the low byte, so 255 gives pure red, 65280 pure green and 16711680 pure blue; the top
    // byte is dropped.
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

// Message for a failed write; any result not listed here yields an empty text after the colon in
// Report.
QString ResultText(WriteResult r) {
    switch (r) {
        case WriteResult::NotAValue:
            return QStringLiteral("Not a value of this map.");
        case WriteResult::CellOutside:
            return QStringLiteral("Outside the map.");
        case WriteResult::NotLoaded:
            return QStringLiteral("The map is not loaded.");
        default:
            return {};
    }
}

}  // namespace

ORVAXMapEditor::ORVAXMapEditor(CEditorModel& model, QWidget* parent)
    : DataWindowPlugInWidget(parent),
      m_model(model),
      m_mapping(std::make_unique<CEditorMapping>(model)) {
    setObjectName("ORVAXMapEditor");
    m_tableModel = new MapTableModel(model, this);
    m_table = new QTableView(this);
    m_table->setObjectName("mapTable");
    m_table->setModel(m_tableModel);
    m_table->horizontalHeader()->setDefaultSectionSize(kCellWidth);
    m_table->verticalHeader()->setDefaultSectionSize(20);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed |
                             QAbstractItemView::EditKeyPressed);
    // The filter routes the table's key events through eventFilter before the view handles them,
    // which is how the editing keys and the host's keys are taken.
    m_table->installEventFilter(this);
    m_graph = new MapGraph(model, this);
    m_graph->setObjectName("mapGraph");
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->addWidget(m_table);
    m_splitter->addWidget(m_graph);
    // Table and graph share the splitter's spare height in the ratio 3:2.
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 2);
    // What the cells and the two axes are, with their units.
    auto* caption = new QLabel(this);
    caption->setObjectName("mapCaption");
    auto named = [](const std::string& title, const std::string& units) {
        return units.empty() ? FromCp1252(title)
                             : QStringLiteral("%1 [%2]").arg(FromCp1252(title), FromCp1252(units));
    };
    // Each axis part is added only when the model has that axis and a title exists for it; an
    // index map's own title takes the place of the parameter's axis title, and units, when
    // present, follow in brackets as "title [units]".
    const CORVData_Parameter& p = model.Parameter();
    QString text = named(p.title, model.Units());
    if (model.HasAxis(EditorAxis::Columns) && !p.axisTitle.empty())
        text += QStringLiteral("   across: ") +
                named(p.indexMaps.empty() || !p.indexMaps[0] ? p.axisTitle[0] : p.indexMaps[0]->title,
                      model.AxisUnits(EditorAxis::Columns));
    if (model.HasAxis(EditorAxis::Rows) && p.axisTitle.size() > 1)
        text += QStringLiteral("   down: ") +
                named(p.indexMaps.size() < 2 || !p.indexMaps[1] ? p.axisTitle[1] : p.indexMaps[1]->title,
                      model.AxisUnits(EditorAxis::Rows));
    caption->setText(text);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(caption);
    layout->addWidget(m_splitter);

    // Connected before the first current cell is set below, so that first selection already
    // reaches the graph.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { CurrentChanged(current); });
    connect(m_table->horizontalHeader(), &QHeaderView::sectionDoubleClicked, this,
            [this](int s) { EditHeader(Qt::Horizontal, s); });
    connect(m_table->verticalHeader(), &QHeaderView::sectionDoubleClicked, this,
            [this](int s) { EditHeader(Qt::Vertical, s); });
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowFormatMenu(at); });
    // An empty map gets no current cell, so index-based actions then see an invalid index.
    if (m_model.Rows() > 0 && m_model.Columns() > 0)
        m_table->setCurrentIndex(m_tableModel->index(0, 0));
}

ORVAXMapEditor::~ORVAXMapEditor() = default;

void ORVAXMapEditor::CurrentChanged(const QModelIndex& current) {
    if (current.isValid()) m_graph->SetCurrent(current.row(), current.column());
}

// Returns true for every command this editor knows, including those it accepts without acting on,
// so the caller can tell a handled command from an unknown one.
bool ORVAXMapEditor::ExecuteCommand(const std::string& command, const std::string& argument) {
    // Mapping commands are tried first, so while a mapping run with strategy 0 is running the page
    // commands act on the mapping site instead of nudging the selection.
    if (MappingCommand(command, argument)) return true;
    for (std::size_t i = 0; i < kColourCommands.size(); ++i)
        if (command == kColourCommands[i]) {
            // The argument's leading integer is the colour in the settings' form, so "255" makes
            // the matching colour slot red.
            m_graph->SetColour(static_cast<int>(i), FromColourRef(ParseLeadingInt(argument)));
            return true;
        }
    if (command == "set focus") {
        m_table->setFocus();
        return true;
    }
    if (command == "page up" || command == "page down") {
        // Page up raises and page down lowers the selection by the number of steps PageNudgeSteps
        // derives from the argument.
        Nudge((command == "page up" ? 1 : -1) * PageNudgeSteps(argument));
        return true;
    }
    if (command == "send pending" || command == "reload pending") {
        // An open cell editor would write into the cells being sent or replaced.
        if (QWidget* editor = m_table->indexWidget(m_table->currentIndex())) editor->close();
        // The table stays disabled until one of the completion commands below re-enables it.
        m_table->setEnabled(false);
        return true;
    }
    if (command == "send complete" || command == "send failed" || command == "reload complete") {
        m_table->setEnabled(true);
        // Only a failed send leaves a status; the refresh shows the values that were sent or
        // reloaded.
        m_status = command == "send failed" ? QStringLiteral("Send failed.") : QString();
        emit StatusChanged(m_status);
        Refresh();
        return true;
    }
    if (command == reformat::kFormatOperationCommand) return ReplayFormatOperation(argument);
    if (command == "import data") {
        // The session's hits become one edit of the map (undone as one).
        const SessionImportOutcome outcome = ImportSessionIntoMap(m_model, argument);
        // The nothing-imported text is shown when the session had no sites or the edit did not
        // succeed.
        m_status = outcome.sites > 0 && outcome.edit.Ok() ? QString()
                                                          : QString(kNothingImportedText);
        emit StatusChanged(m_status);
        Refresh();
        return true;
    }
    // These three are accepted without any action here; every other command returns false.
    return command == "select parameter" || command == "options" || command == "quickhelp";
}

// Produces text such as "table=300;graph=200;width=58", which SetStateText reads back.
std::string ORVAXMapEditor::GetStateText() const {
    const QList<int> sizes = m_splitter->sizes();
    return Format("table=%d;graph=%d;width=%d", sizes.value(0), sizes.value(1),
                  m_table->horizontalHeader()->defaultSectionSize());
}

void ORVAXMapEditor::SetStateText(const std::string& state) {
    int table = -1, graph = -1;
    std::size_t at = 0;
    // Items are split at ';', and items without '=' or with unknown keys are skipped; a missing
    // final ';' is handled by clamping npos to the text's length.
    while (at < state.size()) {
        const std::size_t end = std::min(state.find(';', at), state.size());
        const std::string item = state.substr(at, end - at);
        const std::size_t eq = item.find('=');
        if (eq != std::string::npos) {
            const std::string key = item.substr(0, eq);
            const auto value = static_cast<int>(ParseLeadingInt(item.substr(eq + 1)));
            if (key == "table") table = value;
            if (key == "graph") graph = value;
            // Widths outside 20 to 400 are ignored, which keeps the current width.
            if (key == "width" && value >= 20 && value <= 400)
                m_table->horizontalHeader()->setDefaultSectionSize(value);
        }
        at = end + 1;
    }
    // The splitter is resized only when both sizes were given, so "table=300" alone changes
    // nothing.
    if (table >= 0 && graph >= 0) m_splitter->setSizes({table, graph});
}

void ORVAXMapEditor::Refresh() {
    m_tableModel->Refresh();
    m_graph->update();
}

QSize ORVAXMapEditor::PreferredSize() const {
    // With a 30-pixel row header and 10 columns this is 30 + 580 + 24 = 634; with 4 columns the
    // result of 286 is raised to the 420 minimum. Columns past 16 add nothing, and the height is
    // always 640.
    const int width = m_table->verticalHeader()->sizeHint().width() +
                      kCellWidth * std::min(m_model.Columns(), 16) + 24;
    return {std::max(width, 420), 640};
}

CellRange ORVAXMapEditor::Selection() const {
    const QModelIndexList selected = m_table->selectionModel()->selectedIndexes();
    const QModelIndex current = m_table->currentIndex();
    if (selected.isEmpty()) {
        // With no current cell either, the top-left cell is used.
        const int r = current.isValid() ? current.row() : 0;
        const int c = current.isValid() ? current.column() : 0;
        return CellRange::Cell(r, c);
    }
    // The result is the bounding rectangle of the selected cells: cells (1,2) and (3,0) give rows
    // 1 to 3 and columns 0 to 2, even when the cells between them were not selected.
    CellRange range{selected.front().row(), selected.front().column(), selected.front().row(),
                    selected.front().column()};
    for (const QModelIndex& i : selected) {
        range.top = std::min(range.top, i.row());
        range.bottom = std::max(range.bottom, i.row());
        range.left = std::min(range.left, i.column());
        range.right = std::max(range.right, i.column());
    }
    return range;
}

void ORVAXMapEditor::Report(const EditOutcome& outcome, const QString& what) {
    // A plain success clears the status so an earlier message does not linger; StatusChanged is
    // emitted in every case.
    if (!outcome.Ok())
        m_status = what + ": " + ResultText(outcome.result);
    else if (outcome.clamped)
        m_status = what + ": clamped to the scale range.";
    else
        m_status.clear();
    emit StatusChanged(m_status);
}

void ORVAXMapEditor::Nudge(std::int64_t steps) {
    Report(m_model.Nudge(Selection(), steps), QStringLiteral("Nudge"));
}

void ORVAXMapEditor::Copy() {
    // The model's text is in CP1252 form and is converted to and from the clipboard's QString.
    QApplication::clipboard()->setText(FromCp1252(m_model.CopyText(Selection())));
}

void ORVAXMapEditor::Paste() {
    const CellRange at = Selection();
    // Pasting starts at the selection's top-left cell, and the model decides how far the text
    // spreads.
    Report(m_model.Paste(at.top, at.left, ToCp1252(QApplication::clipboard()->text())),
           QStringLiteral("Paste"));
}

void ORVAXMapEditor::Undo() {
    Report(m_model.Undo(), QStringLiteral("Undo"));
}

void ORVAXMapEditor::Redo() {
    Report(m_model.Redo(), QStringLiteral("Redo"));
}

void ORVAXMapEditor::Interpolate() {
    Report(m_model.Interpolate(Selection()), QStringLiteral("Interpolate"));
}

void ORVAXMapEditor::Fill(const QString& text) {
    Report(m_model.Fill(Selection(), ToCp1252(text)), QStringLiteral("Fill"));
}

void ORVAXMapEditor::EditHeader(Qt::Orientation orientation, int section) {
    const EditorAxis axis = orientation == Qt::Horizontal ? EditorAxis::Columns : EditorAxis::Rows;
    // Only axes the model reports as editable open the prompt, and a cancelled dialog leaves the
    // break point unchanged.
    if (!m_model.AxisEditable(axis)) return;
    bool ok = false;
    const QString text = QInputDialog::getText(
        this, QStringLiteral("Break Point"),
        QStringLiteral("Break point %1 (%2):").arg(section + 1).arg(FromCp1252(m_model.AxisUnits(axis))),
        QLineEdit::Normal, FromCp1252(m_model.AxisText(axis, section)), &ok);
    if (!ok) return;
    // A refused header write is reported as NotAValue, without the clamped flag.
    if (!m_tableModel->setHeaderData(section, orientation, text, Qt::EditRole))
        Report({WriteResult::NotAValue, false}, QStringLiteral("Break point"));
}

bool ORVAXMapEditor::eventFilter(QObject* watched, QEvent* event) {
    // Keys reach the table only while no cell editor is open.
    if (watched == m_table &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        ForwardKey(*static_cast<QKeyEvent*>(event)))
        return true;
    // Anything other than a key press on the table goes to the base filter, so key releases reach
    // the host only through ForwardKey.
    if (watched != m_table || event->type() != QEvent::KeyPress)
        return DataWindowPlugInWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    // The page keys' two flags: Shift, then Ctrl.
    const std::string flags = {mods & Qt::ShiftModifier ? '1' : '0', ctrl ? '1' : '0'};
    // Insert and Delete go to FormatKey before the nudge keys and the Ctrl keys are checked.
    if (FormatKey(key->key(), mods)) return true;
    switch (key->key()) {
        // Plus and Minus nudge whether or not Ctrl is held.
        case Qt::Key_Plus:
            Nudge(kNudgeStep);
            return true;
        case Qt::Key_Minus:
            Nudge(-kNudgeStep);
            return true;
        // Shift alone gives the flags "10" and Ctrl alone gives "01"; PageNudgeSteps turns them
        // into a step count.
        case Qt::Key_PageUp:
            Nudge(PageNudgeSteps(flags));
            return true;
        case Qt::Key_PageDown:
            Nudge(-PageNudgeSteps(flags));
            return true;
        default:
            break;
    }
    // Without Ctrl, every remaining key, typed digits included, reaches the table, where it can
    // open a cell editor.
    if (!ctrl) return DataWindowPlugInWidget::eventFilter(watched, event);
    switch (key->key()) {
        case Qt::Key_C:
            Copy();
            return true;
        case Qt::Key_V:
            Paste();
            return true;
        case Qt::Key_Z:
            Undo();
            return true;
        case Qt::Key_Y:
            Redo();
            return true;
        case Qt::Key_I:
            Interpolate();
            return true;
        case Qt::Key_F: {
            bool ok = false;
            const QString text = QInputDialog::getText(this, QStringLiteral("Fill"),
                                                       QStringLiteral("Value for the selection:"),
                                                       QLineEdit::Normal, QString(), &ok);
            // A cancelled prompt leaves the selection untouched.
            if (ok) Fill(text);
            return true;
        }
        default:
            return DataWindowPlugInWidget::eventFilter(watched, event);
    }
}

}  // namespace calvora
