#pragma once
// The fixed command numbers of the main window's menus, toolbar and accelerators. The numbers
// are the product's own (profiles, the rule tables and saved shortcuts all know them): never
// renumber. A toolbar button or accelerator that stands for a menu command has an id of its own
// ("...Button", "...Key"); CommandTarget maps it to the command it runs.
//
// The items that come from the configuration (setting groups, special functions, map
// functions) and the open data windows are not fixed: they travel as a kind and an index.

namespace calvora {

enum class CommandId : int {
    // File.
    LoadChipfile = 33039,  // load a chipfile from the ECU
    SendChipfile = 33038,
    CopyChipfile = 33040,
    GetSerialNumber = 33041,
    EcuAndConfigurationProperties = 33049,
    LoadConfiguration = 32774,
    SearchForDevices = 32846,
    Exit = 57665,

    // ChipFile.
    ChipfileCopyTo = 32863,  // "Transfer Chip Data"
    ChipfileCopyToButton = 32884,
    ChipfileOpen = 32828,
    ChipfileClose = 32829,
    ChipfileDelete = 32832,
    ChipfileBackup = 33007,
    ChipfileRestore = 33008,
    ChipfileNew = 32831,  // only in the menu of the unconfigured window

    // Page.
    PageNew = 32778,
    PageNewButton = 32878,
    PageOpen = 32779,
    PageClose = 32780,
    PageSave = 32805,
    PageSaveAs = 32926,
    PageDelete = 32781,
    PagePrevious = 32772,
    PagePreviousButton = 32803,
    PageNext = 32773,
    PageNextButton = 32804,
    PageProperties = 32801,
    PageNewShortcut = 32924,
    ViewToolbar = 59392,
    ViewStatusBar = 59393,

    // Panel.
    PanelAdd = 32784,
    PanelAddButton = 32806,
    PanelRemove = 32785,
    PanelToggleAnchor = 32786,
    PanelMove = 32791,
    PanelResize = 32792,
    PanelProperties = 32793,
    PanelSelectUp = 32787,
    PanelSelectDown = 32788,
    PanelSelectLeft = 32789,
    PanelSelectRight = 32790,

    // Data.
    GetData = 32807,
    GetDataButton = 32809,
    DeviceInfo = 32839,
    DeviceInfoButton = 32848,
    SetDefaultData = 32873,

    // Mapping.
    ChooseStrategy = 32817,
    ChooseStrategyAlt1 = 32821,  // further ids of Choose Strategy
    ChooseStrategyAlt2 = 32825,
    ChooseStrategyAlt3 = 32841,
    ChooseExtraParameters = 32844,
    SetupMappingBox = 32855,
    SetupMappingBoxButton = 32861,
    StartMapping = 32818,
    StartMappingButton = 32822,
    PauseMapping = 32820,
    PauseMappingAlt = 32823,
    StopMapping = 32819,
    StopMappingButton = 32824,
    RecordMappingHit = 32853,
    RecordMappingHitKey = 32843,  // the Space accelerator and the toolbar button
    ManageMappingSessions = 32854,
    QuickStartMappingWizard = 32856,  // no handler: always disabled

    // Logging.
    PcLoggingSetup = 33037,
    StartPcLogging = 33042,
    StartPcLoggingButton = 33045,
    StopPcLogging = 33043,
    StopPcLoggingButton = 33046,
    ClearPcLog = 32914,
    SavePcLog = 32911,
    GraphLoggedData = 32910,
    EcuLoggingSetup = 33031,

    // Tools.
    DeviceHexDump = 32847,
    CompareDevices = 32814,
    AdvancedCompare = 33009,
    PinControl = 32815,
    UnlockEcu = 33032,
    LockEcu = 33033,
    EraseDevice = 32862,
    DownloadEcuCode = 32859,
    DownloadEcuData = 33005,
    RebootEcu = 33006,
    SpecialFunctions = 32872,
    RelayBoardControl = 33034,
    MergeFuelCylinderTrims = 33051,
    DiagnosticFaultCodes = 33052,
    CommPortTest = 32850,
    SystemResources = 32871,

    // Options.
    Preferences = 32795,
    Language = 32796,
    Background = 32845,
    HotKeys = 32927,
    SelectUserProfile = 32925,
    EditUserProfiles = 32852,
    ServiceMenu = 32866,  // hidden: Alt+Shift+F12 only

    // Window.
    WindowShowAll = 32887,
    WindowHideAll = 32893,
    WindowCloseAll = 32888,
    WindowTile = 32889,
    WindowCascade = 57650,
    WindowNext = 32906,
    WindowNextKey = 32876,  // Ctrl+Right
    WindowPrevious = 32907,
    WindowPreviousKey = 32875,  // Ctrl+Left

    // Help.
    HelpContents = 32771,
    About = 57664,

    // Ids the enabling rules name whose menu items are not known: named by their rule.
    RuleOnlyAlwaysDisabled = 32812,
    RuleOnlyNoRunOrPaused = 32800,
    RuleOnlyAlwaysEnabledA = 32879,
    RuleOnlyAlwaysEnabledB = 32880,
};

constexpr int ToInt(CommandId id) {
    return static_cast<int>(id);
}

}  // namespace calvora
