/*
 * Builds the main menu bar from the language table, the user profile and the current
 * configuration, and maps its actions back to commands. Each menu is filled by a MenuFiller that
 * adds items group by group, drops items whose key the profile locks and places separators only
 * between groups that got items; a menu left empty is deleted rather than added. Every action
 * stores its CommandRef as a two-element QVariantList of kind and index, which CommandOf decodes
 * and CommandActions collects across submenus. MenuItemText and PlainMenuText convert table and
 * configuration texts, and WindowTitle formats the title bar.
 */
#include "gui/shell/MainMenus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QVariantList>

#include "settings/StringTable.h"
#include "config/Sections.h"
#include "devices/VirtualECU.h"
#include "gui/shell/QtPrompts.h"
#include "platform/Text.h"
#include "profiles/FeatureSets.h"
#include "profiles/LegacyUserProfile.h"

namespace calvora {

namespace {

// The Window menu lists at most this many data windows; the first nine get mnemonics 1 to 9 and
// the tenth gets 0.
constexpr int kMaxDataWindowItems = 10;

// Adds the items of one menu group by group: a separator stands only between two groups that
// both got items.
class MenuFiller {
  public:
    MenuFiller(QMenu* menu, const MenuContext& context) : m_menu(menu), m_context(context) {}

    // A language table item; skipped when the profile hides its key.
    void Item(const char* key, CommandId command) {
        // A locked key adds nothing and does not count toward its group, so a group whose items
        // are all locked causes no separator.
        if (MenuKeyLocked(m_context.profile, key)) return;
        std::string text;
        if (m_context.strings) m_context.strings->Lookup(key, text);  // missing: empty text
        Add(m_menu, MenuItemText(text), command);
    }

    // An item whose text is a '|'-separated path: the parts before the last name submenus.
    void PathItem(const std::string& path, CommandRef command) {
        QMenu* menu = m_menu;
        std::size_t start = 0;
        // For "A|B|Run" the loop opens submenu "A", then "B" inside it, and the remaining "Run"
        // becomes the item in B; a path without '|' adds the item straight to this menu.
        for (std::size_t bar = path.find('|'); bar != std::string::npos;
             bar = path.find('|', start)) {
            menu = SubMenu(menu, PlainMenuText(path.substr(start, bar - start)));
            start = bar + 1;
        }
        Add(menu, PlainMenuText(path.substr(start)), command);
    }

    void Separator() {
        // Only arms a separator when the group just closed got items; the separator itself is
        // written by BeforeItem when the next item arrives, so leading, doubled and trailing
        // separators never appear.
        if (m_groupItems > 0) m_separatorDue = true;
        m_groupItems = 0;
    }

    void AddPlain(const QString& text, CommandRef command) { Add(m_menu, text, command); }
    bool Empty() const { return m_total == 0; }

  private:
    QMenu* SubMenu(QMenu* parent, const QString& title) {
        BeforeItem();
        // An existing submenu with the same title is reused, so paths sharing a group land in one
        // submenu.
        for (QAction* a : parent->actions())
            if (a->menu() && a->text() == title) return a->menu();
        return parent->addMenu(title);
    }

    void BeforeItem() {
        if (!m_separatorDue) return;
        // The separator always goes into the filler's own menu, even when the item that triggers
        // it lands in a submenu.
        m_menu->addSeparator();
        m_separatorDue = false;
    }

    void Add(QMenu* menu, const QString& text, CommandRef command) {
        BeforeItem();
        QAction* action = menu->addAction(text);
        // CommandOf decodes exactly this shape: kind as int first, index second.
        action->setData(QVariantList{static_cast<int>(command.kind), command.index});
        ++m_groupItems;
        // Counts items in submenus too, so Empty is false once anything was added anywhere under
        // this menu.
        ++m_total;
    }

    QMenu* m_menu;
    const MenuContext& m_context;
    bool m_separatorDue = false;
    int m_groupItems = 0;
    int m_total = 0;
};

struct FixedItem {
    const char* key;  // nullptr: separator
    CommandId command;
};

void AddFixed(MenuFiller& f, std::initializer_list<FixedItem> items) {
    for (const FixedItem& i : items) {
        if (i.key)
            f.Item(i.key, i.command);
        else
            f.Separator();
    }
}

// A null key marks a group break in AddFixed lists.
constexpr FixedItem kSeparator{nullptr, CommandId{}};

// True with no current profile or a top-level one; this gates the security item.
bool MasterOrNone(const CLegacyUserProfile* profile) {
    return !profile || profile->Mode() == kProfileTopLevel;
}

// One menu of the bar; kept off the bar when no item got in.
template <typename Fill>
void AddMenu(QMenuBar& bar, const MenuContext& context, const char* key, Fill fill) {
    // The title comes from the table; a missing key leaves it empty.
    auto* menu = new QMenu(&bar);
    std::string title;
    if (context.strings) context.strings->Lookup(key, title);
    menu->setTitle(MenuItemText(title));
    MenuFiller filler(menu, context);
    fill(filler);
    if (filler.Empty()) {
        delete menu;
        return;
    }
    bar.addMenu(menu);
}

}  // namespace

CommandRef CommandOf(const QAction* action) {
    if (!action) return {};
    const QVariantList data = action->data().toList();
    // Separators, submenu actions and actions made elsewhere lack the two-element list and give
    // the default Fixed 0.
    if (data.size() != 2) return {};
    return {static_cast<CommandKind>(data[0].toInt()), data[1].toInt()};
}

QString MenuItemText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "Open%cCtrl+O" becomes "Open", a tab, "Ctrl+O"; "50%%" becomes "50%"; a '%' before any
        // other character or at the end is copied as it stands, and '&' stays a mnemonic.
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 'c' || text[i + 1] == '%')) {
            out += text[i + 1] == 'c' ? '\t' : '%';
            ++i;
            continue;
        }
        out += text[i];
    }
    return FromCp1252(out);
}

QString PlainMenuText(std::string_view text) {
    QString s = FromCp1252(std::string(text));
    // Doubling makes the menu show a literal '&': "A&B" shows as "A&B" instead of underlining B.
    s.replace('&', "&&");
    return s;
}

void BuildMenuBar(QMenuBar& bar, const MenuContext& c) {
    // The old menus go once control is back in the event loop: one of their items may be the
    // command that asked for this rebuild.
    for (QAction* a : bar.actions())
        if (QMenu* m = a->menu()) m->deleteLater();
    bar.clear();
    const CORVVirtualECU* ecu = c.ecu;
    using enum CommandId;

    AddMenu(bar, c, "MENU_FILE", [](MenuFiller& f) {
        AddFixed(f, {{"MENU_FILE_LOADCHIPFILE", LoadChipfile},
                     {"MENU_FILE_SENDCHIPFILE", SendChipfile},
                     {"MENU_FILE_COPYCHIPFILE", CopyChipfile},
                     kSeparator,
                     {"MENU_FILE_GETSERIALNUMBER", GetSerialNumber},
                     kSeparator,
                     {"MENU_FILE_LOADCONFIGURATION", LoadConfiguration},
                     {"MENU_FILE_SEARCHFORDEVICES", SearchForDevices},
                     kSeparator,
                     {"MENU_FILE_EXITCALVORA", Exit}});
    });
    AddMenu(bar, c, "MENU_CHIPFILE", [](MenuFiller& f) {
        AddFixed(f, {{"MENU_CHIPFILE_COPYTO", ChipfileCopyTo},
                     {"MENU_CHIPFILE_OPEN", ChipfileOpen},
                     {"MENU_CHIPFILE_CLOSE", ChipfileClose},
                     {"MENU_CHIPFILE_DELETE", ChipfileDelete},
                     kSeparator,
                     {"MENU_CHIPFILE_BACKUP", ChipfileBackup},
                     {"MENU_CHIPFILE_RESTORE", ChipfileRestore}});
    });
    AddMenu(bar, c, "MENU_PAGE", [](MenuFiller& f) {
        AddFixed(f, {{"MENU_PAGE_NEW", PageNew},
                     {"MENU_PAGE_OPEN", PageOpen},
                     {"MENU_PAGE_CLOSE", PageClose},
                     {"MENU_PAGE_SAVE", PageSave},
                     {"MENU_PAGE_SAVEAS", PageSaveAs},
                     {"MENU_PAGE_DELETE", PageDelete},
                     {"MENU_PAGE_PREVIOUS", PagePrevious},
                     {"MENU_PAGE_NEXT", PageNext},
                     {"MENU_PAGE_PROPERTIES", PageProperties},
                     kSeparator,
                     {"MENU_PAGE_NEWSHORTCUT", PageNewShortcut},
                     kSeparator,
                     {"MENU_PAGE_VIEWTOOLBAR", ViewToolbar},
                     {"MENU_PAGE_VIEWSTATUSBAR", ViewStatusBar}});
    });
    AddMenu(bar, c, "MENU_PANEL", [](MenuFiller& f) {
        AddFixed(f, {{"MENU_PANEL_ADD", PanelAdd},
                     {"MENU_PANEL_REMOVE", PanelRemove},
                     {"MENU_PANEL_TOGGLEANCHOR", PanelToggleAnchor}});
    });
    AddMenu(bar, c, "MENU_DATA", [&](MenuFiller& f) {
        f.Item("MENU_DATA_FETCHDATA", GetData);
        // Setting groups are stored by their position in specialInterfaces and sorted into
        // submenus by their group name; none are listed without a configuration or when the
        // feature set is locked.
        if (ecu && !FeatureSetLocked(c.profile, "SET_SPECIALINTERFACES")) {
            for (std::size_t n = 0; n < ecu->specialInterfaces.size(); ++n) {
                const auto& g = *ecu->specialInterfaces[n];
                f.PathItem(g.group + "|" + g.title,
                           {CommandKind::SettingGroup, static_cast<int>(n)});
            }
        }
        AddFixed(f, {kSeparator,
                     {"MENU_DATA_DEVICEINFO", DeviceInfo},
                     {"MENU_DATA_SETDEFAULTDATA", SetDefaultData}});
    });
    AddMenu(bar, c, "MENU_MAPPING", [](MenuFiller& f) {
        AddFixed(f, {{"MENU_MAPPING_CHOOSESTRATEGY", ChooseStrategy},
                     {"MENU_MAPPING_CHOOSEEXTRAPARAMETERS", ChooseExtraParameters},
                     {"MENU_MAPPING_SETUPMAPPINGBOX", SetupMappingBox},
                     kSeparator,
                     {"MENU_MAPPING_STARTMAPPING", StartMapping},
                     {"MENU_MAPPING_STOPMAPPING", StopMapping},
                     {"MENU_MAPPING_RECORDMAPHIT", RecordMappingHit},
                     kSeparator,
                     {"MENU_MAPPING_MANAGESESSIONS", ManageMappingSessions}});
    });
    AddMenu(bar, c, "MENU_LOGGING", [&](MenuFiller& f) {
        AddFixed(f, {{"MENU_LOGGING_SETUPPCLOGGINGSYSTEM", PcLoggingSetup},
                     kSeparator,
                     {"MENU_LOGGING_STARTPCLOGGER", StartPcLogging},
                     {"MENU_LOGGING_RESETLOGGING", ClearPcLog},
                     {"MENU_LOGGING_STOPPCLOGGER", StopPcLogging},
                     {"MENU_LOGGING_SAVELOGGINGDATA", SavePcLog},
                     kSeparator,
                     {"MENU_LOGGING_GRAPHLOGGEDDATA", GraphLoggedData}});
        // Only a configuration whose ECU has an on-board logger offers it.
        if (ecu && ecu->properties.ecuLogging)
            AddFixed(f, {kSeparator, {"MENU_LOGGING_SETUPECULOGGINGSYSTEM", EcuLoggingSetup}});
    });
    AddMenu(bar, c, "MENU_TOOLS", [&](MenuFiller& f) {
        AddFixed(f, {{"MENU_TOOLS_DEVICEHEXDUMP", DeviceHexDump},
                     {"MENU_TOOLS_COMPAREDEVICES", CompareDevices},
                     {"MENU_TOOLS_ADVANCEDCOMPARE", AdvancedCompare},
                     kSeparator,
                     {"MENU_TOOLS_ECUPINCONTROL", PinControl},
                     {"MENU_TOOLS_ERASEDEVICE", EraseDevice},
                     {"MENU_TOOLS_DOWNLOADECUCODE", DownloadEcuCode},
                     {"MENU_TOOLS_REBOOTECU", RebootEcu},
                     kSeparator});
        if (ecu && !FeatureSetLocked(c.profile, "SET_ECUFUNCTIONS")) {
            // The stored index is the position in specialFunctions, not in the filtered list, so
            // the command reaches the right entry whatever the language filter removed.
            for (std::size_t n : ecu->SpecialFunctionsIn(c.language))
                f.PathItem(ecu->specialFunctions[n]->name,
                           {CommandKind::SpecialFunction, static_cast<int>(n)});
        }
        if (ecu && !FeatureSetLocked(c.profile, "SET_EC2FUNCTIONS")) {
            for (std::size_t n = 0; n < ecu->mapPrograms.size(); ++n)
                f.PathItem(ecu->mapPrograms[n]->menuText,
                           {CommandKind::MapFunction, static_cast<int>(n)});
        }
        AddFixed(f, {kSeparator,
                     {"MENU_TOOLS_COMMPORTTEST", CommPortTest},
                     {"MENU_TOOLS_SYSTEMRESOURCES", SystemResources}});
    });
    AddMenu(bar, c, "MENU_OPTIONS", [&](MenuFiller& f) {
        AddFixed(f, {{"MENU_OPTIONS_PREFERENCES", Preferences},
                     {"MENU_OPTIONS_HOTKEYS", HotKeys},
                     {"MENU_OPTIONS_LANGUAGE", Language},
                     {"MENU_OPTIONS_BACKGROUND", Background},
                     kSeparator,
                     {"MENU_OPTIONS_SELECTUSERPROFILE", SelectUserProfile}});
        // Still subject to the key lock inside Item; other profiles never see this item.
        if (MasterOrNone(c.profile)) f.Item("MENU_OPTIONS_SECURITY", EditUserProfiles);
    });
    AddMenu(bar, c, "MENU_WINDOW", [&](MenuFiller& f) {
        AddFixed(f, {{"MENU_WINDOW_SHOWALL", WindowShowAll},
                     {"MENU_WINDOW_HIDEALL", WindowHideAll},
                     {"MENU_WINDOW_CLOSEALL", WindowCloseAll},
                     {"MENU_WINDOW_TILE", WindowTile},
                     {"MENU_WINDOW_CASCADE", WindowCascade},
                     kSeparator,
                     {"MENU_WINDOW_NEXT", WindowNext},
                     {"MENU_WINDOW_PREVIOUS", WindowPrevious}});
        // Sets the data window list apart from the fixed items; with no open data windows no item
        // follows, so no separator appears.
        f.Separator();
        const int shown =
            std::min<int>(static_cast<int>(c.dataWindowTitles.size()), kMaxDataWindowItems);
        for (int i = 0; i < shown; ++i) {
            const QString title = PlainMenuText(c.dataWindowTitles[i]);
            // Index 0 gives "&1 - title" and index 9 gives "1&0 - title", putting the mnemonic on
            // the 0 of the tenth entry.
            const QString text =
                i < 9 ? QString("&%1 - %2").arg(i + 1).arg(title) : QString("1&0 - %1").arg(title);
            f.AddPlain(text, {CommandKind::DataWindow, i});
        }
    });
    AddMenu(bar, c, "MENU_HELP", [](MenuFiller& f) {
        AddFixed(f, {{"MENU_HELP_CONTENTS", HelpContents}, {"MENU_HELP_ABOUTCALVORA", About}});
    });
}

// Walks the bar and every nested submenu with a stack, so the result is not in menu order;
// separators, submenu entries and actions without data are left out.
std::vector<QAction*> CommandActions(const QMenuBar& bar) {
    std::vector<QAction*> out;
    std::vector<QMenu*> pending;
    for (QAction* a : bar.actions())
        if (a->menu()) pending.push_back(a->menu());
    while (!pending.empty()) {
        QMenu* menu = pending.back();
        pending.pop_back();
        for (QAction* a : menu->actions()) {
            if (a->menu())
                pending.push_back(a->menu());
            else if (!a->isSeparator() && a->data().isValid())
                out.push_back(a);
        }
    }
    return out;
}

QString WindowTitle(const TitlePage* page) {
    if (!page) return QString::fromLatin1(kApplicationName);
    // With page "Main", file "a.cal", position 2 of 3 this gives "Calvora 5.5.R33 - Main [a.cal] -
    // Page 2 / 3", and " *" is appended for a modified page.
    std::string title =
        Format("%s.%s - %s [%s] - Page %d / %d", kApplicationName, kBuildLabel, page->title.c_str(),
               page->fileName.c_str(), page->position, page->count);
    if (page->modified) title += " *";
    return FromCp1252(title);
}

}  // namespace calvora
