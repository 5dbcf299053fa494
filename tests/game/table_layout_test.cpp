/*
 * These tests pin down how a dialog layout places its table regions. Each one creates a layout
 * from a wide or narrow template, usually sets anchor flags, calls Relayout with the window's
 * edges and compares the resulting rectangles in pixels. Every region has two rectangles: the
 * current one, which Relayout and MoveControl change, and the stored one, which UpdateControlRect
 * rewrites from the current one with the anchors' shift taken out. Anchors are set after Create,
 * because before it no code finds a region.
 */
#include "game/table/TableLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace krel {
namespace {

// The anchors the table view gives the regions.
void SetViewAnchors(CLayoutDlg& layout) {
    // Moves by half of the extra width and all of the extra height, so the region keeps its
    // distance from the bottom edge.
    for (const char* code : {"105", "115", "125", "135"}) {
        layout.SetCentreX(code, 1);
        layout.SetAnchorBottom(code, 1);
    }
    for (const char* code : {"102", "112", "122", "132"}) {
        layout.SetCentreX(code, 1);
    }
    // Only the centre's y scales with the height; the region keeps its own size, and its x stays
    // put.
    for (const char* code : {"100", "110", "120", "130", "101", "111", "121", "131"}) {
        layout.SetScaleY(code, 1);
    }
    // Same vertical scaling, plus the full change in width, so the region stays against the right
    // edge.
    for (const char* code : {"103", "113", "123", "133", "104", "114", "124", "134"}) {
        layout.SetScaleY(code, 1);
        layout.SetAnchorRight(code, 1);
    }
    layout.SetCentreX("150", 1);
    layout.SetCentreY("150", 1);
}

// Returns the current rectangle. The check is an EXPECT because ASSERT macros need a function
// returning void; after a failed lookup the -7 values come back and cannot pass for a real region.
TableRect Rect(const CLayoutDlg& layout, const std::string& code) {
    TableRect rect{-7, -7, -7, -7};
    EXPECT_TRUE(layout.GetControlRect(code, rect)) << code;
    return rect;
}

TEST(TableLayoutTest, TemplatesConvertTwoPixelsPerDialogUnit) {
    CLayoutDlg wide;
    ASSERT_TRUE(wide.Create(kLayoutTemplateWide));
    EXPECT_EQ(wide.GetBaseWidth(), 740);
    EXPECT_EQ(wide.GetBaseHeight(), 702);
    EXPECT_EQ(wide.Items().size(), 30u);

    CLayoutDlg narrow;
    ASSERT_TRUE(narrow.Create(kLayoutTemplateNarrow));
    EXPECT_EQ(narrow.Items().size(), 31u);

    struct Case {
        const CLayoutDlg* layout;
        const char* code;
        TableRect rect;
    };
    const Case cases[] = {
        {&wide, "100", {0, 310, 26, 516}},      {&wide, "103", {714, 82, 740, 288}},
        {&wide, "102", {268, 0, 474, 28}},      {&wide, "115", {270, 564, 470, 674}},
        {&wide, "125", {76, 434, 662, 544}},    {&wide, "150", {320, 284, 420, 330}},
        {&wide, "145", {320, 364, 420, 410}},   {&narrow, "100", {0, 336, 26, 490}},
        {&narrow, "105", {280, 674, 460, 702}}, {&narrow, "124", {58, 368, 622, 462}},
        {&narrow, "150", {320, 282, 420, 328}}, {&narrow, "140", {122, 302, 222, 348}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Rect(*c.layout, c.code), c.rect) << c.code;
        // Before any Relayout or move, the stored and current rectangles are equal.
        TableRect stored;
        ASSERT_TRUE(c.layout->GetStoredRect(c.code, stored));
        EXPECT_EQ(stored, c.rect) << c.code;
    }
    // Region 140 exists only in the narrow template, so code using it must cope with kNoControl.
    EXPECT_EQ(wide.FindControl("140"), CLayoutDlg::kNoControl);
}

// The choice turns on a screen width of 800: 800 and below take the narrow template, 801 the wide
// one. Creation works once per layout.
TEST(TableLayoutTest, TemplateChoiceAndCreationErrors) {
    EXPECT_EQ(LayoutTemplateForScreen(801), kLayoutTemplateWide);
    EXPECT_EQ(LayoutTemplateForScreen(800), kLayoutTemplateNarrow);
    EXPECT_EQ(LayoutTemplateForScreen(0), kLayoutTemplateNarrow);

    CLayoutDlg layout;
    EXPECT_FALSE(layout.IsCreated());
    // 140 is no template id here. The failed call leaves the layout uncreated, and a later Create
    // with a valid id still succeeds.
    EXPECT_FALSE(layout.Create(140));
    EXPECT_FALSE(layout.IsCreated());
    EXPECT_EQ(layout.FindControl("100"), CLayoutDlg::kNoControl);
    layout.Relayout(0, 0, 1000, 1000); // nothing to move, no failure
    ASSERT_TRUE(layout.Create(kLayoutTemplateWide));
    // A second Create is refused and must leave the first template's id and its 30 regions
    // untouched.
    EXPECT_FALSE(layout.Create(kLayoutTemplateNarrow));
    EXPECT_EQ(layout.GetTemplateId(), kLayoutTemplateWide);
    EXPECT_EQ(layout.Items().size(), 30u);
}

TEST(TableLayoutTest, UnknownAndEmptyCodesFindNothingAndLeaveTheRect) {
    CLayoutDlg layout;
    ASSERT_TRUE(layout.Create(kLayoutTemplateWide));
    // "1000" and "10" are a longer and a shorter form of the existing code "100", so lookup must
    // match the whole code, not a prefix.
    for (const char* code : {"126", "", "1000", "10"}) {
        EXPECT_EQ(layout.FindControl(code), CLayoutDlg::kNoControl) << code;
        TableRect rect{1, 2, 3, 4};
        EXPECT_FALSE(layout.GetControlRect(code, rect));
        EXPECT_FALSE(layout.GetStoredRect(code, rect));
        EXPECT_FALSE(layout.MoveControl(code, TableRect{}));
        EXPECT_EQ(rect, (TableRect{1, 2, 3, 4}));
        layout.SetScaleY(code, 1); // no effect, no failure
        layout.UpdateControlRect(code);
    }
}

TEST(TableLayoutTest, BaseSizeLeavesEveryRegionInPlace) {
    CLayoutDlg layout;
    ASSERT_TRUE(layout.Create(kLayoutTemplateWide));
    SetViewAnchors(layout);
    // Filled in template order, which the second loop relies on when it reads the entries back by
    // index.
    std::vector<TableRect> before;
    for (const LayoutRegion& region : LayoutTemplateRegions(kLayoutTemplateWide)) {
        before.push_back(Rect(layout, region.code));
    }
    layout.Relayout(0, 0, 740, 702);
    // Relayout takes edges, not a size: 750 - 10 = 740 and 722 - 20 = 702, and the origin does not
    // shift the regions.
    layout.Relayout(10, 20, 750, 722); // same size at another origin
    std::size_t i = 0;
    for (const LayoutRegion& region : LayoutTemplateRegions(kLayoutTemplateWide)) {
        EXPECT_EQ(Rect(layout, region.code), before[i++]) << region.code;
    }
}

TEST(TableLayoutTest, RelayoutFollowsTheAnchorsAtOtherSizes) {
    struct Case {
        int width;
        int height;
        const char* code;
        TableRect rect;
    };
    const Case cases[] = {
        // 100 pixels wider: the right side 100, the centre 50, the left side not at all.
        {840, 702, "103", {814, 82, 840, 288}},
        {840, 702, "102", {318, 0, 524, 28}},
        {840, 702, "100", {0, 310, 26, 516}},
        // Scaling of the centre's y: (310 + 103) * H / 702 - 103, truncated.
        {740, 1404, "100", {0, 723, 26, 929}},
        {740, 600, "100", {0, 249, 26, 455}},
        {740, 701, "101", {0, 81, 26, 287}},
        // Both scale y and the right edge.
        {1000, 1404, "104", {974, 723, 1000, 929}},
        // Centre and bottom of the own seat.
        {1000, 800, "115", {400, 662, 600, 772}},
        {640, 600, "135", {126, 416, 162, 446}},
        // Centre both ways: +130 / +49, and -50 / -51 when smaller.
        {1000, 800, "150", {450, 333, 550, 379}},
        {640, 600, "150", {270, 233, 370, 279}},
        // Regions without anchors stay.
        {1000, 800, "141", {122, 64, 220, 126}},
    };
    for (const Case& c : cases) {
        // A new layout for each case, so every expected rectangle is worked out from the template
        // and not from an earlier size.
        CLayoutDlg layout;
        ASSERT_TRUE(layout.Create(kLayoutTemplateWide));
        SetViewAnchors(layout);
        layout.Relayout(0, 0, c.width, c.height);
        EXPECT_EQ(Rect(layout, c.code), c.rect) << c.code << " at " << c.width << "x" << c.height;
        TableRect stored;
        ASSERT_TRUE(layout.GetStoredRect(c.code, stored));
        // These anchors only move a region and never stretch it, so stored and current sizes agree
        // at every window size.
        EXPECT_EQ(stored.Width(), c.rect.Width());
        EXPECT_EQ(stored.Height(), c.rect.Height());
    }
}

// Regions 100 to 105 are items 0 to 5 in template order. Each setter is used on a different item
// so that a write to a wrong flag or a wrong item shows up.
TEST(TableLayoutTest, SettersReachOnlyTheirOwnFlag) {
    CLayoutDlg layout;
    ASSERT_TRUE(layout.Create(kLayoutTemplateWide));
    layout.SetScaleY("100", 1);
    layout.SetAnchorBottom("101", 1);
    layout.SetAnchorRight("102", 1);
    layout.SetCentreX("103", 1);
    layout.SetCentreY("104", 1);
    // Passing 0 clears the flag again, so item 4 is expected to be all zeros.
    layout.SetCentreY("104", 0);
    const auto& items = layout.Items();
    auto flags = [](const LAYOUT_ITEM& i) {
        return std::vector<int>{i.bScaleX, i.bScaleY, i.bRight,   i.bBottom,
                                i.bFixY,   i.bFixX,   i.bCentreX, i.bCentreY};
    };
    EXPECT_EQ(flags(items[0]), (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(flags(items[1]), (std::vector<int>{0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(flags(items[2]), (std::vector<int>{0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(flags(items[3]), (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(flags(items[4]), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(flags(items[5]), (std::vector<int>(8, 0)));
}

// The table view moves a region itself and stores it, then lays the dialog out again.
// Storing must not add the anchors' shift a second time.
TEST(TableLayoutTest, StoredMovesStayPutAtEverySize) {
    struct Case {
        const char* code;
        int width;
        int height;
    };
    // Covers scaled, right, centred and bottom anchors at larger and smaller sizes. 1001 by 603
    // gives odd differences of 261 and -99, where halving has to round the same way when storing
    // and when laying out.
    const Case cases[] = {
        {"123", 840, 702},  {"123", 1280, 1000}, {"120", 1280, 1000}, {"122", 1024, 768},
        {"125", 1024, 768}, {"115", 640, 480},   {"125", 740, 702},   {"150", 1001, 603},
    };
    for (const Case& c : cases) {
        CLayoutDlg layout;
        ASSERT_TRUE(layout.Create(kLayoutTemplateWide));
        SetViewAnchors(layout);
        layout.Relayout(0, 0, c.width, c.height);
        TableRect laid = Rect(layout, c.code);
        // Shrink to 57 pixels keeping the right edge, as for an empty hand.
        const TableRect moved{laid.right - 57, laid.top, laid.right, laid.bottom};
        ASSERT_TRUE(layout.MoveControl(c.code, moved));
        // For 125 at 1024 by 768 the shift is 284 / 2 = 142 across and 66 down. The moved
        // rectangle {747, 500, 804, 610} is therefore stored as {605, 434, 662, 544}, and the next
        // Relayout adds the shift back once.
        layout.UpdateControlRect(c.code);
        for (int round = 0; round < 3; ++round) {
            layout.Relayout(0, 0, c.width, c.height);
            EXPECT_EQ(Rect(layout, c.code), moved) << c.code << " round " << round;
            // Storing again after each layout would let even a one-pixel rounding error build up
            // over the rounds.
            layout.UpdateControlRect(c.code);
        }
        // Back at the base size the region sits where the anchors take it from there.
        layout.Relayout(0, 0, 740, 702);
        TableRect base;
        ASSERT_TRUE(layout.GetStoredRect(c.code, base));
        EXPECT_EQ(Rect(layout, c.code), base) << c.code;
        EXPECT_EQ(base.Width(), 57);
    }
}

TEST(TableLayoutTest, AtTheBaseSizeStoringTakesTheRectAsItStands) {
    CLayoutDlg layout;
    ASSERT_TRUE(layout.Create(kLayoutTemplateNarrow));
    SetViewAnchors(layout);
    layout.Relayout(0, 0, 740, 702);
    const TableRect moved{100, 560, 831, 670};
    ASSERT_TRUE(layout.MoveControl("115", moved));
    TableRect stored;
    ASSERT_TRUE(layout.GetStoredRect("115", stored));
    // MoveControl changes only the current rectangle; until UpdateControlRect runs, the stored one
    // keeps its old value and a Relayout would start from that.
    EXPECT_NE(stored, moved);
    layout.UpdateControlRect("115");
    ASSERT_TRUE(layout.GetStoredRect("115", stored));
    EXPECT_EQ(stored, moved);
    // 200 pixels wider and 100 higher: centring gives 200 / 2 = 100 across, and the bottom anchor
    // gives the full 100 down.
    layout.Relayout(0, 0, 940, 802);
    EXPECT_EQ(Rect(layout, "115"), moved.Offset(100, 100));
}

} // namespace
} // namespace krel
