/*
 * Shows a device's comment for editing above a read-only table of field and value rows. Texts come
 * from the given string table when it has the key. The stored comment is converted from
 * Windows-1252 with CR LF line ends into plain editable text. LimitComment runs on every edit so
 * the encoded form never exceeds the capacity; Comment re-encodes and truncates to capacity as a
 * final bound. A capacity of zero makes the field read-only.
 */
#include "gui/devices/DeviceInfoDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "settings/StringTable.h"
#include "gui/shell/DialogTexts.h"
#include "gui/shell/QtPrompts.h"

namespace calvora {

namespace {

// Pixel width of the Field column, so long field names are not cut off.
constexpr int kFieldColumnWidth = 330;

// A null table or a missing key falls back to the Latin-1 literal.
QString Text(const CORVStringTable* strings, const char* key, const char* fallback) {
    std::string text;
    if (strings && strings->Lookup(key, text)) return FromCp1252(text);
    return QString::fromLatin1(fallback);
}

// The comment's bytes: Windows-1252 with line breaks stored as CR LF.
std::string Encoded(const QString& text) {
    // "a\nb" becomes "a\r\nb", 4 bytes, so each line break costs two bytes against the capacity.
    std::string out;
    for (char c : ToCp1252(text)) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

CCommentDialog::CCommentDialog(const std::string& device, const std::string& comment,
                               const std::vector<PropertyRow>& rows, std::size_t capacity,
                               const CORVStringTable* strings, QWidget* parent)
    : QDialog(parent), m_capacity(capacity) {
    setObjectName("deviceInformation");
    setWindowTitle(Text(strings, "COMMENTDIALOG_TITLE", "Device Information"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(Text(strings, "COMMENTDIALOG_HEADER", "Information For Device:"), this));
    auto* name = new QLabel(FromCp1252(device), this);
    name->setObjectName("deviceName");
    layout->addWidget(name);

    layout->addWidget(new QLabel(DialogText("COMMENTDIALOG_COMMENTFIELD", "Comment Field:"), this));
    m_comment = new QTextEdit(this);
    m_comment->setObjectName("comment");
    m_comment->setAcceptRichText(false);
    QString shown = FromCp1252(comment);
    // Stored CR LF pairs become single breaks for the editor; Encoded restores them on the way
    // out.
    shown.replace("\r\n", "\n");
    m_comment->setPlainText(shown);
    // Runs before the signal connection, so a stored comment longer than the capacity is trimmed
    // on open. With capacity 0 the field ends up empty.
    LimitComment();
    // A configuration without a comment area leaves nothing to edit.
    m_comment->setReadOnly(capacity == 0);
    connect(m_comment, &QTextEdit::textChanged, this, &CCommentDialog::LimitComment);
    layout->addWidget(m_comment);

    layout->addWidget(new QLabel(
        DialogText("COMMENTDIALOG_PROPERTIES", "Device and Configuration Properties:"), this));
    m_properties = new QTreeWidget(this);
    m_properties->setObjectName("properties");
    m_properties->setRootIsDecorated(false);
    m_properties->setHeaderLabels(
        {DialogText("COMMENTDIALOG_FIELD", "Field"), DialogText("COMMENTDIALOG_VALUE", "Value")});
    for (const PropertyRow& row : rows)
        new QTreeWidgetItem(m_properties, {FromCp1252(row.field), FromCp1252(row.value)});
    m_properties->setColumnWidth(0, kFieldColumnWidth);
    layout->addWidget(m_properties);
    layout->addWidget(new QLabel(DialogText("COMMENTDIALOG_DATESNOTE", kDatesNote), this));
    layout->addWidget(new QLabel(DialogText("COMMENTDIALOG_TIMESNOTE", kTimesNote), this));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(Text(strings, "COMMON_OK", "OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(Text(strings, "COMMON_CANCEL", "Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 560);
}

void CCommentDialog::LimitComment() {
    // The area keeps its closing zero byte: at most capacity bytes once encoded.
    const QString text = m_comment->toPlainText();
    // Nothing changes while the encoded text fits.
    if (Encoded(text).size() <= m_capacity) return;
    QString cut = text;
    while (!cut.isEmpty() && Encoded(cut).size() > m_capacity) cut.chop(1);
    // Blocks textChanged so replacing the text does not re-enter LimitComment.
    const QSignalBlocker block(m_comment);
    m_comment->setPlainText(cut);
    // Replacing the text resets the cursor, so it is moved back to the end, where typing
    // continues.
    m_comment->moveCursor(QTextCursor::End);
}

void CCommentDialog::SetComment(const QString& text) {
    // Not signal-blocked, so textChanged runs LimitComment and an over-long text is trimmed.
    m_comment->setPlainText(text);
}

std::string CCommentDialog::Comment() const {
    std::string out = Encoded(m_comment->toPlainText());
    // Cuts the encoded bytes to at most capacity, whatever the editor holds.
    if (out.size() > m_capacity) out.resize(m_capacity);
    return out;
}

}  // namespace calvora
