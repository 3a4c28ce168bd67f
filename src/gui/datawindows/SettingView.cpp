/*
 * Shows the editor's cell (0,0) either as a push button that cycles through the states of its
 * string scale, or as a right-aligned line edit with a units label. A switch is used only when one
 * is asked for and the scale has states. Live values disable the button or make the edit
 * read-only. Each change goes through SetCellText and is followed by Refresh, which copies the
 * editor's text back into the widget.
 */
#include "gui/datawindows/SettingView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "config/Parameter.h"
#include "datawindows/EditorModel.h"
#include "devices/WritePath.h"
#include "gui/shell/QtPrompts.h"

namespace calvora {

SettingView::SettingView(CEditorModel& model, bool asSwitch, QWidget* parent)
    : DataWindowPlugInWidget(parent), m_model(model) {
    setObjectName("SettingView");
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(FromCp1252(model.Parameter().title), this);
    layout->addWidget(title);
    auto* row = new QHBoxLayout;
    const bool live = IsLiveValue(model.Parameter());
    // Asking for a switch on a setting without states falls back to the line edit.
    if (asSwitch && !model.StateTexts().empty()) {
        m_switch = new QPushButton(this);
        m_switch->setObjectName("settingSwitch");
        m_switch->setEnabled(!live);
        connect(m_switch, &QPushButton::clicked, this, [this] { Step(); });
        row->addWidget(m_switch);
    } else {
        m_edit = new QLineEdit(this);
        m_edit->setObjectName("settingValue");
        m_edit->setAlignment(Qt::AlignRight);
        m_edit->setReadOnly(live);
        connect(m_edit, &QLineEdit::editingFinished, this, [this] {
            // Read-only or unchanged text is not written, so leaving the field without editing
            // sends nothing.
            if (m_edit->isReadOnly() || m_edit->text() == FromCp1252(m_model.CellText(0, 0)))
                return;
            m_model.SetCellText(0, 0, ToCp1252(m_edit->text()));
            // Refresh after the write shows the editor's resulting text, unless the field still
            // has focus.
            Refresh();
        });
        row->addWidget(m_edit);
        m_units = new QLabel(FromCp1252(model.Units()), this);
        row->addWidget(m_units);
    }
    layout->addLayout(row);
    layout->addStretch();
    Refresh();
}

void SettingView::Step() {
    const std::vector<std::string> states = m_model.StateTexts();
    if (states.empty()) return;
    auto at = std::find(states.begin(), states.end(), m_model.CellText(0, 0));
    // Unknown current text starts at state 0; otherwise the next state wraps around, so with Off,
    // On, Auto and the current value Auto, the next is 0, Off.
    const std::size_t next = at == states.end() ? 0 : (at - states.begin() + 1) % states.size();
    m_model.SetCellText(0, 0, states[next]);
    Refresh();
}

bool SettingView::ExecuteCommand(const std::string& command, const std::string&) {
    if (command == "set focus") {
        if (m_edit) m_edit->setFocus();
        if (m_switch) m_switch->setFocus();
        return true;
    }
    if (command == "send complete" || command == "send failed" || command == "reload complete") {
        Refresh();
        return true;
    }
    // Pending and selection commands are accepted without any action; anything else returns false.
    return command == "select parameter" || command == "send pending" ||
           command == "reload pending";
}

void SettingView::Refresh() {
    const QString text = FromCp1252(m_model.CellText(0, 0));
    if (m_switch) m_switch->setText(text);
    // A focused edit is not overwritten, so a refresh does not replace text being typed.
    if (m_edit && !m_edit->hasFocus()) m_edit->setText(text);
}

}  // namespace calvora
