#include "game/session/CardGameViews.h"

#include "framework/app/GameApp.h"

CCardGameViews* FindCardGameViews() {
    CGameApp* app = GetGameApp();
    if (app == nullptr) {
        return nullptr;
    }
    return dynamic_cast<CCardGameViews*>(app->GetMainWnd());
}
