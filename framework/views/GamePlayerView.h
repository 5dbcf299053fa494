// The player-list pane's operations that the frame and the notification
// dispatcher call. The pane's list and menus build on this.
#pragma once

#include "framework/views/GameFormView.h"

#include <cstring>

struct PLAYERINFO;

class CGamePlayerView : public CGameFormView {
public:
    explicit CGamePlayerView(int templateId, QWidget* parent = nullptr)
        : CGameFormView(templateId, parent) {}

    // Operations in their order.
    virtual void AddLooker(const PLAYERINFO* player) { AddPlayer(player); }
    // Removes the looker-on's row and clears the whole record.
    virtual void RemoveLooker(PLAYERINFO* player);
    virtual void AddPlayer(const PLAYERINFO*) {}
    virtual void RemovePlayer(const PLAYERINFO*) {}
    // The players-update body (count at 0, records of 52 bytes from 4), checked
    // to hold its records, of `length` bytes.
    virtual void UpdatePlayers(const void*, int) {}
    virtual void ReloadSeatedPlayers() {}
};
