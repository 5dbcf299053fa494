// The game's skin manager: the framework's, with the two readers of the
// operation bar's keys in the current skin.ini.
#pragma once

#include "framework/frame/GameSkin.h"

class CGameSkinSettings : public CGameSkin {
public:
    static constexpr int kDefaultBtnTopOffset = 0;
    static constexpr int kDefaultBtnInterval = 4;

    using CGameSkin::CGameSkin;
    ~CGameSkinSettings() override;

    // "DLGBAR"/"BTNTopOffset" (0) and "DLGBAR"/"BTNInterval" (4).
    int GetBtnTopOffset();
    int GetBtnInterval();
};
