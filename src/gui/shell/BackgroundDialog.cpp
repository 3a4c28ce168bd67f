/*
 * Edits the background colour, bitmap path and bitmap alignment taken from Settings. Until the
 * caller calls Store, the edits live only in m_colour, m_file and m_alignment, so a rejected
 * dialog changes nothing. Texts come from the string table, with the English fallbacks when a key
 * is missing. The colour is a 24-bit value that ColourFromRef and RefFromColour convert for
 * display and from the picker.
 */
#include "gui/shell/BackgroundDialog.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "gui/shell/PageView.h"
#include "gui/shell/QtPrompts.h"
#include "gui/shell/DialogTexts.h"

namespace calvora {

namespace {

// The table's text for key, or fallback when the table has none.
QString Text(const CORVStringTable& strings, const char* key, const char* fallback) {
    // Lookup fills text and returns true only when the key exists.
    std::string text;
    return strings.Lookup(key, text) ? FromCp1252(text) : QString::fromLatin1(fallback);
}

}  // namespace

BackgroundDialog::BackgroundDialog(const Settings& settings, const CORVStringTable& strings,
                                   QWidget* parent)
    : QDialog(parent), m_colour(settings.backgroundColour) {
    setObjectName("backgroundDialog");
    setWindowTitle(Text(strings, "BACKDIALOG_TITLE", "Background"));
    auto* layout = new QVBoxLayout(this);

    auto* colourBox =
        new QGroupBox(Text(strings, "BACKDIALOG_BACKGROUNDCOLOUR", "Background Colour"), this);
    auto* colourRow = new QHBoxLayout(colourBox);
    m_swatch = new QLabel(colourBox);
    m_swatch->setObjectName("swatch");
    m_swatch->setFixedSize(48, 24);
    m_swatch->setAutoFillBackground(true);
    m_swatch->setFrameShape(QFrame::Box);
    auto* select = new QPushButton(Text(strings, "BACKDIALOG_SELECT", "Select..."), colourBox);
    select->setObjectName("selectColour");
    auto* restore = new QPushButton(Text(strings, "BACKDIALOG_RESTORE", "Restore"), colourBox);
    restore->setObjectName("restoreColour");
    colourRow->addWidget(m_swatch);
    colourRow->addWidget(select);
    colourRow->addWidget(restore);
    colourRow->addStretch();
    layout->addWidget(colourBox);

    auto* imageBox =
        new QGroupBox(Text(strings, "BACKDIALOG_BACKGROUNDIMAGE", "Background Image"), this);
    auto* imageLayout = new QVBoxLayout(imageBox);
    auto* fileRow = new QHBoxLayout;
    // decodeName turns the stored 8-bit file name into a QString, and Bitmap's encodeName turns it
    // back.
    m_file = new QLineEdit(QFile::decodeName(QByteArray::fromStdString(settings.backgroundBitmap)),
                           imageBox);
    m_file->setObjectName("bitmapFile");
    auto* browse = new QPushButton(Text(strings, "BACKDIALOG_BROWSE", "Browse..."), imageBox);
    browse->setObjectName("browse");
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(browse);
    imageLayout->addLayout(fileRow);

    auto* alignmentBox =
        new QGroupBox(Text(strings, "BACKDIALOG_BITMAPALIGNMENT", "Bitmap Alignment"), imageBox);
    auto* alignmentLayout = new QVBoxLayout(alignmentBox);
    m_alignment = new QButtonGroup(this);
    const QString choices[] = {Text(strings, "BACKDIALOG_NOBITMAP", "Don't display bitmap"),
                               Text(strings, "BACKDIALOG_TILED", "Tiled"),
                               Text(strings, "BACKDIALOG_CENTERED", "Centered"),
                               Text(strings, "BACKDIALOG_STRETCHED", "Stretched")};
    // The radio ids 0 to 3 double as BitmapMode values, which Mode casts back.
    for (int i = 0; i < 4; ++i) {
        auto* radio = new QRadioButton(choices[i], alignmentBox);
        radio->setObjectName(QStringLiteral("alignment%1").arg(i));
        m_alignment->addButton(radio, i);
        alignmentLayout->addWidget(radio);
    }
    // Checks the radio whose id equals the mode taken from the stored state.
    m_alignment->button(static_cast<int>(BitmapModeOf(settings.backgroundState)))->setChecked(true);
    imageLayout->addWidget(alignmentBox);
    layout->addWidget(imageBox);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    NameStandardButtons(*buttons);
    buttons->button(QDialogButtonBox::Ok)->setText(Text(strings, "COMMON_OK", "OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(Text(strings, "COMMON_CANCEL", "Cancel"));
    layout->addWidget(buttons);

    connect(select, &QPushButton::clicked, this, &BackgroundDialog::ChooseColour);
    // Restore only resets the swatch and m_colour; nothing is stored until Store.
    connect(restore, &QPushButton::clicked, this, [this] { SetColour(kDefaultBackgroundColour); });
    connect(browse, &QPushButton::clicked, this, &BackgroundDialog::Browse);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Paints the swatch with the starting colour and masks it through SetColour.
    SetColour(m_colour);
}

void BackgroundDialog::SetColour(std::uint32_t colour) {
    // The top byte is cleared: 0xFF123456 becomes 0x00123456.
    m_colour = colour & 0x00FFFFFFu;
    QPalette palette = m_swatch->palette();
    palette.setColor(QPalette::Window, ColourFromRef(m_colour));
    m_swatch->setPalette(palette);
}

std::string BackgroundDialog::Bitmap() const {
    return QFile::encodeName(m_file->text()).toStdString();
}

BitmapMode BackgroundDialog::Mode() const {
    const int id = m_alignment->checkedId();
    // checkedId is -1 when no radio is checked, which maps to BitmapMode::None.
    return id < 0 ? BitmapMode::None : static_cast<BitmapMode>(id);
}

void BackgroundDialog::Store(Settings& settings) const {
    settings.backgroundColour = m_colour;
    settings.backgroundBitmap = Bitmap();
    // The mode is written back to backgroundState, the same field the constructor reads through
    // BitmapModeOf.
    settings.backgroundState = static_cast<std::uint16_t>(Mode());
}

QString BackgroundDialog::BitmapFilter() {
    // "Name (*.x)|*.x|..." pairs ending in "||": Qt shows the names and reads their patterns.
    const QStringList parts =
        QString::fromLatin1(kBackgroundBitmapFilter.data(), kBackgroundBitmapFilter.size())
            .split('|');
    QStringList names;
    // Takes every other part as a filter name: "Bitmaps (*.bmp)|*.bmp||" splits into "Bitmaps
    // (*.bmp)", "*.bmp", "" and "", so i = 0 keeps the name and i = 2 is empty and skipped. Qt
    // reads each pattern from the parentheses in its name.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].isEmpty()) names << parts[i];
    return names.join(QStringLiteral(";;"));
}

void BackgroundDialog::ChooseColour() {
    const QColor chosen = QColorDialog::getColor(ColourFromRef(m_colour), this);
    // A cancelled picker returns an invalid colour, which leaves the colour unchanged.
    if (chosen.isValid()) SetColour(RefFromColour(chosen));
}

void BackgroundDialog::Browse() {
    // Browsing starts in the folder of the current path. An empty path lets Qt choose the start.
    const QString start = m_file->text().isEmpty() ? QString() : QFileInfo(m_file->text()).path();
    const QString path = QFileDialog::getOpenFileName(this, windowTitle(), start, BitmapFilter());
    // Cancelling the file dialog keeps the old path.
    if (!path.isEmpty()) m_file->setText(path);
}

}  // namespace calvora
