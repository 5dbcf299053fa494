// The game's server connection: the framework connection with the game's request senders.
// Every game action the server must know of is one sender: it builds the request body
// (little-endian, zero-filled to its full length), sends it and answers whether it
// succeeded. A sender that waits succeeds only with result 10; one that does not wait
// succeeds when the message left.
#pragma once

#include "framework/app/GameApp.h"
#include "rules/CardId.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CCardGameApp;

// Request ids of the game (201140 and 201160 are the framework's).
constexpr int REQ_ID_KANPAI_ASK = 221050;
constexpr int REQ_ID_KANPAI_ALLOW = 221052;
constexpr int REQ_ID_AUCTION_BANKER = 221070;
constexpr int REQ_ID_THROW_CARDS = 221080;
constexpr int REQ_ID_PASS_CARDS = 223000;
constexpr int REQ_ID_JIAOPAI = 401000;
constexpr int REQ_ID_JIAOPAI_LL = 401001;
constexpr int REQ_ID_DEALOK = 401003;
constexpr int REQ_ID_JINGONG = 401004;
constexpr int REQ_ID_HUANGONG = 401005;
constexpr int REQ_ID_LEAVE = 401040;
constexpr int REQ_ID_LEAVE_REPLY = 401050;
constexpr int REQ_ID_AUTOPLAY_ON = 401110;
constexpr int REQ_ID_AUTOPLAY_OFF = 401120;
constexpr int REQ_ID_XUANDIAN = 401180;
constexpr int REQ_ID_YAOTOU = 401200;
constexpr int REQ_ID_HUANGONG_FINISH = 401400;
constexpr int REQ_ID_HUANGONG_CONFIRM = 401410;
constexpr int REQ_ID_HUANGONG_POLL = 401420;
constexpr int REQ_ID_TRIBUTE_TIMEOUT = 401430;
constexpr int REQ_ID_SEATCLOCK_TIMEOUT = 401440;
constexpr int REQ_ID_HAND_VALUES = 401460;
constexpr int REQ_ID_OFFLINE_TIMEOUT = 401500;

// The server's correction of a throw.
constexpr int GR_RES_THROW_CORRECTED = 221100;

// Body sizes.
constexpr int kChairActionSize = 96;
constexpr int kThrowHeadSize = 104;
constexpr int kMachineIdField = 48;
constexpr int kShowRequestSize = 568;
constexpr int kCardListRequestSize = 240;
constexpr int kLeaveReasonSize = 256;
constexpr int kLeaveRequestSize = 276;
constexpr int kHandValueCount = 17;

// The pass and throw codes of the chair-action body.
constexpr int kPassMarkCode = 5;
constexpr int kOppositeHeadCode = 3;
constexpr int kOppositeOutCode = 7;

class CCardGameConnection : public CBlockingWaitConnection {
public:
    explicit CCardGameConnection(CCardGameApp* app);
    ~CCardGameConnection() override;

    int GetRequestTimeout(int id) override;
    void GetResultText(std::string& text, int code) override;
    void StoreTableData(const void* data, int length) override;

    // The senders, in the order of their ids' table. Card lists are 54 entries padded
    // with -1 (a shorter span is read as far as it goes).
    bool REQ_Ready(std::string& error, const void* record);
    bool REQ_GetTableInfo();
    bool REQ_KanPaiAsk();
    bool REQ_KanPaiAllow(int userId, int allow);
    bool REQ_AuctionBanker(int pass, int bid);
    // corrected gets the server's list (padded with -1) when it corrects the throw.
    bool REQ_ThrowCards(std::span<const krel::CardId> cards, std::span<krel::CardId> corrected,
                        int& out1, int& out2, int mode);
    bool REQ_ThrowForChair(int chair);
    bool REQ_PassCards(int& out1, int& out2);
    bool REQ_PassForChair(int chair);
    bool REQ_JiaoPai(int show);
    bool REQ_JiaoPaiLL(int show);
    bool REQ_DEALOK(int flag);
    bool REQ_JinGong(std::span<const krel::CardId> cards, int count);
    bool REQ_HuanGong(std::span<const krel::CardId> cards, int count, int final, int group);
    // The reason is UTF-8; it goes out as GBK in its 256-byte field.
    bool GR_REQ_LEAVE(std::string_view reason);
    bool REQ_LeaveReply(int userId, int value, int answer);
    bool REQ_AutoPlayOn();
    bool REQ_AutoPlayOff();
    bool REQ_XuanDian(int declared);
    bool REQ_YaoTou(int choice);
    bool REQ_HuanGongFinish();
    bool REQ_HuanGongConfirm();
    bool REQ_HuanGongPoll();
    bool REQ_TributeTimeout();
    bool REQ_SeatClockTimeout();
    bool REQ_HandValues(std::span<const int> values);
    bool REQ_OfflineTimeout(int chair);

    // The error text and result code of the last sender.
    const std::string& GetLastError() const { return m_strLastError; }
    int GetLastResult() const { return m_nLastResult; }

    // Bodies, for the senders and for the tests of the server's checks.
    std::vector<std::uint8_t> MakeHead(int size) const;
    // The chair-action body for the own chair, or for another chair on its behalf.
    std::vector<std::uint8_t> MakeChairAction(int chair) const;

private:
    // Sends a body; the reply (when it waits) in reply.
    bool Send(int id, const std::vector<std::uint8_t>& body, bool wait,
              std::vector<std::uint8_t>* reply = nullptr);
    bool SendCardList(int id, std::span<const krel::CardId> cards, int count, int at232, int at236);
    CCardGameApp* App() const;
    // The table view's flags the bodies carry (a view's defaults without one).
    struct ViewValues {
        int autoPassing = 0;
        int activePlayers = 6;
        int oppositeHead = 1;
        int mustPlayEnded = 0;
        int oppositeOut = 0;
        int passKind2 = 0;
        int decisionChair = -1;
    };
    ViewValues ViewState() const;

    CCardGameApp* m_pGameApp;
    std::string m_strLastError;
    int m_nLastResult = 0;
};
