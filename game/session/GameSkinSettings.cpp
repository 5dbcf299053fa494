/*
 * Reads two integers under DLGBAR through the base class, each with its default.
 */
#include "game/session/GameSkinSettings.h"

CGameSkinSettings::~CGameSkinSettings() = default;

int CGameSkinSettings::GetBtnTopOffset() {
    return ReadInt("DLGBAR", "BTNTopOffset", kDefaultBtnTopOffset);
}

int CGameSkinSettings::GetBtnInterval() {
    return ReadInt("DLGBAR", "BTNInterval", kDefaultBtnInterval);
}
