#pragma once
// The "Device Information" dialog: one device's comment, editable, and its device and
// configuration properties.

#include <QDialog>
#include <string>
#include <vector>

#include "app/DeviceInformation.h"

class QTextEdit;
class QTreeWidget;

namespace calvora {

class CORVStringTable;

class CCommentDialog : public QDialog {
    Q_OBJECT
  public:
    // capacity: the most characters the comment area holds. strings: the language table for
    // the caption, header and buttons (null: the dialog's own texts).
    CCommentDialog(const std::string& device, const std::string& comment,
                   const std::vector<PropertyRow>& rows, std::size_t capacity,
                   const CORVStringTable* strings, QWidget* parent = nullptr);

    // The comment as edited (Windows-1252), never longer than the capacity.
    std::string Comment() const;
    void SetComment(const QString& text);
    QTreeWidget* Properties() const { return m_properties; }

  private:
    void LimitComment();

    std::size_t m_capacity;
    QTextEdit* m_comment = nullptr;
    QTreeWidget* m_properties = nullptr;
};

}  // namespace calvora
