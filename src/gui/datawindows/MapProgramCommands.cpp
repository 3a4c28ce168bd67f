/*
 * Connects the frame window's data-window feature to two users: the pages feature gets a callback
 * that opens data windows by group, title, device and view type, and the command table gets a
 * MapFunction kind in which the index n picks one of the virtual ECU's map programs. Running an
 * item asks for a device first. It then builds a WindowMapProgramHost on the stack and passes it
 * to RunMapProgramByMenuText. The host supplies the map-selection dialog, the map windows,
 * realtime stop and restart, and warning messages for that one run. It holds only references to
 * the window and the data-window feature.
 */
#include "gui/datawindows/MapProgramCommands.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "config/Configuration.h"
#include "config/Parameter.h"
#include "config/Sections.h"
#include "datawindows/DataWindowList.h"
#include "datawindows/MapProgram.h"
#include "devices/VirtualECU.h"
#include "gui/datawindows/DataWindowsFeature.h"
#include "gui/pages/PagesFeature.h"
#include "gui/shell/CORVFrameWindow.h"
#include "gui/shell/DialogTexts.h"
#include "gui/shell/QtPrompts.h"
#include "platform/Prompts.h"

namespace calvora {

namespace {

// The desktop's side of a map program run: its dialogs, data windows and the page's values.
class WindowMapProgramHost : public IMapProgramHost {
  public:
    // Holds references only, so the window and the feature must outlive the host; each run builds
    // one on the stack.
    WindowMapProgramHost(CORVFrameWindow& window, DataWindowsFeature& dataWindows)
        : m_window(window), m_dataWindows(dataWindows) {}

    // Shows one checkable row per entry, all checked at first, and returns nothing on Cancel;
    // otherwise it returns the indices of the rows still checked.
    std::optional<std::vector<std::size_t>> SelectMaps(
        std::span<const CORVData_Parameter* const> maps,
        const std::vector<std::string>& entries) override {
        QDialog dialog(&m_window);
        dialog.setObjectName("selectMapsDialog");
        dialog.setWindowTitle(DialogText("SELECTMAPSDIALOG_TITLE", "Select Maps"));
        // All widgets are parented to the stack dialog, so they are freed when it goes out of
        // scope at return.
        auto* list = new QListWidget(&dialog);
        list->setObjectName("maps");
        for (const std::string& entry : entries) {
            auto* item = new QListWidgetItem(FromCp1252(entry), list);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
        auto* buttons =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        NameStandardButtons(*buttons);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(list, 1);
        layout->addWidget(buttons);
        dialog.resize(420, 320);
        // exec blocks in a local event loop, and the list is read afterwards while the dialog
        // still exists.
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        std::vector<std::size_t> kept;
        // Indices at or past maps.size() are never returned: with 3 maps and 5 entries, only rows
        // 0 to 2 count.
        for (int i = 0; i < list->count() && static_cast<std::size_t>(i) < maps.size(); ++i)
            if (list->item(i)->checkState() == Qt::Checked) kept.push_back(i);
        return kept;
    }

    // Returns false without a data-window list, a loaded ECU or a prototype named like the map;
    // otherwise it opens the prototype's group and title on the device, ungrouped, and reports
    // whether a window was created.
    bool OpenMapWindow(const CORVData_Parameter& map, const std::string& device, bool shade,
                       std::span<const std::uint16_t> cellFlags) override {
        CDataWindowList* list = m_dataWindows.List();
        const CORVVirtualECU* ecu = m_window.Document().ecu();
        if (!list || !ecu) return false;
        const CORVData_Prototype* prototype = ecu->FindPrototype(map.name);
        if (!prototype) return false;
        // The editor's shading flags fit a byte: raised 0x40, lowered 0x80.
        std::vector<std::uint8_t> flags;
        // Without shading, flags stays empty and the window opens unshaded; with it, each 16-bit
        // flag keeps only its low byte, so 0x0140 becomes 0x40.
        if (shade)
            for (std::uint16_t f : cellFlags) flags.push_back(static_cast<std::uint8_t>(f & 0xFF));
        return list->OpenDataWindow(prototype->group, prototype->title, device,
                                    "Alphanumeric Display", false, flags) != nullptr;
    }

    // True only when realtime was running and this call stopped it; a missing or idle pages
    // feature gives false.
    bool StopRealtime() override {
        PagesFeature* pages = Pages();
        if (!pages || !pages->RealtimeRunning()) return false;
        pages->StopRealtime();
        return true;
    }
    void RestartRealtime() override {
        // Starts realtime whenever a pages feature exists, without checking what StopRealtime
        // returned.
        if (PagesFeature* pages = Pages()) pages->StartRealtime();
    }
    void ShowMessage(const std::string& text) override {
        m_window.prompts().message(text, "Calvora", MessageButtons::Ok, MessageIcon::Warning);
    }

  private:
    // Looked up by object name on each call, so null means no child named "pagesFeature".
    PagesFeature* Pages() const { return m_window.findChild<PagesFeature*>("pagesFeature"); }

    CORVFrameWindow& m_window;
    DataWindowsFeature& m_dataWindows;
};

// The device a run works on: "Select Device", "Other ChipFile..." opening a chipfile.
std::optional<std::string> ChooseProgramDevice(CORVFrameWindow& window) {
    // Gives nothing when no chooser is set, when the answer is neither a device nor "Other
    // ChipFile...", or when that option is picked without an openChipfile callback; the chipfile
    // callback's own result is passed through unchanged.
    const CORVFrameWindow::DeviceDialogs& dialogs = window.deviceDialogs();
    if (!dialogs.chooseOne) return std::nullopt;
    const DeviceAnswer answer = dialogs.chooseOne("Select Device");
    if (answer.kind == DeviceAnswer::Device) return answer.name;
    if (answer.kind == DeviceAnswer::OtherChipfile && dialogs.openChipfile)
        return dialogs.openChipfile();
    return std::nullopt;
}

}  // namespace

// Without a data-window feature, neither the page callback nor the command kind is registered; a
// missing pages feature skips only the page callback.
void ConnectDataWindowUsers(CORVFrameWindow& window) {
    auto* dataWindows = window.findChild<DataWindowsFeature*>("dataWindowsFeature");
    auto* pages = window.findChild<PagesFeature*>("pagesFeature");
    if (!dataWindows) return;
    if (pages) {
        // The feature pointer is captured by value, so it must stay valid for as long as the pages
        // feature keeps this callback.
        pages->SetDataWindowOpen([dataWindows](const std::string& group, const std::string& title,
                                               const std::string& device,
                                               const std::string& viewType, bool grouped) {
            CDataWindowList* list = dataWindows->List();
            // A missing list counts as a failure, the same as a window that could not be opened.
            return list && list->OpenDataWindow(group, title, device, viewType, grouped) != nullptr;
        });
    }
    // The first callback answers whether n names an existing map program; the second one runs it.
    window.Commands().AddKind(
        CommandKind::MapFunction,
        [&window](int n) {
            const CORVVirtualECU* ecu = window.Document().ecu();
            // With 4 programs, n from 0 to 3 passes, while -1 and 4 fail.
            return ecu && n >= 0 && static_cast<std::size_t>(n) < ecu->mapPrograms.size();
        },
        [&window, dataWindows](int n) {
            CORVVirtualECU* ecu = window.Document().ecu();
            // Checked again here, so the action does not rely on the first callback having run.
            if (!ecu || n < 0 || static_cast<std::size_t>(n) >= ecu->mapPrograms.size()) return;
            // The menu text is copied before the device prompt, and the run is then found by this
            // text rather than by n.
            const std::string menuText = ecu->mapPrograms[static_cast<std::size_t>(n)]->menuText;
            const std::optional<std::string> device = ChooseProgramDevice(window);
            if (!device) return;
            WindowMapProgramHost host(window, *dataWindows);
            RunMapProgramByMenuText(*ecu, menuText, *device, host);
        });
}

}  // namespace calvora
