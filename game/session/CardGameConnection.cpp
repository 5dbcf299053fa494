/*
 * Turns the game's actions into server requests. A sender builds a zero-filled body, usually
 * starting from MakeHead or MakeChairAction, writes its arguments at fixed offsets with PutInt and
 * passes it to Send, which hands it to the framework and keeps the error text and result code.
 * Throws and passes also carry table flags, read through ViewState at the moment of sending. The
 * next send overwrites the stored error and result, so a caller must read them before it sends
 * again.
 */
#include "game/session/CardGameConnection.h"

#include "game/session/CardGameApp.h"
#include "game/session/CardGameViews.h"
#include "game/session/TableState.h"
#include "platform/core/TextCodec.h"
#include "rules/GameRecords.h"
#include "rules/PlayAnalysis.h"
#include "rules/TableLogic.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using krel::CardId;

// Grows the body with zeros when the value would end past it, so an offset beyond the planned size
// lengthens the message instead of writing outside the buffer.
void PutInt(std::vector<std::uint8_t>& body, std::size_t offset, std::int32_t value) {
    if (body.size() < offset + 4) {
        body.resize(offset + 4, 0);
    }
    std::memcpy(body.data() + offset, &value, sizeof value);
}

// Yields 0 when fewer than four bytes remain, so callers that must tell a short reply from a real
// 0 check the size first.
std::int32_t IntAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::int32_t value = 0;
    if (bytes.size() >= offset + 4) {
        std::memcpy(&value, bytes.data() + offset, sizeof value);
    }
    return value;
}

bool IsChair(int chair) {
    return chair >= 0 && chair < krel::kChairCount;
}

// A 54-entry list from the caller's span, padded with -1.
std::array<CardId, krel::kHandSize> List54(std::span<const CardId> cards) {
    // Five cards give slots 0 to 4 from the span and -1 in slots 5 to 53; entries past the 54th
    // are dropped.
    std::array<CardId, krel::kHandSize> list;
    list.fill(krel::kNoCard);
    const std::size_t n = std::min(cards.size(), list.size());
    std::copy_n(cards.begin(), n, list.begin());
    return list;
}

} // namespace

CCardGameConnection::CCardGameConnection(CCardGameApp* app)
    : CBlockingWaitConnection(app), m_pGameApp(app) {}

CCardGameConnection::~CCardGameConnection() {
    // The worker calls virtuals of the socket: it stops before this part goes.
    Close();
}

int CCardGameConnection::GetRequestTimeout(int id) {
    if (id == REQ_ID_THROW_CARDS) {
        return 10;
    }
    return CGameConnection::GetRequestTimeout(id);
}

void CCardGameConnection::GetResultText(std::string& text, int code) {
    CGameConnection::GetResultText(text, code);
}

void CCardGameConnection::StoreTableData(const void* data, int length) {
    CGameConnection::StoreTableData(data, length);
}

CCardGameApp* CCardGameConnection::App() const {
    return m_pGameApp;
}

// Copies the flags into plain values, so the senders need no pointer checks. Without a view object
// or a table the defaults stay: 6 active players, opposite head 1, decision chair -1, the rest 0.
CCardGameConnection::ViewValues CCardGameConnection::ViewState() const {
    ViewValues values;
    CCardGameViews* views = FindCardGameViews();
    const CARDVIEWSTATE state = views != nullptr ? views->GetViewState() : CARDVIEWSTATE{};
    if (state) {
        values.autoPassing = state.pFlags->m_bAutoPassing;
        values.activePlayers = state.pFlags->m_nActivePlayers;
        values.oppositeHead = state.pFlags->m_bOppositeHead;
        values.mustPlayEnded = state.pFlags->m_bMustPlayEnded;
        values.oppositeOut = *state.pOppositeOut;
        values.passKind2 = *state.pPassKind2;
        values.decisionChair = *state.pDecisionChair;
    }
    return values;
}

// Bytes 0 to 15 hold user, room, table and chair; smaller sizes are raised to 16 to fit them.
// Without an application the body is all zero.
std::vector<std::uint8_t> CCardGameConnection::MakeHead(int size) const {
    std::vector<std::uint8_t> body(static_cast<std::size_t>(std::max(size, 16)), 0);
    if (m_pGameApp != nullptr) {
        PutInt(body, 0, m_pGameApp->GetUserID());
        PutInt(body, 4, m_pGameApp->GetRoomID());
        PutInt(body, 8, m_pGameApp->GetTableNo());
        PutInt(body, 12, m_pGameApp->GetChairNo());
    }
    return body;
}

// Offsets 0 to 16 describe the chair acted for, 20 to 28 the sender. With own chair 2 and chair 4,
// offset 0 holds the user seated at 4, 12 holds 4, 16 holds 1 and 24 holds 2.
std::vector<std::uint8_t> CCardGameConnection::MakeChairAction(int chair) const {
    std::vector<std::uint8_t> body(kChairActionSize, 0);
    if (m_pGameApp == nullptr) {
        return body;
    }
    const int own = m_pGameApp->GetChairNo();
    const bool behalf = chair != own;
    PutInt(body, 0, behalf ? m_pGameApp->GetSeatUserID(chair) : m_pGameApp->GetUserID());
    PutInt(body, 4, m_pGameApp->GetRoomID());
    PutInt(body, 8, m_pGameApp->GetTableNo());
    PutInt(body, 12, chair);
    PutInt(body, 16, behalf ? 1 : 0);
    PutInt(body, 20, m_pGameApp->GetTableNo());
    PutInt(body, 24, own);
    PutInt(body, 28, m_pGameApp->GetUserID());
    const std::string machine = m_pGameApp->GetMachineId();
    // At most 47 bytes are copied, so the 48-byte field keeps a closing zero. It ends at 80, where
    // the throw and pass fields begin.
    std::memcpy(body.data() + 32, machine.data(),
                std::min<std::size_t>(machine.size(), kMachineIdField - 1));
    return body;
}

// The return value tells only whether SendRequest succeeded. Whether the server agreed is in
// m_nLastResult, which a waiting sender must test as well.
bool CCardGameConnection::Send(int id, const std::vector<std::uint8_t>& body, bool wait,
                               std::vector<std::uint8_t>* reply) {
    std::string text;
    int length = static_cast<int>(body.size());
    int result = 0;
    const bool sent = SendRequest(text, id, length, body.data(), result, reply, wait);
    m_strLastError = text;
    m_nLastResult = result;
    return sent;
}

// A given record replaces the whole head, identity fields included, and must be at least as long
// as the body, since that many bytes are read from it.
bool CCardGameConnection::REQ_Ready(std::string& error, const void* record) {
    error.clear();
    std::vector<std::uint8_t> body = MakeHead(sizeof(HEADONLYREQ));
    if (record != nullptr) {
        std::memcpy(body.data(), record, body.size());
    }
    const bool sent = Send(GR_REQ_READY, body, false);
    error = m_strLastError;
    return sent;
}

bool CCardGameConnection::REQ_GetTableInfo() {
    std::vector<std::uint8_t> reply;
    if (!Send(GR_REQ_GET_TABLE_INFO, MakeHead(sizeof(HEADONLYREQ)), true, &reply) ||
        m_nLastResult != GR_RES_OK) {
        return false;
    }
    // A record shorter than the table's is refused: half a table is no table.
    krel::GAME_TABLE_INFO info;
    if (m_pGameApp == nullptr || !krel::ReadGameTableInfo(reply.data(), reply.size(), info)) {
        return false;
    }
    // The record was parsed into a local, so a failed request or a refused record leaves the table
    // state as it was.
    m_pGameApp->GetTableState().m_TableInfo = info;
    return true;
}

bool CCardGameConnection::REQ_KanPaiAsk() {
    return Send(REQ_ID_KANPAI_ASK, MakeHead(sizeof(HEADONLYREQ)), false);
}

bool CCardGameConnection::REQ_KanPaiAllow(int userId, int allow) {
    std::vector<std::uint8_t> body = MakeHead(40);
    PutInt(body, 16, userId);
    PutInt(body, 20, allow);
    return Send(REQ_ID_KANPAI_ALLOW, body, false);
}

bool CCardGameConnection::REQ_AuctionBanker(int pass, int bid) {
    std::vector<std::uint8_t> body = MakeHead(40);
    PutInt(body, 16, pass);
    PutInt(body, 20, bid);
    return Send(REQ_ID_AUCTION_BANKER, body, true) && m_nLastResult == GR_RES_OK;
}

// True means accepted, with out1 and out2 filled; otherwise both stay untouched. A corrected throw
// also returns false, and GetLastResult tells it from a plain failure.
bool CCardGameConnection::REQ_ThrowCards(std::span<const CardId> cards, std::span<CardId> corrected,
                                         int& out1, int& out2, int mode) {
    const std::array<CardId, krel::kHandSize> list = List54(cards);
    krel::PlayAnalysis analysis{};
    int kind = 0;
    {
        krel::CTableLogic logic;
        kind = krel::ToInt(logic.AnalyzePlay(krel::kHandSize, list.data(), analysis));
    }
    std::vector<CardId> played;
    for (CardId id : list) {
        if (krel::IsValidCard(id)) {
            played.push_back(id);
        }
    }
    const ViewValues view = ViewState();
    const int own = m_pGameApp != nullptr ? m_pGameApp->GetChairNo() : -1;
    std::vector<std::uint8_t> body = MakeChairAction(own);
    // The 96-byte chair action grows to the throw head plus four bytes for each valid card. Three
    // cards make 104 + 12 = 116 bytes, with 3 at offset 100 and the ids at 104, 108 and 112.
    body.resize(kThrowHeadSize + 4 * played.size(), 0);
    PutInt(body, 80, kind);
    PutInt(body, 84, mode);
    PutInt(body, 88, mode != -1 && mode != 0 ? own : 0);
    PutInt(body, 92, view.mustPlayEnded != 0 ? kPassMarkCode : 0);
    int headCode = 0;
    if (view.passKind2 != 0 && view.activePlayers > 4 && view.oppositeHead != 0) {
        headCode = kOppositeHeadCode;
    }
    // Tested second so that it wins: when both conditions hold the code is 7, not 3.
    if (view.oppositeOut != 0 && view.activePlayers > 4) {
        headCode = kOppositeOutCode;
    }
    PutInt(body, 96, headCode);
    PutInt(body, 100, static_cast<int>(played.size()));
    for (std::size_t i = 0; i < played.size(); ++i) {
        PutInt(body, kThrowHeadSize + 4 * i, played[i]);
    }

    std::vector<std::uint8_t> reply;
    if (!Send(REQ_ID_THROW_CARDS, body, true, &reply)) {
        return false;
    }
    if (m_nLastResult == GR_RES_OK) {
        if (reply.size() < 8) {
            return false; // no next chair to go on with
        }
        out1 = IntAt(reply, 0);
        out2 = IntAt(reply, 4);
        return true;
    }
    if (m_nLastResult == GR_RES_THROW_CORRECTED) {
        std::fill(corrected.begin(), corrected.end(), krel::kNoCard);
        // The stated count is capped by what the reply holds and by the hand size. A 32-byte reply
        // has room for (32 - 20) / 4 = 3 ids, so a stated 10 becomes 3 and a negative count
        // becomes 0.
        const int fits = reply.size() >= 20 ? static_cast<int>((reply.size() - 20) / 4) : 0;
        const int count = std::clamp(IntAt(reply, 16), 0, std::min(fits, krel::kHandSize));
        std::size_t at = 0;
        for (int i = 0; i < count && at < corrected.size(); ++i) {
            const CardId id = IntAt(reply, 20 + 4 * static_cast<std::size_t>(i));
            // Invalid ids use up no slot, so the stored cards stay contiguous.
            if (krel::IsValidCard(id)) {
                corrected[at++] = id;
            }
        }
    }
    return false;
}

// If the throw cannot be sent a pass is tried, yet the answer stays false, and the stored error
// and result are then the pass's.
bool CCardGameConnection::REQ_ThrowForChair(int chair) {
    if (!IsChair(chair)) {
        return false;
    }
    std::vector<std::uint8_t> body = MakeChairAction(chair);
    body.resize(kThrowHeadSize, 0); // +100: no cards
    if (Send(REQ_ID_THROW_CARDS, body, false)) {
        return true;
    }
    // The stalled turn still moves on.
    REQ_PassForChair(chair);
    return false;
}

// The head code sits at 88 here but at 96 in a throw, while the pass mark is at 92 in both. out1
// and out2 change only on success.
bool CCardGameConnection::REQ_PassCards(int& out1, int& out2) {
    const ViewValues view = ViewState();
    const int own = m_pGameApp != nullptr ? m_pGameApp->GetChairNo() : -1;
    std::vector<std::uint8_t> body = MakeChairAction(own);
    PutInt(body, 80, view.autoPassing != 0 ? 1 : 0);
    PutInt(body, 84, 0);
    const bool head = view.passKind2 != 0 && view.activePlayers > 4 && view.oppositeHead != 0;
    PutInt(body, 88, head ? kOppositeHeadCode : 0);
    PutInt(body, 92, view.mustPlayEnded != 0 ? kPassMarkCode : 0);
    std::vector<std::uint8_t> reply;
    if (!Send(REQ_ID_PASS_CARDS, body, true, &reply) || m_nLastResult != GR_RES_OK ||
        reply.size() < 8) {
        return false;
    }
    out1 = IntAt(reply, 0);
    out2 = IntAt(reply, 4);
    return true;
}

bool CCardGameConnection::REQ_PassForChair(int chair) {
    if (!IsChair(chair)) {
        return false;
    }
    return Send(REQ_ID_PASS_CARDS, MakeChairAction(chair), false);
}

bool CCardGameConnection::REQ_JiaoPai(int show) {
    std::vector<std::uint8_t> body = MakeHead(kShowRequestSize);
    PutInt(body, 232, show);
    const bool sent = Send(REQ_ID_JIAOPAI, body, false);
    // The status is cleared as soon as the message has left, without waiting for an answer; a
    // failed send keeps it.
    if (sent && m_pGameApp != nullptr) {
        m_pGameApp->GetTableState().SetStatus(0);
    }
    return sent;
}

bool CCardGameConnection::REQ_JiaoPaiLL(int show) {
    std::vector<std::uint8_t> body = MakeHead(kShowRequestSize);
    PutInt(body, 232, show);
    const bool sent = Send(REQ_ID_JIAOPAI_LL, body, false);
    if (sent && m_pGameApp != nullptr) {
        m_pGameApp->GetTableState().SetStatus(0);
    }
    return sent;
}

bool CCardGameConnection::REQ_DEALOK(int /*flag: not sent*/) {
    const bool sent = Send(REQ_ID_DEALOK, MakeHead(16), false);
    if (sent && m_pGameApp != nullptr) {
        m_pGameApp->GetTableState().SetStatus(0);
    }
    return sent;
}

// The head ends at 16, the 54 ids at 16 + 216 = 232, and two integers complete the 240 bytes. The
// count is limited to the span's length and to no less than 0. Unlike in a throw, invalid ids
// within the count are sent as they are.
bool CCardGameConnection::SendCardList(int id, std::span<const CardId> cards, int count, int at232,
                                       int at236) {
    std::vector<std::uint8_t> body = MakeHead(kCardListRequestSize);
    const int n = std::clamp(count, 0, std::min(krel::kHandSize, static_cast<int>(cards.size())));
    for (int i = 0; i < krel::kHandSize; ++i) {
        PutInt(body, 16 + 4 * static_cast<std::size_t>(i),
               i < n ? cards[static_cast<std::size_t>(i)] : krel::kNoCard);
    }
    PutInt(body, 232, at232);
    PutInt(body, 236, at236);
    return Send(id, body, false);
}

bool CCardGameConnection::REQ_JinGong(std::span<const CardId> cards, int count) {
    return SendCardList(REQ_ID_JINGONG, cards, count, 0, 0);
}

bool CCardGameConnection::REQ_HuanGong(std::span<const CardId> cards, int count, int final,
                                       int group) {
    return SendCardList(REQ_ID_HUANGONG, cards, count, final, group);
}

// The reason fills the body from 20 to its end at 276, and the four bytes at 16 stay zero. False
// can mean a failed send or a refusal.
bool CCardGameConnection::GR_REQ_LEAVE(std::string_view reason) {
    std::vector<std::uint8_t> body = MakeHead(kLeaveRequestSize);
    krel::Utf8ToGbkField(reason, reinterpret_cast<char*>(body.data() + 20), kLeaveReasonSize);
    return Send(REQ_ID_LEAVE, body, true) && m_nLastResult == GR_RES_OK;
}

bool CCardGameConnection::REQ_LeaveReply(int userId, int value, int answer) {
    std::vector<std::uint8_t> body = MakeHead(48);
    PutInt(body, 16, userId);
    PutInt(body, 20, m_pGameApp != nullptr ? m_pGameApp->GetUserChair(userId) : -1);
    PutInt(body, 24, value);
    PutInt(body, 28, answer);
    return Send(REQ_ID_LEAVE_REPLY, body, false);
}

bool CCardGameConnection::REQ_AutoPlayOn() {
    return Send(REQ_ID_AUTOPLAY_ON, MakeHead(20), false);
}

// On an idle table nothing is sent, and the stored error and result still belong to the previous
// request.
bool CCardGameConnection::REQ_AutoPlayOff() {
    if (m_pGameApp == nullptr || m_pGameApp->GetTableState().IsIdle()) {
        return false;
    }
    return Send(REQ_ID_AUTOPLAY_OFF, MakeHead(20), false);
}

bool CCardGameConnection::REQ_XuanDian(int declared) {
    std::vector<std::uint8_t> body = MakeHead(20);
    PutInt(body, 16, declared);
    return Send(REQ_ID_XUANDIAN, body, false);
}

bool CCardGameConnection::REQ_YaoTou(int choice) {
    std::vector<std::uint8_t> body = MakeHead(20);
    PutInt(body, 16, choice);
    return Send(REQ_ID_YAOTOU, body, false);
}

bool CCardGameConnection::REQ_HuanGongFinish() {
    return Send(REQ_ID_HUANGONG_FINISH, MakeHead(16), false);
}

bool CCardGameConnection::REQ_HuanGongConfirm() {
    return Send(REQ_ID_HUANGONG_CONFIRM, MakeHead(16), false);
}

bool CCardGameConnection::REQ_HuanGongPoll() {
    return Send(REQ_ID_HUANGONG_POLL, MakeHead(20), false);
}

// The last matching test wins: status bits for phases 1 and 3 together send 3. With none of them
// set, 0 is still sent.
bool CCardGameConnection::REQ_TributeTimeout() {
    int phase = 0;
    if (m_pGameApp != nullptr) {
        const krel::CTableState& state = m_pGameApp->GetTableState();
        if (state.GetStatus() & krel::TS_WAITING_JINGGONG) {
            phase = 1;
        }
        if (state.GetStatus() & krel::TS_WAITING_HUANGONG) {
            phase = 2;
        }
        if (state.GetStatus() & krel::TS_WAITING_XUANDIAN) {
            phase = 3;
        }
    }
    std::vector<std::uint8_t> body = MakeHead(24);
    PutInt(body, 20, phase);
    return Send(REQ_ID_TRIBUTE_TIMEOUT, body, false);
}

// The chair comes from the view, not the caller. True does not prove that a message was sent.
bool CCardGameConnection::REQ_SeatClockTimeout() {
    const int chair = ViewState().decisionChair;
    if (!IsChair(chair)) {
        return true; // no decision clock runs
    }
    return Send(REQ_ID_SEATCLOCK_TIMEOUT, MakeChairAction(chair), false);
}

// Ten values fill slots 0 to 9; slots 10 to 16 then get 0 and slots 17 to 53 get -1.
bool CCardGameConnection::REQ_HandValues(std::span<const int> values) {
    std::vector<std::uint8_t> body = MakeHead(kCardListRequestSize);
    for (int i = 0; i < krel::kHandSize; ++i) {
        const auto at = static_cast<std::size_t>(i);
        PutInt(body, 16 + 4 * at, i < kHandValueCount ? (at < values.size() ? values[at] : 0) : -1);
    }
    return Send(REQ_ID_HAND_VALUES, body, false);
}

// Does not start from MakeHead because the order differs: room, table, user, chair instead of
// user, room, table, chair. The chair reported on follows at 20.
bool CCardGameConnection::REQ_OfflineTimeout(int chair) {
    std::vector<std::uint8_t> body(36, 0);
    if (m_pGameApp != nullptr) {
        PutInt(body, 0, m_pGameApp->GetRoomID());
        PutInt(body, 4, m_pGameApp->GetTableNo());
        PutInt(body, 8, m_pGameApp->GetUserID());
        PutInt(body, 12, m_pGameApp->GetChairNo());
    }
    PutInt(body, 20, chair);
    return Send(REQ_ID_OFFLINE_TIMEOUT, body, false);
}
