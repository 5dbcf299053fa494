// The player's side of the table view on the game's real main window: clicks and buttons,
// the throw and the pass with the requests the test game server receives, the hint, the
// select and sort buttons, the turn clock with its time-outs and automatic play, the pass
// memory, the flying cards, the waiting picture, the fade and the sounds.

#include "framework/app/FrameworkHelpers.h"
#include "framework/net/FrameworkRequests.h"
#include "game/panes/MainFrame.h"
#include "game/session/CardGameApp.h"
#include "game/session/CardGameConnection.h"
#include "game/table/SeatPanels.h"
#include "game/table/SoundIds.h"
#include "game/table/SoundPlayer.h"
#include "game/table/TableView.h"
#include "gameserver/GameServer.h"
#include "platform/core/Profile.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/Screen.h"
#include "platform/qt/Sound.h"
#include "platform/qt/Timers.h"
#include "platform/qt/qt_test_app.h"
#include "rules/CardId.h"
#include "tableview_play_helpers.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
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
using Script = CTestGameServer::Script;

// The tests sit at chair 2, while the scripted replies and table plays name chairs 3 and 4.
// Changing this number also changes who plays on which side, such as chair 4 as the own side.
constexpr int kOwnChair = 2;
constexpr int kOwnUser = 1001;

// Builds a zero-filled record of the given size and writes each int at its byte offset in the
// host's byte order. Body(8, {{0, 3}, {4, 0}}) is the usual answer, an int 3 followed by an int 0.
// Nothing checks the offsets, so each one plus 4 must stay within the size.
Bytes Body(std::size_t size, std::initializer_list<std::pair<std::size_t, int>> ints) {
    Bytes b(size, 0);
    for (const auto& [offset, value] : ints) {
        std::memcpy(b.data() + offset, &value, 4);
    }
    return b;
}

using krel::test::IntAt;
using krel::test::PacedClock;
using krel::test::RecordingSink;

// Card codes: rank r (0 = three .. 12 = two) of suit s in deck d; jokers 52/53.
CardId Card(int rank, int suit = 0, int deck = 0) {
    // Card(4, 1) is 17 and Card(6, 2, 1) is 100 + 26 + 6 = 132. The highest plain card of a deck,
    // Card(12, 3), is 51, which leaves 52 and 53 free for the jokers.
    return deck * 100 + suit * 13 + rank;
}

// Builds the whole client for each test: application object, main frame and table view, with the
// clock, screen, sound, dialogs and program folder replaced by controlled ones. Those replacements
// are process-wide, so TearDown has to withdraw each of them. A typical test calls Connect if it
// expects requests, then OwnTurn, then TablePlay if it follows a play, and then clicks or advances
// the clock.
struct PlayFixture : ::testing::Test {
    void SetUp() override {
        krel::test::EnsureQtApp();
        // The static initialiser runs once per process, so the dispatcher is installed by the
        // first test and kept by the later ones. The comma expression only supplies a value to
        // store.
        static const bool dispatcher = (krel::InstallQtDispatcher(), true);
        (void)dispatcher;
        ASSERT_TRUE(dir.isValid());
        // The trailing slash matters because tests form paths by plain concatenation, as in folder
        // + "krel/KrEl.ini".
        folder = dir.path().toStdString() + "/";
        SetExeFolderOverride(folder);
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(folder); // the pass memory lives under it
        // A fixed screen keeps the layout independent of the display of the machine that runs the
        // tests.
        krel::SetScreenOverride(krel::ScreenInfo{1280, 1024, 96, 96, QRect(0, 0, 1280, 1024)});
        // The virtual clock goes in before the application and the frame exist, so timers they
        // start are already driven by Advance and not by real time.
        krel::SetTimerBackend(&clock);
        // The opener yields no library, so no sound can come from one and the sink can match waves
        // with the built-in bytes it was filled with.
        SetSoundLibraryOpener([] { return std::unique_ptr<CSoundLibrary>(); });
        krel::SetSoundSink(&sink);
        app = std::make_unique<CCardGameApp>();
        app->m_nUserID = kOwnUser;
        app->m_nRoomID = 7;
        app->m_nTableNo = 3;
        app->m_nChairNo = kOwnChair;
        for (int c = 0; c < 6; ++c) {
            PLAYERINFO& p = app->m_Seats[c];
            std::memset(&p, 0, sizeof p);
            // The own chair gets user 1001 and the others 100 plus their chair, so no two seats
            // share a user number.
            p.nUserID = c == kOwnChair ? kOwnUser : 100 + c;
            p.nTableNo = 3;
            p.nChairNo = c;
            // The name field holds GBK text, so the UTF-8 name is converted and bounded by the
            // size of the field.
            krel::Utf8ToGbkField("P" + std::to_string(c), p.szUserName, sizeof p.szUserName);
        }
        frame = std::make_unique<CMainFrame>();
        ASSERT_TRUE(frame->Create());
        app->SetMainWindow(frame.get());
        frame->resize(1280, 1000);
        frame->show();
        view = frame->TableView();
        ASSERT_NE(view, nullptr);
        view->resize(1000, 760);
        // The cast gives null if the view's painter is of another type, and the assertion then
        // stops the set-up before Clock() could use the pointer.
        panels = dynamic_cast<krel::CSeatPanels*>(view->SeatPainter());
        ASSERT_NE(panels, nullptr);
        // Message boxes are answered with IDOK at once, since a real one would wait for a user and
        // block the test. A test that wants to read the texts installs its own runner over this
        // one.
        CGameApp::SetMessageDialogRunner([](MessageDialogParams&) { return IDOK; });
    }
    // Takes things down in the reverse order of use: the connection before the server, the main
    // window pointer before the frame, the frame before the application. The clock and the sink
    // are withdrawn only after the windows are gone, and must be withdrawn here because they are
    // members of the fixture and die with it.
    void TearDown() override {
        // Only tests that called Connect have a connection to close.
        if (connected) {
            Connection().Disconnect();
        }
        server.Stop();
        // Google Test runs TearDown even when an assertion in SetUp failed, so the application
        // object may not have been made yet.
        if (app) {
            app->SetMainWindow(nullptr);
        }
        frame.reset();
        app.reset();
        CGameApp::SetMessageDialogRunner({});
        krel::SetSoundSink(nullptr);
        SetSoundLibraryOpener({});
        krel::SetTimerBackend(nullptr);
        krel::SetScreenOverride(std::nullopt);
        // The process must leave the temporary folder before the QTemporaryDir member deletes it,
        // or it would be left with a working folder that no longer exists.
        std::filesystem::current_path(previousFolder);
        SetExeFolderOverride("");
    }

    krel::CTableState& State() { return app->GetTableState(); }
    CCardGameConnection& Connection() {
        // The cast result is dereferenced without a check, so the application's connection has to
        // be a CCardGameConnection.
        return *dynamic_cast<CCardGameConnection*>(app->GetConnection());
    }
    krel::CSeatClock& Clock() { return panels->Clock(); }
    // The server starts first because its port is asked for only afterwards. An ASSERT in a helper
    // like this one returns from the helper alone: the test is marked as failed but its body goes
    // on.
    void Connect() {
        ASSERT_TRUE(server.Start());
        Connection().SetCryptKey();
        ASSERT_TRUE(Connection().Connect("", "127.0.0.1", server.GetPort(), nullptr));
        // Set before the wait for the client, so that TearDown closes the connection even if that
        // wait fails.
        connected = true;
        ASSERT_TRUE(server.WaitClients(1));
    }
    // Every request the server has received (a latency report marks the end).
    std::vector<CTestGameServer::Request> Requests() {
        // Requests travel in order over one connection, so once the server has the latency report
        // it also has each request sent before it. Without this mark a test could count too early
        // and miss a request still on its way.
        EXPECT_TRUE(Connection().SendLatencyStats());
        CTestGameServer::Request mark;
        EXPECT_TRUE(server.WaitRequest(GR_REQ_LATENCY_STATS, &mark));
        std::vector<CTestGameServer::Request> out;
        for (const auto& r : server.GetRequests()) {
            // The marks of this and earlier calls are left out, so asking for the list never
            // changes the counts a test sees.
            if (r.id != GR_REQ_LATENCY_STATS) {
                out.push_back(r);
            }
        }
        return out;
    }
    // Returns the requests of one kind since the server started, not since the last call. Tests
    // therefore expect growing totals or subtract a count taken beforehand.
    std::vector<CTestGameServer::Request> RequestsOf(int id) {
        std::vector<CTestGameServer::Request> out;
        for (const auto& r : Requests()) {
            if (r.id == id) {
                out.push_back(r);
            }
        }
        return out;
    }
    // The own hand as the deal leaves it, in play with the turn at the own seat.
    void OwnTurn(const std::vector<CardId>& hand, int lead, int timeLeft = 25) {
        // The think time is set before the clock starts, because the turn runs on it: a test that
        // passes 3 sees the time-out after 3000 virtual milliseconds.
        State().m_TableInfo.nThinkSeconds = timeLeft;
        State().SetStatus(krel::TS_PLAYING | krel::TS_WAITING_THROW);
        std::array<CardId, krel::kHandSize> cards;
        // Unused places hold kNoCard and the hand fills the front. The copy below has no bound
        // check, so a hand may have at most kHandSize cards.
        cards.fill(krel::kNoCard);
        std::copy(hand.begin(), hand.end(), cards.begin());
        // The number of cards is kept in the seat record as well as in the card display, and the
        // two have to agree.
        State().m_TableInfo.SeatRecords[kOwnChair].byCardCount =
            static_cast<std::uint8_t>(hand.size());
        view->Cards().SetSeatHand(krel::kOwnView, static_cast<int>(hand.size()), cards);
        // Sorting comes before layout and drawing because CardPoint later reads the slots in their
        // painted order.
        view->Cards().SortHand();
        view->LayoutSeatPanels();
        Clock().Start(krel::kOwnView);
        // A lead of 1 means the own seat opens the trick, 0 that it follows a play, which the test
        // then puts down with TablePlay.
        Clock().SetMode(lead);
        Clock().m_bDriven = 1;
        Clock().m_bBeep = 1;
        view->StartClock();
        view->ShowActionButtons(1);
        view->EnableThrowButton();
        view->EnablePassButton();
        // Draws once, since some positions are only settled while painting, so that a test can
        // click and compare right away.
        view->OnDraw(nullptr);
    }
    // A play of another chair lying on the table.
    void TablePlay(int chair, const std::vector<CardId>& cards, int kind) {
        // Clears the old play first: a single laid after a pair would otherwise keep the pair's
        // second card.
        view->Cards().m_TablePlay.fill(krel::kNoCard);
        std::copy(cards.begin(), cards.end(), view->Cards().m_TablePlay.begin());
        // The tests use kind 1 for a single card and 2 for a pair.
        view->Cards().m_nTablePlayKind = kind;
        view->Cards().m_nTablePlayChair = chair;
        // Adds to the status that OwnTurn has set. OwnTurn replaces the whole status, so TablePlay
        // has to come after it, not before.
        State().AddStatus(krel::TS_WAITING_BEAT);
        std::array<CardId, krel::kHandSize> own;
        view->Cards().GetSeatCards(krel::kOwnView, own);
        view->Hint().AttachRoundState(view->Cards().RoundState());
        // The hint works from the play on the table and the own hand as it is at this moment,
        // which is a second reason to call OwnTurn first.
        view->Hint().Prepare(view->Cards().m_TablePlay, kind, own);
    }
    // Where a card of the own hand is painted (a point inside its visible part).
    QPoint CardPoint(CardId card) {
        krel::TableRect area;
        view->Cards().GetSeatCardRect(krel::kOwnView, area);
        const auto& row = view->Cards().m_HandSlots[krel::kOwnView];
        for (int i = 0; i < krel::kHandSize; ++i) {
            // Only painted slots count. Sorting, selecting or throwing can move a card, so the
            // point is worked out anew for each click instead of being kept.
            if (row[i].bShow && row[i].nCard == card) {
                return QPoint(area.left + row[i].nX + 5, area.top + row[i].nY + 40);
            }
        }
        // A missing card is reported as a failure without stopping the test, and the caller gets
        // the point (0, 0).
        ADD_FAILURE() << "card " << card << " not in hand";
        return {};
    }
    // The pointer moved over the view with no button down.
    void MoveTo(QPoint at) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), view->mapToGlobal(QPointF(at)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // sendEvent calls the view's handler directly and returns when it is done, so the hover
        // state can be checked on the next line.
        QApplication::sendEvent(view, &move);
    }
    void Click(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(view, button, Qt::NoModifier, at);
    }
    // Checks that the button can be pressed at all before clicking it. A disabled button ignores
    // the click, and the test would then fail later, far from the cause. Tests also rely on this
    // as a check that a button is on show.
    void Press(int id) {
        auto* button = qobject_cast<QPushButton*>(view->Control(id));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible()) << id;
        ASSERT_TRUE(button->isEnabled()) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    std::vector<CardId> Selected() {
        std::array<CardId, krel::kHandSize> out;
        const int n = view->Cards().GetSelectedCards(krel::kOwnView, out);
        std::vector<CardId> list(out.begin(), out.begin() + n);
        // Sorted by card code, so the result does not depend on the painted order. Expected lists
        // must be written in ascending code order too: the four cards of rank 4 are 4, 17, 30 and
        // 43.
        std::sort(list.begin(), list.end());
        return list;
    }
    // Reads the cards out of a throw request: the count is the int at byte 100 and the codes
    // follow from byte 104, four bytes each, so a pair sits at 104 and 108. IntAt gives 0 for a
    // body that is too short, which then reads as no cards. The result is sorted like that of
    // Selected.
    std::vector<CardId> ThrownCards(const CTestGameServer::Request& r) {
        std::vector<CardId> out;
        for (int i = 0; i < IntAt(r.body, 100); ++i) {
            out.push_back(IntAt(r.body, 104 + 4 * static_cast<std::size_t>(i)));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // Each blocked wait costs one real millisecond, however many virtual ones it stands for. That
    // gives the server's thread time to answer before the virtual wait runs out.
    PacedClock clock{std::chrono::microseconds(1000)};
    RecordingSink sink;
    QTemporaryDir dir;
    std::string folder;
    std::filesystem::path previousFolder;
    // Declared before the frame, so that even without the resets in TearDown the frame would be
    // destroyed first.
    std::unique_ptr<CCardGameApp> app;
    std::unique_ptr<CMainFrame> frame;
    // The view and the panels are borrowed from the frame and die with it. After a new frame is
    // made they have to be fetched again before use.
    krel::CTableView* view = nullptr;
    krel::CSeatPanels* panels = nullptr;
    CTestGameServer server;
    // Tells TearDown whether there is a connection to close.
    bool connected = false;
};

// ---- mouse and buttons ------------------------------------------------------------------

TEST_F(PlayFixture, ClicksSelectWhereTheCardsArePaintedWithTheSameFaceSetting) {
    // Four cards of one rank beside three single ones, so that selecting by rank and selecting by
    // card give different results.
    const std::vector<CardId> hand = {Card(4, 0), Card(4, 1), Card(4, 2), Card(4, 3),
                                      Card(7),    Card(9),    Card(11)};
    OwnTurn(hand, 1);
    // With this setting a click on an unselected card raises every card of its rank: clicking 17
    // selects 4, 17, 30 and 43.
    app->Settings().nSelectSame = 1;
    sink.played.clear();
    Click(CardPoint(Card(4, 1)));
    EXPECT_EQ(Selected(), (std::vector<CardId>{Card(4, 0), Card(4, 1), Card(4, 2), Card(4, 3)}));
    Click(CardPoint(Card(4, 1))); // a selected card: only it goes down
    EXPECT_EQ(Selected(), (std::vector<CardId>{Card(4, 0), Card(4, 2), Card(4, 3)}));
    // One sound for each click, although the first click raised four cards and the second lowered
    // one.
    EXPECT_EQ(sink.played, (std::vector<int>{29010, 29010}));
    app->Settings().nSelectSame = 0;
    Click(CardPoint(Card(9)));
    // Three cards were still raised from before, and with the setting off the click adds just the
    // one it hit.
    EXPECT_EQ(Selected().size(), 4u);
    // A right click between the cards clears; outside the hand too.
    krel::TableRect area;
    view->Cards().GetSeatCardRect(krel::kOwnView, area);
    // The point lies inside the hand's rectangle but on no card, which matters because a right
    // click on a card throws instead.
    Click(QPoint(area.right - 2, area.top + 2), Qt::RightButton);
    EXPECT_TRUE(Selected().empty());
    Click(CardPoint(Card(7)));
    Click(QPoint(5, 5), Qt::RightButton);
    EXPECT_TRUE(Selected().empty());
    EXPECT_FALSE(view->Control(krel::IDC_THROW)->isEnabled());
}

TEST_F(PlayFixture, SelectButtonsToggleTheirGroupsAndSortButtonsKeepTheSetting) {
    // Two single cards, one pair and one triple, so each select button has a group of its own to
    // find.
    const std::vector<CardId> hand = {Card(0),    Card(2, 0), Card(2, 1), Card(5, 0),
                                      Card(5, 1), Card(5, 2), Card(8)};
    OwnTurn(hand, 1);
    view->ShowSortButtons(1);
    EXPECT_TRUE(view->Control(krel::IDC_SORT_A)->isVisible());
    EXPECT_FALSE(view->Control(krel::IDC_SORT_B)->isVisible());
    Press(krel::IDC_SELECT_SINGLES);
    EXPECT_EQ(Selected(), (std::vector<CardId>{Card(0), Card(8)}));
    EXPECT_TRUE(view->Control(krel::IDC_THROW)->isEnabled() == false); // two singles: no play
    Press(krel::IDC_SELECT_PAIRS);
    // The pair replaces the two singles and is not added to them.
    EXPECT_EQ(Selected(), (std::vector<CardId>{Card(2, 0), Card(2, 1)}));
    // Pressing a different select button also resets the flag of the one used before, so the
    // singles' entry is 0 again.
    EXPECT_EQ(view->m_bSelectToggle, (std::array<int, 4>{0, 1, 0, 0}));
    EXPECT_TRUE(view->Control(krel::IDC_THROW)->isEnabled());
    Press(krel::IDC_SELECT_PAIRS); // the second press clears
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(view->m_bSelectToggle, (std::array<int, 4>{0, 0, 0, 0}));
    Press(krel::IDC_SELECT_TRIPLES);
    EXPECT_EQ(Selected(), (std::vector<CardId>{Card(5, 0), Card(5, 1), Card(5, 2)}));

    // Sorting keeps the selection with the cards and alternates 1075 and 1076.
    Press(krel::IDC_SORT_A);
    EXPECT_EQ(app->Settings().nSortFlag, 1);
    EXPECT_FALSE(view->Control(krel::IDC_SORT_A)->isVisible());
    EXPECT_TRUE(view->Control(krel::IDC_SORT_B)->isVisible());
    EXPECT_EQ(Selected(), (std::vector<CardId>{Card(5, 0), Card(5, 1), Card(5, 2)}));
    Press(krel::IDC_SORT_C);
    EXPECT_EQ(app->Settings().nSortFlag, 2);
    // Press insists on a visible button, so this also shows that sorting by the third button left
    // 1076 on display.
    Press(krel::IDC_SORT_B);
    EXPECT_EQ(app->Settings().nSortFlag, 0);
    EXPECT_TRUE(view->Control(krel::IDC_SORT_A)->isVisible());
    EXPECT_EQ(Selected(), (std::vector<CardId>{Card(5, 0), Card(5, 1), Card(5, 2)}));
}

TEST_F(PlayFixture, ActionButtonsFollowLeadAndTheNumberOfActivePlayers) {
    OwnTurn({Card(3), Card(6)}, 1);
    EXPECT_TRUE(view->Control(krel::IDC_THROW)->isVisible());
    EXPECT_TRUE(view->Control(krel::IDC_PASS)->isVisible());
    EXPECT_FALSE(view->Control(krel::IDC_HINT)->isVisible()); // leading: no hint
    // Without the hint the two buttons stand close together: in a view 1000 wide, the pass at 439
    // and the throw at 521.
    view->PlaceActionButtons(1);
    const int w = view->GetViewWidth();
    EXPECT_EQ(view->Control(krel::IDC_PASS)->x(), w / 2 - 61);
    EXPECT_EQ(view->Control(krel::IDC_THROW)->x(), w / 2 + 21);
    // With the hint they move apart to make room between them: in the same view, 389 and 571.
    view->PlaceActionButtons(0);
    EXPECT_EQ(view->Control(krel::IDC_PASS)->x(), w / 2 - 111);
    EXPECT_EQ(view->Control(krel::IDC_THROW)->x(), w / 2 + 71);
    EXPECT_EQ(view->Control(krel::IDC_THROW)->y(), view->GetViewHeight() - 232);

    // Following with six players: the pass button comes 1000 ms later; with four at once.
    Clock().SetMode(0);
    // Disabled by hand because OwnTurn has already called EnablePassButton. Otherwise the checks
    // below would not show what this call does.
    view->Control(krel::IDC_PASS)->setEnabled(false);
    view->m_Flags.m_nActivePlayers = 6;
    view->EnablePassButton();
    EXPECT_FALSE(view->Control(krel::IDC_PASS)->isEnabled());
    // 999 ms and then 1 ms pin the delay to exactly 1000.
    clock.Advance(999);
    EXPECT_FALSE(view->Control(krel::IDC_PASS)->isEnabled());
    clock.Advance(1);
    EXPECT_TRUE(view->Control(krel::IDC_PASS)->isEnabled());
    view->Control(krel::IDC_PASS)->setEnabled(false);
    view->m_Flags.m_nActivePlayers = 4;
    view->EnablePassButton();
    EXPECT_TRUE(view->Control(krel::IDC_PASS)->isEnabled());
}

TEST_F(PlayFixture, ARestingPointerOverABigGroupShowsItsCountForAWhile) {
    // Two rows of cards: 50, with six threes and six twos at the two ends.
    std::vector<CardId> hand;
    // The suit runs 0 to 3 and starts over in the next deck, so the six cards of each rank are
    // four from deck 0 and two from deck 1.
    for (int i = 0; i < 6; ++i) {
        hand.push_back(Card(12, i % 4, i / 4));
        hand.push_back(Card(0, i % 4, i / 4));
    }
    for (int i = 0; i < 38; ++i) {
        // The filling cards keep to ranks 1 to 10, so none of them joins the groups of rank 0 and
        // rank 12 whose count is checked.
        hand.push_back(Card(1 + i % 10, i % 4, 2 + i / 40));
    }
    OwnTurn(hand, 1);
    // The rest of the test needs a hand that really breaks into two rows.
    ASSERT_GT(view->Cards().CountSeatCards(krel::kOwnView), view->Cards().m_nRowCards);
    // A flat colour stands in for the note's picture, so a single pixel tells whether the note is
    // on the screen.
    view->m_hbmNote = QImage(50, 30, QImage::Format_RGB32);
    view->m_hbmNote.fill(qRgb(10, 200, 250));
    const auto& row = view->Cards().m_HandSlots[krel::kOwnView];
    // The second painted card is in the front group whichever end of the ranks is painted first,
    // and both end groups have six cards.
    const int slot = view->Cards().FirstShown(krel::kOwnView) + 1; // in the front group
    krel::TableRect area;
    view->Cards().GetSeatCardRect(krel::kOwnView, area);
    const QPoint on(area.left + row[slot].nX + 4, area.top + row[slot].nY + 5);
    MoveTo(on);
    EXPECT_EQ(view->m_nCursorMode, 1);
    EXPECT_EQ(view->m_nHoverSlot, slot);
    clock.Advance(499);
    EXPECT_TRUE(view->m_rcHoverNote.isEmpty());
    clock.Advance(1);
    // The note starts 15 pixels left of the card and 30 above it. Being 30 high, it ends just
    // where the card's top edge begins.
    const QRect note(area.left + row[slot].nX - 15, area.top + row[slot].nY - 30, 50, 30);
    EXPECT_EQ(view->m_rcHoverNote, note);
    EXPECT_EQ(view->m_nHoverNoteCount, 6);
    // The mask drops the alpha byte, so only the colours are compared.
    EXPECT_EQ(view->Snapshot().pixel(note.right() - 2, note.bottom() - 2) & 0xFFFFFF,
              qRgb(10, 200, 250) & 0xFFFFFF);
    // The note stays for 1500 ms once shown. The pixel read afterwards is near its top, above the
    // card, where the table must show again.
    clock.Advance(1500);
    EXPECT_TRUE(view->m_rcHoverNote.isEmpty());
    EXPECT_NE(view->Snapshot().pixel(note.right() - 2, note.top() + 2) & 0xFFFFFF,
              qRgb(10, 200, 250) & 0xFFFFFF);
    // Leaving the hand forgets the card.
    MoveTo(QPoint(5, 5));
    EXPECT_EQ(view->m_nCursorMode, 0);
    EXPECT_EQ(view->m_nHoverSlot, -1);
}

TEST_F(PlayFixture, AnOnlookerAsksToSeeTheHandAndItsClicksChangeNothing) {
    Connect();
    OwnTurn({Card(3), Card(6), Card(9)}, 1);
    view->Cards().SetFaceUpAll(krel::kOwnView, 1); // the watched hand lies face down
    app->m_bLookOn = 1;
    // OwnTurn does not bring up this button, so the test shows and enables it itself.
    view->Control(krel::IDC_LOOKCARD)->show();
    view->Control(krel::IDC_LOOKCARD)->setEnabled(true);
    Press(krel::IDC_LOOKCARD);
    EXPECT_EQ(RequestsOf(REQ_ID_KANPAI_ASK).size(), 1u);
    EXPECT_FALSE(view->Control(krel::IDC_LOOKCARD)->isEnabled());
    // After a request the button stays locked for exactly 15 seconds, which limits how often the
    // player can be asked.
    clock.Advance(14999);
    EXPECT_FALSE(view->Control(krel::IDC_LOOKCARD)->isEnabled());
    clock.Advance(1);
    EXPECT_TRUE(view->Control(krel::IDC_LOOKCARD)->isEnabled());
    // A left click on the watched hand selects nothing.
    Click(CardPoint(Card(6)));
    EXPECT_TRUE(Selected().empty());
    app->m_bLookOn = 0;
}

TEST_F(PlayFixture, TheTributeButtonWaitsForTheStrongestCardsInTheirNumber) {
    Connect();
    // A script names the kind of answer, its id, its body and a delay in milliseconds: here id 10
    // with an empty body, at once.
    server.SetScript(REQ_ID_JINGONG, {Script::Reply, 10, {}, 0});
    OwnTurn({Card(2), Card(6), Card(9), Card(12)}, 1);
    // OwnTurn has left the status of a turn to throw, so the tribute phase must be set after it.
    State().SetStatus(krel::TS_PLAYING | krel::TS_WAITING_JINGGONG);
    // One card is due, and of this hand only Card(12) will do.
    view->m_nTributeCount = 1;
    view->Control(krel::IDC_TRIBUTE)->show();
    view->Control(krel::IDC_TRIBUTE)->setEnabled(false);
    Click(CardPoint(Card(9))); // not the strongest
    EXPECT_FALSE(view->Control(krel::IDC_TRIBUTE)->isEnabled());
    // The second click on the same card lowers it again, leaving the selection empty for the next
    // try.
    Click(CardPoint(Card(9)));
    Click(CardPoint(Card(12))); // the two
    EXPECT_TRUE(view->Control(krel::IDC_TRIBUTE)->isEnabled());
    Click(CardPoint(Card(6))); // two cards: too many
    EXPECT_FALSE(view->Control(krel::IDC_TRIBUTE)->isEnabled());
    Click(CardPoint(Card(6)));
    Press(krel::IDC_TRIBUTE);
    const auto sent = RequestsOf(REQ_ID_JINGONG);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(view->Control(krel::IDC_TRIBUTE)->isVisible());
    EXPECT_TRUE(Selected().empty());

    // The return: the button counts the cards of the current group.
    State().SetStatus(krel::TS_PLAYING | krel::TS_WAITING_HUANGONG);
    view->m_nReturnGroupCount = 2;
    view->Control(krel::IDC_RETURN)->show();
    Click(CardPoint(Card(2)));
    EXPECT_FALSE(view->Control(krel::IDC_RETURN)->isEnabled());
    // Here only the number counts: ranks 2 and 6 are accepted though stronger cards are in the
    // hand.
    Click(CardPoint(Card(6)));
    EXPECT_TRUE(view->Control(krel::IDC_RETURN)->isEnabled());
    // A right click between the cards clears them and disables it again.
    krel::TableRect area;
    view->Cards().GetSeatCardRect(krel::kOwnView, area);
    Click(QPoint(area.right - 2, area.top + 2), Qt::RightButton);
    EXPECT_TRUE(Selected().empty());
    EXPECT_FALSE(view->Control(krel::IDC_RETURN)->isEnabled());
}

// ---- throw, pass and hint against the server --------------------------------------------

TEST_F(PlayFixture, ThrowAndPassSendTheirRequestsAndMoveTheClock) {
    Connect();
    OwnTurn({Card(3, 0), Card(3, 1), Card(6), Card(9), Card(12)}, 1);
    // A throw with the right button on a card; the server names chair 3 next.
    server.SetScript(REQ_ID_THROW_CARDS, {Script::Reply, 10, Body(8, {{0, 3}, {4, 0}}), 0});
    // Each click raises one card only because the same-face setting is off. With it on, the first
    // click would raise both and the second would lower one again.
    Click(CardPoint(Card(3, 0)));
    Click(CardPoint(Card(3, 1)));
    sink.played.clear();
    // A right click on a card throws what is selected, unlike one between the cards, which clears
    // the selection.
    Click(CardPoint(Card(3, 1)), Qt::RightButton);
    auto throws = RequestsOf(REQ_ID_THROW_CARDS);
    ASSERT_EQ(throws.size(), 1u);
    EXPECT_EQ(ThrownCards(throws[0]), (std::vector<CardId>{Card(3, 0), Card(3, 1)}));
    // Two of the five cards have moved from the hand to the play area in front of the seat.
    EXPECT_EQ(view->Cards().CountSeatCards(krel::kOwnView), 3);
    EXPECT_EQ(view->Cards().CountPlayCards(krel::kOwnView), 2);
    EXPECT_EQ(Clock().GetSeat(), krel::ChairToView(3));
    EXPECT_FALSE(view->Control(krel::IDC_THROW)->isVisible());
    EXPECT_EQ(sink.played, (std::vector<int>{krel::sound::kPlaySmall}));

    // The turn comes back following a single: the hint gives the candidates in turn.
    OwnTurn({Card(6), Card(9), Card(12)}, 0);
    TablePlay(3, {Card(7, 2)}, 1);
    // Called again because OwnTurn showed the buttons before there was a play on the table to
    // beat.
    view->ShowActionButtons(1);
    EXPECT_TRUE(view->Control(krel::IDC_HINT)->isVisible());
    Press(krel::IDC_HINT);
    EXPECT_EQ(Selected(), (std::vector<CardId>{Card(9)}));
    Press(krel::IDC_HINT);
    EXPECT_EQ(Selected(), (std::vector<CardId>{Card(12)}));
    // Only ranks 9 and 12 beat the 7 on the table, so the third press comes back to the first
    // candidate.
    Press(krel::IDC_HINT);
    EXPECT_EQ(Selected(), (std::vector<CardId>{Card(9)}));
    // A pass with the button: 223000, the click and the pass sound, BITSET0 "1".
    server.SetScript(REQ_ID_PASS_CARDS, {Script::Reply, 10, Body(8, {{0, 4}, {4, 0}}), 0});
    sink.played.clear();
    Press(krel::IDC_PASS);
    EXPECT_EQ(RequestsOf(REQ_ID_PASS_CARDS).size(), 1u);
    EXPECT_EQ(sink.played, (std::vector<int>{krel::sound::kClick, krel::sound::kPass}));
    EXPECT_EQ(Clock().GetSeat(), krel::ChairToView(4));
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(krel::ReadProfileString("GAMESET", "BITSET0", "", folder + "krel/KrEl.ini"), "1");
    // The server checks the bodies it receives, and an empty list means that it accepted the form
    // of each one.
    EXPECT_TRUE(server.GetBodyErrors().empty());
}

TEST_F(PlayFixture, ACorrectedThrowIsThrownOnceMoreWithTheServersCards) {
    Connect();
    OwnTurn({Card(3, 0), Card(3, 1), Card(6), Card(9)}, 1);
    // The server corrects to the single six, then accepts.
    Bytes correction = Body(24, {{16, 1}, {20, Card(6)}});
    server.SetScript(REQ_ID_THROW_CARDS, {Script::Reply, GR_RES_THROW_CORRECTED, correction, 0});
    int throwsSeen = 0;
    // The first throw must still be answered with the correction. Once the observer has seen it,
    // the script is changed so that the second is accepted, as a lasting correction would come
    // back for each new throw.
    server.SetRequestObserver([&](const CTestGameServer::Request& r) {
        if (r.id == REQ_ID_THROW_CARDS && ++throwsSeen == 1) {
            server.SetScript(REQ_ID_THROW_CARDS, {Script::Reply, 10, Body(8, {{0, 3}, {4, 0}}), 0});
        }
    });
    Click(CardPoint(Card(9)));
    Press(krel::IDC_THROW);
    const auto throws = RequestsOf(REQ_ID_THROW_CARDS);
    ASSERT_EQ(throws.size(), 2u);
    EXPECT_EQ(ThrownCards(throws[0]), (std::vector<CardId>{Card(9)}));
    EXPECT_EQ(ThrownCards(throws[1]), (std::vector<CardId>{Card(6)}));
    // Of four cards only the server's one has left the hand: the rejected throw took nothing away.
    EXPECT_EQ(view->Cards().CountSeatCards(krel::kOwnView), 3);
}

TEST_F(PlayFixture, ClicksAndTimersDuringTheWaitForAnAnswerSendNothingTwice) {
    Connect();
    OwnTurn({Card(3), Card(6), Card(9)}, 1);
    // The answer comes late; meanwhile the throw button, the right button and the
    // automatic play are all used.
    server.SetScript(REQ_ID_THROW_CARDS, {Script::Reply, 10, Body(8, {{0, 3}, {4, 0}}), 300});
    Click(CardPoint(Card(6)));
    const std::int64_t start = clock.NowMs();
    // This has to be scheduled before Press, which is still waiting for the late answer when the
    // moment comes. The four calls then run inside that wait, 40 ms in, well before the answer at
    // 300 ms.
    clock.At(start + 40, [&] {
        view->OnThrowButton();
        view->OnRButtonDown(CardPoint(Card(6)));
        view->AutoPlayStep();
        view->OnTurnTimeout();
    });
    Press(krel::IDC_THROW);
    EXPECT_EQ(RequestsOf(REQ_ID_THROW_CARDS).size(), 1u);
    // The time-out called during the wait must not turn into a pass either.
    EXPECT_EQ(RequestsOf(REQ_ID_PASS_CARDS).size(), 0u);
}

TEST_F(PlayFixture, TheStartButtonSendsTheReadyRecordAndMarksTheOwnSeat) {
    Connect();
    view->Control(krel::IDC_START)->show();
    sink.played.clear();
    Press(krel::IDC_START);
    const auto ready = RequestsOf(GR_REQ_READY);
    ASSERT_EQ(ready.size(), 1u);
    // IntAt reads missing bytes as 0, so the length is checked first to keep the failures below
    // easy to tell apart.
    ASSERT_GE(ready[0].body.size(), 16u);
    // The record starts with user, room, table and chair, all taken from the values set in SetUp.
    EXPECT_EQ(IntAt(ready[0].body, 0), kOwnUser);
    EXPECT_EQ(IntAt(ready[0].body, 4), 7);
    EXPECT_EQ(IntAt(ready[0].body, 8), 3);
    EXPECT_EQ(IntAt(ready[0].body, 12), kOwnChair);
    EXPECT_FALSE(view->Control(krel::IDC_START)->isVisible());
    EXPECT_EQ(panels->Seat(krel::kOwnView).bReady, 1);
    EXPECT_EQ(sink.played, (std::vector<int>{krel::sound::kClick}));
    // Once the game is over for this player nothing more is sent.
    view->StopPlaying();
    // Called directly because the button is hidden by now and Press would refuse it.
    view->OnReady();
    EXPECT_EQ(RequestsOf(GR_REQ_READY).size(), 1u);
}

TEST_F(PlayFixture, TheOwnTurnsSoundsComeInOrderAndTheSilenceSettingsKeepThemQuiet) {
    Connect();
    server.SetScript(REQ_ID_THROW_CARDS, {Script::Reply, 10, Body(8, {{0, 3}, {4, 0}}), 0});
    server.SetScript(REQ_ID_PASS_CARDS, {Script::Reply, 10, Body(8, {{0, 3}, {4, 0}}), 0});
    struct Case {
        int silence;
        int silenceForPass;
        std::vector<int> heard;
    };
    // In order: the click on the card, the throw, the beeps for 3, 2 and 1 seconds, the click of
    // the pass button and the pass itself. The throw button adds no click of its own.
    const std::vector<int> all = {29010, 2001, 29003, 29002, 29001, 29010, 2012};
    // The setting for passes removes only the last sound, the general one removes them all.
    for (const Case& c :
         {Case{0, 0, all}, Case{0, 1, {29010, 2001, 29003, 29002, 29001, 29010}}, Case{1, 0, {}}}) {
        app->Settings().nSilence = c.silence;
        app->Settings().nSilenceForPass = c.silenceForPass;
        OwnTurn({Card(3), Card(6), Card(9)}, 1);
        sink.played.clear();
        Click(CardPoint(Card(6)));
        Press(krel::IDC_THROW);
        // The next turn: the last seconds beep, then a pass with the button.
        OwnTurn({Card(3), Card(9)}, 0, 4);
        TablePlay(3, {Card(7)}, 1);
        // From 4 seconds this leaves one on the clock, so the pass comes from the button and not
        // from the time-out.
        clock.Advance(3000);
        Press(krel::IDC_PASS);
        EXPECT_EQ(sink.played, c.heard) << c.silence << c.silenceForPass;
    }
}

// ---- the turn clock, time-outs and automatic play ---------------------------------------

TEST_F(PlayFixture, TheClockBeepsItsLastSecondsOnlyAtTheOwnSeat) {
    OwnTurn({Card(3)}, 0, 9);
    view->m_Flags.m_nActivePlayers = 6;
    Clock().Start(krel::ChairToView(4)); // another seat
    Clock().SetSeconds(9);
    sink.played.clear();
    // The clock of another seat counts down the same way, from 9 to 1, but without a sound.
    clock.Advance(8000);
    EXPECT_TRUE(sink.played.empty());
    EXPECT_EQ(Clock().m_nSeconds, 1);
    Clock().Start(krel::kOwnView);
    Clock().SetSeconds(9);
    State().m_TableInfo.nAutoPlayLimit = 0;
    clock.Advance(8000);
    // The seconds 8 and 7 go by silently and the beeps start at 6. Stopping at 1 keeps the
    // time-out out of the list.
    EXPECT_EQ(sink.played, (std::vector<int>{29006, 29005, 29004, 29003, 29002, 29001}));
    EXPECT_EQ(Clock().m_nSeconds, 1);
}

TEST_F(PlayFixture, AnotherSeatsTimeOutChecksItForBeingOfflineAndReportsIt) {
    Connect();
    OwnTurn({Card(3)}, 0);
    // The clock and the panels number seats as seen from the own one, while requests carry chairs,
    // so the two must be converted and not mixed.
    const int view3 = krel::ChairToView(3);
    Clock().Start(view3);
    Clock().SetSeconds(2);
    clock.Advance(2000);
    EXPECT_EQ(view->m_nOfflineSeat, view3);
    clock.Advance(3000); // still its turn: 99 more seconds (the same tick may take one)
    EXPECT_GE(Clock().m_nSeconds, 98);
    clock.Advance(98999);
    EXPECT_TRUE(RequestsOf(REQ_ID_OFFLINE_TIMEOUT).empty());
    // The report goes out only when the 99 extra seconds are fully used: 98999 ms send nothing,
    // one more sends it.
    clock.Advance(1);
    const auto reports = RequestsOf(REQ_ID_OFFLINE_TIMEOUT);
    ASSERT_EQ(reports.size(), 1u);
    // The report names the chair, not its place in the view.
    EXPECT_EQ(IntAt(reports[0].body, 20), 3);

    // A seat that plays within the three seconds is left alone.
    Clock().Start(view3);
    Clock().SetSeconds(1);
    clock.Advance(1000);
    // The turn moves on within the three seconds, so the pending check finds nothing to do and
    // must not stretch the new seat's clock to 99.
    Clock().Start(krel::ChairToView(4));
    clock.Advance(3000);
    EXPECT_NE(Clock().m_nSeconds, 99);
    EXPECT_FALSE(view->IsTimerRunning(59));
}

TEST_F(PlayFixture, TheOwnTimeOutPlaysOnceAndAutomaticPlayTakesOverUntilAClick) {
    Connect();
    State().m_TableInfo.nAutoPlayLimit = 3;
    State().m_TableInfo.bTakeOver = 1;
    // Following a single seven with a nine and a jack: the time-out passes.
    OwnTurn({Card(6), Card(8), Card(10)}, 0, 3);
    TablePlay(3, {Card(4)}, 1);
    server.SetScript(REQ_ID_PASS_CARDS, {Script::Reply, 10, Body(8, {{0, 3}, {4, 0}}), 0});
    server.SetScript(REQ_ID_THROW_CARDS, {Script::Reply, 10, Body(8, {{0, 3}, {4, 0}}), 0});
    // Rank 6 would beat the 4 on the table, yet the time-out passes: it does not look for a play
    // when following.
    clock.Advance(3000);
    EXPECT_EQ(RequestsOf(REQ_ID_PASS_CARDS).size(), 1u);
    EXPECT_EQ(State().m_nAutoPlayCount, 1);
    // The count switched automatic play on: 1091 replaces 1086 and the server knows.
    EXPECT_EQ(view->m_bAutoPlay, 1);
    EXPECT_TRUE(view->Control(krel::IDC_AUTO_OFF)->isVisible());
    EXPECT_FALSE(view->Control(krel::IDC_AUTO_ON)->isVisible());
    EXPECT_EQ(RequestsOf(REQ_ID_AUTOPLAY_ON).size(), 1u);
    // The same turn's clock running out again sends nothing more.
    Clock().Start(krel::ChairToView(3));
    clock.Advance(100);
    EXPECT_EQ(RequestsOf(REQ_ID_PASS_CARDS).size(), 1u);

    // Automatic play: the next turn, against the other side, beats with the hint's cards.
    OwnTurn({Card(6), Card(8), Card(10)}, 0);
    TablePlay(3, {Card(7)}, 1);
    // Long enough for the short pause before an automatic play, and far less than the 25 seconds
    // of the turn, so a request now cannot come from a time-out.
    clock.Advance(1500);
    auto throws = RequestsOf(REQ_ID_THROW_CARDS);
    ASSERT_EQ(throws.size(), 1u);
    // Against a 7 the hand offers 8 and 10, and automatic play takes the lowest that wins.
    EXPECT_EQ(ThrownCards(throws[0]), (std::vector<CardId>{Card(8)}));
    // Leading: the lowest cards.
    OwnTurn({Card(6), Card(10)}, 1);
    clock.Advance(1500);
    throws = RequestsOf(REQ_ID_THROW_CARDS);
    ASSERT_EQ(throws.size(), 2u);
    EXPECT_EQ(ThrownCards(throws[1]), (std::vector<CardId>{Card(6)}));
    // A play of the own side (chair 4 with the own chair 2): a pass unless all can go.
    OwnTurn({Card(10), Card(11)}, 0);
    TablePlay(4, {Card(2)}, 1);
    clock.Advance(1500);
    // Both cards would beat the 2, but it belongs to the own side, so a second pass is added to
    // the one from the time-out.
    EXPECT_EQ(RequestsOf(REQ_ID_PASS_CARDS).size(), 2u);

    // A click takes the seat back: no more automatic plays.
    OwnTurn({Card(10), Card(11)}, 0);
    TablePlay(3, {Card(2)}, 1);
    // The point is on no card: a click anywhere in the view is enough to end automatic play.
    Click(QPoint(5, 5));
    EXPECT_EQ(view->m_bAutoPlay, 0);
    EXPECT_EQ(RequestsOf(REQ_ID_AUTOPLAY_OFF).size(), 2u); // one at the count, one now
    // The same wait that was enough for an automatic play in each turn above now has to bring no
    // request.
    clock.Advance(1500);
    EXPECT_EQ(RequestsOf(REQ_ID_THROW_CARDS).size(), 2u);
    EXPECT_EQ(RequestsOf(REQ_ID_PASS_CARDS).size(), 2u);
    EXPECT_TRUE(server.GetBodyErrors().empty());
}

TEST_F(PlayFixture, TheOwnTimeOutLeadsTheLastCardFollowsOrPassesAndKeepsTheMustPlayRule) {
    Connect();
    server.SetScript(REQ_ID_PASS_CARDS, {Script::Reply, 10, Body(8, {{0, 3}, {4, 0}}), 0});
    server.SetScript(REQ_ID_THROW_CARDS, {Script::Reply, 10, Body(8, {{0, 3}, {4, 0}}), 0});
    State().m_TableInfo.nAutoPlayLimit = 0; // no counting here
    // One time-out: how the turn stands beforehand and which requests it must add.
    struct Case {
        const char* what;
        int lead;
        int mustPlay;
        std::vector<CardId> table; // a single on the table when following
        int throws;                // requests of each kind after the time-out
        int passes;
        bool lastCard; // the throw is the hand's last painted card
    };
    const std::vector<CardId> hand = {Card(3), Card(6), Card(9)};
    const std::vector<Case> cases = {
        {"lead", 1, 0, {}, 1, 0, true},
        {"follow", 0, 0, {Card(5)}, 0, 1, false},
        {"must play, nothing beats", 0, 1, {Card(11)}, 0, 1, false},
    };
    for (const Case& c : cases) {
        // The server keeps its list across the cases, so each one is judged by what it adds.
        const std::size_t throwsBefore = RequestsOf(REQ_ID_THROW_CARDS).size();
        const std::size_t passesBefore = RequestsOf(REQ_ID_PASS_CARDS).size();
        view->m_Flags.m_bMustPlay = c.mustPlay;
        view->m_Flags.m_bMustPlayStarted = 0;
        OwnTurn(hand, c.lead, 1);
        if (!c.table.empty()) {
            TablePlay(3, c.table, 1);
        }
        const auto& row = view->Cards().m_HandSlots[krel::kOwnView];
        // Read before the time-out, because the card leaves the hand when it is thrown.
        const CardId last =
            row[static_cast<std::size_t>(view->Cards().LastShown(krel::kOwnView))].nCard;
        clock.Advance(1000);
        const auto throws = RequestsOf(REQ_ID_THROW_CARDS);
        EXPECT_EQ(throws.size() - throwsBefore, static_cast<std::size_t>(c.throws)) << c.what;
        EXPECT_EQ(RequestsOf(REQ_ID_PASS_CARDS).size() - passesBefore,
                  static_cast<std::size_t>(c.passes))
            << c.what;
        if (c.lastCard && !throws.empty()) {
            EXPECT_EQ(ThrownCards(throws.back()), (std::vector<CardId>{last})) << c.what;
        }
        if (c.mustPlay && c.passes == 1) {
            // The pass ends the rule; the request says so.
            EXPECT_EQ(view->m_Flags.m_bMustPlay, 0) << c.what;
            EXPECT_EQ(IntAt(RequestsOf(REQ_ID_PASS_CARDS).back().body, 92), 5) << c.what;
        }
    }
    view->m_Flags.m_bMustPlay = 0;
}

TEST_F(PlayFixture, TheLimitOfAutomaticPlaysWarnsAndThenTheSystemTakesTheSeatOver) {
    Connect();
    std::vector<std::string> boxes;
    // Keeps the text of each box and answers as the fixture's runner does, so the game goes on
    // without waiting.
    CGameApp::SetMessageDialogRunner([&](MessageDialogParams& p) {
        boxes.push_back(p.text);
        return IDOK;
    });
    server.SetScript(REQ_ID_PASS_CARDS, {Script::Reply, 10, Body(8, {{0, 3}, {4, 0}}), 0});
    // With a limit of 2 the first time-out brings the warning and the second the take-over.
    State().m_TableInfo.nAutoPlayLimit = 2;
    State().m_TableInfo.bTakeOver = 1;
    State().m_TableInfo.nAfterPlaySeconds = 4;
    for (int turn = 0; turn < 2; ++turn) {
        // Each time-out switches automatic play on. Without this click the second turn would be
        // played automatically and never reach its time-out.
        Click(QPoint(5, 5)); // automatic play off again: the seat is the player's
        OwnTurn({Card(6), Card(8)}, 0, 2);
        TablePlay(3, {Card(11)}, 1);
        clock.Advance(2000);
    }
    EXPECT_EQ(RequestsOf(REQ_ID_PASS_CARDS).size(), 2u);
    ASSERT_EQ(boxes.size(), 1u); // the warning at the count before the limit
    EXPECT_NE(boxes[0].find("系统将接管牌局"), std::string::npos);
    EXPECT_EQ(Clock().m_bTakeOver, 1);
    // From now on the own turn runs on the after-play seconds.
    Clock().Start(krel::kOwnView);
    Clock().SetSeconds(25);
    // Cuts the 25 seconds just set down to the 4 after-play seconds, since the seat is now marked
    // as taken over.
    view->ApplyTakeOverTime();
    EXPECT_EQ(Clock().m_nSeconds, 4);
}

TEST_F(PlayFixture, TheAutomaticPassOfAHopelessHandIsSkippedOnceItsTurnHasPassed) {
    Connect();
    server.SetScript(REQ_ID_PASS_CARDS, {Script::Reply, 10, Body(8, {{0, 3}, {4, 0}}), 0});
    OwnTurn({Card(6)}, 0);
    TablePlay(3, {Card(4, 0), Card(4, 1)}, 2);
    view->Cards().ScheduleAutoPass(); // one card against a pair
    // The flag is up as soon as the pass is scheduled, while the request itself follows within 100
    // ms.
    EXPECT_EQ(view->m_Flags.m_bAutoPassing, 1);
    clock.Advance(100);
    const auto passes = RequestsOf(REQ_ID_PASS_CARDS);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(IntAt(passes[0].body, 80), 1); // the automatic flag
    // Scheduled in one turn, due in the next: nothing.
    OwnTurn({Card(6)}, 0);
    TablePlay(3, {Card(4, 0), Card(4, 1)}, 2);
    view->Cards().ScheduleAutoPass();
    // The seat is the same as before, so the pending pass has to tell one turn from another and
    // not just look at whose turn it is.
    Clock().Start(krel::kOwnView); // a new turn at the own seat before it falls due
    clock.Advance(100);
    EXPECT_EQ(RequestsOf(REQ_ID_PASS_CARDS).size(), 1u);
}

TEST_F(PlayFixture, PhaseClocksAndGuardsSendTheirTimeOutsOnce) {
    Connect();
    // The 99-second decision clock of a chair: one REQ_SeatClockTimeout, then the set-up.
    view->m_nDecisionChair = 4;
    Clock().StartFor(krel::ChairToView(4), 3);
    // The timer ticks once a second, so three ticks use up the three seconds of the clock.
    view->SetTimer(krel::kDecisionClockTimer, 1000);
    clock.Advance(3000);
    EXPECT_EQ(RequestsOf(REQ_ID_SEATCLOCK_TIMEOUT).size(), 1u);
    EXPECT_TRUE(view->IsTimerRunning(krel::kStatusSetupTimer));
    // Further ticks after the clock has run out must not send the request again.
    clock.Advance(5000);
    EXPECT_EQ(RequestsOf(REQ_ID_SEATCLOCK_TIMEOUT).size(), 1u);
    view->KillTimer(krel::kDecisionClockTimer);

    // A wait clock running out hands over to the set-up: state 2, timer 9.
    State().SetStatus(krel::TS_PLAYING | krel::TS_WAITING_SHOW);
    Clock().StartFor(krel::kOwnView, 2);
    view->m_Flags.m_nSetupState = 1;
    view->SetTimer(krel::kWaitClockTimer, 1000);
    clock.Advance(1000);
    EXPECT_EQ(Clock().m_nSeconds, 1);
    EXPECT_TRUE(view->IsTimerRunning(krel::kWaitClockTimer));
    EXPECT_FALSE(view->IsTimerRunning(krel::kStatusSetupTimer));
    clock.Advance(1000);
    EXPECT_EQ(view->m_Flags.m_nSetupState, 2);
    EXPECT_FALSE(view->IsTimerRunning(krel::kWaitClockTimer));
    EXPECT_TRUE(view->IsTimerRunning(krel::kStatusSetupTimer));
    view->KillTimer(krel::kStatusSetupTimer); // the set-up itself is the round flow's
    // Pairs a guard timer with the status bit of the phase it watches.
    struct Guard {
        int timer;
        std::uint32_t flag;
    };
    // Each guard sends one REQ_TributeTimeout while its phase lasts, none after it.
    for (const Guard& g : {Guard{krel::kTributeGuardTimer, krel::TS_WAITING_JINGGONG},
                           Guard{krel::kReturnGuardTimer, krel::TS_WAITING_HUANGONG},
                           Guard{krel::kDeclareGuardTimer, krel::TS_WAITING_XUANDIAN}}) {
        // The three guards send the same kind of request, so each is measured from the count
        // before it.
        const std::size_t before = RequestsOf(REQ_ID_TRIBUTE_TIMEOUT).size();
        State().SetStatus(krel::TS_PLAYING | g.flag);
        view->SetTimer(g.timer, 40000);
        clock.Advance(39999);
        EXPECT_EQ(RequestsOf(REQ_ID_TRIBUTE_TIMEOUT).size(), before) << g.timer;
        clock.Advance(1);
        EXPECT_EQ(RequestsOf(REQ_ID_TRIBUTE_TIMEOUT).size(), before + 1) << g.timer;
        // Two more full periods pass with the phase still on, so a guard that repeated itself
        // would show here.
        clock.Advance(80000);
        EXPECT_EQ(RequestsOf(REQ_ID_TRIBUTE_TIMEOUT).size(), before + 1) << g.timer;
        // The same timer with the phase bit gone: it falls due and must find nothing left to
        // guard.
        State().SetStatus(krel::TS_PLAYING);
        view->SetTimer(g.timer, 40000);
        clock.Advance(40000);
        EXPECT_EQ(RequestsOf(REQ_ID_TRIBUTE_TIMEOUT).size(), before + 1) << g.timer;
    }
    EXPECT_TRUE(server.GetBodyErrors().empty());
}

TEST_F(PlayFixture, APlayForTheNextChairIsPassedOnlyWhileItsTurnStands) {
    Connect();
    OwnTurn({Card(3)}, 0);
    // The chair after the own one is on turn and stalls.
    Clock().Start(0);
    view->SetTimer(krel::kPassForNextTimer, 5000);
    clock.Advance(5000);
    auto passes = RequestsOf(REQ_ID_PASS_CARDS);
    ASSERT_EQ(passes.size(), 1u);
    // The int at byte 12 is the chair the pass is made for, here the stalled one instead of the
    // own chair.
    EXPECT_EQ(IntAt(passes[0].body, 12), krel::ViewToChair(0)); // on that chair's behalf
    // The turn moved on before the five seconds: nothing.
    view->SetTimer(krel::kPassForNextTimer, 5000);
    Clock().Start(1);
    clock.Advance(5000);
    EXPECT_EQ(RequestsOf(REQ_ID_PASS_CARDS).size(), 1u);
}

TEST_F(PlayFixture, TheShowAnswersSendTheirChoiceAndCloseTheQuestion) {
    Connect();
    // One answer to one of the two questions: its pair of buttons, the request it sends and which
    // button is pressed.
    struct Case {
        int yes;
        int no;
        int request;
        bool answerYes;
    };
    for (const Case& c : {Case{krel::IDC_SHOW, krel::IDC_NOSHOW, REQ_ID_JIAOPAI, true},
                          Case{krel::IDC_SHOW, krel::IDC_NOSHOW, REQ_ID_JIAOPAI, false},
                          Case{krel::IDC_SHOW_LL, krel::IDC_NOSHOW_LL, REQ_ID_JIAOPAI_LL, true},
                          Case{krel::IDC_SHOW_LL, krel::IDC_NOSHOW_LL, REQ_ID_JIAOPAI_LL, false}}) {
        const std::size_t before = RequestsOf(c.request).size();
        State().SetStatus(krel::TS_PLAYING | krel::TS_WAITING_SHOW);
        Clock().StartFor(krel::kOwnView, 10);
        view->SetTimer(krel::kWaitClockTimer, 1000);
        view->m_Flags.m_nSetupState = 1;
        view->Control(c.yes)->show();
        view->Control(c.no)->show();
        Press(c.answerYes ? c.yes : c.no);
        const auto sent = RequestsOf(c.request);
        ASSERT_EQ(sent.size(), before + 1);
        // The int at byte 232 carries the answer, 1 for yes and 0 for no. Both go out as the same
        // request.
        EXPECT_EQ(IntAt(sent.back().body, 232), c.answerYes ? 1 : 0);
        EXPECT_FALSE(view->Control(c.yes)->isVisible());
        // Either answer closes the question, so the button that was not pressed has to go as well.
        EXPECT_FALSE(view->Control(c.no)->isVisible());
        // With the wait clock stopped, it can no longer run out and start the set-up after the
        // question has been answered.
        EXPECT_FALSE(view->IsTimerRunning(krel::kWaitClockTimer));
        EXPECT_EQ(view->m_Flags.m_nSetupState, 0);
    }
}

TEST_F(PlayFixture, ThePassMemorySurvivesARestart) {
    view->WritePassMemory(1);
    const std::string path = folder + "krel/KrEl.ini";
    EXPECT_EQ(krel::ReadProfileString("GAMESET", "BITSET0", "", path), "1");
    // A new program in the same folder reads it back at the restore.
    app->SetMainWindow(nullptr);
    frame.reset();
    frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->Create());
    app->SetMainWindow(frame.get());
    view = frame->TableView();
    EXPECT_EQ(view->ReadPassMemory(), 1);
    // Cleared first, so that the 1 found after the restore can only come from the file.
    view->m_Flags.m_bPassedInTrick = 0;
    State().SetStatus(krel::TS_PLAYING | krel::TS_WAITING_THROW);
    view->Cards().RestoreAfterReconnect();
    EXPECT_EQ(view->m_Flags.m_bPassedInTrick, 1);
    view->WritePassMemory(0);
    EXPECT_EQ(view->ReadPassMemory(), 0);
}

// ---- animations ---------------------------------------------------------------------------

TEST_F(PlayFixture, FlyingCardsMoveStepByStepAndLandOnTheEnd) {
    struct Case {
        int sx, sy, ex, ey;
    };
    // A path straight down, a short one to the right, one to the left and one that goes nowhere.
    for (const Case& c : {Case{100, 50, 100, 400}, Case{0, 0, 50, 0}, Case{100, 0, 30, 0},
                          Case{200, 200, 200, 200}}) {
        // Every slot starts without a card, so only the two filled in below fly.
        std::array<krel::CARD_SLOT, krel::kPlaySlots> group{};
        for (auto& s : group) {
            s.nCard = krel::kNoCard;
        }
        group[0].nCard = Card(5);
        group[0].bShow = 1;
        group[1].nCard = Card(8);
        group[1].bShow = 1;
        krel::ANIMATE_INFO info;
        info.nStartX = c.sx;
        info.nStartY = c.sy;
        info.nEndX = c.ex;
        info.nEndY = c.ey;
        info.pSlots = group.data();
        info.bDrawLastStep = 0;
        // Watch every pause of 10 ms: the path's position and the pixels shown.
        std::vector<QPoint> seen;
        std::vector<bool> drawn;
        const std::int64_t t0 = clock.NowMs();
        for (int s = 0; s < krel::kFlySteps; ++s) {
            // The watchers are set before the flight because AnimateGivenCards returns only when
            // it is over. At 5 ms into each 10 ms pause, watcher s sees the cards exactly as step
            // s left them.
            clock.At(t0 + 10 * s + 5, [&] {
                const krel::FLYPATH& p = view->FlyingCard().Path(0);
                seen.emplace_back(p.nCurrentX, p.nCurrentY);
                // The second card's face shows 14 pixels to the right of the first.
                const QImage shot = view->Snapshot();
                // The point is 40 pixels into the second card and 50 down. It counts as drawn when
                // its colour differs from the corner pixel of the first face and its green is not
                // 64.
                const QRgb at = shot.pixel(p.nCurrentX + 14 + 40, p.nCurrentY + 50);
                drawn.push_back(at != view->FlyingCard().m_Faces[0].pixel(0, 0) &&
                                qGreen(at) != 64);
            });
        }
        sink.played.clear();
        view->AnimateGivenCards(info);
        EXPECT_EQ(sink.played, (std::vector<int>{krel::sound::kCardFly}));
        ASSERT_EQ(seen.size(), 35u);
        const int count = 35;
        // The step is a whole number of pixels: 350 over 35 steps gives 10, 70 to the left gives
        // -2, and 50 gives only 1. In that last case the cards are at 33 after step 33 and the
        // final step jumps to 50.
        const int dx = std::abs(c.ex - c.sx) / count * (c.ex > c.sx ? 1 : -1);
        const int dy = std::abs(c.ey - c.sy) / count * (c.ey > c.sy ? 1 : -1);
        for (int s = 0; s < 34; ++s) {
            EXPECT_EQ(seen[s], QPoint(c.sx + dx * s, c.sy + dy * s)) << s;
        }
        EXPECT_EQ(seen[34], QPoint(c.ex, c.ey));
        // A step of -1 marks the path as finished.
        EXPECT_EQ(view->FlyingCard().Path(0).nStep, -1);
        // The first card counts with its full 71 pixels, the second only with the 14 that stick
        // out.
        EXPECT_EQ(view->FlyingCard().m_nWidth, 71 + 14);
        // Drawn at every step but the last (the receiving hand paints it).
        EXPECT_TRUE(drawn[0]);
        EXPECT_TRUE(drawn[20]);
        EXPECT_FALSE(drawn[34]);
    }
}

TEST_F(PlayFixture, TheNoBigglerNoticeFadesByItsTableAndTheWaitingPictureGrows) {
    view->OnDraw(nullptr); // the panels place the notice as they paint
    const QPoint at = panels->NoBigglerPosition();
    view->m_hbmNoBiggler = QImage(111, 16, QImage::Format_RGB32);
    // White on a dark ground makes the red value follow the fade directly: 0.4 shows as about 102.
    view->m_hbmNoBiggler.fill(qRgb(255, 255, 255));
    view->m_bNoBiggler = 1;
    // Five steps of 0.2 up to full strength, six entries at 1.0, then down again: 16 entries of
    // 200 ms each.
    const float fade[16] = {0.0F, 0.2F, 0.4F, 0.6F, 0.8F, 1.0F, 1.0F, 1.0F,
                            1.0F, 1.0F, 1.0F, 0.8F, 0.6F, 0.4F, 0.2F, 0.0F};
    view->StartNoBigglerFade();
    for (int s = 0; s < 16; ++s) {
        clock.Advance(200);
        EXPECT_FLOAT_EQ(view->m_fNoBigglerAlpha, fade[s]) << s;
        const int red = qRed(view->Snapshot().pixel(at.x() + 50, at.y() + 8));
        EXPECT_NEAR(red, static_cast<int>(fade[s] * 255), 3) << s;
    }
    clock.Advance(200); // the seventeenth tick ends the fade
    EXPECT_FALSE(view->IsTimerRunning(krel::kNoBigglerTimer));
    EXPECT_EQ(view->m_nFadeStep, 0);
    // A fade started while one runs goes on from its step.
    view->StartNoBigglerFade();
    // Three ticks use entries 0 to 2. After the second start the next tick has to show entry 3,
    // which is 0.6, and not begin again at 0.
    clock.Advance(600);
    view->StartNoBigglerFade();
    clock.Advance(200);
    EXPECT_FLOAT_EQ(view->m_fNoBigglerAlpha, fade[3]);

    // The waiting picture shows 260, 272, 284, 295 pixels of itself in turn.
    const int w0 = view->GetViewWidth();
    const int h0 = view->GetViewHeight();
    const QRect rect = view->WaitingRect();
    // Both corners belong to a QRect, so -147 to 147 is 295 pixels and -14 to 13 is 28, the size
    // of the picture below.
    EXPECT_EQ(rect,
              QRect(QPoint(w0 / 2 - 147, h0 * 3 / 4 - 14), QPoint(w0 / 2 + 147, h0 * 3 / 4 + 13)));
    view->m_imgWaitSolo = QImage(295, 28, QImage::Format_RGB32);
    view->m_imgWaitSolo.fill(qRgb(250, 10, 10));
    view->SetWaiting(1);
    // The fifth round shows that after the full width the picture starts again at 260.
    for (int frame = 0; frame < 5; ++frame) {
        view->OnDraw(nullptr);
        const QImage shot = view->Snapshot();
        const int widths[4] = {260, 272, 284, 295};
        const int w = widths[frame % 4];
        const int y = rect.top() + 14;
        // The last pixel inside the expected width must be lit and the one after it must not,
        // which fixes the width to the pixel.
        EXPECT_EQ(qRed(shot.pixel(rect.left() + w - 1, y)), 250) << frame;
        // At 295 the whole picture is shown, so there is no hidden part to check.
        if (w < 295) {
            EXPECT_NE(qRed(shot.pixel(rect.left() + w, y)), 250) << frame;
        }
        clock.Advance(500);
    }
    view->SetWaiting(0);
    EXPECT_FALSE(view->IsTimerRunning(krel::kWaitingTimer));
}

} // namespace
