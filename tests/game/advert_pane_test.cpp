// The advert and score pane: the tab shapes and hover selection, the timer that
// brings the advert back a limited number of times, and the score board built
// on entering the table, after each round and as players come and go.

#include "game/panes/AdvertBetView.h"
#include "mainframe_fixture.h"

#include "framework/frame/GameFrameWnd.h"
#include "framework/ui/HtmlView.h"
#include "rules/GameRecords.h"

#include <QTreeWidget>

#include <vector>

namespace {

using mainframetest::AppFixture;

// The advert's timed return depends on whether the cursor is over the pane. This subclass takes
// that answer from a flag, so the tests do not depend on where the real mouse is.
class TestAdvertView : public CAdvertBetView {
public:
    bool cursorInside = false;

protected:
    bool IsCursorInPane() const override { return cursorInside; }
};

// Holds one visible, initialised pane per test and short readers for its score list. Seats and
// table state come from the base fixture, and a test changes them before it sends the message or
// makes the call that reads them.
struct AdvertFixture : AppFixture {
    void SetUp() override {
        AppFixture::SetUp();
        view = std::make_unique<TestAdvertView>();
        // Of the 212 rows the tabs take 24, which leaves 188 for the list and the advert page.
        view->resize(300, 212);
        view->show();
        view->OnInitialUpdate();
    }
    void DestroyWidgets() override { view.reset(); }

    QTreeWidget* List() const { return view->ScoreList(); }
    QString Header(int column) const { return List()->headerItem()->text(column); }
    QString Cell(int row, int column) const { return List()->topLevelItem(row)->text(column); }
    int Rows() const { return List()->topLevelItemCount(); }
    // The user id is stored as hidden data on column 0, so a row can be identified without relying
    // on the name it shows.
    int RowUser(int row) const { return List()->topLevelItem(row)->data(0, Qt::UserRole).toInt(); }
    // A point well inside tab i's top edge.
    QPoint InTab(int i) const {
        // Points 1 and 2 are the ends of the top edge, and their middle is clear of both slanted
        // sides. For widths 60 and 40 and height 24, tab 0 gives x = (12 + 72) / 2 = 42 and y =
        // 12.
        const QPolygon shape =
            CAdvertBetView::TabShape(view->GetTabWidths(), view->GetTabHeight(), i);
        return QPoint((shape[1].x() + shape[2].x()) / 2, view->GetTabHeight() / 2);
    }
    // The message is sent, not posted, so the board is already rebuilt when this returns.
    void Enter() { krel::SendMessageTo(view->GetTarget(), WM_GAME_ENTERED, 0, 0); }
    void SeatSix() {
        for (int c = 0; c < 6; ++c) {
            // Ids start at 100 because a user id of 0 would get no row.
            Seat(c, 100 + c, ("p" + std::to_string(c)).c_str());
        }
    }

    std::unique_ptr<TestAdvertView> view;
};

TEST(AdvertTabs, ShapesAndHitAreasFollowTheWidthsAndHeight) {
    const std::vector<int> widths{60, 40};
    // The slant is half the height, here 12. Tab 0 therefore starts at 0, has its top edge from 12
    // to 12 + 60 = 72 and reaches the base line again at 84.
    EXPECT_EQ(CAdvertBetView::TabShape(widths, 24, 0),
              QPolygon({QPoint(0, 24), QPoint(12, 0), QPoint(72, 0), QPoint(84, 24)}));
    // Neighbouring slants cross at (78, 12). The hit area turns back there to (72, 24), so the
    // triangle shared with tab 1 belongs to tab 1 alone.
    EXPECT_EQ(
        CAdvertBetView::TabHitArea(widths, 24, 0),
        QPolygon({QPoint(0, 24), QPoint(12, 0), QPoint(72, 0), QPoint(78, 12), QPoint(72, 24)}));
    // The next tab starts half a height after the previous one's top edge.
    EXPECT_EQ(CAdvertBetView::TabShape(widths, 24, 1),
              QPolygon({QPoint(72, 24), QPoint(84, 0), QPoint(124, 0), QPoint(136, 24)}));
    // An index beyond either end gives an empty polygon, so callers need no range check of their
    // own.
    EXPECT_TRUE(CAdvertBetView::TabShape(widths, 24, 2).isEmpty());
    EXPECT_TRUE(CAdvertBetView::TabShape(widths, 24, -1).isEmpty());
}

TEST_F(AdvertFixture, InitTabsMakesTwoBoldTabsOverTheScoreBoard) {
    ASSERT_EQ(view->GetTabCaptions().size(), 2u);
    EXPECT_EQ(view->GetTabCaptions()[0], QString("Velmora"));
    EXPECT_EQ(view->GetTabCaptions()[1], QString::fromUtf8("战绩榜"));
    EXPECT_EQ(view->GetTabHeight(), 24);
    EXPECT_EQ(view->GetTab(), CAdvertBetView::kTabScores);
    EXPECT_EQ(view->GetAutoSeconds(), 10);
    EXPECT_EQ(view->GetAutoLeft(), 3);
    QFont bold = view->font();
    bold.setWeight(QFont::Bold);
    // Widths are measured in the bold font and then padded by 10. Measuring with the view's normal
    // font could give a different number.
    EXPECT_EQ(view->GetTabWidths()[0], QFontMetrics(bold).horizontalAdvance("Velmora") + 10);
    // The list and the page lie below the tabs, over the whole width.
    EXPECT_EQ(List()->geometry(), QRect(0, 24, 300, 212 - 24));
    EXPECT_EQ(view->AdvertPage()->geometry(), QRect(0, 24, 300, 212 - 24));
    EXPECT_TRUE(view->AdvertPage()->IsRestricted());
    EXPECT_EQ(view->AdvertPage()->GetWhiteListFile(), GetAdvertDomainFile());
}

TEST_F(AdvertFixture, HitTestPrefersANonSelectedTabAndFallsBackToTheSelectedOne) {
    EXPECT_EQ(view->HitTestTab(InTab(0).x(), InTab(0).y()), 0);
    EXPECT_EQ(view->HitTestTab(InTab(1).x(), InTab(1).y()), 1);
    // A miss returns the selected tab, so moving the mouse away from the strip never looks like a
    // change of tab.
    EXPECT_EQ(view->HitTestTab(2000, 5), 1) << "outside every tab: the selected one";
    EXPECT_EQ(view->HitTestTab(InTab(0).x(), 100), 1) << "below the strip";
}

TEST_F(AdvertFixture, TheStripShowsTheSelectedTabOverTheOtherInItsColours) {
    // No painter is handed in. The result is read from the strip image, which this call brings up
    // to date.
    view->OnDraw(nullptr);
    const QImage strip = view->TabStrip();
    ASSERT_EQ(strip.size(), QSize(300, 24));
    auto colourAt = [&](QPoint p) { return krel::FromQRgb(strip.pixel(p)); };
    // Near the tabs' top corners, away from the captions.
    const QPolygon advert = CAdvertBetView::TabShape(view->GetTabWidths(), 24, 0);
    const QPolygon scores = CAdvertBetView::TabShape(view->GetTabWidths(), 24, 1);
    // The three samples are the unselected advert tab, the selected score tab and the bare strip
    // at its last column.
    EXPECT_EQ(colourAt(QPoint(advert[1].x() + 2, 2)), 0x4B6B3Fu);
    EXPECT_EQ(colourAt(QPoint(scores[2].x() - 2, 2)), 0x60825Cu);
    EXPECT_EQ(colourAt(QPoint(299, 2)), 0x4D6D40u);
    EXPECT_TRUE(List()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->AdvertPage()->isVisibleTo(view.get()));
}

TEST_F(AdvertFixture, HoveringTheScoreTabBringsTheAdvertBackAsOftenAsAllowed) {
    view->OnMouseMove(InTab(0).x(), InTab(0).y());
    ASSERT_EQ(view->GetTab(), CAdvertBetView::kTabAdvert);
    EXPECT_FALSE(view->IsTimerRunning(CAdvertBetView::kAutoTimer)) << "the advert starts none";
    // Three rounds use up the three returns that the pane starts with.
    for (int round = 0; round < 3; ++round) {
        view->OnMouseMove(InTab(1).x(), InTab(1).y());
        ASSERT_EQ(view->GetTab(), CAdvertBetView::kTabScores) << round;
        // The allowance is spent on entering the score tab, not when the timer fires: 2, 1 and 0
        // are left after the three switches.
        EXPECT_EQ(view->GetAutoLeft(), 2 - round);
        // While the cursor stays inside, the board stays.
        view->cursorInside = true;
        // The timer's 10 seconds pass with the cursor inside, and nothing changes. The next 10
        // seconds bring the advert back without another hover, so the timer must have gone on
        // running after the first expiry.
        clock.Advance(10000);
        EXPECT_EQ(view->GetTab(), CAdvertBetView::kTabScores) << round;
        view->cursorInside = false;
        clock.Advance(10000);
        EXPECT_EQ(view->GetTab(), CAdvertBetView::kTabAdvert) << round;
        EXPECT_TRUE(view->AdvertPage()->isVisibleTo(view.get()));
    }
    view->OnMouseMove(InTab(1).x(), InTab(1).y());
    // Six full periods pass without a switch, because the allowance is at 0. Hovering over the
    // advert tab still works, as it does not draw on the allowance.
    clock.Advance(60000);
    EXPECT_EQ(view->GetTab(), CAdvertBetView::kTabScores) << "no returns left";
    view->OnMouseMove(InTab(0).x(), InTab(0).y());
    EXPECT_EQ(view->GetTab(), CAdvertBetView::kTabAdvert);
}

TEST_F(AdvertFixture, EnteringDuringARoundShowsTheFinishedRoundsNewestFirst) {
    SeatSix();
    krel::GAME_TABLE_INFO& info = State().m_TableInfo;
    info.nRoundNo = 5;
    info.dwStatus = 0x101; // a game runs: round 5 is not finished
    for (int c = 0; c < 6; ++c) {
        info.nScoreTotals[c] = 1000 + c;
        for (int r = 0; r < 4; ++r) {
            // Tens give the round and units the chair, so a mixed-up row or column shows at once:
            // round 4 of chair 2 is 42.
            info.nScoreHistory[c][r] = 10 * (r + 1) + c;
        }
    }
    Enter();
    // Name and total, then the four finished rounds. Column 2 holds history entry 3 and column 5
    // holds entry 0.
    ASSERT_EQ(List()->columnCount(), 6);
    EXPECT_EQ(Header(0), QString::fromUtf8("用户名"));
    EXPECT_EQ(Header(1), QString::fromUtf8("总成绩"));
    EXPECT_EQ(Header(2), QString::fromUtf8("第4局"));
    EXPECT_EQ(Header(5), QString::fromUtf8("第1局"));
    EXPECT_EQ(List()->columnWidth(0), 110);
    EXPECT_EQ(List()->columnWidth(2), 50);
    ASSERT_EQ(Rows(), 6);
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(Cell(c, 0), QString("p%1").arg(c));
        EXPECT_EQ(Cell(c, 1), QString::number(1000 + c));
        EXPECT_EQ(Cell(c, 2), QString::number(40 + c)) << "round 4 of chair " << c;
        EXPECT_EQ(Cell(c, 5), QString::number(10 + c)) << "round 1 of chair " << c;
        EXPECT_EQ(view->GetTotal(c), 1000 + c);
    }
    EXPECT_TRUE(view->IsTimerRunning(CAdvertBetView::kAutoTimer));
}

TEST_F(AdvertFixture, FinishedRoundCountFromTheRecord) {
    struct Case {
        int round;
        std::uint32_t status;
        int columns;
    };
    // The columns are two fixed ones plus the finished rounds. Round 5 with no game running gives
    // 5 + 2 = 7, and round 1 still being played gives 0 + 2. Negative rounds count as 0, and 500
    // is held at 100, giving 102. Entering again also has to drop the columns of the case before.
    for (const Case& c :
         {Case{5, 0, 7}, Case{1, 0x101, 2}, Case{0, 0, 2}, Case{-3, 0, 2}, Case{500, 0, 102}}) {
        State().m_TableInfo.nRoundNo = c.round;
        State().m_TableInfo.dwStatus = c.status;
        Enter();
        EXPECT_EQ(List()->columnCount(), c.columns) << c.round << " " << c.status;
    }
}

TEST_F(AdvertFixture, RoundScoresAddUpAndGoToTheRowsByPosition) {
    SeatSix();
    Enter();
    State().m_TableInfo.nRoundNo = 1;
    krel::GAME_RESULT_INFO result{};
    for (int c = 0; c < 6; ++c) {
        // Chairs 0 and 1 get negative scores, so the sums are tested below zero too.
        result.nScores[c] = c - 2;
    }
    view->AddRoundScores(&result);
    State().m_TableInfo.nRoundNo = 2;
    for (int c = 0; c < 6; ++c) {
        result.nScores[c] = 10 * c;
    }
    view->AddRoundScores(&result);
    ASSERT_EQ(List()->columnCount(), 4);
    EXPECT_EQ(Header(2), QString::fromUtf8("第2局"));
    EXPECT_EQ(Header(3), QString::fromUtf8("第1局"));
    for (int c = 0; c < 6; ++c) {
        // The total is (c - 2) + 10c = 11c - 2, which makes 31 for chair 3. The new round goes in
        // at column 2 and pushes the older one to column 3.
        EXPECT_EQ(Cell(c, 1), QString::number(11 * c - 2)) << c;
        EXPECT_EQ(Cell(c, 2), QString::number(10 * c)) << c;
        EXPECT_EQ(Cell(c, 3), QString::number(c - 2)) << c;
    }
    ASSERT_EQ(view->GetRounds().size(), 2u);
    // The stored rounds run oldest first, the reverse of the columns.
    EXPECT_EQ(view->GetRounds()[1].nRoundNo, 2);

    // Before the first round nothing is added.
    State().m_TableInfo.nRoundNo = 0;
    view->AddRoundScores(&result);
    EXPECT_EQ(List()->columnCount(), 4);

    // Totals survive a reset: the next round continues from them.
    view->ResetScores();
    EXPECT_EQ(List()->columnCount(), 2);
    // The cell shows 0, but the running total of 31 is kept inside the pane. The next round adds
    // its 30 to that, so the cell then reads 61.
    EXPECT_EQ(Cell(3, 1), QString("0"));
    EXPECT_TRUE(view->GetRounds().empty());
    State().m_TableInfo.nRoundNo = 3;
    view->AddRoundScores(&result);
    EXPECT_EQ(Cell(3, 1), QString::number(30 + 31));
}

TEST_F(AdvertFixture, PlayerRowsAreKeyedByUserId) {
    Enter();
    // The record starts zeroed, so the name is empty until it is copied in below. That way the two
    // refusals are tested one at a time.
    PLAYERINFO p{};
    p.nUserID = 7;
    view->AddPlayerRow(&p);
    EXPECT_EQ(Rows(), 0) << "an empty name adds no row";
    std::strcpy(p.szUserName, "seven");
    p.nUserID = 0;
    view->AddPlayerRow(&p);
    EXPECT_EQ(Rows(), 0) << "user id 0 adds no row";

    Seat(0, 1, "one");
    Seat(1, 2, "two");
    view->AddPlayerRow(&app->m_Seats[0]);
    view->AddPlayerRow(&app->m_Seats[1]);
    // Adding a user who already has a row takes the old row out and appends a new one, so the
    // order becomes 2, 1.
    view->AddPlayerRow(&app->m_Seats[0]);
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(RowUser(0), 2);
    EXPECT_EQ(RowUser(1), 1) << "the same user's row is replaced at the end";
    EXPECT_EQ(Cell(1, 1), QString("0"));

    view->RemovePlayerRow(&app->m_Seats[1]);
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(RowUser(0), 1);

    Seat(5, 6, "six");
    Seat(6, 9, "nine"); // the seat records go beyond the six chairs
    // Rebuilding walks the seats in order. User 1 is therefore ahead of user 2 again, and the row
    // removed above returns because that seat is still taken.
    view->RebuildRows();
    ASSERT_EQ(Rows(), 4);
    EXPECT_EQ(RowUser(0), 1);
    EXPECT_EQ(RowUser(1), 2);
    EXPECT_EQ(RowUser(2), 6);
    EXPECT_EQ(RowUser(3), 9);
}

TEST_F(AdvertFixture, AdvertAddressMessagesNavigateTheRestrictedPage) {
    // The address is the pane's to free; an address off the white list is not shown.
    krel::SendMessageTo(view->GetTarget(), CAdvertBetView::WM_GAME_ADVERT_URL,
                        reinterpret_cast<krel::WParam>(new std::string("http://127.0.0.1:9/ad")),
                        0);
    EXPECT_TRUE(view->AdvertPage()->GetLocationUrl().empty());
    // A message without a string must be accepted too: there is nothing to free and the page stays
    // where it is.
    krel::SendMessageTo(view->GetTarget(), CAdvertBetView::WM_GAME_ADVERT_URL, 0, 0);
    EXPECT_TRUE(view->AdvertPage()->GetLocationUrl().empty());
}

} // namespace
