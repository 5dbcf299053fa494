// The report-style list of the panes and dialogs: its columns come from one
// text of "title|width|format|" triples, so a pane rebuilds them in one
// call; rows are found by their item data and columns by their title.
// Texts are UTF-8.
#pragma once

#include <QHeaderView>
#include <QTreeWidget>

#include <cstdint>
#include <string>
#include <vector>

// The list's header: keeps a sort column (none) and is drawn as usual.
class CSortHeaderCtrl : public QHeaderView {
public:
    explicit CSortHeaderCtrl(QWidget* parent = nullptr);
    ~CSortHeaderCtrl() override;

    int GetSortColumn() const { return m_nSortColumn; }
    bool IsSortAscending() const { return m_bSortAscending; }

private:
    int m_nSortColumn = -1;
    bool m_bSortAscending = true;
};

class CReportListCtrl : public QTreeWidget {
public:
    // Column formats.
    static constexpr int LVCFMT_LEFT = 0;
    static constexpr int LVCFMT_RIGHT = 1;
    static constexpr int LVCFMT_CENTER = 2;
    static constexpr int LVCFMT_JUSTIFYMASK = 3;
    // Extended styles.
    static constexpr std::uint32_t LVS_EX_GRIDLINES = 0x1;
    static constexpr std::uint32_t LVS_EX_HEADERDRAGDROP = 0x10;
    static constexpr std::uint32_t LVS_EX_FULLROWSELECT = 0x20;
    // Item states.
    static constexpr unsigned LVIS_FOCUSED = 0x1;
    static constexpr unsigned LVIS_SELECTED = 0x2;
    // The field splitter reads at most this many fields.
    static constexpr int kMaxFields = 1024;

    explicit CReportListCtrl(QWidget* parent = nullptr);
    ~CReportListCtrl() override;

    // The column text: "title|width|format|" for each column.
    void SetColumnSpec(const char* columns);
    const std::string& GetColumnSpec() const { return m_strColumns; }
    // Deletes every column, then inserts those of the stored column text.
    void ApplyColumnSpec();
    // Inserts `count` columns, column i from fields 3i (title), 3i + 1 (width,
    // read as atoi does) and 3i + 2 (format).
    void InsertColumns(int count, char** fields);
    void DeleteAllColumns();
    // The first column of the stored column text titled `title`, ignoring
    // case; -1 when none.
    int FindColumn(const char* title) const;
    // The first row whose item data is `data`; -1 when none.
    int FindItemByData(std::uint32_t data) const;
    // Unselects every row, keeping the other states; the number of rows.
    int ClearSelection();
    // Adds extended styles to the current ones.
    void AddExtendedStyle(std::uint32_t styles);

    CSortHeaderCtrl* GetHeaderCtrl() const { return m_header; }

    // The list operations of the panes.
    int InsertColumn(int column, const char* title, int format, int width);
    bool DeleteColumn(int column);
    int GetColumnCount() const { return columnCount(); }
    int GetColumnFormat(int column) const;
    std::string GetColumnTitle(int column) const;
    int InsertItem(int row, const char* text);
    bool DeleteItem(int row);
    void DeleteAllItems();
    int GetItemCount() const { return topLevelItemCount(); }
    bool SetItemText(int row, int column, const char* text);
    std::string GetItemText(int row, int column) const;
    bool SetItemData(int row, std::uint32_t data);
    std::uint32_t GetItemData(int row) const;
    // States LVIS_SELECTED and LVIS_FOCUSED.
    unsigned GetItemState(int row, unsigned mask) const;
    bool SetItemState(int row, unsigned state, unsigned mask);
    std::uint32_t GetExtendedStyle() const { return m_dwExtendedStyle; }
    void SetExtendedStyle(std::uint32_t styles);

private:
    QTreeWidgetItem* Row(int row) const;
    void ApplyAlignment(QTreeWidgetItem* item, int column) const;

    // Members in declaration order.
    CSortHeaderCtrl* m_header = nullptr;
    std::string m_strColumns;
    std::vector<int> m_formats;
    std::uint32_t m_dwExtendedStyle = 0;
};
