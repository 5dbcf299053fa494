// A game application on a chosen screen, with a virtual clock, for the main
// window and its right-column panes.
#pragma once

#include "framework/app/FrameworkHelpers.h"
#include "game/session/CardGameApp.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/Screen.h"
#include "platform/qt/Timers.h"
#include "platform/qt/qt_test_app.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace mainframetest {

struct AppFixture : ::testing::Test {
    void SetUp() override {
        krel::test::EnsureQtApp();
        // Messages to targets of this thread need its dispatcher.
        static const bool dispatcher = (krel::InstallQtDispatcher(), true);
        (void)dispatcher;
        ASSERT_TRUE(dir.isValid());
        folder = dir.path().toStdString() + "/";
        SetExeFolderOverride(folder);
        krel::SetScreenOverride(krel::ScreenInfo{screenWidth, screenHeight, 96, 96,
                                                 QRect(0, 0, screenWidth, screenHeight)});
        krel::SetTimerBackend(&clock);
        app = std::make_unique<CCardGameApp>();
    }
    void TearDown() override {
        DestroyWidgets();
        app.reset();
        CGameApp::SetMessageDialogRunner({});
        krel::SetTimerBackend(nullptr);
        krel::SetScreenOverride(std::nullopt);
        SetExeFolderOverride("");
    }
    // Widgets that need the application go before it.
    virtual void DestroyWidgets() {}

    krel::CTableState& State() { return app->GetTableState(); }
    // Seat record of a chair with a GBK (here ASCII) name.
    void Seat(int chair, int userId, const char* name) {
        PLAYERINFO& p = app->m_Seats[chair];
        p = PLAYERINFO{};
        p.nUserID = userId;
        std::strncpy(p.szUserName, name, sizeof p.szUserName - 1);
        p.nChairNo = chair;
    }

    int screenWidth = 1024;
    int screenHeight = 768;
    QTemporaryDir dir;
    std::string folder;
    krel::VirtualClock clock;
    std::unique_ptr<CCardGameApp> app;
};

} // namespace mainframetest
