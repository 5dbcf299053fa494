// The table view's status set-up and trick reactions on the game's real main window, driven
// by notifications through the game's handler on a virtual clock: which timers run and
// stop, the auction dialog keeping early bids, a pending set-up running before the next
// play, the result dialog and the score box.

#include "mainframe_fixture.h"

#include "game/dialogs/AuctionDlg.h"
#include "game/dialogs/ResultDlg.h"
#include "game/panes/MainFrame.h"
#include "game/session/CardGameNotifyHandler.h"
#include "game/table/SeatPanels.h"
#include "game/table/TableView.h"

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using krel::CTableView;

Bytes Body(std::size_t size, std::initializer_list<std::pair<std::size_t, int>> ints) {
    Bytes b(size, 0);
    for (const auto& [offset, value] : ints) {
        std::memcpy(b.data() + offset, &value, 4);
    }
    return b;
}

// NTF_JiaoPai: the status word at +236, the current chair at +240.
Bytes JiaoPai(std::uint32_t status, int chair) {
    Bytes b = Body(247, {{236, static_cast<int>(status)}});
    b[240] = static_cast<std::uint8_t>(chair);
    return b;
}

// A play of `cards` by a chair, the next chair after it.
Bytes Throw(int chair, int next, std::initializer_list<int> cards, int left) {
    Bytes b = Body(300, {{4, chair},
                         {8, next},
                         {12, 0},
                         {20, left},
                         {56, 1},
                         {80, static_cast<int>(cards.size())}});
    int i = 0;
    for (int c : cards) {
        std::memcpy(b.data() + 84 + 4 * i++, &c, 4);
    }
    return b;
}

struct RoundViewFixture : mainframetest::AppFixture {
    void SetUp() override {
        AppFixture::SetUp();
        app->m_nChairNo = kOwnChair;
        for (int c = 0; c < 6; ++c) {
            Seat(c, 100 + c, ("P" + std::to_string(c)).c_str());
        }
        InstallMainFrameFactory(holder);
        ASSERT_TRUE(app->CreateMainWindow());
        frame = dynamic_cast<CMainFrame*>(holder.get());
        ASSERT_NE(frame, nullptr);
        view = frame->TableView();
        ASSERT_NE(view, nullptr);
        CGameApp::SetMessageDialogRunner([](MessageDialogParams&) { return IDCANCEL; });
    }
    void DestroyWidgets() override {
        if (app) {
            app->SetMainWindow(nullptr);
        }
        holder.reset();
        CCardGameApp::SetMainFrameFactory({});
    }
    void Notify(int id, const Bytes& body) {
        app->GetNotifyHandler()->OnNotify(id, body.empty() ? nullptr : body.data(),
                                          static_cast<int>(body.size()));
    }
    static constexpr int kOwnChair = 2;
    std::unique_ptr<CGameFrameWnd> holder;
    CMainFrame* frame = nullptr;
    CTableView* view = nullptr;
};

TEST_F(RoundViewFixture, TheStatusSetUpStopsItsTimerOnceSetUpOrWithNothingToSetUp) {
    // A status that no set-up takes: one tick, then the timer stops.
    Notify(401000, JiaoPai(krel::TS_WAITING_XUANDIAN | krel::TS_PLAYING, 3));
    EXPECT_TRUE(view->IsTimerRunning(krel::kStatusSetupTimer));
    clock.Advance(100);
    EXPECT_FALSE(view->IsTimerRunning(krel::kStatusSetupTimer));

    // The auction: the dialog comes up, the set-up is done, and its timer stops too.
    Notify(401000, JiaoPai(krel::TS_WAITING_AUCTION | krel::TS_PLAYING, 3));
    clock.Advance(100);
    ASSERT_NE(view->AuctionDialog(), nullptr);
    EXPECT_TRUE(view->AuctionDialog()->isVisible());
    EXPECT_EQ(view->m_Flags.m_nSetupState, 1);
    EXPECT_FALSE(view->IsTimerRunning(krel::kStatusSetupTimer));
    clock.Advance(5000);
    EXPECT_FALSE(view->IsTimerRunning(krel::kStatusSetupTimer));

    // The auction's end: the shown-hand clock (timer 12) counts its 5 seconds down and
    // stops; the set-up that follows turns the status into play.
    Notify(221168, Body(12, {{0, 4}, {4, 1}, {8, -1}}));
    EXPECT_EQ(view->AuctionDialog(), nullptr) << "the auction dialog goes with the auction";
    EXPECT_TRUE(view->IsTimerRunning(krel::kShowClockTimer));
    clock.Advance(6000);
    EXPECT_FALSE(view->IsTimerRunning(krel::kShowClockTimer));
    clock.Advance(200);
    EXPECT_EQ(State().GetStatus(), static_cast<std::uint32_t>(krel::TS_WAITING_THROW));
    EXPECT_FALSE(view->IsTimerRunning(krel::kStatusSetupTimer));

    // The table's reset stops the phase clocks and the set-up.
    Notify(401000, JiaoPai(krel::TS_WAITING_SHOW, kOwnChair));
    clock.Advance(100);
    EXPECT_TRUE(view->IsTimerRunning(krel::kWaitClockTimer));
    view->ResetTable();
    for (int id : {krel::kStatusSetupTimer, krel::kWaitClockTimer, krel::kShowClockTimer,
                   krel::kTurnClockTimer, krel::kReturnPollTimer, krel::kDecisionClockTimer}) {
        EXPECT_FALSE(view->IsTimerRunning(id)) << "timer " << id;
    }
}

TEST_F(RoundViewFixture, BidsBeforeTheAuctionsSetUpStayInTheDialog) {
    // The first bidder bids before the set-up's tick came.
    Notify(401000, JiaoPai(krel::TS_WAITING_AUCTION | krel::TS_PLAYING, 0));
    Notify(221165, Body(32, {{0, 100}, {4, 0}, {8, 0}, {12, 1}}));
    ASSERT_NE(view->AuctionDialog(), nullptr);
    EXPECT_EQ(view->AuctionDialog()->CellText(0, 0), "2分");
    clock.Advance(100);
    EXPECT_TRUE(view->AuctionDialog()->isVisible());
    EXPECT_EQ(view->AuctionDialog()->CellText(0, 0), "2分") << "the set-up kept the bid";
    EXPECT_EQ(view->AuctionDialog()->CellText(0, 1), "？");
}

TEST_F(RoundViewFixture, APendingSetUpRunsBeforeTheNextPlay) {
    // The deal is confirmed (set-up in 10 ms) and a play follows at once: the clock goes
    // to the chair after the player, not back to the round's first chair.
    State().m_TableInfo.nCurrentChair = 4;
    State().m_TableInfo.nThinkSeconds = 20;
    view->Cards().SetSeatHand(krel::ChairToView(4), 3, std::vector<krel::CardId>{1, 2, 3});
    Notify(401003, {});
    EXPECT_TRUE(view->IsTimerRunning(krel::kStatusSetupTimer));
    Notify(221170, Throw(4, 3, {1}, 2));
    EXPECT_EQ(view->Seats().Clock().GetSeat(), krel::ChairToView(3));
    clock.Advance(50);
    EXPECT_EQ(view->Seats().Clock().GetSeat(), krel::ChairToView(3));
    EXPECT_EQ(view->Cards().CountPlayCards(krel::ChairToView(4)), 1);
    EXPECT_EQ(view->Cards().CountSeatCards(krel::ChairToView(4)), 2);
}

TEST_F(RoundViewFixture, ScoresFillTheSeatPanelsAndTheScoreBoxByTeam) {
    // Chairs 0..5 score 10..60; the own chair 2 is view 5: own side views 1, 3, 5 are the
    // chairs 4, 0, 2.
    Notify(211090, Body(28, {{4, 10}, {8, 20}, {12, 30}, {16, 40}, {20, 50}, {24, 60}}));
    EXPECT_EQ(view->m_Flags.m_nOwnTeamScore, 50 + 10 + 30);
    EXPECT_EQ(view->m_Flags.m_nOtherTeamScore, 20 + 40 + 60);
    EXPECT_EQ(view->Seats().Seat(krel::kOwnView).nScore, 30);
    EXPECT_EQ(State().m_nTrickPoints, 0);
}

} // namespace
