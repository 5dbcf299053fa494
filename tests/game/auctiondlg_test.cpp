/*
 * Drives the six-chair auction window through a recording host and a virtual clock, then checks
 * the application's own host separately. The fixture installs the clock, builds the dialog and
 * runs its init step, and a test starts an auction by setting the first bidder and the lowest bid
 * before Reset(). Bids reach the dialog from outside through AddBid(), or from the own buttons
 * through OnOK() and OnPass(), which ask the host first and enter the bid if it accepts. Bid index
 * i is worth i + 1 points, and that sum is also the next lowest index allowed. Results are read
 * from the rows, the radio choice, the countdown and the host's records.
 */
#include "framework/ui/SkinButton.h"
#include "game/dialogs/AuctionDlg.h"

#include "framework/ui/ReportList.h"
#include "game/session/CardGameApp.h"
#include "game/table/TableCards.h"
#include "platform/qt/Timers.h"
#include "platform/qt/qt_test_app.h"
#include "rules/CardId.h"

#include <QKeyEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <utility>
#include <vector>

using namespace krel;

namespace {

// Answers the dialog's questions from plain fields that a test may change between auctions, and
// records its requests, sounds and messages in call order so that they can be compared afterwards.
class FakeAuctionHost : public CAuctionHost {
public:
    int GetOwnChair() const override { return ownChair; }
    int GetOwnUserId() const override { return 700 + ownChair; }
    bool IsLookOn() const override { return lookOn; }
    std::string GetSeatUserName(int chair) const override { return "U" + std::to_string(chair); }
    int GetAuctionSeconds() const override { return auctionSeconds; }
    // Uses find() because the method is const and a value without an entry has to count as 0; the
    // map starts empty, so by default the own hand has no jokers.
    int CountOwnCardsOfValue(int value) const override {
        auto it = cards.find(value);
        return it == cards.end() ? 0 : it->second;
    }
    bool SendAuctionBanker(int pass, int bidIndex) override {
        // Recorded before the answer is given, so a refused request also shows up in sent.
        sent.emplace_back(pass, bidIndex);
        return accept;
    }
    void PlaySound(int id, int flags) override { sounds.emplace_back(id, flags); }
    void ShowInfoMessage(const std::string& text) override { messages.push_back(text); }

    int ownChair = 2;
    bool lookOn = false;
    int auctionSeconds = 0;
    std::map<int, int> cards;
    bool accept = true;
    std::vector<std::pair<int, int>> sent;
    std::vector<std::pair<int, int>> sounds;
    std::vector<std::string> messages;
};

// Holds one dialog per test, with the own seat at chair 2. Chair 2 being asked is therefore what
// starts the countdown in these tests.
class AuctionDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureQtApp();
        // The clock goes in before the dialog exists, so that the countdown moves with Advance()
        // and not with real time.
        SetTimerBackend(&clock);
        dlg = new CAuctionDlg(host);
        dlg->OnInitDialog();
    }
    void TearDown() override {
        // The dialog goes before the clock it runs on. After a test that closed the window the
        // pointer is already null, and deleting null does nothing.
        delete dlg.data();
        SetTimerBackend(nullptr);
    }
    // Both values are set before Reset(), which begins the new auction from them.
    void Start(int firstBidder, int lowest) {
        dlg->SetFirstBidder(firstBidder);
        dlg->SetLowestAtStart(lowest);
        dlg->Reset();
    }
    // The last row's six cells.
    std::vector<std::string> LastRow() const {
        // Counts the row back from RowCount(), so an auction must have been started; without rows
        // it would ask for row -1.
        std::vector<std::string> row;
        for (int c = 0; c < 6; ++c)
            row.push_back(dlg->CellText(dlg->RowCount() - 1, c));
        return row;
    }

    VirtualClock clock;
    FakeAuctionHost host;
    // A QPointer turns null when the dialog deletes itself, which lets the closing test see the
    // deletion and keeps TearDown() from deleting twice.
    QPointer<CAuctionDlg> dlg;
};

TEST_F(AuctionDlgTest, OpeningPlaysItsSoundAndNamesTheColumns) {
    ASSERT_FALSE(host.sounds.empty());
    EXPECT_EQ(host.sounds.front(), std::make_pair(kAuctionSoundOpen, 5));
    EXPECT_TRUE(dlg->testAttribute(Qt::WA_DeleteOnClose));
    // A report list of one centred 80-pixel column per chair, named by its player.
    auto* list = dlg->findChild<CReportListCtrl*>(QString::number(kAuctionList));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetColumnCount(), 6);
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(list->GetColumnTitle(c), "U" + std::to_string(c));
        EXPECT_EQ(list->columnWidth(c), 80);
        EXPECT_EQ(list->GetColumnFormat(c), CReportListCtrl::LVCFMT_CENTER);
    }
    // Masked to the one style under test, so other extended styles may be set without failing it.
    EXPECT_EQ(list->GetExtendedStyle() & CReportListCtrl::LVS_EX_FULLROWSELECT,
              CReportListCtrl::LVS_EX_FULLROWSELECT);
}

TEST_F(AuctionDlgTest, ResetMarksTheFirstBidderAndRunsTheCountdownOnlyOnTheOwnTurn) {
    Start(2, 0);
    EXPECT_EQ(dlg->RowCount(), 1);
    // The question mark stands in the column of the chair being asked, here the own chair 2.
    EXPECT_EQ(LastRow(), (std::vector<std::string>{"", "", "？", "", "", ""}));
    EXPECT_EQ(dlg->CheckedBidIndex(), 0);
    EXPECT_TRUE(dlg->IsCountdownRunning());
    EXPECT_EQ(dlg->SecondsText(), "15"); // the table gives 0 seconds
    EXPECT_TRUE(dlg->OkButton()->isEnabled());
    EXPECT_TRUE(dlg->PassButton()->isEnabled());
    krel::ColorRef colour = 0;
    dlg->OkButton()->GetColor(CSkinButton::kColorIdleText, &colour);
    EXPECT_EQ(colour, kAuctionButtonColour);

    // A new auction from another chair with a higher start.
    host.auctionSeconds = 20;
    // Reset() drops the rows of the auction before, so the count is 1 again. Chair 4 is not the
    // own chair, so the countdown stops and both buttons are disabled.
    Start(4, 2);
    EXPECT_EQ(dlg->RowCount(), 1);
    EXPECT_EQ(LastRow(), (std::vector<std::string>{"", "", "", "", "？", ""}));
    EXPECT_EQ(dlg->GetCurrentLowest(), 2);
    EXPECT_FALSE(dlg->IsCountdownRunning());
    EXPECT_FALSE(dlg->OkButton()->isEnabled());
    EXPECT_FALSE(dlg->PassButton()->isEnabled());
    dlg->OkButton()->GetColor(CSkinButton::kColorIdleText, &colour);
    EXPECT_NE(colour, kAuctionButtonColour);

    // The own chair is asked again, and the countdown begins at the host's 20 seconds instead of
    // the 15 used when the host gives 0.
    Start(2, 0);
    EXPECT_EQ(dlg->SecondsText(), "20");
}

TEST_F(AuctionDlgTest, BidsAndPassesFillTheRowsAndFindTheNextBidder) {
    Start(4, 0);
    // Chair 4 bids index 0: the next higher bid is preselected, chair 5 is asked.
    dlg->AddBid(AuctionBidNote{704, 4, 0, 0});
    EXPECT_EQ(LastRow(), (std::vector<std::string>{"", "", "", "", "1分", "？"}));
    EXPECT_EQ(dlg->GetCurrentLowest(), 1);
    EXPECT_EQ(dlg->CheckedBidIndex(), 1);
    EXPECT_EQ(host.sounds.back(), std::make_pair(kAuctionSoundBid, 5));
    EXPECT_FALSE(dlg->IsCountdownRunning());

    // Chair 5 passes: a new row starts at chair 0.
    dlg->AddBid(AuctionBidNote{705, 5, 1, 0});
    EXPECT_EQ(host.sounds.back(), std::make_pair(kAuctionSoundPass, 5));
    ASSERT_EQ(dlg->RowCount(), 2);
    EXPECT_EQ(dlg->CellText(0, 5), "-");
    EXPECT_EQ(LastRow(), (std::vector<std::string>{"？", "", "", "", "", ""}));

    // Chair 0 and 1 pass; chair 2 (own) is asked and its countdown runs.
    dlg->AddBid(AuctionBidNote{700, 0, 1, 0});
    dlg->AddBid(AuctionBidNote{701, 1, 1, 0});
    EXPECT_EQ(LastRow(), (std::vector<std::string>{"-", "-", "？", "", "", ""}));
    EXPECT_TRUE(dlg->IsCountdownRunning());

    // Own bid of index 3 (points 4): no radio stays checked.
    dlg->CheckBidIndex(3);
    // OnOK() sends the request and, once the host accepts, enters the bid itself: no AddBid()
    // follows here, yet the row shows 4 points and chair 3 is asked. The lowest becomes 3 + 1 = 4,
    // an index no radio has.
    dlg->OnOK();
    EXPECT_EQ(host.sent, (std::vector<std::pair<int, int>>{{0, 3}}));
    EXPECT_EQ(dlg->CheckedBidIndex(), -1);
    EXPECT_EQ(dlg->GetCurrentLowest(), 4);
    EXPECT_FALSE(dlg->IsCountdownRunning());
    EXPECT_EQ(LastRow(), (std::vector<std::string>{"-", "-", "4分", "？", "", ""}));

    // Chair 3 passes, chair 4 bids; the passed chairs 5, 0 and 1 are skipped with "-".
    dlg->AddBid(AuctionBidNote{703, 3, 1, 0});
    // A received note is taken as it comes: index 1 is 2 points, below the 4 already bid, and the
    // auction still moves on. The search for the next bidder passes chair 5, opens row 2, passes
    // chairs 0 and 1 and stops at chair 2.
    dlg->AddBid(AuctionBidNote{704, 4, 0, 1});
    ASSERT_EQ(dlg->RowCount(), 3);
    EXPECT_EQ(LastRow(), (std::vector<std::string>{"-", "-", "？", "", "", ""}));
    EXPECT_TRUE(dlg->IsCountdownRunning());
    EXPECT_EQ(dlg->CellText(1, 5), "-");
}

TEST_F(AuctionDlgTest, WhenEveryChairHasPassedNobodyIsAskedAgain) {
    Start(0, 0);
    for (int c = 0; c < 6; ++c)
        dlg->AddBid(AuctionBidNote{700 + c, c, 1, 0});
    // With all six chairs passed the search for a next bidder ends without opening a second row or
    // leaving a question mark.
    EXPECT_EQ(dlg->RowCount(), 1);
    EXPECT_EQ(LastRow(), (std::vector<std::string>{"-", "-", "-", "-", "-", "-"}));
    for (int c = 0; c < 6; ++c)
        EXPECT_TRUE(dlg->HasPassed(c));
}

TEST_F(AuctionDlgTest, BidsOutsideTheTablesRangesAndShortBodiesAreIgnored) {
    Start(1, 0);
    // Chairs run from 0 to 5 and bid indexes from 0 to 3, so each entry breaks one limit by one:
    // chair 6, chair -1, index 4 and index -1.
    const AuctionBidNote bad[] = {{1, 6, 0, 0}, {1, -1, 1, 0}, {1, 1, 0, 4}, {1, 1, 0, -1}};
    const auto soundsBefore = host.sounds.size();
    for (const AuctionBidNote& bid : bad)
        dlg->AddBid(bid);
    // Eight 32-bit values make 32 bytes, and the first four are user, chair, pass flag and bid
    // index. A length of 31 is one byte short, so the bid must be dropped.
    std::int32_t body[8] = {701, 1, 0, 2, 0, 0, 0, 0};
    dlg->AddBid(body, 31);
    EXPECT_EQ(host.sounds.size(), soundsBefore);
    EXPECT_EQ(LastRow(), (std::vector<std::string>{"", "？", "", "", "", ""}));

    // The whole body is read as it stands.
    dlg->AddBid(body, sizeof body);
    EXPECT_EQ(LastRow(), (std::vector<std::string>{"", "3分", "？", "", "", ""}));
    EXPECT_EQ(dlg->GetCurrentLowest(), 3);
}

// Two jokers of either kind demand at least index 2, and this is tested before the lowest bid:
// with one of each and no choice the joker message wins. Otherwise the index must reach the
// lowest: with lowest 2, index 1 is refused and index 2 is sent.
TEST_F(AuctionDlgTest, OwnBidIsCheckedAgainstTheJokerRuleAndTheLowestBid) {
    const char* const kJokers = "有两张王必须叫3分以上";
    const char* const kHigher = "请选择更大分数";
    const struct {
        int bigJokers;
        int smallJokers;
        int checked; // -1 none
        int lowest;
        const char* message; // nullptr: sent
    } cases[] = {
        {0, 0, -1, 1, kHigher}, {1, 1, -1, 1, kJokers}, {2, 0, 0, 0, kJokers},
        {0, 2, 1, 0, kJokers},  {1, 1, 2, 0, nullptr},  {1, 1, 3, 0, nullptr},
        {1, 1, 2, 3, kHigher},  {0, 0, 1, 2, kHigher},  {1, 0, 0, 0, nullptr},
        {0, 0, 2, 2, nullptr},
    };
    for (const auto& c : cases) {
        // Value 16 counts the big jokers and 15 the small ones. The host is shared by the cases,
        // so its records are emptied for each.
        host.cards = {{16, c.bigJokers}, {15, c.smallJokers}};
        host.sent.clear();
        host.messages.clear();
        if (c.checked >= 0) {
            Start(2, c.lowest);
            // Chosen after Start(), because a reset from 0 checks index 0 by itself.
            dlg->CheckBidIndex(c.checked);
        } else {
            // A bid of index 3 leaves no radio checked; a start above 0 checks none.
            Start(2, 0);
            dlg->AddBid(AuctionBidNote{0, 5, 0, 3});
            Start(2, c.lowest);
            ASSERT_EQ(dlg->CheckedBidIndex(), -1);
        }
        SCOPED_TRACE(testing::Message() << c.bigJokers << "/" << c.smallJokers << " index "
                                        << c.checked << " lowest " << c.lowest);
        dlg->OnOK();
        if (c.message) {
            EXPECT_EQ(host.messages, std::vector<std::string>{c.message});
            EXPECT_TRUE(host.sent.empty());
            // A refused choice leaves the countdown running, so the player can choose again in the
            // time left.
            EXPECT_TRUE(dlg->IsCountdownRunning());
        } else {
            EXPECT_TRUE(host.messages.empty());
            EXPECT_EQ(host.sent, (std::vector<std::pair<int, int>>{{0, c.checked}}));
            EXPECT_FALSE(dlg->IsCountdownRunning());
        }
    }
}

TEST_F(AuctionDlgTest, RefusedRequestAddsNothing) {
    host.accept = false;
    Start(2, 0);
    dlg->CheckBidIndex(1);
    dlg->OnOK();
    EXPECT_EQ(host.sent, (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_EQ(LastRow(), (std::vector<std::string>{"", "", "？", "", "", ""}));
    EXPECT_TRUE(dlg->IsCountdownRunning());
    // The request went out, but without the host's consent the lowest bid, the row and the
    // countdown stay as they were.
    EXPECT_EQ(dlg->GetCurrentLowest(), 0);

    dlg->OnPass();
    // A pass carries bid index 0, whatever radio is checked; here it was index 1.
    EXPECT_EQ(host.sent.back(), std::make_pair(1, 0));
    EXPECT_FALSE(dlg->HasPassed(2));
    EXPECT_EQ(LastRow(), (std::vector<std::string>{"", "", "？", "", "", ""}));
}

TEST_F(AuctionDlgTest, CountdownCountsDownAndPassesAtZero) {
    host.auctionSeconds = 3;
    Start(2, 0);
    clock.Advance(1000);
    EXPECT_EQ(dlg->SecondsText(), "2");
    EXPECT_TRUE(host.sent.empty());
    clock.Advance(2000);
    // At 3000 ms the text reaches 0 and the pass is sent in the same step, with no extra second at
    // zero.
    EXPECT_EQ(dlg->SecondsText(), "0");
    EXPECT_EQ(host.sent, (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_EQ(host.sounds.back(), std::make_pair(kAuctionSoundPass, 5));
    EXPECT_TRUE(dlg->HasPassed(2));
    EXPECT_EQ(LastRow(), (std::vector<std::string>{"", "", "-", "？", "", ""}));
    EXPECT_FALSE(dlg->IsCountdownRunning());
    // More time sends nothing further: the turn has moved to chair 3 and the countdown has ended.
    clock.Advance(5000);
    EXPECT_EQ(host.sent.size(), 1u);
}

TEST_F(AuctionDlgTest, LookerOnButtonsDoNothing) {
    host.lookOn = true;
    Start(2, 0);
    // Index 2 would be a valid bid on the asked chair, so looking on is the one reason nothing is
    // sent.
    dlg->CheckBidIndex(2);
    dlg->OnOK();
    dlg->OnPass();
    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(LastRow(), (std::vector<std::string>{"", "", "？", "", "", ""}));
}

TEST_F(AuctionDlgTest, ClosingTheWindowDeletesItAndStopsItsTimer) {
    Start(2, 0);
    ASSERT_TRUE(dlg->IsCountdownRunning());
    dlg->show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(dlg, &escape);
    EXPECT_TRUE(dlg->isVisible()); // only the table view ends the auction window
    dlg->close();
    // Deletion on close is only posted as an event. No event loop runs here, so it has to be
    // delivered by hand before the pointer can be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
    // Twice the default 15 seconds; a timer outliving the window would have sent a pass by then.
    clock.Advance(30000);
    EXPECT_TRUE(host.sent.empty());
}

} // namespace

namespace {

TEST(AppAuctionHost, AnswersFromTheApplicationAndTheOwnHand) {
    test::EnsureQtApp();
    CCardGameApp app;
    app.m_nChairNo = 3;
    app.m_nUserID = 1234;
    app.GetTableState().m_TableInfo.nAuctionSeconds = 20;
    CTableCards cards(app.GetTableState(), false);
    // The own seat is view 5: one small and one big joker among other cards.
    const CardId own[] = {kSmallJokerIndex, 7, 100 + kBigJokerIndex, 20};
    // The hundreds of a card code do not change its value, so 100 + kBigJokerIndex counts as a big
    // joker just like the plain index.
    cards.SetSeatHand(5, 4, own);
    // Another seat holds both jokers too; counting beyond the own hand would give 2 where 1 is
    // expected.
    const CardId other[] = {kBigJokerIndex, kSmallJokerIndex};
    cards.SetSeatHand(0, 2, other);

    std::vector<std::pair<int, int>> sent;
    CAppAuctionHost host(app, cards, [&sent](int pass, int index) {
        sent.emplace_back(pass, index);
        return true;
    });
    EXPECT_EQ(host.GetOwnChair(), 3);
    EXPECT_EQ(host.GetOwnUserId(), 1234);
    EXPECT_FALSE(host.IsLookOn());
    EXPECT_EQ(host.GetAuctionSeconds(), 20);
    EXPECT_EQ(host.CountOwnCardsOfValue(15), 1);
    EXPECT_EQ(host.CountOwnCardsOfValue(16), 1);
    EXPECT_TRUE(host.SendAuctionBanker(0, 2));
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{0, 2}}));

    std::vector<std::pair<std::string, int>> boxes;
    CGameApp::SetMessageBoxRunner([&boxes](const std::string& text, int type) {
        boxes.emplace_back(text, type);
        return 1;
    });
    host.ShowInfoMessage("请选择更大分数");
    // Taken out again because the runner refers to the local list boxes, which ends with this
    // test.
    CGameApp::SetMessageBoxRunner({});
    EXPECT_EQ(boxes, (std::vector<std::pair<std::string, int>>{{"请选择更大分数", 0x40}}));

    // Changed after the host was built, which shows that the host asks the application at the time
    // of the call.
    app.m_bLookOn = 1;
    EXPECT_TRUE(host.IsLookOn());
}

} // namespace
