#pragma once
// "Choose Mapping Strategy": the strategies the current profile allows (LiveMap always), the
// description of the selected one in a read-only box, OK, Cancel and Help.

#include <QDialog>
#include <array>
#include <functional>

#include "mapping/MappingTexts.h"

class QDialogButtonBox;
class QListWidget;
class QPlainTextEdit;

namespace calvora {

class CStrategyDialog : public QDialog {
    Q_OBJECT
  public:
    // locked: whether the profile locks a feature set ("SET_ZARIRU" ...).
    CStrategyDialog(mapping::MappingStrategy current,
                    const std::function<bool(std::string_view)>& locked,
                    QWidget* parent = nullptr);

    // The strategy of the selected row; nothing without a selection.
    std::optional<mapping::MappingStrategy> Chosen() const;
    // The row of a strategy in the list, -1 when it is not offered.
    int RowOf(mapping::MappingStrategy strategy) const;
    QListWidget* List() const { return m_list; }
    QPlainTextEdit* Description() const { return m_description; }

    // The Help button opens the manual at the dialog's topic (tests replace it).
    std::function<void()> help;

    void accept() override;

  private:
    void Selected(int row);

    QListWidget* m_list = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    std::array<int, mapping::kStrategyCount> m_rows{-1, -1, -1, -1};
};

}  // namespace calvora
