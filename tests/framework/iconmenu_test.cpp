// The icon menu: items from menu templates with aligned accelerators, item
// operations by command id through all submenus, sizes, the classic and flat
// looks, and the popup window that shows a menu and answers the choice.

#include "framework/ui/IconMenu.h"
#include "framework/ui/SkinButton.h"
#include "platform/qt/qt_test_app.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using krel::ColorRef;
using krel::Rgb;
using M = CIconMenu;

// The result has full alpha, like the pixels of the opaque test images, so a theme colour compares
// directly with QImage::pixel.
QRgb Px(ColorRef c) {
    return krel::ToQColor(c).rgb();
}

// Two popups; command 1900 sits in both, the first one nested one level deeper.
std::vector<MenuTemplateEntry> SampleTemplate() {
    // An entry gives its text, command id, flags and children. Having children makes it a popup,
    // so its own id stays 0.
    MenuTemplateEntry more{"更多", 0, 0, {{"详细信息\tF1", 1900, 0, {}}}};
    // The positions matter to the tests below: 0 and 1 carry accelerators, 2 has neither text nor
    // id and loads as a separator, 3 is grayed, and 4 is the nested popup.
    MenuTemplateEntry first{"用户",
                            0,
                            0,
                            {{"复制\tCtrl+C", 101, 0, {}},
                             {"全部选中\tCtrl+A", 102, 0, {}},
                             {"", 0, 0, {}},
                             {"粘贴", 103, M::MF_GRAYED, {}},
                             more}};
    MenuTemplateEntry second{"二", 0, 0, {{"另一个", 1900, M::MF_CHECKED, {}}}};
    return {first, second};
}

// One solid colour lets a single pixel tell which icon an item got or where it was painted.
QImage Icon(int w, int h, QRgb colour) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(colour);
    return img;
}

class IconMenuTest : public ::testing::Test {
protected:
    // The tests load the sample menu by the number 7001, so it has to be registered before any of
    // them calls LoadMenu.
    void SetUp() override {
        krel::test::EnsureQtApp();
        RegisterMenuResource(7001, MakeMenuTemplate(SampleTemplate()));
    }
    // Colours, menu height and looks are static in CIconMenu. Without this reset, one test's
    // settings would reach the next.
    void TearDown() override {
        CIconMenu::SetSysColorOverride({});
        CIconMenu::SetMenuHeightOverride(0);
        // The first argument tells which case a look belongs to: true is used while the menu and
        // button face colours are equal, false while they differ. CurrentLook picks between the
        // two from the current colours.
        CIconMenu::SetLook(true, M::kLookClassic);
        CIconMenu::SetLook(false, M::kLookFlat);
    }
    // Draws one item into a fresh image.
    QImage Draw(CIconMenu& menu, const CIconMenuData& data, unsigned state, int w = 200,
                int h = 19) {
        QImage img(w, h, QImage::Format_ARGB32);
        // No expected colour is magenta, so a spot that DrawItem leaves unpainted shows up in the
        // comparisons.
        img.fill(Qt::magenta);
        QPainter p(&img);
        MenuDrawItem item;
        item.dc = &p;
        item.rcItem = QRect(0, 0, w, h);
        item.data = &data;
        item.itemState = state;
        menu.DrawItem(item);
        // Painting has to end before the image is returned, because the painter still refers to
        // this local image.
        p.end();
        return img;
    }
    // The item belongs to no menu. DrawItem and MeasureItem work from the data handed to them, so
    // the drawing tests need no loaded menu.
    CIconMenuData Item(const char* text, unsigned id = 1) {
        CIconMenuData d;
        d.pwszText = QString::fromUtf8(text);
        d.uCommand = id;
        d.uFlags = M::MF_OWNERDRAW;
        return d;
    }
};

// Each channel moves by factor times its distance to 255, and the fraction is dropped: 128 + 127 *
// 0.55 = 197.85 gives 197. A factor above 1 leaves the colour as it was, as the 1.5 case shows.
TEST_F(IconMenuTest, LighteningMovesEachChannelTowardsWhite) {
    struct Case {
        ColorRef in;
        double factor;
        ColorRef out;
    };
    const Case cases[] = {
        {Rgb(212, 208, 200), 0.35, Rgb(227, 224, 219)},
        {Rgb(212, 208, 200), 0.0, Rgb(212, 208, 200)},
        {Rgb(212, 208, 200), 1.5, Rgb(212, 208, 200)},
        {Rgb(0, 0, 0), 1.0, Rgb(255, 255, 255)},
        {0x808080, 0.55, Rgb(197, 197, 197)},
        {Rgb(10, 36, 106), 0.7, Rgb(181, 189, 210)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CIconMenu::LightenColor(c.in, c.factor), c.out) << c.in << " " << c.factor;
}

TEST_F(IconMenuTest, ItemSizes) {
    CIconMenu menu;
    CIconMenuData sep = Item("", 0);
    // The flag makes the item a separator, which takes no width and half the menu height, rounded
    // down by the integer division.
    sep.uFlags |= M::MF_SEPARATOR;
    MenuMeasureItem m;
    m.data = &sep;
    menu.MeasureItem(m);
    EXPECT_EQ(m.itemWidth, 0);
    EXPECT_EQ(m.itemHeight, CIconMenu::MenuHeight() / 2);

    const CIconMenuData item = Item("详细信息");
    struct Case {
        int menuHeight;
        QSize icon;
        int height;
    };
    // The height is the larger of the menu height and the icon height + 4. With a 15 pixel icon
    // that is 19 for menu heights 17 and 19, and 22 for 22; a 32 pixel icon needs 36.
    const Case cases[] = {
        {17, {16, 15}, 19}, {19, {16, 15}, 19}, {22, {16, 15}, 22}, {19, {32, 32}, 36}};
    for (const Case& c : cases) {
        // The same menu object is measured for each case, so MeasureItem has to read the override
        // and the icon size on each call and not keep an earlier result.
        CIconMenu::SetMenuHeightOverride(c.menuHeight);
        menu.m_sizeIcon = c.icon;
        MenuMeasureItem mi;
        mi.data = &item;
        menu.MeasureItem(mi);
        EXPECT_EQ(mi.itemHeight, c.height) << c.menuHeight << " " << c.icon.height();
        // The width counts the icon twice plus one pixel: 33 more than the text for a 16 pixel
        // icon, 65 more for a 32 pixel one.
        EXPECT_EQ(mi.itemWidth, CIconMenu::TextWidth(item.pwszText) + 2 * c.icon.width() + 1);
    }
}

TEST_F(IconMenuTest, LoadedMenuAlignsAcceleratorsAndDrawsOnlyThePopups) {
    CIconMenu menu;
    EXPECT_FALSE(menu.LoadMenu(7999));
    ASSERT_TRUE(menu.LoadMenu(7001));
    ASSERT_EQ(menu.GetMenuItemCount(), 2);
    EXPECT_EQ(menu.GetOwnedPopupCount(), 2);
    for (int i = 0; i < 2; ++i) {
        // The entries of the loaded top level are not owner drawn, while everything inside the
        // popups is, the separator and the nested popup included.
        EXPECT_EQ(menu.GetItemData(i)->uFlags & M::MF_OWNERDRAW, 0u) << i;
        EXPECT_NE(menu.GetItemData(i)->uFlags & M::MF_POPUP, 0u) << i;
    }
    CIconMenu* sub = menu.GetSubMenu(0);
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->GetMenuItemCount(), 5);
    EXPECT_EQ(sub->GetMenuItemID(0), 101u);
    EXPECT_EQ(sub->GetMenuItemID(2), 0u);
    // A state query by position sees just this level. The separator has id 0, so it is looked up
    // by its place.
    EXPECT_EQ(sub->GetMenuState(2, M::MF_BYPOSITION), M::MF_SEPARATOR);
    EXPECT_EQ(sub->GetMenuState(103, M::MF_BYCOMMAND), M::MF_GRAYED);
    EXPECT_EQ(sub->GetMenuItemID(4), M::kNoItem); // a popup
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(sub->GetItemData(i)->uFlags & M::MF_OWNERDRAW, 0u) << i;

    // Every accelerator starts after the same measured width: the widest
    // "text + blank" of the level, reached by blanks before the tab.
    int widest = 0;
    // All text items of the level count, also those without an accelerator and the popup. Leaving
    // one out could put the expected column too far left.
    for (const char* t : {"复制", "全部选中", "粘贴", "更多"})
        widest = std::max(widest, CIconMenu::TextWidth(QString::fromUtf8(t) + " "));
    const int blank = CIconMenu::TextWidth(" ");
    for (int pos : {0, 1}) {
        const QString text = sub->GetItemData(pos)->pwszText;
        const int tab = text.indexOf('\t');
        ASSERT_GT(tab, 0);
        const int w = CIconMenu::TextWidth(text.left(tab));
        // Padding is made of whole blanks, so the column can overshoot by less than one blank.
        // With a widest text of 53 and a blank of 4, a text of 30 gets six blanks and ends at 54.
        EXPECT_GE(w, widest) << pos;
        EXPECT_LT(w, widest + blank) << pos;
    }
    // An item without a tab has nothing to align and keeps its text unpadded.
    EXPECT_EQ(QString::fromUtf8("粘贴"), sub->GetItemData(3)->pwszText);
}

TEST_F(IconMenuTest, TemplatesByNameAndBrokenTemplates) {
    RegisterMenuResource("PlayerMenu", MakeMenuTemplate(SampleTemplate()));
    CIconMenu menu;
    // Resource names match without regard to case: it was registered as "PlayerMenu".
    EXPECT_TRUE(menu.LoadMenu("playermenu"));
    EXPECT_FALSE(menu.LoadMenu("other"));

    const std::vector<std::uint8_t> good = MakeMenuTemplate(SampleTemplate());
    // The cuts leave nothing, end early in the data, or drop just the last two bytes. The menu
    // held the named template before, so a count of 0 also shows that a failed load leaves no old
    // or half-built items behind.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{9}, good.size() - 2}) {
        std::vector<std::uint8_t> bytes(good.begin(), good.begin() + static_cast<long>(cut));
        EXPECT_FALSE(menu.LoadMenuIndirect(bytes.data(), bytes.size())) << cut;
        EXPECT_EQ(menu.GetMenuItemCount(), 0) << cut;
    }
    // Popups nested deeper than the menus ever go.
    MenuTemplateEntry deep{"x", 1, 0, {}};
    // Each round wraps the entry in one more popup, so the plain item ends up under 20 levels. The
    // bytes are complete this time, and the load is refused for the depth alone.
    for (int i = 0; i < 20; ++i)
        deep = MenuTemplateEntry{"p", 0, 0, {deep}};
    const std::vector<std::uint8_t> nested = MakeMenuTemplate({deep});
    EXPECT_FALSE(menu.LoadMenuIndirect(nested.data(), nested.size()));
}

TEST_F(IconMenuTest, OperationsByCommandSearchEverySubmenuDepthFirst) {
    CIconMenu menu;
    ASSERT_TRUE(menu.LoadMenu(7001));
    std::string text;
    ASSERT_TRUE(menu.GetMenuText(1900, text, M::MF_BYCOMMAND));
    // Only the start is compared because the accelerator still follows the text. Depth first means
    // that the first popup is searched to its bottom before the second one, so the checked item
    // there is not reached.
    EXPECT_EQ(text.rfind("详细信息", 0), 0u); // the nested one comes first
    const std::vector<QImage> portraits = {Icon(16, 16, qRgb(1, 2, 3)),
                                           Icon(16, 16, qRgb(9, 9, 9))};
    // A change by command id applies to every item with that id, unlike GetMenuText, which stops
    // at the first. Index 1 picks the second portrait, recognised below by its colour.
    ASSERT_TRUE(menu.ModifyItem("甲[乙]", 1900, &portraits, 1));
    // The path is first popup, fifth entry, first item. These pointers are read again after
    // further ModifyItem calls, which change the items in place.
    const CIconMenuData* nested = menu.GetSubMenu(0)->GetSubMenu(4)->GetItemData(0);
    const CIconMenuData* other = menu.GetSubMenu(1)->GetItemData(0);
    for (const CIconMenuData* d : {nested, other}) {
        EXPECT_EQ(d->pwszText, QString::fromUtf8("甲[乙]"));
        ASSERT_NE(d->pImages, nullptr);
        EXPECT_EQ(d->pImages->pixel(0, 0), qRgb(9, 9, 9));
    }
    // Without a list the items lose their icons; a bad index gives none.
    ASSERT_TRUE(menu.ModifyItem(nullptr, 1900, nullptr, 0));
    EXPECT_EQ(other->pImages, nullptr);
    EXPECT_EQ(other->pwszText, QString::fromUtf8("甲[乙]"));
    // The call still succeeds with index 5 in a list of two, since the items were found. It fails
    // only when no item has the command, as with 4242 below.
    ASSERT_TRUE(menu.ModifyItem(nullptr, 1900, &portraits, 5));
    EXPECT_EQ(other->pImages, nullptr);
    EXPECT_FALSE(menu.ModifyItem("x", 4242, &portraits, 0));

    EXPECT_TRUE(menu.SetMenuText(101, "拷贝", M::MF_BYCOMMAND));
    // By position the lookup stays on the menu's own level, so 0 is the first popup's title and
    // not its first item.
    EXPECT_TRUE(menu.GetMenuText(0, text, M::MF_BYPOSITION));
    EXPECT_EQ(text, "用户");
    EXPECT_TRUE(menu.SetMenuText(1, "第二", M::MF_BYPOSITION));
    EXPECT_TRUE(menu.GetMenuText(101, text, M::MF_BYCOMMAND));
    // The new text replaces the whole string, accelerator included.
    EXPECT_EQ(text, "拷贝");
    EXPECT_FALSE(menu.GetMenuText(5, text, M::MF_BYPOSITION));

    // CheckMenuItem and EnableMenuItem return the state from before the call, so the second call
    // reports the check that the first one set. An unknown command gives kNoItem.
    EXPECT_EQ(menu.CheckMenuItem(102, M::MF_CHECKED), M::MF_UNCHECKED);
    EXPECT_EQ(menu.CheckMenuItem(102, M::MF_UNCHECKED), M::MF_CHECKED);
    EXPECT_EQ(menu.EnableMenuItem(103, M::MF_ENABLED), M::MF_GRAYED);
    EXPECT_EQ(menu.GetMenuState(103, M::MF_BYCOMMAND), 0u);
    EXPECT_EQ(menu.CheckMenuItem(4242, M::MF_CHECKED), M::kNoItem);
}

TEST_F(IconMenuTest, RemovingItemsFreesTheirDataAndSubmenusOnce) {
    CIconMenu menu;
    ASSERT_TRUE(menu.LoadMenu(7001));
    // The command lies in the first popup, so deleting from the top menu has to find the level
    // that holds it. That popup goes from five items to four.
    EXPECT_TRUE(menu.DeleteMenu(103, M::MF_BYCOMMAND));
    EXPECT_EQ(menu.GetSubMenu(0)->GetMenuItemCount(), 4);
    EXPECT_EQ(menu.GetMenuState(103, M::MF_BYCOMMAND), M::kNoItem);
    EXPECT_FALSE(menu.RemoveMenu(103, M::MF_BYCOMMAND));
    // A popup goes with its submenu; destroying the menu afterwards frees the rest once.
    EXPECT_TRUE(menu.RemoveMenu(0, M::MF_BYPOSITION));
    EXPECT_EQ(menu.GetMenuItemCount(), 1);
    EXPECT_EQ(menu.GetOwnedPopupCount(), 1);
    std::string text;
    // The nested 1900 went with the first popup, so the search now reaches the one in the second.
    ASSERT_TRUE(menu.GetMenuText(1900, text, M::MF_BYCOMMAND));
    EXPECT_EQ(text, "另一个");
    // DestroyMenu leaves an empty menu that still answers calls. The destructor runs on it again
    // at the end of the test and must find nothing left to free.
    menu.DestroyMenu();
    EXPECT_EQ(menu.GetMenuItemCount(), 0);
    EXPECT_EQ(menu.GetOwnedPopupCount(), 0);
    EXPECT_FALSE(menu.RemoveMenu(0, M::MF_BYPOSITION));
}

TEST_F(IconMenuTest, ItemsBuiltOneByOne) {
    CIconMenu menu;
    EXPECT_TRUE(menu.AppendItem(0, 10, "a"));
    // A null text with id 0 adds a separator.
    EXPECT_TRUE(menu.AppendItem(0, 0, nullptr));
    // Inserting at 0 moves the others down: 11, 10, separator. The popup appended next therefore
    // gets position 3.
    EXPECT_TRUE(menu.InsertItem(0, M::MF_BYPOSITION, 11, "first"));
    CIconMenu* sub = menu.AppendPopup(0, "sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->AppendItem(0, 20, "inner"));
    // By command the new item goes in front of the one found, in the menu that holds it. The call
    // is made on the top menu, yet 19 lands in the submenu ahead of 20.
    EXPECT_TRUE(menu.InsertItem(20, M::MF_BYCOMMAND, 19, "before inner"));
    EXPECT_FALSE(menu.InsertItem(777, M::MF_BYCOMMAND, 1, "x"));
    EXPECT_EQ(menu.GetMenuItemID(0), 11u);
    EXPECT_EQ(menu.GetMenuItemID(1), 10u);
    EXPECT_EQ(menu.GetMenuState(2, M::MF_BYPOSITION), M::MF_SEPARATOR);
    EXPECT_EQ(sub->GetMenuItemID(0), 19u);
    EXPECT_EQ(menu.GetSubMenu(3), sub);
    // Items added by hand are owner drawn even on the top level, unlike the top level of a loaded
    // menu.
    EXPECT_NE(menu.GetItemData(0)->uFlags & M::MF_OWNERDRAW, 0u);
}

TEST_F(IconMenuTest, FlatLookWithEqualColoursPaintsAWhiteBodyAndALightColumn) {
    // The menu and button face colours are equal by default, so the flat look has to be set for
    // that case. The asserts below make sure that this case is the one drawn.
    CIconMenu::SetLook(true, M::kLookFlat);
    ASSERT_EQ(CIconMenu::SysColor(krel::COLOR_MENU), Rgb(212, 208, 200));
    ASSERT_EQ(CIconMenu::SysColor(krel::COLOR_BTNFACE), Rgb(212, 208, 200));
    CIconMenu menu;
    const CIconMenuData item = Item("详细信息");
    const QImage img = Draw(menu, item, 0);
    // The column is the button face lightened by 0.35: 212 + 43 * 0.35 = 227.05 gives 227.
    EXPECT_EQ(img.pixel(2, 10), qRgb(227, 224, 219));
    EXPECT_EQ(img.pixel(20, 1), qRgb(227, 224, 219)); // the column is 16 + 5 wide
    EXPECT_EQ(img.pixel(21, 1), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(190, 10), qRgb(255, 255, 255));
    // Highlighted: the whole item in the fill, framed in the highlight colour.
    const QImage hot = Draw(menu, item, M::ODS_SELECTED);
    const QRgb fill = Px(CIconMenu::LightenColor(CIconMenu::SysColor(krel::COLOR_HIGHLIGHT), 0.85));
    EXPECT_EQ(hot.pixel(2, 10), fill);
    EXPECT_EQ(hot.pixel(0, 10), Px(CIconMenu::SysColor(krel::COLOR_HIGHLIGHT)));
}

TEST_F(IconMenuTest, FlatLookWithDistinctColours) {
    // Only the menu colour is replaced. It now differs from the button face, which selects the
    // look kept for distinct colours without a SetLook call.
    CIconMenu::SetSysColorOverride([](int index) {
        return index == krel::COLOR_MENU ? Rgb(240, 240, 240) : krel::GetSysColor(index);
    });
    ASSERT_EQ(CIconMenu::CurrentLook(), M::kLookFlat);
    CIconMenu menu;
    CIconMenuData item = Item("详细信息");
    const QImage idle = Draw(menu, item, 0);
    // With distinct colours the column takes the button face and the body the menu colour, both as
    // they are and not lightened.
    EXPECT_EQ(idle.pixel(2, 10), qRgb(212, 208, 200));
    EXPECT_EQ(idle.pixel(190, 10), qRgb(240, 240, 240));
    const QImage hot = Draw(menu, item, M::ODS_SELECTED);
    // The highlight is lightened by 0.7 here, against 0.85 with equal colours: 10 + 245 * 0.7 =
    // 181.5 gives 181. The frame at x = 199, the last pixel column, has the full highlight colour.
    EXPECT_EQ(hot.pixel(190, 10), qRgb(181, 189, 210));
    EXPECT_EQ(hot.pixel(199, 10), qRgb(10, 36, 106));
    // A disabled item under the pointer is not highlighted.
    item.uFlags |= M::MF_GRAYED;
    const unsigned grey = M::ODS_GRAYED | M::ODS_DISABLED;
    // Whole images are compared, so not even a frame pixel may change when the selected state is
    // added.
    EXPECT_EQ(Draw(menu, item, grey | M::ODS_SELECTED), Draw(menu, item, grey));
    // A checked item without an icon: the check cell and its tick.
    item.uFlags = M::MF_OWNERDRAW;
    const QImage checked = Draw(menu, item, M::ODS_CHECKED);
    EXPECT_EQ(checked.pixel(2, 2), qRgb(10, 36, 106));   // the cell's frame
    EXPECT_EQ(checked.pixel(3, 3), qRgb(218, 222, 232)); // highlight lightened by 0.85
    // The tick's corner lies at (5, 4) inside the cell, which is (7, 6) in the image. Two to the
    // right and four down is (9, 10), on the tick's lowest part.
    EXPECT_EQ(checked.pixel(2 + 5 + 2, 2 + 4 + 4), qRgb(0, 0, 0));
}

TEST_F(IconMenuTest, ClassicLookHighlightsAndMarks) {
    ASSERT_EQ(CIconMenu::CurrentLook(), M::kLookClassic);
    CIconMenu menu;
    const QRgb highlight = Px(CIconMenu::SysColor(krel::COLOR_HIGHLIGHT));
    const QRgb face = qRgb(212, 208, 200);
    CIconMenuData item = Item("详细信息");
    // Neither icon nor check: the whole item is highlighted.
    const QImage plain = Draw(menu, item, M::ODS_SELECTED);
    EXPECT_EQ(plain.pixel(1, 10), highlight);
    // With an icon the highlight starts at the icon width + 5.
    item.pImages = std::make_unique<QImage>(Icon(16, 15, qRgb(200, 0, 0)));
    const QImage withIcon = Draw(menu, item, M::ODS_SELECTED);
    EXPECT_EQ(withIcon.pixel(20, 10), face);
    EXPECT_EQ(withIcon.pixel(21, 10), highlight);
    EXPECT_EQ(withIcon.pixel(2, 2), qRgb(200, 0, 0));                                 // the icon
    EXPECT_EQ(withIcon.pixel(0, 0), Px(krel::GetSysColor(krel::COLOR_BTNHIGHLIGHT))); // raised
    // Disabled items may be highlighted in this look.
    item.uFlags |= M::MF_GRAYED;
    const unsigned grey = M::ODS_GRAYED | M::ODS_DISABLED;
    // The flat look gives the same image with and without the selection here; the classic look
    // does highlight the grayed item.
    EXPECT_EQ(Draw(menu, item, grey | M::ODS_SELECTED).pixel(21, 10), highlight);
    // Checked without an icon: the sunken cell at (1, 2) and the tick at +4, +4.
    CIconMenuData check = Item("详细信息");
    const QImage marked = Draw(menu, check, M::ODS_CHECKED);
    EXPECT_EQ(marked.pixel(1, 2), qRgb(128, 128, 128));
    const int x = 1 + 4, y = 2 + 4;
    // Each entry is the top of one pixel column of the tick, and each column is three pixels tall.
    // Column 0 covers y = 8 to 10, column 2 reaches lowest with 10 to 12, and column 6 covers 6 to
    // 8.
    const int start[7] = {2, 3, 4, 3, 2, 1, 0};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(marked.pixel(x + i, y + start[i]), qRgb(0, 0, 0)) << i;
        EXPECT_EQ(marked.pixel(x + i, y + start[i] + 2), qRgb(0, 0, 0)) << i;
        EXPECT_NE(marked.pixel(x + i, y + start[i] + 3), qRgb(0, 0, 0)) << i;
    }
}

TEST_F(IconMenuTest, TheDefaultItemIsBold) {
    CIconMenu menu;
    const CIconMenuData item = Item("详细信息", 1901);
    // Counting starts at x = 25, past the 21 pixel icon column, so that only text pixels are
    // compared.
    auto dark = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 25; x < img.width(); ++x)
                n += qGray(img.pixel(x, y)) < 80;
        return n;
    };
    const int normal = dark(Draw(menu, item, 0));
    // The default is kept as a command id and compared with the drawn item's id, so the item need
    // not be in the menu.
    menu.SetDefaultItem(1901);
    EXPECT_GT(dark(Draw(menu, item, 0)), normal);
    // This makes sure that the normal drawing had text at all; otherwise the comparison above
    // would say nothing about weight.
    EXPECT_GT(normal, 0);
}

// Shows the first popup of the sample menu in a window and sends events straight to it. No modal
// loop runs, so each answer is in the results as soon as the event that caused it returns.
class IconMenuPopupTest : public IconMenuTest {
protected:
    void SetUp() override {
        IconMenuTest::SetUp();
        ASSERT_TRUE(menu.LoadMenu(7001));
        sub = menu.GetSubMenu(0);
        // The window is owned here, while the submenu it shows stays owned by the menu.
        popup.reset(sub->CreatePopup(nullptr));
        popup->SetDoneHandler([this](int c) { results.push_back(c); });
        popup->Popup(100, 100, M::TPM_LEFTALIGN);
    }
    void TearDown() override {
        // The window goes first because it still refers to the submenu. Deletions that Qt has put
        // off are then carried out by hand, as no event loop runs to do it.
        popup.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        IconMenuTest::TearDown();
    }
    static void Key(QWidget* w, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
    }
    // The point is in the widget's coordinates and may lie outside it, which is how the tests
    // click beside the menu. The button counts as held only in the press event, as with a real
    // mouse.
    static void Click(QWidget* w, QPoint at) {
        for (QEvent::Type type :
             {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, w->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
            QCoreApplication::sendEvent(w, &e);
        }
    }

    CIconMenu menu;
    CIconMenu* sub = nullptr;
    std::unique_ptr<CIconMenuPopup> popup;
    std::vector<int> results;
};

TEST_F(IconMenuPopupTest, RowsFollowTheMeasuredItems) {
    // The rows are stacked without gaps below the frame, so each one starts where the measured
    // heights before it end.
    int y = CIconMenuPopup::kFrame;
    for (int i = 0; i < sub->GetMenuItemCount(); ++i) {
        MenuMeasureItem m;
        m.data = sub->GetItemData(i);
        sub->MeasureItem(m);
        const QRect r = popup->ItemRect(i);
        EXPECT_EQ(r.top(), y) << i;
        EXPECT_EQ(r.height(), m.itemHeight) << i;
        // Rows share the width of the window, so a short item gets more than it measured but none
        // gets less.
        EXPECT_GE(r.width(), m.itemWidth + CIconMenuPopup::kCheckAllowance) << i;
        y += m.itemHeight;
    }
    EXPECT_EQ(popup->geometry().topLeft(), QPoint(100, 100));
    // The item that opens a submenu ends in the desktop's arrow, others do not.
    const QImage img = popup->grab().toImage();
    const QRect more = popup->ItemRect(4);
    const QRect copy = popup->ItemRect(0);
    // The arrow is looked for eight pixels from the right edge at mid height. The first row serves
    // as the counter-check at the same place.
    EXPECT_EQ(img.pixel(more.right() - 8, more.center().y()), qRgb(0, 0, 0));
    EXPECT_NE(img.pixel(copy.right() - 8, copy.center().y()), qRgb(0, 0, 0));
}

TEST_F(IconMenuPopupTest, KeysMoveOverSeparatorsAndChooseEnabledItems) {
    Key(popup.get(), Qt::Key_Down);
    EXPECT_EQ(popup->GetSelected(), 0);
    Key(popup.get(), Qt::Key_Down);
    Key(popup.get(), Qt::Key_Down); // over the separator
    // A grayed item can be selected with the keys, though Return on it neither answers nor closes
    // the menu. Only the separator is skipped, in both directions.
    EXPECT_EQ(popup->GetSelected(), 3);
    Key(popup.get(), Qt::Key_Return); // grayed: nothing
    EXPECT_TRUE(results.empty());
    Key(popup.get(), Qt::Key_Up);
    EXPECT_EQ(popup->GetSelected(), 1);
    Key(popup.get(), Qt::Key_Return);
    EXPECT_EQ(results, std::vector<int>{102});
    EXPECT_TRUE(popup->IsDone());
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(IconMenuPopupTest, ASubmenuOpensAndItsChoiceEndsTheMenu) {
    // Nothing is selected at first, so Up enters from the end.
    Key(popup.get(), Qt::Key_Up); // from nothing up to the popup item at the end
    EXPECT_EQ(popup->GetSelected(), 4);
    Key(popup.get(), Qt::Key_Right);
    CIconMenuPopup* child = popup->GetOpenSubmenu();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetSelected(), 0);
    // The child overlaps its parent by the width of the frame. QRect::right is the last pixel
    // inside, hence the + 1.
    EXPECT_EQ(child->geometry().left(), popup->geometry().right() + 1 - CIconMenuPopup::kFrame);
    Key(child, Qt::Key_Escape); // closes the submenu only
    EXPECT_EQ(popup->GetOpenSubmenu(), nullptr);
    EXPECT_TRUE(results.empty());
    Key(popup.get(), Qt::Key_Right);
    // The choice is made in the child, but the answer arrives at the handler of the window opened
    // first.
    Key(popup->GetOpenSubmenu(), Qt::Key_Return);
    EXPECT_EQ(results, std::vector<int>{1900});
}

TEST_F(IconMenuPopupTest, MouseChoosesAndEscapeOrAClickOutsideDismisses) {
    Click(popup.get(), popup->ItemRect(0).center());
    EXPECT_EQ(results, std::vector<int>{101});

    CIconMenuPopup other(sub, nullptr, nullptr);
    std::vector<int> answers;
    other.SetDoneHandler([&](int c) { answers.push_back(c); });
    other.Popup(300, 200, M::TPM_RIGHTALIGN);
    // With right alignment the given x is the edge just past the window, so its last pixel column
    // is 299.
    EXPECT_EQ(other.geometry().right() + 1, 300);
    Click(&other, other.ItemRect(3).center()); // grayed
    EXPECT_TRUE(answers.empty());
    Click(&other, QPoint(-20, -20));
    // Dismissal is answered with 0, so the handler is told about it as well. Finish afterwards
    // must not produce a second answer.
    EXPECT_EQ(answers, std::vector<int>{0});
    other.Finish(5); // once only
    EXPECT_EQ(answers, std::vector<int>{0});

    CIconMenuPopup third(sub, nullptr, nullptr);
    third.SetDoneHandler([&](int c) { answers.push_back(c); });
    third.Popup(10, 10, 0);
    Key(&third, Qt::Key_Escape);
    // The list is shared with the window before, so the second 0 comes from Escape.
    EXPECT_EQ(answers, (std::vector<int>{0, 0}));
}

} // namespace
