// Whole rounds on the program's own assembly: the application started by a hall stand-in
// against the test game server with its tables on, the executable's main window factory,
// the real table view with its seat panels and dialogs. Five robots and the client play;
// the client's own moves go through the table view's request operations. The requests the
// server sees are checked in order, and grabs of the main window at each phase are checked
// region by region against the round's state.

#include "TestHall.h"

#include "base/DailyLog.h"
#include "framework/app/FrameworkHelpers.h"
#include "framework/ui/SkinButton.h"
#include "game/dialogs/AuctionDlg.h"
#include "game/dialogs/ResultDlg.h"
#include "game/panes/MainFrame.h"
#include "game/session/CardGameApp.h"
#include "game/session/CardGameConnection.h"
#include "game/table/SeatPanels.h"
#include "game/table/TableView.h"
#include "gameserver/GameServer.h"
#include "platform/core/Profile.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/HallChannel.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/Screen.h"
#include "platform/qt/qt_test_app.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

namespace {

using krel::CardId;
using krel::CTableView;

// The hall's enter data and the launch command line both carry these ids, so the two must agree
// about one table and one user. With own chair 1, the robots take chairs 0 and 2 to 5. Views count
// on from the chair after the own one: view 0 is chair 2, view 4 is chair 0, and view 5 is the
// client itself.
constexpr int kGame = 7;
constexpr int kRoom = 3;
constexpr int kTable = 2;
constexpr int kOwnChair = 1;
constexpr int kOwnUser = 777;

// Cuts the compiled path of this source before its last "tests/" and keeps the slash, so
// "/a/tests/game/x.cpp" gives "/a/". The path has to be absolute, because the result becomes the
// target of a symlink placed in a temporary folder.
std::string SourceRoot() {
    std::string root = __FILE__;
    return root.substr(0, root.rfind("tests/"));
}

// The hall's player list is filled from this name and the seat checks expect it back, so both
// sides have to go through this one function.
std::string RobotName(int chair) {
    return "robot" + std::to_string(chair);
}

// Fraction of the pixels of a rectangle that differ from a colour by more than a little.
double Differing(const QImage& image, const QRect& rect, QRgb colour) {
    // Clipping keeps the pixel reads inside the image. A rectangle that lies wholly outside gives
    // 0, which fails the "greater than" checks below and avoids a division by zero.
    const QRect r = rect.intersected(image.rect());
    if (r.isEmpty()) {
        return 0.0;
    }
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The three channel distances are summed and the pixel counts above 60. Against the
            // cloth (0, 64, 0), a pixel (0, 90, 20) has distance 46 and is taken as equal, while
            // (30, 100, 0) has 66 and counts as different.
            n += std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
                             std::abs(qBlue(p) - qBlue(colour)) >
                         60
                     ? 1
                     : 0;
        }
    }
    // The divisor is the clipped area, so a rectangle that hangs over the edge is judged by its
    // visible part alone.
    return static_cast<double>(n) / (r.width() * r.height());
}

// A TableRect's right and bottom lie just outside the area, while QRect built from two corners
// would include them. Passing the width and height avoids that difference of one pixel.
QRect ToQRect(const krel::TableRect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// Runs server, hall, application and main window in one process and one thread. SetUp prepares
// them without starting the client, StartClient launches it and fills main and view, and the play
// helpers then act whenever the state shows that it is the client's move. Nothing advances unless
// events are pumped, so the waits go through PumpUntil or a loop that calls processEvents. Checks
// compare a grab with the live table state and with the list of requests the server recorded.
class ScreenRoundTest : public ::testing::Test {
protected:
    // The overrides and the server come before the application object, since start-up reads
    // folders, screen size and port. A failed ASSERT here leaves the later members unset, which is
    // why TearDown tests app before it uses it.
    void SetUp() override {
        krel::test::EnsureQtApp();
        // The comma expression runs the install once per process through the static's
        // initialisation, although SetUp runs again for each test.
        static const bool dispatcher = (krel::InstallQtDispatcher(), true);
        (void)dispatcher;
        ASSERT_TRUE(dir.isValid());
        folder = dir.path().toStdString() + "/";
        std::filesystem::create_directories(folder + "system");
        std::filesystem::create_directories(folder + "hall");
        std::filesystem::create_directory_symlink(SourceRoot() + "res/skins", folder + "skins");
        // The pass memory lives under the current folder.
        previousFolder = std::filesystem::current_path();
        // The former folder was saved on the line above and TearDown goes back to it. Both are
        // process-wide state, so a test that kept this folder would change relative paths for the
        // tests after it.
        std::filesystem::current_path(folder);
        SetExeFolderOverride(folder);
        SetSystemFolderOverride(folder + "system/");
        krel::WriteProfileString("SYSTEM", "ExePath", folder + "hall/hall",
                                 folder + "system/rowk.ini");
        QbrLogSetFolder(folder);
        krel::SetHallChannelFolder(folder + "channel");
        // A fixed screen of 1280 by 1024 at 96 dpi makes the layout independent of the machine.
        // StartClient gives the main window the same size.
        krel::SetScreenOverride(krel::ScreenInfo{1280, 1024, 96, 96, QRect(0, 0, 1280, 1024)});
        // A real modal box would stop the thread that also has to pump the server and the hall, so
        // the runner records the text and answers at once.
        CGameApp::SetMessageBoxRunner([this](const std::string& text, int) {
            boxes.push_back(text);
            return IDOK;
        });
        // The timed questions (the declaration after the return) answer "no".
        CGameApp::SetMessageDialogRunner([this](MessageDialogParams& p) {
            questions.push_back(p.text);
            return IDCANCEL;
        });
        ASSERT_TRUE(server.Start());
        CTestGameServer::TableOptions options;
        options.seed = seed;
        server.EnableTables(options);
        OpenHall();
        app = std::make_unique<CCardGameApp>();
        // The factory is only installed here. It puts the window into frame when InitInstance asks
        // for one, and StartClient asserts that this happened.
        InstallMainFrameFactory(frame);
    }
    void TearDown() override {
        if (app) {
            // The application leaves while its window still exists. The window goes next, before
            // the application that owns the table state its view works on, and the server stops
            // last.
            app->ExitInstance();
        }
        frame.reset();
        app.reset();
        hall.reset();
        server.Stop();
        // The runners capture this fixture, so they have to be cleared before it is destroyed; a
        // later test would otherwise call into a dead object.
        CGameApp::SetMessageBoxRunner({});
        CGameApp::SetMessageDialogRunner({});
        CCardGameApp::SetMainFrameFactory({});
        krel::SetScreenOverride(std::nullopt);
        QbrLogSetFolder("");
        SetSystemFolderOverride("");
        SetExeFolderOverride("");
        std::filesystem::current_path(previousFolder);
    }

    // The hall seats the user and the five robots, and sends the enter data when the
    // game window announces itself.
    void OpenHall() {
        // Also called by the reconnect test. The assignment replaces the former hall, so the
        // restarted client meets a new one while the game server and its table go on.
        hall = std::make_unique<CTestHall>();
        HALLROOMINFO room{};
        std::strcpy(room.szAreaName, "Test");
        std::strcpy(room.szRoomName, "Room");
        HALLTABLEINFO table{};
        table.nTableNo = kTable;
        std::vector<PLAYERINFO> players;
        for (int c = 0; c < 6; ++c) {
            // A robot's user id is derived from table and chair by the server's own function, so
            // the players the hall announces are the ones the server has seated.
            PLAYERINFO p = c == kOwnChair
                               ? CTestHall::MakePlayer(kOwnUser, c, 0, "tester")
                               : CTestHall::MakePlayer(CTestGameServer::RobotUserId(kTable, c), c,
                                                       0, RobotName(c));
            p.nTableNo = kTable;
            players.push_back(p);
        }
        CTestHall::Options options;
        options.enterOnAnnounce = CTestHall::BuildEnterInfo(room, table, players, {});
        ASSERT_TRUE(hall->Open(options));
    }

    // Runs the program's start-up and waits until the table is entered.
    void StartClient(bool waitForStart = true) {
        const HALLCOMMANDLINE launch = hall->MakeLaunch(kGame, "127.0.0.1", server.GetPort(), kRoom,
                                                        kOwnUser, kTable, kOwnChair, 0);
        app->SetCommandLine(CTestHall::CommandLine(launch));
        ASSERT_TRUE(app->InitInstance());
        // The frame installed the real boxes: the questions answer at once ("no").
        CGameApp::SetMessageDialogRunner([this](MessageDialogParams& p) {
            questions.push_back(p.text);
            return IDCANCEL;
        });
        ASSERT_NE(frame, nullptr);
        main = dynamic_cast<CMainFrame*>(frame.get());
        ASSERT_NE(main, nullptr);
        main->resize(1280, 1024);
        main->show();
        view = main->TableView();
        ASSERT_NE(view, nullptr);
        // On a fresh table the start button tells that the entry is complete. On a table already
        // in play that button is no sign, so the wait is for a restored game, a status other than
        // 0 and cards in the own hand.
        const bool entered = PumpUntil([this, waitForStart] {
            return waitForStart ? view->Control(krel::IDC_START)->isVisible()
                                : app->IsGameRestored() != 0 && State().GetStatus() != 0 &&
                                      view->Cards().CountSeatCards(krel::kOwnView) > 0;
        });
        // A timeout alone says little, so the requests the server got and the messages the hall
        // got are printed first; they show how far the entry went.
        if (!entered) {
            for (const auto& r : server.GetRequests()) {
                std::printf("request %d\n", r.id);
            }
            for (const auto& m : hall->Messages()) {
                std::printf("hall message 0x%X kind %u\n", m.msg, m.dwData);
            }
        }
        ASSERT_TRUE(entered) << "the table was not entered";
    }

    // The condition is tested before the clock, so one that already holds returns true without
    // running events. processEvents returns when nothing is pending, which lets the loop come back
    // to the condition and the time limit.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > timeoutMs) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // Fetched through app on each call, because the reconnect test replaces the application and a
    // kept reference would point into the old one.
    krel::CTableState& State() { return app->GetTableState(); }
    krel::CSeatPanels& Seats() { return view->Seats(); }

    // ---- the client's own moves, through the table view ----

    // The own turn in play: the lowest group on a lead, else the smallest group that beats
    // the table (the hint), else a pass.
    bool PlayOwnTurn() {
        krel::CSeatClock& clock = Seats().Clock();
        // The status, the clock's seat, the running turn timer and a hand that still has cards
        // must all agree before a move is made. False means that nothing was sent, and the calling
        // loop pumps on and tries again.
        if (!State().HasStatus(krel::TS_WAITING_THROW) || clock.GetSeat() != krel::kOwnView ||
            !view->IsTimerRunning(krel::kTurnClockTimer) || view->Cards().CountSeatCards(5) == 0) {
            return false;
        }
        krel::CTableCards& cards = view->Cards();
        // Clears what is selected, so the cards thrown below are just the ones picked here.
        cards.SelectAll54(krel::kOwnView, 0);
        if (clock.m_bLead) {
            std::array<CardId, krel::kHandSize> lead;
            cards.PickLeadCards(lead);
            cards.SelectOnly(krel::kOwnView, lead);
            // If the table view refuses the picked group as a throw, the lead falls back to the
            // last card of the hand alone.
            if (!view->CanThrow()) {
                cards.SelectLastCard(krel::kOwnView);
            }
            view->ThrowCards(-1);
            // Throws and passes are counted over the whole test and are not reset between rounds.
            // PlayRounds grabs the play phase when their sum is 3, and the reconnect test stops at
            // 4.
            ++throws;
            if (std::getenv("KREL_ROUND_DEBUG")) {
                std::printf("own lead thrown; clock now %d\n", Seats().Clock().GetSeat());
            }
            return true;
        }
        std::array<CardId, krel::kHandSize> hint;
        // The whole array goes to SelectCards whatever the count is, so the places the hint leaves
        // unfilled must hold no card.
        hint.fill(krel::kNoCard);
        int count = 0;
        if (view->Hint().NextHint(hint, count) != 0 && count > 0) {
            cards.SelectCards(krel::kOwnView, hint);
            if (view->CanThrow()) {
                QElapsedTimer w;
                w.start();
                view->ThrowCards(-1);
                if (std::getenv("KREL_ROUND_DEBUG")) {
                    std::printf(
                        "own throw took %lld ms result %d clock %d\n",
                        static_cast<long long>(w.elapsed()),
                        dynamic_cast<CCardGameConnection*>(app->GetConnection())->GetLastResult(),
                        Seats().Clock().GetSeat());
                }
                ++throws;
                return true;
            }
            // The hint's cards were selected but may not be thrown, so they are let go before the
            // pass.
            cards.SelectAll54(krel::kOwnView, 0);
        }
        if (view->CanPass()) {
            view->PassTurn(true);
            ++passes;
            return true;
        }
        return false;
    }

    // The own bid in the auction dialog: one bid, then passes.
    bool BidOwnTurn() {
        CAuctionDlg* dlg = view->AuctionDialog();
        // The player answers the dialog on screen, once the auction's set-up has shown it.
        if (dlg == nullptr || !dlg->isVisible() || !State().HasStatus(krel::TS_WAITING_AUCTION) ||
            !dlg->IsCountdownRunning() || dlg->HasPassed(kOwnChair)) {
            return false;
        }
        // The lowest bid still open serves as the index of the choice, which must lie below the
        // number of choices. The counter rises for a pass too and is not reset, so from the second
        // answer on, later auctions included, the client passes.
        if (bids == 0 && dlg->GetCurrentLowest() < krel::kAuctionBidChoices) {
            dlg->CheckBidIndex(dlg->GetCurrentLowest());
            dlg->OnOK();
        } else {
            dlg->OnPass();
        }
        ++bids;
        return true;
    }

    // The own return, when the return set-up waits for it: the weakest cards of the group.
    bool ReturnOwnCards() {
        if (!State().HasStatus(krel::TS_WAITING_HUANGONG) ||
            !view->Control(krel::IDC_RETURN)->isVisible() || view->m_nReturnGroupCount <= 0) {
            return false;
        }
        std::array<CardId, krel::kHandSize> cards;
        view->Cards().PickReturnCards(view->m_nReturnGroupCount, cards);
        view->Cards().SelectOnly64(krel::kOwnView, cards, krel::kHandSlots);
        // OnHuangong reports no outcome here, so success is read from the server's record: true is
        // returned when one more 401005 has arrived by the time the call ends. Otherwise the loop
        // comes back and tries again.
        const std::size_t before = Count(401005);
        view->OnHuangong();
        return Count(401005) > before;
    }

    // ---- grabs ----

    QImage Grab() {
        // Outstanding paints and events are finished before the picture is taken. No events run
        // between the picture and the checks that follow it, so the state those checks read is the
        // state that was painted.
        main->repaint();
        QCoreApplication::processEvents();
        return main->grab().toImage();
    }

    // The table view's rectangle in the grab.
    QRect ViewRect() const { return QRect(view->mapTo(main, QPoint(0, 0)), view->size()); }

    // Every seat shows its name and card count; the own hand shows the own cards.
    void CheckSeats(const QImage& grab, const char* phase) {
        const QPoint o = ViewRect().topLeft();
        for (int v = 0; v < 6; ++v) {
            const krel::SeatPanel& seat = Seats().Seat(v);
            const int chair = krel::ViewToChair(v);
            EXPECT_EQ(Seats().SeatName(v), chair == kOwnChair ? "tester" : RobotName(chair))
                << phase << " view " << v;
            // The reference colour for the text check is taken one pixel in from the strip's own
            // corner, so the check holds for whatever skin is loaded. Text has to cover more than
            // 2 percent; on a strip of 201 by 24 pixels that is at least 97 of 4824.
            krel::TableRect r;
            ASSERT_TRUE(Seats().GetSeatRect(v, &r));
            // The panel's text stands out of its strip.
            EXPECT_GT(Differing(grab, ToQRect(r).translated(o),
                                grab.pixel(o.x() + r.left + 1, o.y() + r.top + 1)),
                      0.02)
                << phase << " seat " << v << " shows no text";
            (void)seat;
            // The text shows the count the card table holds for the seat.
            const int n = view->Cards().CountSeatCards(v);
            // A seat holding 27 cards must show "(27)" in its text. A seat without cards is not
            // checked for a number, because its panel leaves the count out.
            const std::string text = Seats().Seat(v).strText;
            if (n > 0) {
                EXPECT_NE(text.find("(" + std::to_string(n) + ")"), std::string::npos)
                    << phase << " view " << v << ": " << text;
            }
            // The hand area shows cards exactly when the seat holds some.
            krel::TableRect hand;
            view->Cards().GetSeatCardRect(v, hand);
            krel::TableRect bounds;
            if (view->Cards().GetHandBounds(v, bounds)) {
                // Four pixels are taken off each side so that the edge of the area does not weigh
                // in. More than 30 percent of the rest must differ from the cloth colour; a view
                // without hand bounds is passed over.
                const QRect inside = ToQRect(bounds).translated(o).adjusted(4, 4, -4, -4);
                EXPECT_GT(Differing(grab, inside, qRgb(0, 64, 0)), 0.3)
                    << phase << " view " << v << " hand not drawn";
            }
        }
    }

    // The played cards of a view stand in its played-card area.
    void CheckPlays(const QImage& grab, const char* phase) {
        const QPoint o = ViewRect().topLeft();
        for (int v = 0; v < 6; ++v) {
            const int n = view->Cards().CountPlayCards(v);
            krel::TableRect bounds;
            view->Cards().GetPlayBounds(v, bounds);
            if (n > 0 && !bounds.IsEmpty()) {
                EXPECT_GT(Differing(grab, ToQRect(bounds).translated(o).adjusted(3, 3, -3, -3),
                                    qRgb(0, 64, 0)),
                          0.3)
                    << phase << " played cards of view " << v << " not drawn";
                // Counts the areas that were really compared. The test expects more than 0, since
                // with no cards on the table this method would pass without looking at anything.
                ++playsSeen;
            }
        }
    }

    void SaveGrab(const QImage& grab, const std::string& name) {
        // Pictures are written only when the variable names a folder. The file is named after the
        // phase, so a second run into the same folder replaces the first run's pictures.
        if (const char* out = std::getenv("KREL_GRAB_DIR")) {
            grab.save(QString::fromStdString(std::string(out) + "/" + name + ".png"));
        }
    }

    // Plays until `rounds` results were shown and the next ready went out, grabbing
    // each phase once.
    void PlayRounds(int rounds, const std::function<bool()>& more = {}) {
        std::string error;
        int resultsSeen = 0;
        std::set<std::string> grabbed;
        auto grabOnce = [&](const std::string& phase,
                            const std::function<void(const QImage&)>& check) {
            // insert reports true for a new phase alone, so later passes of the loop take no grab.
            // The phase is noted before its check runs, so a failing check is reported once and
            // not on each pass.
            if (grabbed.insert(phase).second) {
                const QImage g = Grab();
                SaveGrab(g, phase);
                check(g);
            }
        };
        QElapsedTimer t;
        t.start();
        qint64 lastDebug = 0;
        // The loop runs to the wanted number of results and, while more still asks, on to at most
        // 8. The time limit covers all rounds together. An ASSERT that fails in a helper returns
        // from that helper alone, so the fatal state is tested here as well.
        while ((resultsSeen < rounds || (more && more() && resultsSeen < 8)) &&
               t.elapsed() < timeLimitMs && !HasFatalFailure()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            const std::uint32_t status = State().GetStatus();
            if (std::getenv("KREL_ROUND_DEBUG") && t.elapsed() - lastDebug > 1000) {
                lastDebug = t.elapsed();
                std::printf(
                    "t %lld status 0x%X current %d clock %d lead %d turn %d dlg %p req %zu\n",
                    static_cast<long long>(t.elapsed()), status, State().GetCurrentChair(),
                    Seats().Clock().GetSeat(), Seats().Clock().m_bLead,
                    view->IsTimerRunning(krel::kTurnClockTimer) ? 1 : 0,
                    static_cast<void*>(view->AuctionDialog()), server.GetRequests().size());
                std::printf("  t34 %d t36 %d t10 %d t9 %d returned %d group %d sel %d info4 %d "
                            "info8 %d setup %d secs %d\n",
                            view->IsTimerRunning(34), view->IsTimerRunning(36),
                            view->IsTimerRunning(10), view->IsTimerRunning(9),
                            view->m_nReturnedCount, view->m_nReturnGroupCount,
                            view->Cards().CountSelected64(5), view->m_HuanGongInfo[4],
                            view->m_HuanGongInfo[8], view->m_Flags.m_nSetupState,
                            Seats().Clock().m_nSeconds);
            }
            if (status & krel::TS_WAITING_AUCTION && view->AuctionDialog() != nullptr &&
                view->AuctionDialog()->isVisible()) {
                grabOnce("auction", [&](const QImage& g) {
                    CheckSeats(g, "auction");
                    // The dialog stands on its own: its picture shows the bids so far,
                    // one column per chair named by its player.
                    CAuctionDlg* dlg = view->AuctionDialog();
                    const QImage d = dlg->grab().toImage();
                    SaveGrab(d, "auction-dialog");
                    EXPECT_GT(dlg->RowCount(), 0);
                    int cells = 0;
                    for (int row = 0; row < dlg->RowCount(); ++row) {
                        for (int chair = 0; chair < 6; ++chair) {
                            cells += dlg->CellText(row, chair).empty() ? 0 : 1;
                        }
                    }
                    EXPECT_GT(cells, 0) << "no bid or turn mark in the auction list";
                    EXPECT_GT(Differing(d, d.rect(), d.pixel(1, 1)), 0.05)
                        << "the auction dialog shows nothing";
                });
            }
            // After a move the loop starts over, so events are processed and the status is read
            // afresh before the next decision. The status value taken above would be out of date
            // by then.
            if (BidOwnTurn()) {
                continue;
            }
            if ((status & krel::TS_WAITING_JINGGONG) || (status & krel::TS_WAITING_HUANGONG)) {
                grabOnce("tribute", [&](const QImage& g) { CheckSeats(g, "tribute"); });
            }
            if (ReturnOwnCards()) {
                continue;
            }
            if (status & krel::TS_WAITING_THROW && view->IsTimerRunning(krel::kTurnClockTimer)) {
                // Three own moves in, play is well under way and there are played cards for
                // CheckPlays to look at. The sum grows across rounds and passes 3 once.
                if (throws + passes == 3) {
                    grabOnce("play", [&](const QImage& g) {
                        CheckSeats(g, "play");
                        CheckPlays(g, "play");
                    });
                }
                if (PlayOwnTurn()) {
                    continue;
                }
            }
            if (view->ResultDialog()->IsShown()) {
                grabOnce("result" + std::to_string(resultsSeen), [&](const QImage& g) {
                    QWidget* w = view->ResultDialog()->Window();
                    ASSERT_NE(w, nullptr);
                    const QRect d(w->mapTo(main, QPoint(0, 0)), w->size());
                    EXPECT_TRUE(w->isVisible());
                    EXPECT_GT(Differing(g, d, qRgb(0, 64, 0)), 0.5) << "result dialog not drawn";
                });
                // The count is taken before OnContinue, so a ready request sent inside that call
                // is noticed too. With one earlier ready the wait ends when the count reaches 2.
                const std::size_t readyBefore = Count(201160);
                ++resultsSeen;
                view->ResultDialog()->OnContinue();
                EXPECT_TRUE(PumpUntil([&] { return Count(201160) > readyBefore; }, 5000))
                    << "no ready after the result";
            }
        }
        if (std::getenv("KREL_ROUND_DEBUG")) {
            for (const auto& r : server.GetRequests()) {
                std::printf("request %d\n", r.id);
            }
            for (const auto& e : server.GetBodyErrors()) {
                std::printf("body error %s\n", e.c_str());
            }
            for (const auto& n : server.GetSentNotes(1)) {
                // Bytes 4 and 8 are read only from a body of at least 12 bytes and byte 12 from
                // one of at least 16. Shorter notes print -1 in those places.
                std::printf("note %d %d %d %d\n", n.id, n.body.size() >= 12 ? n.body[4] : -1,
                            n.body.size() >= 12 ? n.body[8] : -1,
                            n.body.size() >= 16 ? n.body[12] : -1);
            }
        }
        EXPECT_GE(resultsSeen, rounds);
        roundsPlayed = resultsSeen;
        // Tribute is among the required phases although the first round has none, so a run of a
        // single round cannot satisfy this list.
        for (const char* phase : {"auction", "tribute", "play", "result0"}) {
            EXPECT_TRUE(grabbed.count(phase) != 0) << "no grab of the phase " << phase;
        }
    }

    // Counts over the server's whole record since it started, not over the current round. Callers
    // that ask about one action therefore compare the number before and after it.
    std::size_t Count(int id) {
        std::size_t n = 0;
        for (const auto& r : server.GetRequests()) {
            n += r.id == id ? 1 : 0;
        }
        return n;
    }
    std::vector<int> RequestIds() {
        std::vector<int> ids;
        for (const auto& r : server.GetRequests()) {
            if (r.id >= 200000 && r.id != 201020) {
                ids.push_back(r.id);
            }
        }
        return ids;
    }

    // SetUp hands this to the server's tables, so a changed value has to be in place before SetUp
    // runs.
    std::uint32_t seed = 3;
    qint64 timeLimitMs = 240000;
    QTemporaryDir dir;
    std::string folder;
    std::filesystem::path previousFolder;
    CTestGameServer server;
    std::unique_ptr<CTestHall> hall;
    std::unique_ptr<CCardGameApp> app;
    std::unique_ptr<CGameFrameWnd> frame;
    // These two point into the window that frame owns. They dangle once frame is reset, until
    // StartClient sets them again for the new window.
    CMainFrame* main = nullptr;
    CTableView* view = nullptr;
    std::vector<std::string> boxes;
    std::vector<std::string> questions;
    int throws = 0;
    int passes = 0;
    int bids = 0;
    int playsSeen = 0;
    int roundsPlayed = 0;
};

// Plays rounds with the real table, then cuts the recorded requests into rounds and checks their
// order. The limits are order and presence, not exact moves, because the number of bids, plays and
// rounds may vary.
TEST_F(ScreenRoundTest, WholeRoundsPlayOnTheRealTableToTheResultAndTheNextReady) {
    StartClient();
    // A failed ASSERT in StartClient ends only that helper, so the test has to look at the result
    // itself before it uses view.
    ASSERT_FALSE(HasFatalFailure());
    // Entered: the six names, no cards yet, the start button.
    {
        const QImage g = Grab();
        SaveGrab(g, "entered");
        for (int v = 0; v < 6; ++v) {
            const int chair = krel::ViewToChair(v);
            EXPECT_EQ(Seats().SeatName(v), chair == kOwnChair ? "tester" : RobotName(chair));
        }
    }
    view->OnReady();
    ASSERT_TRUE(PumpUntil([&] { return Count(401003) == 1; })) << "no REQ_DEALOK after the deal";
    {
        const QImage g = Grab();
        SaveGrab(g, "deal");
        CheckSeats(g, "deal");
        EXPECT_EQ(view->Cards().CountSeatCards(krel::kOwnView), 54);
    }
    // Two rounds at least, and on until the client has both given tribute (it finished
    // last) and returned it (it finished first).
    PlayRounds(2, [this] { return Count(401004) == 0 || Count(401005) == 0; });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(throws, 0);
    EXPECT_GT(playsSeen, 0);
    EXPECT_EQ(server.GetBodyErrors(), std::vector<std::string>{});
    EXPECT_GT(Count(401004), 0u) << "the client never gave tribute";
    EXPECT_GT(Count(401005), 0u) << "the client never returned tribute";

    // The requests round by round (from one ready to the next): the deal's confirmation
    // comes first; tribute (401004) and its return (401005, then 401400) come after it and
    // before the declaration (401180) and the auction (221070); plays come last.
    const std::vector<int> ids = RequestIds();
    // A ready (201160) opens a new group and later ids join it; ids before the first ready are
    // dropped. The list 201160, 401003, 221080, 201160 gives one group of three ids and one that
    // holds the next ready alone.
    std::vector<std::vector<int>> rounds;
    for (int id : ids) {
        if (id == 201160) {
            rounds.emplace_back();
        }
        if (!rounds.empty()) {
            rounds.back().push_back(id);
        }
    }
    // The ready sent after the last result opens one group more than there were rounds. That last
    // group is not a played round, so the loop below stops before it.
    ASSERT_EQ(static_cast<int>(rounds.size()), roundsPlayed + 1)
        << "every round and the next ready";
    for (std::size_t r = 0; r + 1 < rounds.size(); ++r) {
        const std::vector<int>& round = rounds[r];
        auto at = [&round](int id) {
            const auto it = std::find(round.begin(), round.end(), id);
            return it == round.end() ? -1 : static_cast<int>(it - round.begin());
        };
        // Searches from the back and turns the reverse position into a forward index. In a round
        // of five ids with the match at index 3, rend minus the iterator is 4, and taking off 1
        // gives 3. A missing id gives -1, as with at.
        auto last = [&round](int id) {
            const auto it = std::find(round.rbegin(), round.rend(), id);
            return it == round.rend() ? -1 : static_cast<int>(round.rend() - it) - 1;
        };
        const int dealOk = at(401003);
        // Index 0 is the ready that opened the group, so a confirmation that was sent stands at 1
        // or later. A missing one gives -1 and fails here too.
        ASSERT_GT(dealOk, 0) << "round " << r << ": no REQ_DEALOK";
        EXPECT_EQ(std::count(round.begin(), round.end(), 401003), 1) << "round " << r;
        // A missing play request gives -1, which would win the minimum, so it is replaced by
        // INT_MAX. If the client neither threw nor passed in a round, the comparisons with
        // firstPlay then hold without effect.
        const int firstPlay =
            std::min(at(221080) < 0 ? INT_MAX : at(221080), at(223000) < 0 ? INT_MAX : at(223000));
        EXPECT_LT(dealOk, firstPlay) << "round " << r;
        if (at(221070) >= 0) {
            EXPECT_LT(dealOk, at(221070)) << "round " << r;
            EXPECT_LT(last(221070), firstPlay) << "round " << r << ": a bid after the play began";
        }
        // These requests are optional in a round, so their order is checked only where they occur.
        // The last occurrence is compared with the auction and the play, so a repeated request
        // that came late would show.
        for (int id : {401004, 401005, 401400, 401460}) {
            if (at(id) >= 0) {
                EXPECT_GT(r, 0u) << "tribute in the first round";
                EXPECT_LT(dealOk, at(id)) << "round " << r << " request " << id;
                EXPECT_LT(last(id), firstPlay) << "round " << r << " request " << id;
                if (at(221070) >= 0) {
                    EXPECT_LT(last(id), at(221070)) << "round " << r << " request " << id;
                }
            }
        }
        if (at(401005) >= 0) {
            // at gives -1 for a missing 401400, so this fails as well when the return was made but
            // never closed by that request.
            EXPECT_LT(at(401005), at(401400)) << "round " << r << ": the return ends after it";
        }
        if (r > 0) {
            EXPECT_GE(at(401180), 0) << "round " << r << ": no declaration after the return";
        }
    }
    // No timer of the status set-up runs on at the table's rest.
    EXPECT_FALSE(view->IsTimerRunning(krel::kStatusSetupTimer));
    EXPECT_FALSE(view->IsTimerRunning(krel::kShowClockTimer));
}

} // namespace

namespace {

// The own hand and every seat's card count as the table view shows them.
struct TableSnapshot {
    // A multiset ignores the slot order but keeps duplicates, so a hand restored into other slots
    // compares equal, while a lost second copy of a card does not.
    std::multiset<CardId> ownHand;
    std::array<int, 6> counts{};
    std::array<std::multiset<CardId>, 6> plays;
};

// Copies values out of the view, so the result stays usable after the view and its window are
// destroyed. A card is taken when its slot is shown and its number is valid, since a hidden slot
// may still hold a number.
TableSnapshot Snapshot(CTableView& view) {
    TableSnapshot s;
    for (const krel::CARD_SLOT& slot : view.Cards().m_HandSlots[krel::kOwnView]) {
        if (slot.bShow && krel::IsValidCard(slot.nCard)) {
            s.ownHand.insert(slot.nCard);
        }
    }
    for (int v = 0; v < 6; ++v) {
        s.counts[static_cast<std::size_t>(v)] = view.Cards().CountSeatCards(v);
        for (const krel::CARD_SLOT& slot : view.Cards().m_PlaySlots[static_cast<std::size_t>(v)]) {
            if (slot.bShow && krel::IsValidCard(slot.nCard)) {
                s.plays[static_cast<std::size_t>(v)].insert(slot.nCard);
            }
        }
    }
    return s;
}

TEST_F(ScreenRoundTest, AReconnectInTheMiddleOfARoundRestoresTheTableFromTheServersRecord) {
    StartClient();
    ASSERT_FALSE(HasFatalFailure());
    view->OnReady();
    // Play until the own turn comes again after a few own moves, in the middle of play.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 120000 && !HasFatalFailure()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (BidOwnTurn()) {
            continue;
        }
        krel::CSeatClock& clock = Seats().Clock();
        // The status set-up timer has to be idle as well, so that the snapshot is not taken while
        // the table is still being set up.
        const bool ownTurn = State().HasStatus(krel::TS_WAITING_THROW) &&
                             clock.GetSeat() == krel::kOwnView &&
                             view->IsTimerRunning(krel::kTurnClockTimer) &&
                             !view->IsTimerRunning(krel::kStatusSetupTimer);
        // Leaves the loop before moving, so the connection is dropped with the own turn still
        // open. The last checks of this test depend on that: after the restart the clock must
        // stand at the own seat and a move must be possible.
        if (ownTurn && throws + passes >= 4) {
            break;
        }
        if (ownTurn) {
            PlayOwnTurn();
        }
    }
    ASSERT_GE(throws + passes, 4) << "the round did not get to the middle of play";
    const TableSnapshot before = Snapshot(*view);
    ASSERT_FALSE(before.ownHand.empty());
    // Four passes would satisfy the counter above too. Fewer than 54 cards shows that something
    // was thrown, so the restored hand differs from a fresh deal.
    ASSERT_LT(before.ownHand.size(), 54u);

    // The connection is lost: the program goes, and starts again under the hall.
    frame.reset();
    app->ExitInstance();
    app.reset();
    // The server was not stopped, so the round lives on there. The hall, the application and the
    // factory are made anew, as at a first start.
    OpenHall();
    app = std::make_unique<CCardGameApp>();
    InstallMainFrameFactory(frame);
    StartClient(false);
    ASSERT_FALSE(HasFatalFailure());
    // The table is the server's: the own hand, the seats' counts, the status.
    const krel::GAME_TABLE_INFO& record = State().m_TableInfo;
    EXPECT_TRUE(State().HasStatus(krel::TS_WAITING_THROW));
    const TableSnapshot after = Snapshot(*view);
    EXPECT_EQ(after.ownHand, before.ownHand);
    for (int v = 0; v < 6; ++v) {
        // The server's record is indexed by chair and the snapshot by view, so the view is
        // converted first. The counts are compared with the record and also with the earlier
        // snapshot, which catches a record that was itself changed.
        EXPECT_EQ(after.counts[static_cast<std::size_t>(v)],
                  record.nCardsLeft[krel::ViewToChair(v)])
            << "view " << v;
        EXPECT_EQ(after.counts[static_cast<std::size_t>(v)],
                  before.counts[static_cast<std::size_t>(v)])
            << "view " << v;
    }
    int shownPlays = 0;
    for (int v = 0; v < 6; ++v) {
        shownPlays += after.plays[static_cast<std::size_t>(v)].empty() ? 0 : 1;
    }
    EXPECT_GT(shownPlays, 0) << "the played cards of the trick";
    // On screen: the restored hand and the seats.
    ASSERT_TRUE(PumpUntil([this] { return !view->IsTimerRunning(krel::kStatusSetupTimer); }));
    // The grab waits for the set-up timer to end, because until then the restored table may not be
    // fully drawn.
    const QImage g = Grab();
    SaveGrab(g, "restored");
    CheckSeats(g, "restored");
    CheckPlays(g, "restored");
    // The round goes on from here: the own turn is the client's again.
    EXPECT_EQ(Seats().Clock().GetSeat(), krel::kOwnView);
    EXPECT_TRUE(PlayOwnTurn());
}

} // namespace
