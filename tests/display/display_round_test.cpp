// One whole round of the run command on a real X server, played as a user
// would: scripts/run-local.sh starts the test game server with its robots and
// the test hall, which launches the real krel program at chair 0; the own seat
// is driven by synthesized X input (xdotool) at the places where the layout
// puts the buttons and the own cards, read from the program's own main window
// built here at the same size. The round ends in the result dialog and the
// server's log shows it complete.
#include "display_fixture.h"

#include "framework/app/FrameworkHelpers.h"
#include "game/panes/MainFrame.h"
#include "game/session/CardGameApp.h"
#include "game/table/TableView.h"
#include "platform/qt/Screen.h"
#include "platform/qt/qt_test_app.h"

#include <QCoreApplication>

namespace {

using namespace display;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

// Where the main window, maximised on the whole screen, shows what the test
// clicks or looks at (screen coordinates).
struct TableGeometry {
    QRect start, throwButton, pass, hint, ownHand, view;
};

QRect ToQRect(const krel::TableRect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// The program's own main window, laid out at the screen's size.
TableGeometry MeasureLayout(const fs::path& folder) {
    krel::test::EnsureQtApp();
    SetExeFolderOverride(folder.string() + "/");
    krel::SetScreenOverride(krel::ScreenInfo{kScreenWidth, kScreenHeight, 96, 96,
                                             QRect(0, 0, kScreenWidth, kScreenHeight)});
    TableGeometry g;
    {
        CCardGameApp app;
        app.GetSkin()->Load();
        CMainFrame frame;
        if (frame.Create()) {
            frame.setGeometry(0, 0, kScreenWidth, kScreenHeight);
            frame.show();
            QCoreApplication::processEvents();
            if (krel::CTableView* view = frame.TableView()) {
                auto place = [&](int id) {
                    QWidget* c = view->Control(id);
                    return c == nullptr ? QRect()
                                        : QRect(c->mapTo(&frame, QPoint(0, 0)), c->size());
                };
                g.start = place(krel::IDC_START);
                g.throwButton = place(krel::IDC_THROW);
                g.pass = place(krel::IDC_PASS);
                g.hint = place(krel::IDC_HINT);
                g.view = QRect(view->mapTo(&frame, QPoint(0, 0)), view->size());
                krel::TableRect hand;
                view->Cards().GetSeatCardRect(krel::kOwnView, hand);
                g.ownHand = ToQRect(hand).translated(g.view.topLeft());
            }
            frame.hide();
        }
        app.GetSkin()->Unload();
    }
    krel::SetScreenOverride(std::nullopt);
    SetExeFolderOverride("");
    return g;
}

bool Greenish(QRgb c) {
    return qGreen(c) > qRed(c) + 20 && qGreen(c) > qBlue(c) + 20;
}

// A control is on screen where most of its pixels are not the green cloth.
bool Shown(const QImage& screen, const QRect& r) {
    const QRect in = r.adjusted(2, 2, -2, -2).intersected(screen.rect());
    if (in.isEmpty()) {
        return false;
    }
    int other = 0;
    for (int y = in.top(); y <= in.bottom(); ++y) {
        for (int x = in.left(); x <= in.right(); ++x) {
            other += Greenish(screen.pixel(x, y)) ? 0 : 1;
        }
    }
    return other * 2 > in.width() * in.height();
}

// The left edge of the leftmost card face of the own hand, and its middle row.
std::optional<QPoint> LeftmostCard(const QImage& screen, const QRect& hand) {
    const QRect in = hand.intersected(screen.rect());
    for (int x = in.left(); x <= in.right(); ++x) {
        int top = -1, bottom = -1;
        for (int y = in.top(); y <= in.bottom(); ++y) {
            const QRgb c = screen.pixel(x, y);
            if (qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200) {
                top = top < 0 ? y : top;
                bottom = y;
            }
        }
        if (top >= 0 && bottom - top > 20) {
            return QPoint(x + 6, (top + bottom) / 2);
        }
    }
    return std::nullopt;
}

TEST(RoundOnX, TheRunCommandPlaysARoundDrivenByXInput) {
    std::string why;
    if (!OnPath("xdotool")) {
        GTEST_SKIP() << "xdotool is not installed";
    }
    XServer x;
    if (!x.Start(XServer::Wm::None, why, QSize(kScreenWidth, kScreenHeight))) {
        GTEST_SKIP() << why;
    }
    ProgramFolder skins;
    ASSERT_TRUE(skins.Make(why)) << why;
    const TableGeometry g = MeasureLayout(skins.folder);
    auto text = [](const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
               std::to_string(r.width()) + "x" + std::to_string(r.height());
    };
    SCOPED_TRACE("view " + text(g.view) + ", start " + text(g.start) + ", throw " +
                 text(g.throwButton) + ", own hand " + text(g.ownHand));
    ASSERT_FALSE(g.start.isEmpty());
    ASSERT_FALSE(g.ownHand.isEmpty());

    // The run command, as the README gives it, on this display.
    const fs::path out = skins.folder / "run.txt";
    pid_t run = Spawn({"bash", RepoRoot() + "scripts/run-local.sh"},
                      {"DISPLAY=" + x.Display(), "QT_QPA_PLATFORM=xcb",
                       "KREL_BUILD_DIR=" + BuildFolder().string(), "KREL_SEED=17",
                       "KREL_HALL_DIR=" + (skins.folder / "channel").string(),
                       "KREL_SYSTEM_DIR=" + (skins.folder / "system").string(),
                       "XDG_RUNTIME_DIR=" + skins.folder.string()},
                      out.string());
    ASSERT_GT(run, 0);
    auto xdo = [&](const std::string& args) {
        return std::system(
                   ("DISPLAY=" + x.Display() + " xdotool " + args + " >/dev/null 2>&1").c_str()) ==
               0;
    };
    auto click = [&](QPoint p) {
        xdo("mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };

    int starts = 0, bids = 0, turns = 0;
    bool complete = false, resultShown = false;
    auto lastStart = std::chrono::steady_clock::now() - std::chrono::seconds(10);
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(6);
    while (!resultShown && std::chrono::steady_clock::now() < end && WaitStatus(run, 0) == -1) {
        const std::string log = ReadFile(out);
        const bool entered = log.find("server got request 200110") != std::string::npos;
        const bool ready = log.find("server got request 201160") != std::string::npos;
        complete = log.find("run-local: table 0 finished round 1") != std::string::npos;
        const QImage screen = x.Capture(skins.folder / "screen.xwd");
        // Until the table is entered and the window shows its cloth.
        if (screen.isNull() || !entered ||
            !Greenish(screen.pixel(g.view.topLeft() + QPoint(g.view.width() / 4, 150)))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        if (complete) {
            // The result dialog stands in the middle of the table.
            const QRect middle(g.view.center() - QPoint(100, 50), QSize(200, 100));
            resultShown = Shown(screen, middle);
            if (!resultShown) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            continue;
        }
        // The start button, until the server has the client's ready.
        if (!ready) {
            if (Shown(screen, g.start) &&
                std::chrono::steady_clock::now() - lastStart > std::chrono::seconds(2)) {
                click(g.start.center());
                lastStart = std::chrono::steady_clock::now();
                ++starts;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        // The auction: the own bid is a pass (its button in the dialog's own place).
        if (xdo("search --onlyvisible --name '^叫庄$' mousemove --window %1 --sync 435 195 "
                "click 1")) {
            ++bids;
        }
        // The own turn: the hint's cards when they beat the table, else a pass;
        // on a lead, the lowest card.
        if (Shown(screen, g.throwButton)) {
            ++turns;
            click(g.hint.center());
            click(g.throwButton.center());
            click(g.pass.center());
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const QImage again = x.Capture(skins.folder / "screen.xwd");
            if (!again.isNull() && Shown(again, g.throwButton)) {
                if (const std::optional<QPoint> card = LeftmostCard(again, g.ownHand)) {
                    click(*card);
                    click(g.throwButton.center());
                }
            }
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const std::string output = ReadFile(out);
    kill(run, SIGTERM);
    if (WaitStatus(run, 20000) == -1) {
        Stop(run);
    }
    EXPECT_GE(starts, 1) << output;
    EXPECT_GT(turns, 0) << output;
    EXPECT_TRUE(complete) << "the server's log shows no finished round:\n" << output;
    EXPECT_TRUE(resultShown) << "no result dialog on the table";
    // The round's own moves reached the server as requests of the client.
    EXPECT_NE(output.find("server got request 201160 from client"), std::string::npos) << output;
    (void)bids;
}

} // namespace
