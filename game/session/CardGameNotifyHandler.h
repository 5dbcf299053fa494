// The game's half of the server-notification dispatch. It takes the game's own ids and the
// six framework ids the game handles itself, keeps the table state current, drives the
// table view, the seat panels and the card table through the main window (CCardGameViews),
// writes the chat lines, plays the sounds, keeps the tribute log and answers some
// notifications with requests. Every other id goes to the framework's dispatcher. After
// every notification, whatever became of it, the table view's offline timer 59 is killed.
//
// Each body is checked before it is used: a body shorter than what its handler reads, or
// one whose chairs, places, counts, kinds or card codes are out of range, is ignored.
#pragma once

#include "framework/net/NotifyHandler.h"
#include "game/session/TributeLog.h"

#include <array>
#include <cstdint>

class CCardGameApp;
class CCardGameConnection;
class CCardGameViews;

// Notification ids of the game.
constexpr int NTF_PLAYER_READY = 201160;
constexpr int NTF_GAME_START = 211040;
constexpr int NTF_GAME_END = 211080;
constexpr int NTF_SCORE_UPDATE = 211090;
constexpr int NTF_TABLE_RESET = 211300;
constexpr int NTF_ADVERT_URL = 211400;
constexpr int NTF_KANPAI_ASK = 221050;
constexpr int NTF_KANPAI_ALLOW = 221160;
constexpr int NTF_BANKER_AUCTION = 221165;
constexpr int NTF_AUCTION_FINISHED = 221168;
constexpr int NTF_THROW_CARDS = 221170;
constexpr int NTF_SHOW_CARDS = 221175;
constexpr int NTF_KANPAI_CARDS = 221200;
constexpr int NTF_PASS_CARDS = 223100;
constexpr int NTF_JIAOPAI = 401000;
constexpr int NTF_SHOW_CARDS_LL = 401001;
constexpr int NTF_JIANGLI = 401002;
constexpr int NTF_DEAL_OK = 401003;
constexpr int NTF_JINGONG_START = 401006;
constexpr int NTF_HUANGONG_START = 401007;
constexpr int NTF_UPDATE_CARDS = 401008;
constexpr int NTF_GIVE_CARD = 401009;
constexpr int NTF_TAKE_CARDS = 401010;
constexpr int NTF_NEW_ROUND = 401020;
constexpr int NTF_LEAVE_ASK = 401030;
constexpr int NTF_LEAVE_REPLY = 401060;
constexpr int NTF_LEAVE_GAME = 401070;
constexpr int NTF_ONLINE_REPLY = 401090;
constexpr int NTF_REPAINT = 401100;
constexpr int NTF_AUTOPLAY_STATE = 401130;
constexpr int NTF_AUTOPLAY_STATE2 = 401140;
constexpr int NTF_GEMING = 401170;
constexpr int NTF_XUANDIAN = 401190;
constexpr int NTF_YAOTOU = 401210;
constexpr int NTF_KAIDIAN = 401230;
constexpr int NTF_ZOUKE = 401240;
constexpr int NTF_MAISAN = 401260;
constexpr int NTF_MENSAN = 401300;
constexpr int NTF_REFRESH_BUTTONS = 401330;
constexpr int NTF_HUANGONG_END = 401360;
constexpr int NTF_JIESHAO = 401370;
constexpr int NTF_YAOTOU_CLEAR = 401380;
constexpr int NTF_GAME_OVER = 401390;
constexpr int NTF_HUANGONG_POLL = 401420;
constexpr int NTF_START_SEAT_CLOCK = 401450;
constexpr int NTF_HAND_VALUES = 401460;
constexpr int NTF_PASS_FOR_NEXT = 401470;
constexpr int NTF_THROW_FOR_NEXT = 401480;
constexpr int NTF_PLAYER_RECONNECTED = 401510;

// Messages the handler posts: to the main window (leave without asking; close) and to the
// advert pane (wParam a heap std::string with the address, UTF-8, which the pane deletes).
constexpr std::uint32_t WM_GAME_LEAVE = 0xBE;
constexpr std::uint32_t WM_GAME_CLOSE = 0xC7;
constexpr std::uint32_t WM_GAME_ADVERT_URL = 0x85BA;

// Record sizes of the bodies.
constexpr int kThrowCardsHead = 84;
constexpr int kJinGongInfoSize = 444;
constexpr int kHuanGongInfoSize = 448;
constexpr int kUpdateCardsSize = 268;
constexpr int kGiveCardSize = 280;
constexpr int kTakeCardRecord = 224;
constexpr int kMaiSanRecord = 272;

class CCardGameNotifyHandler : public CGameNotifyHandler {
public:
    static constexpr int kHandledIds = 48;
    static constexpr int kIgnoredIds = 8;

    CCardGameNotifyHandler() = default;
    ~CCardGameNotifyHandler() override;

    void OnNotify(int id, const void* body, int length) override;
    void OnPlayersUpdated(const void* body, int length) override;
    void OnGameAborted(const void* body, int length) override;
    void OnGameResult(const void* body, int length) override;
    void OnRandomTableStart(const void* gameData, int length) override;

    // The game's 56 ids, the handled ones first.
    static const std::array<int, kHandledIds + kIgnoredIds>& GameIds();
    // The least body length the game's handler of an id reads; -1 for an id that is not
    // the game's.
    static int GameBodyLength(int id);

    const CTributeLog& GetTributeLog() const { return m_TributeLog; }

private:
    // Each returns without a step when its body does not check.
    void Dispatch(int id, const std::uint8_t* body, int length);
    void OnGameStart(const std::uint8_t* body, int length);
    void OnGameEnd(const std::uint8_t* body, int length);
    void OnAdvertUrl(const std::uint8_t* body, int length);
    void OnKanPaiAsk(const std::uint8_t* body);
    void OnAuctionFinished(const std::uint8_t* body);
    void OnJiaoPai(const std::uint8_t* body);
    void OnShowCardsLL(const std::uint8_t* body);
    void OnJiangLi(const std::uint8_t* body);
    void OnDealOk();
    void OnJinGongStart(const std::uint8_t* body, int length);
    void OnHuanGongStart(const std::uint8_t* body, int length);
    void OnHuanGongEnd();
    void OnUpdateCards(const std::uint8_t* body);
    void OnGiveCard(const std::uint8_t* body);
    void OnTakeCards(const std::uint8_t* body);
    void OnMaiSan(const std::uint8_t* body);
    void OnLeaveGame();
    void OnGeMing(int chair);
    void OnXuanDian(int chair, int value);
    void OnKaiDian(int chair);
    void OnZouKe(int chair, int place, int flag);
    void OnRefreshButtons();
    void OnGameOver();
    void OnForNext(bool pass);
    void OnPlayerReconnected(int chair);

    CTributeLog m_TributeLog;
};
