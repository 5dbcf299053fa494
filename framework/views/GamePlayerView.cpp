/*
 * RemovePlayer runs before the wipe, so an override can still read the record.
 */
#include "framework/views/GamePlayerView.h"

#include "framework/app/PlayerRecords.h"

void CGamePlayerView::RemoveLooker(PLAYERINFO* player) {
    if (player != nullptr) {
        RemovePlayer(player);
        std::memset(player, 0, sizeof(PLAYERINFO));
    }
}
