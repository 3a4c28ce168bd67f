#pragma once
// A single setting in a data window shown by a display view type: the alphanumeric view (its
// value as text, edited in engineering units) or the switch (a button that steps through the
// states of its string scale). Live values are shown as read once.

#include <string>

#include "gui/datawindows/DataWindowPlugIn.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace calvora {

class CEditorModel;

class SettingView : public DataWindowPlugInWidget {
    Q_OBJECT
  public:
    SettingView(CEditorModel& model, bool asSwitch, QWidget* parent = nullptr);

    bool ExecuteCommand(const std::string& command, const std::string& argument) override;
    void Refresh() override;
    QSize PreferredSize() const override { return {320, 120}; }

    QLineEdit* Edit() const { return m_edit; }
    QPushButton* Switch() const { return m_switch; }

  private:
    void Step();

    CEditorModel& m_model;
    QLabel* m_units = nullptr;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_switch = nullptr;
};

}  // namespace calvora
