// The map editor's side of a mapping run (the rules are CEditorMapping's): the run's commands,
// the operating point's cell shown in the site colour and made current, the page keys' nudges
// reported to the host as changed cells, and the keys the host takes first.

#include <QKeyEvent>
#include <QTableView>
#include <cmath>

#include "datawindows/EditorMapping.h"
#include "datawindows/EditorModel.h"
#include "gui/datawindows/MapEditor.h"
#include "gui/datawindows/MapGraph.h"
#include "gui/datawindows/MapTableModel.h"
#include "platform/Numbers.h"

namespace calvora {

namespace {

// The virtual-key codes the host knows.
int VirtualKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_PageUp:
            return 0x21;
        case Qt::Key_PageDown:
            return 0x22;
        case Qt::Key_F4:
            return 0x73;
        case Qt::Key_F11:
            return 0x7A;
        case Qt::Key_F12:
            return 0x7B;
        default:
            return 0;
    }
}

}  // namespace

bool ORVAXMapEditor::MappingCommand(const std::string& command, const std::string& argument) {
    if (command == "start mapping") {
        m_mapping->Start(static_cast<int>(ParseLeadingInt(argument)));
        ShowSite();
        return true;
    }
    if (command == "stop mapping") {
        m_mapping->Stop();
        m_tableModel->SetSite(-1, -1);
        return true;
    }
    if (command == "mapping hit") {
        if (m_mapping->Hit(static_cast<int>(ParseLeadingInt(argument)))) Refresh();
        return true;
    }
    if (command == "flash on" || command == "flash off" || command == "page up release" ||
        command == "page down release")
        return true;
    if ((command == "page up" || command == "page down") && m_mapping->Running() &&
        m_mapping->Strategy() == 0) {
        if (const auto cell = m_mapping->Page(command == "page up", argument)) ReportCell(*cell);
        return true;
    }
    return false;
}

void ORVAXMapEditor::ReportCell(std::uint64_t cell) {
    Refresh();
    if (cellChanged)
        cellChanged(0, static_cast<std::uint32_t>(cell >> 32),
                    static_cast<std::uint32_t>(cell & 0xFFFFFFFFu));
}

void ORVAXMapEditor::SetLiveValues(double columnInput, double rowInput, double trim) {
    const std::optional<std::uint64_t> leaving = m_mapping->SetLiveValues(columnInput, rowInput, trim);
    if (m_mapping->Running()) ShowSite();
    if (leaving) ReportCell(*leaving);
}

void ORVAXMapEditor::ShowSite() {
    const std::optional<MapSite> site = m_mapping->Site();
    if (!m_mapping->Running() || !site) return;
    m_tableModel->SetSite(site->row, site->column);
    // The site's cell stays in view and the graph's cursor on it; the selection is the
    // person's own (the page keys act on the site wherever it is).
    m_table->scrollTo(m_tableModel->index(site->row, site->column));
    m_graph->SetCurrent(site->row, site->column);
}

bool ORVAXMapEditor::ForwardKey(const QKeyEvent& key) {
    const int vk = VirtualKey(key.key());
    if (vk == 0) return false;
    const Qt::KeyboardModifiers mods = key.modifiers();
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    const auto& callback = key.type() == QEvent::KeyPress ? keyDown : keyUp;
    return callback && callback(shift, ctrl, alt, vk);
}

}  // namespace calvora
