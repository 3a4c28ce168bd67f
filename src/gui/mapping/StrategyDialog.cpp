/*
 * Lists the mapping strategies the profile leaves open, shows the selected one's description
 * read-only, and offers OK, Cancel and Help. The constructor fills m_rows, which maps each
 * strategy's index to its list row or -1. RowOf reads m_rows from strategy to row, and Chosen
 * reads it back from the current row to the strategy.
 */
#include "gui/mapping/StrategyDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/shell/DialogTexts.h"

namespace calvora {

using mapping::MappingStrategy;

CStrategyDialog::CStrategyDialog(MappingStrategy current,
                                 const std::function<bool(std::string_view)>& locked,
                                 QWidget* parent)
    : QDialog(parent) {
    setObjectName("strategyDialog");
    setWindowTitle(DialogText("STRATEGYDIALOG_TITLE", "Choose Mapping Strategy"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(DialogText("STRATEGYDIALOG_MAPPINGSTRATEGY", "Mapping Strategy:"), this));
    m_list = new QListWidget(this);
    m_list->setObjectName("strategies");
    layout->addWidget(m_list);
    m_description = new QPlainTextEdit(this);
    m_description->setObjectName("description");
    m_description->setReadOnly(true);
    m_description->setMinimumHeight(120);
    m_description->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_description);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                         QDialogButtonBox::Help,
                                     this);
    NameStandardButtons(*m_buttons);
    m_buttons->button(QDialogButtonBox::Help)->setText(DialogText("BUTTON_HELP", "Help"));
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &CStrategyDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_buttons, &QDialogButtonBox::helpRequested, this, [this] {
        if (help) help();
    });

    for (int i = 0; i < mapping::kStrategyCount; ++i) {
        const auto s = static_cast<MappingStrategy>(i);
        const std::string_view set = mapping::StrategyFeatureSet(s);
        // A strategy is left out only when it has a feature set and a locked function is given
        // that reports that set as locked. An empty locked function keeps every strategy.
        if (!set.empty() && locked && locked(set)) continue;
        // Rows stay packed: with four strategies and the second one locked, m_rows becomes {0, -1,
        // 1, 2}.
        m_rows[static_cast<std::size_t>(i)] = m_list->count();
        m_list->addItem(QString::fromLatin1(mapping::StrategyName(s).data(),
                                            static_cast<int>(mapping::StrategyName(s).size())));
    }
    connect(m_list, &QListWidget::currentRowChanged, this, &CStrategyDialog::Selected);
    // A current strategy that is not offered falls back to LiveMap's row.
    const int row = RowOf(current) >= 0 ? RowOf(current) : RowOf(MappingStrategy::LiveMap);
    m_list->setCurrentRow(row);
    // Called directly so the description and the OK button match the starting row even when
    // setCurrentRow emits no change, as when the row stays -1.
    Selected(row);
    resize(460, 380);
}

int CStrategyDialog::RowOf(MappingStrategy strategy) const {
    const auto i = static_cast<std::size_t>(strategy);
    return i < m_rows.size() ? m_rows[i] : -1;
}

std::optional<MappingStrategy> CStrategyDialog::Chosen() const {
    const int row = m_list->currentRow();
    for (int i = 0; i < mapping::kStrategyCount; ++i)
        if (row >= 0 && m_rows[static_cast<std::size_t>(i)] == row)
            return static_cast<MappingStrategy>(i);
    return std::nullopt;
}

void CStrategyDialog::Selected(int) {
    const std::optional<MappingStrategy> s = Chosen();
    const std::string_view text = s ? mapping::StrategyDescription(*s) : std::string_view();
    m_description->setPlainText(QString::fromLatin1(text.data(), static_cast<int>(text.size())));
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(s.has_value());
}

void CStrategyDialog::accept() {
    // Every accept path, not only the OK button, is refused while no strategy is chosen.
    if (!Chosen()) return;
    QDialog::accept();
}

}  // namespace calvora
