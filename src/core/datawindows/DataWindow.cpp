/*
 * Keeps one parameter window's change state in step with its editor model and its plug-in, shows
 * that state in the title, and runs the window's menu commands. There are three flags: modified,
 * indexing changed and reformatted. ModelChanged and the plug-in callbacks set them, and
 * RefreshTitle pushes the resulting title to the view. RunCommand first checks CommandEnabled,
 * which tests the plug-in's capability mask and blocks data commands during a mapping run. Send
 * asks the host which kind of write to make, writes to each chosen device through SendTo, and
 * clears the flags only when every device took the data. Reload offers to send pending edits, then
 * loads the model again.
 */
#include "datawindows/DataWindow.h"

#include "config/Parameter.h"
#include "datawindows/DataWindowList.h"
#include "datawindows/DataWindowTexts.h"
#include "devices/Device.h"
#include "devices/DeviceTransferResult.h"
#include "devices/VirtualECU.h"

namespace calvora {

namespace {

// Types of the two send dialogs that write the break points with the map.
bool FullSequence(bool indexingChanged, bool reformatted, int type) {
    // Example: with indexing changed, types 0 and 1 write the full sequence and type 2 does not.
    // With only a reformat, type 2 also writes it. With neither, or with type -1 for "no question
    // asked", it is false.
    if (indexingChanged) return type == 0 || type == 1;
    if (reformatted) return type == 0 || type == 1 || type == 2;
    return false;
}

}  // namespace

// The list is held by reference and must outlive the window. The parameter is not owned and may be
// null.
CORVDataWindow::CORVDataWindow(CDataWindowList& list, const CORVData_Parameter* parameter,
                               DataWindowPlugIn plugIn, std::string device, std::string title)
    : m_list(list),
      m_parameter(parameter),
      m_plugIn(std::move(plugIn)),
      m_device(std::move(device)),
      m_baseTitle(std::move(title)) {}

CORVDataWindow::~CORVDataWindow() {
    // The view may call back into the window while it goes: it goes first.
    m_view.reset();
    m_model.reset();
}

void CORVDataWindow::AttachModel(std::unique_ptr<CEditorModel> model) {
    m_model = std::move(model);
    // The callback captures this. ReleaseData unhooks it before the model goes, because
    // ModelChanged dereferences m_model without a check.
    if (m_model) m_model->onChanged = [this] { ModelChanged(); };
}

void CORVDataWindow::ModelChanged() {
    // The editor's cells against the device's: an undo back to them is no change.
    // Break points moved by an insert or delete are part of the reformat, not an indexing change.
    const bool reformatted = Reformatted();
    // Example: an undo brings the cells back to the device's, but a row insert is still pending.
    // The window then stays modified.
    const bool modified = m_model->Modified() || reformatted;
    const bool indexing = m_model->IndexingChanged() && !reformatted;
    // OnModified runs only when the flag flips, so the title is rebuilt only on a real change.
    if (modified != m_modified) OnModified(modified);
    if (indexing && !m_indexingChanged) OnIndexingChanged();
    // There is no plug-in callback for the reverse case, so an undo that restores the break points
    // clears the flag here.
    if (!indexing && m_indexingChanged) {
        m_indexingChanged = false;
        RefreshTitle();
    }
    if (m_view) m_view->Repaint();
}

void CORVDataWindow::ReleaseData() {
    // Detaching first keeps a late notification from reaching ModelChanged after the model is
    // gone.
    if (m_model) m_model->onChanged = nullptr;
    m_model.reset();
}

std::string CORVDataWindow::Title() const {
    std::string title = m_baseTitle;
    // Example: base "Fuel", modified, mapping on with status "    Live Mapping - Hit Count: 3".
    // The title is "Fuel", then the mark, then the status.
    if (m_modified || m_indexingChanged) title += kModifiedMark;
    if (m_mappingEnabled) title += m_mappingStatus;
    return title;
}

void CORVDataWindow::SetMappingStatus(std::string status) {
    // The status is stored even while mapping is off. Title adds it only once
    // SetMappingEnabled(true) runs.
    m_mappingStatus = std::move(status);
    RefreshTitle();
}

void CORVDataWindow::SetMappingEnabled(bool on) {
    m_mappingEnabled = on;
    RefreshTitle();
    if (m_view) m_view->Repaint();
}

void CORVDataWindow::RefreshTitle() {
    if (m_view) m_view->SetTitle(Title());
}

bool CORVDataWindow::CommandEnabled(int command) const {
    namespace C = DataWindowCommand;
    const std::uint32_t mask = m_plugIn.capabilities;
    // A mapping run owns the window's data until it stops.
    const bool mapping = m_mappingInProgress;
    switch (command) {
        case C::Send:
        case C::SendClose:
            // Send, Reload and Import each need the matching capability bit and a model.
            // ReleaseData therefore disables them.
            return !mapping && (mask & Capability::Send) && m_model;
        case C::Reload:
            return !mapping && (mask & Capability::Reload) && m_model;
        case C::Import:
            // A mapping session's hits go into the editor's copy of the map.
            return !mapping && (mask & Capability::Import) && m_model;
        case C::Options:
            // Options and QuickHelp do not touch the data, so a mapping run does not block them.
            return (mask & Capability::Options) != 0;
        case C::QuickHelp:
            return true;
        case C::Exit:
            return !mapping;
        case C::MappingToggle:
            return !mapping && Capability::Mapping(mask) && m_mappable;
        case C::AlwaysOnTop:
        case C::NextWindow:
        case C::PreviousWindow:
            return true;
        default:
            // Window-list items. Example: FirstWindowItem + 2 is enabled only when the list holds
            // at least three windows and 2 is below MaxWindowItems.
            return command >= C::FirstWindowItem &&
                   command < C::FirstWindowItem + C::MaxWindowItems &&
                   static_cast<std::size_t>(command - C::FirstWindowItem) < m_list.Windows().size();
    }
}

bool CORVDataWindow::RunCommand(int command) {
    namespace C = DataWindowCommand;
    // Handled commands return true even when the action itself stops or fails. Only a disabled or
    // unknown command returns false.
    if (!CommandEnabled(command)) return false;
    switch (command) {
        case C::Send:
            Send();
            return true;
        case C::SendClose: {
            // The flag is visible through CloseAfterSend only while Send runs. The window closes
            // only when every device took the data.
            m_closeAfterSend = true;
            const bool sent = Send();
            m_closeAfterSend = false;
            if (sent) m_list.Close(*this);
            return true;
        }
        case C::Reload:
            Reload();
            return true;
        case C::Import: {
            const std::optional<std::string> session = m_list.Host().ChooseMappingSession();
            // A cancelled or empty session choice does nothing.
            if (session && !session->empty() && m_view)
                m_view->ExecuteCommand(std::string(PlugInCommand::ImportData), *session);
            return true;
        }
        case C::Options:
            if (m_view) m_view->ExecuteCommand(std::string(PlugInCommand::Options), "");
            return true;
        case C::QuickHelp:
            if (m_view) m_view->ExecuteCommand(std::string(PlugInCommand::QuickHelp), "");
            return true;
        case C::Exit:
            m_list.Close(*this);
            return true;
        case C::MappingToggle:
            // The mapping run checks the map first when it is there.
            if (m_list.mappingToggle)
                m_list.mappingToggle(*this);
            else
                SetMappingEnabled(!m_mappingEnabled);
            // Without the list's hook, the toggle only flips the flag and refreshes the title and
            // view.
            return true;
        case C::AlwaysOnTop:
            m_alwaysOnTop = !m_alwaysOnTop;
            if (m_view) m_view->SetAlwaysOnTop(m_alwaysOnTop);
            // The list is told so anything it shows about its windows reflects the new state.
            m_list.WindowListChanged();
            return true;
        case C::NextWindow:
            m_list.Next(this);
            return true;
        case C::PreviousWindow:
            m_list.Previous(this);
            return true;
        default:
            // The offset into the list was range-checked by CommandEnabled. Activate's result is
            // returned as is.
            return m_list.Activate(static_cast<std::size_t>(command - C::FirstWindowItem));
    }
}

void CORVDataWindow::OnModified(bool modified) {
    m_modified = modified;
    RefreshTitle();
}

void CORVDataWindow::OnIndexingChanged() {
    m_indexingChanged = true;
    RefreshTitle();
}

void CORVDataWindow::OnReformat(int a, int b, int c, float value) {
    // Sets modified directly rather than through OnModified, so the title refresh below always
    // runs.
    m_modified = true;
    m_formatOperations.push_back({a, b, c, value});
    m_reformatted = true;
    RefreshTitle();
}

void CORVDataWindow::MarkReformatted() {
    m_reformatted = true;
    // ModelChanged needs a model. Without one, only the flag is set and the title is left as it
    // was.
    if (m_model) ModelChanged();
}

bool CORVDataWindow::SendReformatted() {
    // Writes to the window's own device as type 0 with the full sequence, with no question or
    // device choice.
    if (!m_model || !SendTo(m_device, 0, true)) return false;
    ClearChangeFlags();
    return true;
}

bool CORVDataWindow::Reformatted() const {
    // This is true from any of three sources: the flag, the plug-in's operations, or the model's.
    // ClearChangeFlags empties all three.
    return m_reformatted || !m_formatOperations.empty() ||
           (m_model && !m_model->FormatOperations().empty());
}

std::vector<FormatOperation> CORVDataWindow::FormatOperations() const {
    // The plug-in's operations come first, then the model's, in the order each recorded them.
    std::vector<FormatOperation> out = m_formatOperations;
    if (m_model)
        for (const FormatOperation& op : m_model->FormatOperations()) out.push_back(op);
    return out;
}

void CORVDataWindow::ClearChangeFlags() {
    m_modified = false;
    m_indexingChanged = false;
    m_reformatted = false;
    m_formatOperations.clear();
    // Without this, the model's recorded operations would keep Reformatted true after a successful
    // send or reload.
    if (m_model) m_model->ForgetFormatOperations();
    RefreshTitle();
}

std::vector<const CORVData_Parameter*> CORVDataWindow::ChangedIndexMaps() const {
    if (!m_parameter || !m_model) return {};
    std::vector<const CORVData_Parameter*> changed;
    for (EditorAxis axis : {EditorAxis::Columns, EditorAxis::Rows}) {
        // Each editable axis adds at most one map. The first marked break point is enough, hence
        // the break. Example: column 3 marked and no row marked gives only indexMaps[0].
        if (!m_model->AxisEditable(axis)) continue;
        const int count = axis == EditorAxis::Columns ? m_model->Columns() : m_model->Rows();
        for (int i = 0; i < count; ++i)
            if (m_model->AxisFlags(axis, i) & CellFlag::AxisMark) {
                const std::size_t j = axis == EditorAxis::Columns ? 0 : 1;
                changed.push_back(m_parameter->indexMaps[j]);
                break;
            }
    }
    return changed;
}

bool CORVDataWindow::Send() {
    if (!m_model) return false;
    IDataWindowHost& host = m_list.Host();
    std::optional<int> type;
    const bool indexing = m_indexingChanged;
    // When indexing and format both changed, the send is treated as an indexing change.
    const bool reformatted = Reformatted() && !indexing;
    std::vector<std::string> affected;
    // Read before the send: afterwards the break points are the device's and carry no mark.
    const std::vector<const CORVData_Parameter*> changedAxes = ChangedIndexMaps();
    if (indexing || reformatted) {
        if (m_parameter)
            for (const CORVData_Parameter* p : m_list.MapsSharing(*m_parameter, changedAxes))
                affected.push_back(p->title);
        type = indexing ? host.AskIndexingChanged(affected) : host.AskReformatted(affected);
        // An empty answer means the question was cancelled, and nothing is sent.
        if (!type) return false;
        if (reformatted && *type == 0) host.Message(std::string(kReformatNeedsChipfileText));
    }
    DataWindowDeviceChoice choice;
    choice.preselected = m_device;
    // Several devices may be chosen only for plain edits. Another chipfile is not offered after a
    // reformat.
    choice.offerOtherChipfile = !reformatted;
    choice.multiple = !indexing && !reformatted;
    const std::vector<std::string> devices = host.ChooseDevices(choice);
    if (devices.empty()) return false;

    const bool full = FullSequence(indexing, reformatted, type.value_or(-1));
    bool all = true;
    for (const std::string& device : devices) {
        // For a type 0 reformat, ECU devices are skipped with a message, which also keeps the
        // flags from clearing. Other devices are offered a backup before the write.
        if (reformatted && *type == 0) {
            const CORVData_Device* d = m_list.Ecu().FindDevice(device);
            if (d && d->isEcu) {
                host.Message(std::string(kReformatNeedsChipfileText));
                all = false;
                continue;
            }
            host.OfferBackup(device);
        }
        if (!SendTo(device, type.value_or(-1), full)) {
            all = false;
            continue;
        }
        // This compares the optional with 1, so it is false when no question was asked.
        if (type == 1) m_list.OpenAffectedMaps(*this, device, m_plugIn.displayName, changedAxes);
        if (reformatted && type == 0 && m_list.reformatSharedAxes)
            m_list.reformatSharedAxes(*this, device);
    }
    if (all) ClearChangeFlags();
    return all;
}

// The type is not used here. Only full changes what the model writes.
bool CORVDataWindow::SendTo(const std::string& device, int /*type*/, bool full) {
    IDataWindowHost& host = m_list.Host();
    // Realtime is paused around the write and resumed on both success and failure. The view gets
    // the pending notice before the write and the outcome after it.
    host.PauseRealtime();
    if (m_view) m_view->ExecuteCommand(std::string(PlugInCommand::SendPending), "");
    // The data goes to the target through the model's write path; the window stays bound to
    // its own device.
    const SendOutcome outcome = m_model->Send(device, full);
    if (outcome.transferCode == static_cast<int>(DeviceTransferResult::Answered200))
        host.Message(std::string(kReadOnlyText));
    if (m_view)
        m_view->ExecuteCommand(std::string(outcome.ok ? PlugInCommand::SendComplete
                                                      : PlugInCommand::SendFailed),
                               "");
    host.ResumeRealtime();
    if (m_view) m_view->Repaint();
    // The flags are not cleared here. Send and SendReformatted clear them once their devices are
    // done.
    if (outcome.ok) RefreshTitle();
    return outcome.ok;
}

bool CORVDataWindow::Reload() {
    if (!m_model) return false;
    IDataWindowHost& host = m_list.Host();
    // The question comes only while the title shows the modified mark. A reformat also sets
    // m_modified through OnReformat or ModelChanged.
    if (m_modified || m_indexingChanged) {
        const SaveChangesAnswer answer = host.AskSendChanges();
        if (answer == SaveChangesAnswer::Cancel) return false;
        // A send that did not happen leaves the edits in place rather than loading over them.
        if (answer == SaveChangesAnswer::Yes && !Send()) return false;
    }
    host.PauseRealtime();
    if (m_view) m_view->ExecuteCommand(std::string(PlugInCommand::ReloadPending), "");
    const WriteResult r = m_model->Load();
    if (m_view) m_view->ExecuteCommand(std::string(PlugInCommand::ReloadComplete), "");
    host.ResumeRealtime();
    // On a failed load the flags stay set, so the edits still count as unsent.
    if (r != WriteResult::Done) return false;
    ClearChangeFlags();
    return true;
}

bool CORVDataWindow::Close() {
    // When this returns true the list has closed the window, and the caller must not use it again.
    return m_list.Close(*this);
}

}  // namespace calvora
