/*
 * Finds the game's views behind the main window, which either implements the interface itself or
 * is wrapped in one shared adapter.
 */
#include "game/session/CardGameViews.h"

#include "framework/app/GameApp.h"
#include "game/panes/MainFrame.h"
#include "game/session/CardGameFrameViews.h"

CCardGameViews* FindCardGameViews() {
    CGameApp* app = GetGameApp();
    if (app == nullptr) {
        return nullptr;
    }
    CMainWindowAccess* window = app->GetMainWnd();
    // A null window fails both casts, so the function then returns null.
    if (auto* views = dynamic_cast<CCardGameViews*>(window)) {
        return views;
    }
    if (auto* frame = dynamic_cast<CMainFrame*>(window)) {
        // The game's main window as it stands; bound anew at every look-up.
        static CCardGameFrameViews framed;
        framed.Attach(frame);
        return &framed;
    }
    return nullptr;
}
