/*
 * Builds the five-page Preferences dialog from a PreferenceValues and reads it back. The
 * constructor creates every page, and each page builder stores its widgets in members. Values
 * starts from m_values, which holds only what the sheet changes outside widgets (the colours and
 * the clear-history request), and overwrites every other field from the widgets. accept passes
 * m_before and those collected values to CheckPreferences and closes only when it returns no
 * message. The sheet writes no settings itself.
 */
#include "gui/options/PreferencesSheet.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "settings/Settings.h"
#include "settings/StringTable.h"
#include "gui/shell/DialogTexts.h"
#include "gui/shell/PageView.h"
#include "gui/shell/QtPrompts.h"
#include "platform/Prompts.h"

namespace calvora {

namespace {

// Language table key and English text of each colour of the map editor.
constexpr std::array<std::array<const char*, 2>, kMapEditorColours> kColourLabels = {{
    {"PREFERENCESDIALOG_GRAPHBACKGROUND", "Graph background"},
    {"PREFERENCESDIALOG_GRAPHGRID", "Graph grid"},
    {"PREFERENCESDIALOG_GRAPHCURSOR", "Graph cursor"},
    {"PREFERENCESDIALOG_ALLLINES", "All lines"},
    {"PREFERENCESDIALOG_CURRENTLINE", "Current line"},
    {"PREFERENCESDIALOG_PREVIOUSLINE", "Previous line"},
    {"PREFERENCESDIALOG_NEXTLINE", "Next line"},
    {"PREFERENCESDIALOG_INTERPREVIOUSLINE", "Inter-previous line"},
    {"PREFERENCESDIALOG_INTERNEXTLINE", "Inter-next line"},
}};

// Returns the language table's text for the key, converted by FromCp1252, or the English fallback
// read as Latin-1 when the key is not found.
QString Text(const CORVStringTable& strings, const char* key, const char* fallback) {
    std::string text;
    return strings.Lookup(key, text) ? FromCp1252(text) : QString::fromLatin1(fallback);
}

// Turns stored path bytes into a QString with Qt's file-name decoding; Values encodes them back
// with QFile::encodeName.
QString Path(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// Lists each offered number with the number itself as the item data, so NumberOf can read it back
// without parsing the text.
template <std::size_t N>
QComboBox* NumberChoice(QWidget* parent, const std::array<std::uint32_t, N>& offered,
                        std::uint32_t current) {
    auto* box = new QComboBox(parent);
    for (std::uint32_t v : offered) box->addItem(QString::number(v), v);
    box->setCurrentIndex(box->findData(current));  // -1 keeps a value that is not offered
    return box;
}

// Pairs with NumberChoice: when the stored value was not among the offered ones the box has no
// current item, and the kept value is returned. For example, a stored baud rate missing from
// kMapBaudRates comes back from Values as that same rate unless the person picks another.
std::uint32_t NumberOf(const QComboBox* box, std::uint32_t kept) {
    return box->currentIndex() < 0 ? kept : box->currentData().toUInt();
}

}  // namespace

PreferencesSheet::PreferencesSheet(const PreferenceValues& values, bool canDriverInstalled,
                                   const CORVStringTable& strings, Prompts& prompts,
                                   QWidget* parent)
    : QDialog(parent), m_before(values), m_values(values), m_prompts(prompts) {
    setObjectName("preferencesSheet");
    setWindowTitle(Text(strings, "PREFERENCESDIALOG_TITLE", "Preferences"));
    auto* layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName("pages");
    // Pages are built in tab order, and each builder sets the members that Values later reads, so
    // all five must exist before Values or accept runs.
    m_pages->addTab(Rs232Page(), Text(strings, "PREFERENCESDIALOG_RS232", "RS232 Communications"));
    m_pages->addTab(CanPage(canDriverInstalled),
                    Text(strings, "PREFERENCESDIALOG_CAN", "CAN Communications"));
    m_pages->addTab(ColoursPage(), Text(strings, "PREFERENCESDIALOG_COLOURS", "Colours"));
    m_pages->addTab(ConfigurationPage(strings),
                    Text(strings, "PREFERENCESDIALOG_CONFIGURATION", "Configuration"));
    m_pages->addTab(MiscellaneousPage(),
                    Text(strings, "PREFERENCESDIALOG_MISCELLANEOUS", "Miscellaneous"));
    layout->addWidget(m_pages);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(Text(strings, "COMMON_OK", "OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(Text(strings, "COMMON_CANCEL", "Cancel"));
    // OK goes through the accept override so CheckPreferences can keep the sheet open.
    connect(buttons, &QDialogButtonBox::accepted, this, &PreferencesSheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Wide enough for every tab label and the port paths.
    setMinimumWidth(qMax(sizeHint().width(), m_pages->tabBar()->sizeHint().width() + 40));
}

QWidget* PreferencesSheet::Rs232Page() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* baudRow = new QHBoxLayout;
    baudRow->addWidget(new QLabel(DialogText("PREFERENCESDIALOG_BAUDRATE", "Map transfer baud rate:"), page));
    // Preselects the stored rate; NumberOf covers a rate that is not in the list.
    m_baud = NumberChoice(page, kMapBaudRates, m_values.mapBaudRate);
    m_baud->setObjectName("mapBaudRate");
    baudRow->addWidget(m_baud);
    baudRow->addStretch();
    layout->addLayout(baudRow);
    // Hidden on this page, but its value is still the packet size that OK stores.
    m_packet = NumberChoice(page, kMaxPacketSizes, m_values.maxPacketSize);
    m_packet->setObjectName("maxPacketSize");
    m_packet->setVisible(false);

    // Each slot with the device it opens; the serial devices present are offered, and any
    // path may be typed.
    const std::vector<std::string> present = SerialDevicesPresent();
    auto* ports = new QGridLayout;
    // Slots fill six rows per column pair: slot i goes to row i % 6 and columns (i / 6) * 2 and
    // the one after. The eighth slot (i = 7) therefore sits at row 1, columns 2 and 3.
    for (std::size_t i = 0; i < kComPortSlots; ++i) {
        m_com[i] = new QCheckBox(QStringLiteral("COM %1").arg(i + 1), page);
        m_com[i]->setObjectName(QStringLiteral("com%1").arg(i + 1));
        m_com[i]->setChecked(m_values.comPorts[i]);
        m_comPath[i] = new QComboBox(page);
        m_comPath[i]->setObjectName(QStringLiteral("comPath%1").arg(i + 1));
        m_comPath[i]->setEditable(true);
        // Typed paths are not added as items, so the list keeps showing only the devices present.
        m_comPath[i]->setInsertPolicy(QComboBox::NoInsert);
        m_comPath[i]->setMinimumContentsLength(18);
        for (const std::string& path : present)
            m_comPath[i]->addItem(QFile::decodeName(QByteArray::fromStdString(path)));
        // Set after the items are added, so the stored path is shown even when it is not among the
        // devices present.
        m_comPath[i]->setEditText(
            QFile::decodeName(QByteArray::fromStdString(m_values.comPortPaths[i])));
        m_comPath[i]->setToolTip(m_comPath[i]->currentText());
        // The tooltip follows the text so a long path can be read in full.
        connect(m_comPath[i], &QComboBox::currentTextChanged, m_comPath[i],
                [box = m_comPath[i]](const QString& text) { box->setToolTip(text); });
        const int row = static_cast<int>(i % 6);
        const int column = static_cast<int>(i / 6) * 2;
        ports->addWidget(m_com[i], row, column);
        ports->addWidget(m_comPath[i], row, column + 1);
    }
    layout->addLayout(ports);
    layout->addStretch();
    return page;
}

QWidget* PreferencesSheet::CanPage(bool canDriverInstalled) {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    // Without the driver a notice is shown and the search box is disabled, but its stored state
    // still shows and is still returned by Values.
    if (!canDriverInstalled) {
        auto* missing = new QLabel(
            QString::fromLatin1(kCanDriverMissingText.data(), kCanDriverMissingText.size()), page);
        missing->setObjectName("canDriverMissing");
        layout->addWidget(missing);
    }
    m_canSearch = new QCheckBox(DialogText("PREFERENCESDIALOG_CANSEARCH", "Search for USB to CAN interface units"), page);
    m_canSearch->setObjectName("canSearch");
    m_canSearch->setChecked(m_values.canSearch);
    m_canSearch->setEnabled(canDriverInstalled);
    layout->addWidget(m_canSearch);
    for (std::size_t i = 0; i < kCanChannels; ++i) {
        m_can[i] = new QCheckBox(QStringLiteral("CAN %1").arg(i + 1), page);
        m_can[i]->setObjectName(QStringLiteral("can%1").arg(i + 1));
        m_can[i]->setChecked(m_values.canChannels[i]);
        layout->addWidget(m_can[i]);
    }
    layout->addStretch();
    connect(m_canSearch, &QCheckBox::toggled, this, &PreferencesSheet::UpdateCanBoxes);
    UpdateCanBoxes();
    return page;
}

// Channel boxes can be changed only while searching is checked; their checked state is kept and
// returned either way.
void PreferencesSheet::UpdateCanBoxes() {
    for (QCheckBox* box : m_can) box->setEnabled(m_canSearch->isChecked());
}

QWidget* PreferencesSheet::ColoursPage() {
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    for (std::size_t i = 0; i < kMapEditorColours; ++i) {
        const int row = static_cast<int>(i);
        // Each row holds a label, a swatch showing the colour, and a button that opens the colour
        // chooser.
        grid->addWidget(new QLabel(DialogText(kColourLabels[i][0], kColourLabels[i][1]), page), row, 0);
        m_swatches[i] = new QLabel(page);
        m_swatches[i]->setObjectName(QStringLiteral("colour%1").arg(i));
        m_swatches[i]->setFixedSize(64, 20);
        m_swatches[i]->setFrameShape(QFrame::Box);
        m_swatches[i]->setAlignment(Qt::AlignCenter);
        grid->addWidget(m_swatches[i], row, 1);
        auto* select = new QPushButton(DialogText("PREFERENCESDIALOG_SELECTCOLOUR", "Select..."), page);
        select->setObjectName(QStringLiteral("selectColour%1").arg(i));
        // i is captured by value so each button opens the chooser for its own row.
        connect(select, &QPushButton::clicked, this, [this, i] { ChooseColour(i); });
        grid->addWidget(select, row, 2);
        ShowColour(i);
    }
    grid->setRowStretch(static_cast<int>(kMapEditorColours), 1);
    return page;
}

void PreferencesSheet::ShowColour(std::size_t index) {
    QLabel* swatch = m_swatches[index];
    const std::optional<std::uint32_t>& colour = m_values.colours[index];
    // A colour the plug-in still chooses itself shows as "Default".
    swatch->setText(colour ? QString() : DialogText("PREFERENCESDIALOG_DEFAULT", "Default"));
    // The swatch paints its palette's Window colour only when a colour is set. Without one it
    // shows the Default text on the normal background.
    swatch->setAutoFillBackground(colour.has_value());
    QPalette palette = swatch->palette();
    if (colour) palette.setColor(QPalette::Window, ColourFromRef(*colour));
    swatch->setPalette(palette);
}

void PreferencesSheet::SetColour(std::size_t index, std::uint32_t colour) {
    // An index past the colour table is ignored.
    if (index >= kMapEditorColours) return;
    // Keeps only the low 24 bits, so 0xFF123456 is stored as 0x00123456.
    m_values.colours[index] = colour & 0x00FFFFFFu;
    ShowColour(index);
}

void PreferencesSheet::ChooseColour(std::size_t index) {
    const QColor start =
        m_values.colours[index] ? ColourFromRef(*m_values.colours[index]) : QColor(Qt::white);
    const QColor chosen = QColorDialog::getColor(start, this);
    // An invalid colour means the chooser was cancelled, and the stored colour stays.
    if (chosen.isValid()) SetColour(index, RefFromColour(chosen));
}

QWidget* PreferencesSheet::ConfigurationPage(const CORVStringTable&) {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    m_autoConfigure =
        new QCheckBox(DialogText("PREFERENCESDIALOG_AUTOLOAD", "Auto load configuration file (recommended)"), page);
    m_autoConfigure->setObjectName("autoConfigure");
    m_autoConfigure->setChecked(m_values.autoConfigure);
    m_prioritiseEC2 =
        new QCheckBox(DialogText("PREFERENCESDIALOG_PREFEREC2", "Prefer EC2 configuration files to ECF files"), page);
    m_prioritiseEC2->setObjectName("prioritiseEC2");
    m_prioritiseEC2->setChecked(m_values.prioritiseEC2);
    layout->addWidget(m_autoConfigure);
    layout->addWidget(m_prioritiseEC2);
    layout->addStretch();
    return page;
}

QWidget* PreferencesSheet::MiscellaneousPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    m_notOnTop = new QCheckBox(DialogText("PREFERENCESDIALOG_NOTONTOP", "Don't open data windows always on top"), page);
    m_notOnTop->setObjectName("dataWindowsNotOnTop");
    m_notOnTop->setChecked(m_values.dataWindowsNotOnTop);
    m_statesNotSaved = new QCheckBox(DialogText("PREFERENCESDIALOG_NOTSAVED", "Don't save data window states"), page);
    m_statesNotSaved->setObjectName("dataWindowStatesNotSaved");
    m_statesNotSaved->setChecked(m_values.dataWindowStatesNotSaved);
    m_fixedFolder =
        new QCheckBox(DialogText("PREFERENCESDIALOG_FIXEDFOLDER", "Use this folder as the default chipfile folder:"), page);
    m_fixedFolder->setObjectName("fixedChipfileFolder");
    m_fixedFolder->setChecked(m_values.fixedChipfileFolder);
    layout->addWidget(m_notOnTop);
    layout->addWidget(m_statesNotSaved);
    layout->addWidget(m_fixedFolder);

    auto* folderRow = new QHBoxLayout;
    // The folder is decoded here and encoded back in Values without trimming, unlike the port
    // paths.
    m_folder = new QLineEdit(Path(m_values.lastECCDirectory), page);
    m_folder->setObjectName("lastECCDirectory");
    auto* browse = new QPushButton(DialogText("COMMON_BROWSE", "Browse..."), page);
    connect(browse, &QPushButton::clicked, this, [this] {
        // Browsing starts from the folder in the box. A cancelled browse returns an empty string
        // and leaves the box unchanged.
        const QString folder = QFileDialog::getExistingDirectory(this, QString(), m_folder->text());
        if (!folder.isEmpty()) m_folder->setText(folder);
    });
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(browse);
    layout->addLayout(folderRow);

    auto* clear = new QPushButton(DialogText("PREFERENCESDIALOG_CLEARHISTORY", "Clear Map State History"), page);
    clear->setObjectName("clearMapStateHistory");
    connect(clear, &QPushButton::clicked, this, [this] {
        // Only marks the request in m_values, which Values copies. The sheet itself clears
        // nothing; the message is shown at once.
        m_values.clearMapStateHistory = true;
        m_prompts.inform(std::string(kMapStatesResetText));
    });
    layout->addWidget(clear, 0, Qt::AlignLeft);
    layout->addStretch();
    return page;
}

PreferenceValues PreferencesSheet::Values() const {
    // Starts from m_values so the colours and the clear request carry over; every other field is
    // read from the widgets below.
    PreferenceValues v = m_values;
    v.mapBaudRate = NumberOf(m_baud, m_before.mapBaudRate);
    // The hidden packet-size box is read like the visible ones.
    v.maxPacketSize = NumberOf(m_packet, m_before.maxPacketSize);
    for (std::size_t i = 0; i < kComPortSlots; ++i) {
        v.comPorts[i] = m_com[i]->isChecked();
        // Port paths are trimmed before encoding, so a path typed with leading or trailing spaces
        // is stored without them.
        v.comPortPaths[i] = QFile::encodeName(m_comPath[i]->currentText().trimmed()).toStdString();
    }
    v.canSearch = m_canSearch->isChecked();
    for (std::size_t i = 0; i < kCanChannels; ++i) v.canChannels[i] = m_can[i]->isChecked();
    v.autoConfigure = m_autoConfigure->isChecked();
    v.prioritiseEC2 = m_prioritiseEC2->isChecked();
    v.dataWindowsNotOnTop = m_notOnTop->isChecked();
    v.dataWindowStatesNotSaved = m_statesNotSaved->isChecked();
    v.fixedChipfileFolder = m_fixedFolder->isChecked();
    v.lastECCDirectory = QFile::encodeName(m_folder->text()).toStdString();
    return v;
}

void PreferencesSheet::accept() {
    // CheckPreferences compares the starting values with the current ones. A non-empty message is
    // shown as a warning and the sheet stays open for correction.
    const std::string problem = CheckPreferences(m_before, Values());
    if (!problem.empty()) {
        m_prompts.message(problem, "Preferences", MessageButtons::Ok, MessageIcon::Warning);
        return;
    }
    QDialog::accept();
}

}  // namespace calvora
