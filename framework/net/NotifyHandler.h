// The framework's notification dispatcher: turns the server's framework
// notifications into changes of the player records, chat lines, updates of
// the panes, messages to the hall and the timed boxes that end a table. One
// virtual handler per id, so the game can replace or extend any of them.
//
// Every body comes with its length. A body shorter than what its handler
// reads is dropped before the handler runs; counts, chairs and texts inside
// it are bounded by the length.
#pragma once

#include <cstddef>
#include <string>

class CGameFrameWnd;

// Notification ids of the framework.
constexpr int GR_NTF_CALL_PLAYER = 201200; // the server's broadcast of a call
constexpr int GR_NTF_CHAT = 201210;        // the server's broadcast of a chat line
constexpr int GR_NTF_GAME_ABORTED = 211000;
constexpr int GR_NTF_PLAYER_LEAVE = 211010;
constexpr int GR_NTF_PLAYER_SIT = 211011;
constexpr int GR_NTF_LOOKON_LEAVE = 211020;
constexpr int GR_NTF_HALL_NOTIFY = 211025;
constexpr int GR_NTF_RANDOM_TABLE = 211028;
constexpr int GR_NTF_PLAYERS_UPDATE = 211030;
constexpr int GR_NTF_NO_SILVER = 211110;
constexpr int GR_NTF_NO_SCORE = 211130;
constexpr int GR_NTF_SCORE_OVER = 211132;
constexpr int GR_NTF_PLAYER_ROUNDS_OVER = 211134;
constexpr int GR_NTF_TABLE_ROUNDS_OVER = 211136;
constexpr int GR_NTF_OUT_OF_HOURS = 211137;
constexpr int GR_NTF_SERVER_NOTICE = 211138;
constexpr int GR_NTF_SYSTEM_MSG = 211200;
constexpr int GR_NTF_GAME_RESULT = 211410;

// Sizes of the players-update body: a count, then records of 52 bytes.
constexpr int kPlayersUpdateHead = 4;
constexpr int kPlayersUpdateRecord = 52;
// The out-of-hours body holds at most this many periods.
constexpr int kOutOfHoursPeriods = 8;

constexpr int kCallSound = 29012;

class CGameNotifyHandler {
public:
    CGameNotifyHandler() = default;
    virtual ~CGameNotifyHandler();

    // The switch: runs the handler of the id when the body is long enough.
    virtual void OnNotify(int id, const void* body, int length);
    virtual void OnPlayersUpdated(const void* body, int length);
    virtual void OnGameAborted(const void* body, int length);
    virtual void OnChat(const void* body, int length);
    virtual void OnSystemMessage(const void* body, int length);
    virtual void OnCallPlayer(const void* body, int length);
    virtual void OnHallNotify(const void* body, int length);
    virtual void OnLookOnLeave(const void* body, int length);
    virtual void OnNotEnoughSilver(const void* body, int length);
    virtual void OnNotEnoughScore(const void* body, int length);
    virtual void OnScoreOverLimit(const void* body, int length);
    virtual void OnPlayerRoundsOver(const void* body, int length);
    virtual void OnTableRoundsOver(const void* body, int length);
    virtual void OnOutOfHours(const void* body, int length);
    virtual void OnServerNotice(const void* body, int length);
    virtual void OnGameResult(const void* body, int length);
    virtual void OnPlayerSit(const void* body, int length);
    virtual void OnPlayerLeave(const void* body, int length);
    virtual void OnRandomTable(const void* body, int length);
    // The game's record that follows the new seats; empty here.
    virtual void OnRandomTableStart(const void* gameData, int length);

    // The least body length a framework notification needs; -1 for ids that
    // are not the framework's.
    static int MinimumBodyLength(int id);

    // The main window of this thread, through which the panes are reached.
    CGameFrameWnd* GetMainFrame() const;

protected:
    // One of the boxes that end the table: OK "确定", Cancel "取消", type 65,
    // closing the main window whichever way it ends; shown only while there
    // is a main window.
    void ShowTableEndBox(const std::string& text, int seconds, int extraHeight = 0);
};

// The out-of-hours text of a body: the first sentence, and the open periods
// when there are any (count bounded to 0..8).
std::string OutOfHoursText(const void* body, int length, int* periods = nullptr);
// Splits a game result "message|URL" at its first '|'; without one the
// message is empty and the whole text is the URL.
void SplitGameResult(const std::string& text, std::string& message, std::string& url);
// The GBK text at `offset` of a body, read up to its terminating zero or the
// body's end, as UTF-8.
std::string BodyText(const void* body, int length, int offset);
