/*
 * Wraps a QTreeWidget as a report list whose rows are top-level items and whose columns come from
 * one stored text. SetColumnSpec stores that text, ApplyColumnSpec splits it and rebuilds the
 * columns through InsertColumns and InsertColumn, and FindColumn splits it again to look up a
 * title. m_formats runs parallel to the columns, and cells take their alignment from it, so
 * inserting or deleting a column has to change both together. Row methods go through Row(), which
 * turns an index out of range into null, and they answer that with false, 0 or an empty string.
 */
#include "framework/ui/ReportList.h"

#include "base/Utilities.h"

#include <cstdlib>
#include <vector>

namespace {

// The item data of a row.
constexpr int kDataRole = Qt::UserRole;

Qt::Alignment AlignmentOf(int format) {
    // The mask keeps the two low bits, so other bits in a format do not disturb the alignment.
    // Both 0 and 3 end in the default and align left.
    switch (format & CReportListCtrl::LVCFMT_JUSTIFYMASK) {
    case CReportListCtrl::LVCFMT_RIGHT:
        return Qt::AlignRight | Qt::AlignVCenter;
    case CReportListCtrl::LVCFMT_CENTER:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// The fields of a column text, split as the field splitter does.
void SplitColumns(const std::string& columns, std::string& storage, std::vector<char*>& fields) {
    // The splitter is handed a writable buffer, so it works on a copy and the caller's text stays
    // intact. The caller owns that copy and keeps it alive and unchanged while it uses the fields.
    storage = columns;
    fields.assign(CReportListCtrl::kMaxFields, nullptr);
    const int n = SplitFields(storage.data(), fields.data(), CReportListCtrl::kMaxFields, nullptr);
    // Cutting the vector to the number of fields found lets callers count columns as size() / 3.
    fields.resize(static_cast<std::size_t>(n));
}

} // namespace

CSortHeaderCtrl::CSortHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

CSortHeaderCtrl::~CSortHeaderCtrl() = default;

CReportListCtrl::CReportListCtrl(QWidget* parent) : QTreeWidget(parent) {
    m_header = new CSortHeaderCtrl(this);
    setHeader(m_header);
    // Without stretching, the last column keeps the width it was given.
    m_header->setStretchLastSection(false);
    // Dragging columns stays off until SetExtendedStyle receives LVS_EX_HEADERDRAGDROP.
    m_header->setSectionsMovable(false);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setColumnCount(0);
}

CReportListCtrl::~CReportListCtrl() = default;

void CReportListCtrl::SetColumnSpec(const char* columns) {
    // This stores the text without touching the columns on screen. Until ApplyColumnSpec runs,
    // FindColumn answers for the new text while the header still shows the old columns.
    m_strColumns = columns != nullptr ? columns : "";
}

void CReportListCtrl::ApplyColumnSpec() {
    DeleteAllColumns();
    std::string storage;
    std::vector<char*> fields;
    SplitColumns(m_strColumns, storage, fields);
    // The division drops an incomplete triple at the end: 7 fields give 2 columns and the seventh
    // is ignored.
    InsertColumns(static_cast<int>(fields.size()) / 3, fields.data());
}

void CReportListCtrl::InsertColumns(int count, char** fields) {
    if (fields == nullptr)
        return;
    for (int i = 0; i < count; ++i) {
        const char* title = fields[3 * i];
        const char* width = fields[3 * i + 1];
        const char* format = fields[3 * i + 2];
        // The text has the width before the format, but InsertColumn takes the format first. A
        // null field counts as 0, which means left aligned or no width.
        InsertColumn(i, title, format != nullptr ? std::atoi(format) : 0,
                     width != nullptr ? std::atoi(width) : 0);
    }
}

void CReportListCtrl::DeleteAllColumns() {
    // Each deletion moves the remaining columns left, so the next one to delete is again column 0.
    // The rows themselves stay.
    for (int n = columnCount(); n > 0; --n)
        DeleteColumn(0);
}

int CReportListCtrl::FindColumn(const char* title) const {
    if (title == nullptr)
        return -1;
    std::string storage;
    std::vector<char*> fields;
    SplitColumns(m_strColumns, storage, fields);
    const QString wanted = QString::fromUtf8(title);
    const int columns = static_cast<int>(fields.size()) / 3;
    for (int i = 0; i < columns; ++i) {
        if (QString::fromUtf8(fields[3 * static_cast<std::size_t>(i)])
                .compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int CReportListCtrl::FindItemByData(std::uint32_t data) const {
    for (int row = 0; row < topLevelItemCount(); ++row) {
        // A row whose data was not set holds 0, so a search for 0 finds the first such row.
        if (GetItemData(row) == data)
            return row;
    }
    return -1;
}

int CReportListCtrl::ClearSelection() {
    const int rows = topLevelItemCount();
    for (int row = 0; row < rows; ++row)
        topLevelItem(row)->setSelected(false);
    return rows;
}

void CReportListCtrl::AddExtendedStyle(std::uint32_t styles) {
    SetExtendedStyle(GetExtendedStyle() | styles);
}

void CReportListCtrl::SetExtendedStyle(std::uint32_t styles) {
    m_dwExtendedStyle = styles;
    // The drag bit is the one style acted on here; the others are just stored. The new set
    // replaces the old one, so leaving the bit out switches dragging off again.
    m_header->setSectionsMovable((styles & LVS_EX_HEADERDRAGDROP) != 0);
}

int CReportListCtrl::InsertColumn(int column, const char* title, int format, int width) {
    const int count = columnCount();
    if (column < 0)
        return -1;
    // A position past the end appends: asking for column 9 in a list of 2 inserts and returns
    // column 2.
    if (column > count)
        column = count;
    setColumnCount(count + 1);
    QTreeWidgetItem* head = headerItem();
    // Later columns move one place right, in the header and in every row.
    for (int c = count; c > column; --c) {
        // The loop runs from the right so that a column is read before it is overwritten. With 3
        // columns and an insertion at 1, column 3 takes 2, then 2 takes 1. Rows move just their
        // texts, so the item data stays on column 0.
        head->setText(c, head->text(c - 1));
        head->setTextAlignment(c, Qt::Alignment(head->textAlignment(c - 1)));
        for (int row = 0; row < topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = topLevelItem(row);
            item->setText(c, item->text(c - 1));
        }
        setColumnWidth(c, columnWidth(c - 1));
    }
    // The format must be in place before the rows are realigned below, because ApplyAlignment
    // reads m_formats.
    m_formats.insert(m_formats.begin() + column, format);
    head->setText(column, QString::fromUtf8(title != nullptr ? title : ""));
    head->setTextAlignment(column, AlignmentOf(format));
    for (int row = 0; row < topLevelItemCount(); ++row) {
        // After the shift this cell still holds the text that was copied to its right, so it is
        // emptied.
        topLevelItem(row)->setText(column, QString());
        for (int c = column; c <= count; ++c)
            ApplyAlignment(topLevelItem(row), c);
    }
    setColumnWidth(column, width > 0 ? width : 0);
    return column;
}

bool CReportListCtrl::DeleteColumn(int column) {
    const int count = columnCount();
    if (column < 0 || column >= count)
        return false;
    QTreeWidgetItem* head = headerItem();
    // Here the copying runs from the left. Deleting column 1 of 4 moves 2 into 1 and 3 into 2, and
    // then the last column is dropped.
    for (int c = column; c + 1 < count; ++c) {
        head->setText(c, head->text(c + 1));
        head->setTextAlignment(c, Qt::Alignment(head->textAlignment(c + 1)));
        for (int row = 0; row < topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = topLevelItem(row);
            item->setText(c, item->text(c + 1));
        }
        setColumnWidth(c, columnWidth(c + 1));
    }
    m_formats.erase(m_formats.begin() + column);
    setColumnCount(count - 1);
    for (int row = 0; row < topLevelItemCount(); ++row) {
        for (int c = column; c < count - 1; ++c)
            ApplyAlignment(topLevelItem(row), c);
    }
    return true;
}

int CReportListCtrl::GetColumnFormat(int column) const {
    if (column < 0 || column >= static_cast<int>(m_formats.size()))
        return -1;
    // This is the format as it was passed in, including bits outside the justify mask.
    return m_formats[static_cast<std::size_t>(column)];
}

std::string CReportListCtrl::GetColumnTitle(int column) const {
    if (column < 0 || column >= columnCount())
        return {};
    return headerItem()->text(column).toStdString();
}

QTreeWidgetItem* CReportListCtrl::Row(int row) const {
    if (row < 0 || row >= topLevelItemCount())
        return nullptr;
    return topLevelItem(row);
}

void CReportListCtrl::ApplyAlignment(QTreeWidgetItem* item, int column) const {
    if (column >= 0 && column < static_cast<int>(m_formats.size()))
        item->setTextAlignment(column, AlignmentOf(m_formats[static_cast<std::size_t>(column)]));
}

int CReportListCtrl::InsertItem(int row, const char* text) {
    const int count = topLevelItemCount();
    if (row < 0 || row > count)
        row = count;
    auto* item = new QTreeWidgetItem;
    // The row's data sits in column 0 under its own role, apart from the cell's text, and starts
    // as 0.
    item->setData(0, kDataRole, QVariant::fromValue<quint32>(0));
    for (int c = 0; c < columnCount(); ++c)
        ApplyAlignment(item, c);
    item->setText(0, QString::fromUtf8(text != nullptr ? text : ""));
    insertTopLevelItem(row, item);
    return row;
}

bool CReportListCtrl::DeleteItem(int row) {
    QTreeWidgetItem* item = Row(row);
    if (item == nullptr)
        return false;
    // Taking the item out of the tree hands its ownership back, so it has to be deleted here.
    // Later rows move up by one, so a caller deleting several should start with the highest index.
    delete takeTopLevelItem(row);
    return true;
}

void CReportListCtrl::DeleteAllItems() {
    clear();
}

bool CReportListCtrl::SetItemText(int row, int column, const char* text) {
    QTreeWidgetItem* item = Row(row);
    if (item == nullptr || column < 0 || column >= columnCount())
        return false;
    item->setText(column, QString::fromUtf8(text != nullptr ? text : ""));
    ApplyAlignment(item, column);
    return true;
}

std::string CReportListCtrl::GetItemText(int row, int column) const {
    QTreeWidgetItem* item = Row(row);
    if (item == nullptr || column < 0 || column >= columnCount())
        return {};
    return item->text(column).toStdString();
}

bool CReportListCtrl::SetItemData(int row, std::uint32_t data) {
    QTreeWidgetItem* item = Row(row);
    if (item == nullptr)
        return false;
    item->setData(0, kDataRole, QVariant::fromValue<quint32>(data));
    return true;
}

std::uint32_t CReportListCtrl::GetItemData(int row) const {
    QTreeWidgetItem* item = Row(row);
    // A result of 0 can mean either a row out of range or a row whose data is 0.
    return item == nullptr ? 0 : item->data(0, kDataRole).value<quint32>();
}

unsigned CReportListCtrl::GetItemState(int row, unsigned mask) const {
    QTreeWidgetItem* item = Row(row);
    if (item == nullptr)
        return 0;
    unsigned state = 0;
    if (item->isSelected())
        state |= LVIS_SELECTED;
    if (currentItem() == item)
        state |= LVIS_FOCUSED;
    return state & mask;
}

bool CReportListCtrl::SetItemState(int row, unsigned state, unsigned mask) {
    QTreeWidgetItem* item = Row(row);
    if (item == nullptr)
        return false;
    if (mask & LVIS_FOCUSED) {
        // NoUpdate moves the focus without changing the selection. Clearing the focus acts just
        // when this row has it, so another row's focus is left alone.
        if (state & LVIS_FOCUSED)
            setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        else if (currentItem() == item)
            setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    }
    // Bits outside the mask are left as they are: state 0 with mask LVIS_SELECTED unselects the
    // row and keeps its focus.
    if (mask & LVIS_SELECTED)
        item->setSelected((state & LVIS_SELECTED) != 0);
    return true;
}
