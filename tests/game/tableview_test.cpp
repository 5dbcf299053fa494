// The table view: its controls and their places for the pane's size, the named regions that
// follow at the next paint and the sizes from card counts, the painting of the table with
// the bout-points and score boxes, repaints at once, and its timers.

#include "framework/ui/SkinLibrary.h"
#include "game/table/TableView.h"
#include "platform/qt/Screen.h"
#include "platform/qt/Timers.h"
#include "platform/qt/qt_test_app.h"
#include "table_test_util.h"

#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace krel {
namespace {

using namespace tabletest;

// The bare table colour as the pixel checks expect it. qRgb sets alpha to 0xFF, so the comparisons
// mask with 0xFFFFFF and look at the colour alone.
constexpr QRgb kCloth = qRgb(0, 64, 0); // COLORREF 0x4000

// A strip of n cells of w x h, cell d a solid block of its own colour on magenta.
QRgb CellColour(int d) {
    // Red runs from 5 for cell 0 to 230 for cell 9, so ten digits stay distinct and within a byte.
    // Green 180 and blue 90 keep a cell apart from the cloth, which has neither.
    return qRgb(25 * d + 5, 180, 90);
}
// The block is inset by 2 pixels, which leaves a magenta border inside the cell. Magenta is the
// key colour, so a cell drawn properly shows the table at its corners.
QImage Strip(int n, int w, int h) {
    QImage strip(n * w, h, QImage::Format_RGB32);
    strip.fill(qRgb(255, 0, 255));
    QPainter p(&strip);
    for (int d = 0; d < n; ++d) {
        p.fillRect(w * d + 2, 2, w - 4, h - 4, QColor(CellColour(d)));
    }
    return strip;
}

// The centre pixel tells which digit was drawn. The corner lies in the cell's magenta border and
// must come out as cloth, which proves that the key colour was left out.
bool IsCellAt(const QImage& image, int x, int y, int w, int h, int d) {
    return (image.pixel(x + w / 2, y + h / 2) & 0xFFFFFF) == (CellColour(d) & 0xFFFFFF) &&
           (image.pixel(x, y) & 0xFFFFFF) == (kCloth & 0xFFFFFF);
}

// Screen, clock and own chair are replaced before the view is built, so that the view meets them
// from its first call. A test changes `state` directly and the view reads the change at its next
// paint or layout.
struct ViewFixture : ::testing::Test {
    void SetUp() override {
        test::EnsureQtApp();
        SetScreenOverride(ScreenInfo{1280, 1024, 96, 96, QRect(0, 0, 1280, 1024)});
        SetTimerBackend(&clock);
        SetOwnChairSource([] { return 0; });
        view = std::make_unique<CTableView>(state);
        view->resize(1000, 700);
        view->show(); // size messages reach a shown pane
        view->OnInitialUpdate();
    }
    void TearDown() override {
        // The view goes first, while the clock, chair source and screen it was built with are
        // still in place.
        view.reset();
        SetOwnChairSource(nullptr);
        SetTimerBackend(nullptr);
        SetScreenOverride(std::nullopt);
    }
    // A full paint: it also carries out a pending re-layout of the named regions. A test that
    // wants to see what an immediate repaint did must call Snapshot() alone, since OnDraw would
    // paint over the evidence.
    QImage Paint() {
        view->OnDraw(nullptr);
        return view->Snapshot();
    }
    // Control() gives null for an unknown id, so this takes just the ids of existing controls.
    QRect Geometry(int id) const { return view->Control(id)->geometry(); }

    VirtualClock clock;
    CTableState state;
    std::unique_ptr<CTableView> view;
};

TEST_F(ViewFixture, ControlsStartHiddenAndFollowThePaneSize) {
    for (int id :
         {IDC_START, IDC_THROW, IDC_PASS, IDC_HINT, IDC_LOOKCARD, IDC_AUTO_ON, IDC_AUTO_OFF,
          IDC_SORT_A, IDC_TRIBUTE, IDC_RETURN, IDC_POINTS, IDC_AUTO_MARK, IDC_RETURN_MARK}) {
        ASSERT_NE(view->Control(id), nullptr) << id;
        EXPECT_TRUE(view->Control(id)->isHidden()) << id;
    }
    EXPECT_EQ(view->Control(4242), nullptr);
    struct Case {
        int id;
        QRect at; // for a 1000 x 700 pane: d = 500, e = 468
    };
    // With pane width W and height H, d is W / 2 and e is H - 232: IDC_START stands at d - 35 =
    // 465 and 700 - 232 = 468. The sort and select buttons hang on the bottom right corner, such
    // as IDC_SELECT_BOMBS at W - 32, H - 23. Some controls share a place; IDC_SHOW_LL stands where
    // IDC_NOSHOW does, and IDC_NOSHOW_LL where IDC_SHOW does.
    const Case cases[] = {
        {IDC_START, {465, 468, 76, 30}},        {IDC_TRIBUTE, {465, 468, 71, 30}},
        {IDC_RETURN, {465, 468, 71, 30}},       {IDC_PASS, {389, 468, 64, 30}},
        {IDC_THROW, {571, 468, 64, 30}},        {IDC_HINT, {480, 468, 64, 30}},
        {IDC_SHOW, {419, 468, 71, 30}},         {IDC_NOSHOW_LL, {419, 468, 71, 30}},
        {IDC_NOSHOW, {510, 468, 71, 30}},       {IDC_SHOW_LL, {510, 468, 71, 30}},
        {IDC_POINTS, {455, 335, 90, 30}},       {IDC_AUTO_ON, {0, 673, 64, 27}},
        {IDC_AUTO_OFF, {0, 673, 64, 27}},       {IDC_LOOKCARD, {0, 673, 64, 27}},
        {IDC_SORT_A, {808, 677, 32, 23}},       {IDC_SORT_B, {808, 677, 32, 23}},
        {IDC_SORT_C, {840, 677, 32, 23}},       {IDC_SELECT_SINGLES, {872, 677, 32, 23}},
        {IDC_SELECT_PAIRS, {904, 677, 32, 23}}, {IDC_SELECT_TRIPLES, {936, 677, 32, 23}},
        {IDC_SELECT_BOMBS, {968, 677, 32, 23}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Geometry(c.id), c.at) << c.id;
    }
    // An odd size: d and the halves truncate.
    view->resize(801, 555);
    // 801 / 2 gives 400, so x is 400 - 35 = 365, and y is 555 - 232 = 323. For IDC_POINTS 555 / 2
    // gives 277, and 277 - 15 = 262.
    EXPECT_EQ(Geometry(IDC_START), QRect(365, 323, 76, 30));
    EXPECT_EQ(Geometry(IDC_POINTS), QRect(355, 262, 90, 30));
    EXPECT_EQ(Geometry(IDC_SELECT_BOMBS), QRect(769, 532, 32, 23));
}

TEST_F(ViewFixture, NamedRegionsFollowASizeChangeOnlyAtTheNextPaint) {
    // Settles the layout for the 1000 x 700 pane, so that `before` holds finished places.
    Paint();
    TableRect before;
    ASSERT_TRUE(view->Layout().GetControlRect("105", before));
    view->resize(1200, 800);
    // The resize just marks the regions as stale; the paint below does the work and clears the
    // mark.
    EXPECT_EQ(view->m_bRelayoutPending, 1);
    TableRect unchanged;
    view->Layout().GetControlRect("105", unchanged);
    EXPECT_EQ(unchanged, before);
    EXPECT_EQ(Geometry(IDC_START).topLeft(), QPoint(565, 568)); // buttons at once

    Paint();
    EXPECT_EQ(view->m_bRelayoutPending, 0);
    // The expected places come from a second layout, built from the same template and anchors and
    // laid out straight at the new size. The view's deferred way must end at the same rectangles.
    CLayoutDlg expected;
    expected.Create(kLayoutTemplateWide);
    SetViewAnchors(expected);
    expected.Relayout(0, 0, 1200, 800);
    for (const char* code : {"100", "102", "104", "105", "115", "123", "150"}) {
        TableRect got;
        TableRect want;
        ASSERT_TRUE(view->Layout().GetControlRect(code, got)) << code;
        ASSERT_TRUE(expected.GetControlRect(code, want)) << code;
        EXPECT_EQ(got, want) << code;
    }
}

TEST_F(ViewFixture, NarrowScreensTakeTheOtherTemplate) {
    // The first view is gone before the second is made on the same state, and the new screen is
    // set before the new view is built and initialised. Assigning over the old pointer would let
    // both views exist for a moment.
    view.reset();
    SetScreenOverride(ScreenInfo{800, 600, 96, 96, QRect(0, 0, 800, 600)});
    view = std::make_unique<CTableView>(state);
    view->resize(700, 500);
    view->show();
    view->OnInitialUpdate();
    EXPECT_EQ(view->Layout().GetTemplateId(), kLayoutTemplateNarrow);
    EXPECT_TRUE(view->Cards().IsSmallScreen());
}

TEST_F(ViewFixture, RegionSizesFollowTheCardCountsOfTheirSeats) {
    // The regions need a first layout before their edges can serve as reference.
    Paint();
    auto width = [&](const char* code) {
        TableRect r;
        view->Layout().GetControlRect(code, r);
        return r.Width();
    };
    auto edges = [&](const char* code) {
        TableRect r;
        view->Layout().GetControlRect(code, r);
        return r;
    };
    // These edges are the fixed ones: region 123 keeps its right edge and grows to the left,
    // region 120 keeps its left edge and grows to the right.
    const TableRect right123 = edges("123");
    const TableRect left120 = edges("120");
    const TableRect panel = edges("105");
    view->LayoutSeatPanels();
    // No cards anywhere.
    EXPECT_EQ(width("123"), 57);
    EXPECT_EQ(width("124"), 57);
    EXPECT_EQ(edges("123").right, right123.right);
    EXPECT_EQ(width("120"), 57);
    EXPECT_EQ(edges("120").left, left120.left);
    EXPECT_EQ(width("115"), 56);

    // Own chair 0: view v holds chair (v + 1) % 6, view 5 chair 0.
    auto setCount = [&](int view, int n) {
        // The records are indexed by chair while the test counts by view, hence the conversion.
        state.m_TableInfo.SeatRecords[ViewToChair(view)].byCardCount = static_cast<std::uint8_t>(n);
    };
    setCount(5, 20);
    setCount(4, 10);
    setCount(3, 1);
    setCount(0, 3);
    setCount(1, 5);
    setCount(2, 40);
    view->LayoutSeatPanels();
    // A row is its card count times the step, plus a base width that remains with no cards: 20 *
    // 15 + 56 = 356 here. The side regions use a step of 14 and a base of 57, so 10 cards give
    // 197.
    EXPECT_EQ(width("115"), 20 * 15 + 56);
    const TableRect own = edges("115");
    const TableRect seat = edges("105");
    EXPECT_EQ(seat, panel);
    // The sum of left and right is twice the centre, so this compares centres without halving. A
    // difference of 1 is the rounding when one width is odd and the other even.
    EXPECT_LE(std::abs((own.left + own.right) - (seat.left + seat.right)), 1);
    EXPECT_EQ(width("123"), 10 * 14 + 57); // view 4's count for both
    EXPECT_EQ(width("124"), 10 * 14 + 57);
    EXPECT_EQ(edges("123").right, right123.right);
    EXPECT_EQ(width("120"), 3 * 14 + 57); // view 0's count for both
    EXPECT_EQ(width("121"), 3 * 14 + 57);
    EXPECT_EQ(edges("120").left, left120.left);
    EXPECT_EQ(width("122"), 5 * 14 + 57); // view 1's count
    EXPECT_EQ(width("125"), 20 * 14 + 57);
}

TEST_F(ViewFixture, BoutPointsBoxDigitsStandByTheNumberOfDigits) {
    // The pictures are put in directly, so the test needs no skin and knows the colour of each
    // digit.
    view->m_hbmDigitalFen = Strip(10, 22, 30);
    view->m_hbmBoutFen = Strip(1, 24, 24);
    const QRect box = Geometry(IDC_POINTS);
    const int l = box.left();
    const int t = box.top();
    // QRect::right() is left + width - 1, so the exclusive right edge is worked out by hand.
    const int r = box.left() + box.width();
    struct Case {
        int points;
        std::vector<std::pair<int, int>> digits; // x offset, digit
        int last;
    };
    // Digits are 22 wide and centred in a field of three: the first stands at (3 - n) * 11 for n
    // digits, so 35 starts at 11 and 150 at 0.
    const Case cases[] = {
        {5, {{22, 5}}, 22},
        {35, {{11, 3}, {33, 5}}, 33},
        {150, {{0, 1}, {22, 5}, {44, 0}}, 44},
        {600, {{0, 6}, {22, 0}, {44, 0}}, 44},
    };
    for (const Case& c : cases) {
        state.m_nTrickPoints = c.points;
        const QImage image = Paint();
        for (const auto& [dx, d] : c.digits) {
            EXPECT_TRUE(IsCellAt(image, l + dx, t, 22, 30, d)) << c.points << " at " << dx;
        }
        // The box is 90 wide, so r + last - 68 equals l + last + 22, the place right after the
        // last digit. For 35 that is 455 + 33 + 22 = 510. The offset of 6 lines up the bottom of
        // the 24 high picture with the 30 high digits.
        EXPECT_TRUE(IsCellAt(image, r + c.last - 68, t + 6, 24, 24, 0)) << c.points;
    }
    // Zero points draw neither a digit 0 nor the picture behind it. The scan reaches 30 pixels
    // past both sides of the box to catch anything drawn off its place.
    state.m_nTrickPoints = 0;
    const QImage none = Paint();
    for (int y = t; y < t + 30; ++y) {
        for (int x = l - 30; x < r + 30; ++x) {
            ASSERT_EQ(none.pixel(x, y) & 0xFFFFFF, kCloth & 0xFFFFFF) << x << "," << y;
        }
    }
}

TEST_F(ViewFixture, ScoreBoxShowsBothTeamsTotals) {
    view->m_hbmScore = QImage(200, 52, QImage::Format_RGB32);
    view->m_hbmScore.fill(qRgb(10, 10, 10));
    view->m_ScoreDigits = {Strip(10, 13, 20), Strip(10, 13, 20)};
    const int w = 1000;
    EXPECT_EQ(Paint().pixel(w - 100, 5) & 0xFFFFFF, kCloth & 0xFFFFFF); // hidden
    view->m_Flags.m_bScoreBoxShown = 1;
    struct Case {
        int own;
        int other;
        std::vector<std::pair<int, int>> ownDigits;
        std::vector<std::pair<int, int>> otherDigits;
    };
    // Digits of one number stand 13 apart, but the start does not move by an even step as the
    // number grows: own totals start at -135, -140 and -146, the others at -73, -81 and -91. That
    // is why one, two and three digits are tried for both teams.
    const Case cases[] = {
        {7, 3, {{-135, 7}}, {{-73, 3}}},
        {42, 19, {{-140, 4}, {-127, 2}}, {{-81, 1}, {-68, 9}}},
        {123, 508, {{-146, 1}, {-133, 2}, {-120, 3}}, {{-91, 5}, {-78, 0}, {-65, 8}}},
    };
    for (const Case& c : cases) {
        view->m_Flags.m_nOwnTeamScore = c.own;
        view->m_Flags.m_nOtherTeamScore = c.other;
        const QImage image = Paint();
        EXPECT_EQ(image.pixel(w - 199, 1) & 0xFFFFFF, 0x0A0A0Au);
        for (const auto& [dx, d] : c.ownDigits) {
            // Offsets count from the pane's right edge, and + 6 reaches the middle of a 13 wide
            // cell. For 42 the samples fall at x = 866 for the 4 and 879 for the 2.
            EXPECT_EQ(image.pixel(w + dx + 6, 28) & 0xFFFFFF, CellColour(d) & 0xFFFFFF)
                << c.own << " at " << dx;
        }
        for (const auto& [dx, d] : c.otherDigits) {
            EXPECT_EQ(image.pixel(w + dx + 6, 28) & 0xFFFFFF, CellColour(d) & 0xFFFFFF)
                << c.other << " at " << dx;
        }
    }
}

TEST_F(ViewFixture, TablePaintsPileCentreHandsAndPlaysInOrder) {
    // A separate copy of the card pictures supplies the expected pixels, taken at the same offset
    // inside the card as the sample on the table.
    CCardPictures pack;
    pack.Load();
    CTableCards& cards = view->Cards();
    cards.SetCentreCard(Card(FA, S));
    cards.ShowCentreCard(1);
    cards.SetShowMode(1);
    cards.SetPlay(2, 1, List({Card(F5, H)}));
    cards.m_TableSlots[1].nCard = Card(FK, D);
    cards.m_TableSlots[1].bShow = 1;
    // Being shown and holding a card are separate: this slot has its show flag set but no card,
    // and must leave no mark.
    cards.m_TableSlots[0].nCard = kNoCard;
    cards.m_TableSlots[0].bShow = 1;
    const QImage image = Paint();
    TableRect centre;
    cards.GetCentreCardRect(centre);
    const QImage& ace = pack.Get(kLargeFaceFirst + CardIndexInDeck(Card(FA, S)));
    EXPECT_EQ(image.pixel(centre.left + 35, centre.top + 30), ace.pixel(35, 30));
    TableRect play;
    cards.GetPlayBounds(2, play);
    const QImage& five = pack.Get(kLargeFaceFirst + CardIndexInDeck(Card(F5, H)));
    EXPECT_EQ(image.pixel(play.left + 35, play.top + 30), five.pixel(35, 30));
    TableRect laid;
    ASSERT_TRUE(view->Layout().GetControlRect("150", laid));
    const QImage& king = pack.Get(kLargeFaceFirst + CardIndexInDeck(Card(FK, D)));
    // Table slots are 20 pixels apart, so slot 1 starts at laid.left + 20, and the further 40 is
    // the column inside the king's picture.
    EXPECT_EQ(image.pixel(laid.left + 20 + 40, laid.top + 48), king.pixel(40, 48));
    EXPECT_EQ(view->GetTableSlotPosition(0), (TablePoint{laid.left, laid.top}));
    EXPECT_EQ(view->GetTableSlotPosition(2), (TablePoint{laid.left + 40, laid.top}));
    // Slot 0 is shown but holds no card: the table stays bare where it would stand.
    EXPECT_EQ(image.pixel(laid.left + 10, laid.top + 48) & 0xFFFFFF, kCloth & 0xFFFFFF);
}

TEST_F(ViewFixture, RepaintsAtOnceChangeOnlyTheirRectangle) {
    CTableCards& cards = view->Cards();
    cards.SetPlay(1, 3, List(Many(F9, 3)));
    const QImage before = Paint();
    TableRect bounds;
    // The bounds must be taken while the play is still there; after RemovePlay there are no cards
    // to measure.
    cards.GetPlayBounds(1, bounds);
    ASSERT_FALSE(bounds.IsEmpty());
    cards.RemovePlay(1);
    // Snapshot() without OnDraw: whatever differs from `before` was painted by RemovePlay itself.
    const QImage after = view->Snapshot();
    EXPECT_EQ(cards.CountPlayCards(1), 0);
    int changed = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            if (after.pixel(x, y) != before.pixel(x, y)) {
                ASSERT_TRUE(bounds.Contains(x, y)) << x << "," << y;
                ++changed;
            }
        }
    }
    // Without this the loop above would also pass if nothing had been repainted.
    EXPECT_GT(changed, 0);
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        for (int x = bounds.left; x < bounds.right; ++x) {
            ASSERT_EQ(after.pixel(x, y) & 0xFFFFFF, kCloth & 0xFFFFFF);
        }
    }
}

TEST_F(ViewFixture, TimersOfTheViewByIdAndUnknownIdsChangeNothing) {
    auto* look = view->Control(IDC_LOOKCARD);
    look->setEnabled(false);
    view->SetTimer(kLookCardTimer, kLookCardPeriod);
    // The period is 15000 ms: one millisecond before it the button is still disabled, the next one
    // enables it and the timer stops itself.
    clock.Advance(14999);
    EXPECT_FALSE(look->isEnabled());
    clock.Advance(1);
    EXPECT_TRUE(look->isEnabled());
    EXPECT_FALSE(view->IsTimerRunning(kLookCardTimer));
    view->SetTimer(kDealOkTimer, 3000);
    view->SetTimer(kRepaintTimer, 200);
    // Both timers are due by now, the repaint timer long before, and both end themselves when they
    // fire.
    clock.Advance(3000);
    EXPECT_FALSE(view->IsTimerRunning(kDealOkTimer));
    EXPECT_FALSE(view->IsTimerRunning(kRepaintTimer));
    // A timer the view does not know keeps running and leaves the table as it was.
    const QImage before = Paint();
    view->SetTimer(4242, 50);
    // Ten periods of 50 ms pass, enough for a handler that touched the table to show up in the
    // picture.
    clock.Advance(500);
    EXPECT_TRUE(view->IsTimerRunning(4242));
    EXPECT_EQ(Paint(), before);
    // The card table's automatic pass timer goes through the view.
    view->Cards().ScheduleAutoPass();
    // StartTimer and SetTimer share one set of ids, so IsTimerRunning and KillTimer work on a
    // timer started either way.
    view->StartTimer(kAutoPassTimer, kAutoPassPeriod);
    EXPECT_TRUE(view->IsTimerRunning(kAutoPassTimer));
    view->KillTimer(kAutoPassTimer);
    EXPECT_FALSE(view->IsTimerRunning(kAutoPassTimer));
}

TEST_F(ViewFixture, SkinResourcesComeFromTheCurrentSkin) {
    std::string root = __FILE__;
    // The project root is what stands before the last "tests/" in this source's path. A relative
    // __FILE__ gives a relative root, which then depends on the working directory.
    root = root.substr(0, root.rfind("tests/"));
    CSkinLibrary library;
    SetSkinLibrary(&library);
    ASSERT_EQ(library.LoadSkin(root + "res/skins/skin1/skin.ini", 1), 1);
    view->LoadSkinResources();
    // The library is a local object, so the global pointer is cleared once the pictures are taken.
    // The checks below rely on what the view keeps for itself.
    SetSkinLibrary(nullptr);
    EXPECT_EQ(view->m_crBackground, kDefaultTableCloth);
    EXPECT_FALSE(view->m_hbmBackground.isNull());
    EXPECT_EQ(view->Painter().Digits().size(), QSize(330, 33));
    // Strips hold ten cells side by side: 220 x 30 is ten digits of 22 x 30, and the score strips
    // of 130 x 20 are ten of 13 x 20, the sizes the box tests use.
    EXPECT_EQ(view->m_hbmDigitalFen.size(), QSize(220, 30));
    EXPECT_EQ(view->m_hbmBoutFen.size(), QSize(24, 24));
    EXPECT_EQ(view->m_hbmScore.size(), QSize(200, 52));
    EXPECT_EQ(view->m_hbmNoBiggler.size(), QSize(111, 16));
    EXPECT_EQ(view->m_ScoreDigits[0].size(), QSize(130, 20));
    EXPECT_EQ(view->m_ScoreDigits[1].size(), QSize(130, 20));
    // A skin without the pictures leaves them empty, and the boxes draw nothing.
    CSkinLibrary empty;
    SetSkinLibrary(&empty);
    view->LoadSkinResources();
    SetSkinLibrary(nullptr);
    EXPECT_TRUE(view->m_hbmDigitalFen.isNull());
    EXPECT_TRUE(view->Painter().Digits().isNull());
    // Points, score box and notice are switched on, the notice at full strength, so that the
    // missing pictures are the sole reason for a bare table.
    state.m_nTrickPoints = 35;
    view->m_Flags.m_bScoreBoxShown = 1;
    view->m_bNoBiggler = 1;
    view->m_fNoBigglerAlpha = 1.0F;
    const QImage image = Paint();
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            ASSERT_EQ(image.pixel(x, y) & 0xFFFFFF, kCloth & 0xFFFFFF) << x << "," << y;
        }
    }
}

TEST_F(ViewFixture, NoBigglerNoticeFadesInAtTheSeatPanelsPosition) {
    struct Seats : CTableSeatPainter {
        QPoint NoBigglerPosition() const override { return QPoint(300, 200); }
    } seats;
    // The view keeps this pointer and outlives the local painter, so the test takes it back at its
    // end.
    view->SetSeatPainter(&seats);
    view->m_hbmNoBiggler = QImage(111, 16, QImage::Format_RGB32);
    view->m_hbmNoBiggler.fill(qRgb(255, 255, 255));
    // One corner pixel in the key colour, to show that blending leaves it out at any of the
    // strengths tried.
    view->m_hbmNoBiggler.setPixel(0, 0, qRgb(255, 0, 255));
    view->m_bNoBiggler = 1;
    struct Case {
        float alpha;
        int low;
        int high; // red of a notice pixel over the cloth
    };
    // The cloth has no red and the notice is white, so red measures the strength directly: 0.5
    // gives about 127, with room left for rounding.
    for (const Case& c : {Case{0.0F, 0, 0}, Case{0.5F, 120, 135}, Case{1.0F, 255, 255}}) {
        view->m_fNoBigglerAlpha = c.alpha;
        const QImage image = Paint();
        const int red = qRed(image.pixel(350, 208));
        EXPECT_GE(red, c.low) << c.alpha;
        EXPECT_LE(red, c.high) << c.alpha;
        EXPECT_EQ(image.pixel(300, 200) & 0xFFFFFF, kCloth & 0xFFFFFF); // key colour
        // Column 411 is the first one past the 111 wide notice, which guards its right edge.
        EXPECT_EQ(image.pixel(300 + 111, 208) & 0xFFFFFF, kCloth & 0xFFFFFF);
    }
    view->m_bNoBiggler = 0;
    EXPECT_EQ(Paint().pixel(350, 208) & 0xFFFFFF, kCloth & 0xFFFFFF);
    view->SetSeatPainter(nullptr);
}

TEST_F(ViewFixture, ClockAreaIsClearedToTheTableAndItsWaitClockStopped) {
    struct Seats : CTableSeatPainter {
        TableRect ClockRect() const override { return TableRect{400, 300, 430, 324}; }
        void DrawClock(QPainter& dc) override { dc.fillRect(400, 300, 30, 24, Qt::yellow); }
    } seats;
    view->SetSeatPainter(&seats);
    QImage image = Paint();
    ASSERT_EQ(image.pixel(410, 310) & 0xFFFFFF, 0xFFFF00u);
    view->SetTimer(kWaitClockTimer, 1000);
    // The clock goes on drawing itself in full paints; the area repaint shows the table.
    view->RedrawClockArea();
    EXPECT_FALSE(view->IsTimerRunning(kWaitClockTimer));
    image = view->Snapshot();
    EXPECT_EQ(image.pixel(410, 310) & 0xFFFFFF, kCloth & 0xFFFFFF);
    // The rectangle's right and bottom are exclusive, so (429, 323) is its last pixel.
    EXPECT_EQ(image.pixel(429, 323) & 0xFFFFFF, kCloth & 0xFFFFFF);
    view->SetSeatPainter(nullptr);
    // With no seat painter there is no clock rectangle to clear, yet the wait timer must still
    // stop.
    view->SetTimer(kWaitClockTimer, 1000);
    view->RedrawClockArea();
    EXPECT_FALSE(view->IsTimerRunning(kWaitClockTimer));
}

TEST_F(ViewFixture, TributeBodiesAreCopiedWithinTheirSizes) {
    std::vector<std::uint8_t> body(500);
    for (std::size_t i = 0; i < body.size(); ++i) {
        // Values run from 1 to 251 and are never 0, so a copied byte cannot be mistaken for a
        // cleared one.
        body[i] = static_cast<std::uint8_t>(i % 251 + 1);
    }
    struct Case {
        int length;
        std::size_t copied;
    };
    // The order matters: after 500 has filled both buffers, the 10 byte body must leave zeros
    // behind it and not the rest of the former body. A negative length counts as empty.
    for (const Case& c : {Case{500, 444}, Case{10, 10}, Case{0, 0}, Case{-5, 0}}) {
        view->SetJinGongInfo(body.data(), c.length);
        view->SetHuanGongInfo(body.data(), c.length);
        for (std::size_t i = 0; i < 444; ++i) {
            ASSERT_EQ(view->m_JinGongInfo[i], i < c.copied ? body[i] : 0) << c.length << " " << i;
        }
        // The second buffer is 4 bytes longer, so the 500 byte body is cut at 448 there and at 444
        // in the first. Shorter bodies are copied whole into both.
        const std::size_t copied2 = c.copied == 444 ? 448 : c.copied;
        for (std::size_t i = 0; i < 448; ++i) {
            ASSERT_EQ(view->m_HuanGongInfo[i], i < copied2 ? body[i] : 0) << c.length << " " << i;
        }
    }
    // A null body is not read even when its length says 20.
    view->SetJinGongInfo(nullptr, 20);
    EXPECT_EQ(view->m_JinGongInfo[0], 0);
}

TEST_F(ViewFixture, FlagsAndStateStartAsAtConstruction) {
    EXPECT_EQ(view->IsGameFinished(), 1);
    EXPECT_EQ(view->m_bPlayAllowed, 1);
    view->StopPlaying();
    EXPECT_EQ(view->m_bPlayAllowed, 0);
    // Slot 0 is a real slot, so -1 stands for no slot under the mouse.
    EXPECT_EQ(view->m_nHoverSlot, -1);
    EXPECT_EQ(view->m_nShownHoverSlot, -1);
    EXPECT_EQ(view->m_nHoverValue, -1);
    EXPECT_EQ(view->m_Flags.m_bScoreBoxShown, 0);
    EXPECT_EQ(view->m_bNoBiggler, 0);
    // The caller gets the view's own flags and not a copy, so a change made through the pointer
    // takes effect in the view.
    EXPECT_EQ(view->GetViewFlags(), &view->m_Flags);
    EXPECT_EQ(view->Control(IDC_START)->font().pixelSize(), 16);
    EXPECT_TRUE(view->Control(IDC_START)->font().bold());
}

} // namespace
} // namespace krel
