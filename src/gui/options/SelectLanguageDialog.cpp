/*
 * Builds the language picker: the two built-in language names, each with a flag painted in code,
 * and OK and Cancel. m_name tracks the picked entry and starts from the current language when it
 * matches one of the two. A click changes it, a double-click changes it and accepts, and Name
 * returns it afterwards.
 */
#include "gui/options/SelectLanguageDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "gui/shell/QtPrompts.h"

namespace calvora {

namespace {

constexpr QSize kFlagSize(32, 22);

// Returns the language table's text for the key, or the English fallback when the key is missing.
QString Text(const CORVStringTable& strings, const char* key, const char* fallback) {
    std::string text;
    return strings.Lookup(key, text) ? FromCp1252(text) : QString::fromLatin1(fallback);
}

// The flags are drawn here rather than shipped as pictures.
QIcon EnglishFlag() {
    // Paints a 32 by 22 pixmap. Both diagonals are drawn with a 5-pixel pen and again with a
    // 2-pixel pen on top. A centred 8-pixel cross then goes over them, with a 4-pixel cross inside
    // it. With w = 32 the wide vertical bar spans x 12 to 20 and the narrow one x 14 to 18.
    QPixmap flag(kFlagSize);
    flag.fill(QColor(0x01, 0x21, 0x69));
    QPainter p(&flag);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = kFlagSize.width();
    const int h = kFlagSize.height();
    p.setPen(QPen(Qt::white, 5));
    p.drawLine(0, 0, w, h);
    p.drawLine(0, h, w, 0);
    p.setPen(QPen(QColor(0xC8, 0x10, 0x2E), 2));
    p.drawLine(0, 0, w, h);
    p.drawLine(0, h, w, 0);
    p.fillRect(QRect(w / 2 - 4, 0, 8, h), Qt::white);
    p.fillRect(QRect(0, h / 2 - 4, w, 8), Qt::white);
    p.fillRect(QRect(w / 2 - 2, 0, 4, h), QColor(0xC8, 0x10, 0x2E));
    p.fillRect(QRect(0, h / 2 - 2, w, 4), QColor(0xC8, 0x10, 0x2E));
    return QIcon(flag);
}

QIcon GermanFlag() {
    QPixmap flag(kFlagSize);
    QPainter p(&flag);
    const int w = kFlagSize.width();
    // Three horizontal bands, each 22 / 3 = 7 pixels high. The last band takes the rest, 22 - 14 =
    // 8, so no row is left unfilled.
    const int band = kFlagSize.height() / 3;
    p.fillRect(QRect(0, 0, w, band), Qt::black);
    p.fillRect(QRect(0, band, w, band), QColor(0xDD, 0x00, 0x00));
    p.fillRect(QRect(0, 2 * band, w, kFlagSize.height() - 2 * band), QColor(0xFF, 0xCE, 0x00));
    return QIcon(flag);
}

}  // namespace

CSelectLanguageDialog::CSelectLanguageDialog(const CORVStringTable& strings, const QString& current,
                                             QWidget* parent)
    : QDialog(parent) {
    setObjectName("selectLanguageDialog");
    setWindowTitle(Text(strings, "LANGUAGEDIALOG_TITLE", "Select Language"));
    setWindowFlag(Qt::WindowStaysOnTopHint);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Text(strings, "LANGUAGEDIALOG_LANGUAGE", "Language"), this));
    m_list = new QListWidget(this);
    m_list->setObjectName("languages");
    m_list->setIconSize(kFlagSize);
    const struct {
        std::string_view name;
        QIcon icon;
    } entries[] = {{kLanguageEnglish, EnglishFlag()}, {kLanguageGerman, GermanFlag()}};
    for (const auto& entry : entries) {
        const QString name = QString::fromLatin1(entry.name.data(), entry.name.size());
        auto* item = new QListWidgetItem(entry.icon, name, m_list);
        // The current language is preselected only when it matches an entry's name exactly.
        // Otherwise nothing is selected and m_name stays empty until a pick.
        if (name == current) {
            m_list->setCurrentItem(item);
            m_name = name;
        }
    }
    layout->addWidget(m_list);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(Text(strings, "COMMON_OK", "OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(Text(strings, "COMMON_CANCEL", "Cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);

    connect(m_list, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* item) { m_name = item ? item->text() : QString(); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        m_name = item->text();
        accept();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

}  // namespace calvora
