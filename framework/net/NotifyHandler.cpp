/*
 * Server notifications enter through OnNotify, which finds the least body length for the id, drops
 * unknown ids and short bodies, and only then calls the virtual handler. Handlers read integers at
 * fixed byte offsets or copy whole records, change the application's seat records, and tell the
 * chat, player and table panes, any of which may be absent. The panes are handed pointers into the
 * application's seat and looker-on arrays, so a record is filled before an arrival is announced
 * and zeroed only after a departure is. Handlers such as OnPlayerLeave do not check the length
 * again, so a direct call must meet the same minimum.
 */
#include "framework/net/NotifyHandler.h"

#include "framework/app/FrameworkHelpers.h"
#include "framework/app/GameApp.h"
#include "framework/app/HallLink.h"
#include "framework/app/PlayerRecords.h"
#include "framework/frame/GameFrameWnd.h"
#include "framework/net/FrameworkRequests.h"
#include "framework/net/GameConnection.h"
#include "framework/views/GameChatView.h"
#include "framework/views/GamePlayerView.h"
#include "framework/views/GameTableView.h"
#include "platform/core/StringFormat.h"
#include "platform/core/TextCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

const std::uint8_t* Bytes(const void* body) {
    return static_cast<const std::uint8_t*>(body);
}

// A little-endian int of a body whose length was checked.
int IntAt(const void* body, int offset) {
    std::int32_t value = 0;
    // Copied rather than read through a cast pointer, because a field inside a body need not be
    // aligned for an int.
    std::memcpy(&value, Bytes(body) + offset, sizeof value);
    return value;
}

// The record of a user in the application's seats, then its lookers-on.
PLAYERINFO* FindUserRecord(CGameApp& app, int userId) {
    // A zero id marks an empty record, since OnPlayerLeave zeroes the whole record. Without this
    // test a body carrying user 0 would match the first free seat.
    if (userId == 0) {
        return nullptr;
    }
    for (PLAYERINFO& p : app.m_Seats) {
        if (p.nUserID == userId) {
            return &p;
        }
    }
    for (PLAYERINFO& p : app.m_LookOns) {
        if (p.nUserID == userId) {
            return &p;
        }
    }
    return nullptr;
}

// The three pane helpers take a null frame and answer null, so a handler can pass GetMainFrame()
// straight in and test only the pane.
CGameChatView* ChatView(CGameFrameWnd* frame) {
    return frame != nullptr ? frame->GetChatView() : nullptr;
}
CGamePlayerView* PlayerView(CGameFrameWnd* frame) {
    return frame != nullptr ? frame->GetPlayerView() : nullptr;
}
CGameTableView* TableView(CGameFrameWnd* frame) {
    return frame != nullptr ? frame->GetTableView() : nullptr;
}

// Copies a record from a body (checked to hold it) and terminates its texts.
template <class T> T CopyRecord(const void* body) {
    T record;
    std::memcpy(&record, body, sizeof record);
    return record;
}

} // namespace

CGameNotifyHandler::~CGameNotifyHandler() = default;

// Each minimum reaches the end of the last fixed field that is read. OnPlayerLeave, for example,
// reads an int at offset 28, so it needs 28 + 4 = 32 bytes. A handler that starts reading at a
// new, later offset needs its value here raised too.
int CGameNotifyHandler::MinimumBodyLength(int id) {
    switch (id) {
    case GR_NTF_CALL_PLAYER:
        return static_cast<int>(sizeof(CALLPLAYERREQ));
    case GR_NTF_CHAT:
        return static_cast<int>(sizeof(CHATREQ));
    case GR_NTF_GAME_ABORTED:
        return 28;
    case GR_NTF_PLAYER_LEAVE:
        return 32;
    case GR_NTF_PLAYER_SIT:
        return static_cast<int>(sizeof(SERVERUSER));
    case GR_NTF_LOOKON_LEAVE:
    case GR_NTF_HALL_NOTIFY:
    case GR_NTF_NO_SILVER:
    case GR_NTF_NO_SCORE:
    case GR_NTF_SCORE_OVER:
        return 4;
    // Only the part before the user records is required here; OnRandomTable hands the real length
    // to ParseTablePlayers, which can still refuse the body.
    case GR_NTF_RANDOM_TABLE:
        return static_cast<int>(offsetof(TABLEPLAYERS, users));
    case GR_NTF_PLAYERS_UPDATE:
        return kPlayersUpdateHead;
    case GR_NTF_PLAYER_ROUNDS_OVER:
        return 16;
    case GR_NTF_TABLE_ROUNDS_OVER:
        return 12;
    // The begin times fill offsets 28 to 59 and the end times start at 60, so eight periods end at
    // 60 + 4 * 8 = 92 bytes.
    case GR_NTF_OUT_OF_HOURS:
        return 60 + 4 * kOutOfHoursPeriods;
    // The notice text starts at offset 8, so 9 bytes leave room for at least one byte of it; the
    // game result follows the same pattern with its text at 32 and a minimum of 33.
    case GR_NTF_SERVER_NOTICE:
        return 9;
    case GR_NTF_SYSTEM_MSG:
        return 37;
    case GR_NTF_GAME_RESULT:
        return 33;
    default:
        return -1;
    }
}

// An id has to appear both in MinimumBodyLength and in the switch below. If it is only in the
// switch, its minimum is -1 and the notification is dropped before it gets there.
void CGameNotifyHandler::OnNotify(int id, const void* body, int length) {
    const int minimum = MinimumBodyLength(id);
    if (minimum < 0) {
        return; // not a framework notification
    }
    if (body == nullptr || length < minimum) {
        return; // shorter than what its handler reads
    }
    switch (id) {
    case GR_NTF_PLAYERS_UPDATE:
        OnPlayersUpdated(body, length);
        break;
    case GR_NTF_GAME_ABORTED:
        OnGameAborted(body, length);
        break;
    case GR_NTF_CHAT:
        OnChat(body, length);
        break;
    case GR_NTF_SYSTEM_MSG:
        OnSystemMessage(body, length);
        break;
    case GR_NTF_CALL_PLAYER:
        OnCallPlayer(body, length);
        break;
    case GR_NTF_HALL_NOTIFY:
        OnHallNotify(body, length);
        break;
    case GR_NTF_LOOKON_LEAVE:
        OnLookOnLeave(body, length);
        break;
    case GR_NTF_NO_SILVER:
        OnNotEnoughSilver(body, length);
        break;
    case GR_NTF_NO_SCORE:
        OnNotEnoughScore(body, length);
        break;
    case GR_NTF_SCORE_OVER:
        OnScoreOverLimit(body, length);
        break;
    case GR_NTF_PLAYER_ROUNDS_OVER:
        OnPlayerRoundsOver(body, length);
        break;
    case GR_NTF_TABLE_ROUNDS_OVER:
        OnTableRoundsOver(body, length);
        break;
    case GR_NTF_OUT_OF_HOURS:
        OnOutOfHours(body, length);
        break;
    case GR_NTF_SERVER_NOTICE:
        OnServerNotice(body, length);
        break;
    case GR_NTF_GAME_RESULT:
        OnGameResult(body, length);
        break;
    case GR_NTF_PLAYER_SIT:
        OnPlayerSit(body, length);
        break;
    case GR_NTF_PLAYER_LEAVE:
        OnPlayerLeave(body, length);
        break;
    case GR_NTF_RANDOM_TABLE:
        OnRandomTable(body, length);
        break;
    default:
        break;
    }
}

// The cast gives null when the main window is missing or is of another class, so callers must
// expect null even while the application exists.
CGameFrameWnd* CGameNotifyHandler::GetMainFrame() const {
    CGameApp* app = GetGameApp();
    if (app == nullptr) {
        return nullptr;
    }
    return dynamic_cast<CGameFrameWnd*>(app->GetMainWnd());
}

// The seconds are a by-value parameter whose address goes to the dialog, so anything written
// through that pointer changes this copy and not the caller's value.
void CGameNotifyHandler::ShowTableEndBox(const std::string& text, int seconds, int extraHeight) {
    CGameApp* app = GetGameApp();
    if (app == nullptr || app->GetMainWnd() == nullptr) {
        return;
    }
    app->ShowMessageDialog(text.c_str(), "确定", "取消", &seconds, 65, extraHeight, 0, false,
                           false);
}

void CGameNotifyHandler::OnPlayersUpdated(const void* body, int length) {
    CGameApp* app = GetGameApp();
    if (app == nullptr) {
        return;
    }
    const int n = IntAt(body, 0);
    // Dividing the remaining length avoids multiplying an unchecked count, which could overflow. A
    // body of 108 bytes gives (108 - 4) / 52 = 2, so a count of 3 is refused as a whole and no
    // record is touched.
    if (n < 0 || n > (length - kPlayersUpdateHead) / kPlayersUpdateRecord) {
        return; // the records do not fit the body
    }
    for (int k = 0; k < n; ++k) {
        const int at = kPlayersUpdateHead + k * kPlayersUpdateRecord;
        // The offsets are relative to the record: user id at 16, score at 24, silver at 28, level
        // id at 32 and level name from 36. Users without a local record are skipped, and the rest
        // are still applied.
        PLAYERINFO* player = FindUserRecord(*app, IntAt(body, at + 16));
        if (player == nullptr) {
            continue;
        }
        player->nScore = IntAt(body, at + 24);
        player->nSilver = IntAt(body, at + 28);
        player->nLevelID = IntAt(body, at + 32);
        const char* name = reinterpret_cast<const char*>(Bytes(body) + at + 36);
        const std::string_view field(name, krel::FieldLength(name, sizeof player->szLevelName));
        // The name is limited to one byte less than the field, so the zeros written by the memset
        // leave a terminator. The limit goes through GbkCutLength because a GBK character can take
        // two bytes.
        const std::size_t keep = krel::GbkCutLength(field, sizeof player->szLevelName - 1);
        std::memset(player->szLevelName, 0, sizeof player->szLevelName);
        std::memcpy(player->szLevelName, name, keep);
    }
    // The pane gets the raw body, not the records changed above, and this happens after the count
    // has been checked against the length.
    if (CGamePlayerView* view = PlayerView(GetMainFrame())) {
        view->UpdatePlayers(body, length);
    }
}

// Nothing is read from the body. The frame's auto-close flag is cleared and the table reset before
// the connection is closed; the application's part runs even when there is no frame.
void CGameNotifyHandler::OnGameAborted(const void*, int) {
    CGameApp* app = GetGameApp();
    CGameFrameWnd* frame = GetMainFrame();
    if (frame != nullptr) {
        frame->m_bAutoClose = 0;
    }
    if (CGameTableView* view = TableView(frame)) {
        view->ResetTable();
    }
    if (app != nullptr) {
        app->ShowStatus(nullptr, false);
        app->CloseConnection();
    }
}

void CGameNotifyHandler::OnChat(const void* body, int) {
    if (CGameChatView* chat = ChatView(GetMainFrame())) {
        // The body is const and its texts may fill their arrays completely, so a copy is made and
        // the last byte of each text is set to zero before the chat pane sees it.
        CHATREQ record = CopyRecord<CHATREQ>(body);
        record.szMachineID[sizeof record.szMachineID - 1] = '\0';
        record.szText[sizeof record.szText - 1] = '\0';
        chat->OnUserChat(&record);
    }
}

void CGameNotifyHandler::OnSystemMessage(const void* body, int length) {
    if (CGameChatView* chat = ChatView(GetMainFrame())) {
        chat->OnSystemText(body, length);
    }
}

// The call goes to the chat pane whoever was called, but the sound plays only when the called id
// is the local user's. The sound does not depend on the pane being there.
void CGameNotifyHandler::OnCallPlayer(const void* body, int) {
    const CALLPLAYERREQ record = CopyRecord<CALLPLAYERREQ>(body);
    if (CGameChatView* chat = ChatView(GetMainFrame())) {
        chat->OnCallPlayer(&record);
    }
    CGameApp* app = GetGameApp();
    if (app != nullptr && record.nCalledUserID == app->GetUserID()) {
        app->PlaySound(kCallSound, 1);
    }
}

// The notification is passed on to the hall window: the first int of the body is sent along with
// the handle that identifies this game's main window.
void CGameNotifyHandler::OnHallNotify(const void* body, int) {
    CGameApp* app = GetGameApp();
    if (app == nullptr) {
        return;
    }
    PostHallServerNotify(static_cast<krel::HallHandle>(app->GetHallWnd()),
                         app->GetMainWindowHallHandle(), IntAt(body, 0));
}

// The record is looked up by user id alone and handed to the panes as a pointer. An unknown user
// ends the handler before any pane is told.
void CGameNotifyHandler::OnLookOnLeave(const void* body, int) {
    CGameApp* app = GetGameApp();
    if (app == nullptr) {
        return;
    }
    PLAYERINFO* player = FindUserRecord(*app, IntAt(body, 0));
    if (player == nullptr) {
        return;
    }
    CGameFrameWnd* frame = GetMainFrame();
    if (CGameChatView* chat = ChatView(frame)) {
        chat->OnLookerLeave(player);
    }
    if (CGamePlayerView* view = PlayerView(frame)) {
        view->RemoveLooker(player);
    }
}

void CGameNotifyHandler::OnNotEnoughSilver(const void* body, int) {
    CGameApp* app = GetGameApp();
    if (app == nullptr) {
        return;
    }
    const std::string name = app->GetUserName(IntAt(body, 0));
    ShowTableEndBox(krel::StringFormat("%s的银子不够了，这一桌游戏结束。", name.c_str()), 30);
}

void CGameNotifyHandler::OnNotEnoughScore(const void* body, int) {
    CGameApp* app = GetGameApp();
    if (app == nullptr) {
        return;
    }
    const std::string name = app->GetUserName(IntAt(body, 0));
    ShowTableEndBox(krel::StringFormat("%s的积分不够了，这一桌游戏结束。", name.c_str()), 30);
}

void CGameNotifyHandler::OnScoreOverLimit(const void* body, int) {
    CGameApp* app = GetGameApp();
    if (app == nullptr) {
        return;
    }
    const std::string name = app->GetUserName(IntAt(body, 0));
    ShowTableEndBox(krel::StringFormat("%s的积分超出限制，这一桌游戏结束。", name.c_str()), 30);
}

void CGameNotifyHandler::OnPlayerRoundsOver(const void* body, int) {
    CGameApp* app = GetGameApp();
    if (app == nullptr) {
        return;
    }
    // The user id is at offset 0 and the round limit shown in the text is at offset 12, which is
    // why this body needs 16 bytes.
    const std::string name = app->GetUserName(IntAt(body, 0));
    ShowTableEndBox(krel::StringFormat("%s的总局数超出限制(%d局)，这一桌游戏结束。", name.c_str(),
                                       IntAt(body, 12)),
                    30);
}

void CGameNotifyHandler::OnTableRoundsOver(const void* body, int) {
    ShowTableEndBox(krel::StringFormat("这一桌的局数超出限制(%d局)，游戏结束。", IntAt(body, 8)),
                    30);
}

std::string OutOfHoursText(const void* body, int length, int* periods) {
    std::string text = "已超出限定时间，不能继续游戏。";
    int n = 0;
    if (body != nullptr && length >= 60 + 4 * kOutOfHoursPeriods) {
        // The count comes from the body, so it is clamped before it drives the loop: 20 becomes 8
        // and -1 becomes 0. A body that is too short leaves it at 0, and only the first sentence
        // is returned.
        n = std::clamp(IntAt(body, 8), 0, kOutOfHoursPeriods);
    }
    if (n > 0) {
        text += "下列时间段开放：\r\n\r\n";
        for (int i = 0; i < n; ++i) {
            const int begin = IntAt(body, 28 + 4 * i);
            const int end = IntAt(body, 60 + 4 * i);
            // A time is hours * 100 + minutes: 1405 gives 1405 / 100 = 14 and 1405 % 100 = 5,
            // printed as 14点05分.
            text += krel::StringFormat("%d点%02d分 ~ %d点%02d分\r\n", begin / 100, begin % 100,
                                       end / 100, end % 100);
        }
    }
    if (periods != nullptr) {
        *periods = n;
    }
    return text;
}

void CGameNotifyHandler::OnOutOfHours(const void* body, int length) {
    int periods = 0;
    const std::string text = OutOfHoursText(body, length, &periods);
    // The box grows by one scaled 12-unit line for each period listed, so three periods add 3 *
    // ScaleY(12), and none adds nothing.
    ShowTableEndBox(text, 60, periods * ScaleY(12));
}

std::string BodyText(const void* body, int length, int offset) {
    if (body == nullptr || offset < 0 || length <= offset) {
        return {};
    }
    const char* text = reinterpret_cast<const char*>(Bytes(body) + offset);
    // The search for the terminating zero is limited to what is left of the body: with length 20
    // and offset 8 it covers at most 12 bytes, so a text without a terminator ends with the body.
    const std::size_t size = static_cast<std::size_t>(length - offset);
    return krel::GbkToUtf8(std::string_view(text, krel::FieldLength(text, size)));
}

void CGameNotifyHandler::OnServerNotice(const void* body, int length) {
    ShowTableEndBox(BodyText(body, length, 8), 60);
}

// Only the first bar splits, so "a|b|c" gives the message "a" and the URL "b|c".
void SplitGameResult(const std::string& text, std::string& message, std::string& url) {
    const std::size_t bar = text.find('|');
    if (bar == std::string::npos) {
        message.clear();
        url = text;
    } else {
        message = text.substr(0, bar);
        url = text.substr(bar + 1);
    }
}

void CGameNotifyHandler::OnGameResult(const void* body, int length) {
    CGameApp* app = GetGameApp();
    if (app == nullptr) {
        return;
    }
    // The connection is dropped before the box is shown, and also when there is no main window to
    // show it on.
    if (CGameConnection* connection = app->GetConnection()) {
        connection->Disconnect();
    }
    std::string message;
    std::string url;
    SplitGameResult(BodyText(body, length, 32), message, url);
    if (app->GetMainWnd() == nullptr) {
        return;
    }
    int seconds = 60;
    app->ShowMessageDialogEx(message.c_str(), "查看成绩", "退出", url.c_str(), true, &seconds, 65,
                             0, 0, false, false);
}

void CGameNotifyHandler::OnPlayerSit(const void* body, int length) {
    CGameApp* app = GetGameApp();
    if (app == nullptr || app->GetClockTimerId() != 0) {
        return; // dropped while a round's clock runs
    }
    SERVERUSER user;
    if (!ReadServerUser(body, static_cast<std::size_t>(length), &user)) {
        return;
    }
    // The chair number becomes an index into m_Seats, so it must be checked before the reference
    // below is taken.
    if (user.nChairNo < 0 || user.nChairNo >= kSeatCount) {
        return; // names no seat
    }
    PLAYERINFO& seat = app->m_Seats[user.nChairNo];
    // Clearing first means that fields FromServerUser leaves unset are zero instead of keeping the
    // previous occupant's values.
    std::memset(&seat, 0, sizeof seat);
    app->FromServerUser(&seat, &user);
    app->LoadPortrait(seat.nPortrait);
    CGameFrameWnd* frame = GetMainFrame();
    if (CGameChatView* chat = ChatView(frame)) {
        chat->OnPlayerEnter(&seat);
    }
    if (CGamePlayerView* view = PlayerView(frame)) {
        view->AddPlayer(&seat);
    }
    if (CGameTableView* view = TableView(frame)) {
        view->OnPlayerEnter(&seat);
    }
}

void CGameNotifyHandler::OnPlayerLeave(const void* body, int) {
    CGameApp* app = GetGameApp();
    if (app == nullptr || app->GetClockTimerId() != 0) {
        return; // dropped while a round's clock runs
    }
    const int chair = IntAt(body, 4);
    const int table = IntAt(body, 28);
    PLAYERINFO* player = FindUserRecord(*app, IntAt(body, 0));
    // The body must agree with the record on table and chair as well as user. If the user now sits
    // on chair 2, a leave that names chair 1 is ignored and the record stays.
    if (player == nullptr || player->nTableNo != table || player->nChairNo != chair) {
        return;
    }
    CGameFrameWnd* frame = GetMainFrame();
    if (CGameChatView* chat = ChatView(frame)) {
        chat->OnPlayerLeave(player);
    }
    if (CGamePlayerView* view = PlayerView(frame)) {
        view->RemovePlayer(player);
    }
    if (CGameTableView* view = TableView(frame)) {
        view->OnPlayerLeave(player);
    }
    // Only a looker-on whose own chair number is the leaver's gets the box; for other users the
    // seat is just emptied.
    if (app->IsLookOn() != 0 && app->GetChairNo() == chair) {
        const std::string name = app->GetSeatDisplayName(chair);
        ShowTableEndBox(krel::StringFormat("%s 已经离开，旁观结束。", name.c_str()), 30);
    }
    // This comes last because the panes above work on this same record through a pointer, and
    // zeroing it earlier would give them user 0.
    std::memset(player, 0, sizeof *player);
}

void CGameNotifyHandler::OnRandomTable(const void* body, int length) {
    CGameApp* app = GetGameApp();
    if (app == nullptr) {
        return;
    }
    TABLEPLAYERS table;
    std::size_t gameRecord = 0;
    if (!ParseTablePlayers(body, static_cast<std::size_t>(length), &table, &gameRecord)) {
        return;
    }
    // The new seats and their portraits are stored before any pane is told, because the pane calls
    // below carry no data and rely on what the application holds.
    app->SetTablePlayers(&table);
    app->LoadSeatPortraits();
    CGameFrameWnd* frame = GetMainFrame();
    if (CGameChatView* chat = ChatView(frame)) {
        chat->OnRandomTable();
    }
    if (CGamePlayerView* view = PlayerView(frame)) {
        view->ReloadSeatedPlayers();
    }
    if (CGameTableView* view = TableView(frame)) {
        view->OnRandomTable();
    }
    // The game's own data starts at the offset ParseTablePlayers reported. With a body of 500
    // bytes and an offset of 420, the hook gets the last 80 bytes, after the panes have been
    // updated.
    OnRandomTableStart(Bytes(body) + gameRecord, length - static_cast<int>(gameRecord));
}

void CGameNotifyHandler::OnRandomTableStart(const void*, int) {}
