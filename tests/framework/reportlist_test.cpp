// The report list: columns from "title|width|format|" triples, columns found
// by title in the stored column text, rows found by item data, and the
// selection cleared with the other states kept.

#include "framework/ui/ReportList.h"
#include "platform/qt/qt_test_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Exercises a report list whose columns come from a stored text of title, width and format
// triples. SetColumnSpec only stores the text and ApplyColumnSpec builds the columns from it;
// FindColumn searches the text, so its answer can differ from the columns on show. The remaining
// tests cover columns inserted by hand, item data, selection states and extended styles. The
// fixture gives each test a fresh list.
constexpr const char* kOrdinary = "用户名|140|0|级别|60|0|积分|80|0|银子|60|0|旁观对象|100|0|";
// The same titles with 银子 moved from index 3 to index 1, so a search shows which text is in use.
constexpr const char* kSilver = "用户名|140|0|银子|80|0|级别|60|0|积分|60|0|旁观对象|100|0|";

// The application exists before the list does.
struct QtAppFirst {
    QtAppFirst() { krel::test::EnsureQtApp(); }
};

class ReportListTest : public ::testing::Test {
protected:
    std::vector<std::string> Titles() const {
        std::vector<std::string> titles;
        for (int c = 0; c < list.GetColumnCount(); ++c)
            titles.push_back(list.GetColumnTitle(c));
        return titles;
    }
    // Members are built in the order they are declared, so this must stay above the list: a widget
    // cannot be created without the application.
    QtAppFirst app;
    CReportListCtrl list;
};

// The division drops the remainder: 17 fields give 17 / 3 = 5 columns, and the unfinished sixth is
// ignored.
TEST_F(ReportListTest, ColumnCountIsTheFieldCountDividedByThree) {
    struct Case {
        const char* text;
        int columns;
    };
    const Case cases[] = {
        {"a|1|0|b|2|0|c|3|0|d|4|0|e|5|0", 5},    // 15 fields
        {"a|1|0|b|2|0|c|3|0|d|4|0|e|5|0|", 5},   // 16 (a trailing bar)
        {"a|1|0|b|2|0|c|3|0|d|4|0|e|5|0|f|", 5}, // 17
        {"a|1|0|b|2|0|c|3|0|d|4|0|e|", 4},       // a final incomplete triple
        {"", 0},
        {"用户名|110|0|", 1},
    };
    // All cases share one list, so each count also proves that the columns of the case before were
    // removed.
    for (const Case& c : cases) {
        list.SetColumnSpec(c.text);
        list.ApplyColumnSpec();
        EXPECT_EQ(list.GetColumnCount(), c.columns) << c.text;
    }
}

TEST_F(ReportListTest, ApplyBuildsTitlesWidthsAndFormatsAndReplacesOldColumns) {
    list.SetColumnSpec(kOrdinary);
    list.ApplyColumnSpec();
    // Applying twice must still give five columns, not ten.
    list.ApplyColumnSpec();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"用户名", "级别", "积分", "银子", "旁观对象"}));
    const int widths[] = {140, 60, 80, 60, 100};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(list.columnWidth(c), widths[c]) << c;
        EXPECT_EQ(list.GetColumnFormat(c), CReportListCtrl::LVCFMT_LEFT) << c;
    }
    // Numbers are read as atoi reads them.
    list.SetColumnSpec("t|80abc|2|u| 45|1|v|x|7|");
    list.ApplyColumnSpec();
    ASSERT_EQ(list.GetColumnCount(), 3);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"t", "u", "v"}));
    // Reading stops at the first character that is no digit, so "80abc" is 80. Leading blanks are
    // skipped, which makes " 45" 45, and "x" has no number and gives width 0.
    EXPECT_EQ(list.columnWidth(0), 80);
    // Format 2 means centred and 1 means right-aligned.
    EXPECT_EQ(list.GetColumnFormat(0), CReportListCtrl::LVCFMT_CENTER);
    EXPECT_TRUE(list.headerItem()->textAlignment(0) & Qt::AlignHCenter);
    EXPECT_EQ(list.columnWidth(1), 45);
    EXPECT_TRUE(list.headerItem()->textAlignment(1) & Qt::AlignRight);
    EXPECT_EQ(list.columnWidth(2), 0);
    // Rows follow their column's format.
    list.InsertItem(0, "x");
    list.SetItemText(0, 1, "right");
    EXPECT_TRUE(list.topLevelItem(0)->textAlignment(1) & Qt::AlignRight);
}

TEST_F(ReportListTest, FindColumnReadsTheStoredColumnTextIgnoringCase) {
    list.SetColumnSpec(kSilver);
    EXPECT_EQ(list.FindColumn("银子"), 1); // before the columns exist
    list.ApplyColumnSpec();
    list.InsertColumn(5, "x", 0, 30);
    // The column was added directly and never entered the stored text, so the search does not know
    // it.
    EXPECT_EQ(list.FindColumn("x"), -1);
    EXPECT_EQ(list.FindColumn(nullptr), -1);
    // The new text counts at once, before it is applied: the answer moves from 1 to 3 while the
    // old columns are still shown.
    list.SetColumnSpec(kOrdinary);
    EXPECT_EQ(list.FindColumn("银子"), 3);
    EXPECT_EQ(list.FindColumn("旁观对象"), 4);
    list.SetColumnSpec("Name|80|0|Score|60|1|");
    EXPECT_EQ(list.FindColumn("SCORE"), 1);
    EXPECT_EQ(list.FindColumn("name"), 0);
    // The last, incomplete triple is no column.
    list.SetColumnSpec("a|1|0|b|2");
    EXPECT_EQ(list.FindColumn("b"), -1);
}

TEST_F(ReportListTest, InsertColumnsTakesTriplesDirectly) {
    // The strings are kept in a vector because InsertColumns takes writable char pointers into
    // them.
    std::vector<std::string> texts = {"甲", "80", "2", "乙", "80", "2", "extra"};
    std::vector<char*> fields;
    for (std::string& t : texts)
        fields.push_back(t.data());
    // The count is in columns, so two of them use six fields and "extra" is not read.
    list.InsertColumns(2, fields.data());
    EXPECT_EQ(Titles(), (std::vector<std::string>{"甲", "乙"}));
    EXPECT_EQ(list.GetColumnFormat(1), CReportListCtrl::LVCFMT_CENTER);
    EXPECT_EQ(list.FindColumn("甲"), -1); // not in the stored column text
    list.DeleteAllColumns();
    EXPECT_EQ(list.GetColumnCount(), 0);
}

TEST_F(ReportListTest, ColumnsInsertedAndDeletedInTheMiddleMoveTheCells) {
    list.SetColumnSpec("a|10|0|c|30|1|");
    list.ApplyColumnSpec();
    list.InsertItem(0, "r0");
    list.SetItemText(0, 1, "c0");
    // Existing cells must move along with their column: "c0" goes from index 1 to 2, with its
    // width and format, and the new column starts empty.
    list.InsertColumn(1, "b", 2, 20);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(list.GetItemText(0, 1), "");
    EXPECT_EQ(list.GetItemText(0, 2), "c0");
    EXPECT_EQ(list.columnWidth(2), 30);
    EXPECT_EQ(list.GetColumnFormat(2), CReportListCtrl::LVCFMT_RIGHT);
    ASSERT_TRUE(list.DeleteColumn(0));
    EXPECT_EQ(Titles(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(list.GetItemText(0, 1), "c0");
    // Two columns are left, so index 2 is just past the end and is refused.
    EXPECT_FALSE(list.DeleteColumn(2));
}

TEST_F(ReportListTest, FindItemByDataGivesTheFirstMatchingRow) {
    list.SetColumnSpec("n|50|0|");
    list.ApplyColumnSpec();
    EXPECT_EQ(list.FindItemByData(5), -1);
    // The value 5 appears twice, so the search must settle on the lower row.
    const std::uint32_t data[] = {5, 7, 5};
    for (int row = 0; row < 3; ++row) {
        list.InsertItem(row, "r");
        list.SetItemData(row, data[row]);
    }
    EXPECT_EQ(list.FindItemByData(5), 0);
    EXPECT_EQ(list.FindItemByData(7), 1);
    EXPECT_EQ(list.FindItemByData(9), -1);
    list.DeleteItem(0);
    // The data stays with its row: after row 0 is gone, the second 5 has moved from row 2 to row
    // 1.
    EXPECT_EQ(list.FindItemByData(5), 1);
    EXPECT_FALSE(list.SetItemData(3, 1));
    // A row out of range reads as 0, the same as a row that stores 0, so the result alone cannot
    // tell them apart.
    EXPECT_EQ(list.GetItemData(-1), 0u);
}

TEST_F(ReportListTest, ClearSelectionUnselectsEveryRowAndKeepsTheFocus) {
    EXPECT_EQ(list.ClearSelection(), 0);
    list.SetColumnSpec("n|50|0|");
    list.ApplyColumnSpec();
    // Extended mode is needed to have two rows selected together.
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (int row = 0; row < 3; ++row)
        list.InsertItem(row, "r");
    list.SetItemState(0, CReportListCtrl::LVIS_SELECTED, CReportListCtrl::LVIS_SELECTED);
    list.SetItemState(2, CReportListCtrl::LVIS_SELECTED | CReportListCtrl::LVIS_FOCUSED,
                      CReportListCtrl::LVIS_SELECTED | CReportListCtrl::LVIS_FOCUSED);
    ASSERT_EQ(list.GetItemState(0, CReportListCtrl::LVIS_SELECTED), CReportListCtrl::LVIS_SELECTED);
    // The result is the number of rows, 3, not the number that were selected, 2.
    EXPECT_EQ(list.ClearSelection(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(list.GetItemState(row, CReportListCtrl::LVIS_SELECTED), 0u) << row;
    // Row 2 had both states; only the selection may go.
    EXPECT_EQ(list.GetItemState(2, CReportListCtrl::LVIS_FOCUSED), CReportListCtrl::LVIS_FOCUSED);
}

TEST_F(ReportListTest, ExtendedStylesAreAdded) {
    list.AddExtendedStyle(CReportListCtrl::LVS_EX_FULLROWSELECT);
    list.AddExtendedStyle(CReportListCtrl::LVS_EX_HEADERDRAGDROP);
    // Adding a style keeps those set earlier, so both bits are present.
    EXPECT_EQ(list.GetExtendedStyle(),
              CReportListCtrl::LVS_EX_FULLROWSELECT | CReportListCtrl::LVS_EX_HEADERDRAGDROP);
    EXPECT_TRUE(list.GetHeaderCtrl()->sectionsMovable());
    // -1 stands for no sort column.
    EXPECT_EQ(list.GetHeaderCtrl()->GetSortColumn(), -1);
    // The typed accessor and Qt's own must give the same header object.
    EXPECT_EQ(list.header(), list.GetHeaderCtrl());
}

} // namespace
