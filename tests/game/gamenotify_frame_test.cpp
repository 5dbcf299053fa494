// The game's notifications and requests reach the panes of the game's real main window.

#include "mainframe_fixture.h"

#include "framework/views/PlayerView.h"
#include "game/dialogs/ResultDlg.h"
#include "game/panes/MainFrame.h"
#include "game/session/CardGameConnection.h"
#include "game/session/CardGameNotifyHandler.h"
#include "game/session/CardGameViews.h"
#include "game/table/TableView.h"
#include "rules/GameRecords.h"

#include <climits>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Body(std::size_t size, std::initializer_list<std::pair<std::size_t, int>> ints) {
    Bytes b(size, 0);
    for (const auto& [offset, value] : ints) {
        std::memcpy(b.data() + offset, &value, 4);
    }
    return b;
}

// Keeps the last body it was asked to send, and sends nothing.
class CapturingConnection : public CCardGameConnection {
public:
    using CCardGameConnection::CCardGameConnection;
    bool SendRequest(std::string& text, int, int& length, const void* data, int& result,
                     std::vector<std::uint8_t>*, bool) override {
        const auto* p = static_cast<const std::uint8_t*>(data);
        body.assign(p, p + length);
        text.clear();
        result = 0;
        return false;
    }
    Bytes body;
};

struct FrameViewsFixture : mainframetest::AppFixture {
    void SetUp() override {
        AppFixture::SetUp();
        app->m_nChairNo = 2;
        frame = std::make_unique<CMainFrame>();
        ASSERT_TRUE(frame->Create());
        app->SetMainWindow(frame.get());
        // The timed questions answer at once (the frame installed the real boxes).
        CGameApp::SetMessageDialogRunner([this](MessageDialogParams& p) {
            questions.push_back(p.text);
            return IDOK;
        });
    }
    void DestroyWidgets() override {
        if (app) {
            app->SetMainWindow(nullptr);
        }
        frame.reset();
    }
    void Notify(int id, const Bytes& body) {
        app->GetNotifyHandler()->OnNotify(id, body.empty() ? nullptr : body.data(),
                                          static_cast<int>(body.size()));
    }
    std::unique_ptr<CMainFrame> frame;
    std::vector<std::string> questions;
};

TEST_F(FrameViewsFixture, TheTableViewsStateTimersAndCardsFollowTheNotifications) {
    krel::CTableView* view = frame->TableView();
    ASSERT_NE(view, nullptr);
    CCardGameViews* views = FindCardGameViews();
    ASSERT_NE(views, nullptr);
    EXPECT_TRUE(views->HasTableView());
    EXPECT_EQ(views->GetTableCards(), &view->Cards());
    const CARDVIEWSTATE state = views->GetViewState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state.pFlags, &view->m_Flags);
    EXPECT_EQ(state.pDecisionChair, &view->m_nDecisionChair);

    // The tribute start: its body kept by the view, the status set-up timer running.
    view->m_Flags.m_nSetupState = 1;
    Notify(401006, Body(444, {{0, 0x80001}, {4, 1}, {8, 2}}));
    EXPECT_EQ(State().GetStatus(), 0x80001u);
    EXPECT_EQ(view->m_JinGongInfo[4], 1);
    EXPECT_EQ(view->m_JinGongInfo[8], 2);
    EXPECT_EQ(view->m_Flags.m_nSetupState, 0);
    EXPECT_TRUE(view->IsTimerRunning(9));

    // The own hand replaced: the view's card table holds it.
    Bytes update(268, 0);
    for (int i = 0; i < 64; ++i) {
        const int code = i < 30 ? i : -1;
        std::memcpy(update.data() + 4 + 4 * i, &code, 4);
    }
    const int own = 2;
    const int none = -1;
    std::memcpy(update.data(), &own, 4);
    std::memcpy(update.data() + 260, &none, 4);
    Notify(401008, update);
    int shown = 0;
    for (const auto& slot : view->Cards().m_HandSlots[5]) {
        shown += slot.bShow;
    }
    EXPECT_EQ(shown, 30);
    EXPECT_TRUE(view->IsTimerRunning(18));

    // A chair going out, the end of the return, the end of the game.
    view->m_Flags.m_nActivePlayers = 6;
    Notify(401240, Body(28, {{12, 1}, {16, 1}}));
    EXPECT_EQ(view->m_Flags.m_nActivePlayers, 5);
    view->m_nDecisionChair = 3;
    Notify(401360, {});
    EXPECT_EQ(questions, std::vector<std::string>{"本局您是否宣布对家不开点？"});
    EXPECT_EQ(view->m_nDecisionChair, -1);
    EXPECT_TRUE(view->IsTimerRunning(57));
    view->m_bGameFinished = 0;
    Notify(401390, {});
    EXPECT_EQ(view->m_bGameFinished, 1);

    // The pass body carries the view's flags.
    view->m_bPassKind2 = 1;
    view->m_Flags.m_bOppositeHead = 1;
    view->m_Flags.m_nActivePlayers = 6;
    view->m_Flags.m_bMustPlayEnded = 1;
    CapturingConnection connection(app.get());
    int next = 0;
    int lead = 0;
    connection.REQ_PassCards(next, lead);
    ASSERT_EQ(connection.body.size(), 96u);
    int head = 0;
    int must = 0;
    std::memcpy(&head, connection.body.data() + 88, 4);
    std::memcpy(&must, connection.body.data() + 92, 4);
    EXPECT_EQ(head, 3);
    EXPECT_EQ(must, 5);
}

// Scores at the ends of the int range: the end of a game with one more point, one
// more loss, reaches the player list of the real main window without overflowing.
TEST_F(FrameViewsFixture, ExtremeScoresOfTheGameEndSaturateInThePlayerList) {
    Seat(0, 11, "max");
    Seat(1, 12, "min");
    Seat(2, 13, "me");
    auto* pane = dynamic_cast<CGamePlayerPane*>(frame->GetPlayerView());
    ASSERT_NE(pane, nullptr);
    krel::SendMessageTo(pane->GetTarget(), WM_GAME_ENTERED, 0, 0);
    ASSERT_EQ(pane->GetRowCount(), 3);

    krel::GAME_RESULT_INFO result{};
    result.nChairCount = 3;
    result.nUserScores[0] = INT_MAX;
    result.nScores[0] = 1;
    result.nUserBalances[0] = INT_MAX;
    result.nStakes[0] = INT_MAX;
    result.nUserScores[1] = INT_MIN;
    result.nScores[1] = -1;
    result.nUserBalances[1] = INT_MIN;
    result.nStakes[1] = INT_MIN;
    result.nUserScores[2] = 40;
    result.nScores[2] = -2;
    result.nChairPoints[0] = INT_MAX;
    result.nChairPoints[2] = INT_MAX;
    result.nChairPoints[1] = INT_MIN;
    result.nChairPoints[3] = INT_MIN;
    Bytes body(sizeof result);
    std::memcpy(body.data(), &result, sizeof result);
    Notify(211080, body);

    EXPECT_EQ(app->m_Seats[0].nScore, INT_MAX);
    EXPECT_EQ(app->m_Seats[0].nSilver, INT_MAX);
    EXPECT_EQ(app->m_Seats[1].nScore, INT_MIN);
    EXPECT_EQ(app->m_Seats[1].nSilver, INT_MIN);
    EXPECT_EQ(app->m_Seats[2].nScore, 38);
    const int score = pane->FindColumn("积分");
    EXPECT_EQ(pane->GetCellText(pane->FindRow(11), score), "2147483647");
    EXPECT_EQ(pane->GetCellText(pane->FindRow(12), score), "-2147483648");

    // The round-result rows add the points of each side.
    result.SeatRecords[0].byWinner = 1;
    result.SeatRecords[2].byWinner = 1;
    const krel::ResultRows rows = krel::ArrangeResultRows(result);
    EXPECT_EQ(rows.winnerSum, INT_MAX);
    EXPECT_EQ(rows.otherSum, INT_MIN);
}

} // namespace
