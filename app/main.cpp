// The krel client: started by the hall with one argument, its command line.
#include "game/panes/MainFrame.h"
#include "game/session/CardGameApp.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/QtSetup.h"

#include <QApplication>

#include <memory>
#include <string>

int main(int argc, char** argv) {
    krel::PrepareQtEnvironment();
    QApplication qt(argc, argv);
    krel::InitQtPlatform();
    krel::InstallQtDispatcher();

    // The hall gives the whole command line as one argument; more arguments
    // are joined as the platform's command line would hold them.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            commandLine += ' ';
        }
        commandLine += argv[i];
    }

    int code = 0;
    {
        CCardGameApp app;
        // The main window, made by the start-up and kept until the program ends.
        std::unique_ptr<CGameFrameWnd> frame;
        InstallMainFrameFactory(frame);
        app.SetCommandLine(commandLine);
        const bool started = app.InitInstance();
        if (started) {
            app.SetExitCode(QApplication::exec());
        }
        code = app.ExitInstance();
        if (!started && code == 0) {
            code = CGameApp::kFailureExitCode;
        }
    }
    return code;
}
