// Whole rounds on the program's own main window (made by the program's factory) against
// the test game server with five robots, the own seat played only by mouse clicks on the
// real widgets: the start button, the auction dialog, cards clicked where they are painted,
// the throw button and the right button, the pass and hint buttons, the sort buttons, the
// return button (a due tribute goes out by itself at its set-up, and the tribute button is
// used only when it shows). After every move the requests the server received, the table
// and the sounds are checked; the second round runs without the pass sound, the third
// without any sound.

#include "framework/app/FrameworkHelpers.h"
#include "framework/frame/GameFrameWnd.h"
#include "framework/net/FrameworkRequests.h"
#include "framework/ui/SkinButton.h"
#include "game/dialogs/AuctionDlg.h"
#include "game/dialogs/ResultDlg.h"
#include "game/panes/MainFrame.h"
#include "game/session/CardGameApp.h"
#include "game/session/CardGameConnection.h"
#include "game/table/SeatPanels.h"
#include "game/table/SoundIds.h"
#include "game/table/SoundPlayer.h"
#include "game/table/TableView.h"
#include "gameserver/GameServer.h"
#include "platform/core/MessageCore.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/Screen.h"
#include "platform/qt/Sound.h"
#include "platform/qt/Timers.h"
#include "platform/qt/Wait.h"
#include "platform/qt/qt_test_app.h"
#include "tableview_play_helpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

using krel::CardId;
using Bytes = std::vector<std::uint8_t>;

constexpr int kOwnChair = 2;
constexpr int kOwnUser = 1001;
constexpr int kRoom = 7;
constexpr int kTable = 3;

using krel::test::IntAt;
using krel::test::PacedClock;
using krel::test::RecordingSink;

// Builds the complete client around a running test server and offers the moves of the own seat as
// helpers. The test loop pumps the window, looks at which control is usable and calls one move;
// the move clicks, then compares the new server requests, the hand and the sounds. The helpers
// share counters such as throwsMade and seenRequests, so they depend on being called one after the
// other from the same thread.
struct ClickRounds : ::testing::Test {
    void SetUp() override {
        krel::test::EnsureQtApp();
        // The static makes the installation happen once per process, however many tests use this
        // fixture; the comma expression just gives it a value to store.
        static const bool dispatcher = (krel::InstallQtDispatcher(), true);
        (void)dispatcher;
        ASSERT_TRUE(dir.isValid());
        folder = dir.path().toStdString() + "/";
        SetExeFolderOverride(folder);
        // The old folder is saved before the change so that TearDown can go back. The temporary
        // folder is removed with dir, and the process should not still be standing in it then.
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        krel::SetScreenOverride(krel::ScreenInfo{1280, 1024, 96, 96, QRect(0, 0, 1280, 1024)});
        // Timers run on the test's own clock, which moves when Pump or Follow advances it, so
        // waiting times in the game need not be waited out.
        krel::SetTimerBackend(&clock);
        SetSoundLibraryOpener([] { return std::unique_ptr<CSoundLibrary>(); });
        krel::SetSoundSink(&sink);
        app = std::make_unique<CCardGameApp>();
        app->m_nUserID = kOwnUser;
        app->m_nRoomID = kRoom;
        app->m_nTableNo = kTable;
        app->m_nChairNo = kOwnChair;
        app->m_nGameID = 1;
        for (int c = 0; c < 6; ++c) {
            // The record is cleared as a whole before a few fields are set. Robot ids are taken
            // from the server's own function, so the seats shown by the client agree with the
            // players the server puts there.
            PLAYERINFO& p = app->m_Seats[c];
            std::memset(&p, 0, sizeof p);
            p.nUserID = c == kOwnChair ? kOwnUser : CTestGameServer::RobotUserId(kTable, c);
            p.nTableNo = kTable;
            p.nChairNo = c;
            krel::Utf8ToGbkField("P" + std::to_string(c), p.szUserName, sizeof p.szUserName);
        }
        // Message dialogs are answered with No at once; a real modal dialog would stop the loop,
        // as nobody is there to click it.
        CGameApp::SetMessageDialogRunner([](MessageDialogParams&) { return IDNO; });
        // The factory must be installed before CreateMainWindow, which uses it to make the window
        // and leaves the owner in holder.
        InstallMainFrameFactory(holder);
        ASSERT_TRUE(app->CreateMainWindow());
        frame = dynamic_cast<CMainFrame*>(holder.get());
        ASSERT_NE(frame, nullptr);
        frame->show();
        view = frame->TableView();
        ASSERT_NE(view, nullptr);

        CTestGameServer::TableOptions options;
        // The counts demanded at the end, such as at least one return, depend on how the rounds
        // run, so a different seed may call for different expectations.
        options.seed = 20261219;
        server.EnableTables(options);
        // The server has to be started before its port is asked for, and the notify target is set
        // before Connect so that the first notifications already have a window to go to.
        ASSERT_TRUE(server.Start());
        Connection().SetCryptKey();
        Connection().SetNotifyThread(frame->GetWindowTarget());
        ASSERT_TRUE(Connection().Connect("", "127.0.0.1", server.GetPort(), nullptr));
        // Remembered because a failed assertion leaves SetUp early while TearDown still runs, and
        // only an established connection is to be closed there.
        connected = true;
        ASSERT_TRUE(server.WaitClients(1));
        std::string text;
        ASSERT_TRUE(Connection().EnterGame(text)) << text;
        // Tells the window that the table was entered. It is sent after EnterGame has succeeded,
        // and Pump then lets the first notifications through.
        krel::SendMessageTo(frame->GetWindowTarget(), WM_GAME_ENTERED, 0, 0);
        Pump();
    }
    // Takes things down in dependency order: the connection first, then the server, then the
    // window, then the application. The application's window pointer is cleared before holder
    // destroys the window, so it does not point at a dead object. The global overrides are reset
    // last, because other tests in the process would otherwise inherit them.
    void TearDown() override {
        if (connected) {
            Connection().Disconnect();
        }
        server.Stop();
        if (app) {
            app->SetMainWindow(nullptr);
        }
        holder.reset();
        app.reset();
        CCardGameApp::SetMainFrameFactory({});
        CGameApp::SetMessageDialogRunner({});
        krel::SetSoundSink(nullptr);
        SetSoundLibraryOpener({});
        krel::SetTimerBackend(nullptr);
        krel::SetScreenOverride(std::nullopt);
        std::filesystem::current_path(previousFolder);
        SetExeFolderOverride("");
    }

    CCardGameConnection& Connection() {
        return *dynamic_cast<CCardGameConnection*>(app->GetConnection());
    }
    krel::CTableState& State() { return app->GetTableState(); }
    krel::CSeatClock& Clock() { return view->Seats().Clock(); }

    // Lets the notifications that have come in reach the window, and time pass.
    void Pump(int ms = 20) {
        // The real pause gives the network thread a chance to post its notifications. The first
        // round of events handles those, the clock then moves on by ms, and the second round
        // handles what the timers have caused.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QApplication::processEvents();
        clock.Advance(ms);
        QApplication::processEvents();
    }
    // Waits until the server has handled everything sent so far.
    void Barrier() {
        std::string text;
        // A version check waits for its answer, which makes it usable as a marker behind the
        // earlier requests. The assertion leaves just this function; the test loop notices the
        // failure through HasFatalFailure.
        ASSERT_TRUE(Connection().CheckVersion(text, nullptr, nullptr)) << text;
    }
    // Returns the requests added since the previous call and moves the mark forward. A second call
    // does not see them again, so a caller with several checks keeps the list: with 12 requests
    // seen and 15 on the server, it gets the last three.
    std::vector<CTestGameServer::Request> NewRequests() {
        Barrier();
        std::vector<CTestGameServer::Request> all = server.GetRequests();
        std::vector<CTestGameServer::Request> out(all.begin() + static_cast<long>(seenRequests),
                                                  all.end());
        seenRequests = all.size();
        return out;
    }
    static int Count(const std::vector<CTestGameServer::Request>& list, int id) {
        int n = 0;
        for (const auto& r : list) {
            n += r.id == id ? 1 : 0;
        }
        return n;
    }
    // Wants the control both visible and enabled. Where a button appears disabled until cards are
    // chosen, the callers ask for isVisible on its own instead.
    bool Shown(int id) {
        QWidget* w = view->Control(id);
        return w != nullptr && w->isVisible() && w->isEnabled();
    }
    void Press(QWidget* button) {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // A point inside the visible part of the card in an own slot.
    QPoint SlotPoint(int slot) {
        // Slot positions are relative to the hand's area, so its corner is added: an area at (100,
        // 500) and a slot at (40, 0) give (144, 550). The slot is read afresh on each call,
        // because cards move when the hand changes.
        krel::TableRect area;
        view->Cards().GetSeatCardRect(krel::kOwnView, area);
        const krel::CARD_SLOT& s = view->Cards().m_HandSlots[krel::kOwnView][slot];
        return QPoint(area.left + s.nX + 4, area.top + s.nY + 50);
    }
    void ClickSlot(int slot, Qt::MouseButton button = Qt::LeftButton) {
        // The click goes to the view itself, since the cards are painted on it and are not widgets
        // that could be clicked.
        QTest::mouseClick(view, button, Qt::NoModifier, SlotPoint(slot));
    }
    std::vector<CardId> SelectedCards() {
        std::array<CardId, krel::kHandSlots> out;
        out.fill(krel::kNoCard);
        std::vector<CardId> list;
        const auto& row = view->Cards().m_HandSlots[krel::kOwnView];
        for (int i = 0; i < krel::kHandSlots; ++i) {
            // A slot counts when it is shown, selected and holds a real card. The result is sorted
            // by id, so it can be compared directly with the sorted cards of a throw request.
            if (row[i].bShow && row[i].bSelected && krel::IsValidCard(row[i].nCard)) {
                list.push_back(row[i].nCard);
            }
        }
        std::sort(list.begin(), list.end());
        return list;
    }
    int OwnCards() { return view->Cards().CountSeatCards(krel::kOwnView); }
    bool OwnTurnToPlay() {
        // The status alone does not say whose turn it is, so the seat clock must stand at the own
        // view as well. The throw button needs to be visible but not enabled, as nothing is
        // selected yet.
        return State().HasStatus(krel::TS_WAITING_THROW) && Clock().GetSeat() == krel::kOwnView &&
               view->Control(krel::IDC_THROW)->isVisible();
    }

    // ---- the moves ----

    // Leads with the cards of the lowest value: clicks on the last painted card of the
    // hand's weakest group until it is selected.
    void Lead() {
        // Taken before any click, because ThrowSelected later compares the hand with this number.
        const int before = OwnCards();
        const auto& row = view->Cards().m_HandSlots[krel::kOwnView];
        int slot = -1;
        // Goes backwards from the end of the hand and stops at the first shown card, which is the
        // last one painted.
        for (int i = krel::kHandSize - 1; i >= 0 && slot < 0; --i) {
            if (row[i].bShow && krel::IsValidCard(row[i].nCard)) {
                slot = i;
            }
        }
        ASSERT_GE(slot, 0);
        // With this setting one click selects the whole group of equal cards. It is switched off
        // again at once, so that later clicks select single cards, as the fallback below and the
        // return of cards need.
        app->Settings().nSelectSame = 1;
        ClickSlot(slot);
        app->Settings().nSelectSame = 0;
        std::vector<CardId> chosen = SelectedCards();
        ASSERT_FALSE(chosen.empty());
        if (!view->Control(krel::IDC_THROW)->isEnabled()) {
            // A group that is no play by itself (too many of a kind): throw one card.
            ClickSlot(slot, Qt::RightButton);
            ClickSlot(slot);
            chosen = SelectedCards();
        }
        ASSERT_TRUE(view->Control(krel::IDC_THROW)->isEnabled()) << chosen.size();
        ThrowSelected(chosen, before);
    }
    void ThrowSelected(const std::vector<CardId>& chosen, int before) {
        // Emptied just before the throw, so the checks below see the sounds of this move and not
        // those of the clicks that selected the cards.
        sink.played.clear();
        // Alternate the throw button and the right button on a card.
        if (++throwsMade % 2 == 0) {
            // The right click has to land on a card, and any selected one will do; the loop ends
            // up with the last. The counter is raised first, so throw 1 uses the button and throw
            // 2 the right click.
            const auto& row = view->Cards().m_HandSlots[krel::kOwnView];
            int slot = -1;
            for (int i = 0; i < krel::kHandSlots; ++i) {
                if (row[i].bShow && row[i].bSelected) {
                    slot = i;
                }
            }
            ClickSlot(slot, Qt::RightButton);
            ++rightThrows;
        } else {
            Press(view->Control(krel::IDC_THROW));
        }
        const auto sent = NewRequests();
        // The click must lead to exactly one throw request, whether or not the server accepts it.
        // A table request in the same batch is the sign of a refusal.
        ASSERT_EQ(Count(sent, REQ_ID_THROW_CARDS), 1);
        if (Count(sent, GR_REQ_GET_TABLE_INFO) == 1) {
            // The server refused the play: the table was fetched again, the hand is whole.
            ++refused;
            EXPECT_EQ(OwnCards(), before);
            return;
        }
        for (const auto& r : sent) {
            if (r.id == REQ_ID_THROW_CARDS) {
                std::vector<CardId> cards;
                // In the request body the number of cards stands at byte 100 and the ids follow
                // from byte 104, four bytes each, so card 2 is read at 112.
                for (int i = 0; i < IntAt(r.body, 100); ++i) {
                    cards.push_back(IntAt(r.body, 104 + 4 * static_cast<std::size_t>(i)));
                }
                std::sort(cards.begin(), cards.end());
                EXPECT_EQ(cards, chosen);
            }
        }
        // The thrown cards must have left the hand and must lie in the own play area: 54 cards
        // with 3 chosen leave 51 and show 3.
        EXPECT_EQ(OwnCards(), before - static_cast<int>(chosen.size()));
        EXPECT_EQ(view->Cards().CountPlayCards(krel::kOwnView), static_cast<int>(chosen.size()));
        // The play's sound, by its number of cards, unless all sounds are off.
        const int playSound = krel::CTableCards::PlaySoundForCards(view->Cards().Rules(), chosen);
        if (app->Settings().nSilence != 0) {
            EXPECT_TRUE(sink.played.empty());
        } else {
            ASSERT_FALSE(sink.played.empty());
            // Compares the last sound alone, so a sound before it, such as the click of the
            // button, does not matter.
            EXPECT_EQ(sink.played.back(), playSound);
        }
        // Fails if the clock still stands at the own seat in the turn that was just played. The
        // seat alone would not be enough, because the lead can come straight back after the others
        // pass; the turn number tells the two apart.
        EXPECT_NE(Clock().GetSeat() == krel::kOwnView && Clock().m_nTurn == turnAtStart, true);
    }
    // Follows: the hint's first candidate when there is one, else the pass button.
    void Follow() {
        const int before = OwnCards();
        // Takes the hint when the button is visible and there are candidates. If the proposed
        // cards cannot be thrown, the selection is dropped with a right click and the move ends as
        // a pass.
        if (view->Control(krel::IDC_HINT)->isVisible() && view->Hint().HasCandidates()) {
            Press(view->Control(krel::IDC_HINT));
            ++hints;
            const std::vector<CardId> chosen = SelectedCards();
            ASSERT_FALSE(chosen.empty());
            if (view->Control(krel::IDC_THROW)->isEnabled()) {
                ThrowSelected(chosen, before);
                return;
            }
            ClickSlot(0, Qt::RightButton);
        }
        // The pass button may not be usable yet. In that case the comma expression advances the
        // test clock by 1000 and looks once more before the assertion gives up.
        ASSERT_TRUE(view->Control(krel::IDC_PASS)->isEnabled() ||
                    (clock.Advance(1000), view->Control(krel::IDC_PASS)->isEnabled()));
        sink.played.clear();
        Press(view->Control(krel::IDC_PASS));
        ++passes;
        // The click and the pass, in this order; SilenceForPass keeps the pass quiet.
        if (app->Settings().nSilence != 0) {
            // The general silence is tested first because it outranks the pass setting: with it
            // on, not even the click may sound.
            EXPECT_TRUE(sink.played.empty());
        } else if (app->Settings().nSilenceForPass != 0) {
            EXPECT_EQ(sink.played, (std::vector<int>{krel::sound::kClick}));
        } else {
            EXPECT_EQ(sink.played, (std::vector<int>{krel::sound::kClick, krel::sound::kPass}));
        }
        const auto sent = NewRequests();
        EXPECT_EQ(Count(sent, REQ_ID_PASS_CARDS), 1);
        EXPECT_EQ(Count(sent, REQ_ID_THROW_CARDS), 0);
        // A pass leaves the hand as it was and must also clear any selection, or the next move
        // would start with cards already chosen.
        EXPECT_EQ(OwnCards(), before);
        EXPECT_TRUE(SelectedCards().empty());
    }

    // The clock and the sink stand before the application and the window, so they are destroyed
    // after them, even if TearDown did not get that far.
    PacedClock clock{std::chrono::microseconds(300)};
    RecordingSink sink;
    QTemporaryDir dir;
    std::string folder;
    std::filesystem::path previousFolder;
    std::unique_ptr<CCardGameApp> app;
    std::unique_ptr<CGameFrameWnd> holder;
    CMainFrame* frame = nullptr;
    krel::CTableView* view = nullptr;
    CTestGameServer server;
    bool connected = false;
    std::size_t seenRequests = 0;
    int throwsMade = 0;
    int rightThrows = 0;
    int hints = 0;
    int passes = 0;
    // Counts the own auction turns, passes included, over all rounds. ownBids counts just the
    // turns on which a bid was made.
    int bids = 0;
    int tributes = 0;
    int returns = 0;
    int sorts = 0;
    // The clock's turn number, stored by the loop before a move starts and read in ThrowSelected
    // to see whether the turn has moved on.
    int turnAtStart = -1;
    int refused = 0;
    int ownBids = 0;
};

// Plays three rounds as a loop of small steps. A step sets the sound settings for the current
// round, pumps the window and then takes the first branch whose control is ready, so at most one
// move is made per step. A step in which nothing is ready merely lets time pass. The order of the
// branches matters, since the start button and the dialogs have to be dealt with before the cards.
TEST_F(ClickRounds, TheOwnSeatPlaysWholeRoundsByClicksOnly) {
    const int kRounds = 3;
    int idle = 0;
    int soundsInSilentRound = 0;
    // The step limit ends the loop if the rounds do not finish; the first check after the loop
    // then fails.
    for (int step = 0; step < 20000 && server.GetRoundsPlayed(kTable) < kRounds; ++step) {
        // Round 2 without the pass sound, round 3 without any sound.
        const int round = server.GetRoundsPlayed(kTable);
        // The number of rounds played is one behind the round in progress, so 1 means the second
        // round. The settings are written on each step because that number can change during any
        // of them.
        app->Settings().nSilenceForPass = round == 1 ? 1 : 0;
        app->Settings().nSilence = round == 2 ? 1 : 0;
        // Cleared per step, so the check for the silent round at the bottom judges just what
        // sounded in this step.
        sink.played.clear();
        Pump();
        bool acted = false;
        if (Shown(krel::IDC_START)) {
            Press(view->Control(krel::IDC_START));
            EXPECT_EQ(Count(NewRequests(), GR_REQ_READY), 1);
            EXPECT_FALSE(view->Control(krel::IDC_START)->isVisible());
            acted = true;
        } else if (CResultDlg* result = view->ResultDialog();
                   result != nullptr && result->IsShown() && result->Window() != nullptr) {
            // Takes the first button found in the result window and clicks it, so that the next
            // round can begin.
            auto* button = result->Window()->findChild<QAbstractButton*>();
            ASSERT_NE(button, nullptr);
            Press(button);
            acted = true;
        } else if (CAuctionDlg* auction = view->AuctionDialog();
                   auction != nullptr && auction->isVisible() && auction->PassButton() != nullptr &&
                   auction->PassButton()->isEnabled()) {
            // The first own turn bids the next bid the dialog offers; later ones pass.
            if (bids == 0 && auction->CheckedBidIndex() >= 0 && auction->OkButton() != nullptr &&
                auction->OkButton()->isEnabled()) {
                Press(auction->OkButton());
                ++ownBids;
            } else {
                Press(auction->PassButton());
            }
            ++bids;
            EXPECT_EQ(Count(NewRequests(), REQ_ID_AUCTION_BANKER), 1);
            acted = true;
        } else if (Shown(krel::IDC_TRIBUTE)) {
            // The tribute: the strongest card, clicked, then the button.
            Press(view->Control(krel::IDC_TRIBUTE));
            // Appears in the printed summary only; no check demands a tribute by click, since a
            // due one can go out by itself.
            ++tributes;
            acted = true;
        } else if (view->Control(krel::IDC_RETURN)->isVisible()) {
            // The return: click the weakest cards until the button may be used.
            const auto& row = view->Cards().m_HandSlots[krel::kOwnView];
            // row refers to the live slots, so a card clicked a moment ago already counts as
            // selected and is skipped; clicking it again could undo the choice. The loop stops as
            // soon as the button is enabled, which means enough cards are chosen.
            for (int i = krel::kHandSlots - 1; i >= 0 && !Shown(krel::IDC_RETURN); --i) {
                if (row[i].bShow && krel::IsValidCard(row[i].nCard) && !row[i].bSelected) {
                    ClickSlot(i);
                }
            }
            // If the button is still disabled, acted stays false and the next step tries again,
            // while the idle counter goes up.
            if (Shown(krel::IDC_RETURN)) {
                Press(view->Control(krel::IDC_RETURN));
                ++returns;
                EXPECT_GE(Count(NewRequests(), REQ_ID_HUANGONG), 1);
                acted = true;
            }
        } else if (OwnTurnToPlay()) {
            // Stored before sorting or playing, as ThrowSelected needs the turn number from before
            // the move.
            turnAtStart = Clock().m_nTurn;
            if (sorts < 3 && view->Control(krel::IDC_SORT_C)->isVisible()) {
                // Each sort mode once: the hand keeps its cards.
                const int before = OwnCards();
                // The first press uses sort C; the two after it take A when that button is visible
                // and B otherwise, so the choice follows what the view offers. Sorting uses up no
                // turn, and the move is played in the same step.
                const int id =
                    sorts == 0 ? krel::IDC_SORT_C
                               : (view->Control(krel::IDC_SORT_A)->isVisible() ? krel::IDC_SORT_A
                                                                               : krel::IDC_SORT_B);
                Press(view->Control(id));
                ++sorts;
                EXPECT_EQ(OwnCards(), before);
            }
            if (Clock().m_bLead) {
                Lead();
            } else {
                Follow();
            }
            acted = true;
        }
        // A failed assertion inside a helper leaves that helper but not this test, so without this
        // check the loop would go on clicking in a broken state.
        if (HasFatalFailure()) {
            return;
        }
        if (app->Settings().nSilence != 0) {
            // Only the framework's own boxes and popups play past the game's settings.
            for (int id : sink.played) {
                if (id != krel::sound::kMessageBox && id != krel::sound::kPopup) {
                    ++soundsInSilentRound;
                    ADD_FAILURE() << "sound " << id << " in the silent round";
                }
            }
        }
        // Counts steps without a move in a row. A step advances the clock by 20, so the limit of
        // 3000 stands for 60000 units of clock time before the run is reported as stuck, with the
        // state needed to see where.
        idle = acted ? 0 : idle + 1;
        ASSERT_LT(idle, 3000) << "stuck: status " << std::hex << State().GetStatus() << std::dec
                              << " clock at " << Clock().GetSeat() << " start "
                              << view->Control(krel::IDC_START)->isVisible() << " requests "
                              << server.GetRequests().size() << " cards " << OwnCards() << " throw "
                              << view->Control(krel::IDC_THROW)->isVisible() << " auction "
                              << (view->AuctionDialog() != nullptr)
                              << (view->AuctionDialog() ? view->AuctionDialog()->isVisible()
                                                        : false)
                              << (view->AuctionDialog() && view->AuctionDialog()->PassButton()
                                      ? view->AuctionDialog()->PassButton()->isEnabled()
                                      : false)
                              << " current " << State().GetCurrentChair();
    }
    EXPECT_GE(server.GetRoundsPlayed(kTable), kRounds);
    // These counts show that the paths were really taken; without them a run in which the own seat
    // never led, passed or used a hint could still succeed.
    EXPECT_GT(throwsMade, 0);
    EXPECT_GT(rightThrows, 0);
    EXPECT_GT(passes, 0);
    EXPECT_GT(hints, 0);
    EXPECT_EQ(ownBids, 1);
    EXPECT_EQ(soundsInSilentRound, 0);
    EXPECT_GT(returns, 0);
    EXPECT_EQ(sorts, 3);
    // Errors the server noted in request bodies do not stop the rounds, so they are turned into
    // failures here.
    for (const std::string& e : server.GetBodyErrors()) {
        ADD_FAILURE() << e;
    }
    std::cout << "throws " << throwsMade << " (right button " << rightThrows << "), passes "
              << passes << ", hints " << hints << ", bids " << bids << ", tributes " << tributes
              << ", returns " << returns << ", refused " << refused << "\n";
}

} // namespace
