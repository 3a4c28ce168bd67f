/*
 * Adapts the document's data-window list to the reformat's editor and window interfaces and
 * installs the reformat as the list's reformatSharedAxes callback. WindowEditor routes a replayed
 * format operation into its window's editor model and hands other commands to the view.
 * ListWindows opens affected maps through the list, keeps one WindowEditor per window it opened,
 * and discards windows by matching those editors. The installed callback gathers the edited
 * window's parameter, group and operations, then runs the reformat with realtime paused on the
 * list's host.
 */
#include "datawindows/ReformatWindows.h"

#include <memory>
#include <vector>

#include "config/Parameter.h"
#include "datawindows/DataWindow.h"
#include "datawindows/DataWindowList.h"
#include "datawindows/EditorModel.h"
#include "datawindows/Reformat.h"
#include "devices/VirtualECU.h"

namespace calvora {

namespace {

// An affected map's data window as the replay drives it.
class WindowEditor final : public reformat::IReformatEditor {
  public:
    // Holds the window by reference, so the window must stay alive for as long as this editor is
    // used.
    explicit WindowEditor(CORVDataWindow& window) : m_window(window) {}

    // A format operation goes to the model when the window has one. Any other command, or a format
    // operation on a window without a model, goes to the view; with neither, nothing happens. The
    // replay's success flag is not passed on.
    void SendCommand(std::string_view command, const std::string& text) override {
        // The editor's cells live in the window's model: the operation goes there and the
        // plug-in repaints from it.
        if (command == reformat::kFormatOperationCommand && m_window.Model()) {
            ReplayFormatOperationText(*m_window.Model(), text);
            return;
        }
        if (m_window.View()) m_window.View()->ExecuteCommand(std::string(command), text);
    }
    void SetModified() override { m_window.MarkReformatted(); }
    bool SendWithAxes() override { return m_window.SendReformatted(); }

    CORVDataWindow& Window() const { return m_window; }

  private:
    CORVDataWindow& m_window;
};

class ListWindows final : public reformat::IReformatWindows {
  public:
    ListWindows(CDataWindowList& list, std::string viewType)
        : m_list(list), m_viewType(std::move(viewType)) {}

    reformat::IReformatEditor* OpenReformatWindow(const CORVData_Parameter& map,
                                                  const std::string& device) override {
        const CORVData_Prototype* prototype = m_list.Ecu().FindPrototype(map.name);
        if (!prototype) return nullptr;
        // The window count before opening separates a freshly opened window from an existing one
        // the list hands back: only growth of the list counts as a new window.
        const std::size_t before = m_list.Windows().size();
        CORVDataWindow* window =
            m_list.OpenDataWindow(prototype->group, prototype->title, device, m_viewType, false);
        // An open copy the person chose to go back to is theirs: it is neither changed nor
        // closed here.
        if (!window || m_list.Windows().size() == before || !window->Model()) return nullptr;
        window->MarkReformatted();
        // The editor is owned here for the life of this ListWindows; the pointer returned is what
        // CloseReformatWindow later matches.
        m_editors.push_back(std::make_unique<WindowEditor>(*window));
        return m_editors.back().get();
    }

    // An editor this object did not create is ignored, and a closed window's editor stays in
    // m_editors afterwards.
    void CloseReformatWindow(reformat::IReformatEditor* editor) override {
        for (const auto& e : m_editors)
            if (e.get() == editor) m_list.Discard(e->Window());
    }

  private:
    CDataWindowList& m_list;
    std::string m_viewType;
    std::vector<std::unique_ptr<WindowEditor>> m_editors;
};

}  // namespace

// Parsing comes first, so a text without three integers and a number returns false without
// touching the model.
bool ReplayFormatOperationText(CEditorModel& model, const std::string& text) {
    const std::optional<reformat::FormatOperation> op = reformat::ParseFormatOperation(text);
    return op && model.ReplayFormatOperation(*op).Ok();
}

void JoinReformat(CDataWindowList& list, Prompts* prompts) {
    // Captures list by reference, so the list must outlive the callback it stores.
    list.reformatSharedAxes = [&list, prompts](CORVDataWindow& window, const std::string& device) {
        const CEditorModel* model = window.Model();
        // The operations are copied into a local so the span in edited stays valid for the whole
        // reformat.
        const std::vector<FormatOperation> operations = window.FormatOperations();
        const reformat::EditedMap edited{window.Parameter(), model ? model->Group() : nullptr,
                                         operations};
        // New windows for affected maps use the edited window's plug-in name as their view type.
        ListWindows windows(list, window.PlugIn().displayName);
        // Realtime is paused around the whole reformat and resumed after it; the reformat's result
        // is not used here.
        list.Host().PauseRealtime();
        reformat::ReformatSharedAxes(list.Ecu(), edited, device, windows, prompts);
        list.Host().ResumeRealtime();
    };
}

}  // namespace calvora
