// The game's notifications through the real handler into the program's own main
// window (made by the application's main-window factory, with the real panes and
// views). Bytes 0-1 pick the notification id (the game's 56 and the framework's),
// byte 2 the own chair and whether the own user looks on; the rest is the body.
#include "framework/app/FrameworkHelpers.h"
#include "framework/net/NotifyHandler.h"
#include "game/panes/MainFrame.h"
#include "game/session/CardGameApp.h"
#include "game/session/CardGameNotifyHandler.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/QtSetup.h"
#include "platform/qt/Screen.h"
#include "platform/qt/Timers.h"

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kFrameworkIds[] = {
    GR_NTF_CALL_PLAYER,        GR_NTF_CHAT,
    GR_NTF_GAME_ABORTED,       GR_NTF_PLAYER_LEAVE,
    GR_NTF_PLAYER_SIT,         GR_NTF_LOOKON_LEAVE,
    GR_NTF_HALL_NOTIFY,        GR_NTF_RANDOM_TABLE,
    GR_NTF_PLAYERS_UPDATE,     GR_NTF_NO_SILVER,
    GR_NTF_NO_SCORE,           GR_NTF_SCORE_OVER,
    GR_NTF_PLAYER_ROUNDS_OVER, GR_NTF_TABLE_ROUNDS_OVER,
    GR_NTF_OUT_OF_HOURS,       GR_NTF_SERVER_NOTICE,
    GR_NTF_SYSTEM_MSG,         GR_NTF_GAME_RESULT,
};

struct Program {
    krel::VirtualClock clock;
    std::unique_ptr<CCardGameApp> app;
    std::unique_ptr<CGameFrameWnd> frame;
    std::vector<int> ids;

    Program() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        krel::PrepareQtEnvironment();
        static int argc = 1;
        static char name[] = "fuzz_game_notify";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        krel::InitQtPlatform();
        krel::InstallQtDispatcher();
        char pattern[] = "/tmp/krel-fuzz-game-XXXXXX";
        SetExeFolderOverride(std::string(mkdtemp(pattern)) + "/");
        krel::SetScreenOverride(krel::ScreenInfo{1024, 768, 96, 96, QRect(0, 0, 1024, 768)});
        // Pauses and timers run on virtual time: a blocking pause takes no real time.
        krel::SetTimerBackend(&clock);
        // The program's own factory: the game's main frame with its real panes.
        CCardGameApp::SetMainFrameFactory([this](CCardGameApp&) -> CMainWindowAccess* {
            frame = std::make_unique<CMainFrame>();
            if (!frame->Create()) {
                frame.reset();
            }
            return frame.get();
        });
        for (int id : CCardGameNotifyHandler::GameIds()) {
            ids.push_back(id);
        }
        for (int id : kFrameworkIds) {
            ids.push_back(id);
        }
        NewApp();
    }

    void NewApp() {
        if (app) {
            app->SetMainWindow(nullptr);
        }
        frame.reset();
        app = std::make_unique<CCardGameApp>();
        for (int chair = 0; chair < 6; ++chair) {
            PLAYERINFO& p = app->m_Seats[chair];
            p.nUserID = 100 + chair;
            p.nChairNo = chair;
            krel::Utf8ToGbkField("player" + std::to_string(chair), p.szUserName,
                                 sizeof p.szUserName);
        }
        app->CreateMainWindow();
        // Timed boxes answer at once (the frame installed the real ones).
        CGameApp::SetMessageDialogRunner([](MessageDialogParams&) { return IDOK; });
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Kept to the end of the process: its windows must not outlive the application's
    // teardown at exit.
    static Program& program = *new Program;
    if (size < 3) {
        return 0;
    }
    if (program.app->GetMainWnd() == nullptr) {
        program.NewApp();
    }
    const std::size_t pick =
        (static_cast<std::size_t>(data[0]) << 8 | data[1]) % program.ids.size();
    program.app->m_nChairNo = data[2] % 6;
    program.app->m_bLookOn = (data[2] & 0x80) != 0 ? 1 : 0;
    const std::uint8_t* body = size > 3 ? data + 3 : nullptr;
    program.app->GetNotifyHandler()->OnNotify(program.ids[pick], body, static_cast<int>(size - 3));
    // What the handler posted and the timers that fell due run now.
    program.clock.Advance(50);
    return 0;
}
