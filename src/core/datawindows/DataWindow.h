#pragma once
// One data window: a parameter of a device in an editor plug-in, its flags and title, and the
// commands of its menu. The document's list (DataWindowList.h) opens and closes windows; the
// window sends, reloads and answers the plug-in's callbacks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "datawindows/DataWindowHost.h"
#include "datawindows/EditorModel.h"

namespace calvora {

class CDataWindowList;
class CORVData_Parameter;

// A row or column insert or delete the editor reported.
using FormatOperation = reformat::FormatOperation;

class CORVDataWindow {
  public:
    CORVDataWindow(CDataWindowList& list, const CORVData_Parameter* parameter,
                   DataWindowPlugIn plugIn, std::string device, std::string title);
    ~CORVDataWindow();
    CORVDataWindow(const CORVDataWindow&) = delete;
    CORVDataWindow& operator=(const CORVDataWindow&) = delete;

    // Null for a setting group window.
    const CORVData_Parameter* Parameter() const { return m_parameter; }
    const DataWindowPlugIn& PlugIn() const { return m_plugIn; }
    const std::string& Device() const { return m_device; }
    // The title built at opening, and the one shown (" *" while modified or re-indexed).
    const std::string& BaseTitle() const { return m_baseTitle; }
    std::string Title() const;
    CEditorModel* Model() const { return m_model.get(); }
    IDataWindowView* View() const { return m_view.get(); }
    CDataWindowList& List() const { return m_list; }

    bool AlwaysOnTop() const { return m_alwaysOnTop; }
    bool LoadedFromEcu() const { return m_fromEcu; }
    bool Mappable() const { return m_mappable; }
    bool Modified() const { return m_modified; }
    bool IndexingChanged() const { return m_indexingChanged; }
    // Rows or columns were inserted or deleted (or the window is an affected map's).
    bool Reformatted() const;
    bool MappingEnabled() const { return m_mappingEnabled; }
    bool MappingInProgress() const { return m_mappingInProgress; }
    void SetMappingInProgress(bool on) { m_mappingInProgress = on; }
    // The format operations reported by the plug-in, then the editor model's own.
    std::vector<FormatOperation> FormatOperations() const;
    void SetMappingEnabled(bool on);
    // The mapping run's status after the title ("    Live Mapping - Hit Count: 3").
    void SetMappingStatus(std::string status);

    // Whether a menu command is enabled now (capability mask, mapping run).
    bool CommandEnabled(int command) const;
    // A command of the window's menu; false when it is disabled or unknown.
    bool RunCommand(int command);

    // Send to the devices chosen; true when every chosen device took the data.
    bool Send();
    // Loads the data again (after offering to send changes); false when stopped or failed.
    bool Reload();
    // Exit: closes the window unless the person keeps it; true when it closed (the window is
    // gone then).
    bool Close();

    // The plug-in's callbacks.
    void OnModified(bool modified);
    void OnIndexingChanged();
    void OnReformat(int a, int b, int c, float value);

    // An affected map's window while maps sharing an axis are reformatted: its data counts as
    // modified, and it is sent with its axes to its own device without a question.
    void MarkReformatted();
    bool SendReformatted();

    // Used by the list while opening and closing.
    void AttachView(std::unique_ptr<IDataWindowView> view) { m_view = std::move(view); }
    void AttachModel(std::unique_ptr<CEditorModel> model);
    void SetAlwaysOnTopFlag(bool onTop) { m_alwaysOnTop = onTop; }
    void SetLoadedFromEcu(bool fromEcu) { m_fromEcu = fromEcu; }
    void SetMappable(bool mappable) { m_mappable = mappable; }
    void SetBaseTitle(std::string title) { m_baseTitle = std::move(title); }
    bool Closing() const { return m_closing; }
    void SetClosing(bool closing) { m_closing = closing; }
    bool CloseAfterSend() const { return m_closeAfterSend; }
    void SetCloseAfterSend(bool on) { m_closeAfterSend = on; }
    void RefreshTitle();
    void ReleaseData();

  private:
    // One device of a send; true when the device took the data.
    bool SendTo(const std::string& device, int type, bool full);
    void ClearChangeFlags();
    // The editor's cells changed: the flags follow them and the view repaints.
    void ModelChanged();
    // The index maps whose break points were edited (the axis mark).
    std::vector<const CORVData_Parameter*> ChangedIndexMaps() const;

    CDataWindowList& m_list;
    const CORVData_Parameter* m_parameter;
    DataWindowPlugIn m_plugIn;
    std::string m_device;
    std::string m_baseTitle;
    std::string m_mappingStatus;
    std::unique_ptr<CEditorModel> m_model;
    std::unique_ptr<IDataWindowView> m_view;
    std::vector<FormatOperation> m_formatOperations;
    bool m_alwaysOnTop = true;
    bool m_fromEcu = false;
    bool m_mappable = true;
    bool m_modified = false;
    bool m_indexingChanged = false;
    bool m_reformatted = false;
    bool m_closeAfterSend = false;
    bool m_mappingEnabled = false;
    bool m_mappingInProgress = false;
    bool m_closing = false;
};

}  // namespace calvora
