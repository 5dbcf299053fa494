/*
 * Turns the server's notifications for the card game into changes of the table state, the card
 * slots and the chat. OnNotify compares the body with the minimum length for its id, leaves
 * unknown ids to the base class and gives the others to Dispatch, which makes further checks for
 * many of them and then forwards the raw body to the table view or calls a handler method. The
 * handlers share the app's table state, the view's card table and m_TributeLog, which gathers
 * given cards until a tribute phase is reported in chat. Values are checked before state changes,
 * because chairs and counts become array indexes.
 */
#include "game/session/CardGameNotifyHandler.h"

#include "game/session/CardGameApp.h"
#include "game/session/CardGameConnection.h"
#include "game/session/CardGameViews.h"
#include "game/session/TableState.h"
#include "game/table/TableCards.h"
#include "platform/core/StringFormat.h"
#include "platform/core/TextCodec.h"
#include "rules/GameRecords.h"

#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

using krel::CardId;
using krel::TableRect;

// Hands come in two layouts. The 54-slot one is the normal hand; the 64-slot one leaves room for
// additional cards while they change hands, and its fill, sort and flag calls are separate from
// those for 54.
constexpr int kHandSlots = krel::kHandSlots; // 64
constexpr int kHand = krel::kHandSize;       // 54
// Six chairs stand round the table, so the partner sits three further on: for chair 4 that is (4 +
// 3) % 6 = 1.
constexpr int kOpposite = 3;

// Sounds.
constexpr int kSoundPhase = 2008;
constexpr int kSoundMingPai = 2028;
constexpr int kSoundDealEnd = 2027;
constexpr int kSoundReward = 2031;
constexpr int kSoundKaiDian = 2025;
constexpr int kSoundGeMing = 2026;
constexpr int kSoundXuanDian = 2041;

// The flying card's size on the table.
constexpr int kFlyWidth = 50;
constexpr int kFlyHeight = 68;

// Added to the chat when the count of active players reaches exactly 4, either in OnGeMing or in
// OnZouKe.
const char* const kSiHuLine = "\r\n【四户乱缠】现在开始打四户乱缠。";

// Copies the bytes instead of casting the pointer, because nothing guarantees that the body is
// aligned for an int. It checks no bounds: the offset must lie within the length that
// GameBodyLength demanded or that the caller has tested. The bytes are taken in the machine's own
// order.
std::int32_t IntAt(const std::uint8_t* body, int offset) {
    std::int32_t value = 0;
    std::memcpy(&value, body + offset, sizeof value);
    return value;
}

// Has to pass before a chair is used as an index into SeatRecords or handed to the mark setters.
bool IsChair(int chair) {
    return chair >= 0 && chair < krel::kChairCount;
}

// A code of a hand list: a card, -1 (empty) or -2 (face down).
bool IsHandCode(CardId id) {
    return id == krel::kNoCard || id == krel::kFaceDownCard || krel::IsValidCard(id);
}

// For single card fields, where the card is either named or absent. Unlike in a hand list, the
// face-down code is refused.
bool IsCardOrNone(CardId id) {
    return id == krel::kNoCard || krel::IsValidCard(id);
}

// A list of n ints at offset, every entry a hand code.
bool HandListOk(const std::uint8_t* body, int offset, int n) {
    // Reads 4 * n bytes, so the caller must know that the body is that long. An empty list passes.
    for (int i = 0; i < n; ++i) {
        if (!IsHandCode(IntAt(body, offset + 4 * i))) {
            return false;
        }
    }
    return true;
}

// The count must not be negative, since it is cast to an unsigned size. The codes are copied
// unchecked, so HandListOk has to run on the same range beforehand.
std::vector<CardId> ReadList(const std::uint8_t* body, int offset, int n) {
    std::vector<CardId> list(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        list[static_cast<std::size_t>(i)] = IntAt(body, offset + 4 * i);
    }
    return list;
}

// Known cards (n) and face-down ones (d) of a list.
void CountList(const std::vector<CardId>& list, int& known, int& faceDown) {
    known = 0;
    faceDown = 0;
    // Empty entries count for neither total, so the two results may add up to less than the list's
    // length.
    for (CardId id : list) {
        if (id == krel::kFaceDownCard) {
            ++faceDown;
        } else if (id != krel::kNoCard) {
            ++known;
        }
    }
}

// Centres a hand in its row by leaving half of the free slots in front. With 54 slots and 20 known
// cards the first card goes to slot (54 - 20) / 2 = 17. The larger of the two counts decides, and
// a hand wider than the row starts at 0 instead of a negative slot.
int FillOffset(int slotCount, int known, int faceDown) {
    return std::max(0, (slotCount - std::max(known, faceDown)) / 2);
}

// The lowest int has no positive counterpart and negating it would overflow, so it becomes the
// highest int.
int Negated(int value) {
    return value == INT_MIN ? INT_MAX : -value;
}

// Gives null both when there is no app and when the running app is of another type; callers test
// for it.
CCardGameApp* App() {
    return dynamic_cast<CCardGameApp*>(GetGameApp());
}

// Null covers an absent app, an absent connection and a connection of another type, so one test
// before sending is enough.
CCardGameConnection* Connection() {
    CCardGameApp* app = App();
    return app != nullptr ? dynamic_cast<CCardGameConnection*>(app->GetConnection()) : nullptr;
}

// Without the game's main window the table state still follows the server; there is
// nothing to show, so every view operation is left out on purpose here.
class CDetachedViews final : public CCardGameViews {
public:
    bool HasTableView() override { return false; }
    CARDVIEWSTATE GetViewState() override { return {}; }
    krel::CTableCards* GetTableCards() override { return nullptr; }
    void SetViewTimer(int, int) override {}
    void KillViewTimer(int) override {}
    void Invalidate(bool) override {}
    void UpdateWindow() override {}
    void OnPlayerReady(const void*, int) override {}
    void OnScoreUpdate(const void*, int) override {}
    void OnTableReset() override {}
    void OnCardsThrown(const void*, int) override {}
    void OnShowCards(const void*, int) override {}
    void OnKanPaiCards(const void*, int) override {}
    void OnPlayerPassed(const void*, int) override {}
    void OnNewRound() override {}
    void OnLeaveAsk(const void*, int) override {}
    void OnLeaveReply(const void*, int) override {}
    void OnOnlineReply(const void*, int) override {}
    void OnHuanGongPoll(const void*, int) override {}
    void StoreHandValues(const void*, int) override {}
    void OnKanPaiAllow(const void*, int) override {}
    void StartSeatClock(const void*, int) override {}
    void ShowAuctionDialog() override {}
    void AddAuctionBid(const void*, int) override {}
    void SetJinGongInfo(const void*, int) override {}
    void SetHuanGongInfo(const void*, int) override {}
    void OnDealStart() override {}
    void OnGameEnd(const krel::GAME_RESULT_INFO&) override {}
    void OnAuctionFinished() override {}
    void SendHandValues() override {}
    void HideChoiceButtons() override {}
    bool CanThrow() override { return false; }
    bool CanPass() override { return false; }
    void EnableThrowButton(bool) override {}
    void EnablePassButton(bool) override {}
    void ShowControl(int, bool) override {}
    void ResetTable() override {}
    void ResetAfterGame() override {}
    void StopPlaying() override {}
    void LayoutSeatPanels() override {}
    void RedrawClockArea() override {}
    void RedrawSeatCards(int) override {}
    void DrawCentreCards() override {}
    void SetCardsSelectable(int) override {}
    void AnimateGivenCards(krel::CardId, const krel::TableRect&, const krel::TableRect&) override {}
    void AnimateGivenCardsEx(krel::CardId, const krel::TableRect&,
                             const krel::TableRect&) override {}
    void AnimateCardFlight(int) override {}
    // Spreads the slots 20 units apart in one row, so that slot 3 lies at (60, 0).
    krel::TablePoint GetTableSlotPosition(int slot) override {
        return krel::TablePoint{20 * slot, 0};
    }
    void SetReadyStates(const std::uint8_t (&)[6]) override {}
    void RedrawSeat(int) override {}
    void DrawSeats() override {}
    void HideWait() override {}
    void HideWait2() override {}
    void RedrawWait() override {}
    void DrawWait() override {}
    void DrawWait2() override {}
    void EraseMarks() override {}
    void SetAutoPlayMark(int, int) override {}
    void SetGeMingMark(int, int) override {}
    void SetDecidingMark(int, int) override {}
    void SetXuanDianMark(int, int) override {}
    int GetKaiDianMark(int) override { return 0; }
    void SetKaiDianMark(int, int) override {}
    void SetZouKePlace(int, int) override {}
    void SetPlayMark(int, int) override {}
    void SetPassMark(int, int) override {}
    // Matches no view, so OnGeMing does not move the clock and OnForNext sends nothing.
    int GetClockSeat() override { return -1; }
    void StartClockFor(int, int) override {}
    void StartClock(int) override {}
    void SetClockMode(int) override {}
    void SetClockSeconds(int) override {}
    void StopClockRunning() override {}
    void DrawClock() override {}
    void RepaintClock() override {}
    bool HasChatView() override { return false; }
    void ShowRoundHeader(int, int) override {}
    void ShowLookOnPermission(const void*, int) override {}
    void UpdatePlayerScores(const void*, int) override {}
    void ShowLookCardRequest(int) override {}
    // Makes OnAdvertUrl stop after storing the address, before it allocates a copy for the
    // message.
    krel::MessageTarget GetAdvertPaneTarget() override { return krel::kNoTarget; }
};

// The views of the main window, or the detached set without one.
CCardGameViews& Views() {
    // One shared instance is enough because the detached set holds no data. Callers therefore get
    // a valid reference and need no null test, unlike the users of Cards().
    static CDetachedViews none;
    CCardGameViews* views = FindCardGameViews();
    return views != nullptr ? *views : none;
}

// Asks for the window's views on each call and keeps no pointer between notifications. The result
// is null when there is no main window or its view has no card table.
krel::CTableCards* Cards() {
    CCardGameViews* views = FindCardGameViews();
    return views != nullptr ? views->GetTableCards() : nullptr;
}

CARDVIEWSTATE ViewState() {
    CCardGameViews* views = FindCardGameViews();
    return views != nullptr ? views->GetViewState() : CARDVIEWSTATE{};
}

// Without an app the answer is yes, so that the paths which ask the player something or send a
// request are skipped.
bool IsLookOn() {
    CCardGameApp* app = App();
    return app == nullptr || app->IsLookOn() != 0;
}

// The -1 given without an app fails IsChair and equals no partner's chair, so callers need no
// separate test.
int OwnChair() {
    CCardGameApp* app = App();
    return app != nullptr ? app->GetChairNo() : -1;
}

void PlaySound(int id, int flags) {
    if (CCardGameApp* app = App()) {
        app->PlaySound(id, flags);
    }
}

// The text is read as markup. Names chosen by users must pass through ChatSafe first, which
// SeatName does.
void Chat(const std::string& markup) {
    if (CCardGameApp* app = App()) {
        app->AddChatMessage(markup.c_str());
    }
}

// A seated user's name as chat markup may carry it.
std::string SeatName(int chair) {
    CCardGameApp* app = App();
    return app != nullptr ? ChatSafe(app->GetSeatUserName(chair)) : std::string();
}

void RedrawSixSeats() {
    for (int chair = 0; chair < krel::kChairCount; ++chair) {
        // A negative view means that the chair has no place on the screen.
        const int view = krel::ChairToView(chair);
        if (view >= 0) {
            Views().RedrawSeat(view);
        }
    }
}

void RepaintTable() {
    if (CCardGameApp* app = App()) {
        app->GetTableState().RepaintTable();
    }
}

void BringMainWindowToFront() {
    CCardGameApp* app = App();
    if (app == nullptr || app->GetMainWnd() == nullptr) {
        return;
    }
    if (QWidget* window = app->GetMainWnd()->GetWindowWidget()) {
        window->raise();
        window->activateWindow();
    }
}

void PostToMainWindow(std::uint32_t message) {
    CCardGameApp* app = App();
    if (app != nullptr && app->GetMainWnd() != nullptr) {
        krel::PostMessageTo(app->GetMainWnd()->GetWindowTarget(), message, 0, 0);
    }
}

// Must delete exactly the type that OnAdvertUrl allocated, since the pointer travels as a plain
// integer parameter.
void ReleaseAdvertUrl(krel::WParam wParam, krel::LParam) {
    delete reinterpret_cast<std::string*>(wParam);
}

// The card's rectangle in the own hand (its slot then taken out of the drawing), or the
// card area of another seat.
TableRect FlightStart(krel::CTableCards& cards, int view, CardId card, bool slots64) {
    // For the own hand this also changes the slot: the rectangle is read first and then the card's
    // flag is cleared, so the card is not drawn in the hand while it flies. The slots64 argument
    // has to match the layout that the hand is in. A negative view yields the default rectangle.
    TableRect rect;
    if (view == krel::kOwnView) {
        if (slots64) {
            cards.GetCardRect64(view, card, rect);
            cards.SetSlotFlag64(view, card, 0);
        } else {
            cards.GetCardRect54(view, card, rect);
            cards.SetSlotFlag54(view, card, 0);
        }
    } else if (view >= 0) {
        cards.GetSeatCardRect(view, rect);
    }
    return rect;
}

TableRect SeatArea(krel::CTableCards& cards, int view) {
    TableRect rect;
    if (view >= 0) {
        cards.GetSeatCardRect(view, rect);
    }
    return rect;
}

// A seat's first `count` slots emptied before a refill.
void ClearSeat(krel::CTableCards& cards, int view, int count) {
    // The view becomes an unsigned index here, so callers must have ruled out a negative one. Only
    // the card and its flags are reset; other members of the slot keep their values.
    auto& row = cards.m_HandSlots[static_cast<std::size_t>(view)];
    for (int i = 0; i < count; ++i) {
        krel::CARD_SLOT& slot = row[static_cast<std::size_t>(i)];
        slot.nCard = krel::kNoCard;
        slot.bShow = 0;
        slot.bFaceUp = 0;
        slot.bSelected = 0;
    }
}

// The cards of a list the own seat does not hold yet.
std::vector<CardId> NewCards(krel::CTableCards& cards, const std::vector<CardId>& list) {
    // Compares with what the slots hold at this moment, so it has to run before ClearSeat.
    // Face-down and empty entries are never reported as new.
    std::vector<CardId> found;
    for (CardId id : list) {
        if (krel::IsValidCard(id) && cards.FindSlotByCard(krel::kOwnView, id) < 0) {
            found.push_back(id);
        }
    }
    return found;
}

// The chair's 54 slots refilled from its list, the own hand sorted when every card is
// known, the new cards of the own hand selected, the seat and the table repainted.
void RefillSeat54(krel::CTableCards& cards, int view, const std::vector<CardId>& list54) {
    int known = 0;
    int faceDown = 0;
    CountList(list54, known, faceDown);
    // Taken before the seat is emptied. After ClearSeat no card would be found in the hand, and
    // the whole list would count as new and be selected.
    const std::vector<CardId> fresh =
        view == krel::kOwnView ? NewCards(cards, list54) : std::vector<CardId>{};
    ClearSeat(cards, view, kHand);
    cards.FillSlots54(FillOffset(kHand, known, faceDown), view, list54);
    // A hand with face-down entries stays in the server's order, as those entries have no card
    // value to sort by.
    if (view == krel::kOwnView && faceDown == 0) {
        cards.SortSeatCards(view);
    }
    // For other seats the list is empty, so no card is passed for selection there.
    cards.SelectCards(view, fresh);
    Views().RedrawSeatCards(view);
    RepaintTable();
    RedrawSixSeats();
}

void ShowTributeWait(std::uint32_t status, bool withReturn) {
    // The first wait wins when both status bits are set. The second is drawn only for callers that
    // ask for it, which are the moves onto and off the table.
    if (status & krel::TS_WAITING_JINGGONG) {
        Views().DrawWait();
    } else if (withReturn && (status & krel::TS_WAITING_HUANGONG)) {
        Views().DrawWait2();
    }
}

} // namespace

CCardGameNotifyHandler::~CCardGameNotifyHandler() = default;

// An id has to be known in three places: this list, GameBodyLength and Dispatch. The array size is
// the sum of the two constants, so they must be raised together with a new entry. Too many entries
// do not compile, and too few would leave zeros at the end.
const std::array<int, CCardGameNotifyHandler::kHandledIds + CCardGameNotifyHandler::kIgnoredIds>&
CCardGameNotifyHandler::GameIds() {
    static const std::array<int, kHandledIds + kIgnoredIds> ids = {
        // Handed on to the table view.
        NTF_PLAYER_READY, NTF_SCORE_UPDATE, NTF_TABLE_RESET, NTF_THROW_CARDS, NTF_SHOW_CARDS,
        NTF_KANPAI_CARDS, NTF_PASS_CARDS, NTF_NEW_ROUND, NTF_LEAVE_ASK, NTF_LEAVE_REPLY,
        NTF_ONLINE_REPLY, NTF_HUANGONG_POLL, NTF_HAND_VALUES, NTF_REPAINT,
        // Handled here.
        NTF_GAME_START, NTF_GAME_END, NTF_ADVERT_URL, NTF_KANPAI_ASK, NTF_KANPAI_ALLOW,
        NTF_BANKER_AUCTION, NTF_AUCTION_FINISHED, NTF_JIAOPAI, NTF_SHOW_CARDS_LL, NTF_JIANGLI,
        NTF_DEAL_OK, NTF_JINGONG_START, NTF_HUANGONG_START, NTF_UPDATE_CARDS, NTF_GIVE_CARD,
        NTF_TAKE_CARDS, NTF_LEAVE_GAME, NTF_AUTOPLAY_STATE, NTF_AUTOPLAY_STATE2, NTF_GEMING,
        NTF_XUANDIAN, NTF_YAOTOU, NTF_KAIDIAN, NTF_ZOUKE, NTF_MAISAN, NTF_REFRESH_BUTTONS,
        NTF_HUANGONG_END, NTF_JIESHAO, NTF_YAOTOU_CLEAR, NTF_GAME_OVER, NTF_START_SEAT_CLOCK,
        NTF_PASS_FOR_NEXT, NTF_THROW_FOR_NEXT, NTF_PLAYER_RECONNECTED,
        // Accepted and ignored.
        225100, 225105, 401080, 401280, 401290, NTF_MENSAN, 401340, 401350};
    return ids;
}

// Gives the least length a body must have, not its exact length. Zero means that no body is
// needed, and -1 marks an id that belongs to the base class. The field reads in Dispatch and the
// handlers rely on these numbers, so a new field further back needs a larger value here.
int CCardGameNotifyHandler::GameBodyLength(int id) {
    switch (id) {
    case NTF_PLAYER_READY:
        return 16;
    case NTF_GAME_START:
        return krel::kGameStartInfoSize;
    case NTF_GAME_END:
        return krel::kGameResultInfoSize;
    case NTF_SCORE_UPDATE:
        return 28;
    case NTF_ADVERT_URL:
        // The text starts after 32 bytes, so 33 leaves room for at least one byte of it.
        return 33;
    case NTF_KANPAI_ASK:
        return 4;
    case NTF_KANPAI_ALLOW:
        return 24;
    case NTF_BANKER_AUCTION:
        return 16;
    case NTF_AUCTION_FINISHED:
        return 12;
    case NTF_THROW_CARDS:
    case NTF_SHOW_CARDS:
        // Covers only the fixed head. The cards behind it are counted by a field in the head, so
        // Dispatch tests the remaining length itself.
        return kThrowCardsHead;
    case NTF_KANPAI_CARDS:
        // The head alone, up to and including the count at offset 8; the list follows at offset
        // 12.
        return 12;
    case NTF_PASS_CARDS:
        return 36;
    case NTF_JIAOPAI:
        // The status takes bytes 236 to 239, the chair byte 240 and the six side bytes 241 to 246,
        // which makes 247.
        return 247;
    case NTF_SHOW_CARDS_LL:
        // The last of the six side bytes, which start at 245, is byte 250.
        return 251;
    case NTF_JIANGLI:
        // A chair as an int and one byte for the reward.
        return 5;
    case NTF_JINGONG_START:
        return kJinGongInfoSize;
    case NTF_HUANGONG_START:
        return kHuanGongInfoSize;
    case NTF_UPDATE_CARDS:
        return kUpdateCardsSize;
    case NTF_GIVE_CARD:
        return kGiveCardSize;
    case NTF_TAKE_CARDS:
        return 6 * kTakeCardRecord;
    case NTF_LEAVE_ASK:
        return 276;
    case NTF_LEAVE_REPLY:
        return 32;
    case NTF_ONLINE_REPLY:
    case NTF_HUANGONG_POLL:
    case NTF_AUTOPLAY_STATE:
    case NTF_AUTOPLAY_STATE2:
    case NTF_GEMING:
    case NTF_XUANDIAN:
    case NTF_YAOTOU:
    case NTF_KAIDIAN:
    case NTF_JIESHAO:
        return 20;
    case NTF_ZOUKE:
        return 28;
    case NTF_MAISAN:
        return 2 * kMaiSanRecord;
    case NTF_START_SEAT_CLOCK:
        return 24;
    case NTF_HAND_VALUES:
        return 240;
    case NTF_PLAYER_RECONNECTED:
        return 12;
    case NTF_TABLE_RESET:
    case NTF_NEW_ROUND:
    case NTF_REPAINT:
    case NTF_DEAL_OK:
    case NTF_LEAVE_GAME:
    case NTF_REFRESH_BUTTONS:
    case NTF_HUANGONG_END:
    case NTF_YAOTOU_CLEAR:
    case NTF_GAME_OVER:
    case NTF_PASS_FOR_NEXT:
    case NTF_THROW_FOR_NEXT:
        return 0;
    case 225100:
    case 225105:
    case 401080:
    case 401280:
    case 401290:
    case NTF_MENSAN:
    case 401340:
    case 401350:
        // Ignored ids need an answer of their own, because with -1 they would go to the base class
        // instead of being dropped.
        return 0;
    default:
        return -1;
    }
}

void CCardGameNotifyHandler::OnNotify(int id, const void* body, int length) {
    const int need = GameBodyLength(id);
    if (need < 0) {
        // The base class gets the body as it came, without a length check here.
        CGameNotifyHandler::OnNotify(id, body, length);
    } else if (need == 0 || (body != nullptr && length >= need)) {
        Dispatch(id, static_cast<const std::uint8_t*>(body), body != nullptr ? length : 0);
    }
    // Runs for each notification, including ones that were dropped or went to the base class.
    Views().KillViewTimer(kTimerOffline);
}

// Relies on OnNotify having checked the minimum length, so fixed offsets are read without another
// test. Lists of variable length and values used as an index are still tested here or in the
// handler.
void CCardGameNotifyHandler::Dispatch(int id, const std::uint8_t* b, int length) {
    CCardGameViews& v = Views();
    switch (id) {
    // ---- handed on to the table view ----
    case NTF_PLAYER_READY:
        if (IsChair(IntAt(b, 12))) {
            v.OnPlayerReady(b, length);
        }
        return;
    case NTF_SCORE_UPDATE:
        v.OnScoreUpdate(b, length);
        return;
    case NTF_TABLE_RESET:
        if (v.HasTableView()) {
            v.OnTableReset();
        }
        return;
    case NTF_THROW_CARDS:
    case NTF_SHOW_CARDS: {
        const int n = IntAt(b, 80);
        const int next = IntAt(b, 8);
        const int left = IntAt(b, 20);
        // The next chair may be -1, while the acting chair must be real. The count is limited to
        // 54 before it is multiplied, so 4 * n cannot overflow: 3 cards need 12 bytes beyond the
        // head.
        if (!IsChair(IntAt(b, 4)) || next < -1 || next >= krel::kChairCount || left < 0 ||
            left > kHandSlots || n < 0 || n > kHand || length < kThrowCardsHead + 4 * n) {
            return;
        }
        for (int i = 0; i < n; ++i) {
            // The cards on the table must all be named; neither the empty nor the face-down code
            // is accepted here.
            if (!krel::IsValidCard(IntAt(b, kThrowCardsHead + 4 * i))) {
                return;
            }
        }
        if (id == NTF_THROW_CARDS) {
            const int kind = IntAt(b, 56);
            // This field is tested for throws only, and a throw with another value is dropped
            // whole.
            if (kind != 1 && kind != 2 && kind != 4 && kind != 256) {
                return;
            }
            v.OnCardsThrown(b, length);
        } else {
            v.OnShowCards(b, length);
        }
        return;
    }
    case NTF_KANPAI_CARDS: {
        // With n = 0 the 12-byte head is enough, and 5 entries need 32 bytes. Unlike thrown cards,
        // these entries may be empty or face down.
        const int n = IntAt(b, 8);
        if (IsChair(IntAt(b, 4)) && n >= 0 && n <= kHand && length >= 12 + 4 * n &&
            HandListOk(b, 12, n)) {
            v.OnKanPaiCards(b, length);
        }
        return;
    }
    case NTF_PASS_CARDS: {
        const int next = IntAt(b, 8);
        if (IsChair(IntAt(b, 4)) && next >= -1 && next < krel::kChairCount) {
            v.OnPlayerPassed(b, length);
        }
        return;
    }
    case NTF_NEW_ROUND:
        v.OnNewRound();
        return;
    case NTF_LEAVE_ASK:
        if (IsChair(IntAt(b, 12))) {
            v.OnLeaveAsk(b, length);
        }
        return;
    case NTF_LEAVE_REPLY:
        v.OnLeaveReply(b, length);
        return;
    case NTF_ONLINE_REPLY:
        v.OnOnlineReply(b, length);
        return;
    case NTF_HUANGONG_POLL:
        v.OnHuanGongPoll(b, length);
        return;
    case NTF_HAND_VALUES:
        v.StoreHandValues(b, length);
        return;
    case NTF_REPAINT:
        v.Invalidate(true);
        return;

    // ---- handled here ----
    case NTF_GAME_START:
        OnGameStart(b, length);
        return;
    case NTF_GAME_END:
        OnGameEnd(b, length);
        return;
    case NTF_ADVERT_URL:
        OnAdvertUrl(b, length);
        return;
    case NTF_KANPAI_ASK:
        OnKanPaiAsk(b);
        return;
    case NTF_KANPAI_ALLOW:
        v.OnKanPaiAllow(b, length);
        if (v.HasChatView()) {
            v.ShowLookOnPermission(b, length);
        }
        return;
    case NTF_BANKER_AUCTION: {
        const int pass = IntAt(b, 8);
        const int index = IntAt(b, 12);
        // The index counts only for an actual bid. With a nonzero pass field it is not looked at,
        // so its value does not make the message invalid.
        if (!IsChair(IntAt(b, 4)) || (pass == 0 && (index < 0 || index > 3))) {
            return;
        }
        v.ShowAuctionDialog();
        // The views are looked up again after the dialog call instead of relying on the reference
        // taken before it.
        Views().AddAuctionBid(b, length);
        return;
    }
    case NTF_AUCTION_FINISHED:
        OnAuctionFinished(b);
        return;
    case NTF_JIAOPAI:
        OnJiaoPai(b);
        return;
    case NTF_SHOW_CARDS_LL:
        OnShowCardsLL(b);
        return;
    case NTF_JIANGLI:
        OnJiangLi(b);
        return;
    case NTF_DEAL_OK:
        OnDealOk();
        return;
    case NTF_JINGONG_START:
        OnJinGongStart(b, length);
        return;
    case NTF_HUANGONG_START:
        OnHuanGongStart(b, length);
        return;
    case NTF_UPDATE_CARDS:
        OnUpdateCards(b);
        return;
    case NTF_GIVE_CARD:
        OnGiveCard(b);
        return;
    case NTF_TAKE_CARDS:
        OnTakeCards(b);
        return;
    case NTF_MAISAN:
        OnMaiSan(b);
        return;
    case NTF_LEAVE_GAME:
        OnLeaveGame();
        return;
    case NTF_AUTOPLAY_STATE:
    case NTF_AUTOPLAY_STATE2:
        if (IsChair(IntAt(b, 12))) {
            v.SetAutoPlayMark(IntAt(b, 12), IntAt(b, 16));
            v.Invalidate(false);
        }
        return;
    case NTF_GEMING:
        if (IsChair(IntAt(b, 12))) {
            OnGeMing(IntAt(b, 12));
        }
        return;
    case NTF_XUANDIAN:
        if (IsChair(IntAt(b, 12))) {
            OnXuanDian(IntAt(b, 12), IntAt(b, 16));
        }
        return;
    case NTF_YAOTOU:
        if (IsChair(IntAt(b, 12))) {
            // Only 1 means that a head was chosen; other values are reported as no head.
            const bool head = IntAt(b, 16) == 1;
            Chat(krel::StringFormat(head ? "\r\n【要头】玩家：%s 选择要头。"
                                         : "\r\n【要头】玩家：%s 选择无头。",
                                    SeatName(IntAt(b, 12)).c_str()));
        }
        return;
    case NTF_KAIDIAN:
        if (IsChair(IntAt(b, 12))) {
            OnKaiDian(IntAt(b, 12));
        }
        return;
    case NTF_ZOUKE: {
        const int place = IntAt(b, 16);
        // OnZouKe uses place - 1 as an index into its six names, so the range 1 to 6 has to be
        // ensured here.
        if (IsChair(IntAt(b, 12)) && place >= 1 && place <= 6) {
            OnZouKe(IntAt(b, 12), place, IntAt(b, 24));
        }
        return;
    }
    case NTF_REFRESH_BUTTONS:
        OnRefreshButtons();
        return;
    case NTF_HUANGONG_END:
        OnHuanGongEnd();
        return;
    case NTF_JIESHAO:
        if (IsChair(IntAt(b, 12))) {
            Chat(krel::StringFormat("\r\n【解烧】玩家：%s 解烧。", SeatName(IntAt(b, 12)).c_str()));
        }
        return;
    case NTF_YAOTOU_CLEAR:
        if (const CARDVIEWSTATE state = ViewState()) {
            state.pFlags->m_bOppositeHead = 0;
        }
        return;
    case NTF_GAME_OVER:
        OnGameOver();
        return;
    case NTF_START_SEAT_CLOCK: {
        const int kind = IntAt(b, 20);
        // Both the kind and the chair at offset 16 are checked before the clock gets the raw body.
        if (kind >= 1 && kind <= 3 && IsChair(IntAt(b, 16))) {
            v.StartSeatClock(b, length);
        }
        return;
    }
    case NTF_PASS_FOR_NEXT:
        OnForNext(true);
        return;
    case NTF_THROW_FOR_NEXT:
        OnForNext(false);
        return;
    case NTF_PLAYER_RECONNECTED:
        if (IsChair(IntAt(b, 8))) {
            OnPlayerReconnected(IntAt(b, 8));
        }
        return;
    default:
        return; // accepted and ignored
    }
}

void CCardGameNotifyHandler::OnGameStart(const std::uint8_t* body, int length) {
    CCardGameApp* app = App();
    krel::GAME_START_INFO start;
    // Nothing has been touched up to this point, so a start that cannot be read leaves the current
    // round as it was.
    if (app == nullptr || !krel::ReadGameStartInfo(body, static_cast<std::size_t>(length), start) ||
        !IsChair(start.nCurrentChair) || !IsChair(start.nDealerChair)) {
        return;
    }
    m_TributeLog.ResetCount();
    krel::CTableState& state = app->GetTableState();
    // Read before OnStartGameInfo takes in the new start, as the comparison below needs the
    // earlier round number.
    const int round = state.GetRoundNo();
    state.OnStartGameInfo(start);
    if (krel::CTableCards* cards = Cards()) {
        // Until this flag is set again, OnGeMing sends no answer to the server.
        cards->m_bRoundLive = 0;
    }
    CCardGameViews& v = Views();
    // A start that repeats the current round number gets no second header.
    if (start.nRoundNo != round && v.HasChatView()) {
        v.ShowRoundHeader(start.nRoundNo, start.nBaseScore);
    }
    Views().OnDealStart();
}

void CCardGameNotifyHandler::OnGameEnd(const std::uint8_t* body, int length) {
    CCardGameApp* app = App();
    krel::GAME_RESULT_INFO result;
    if (app == nullptr ||
        !krel::ReadGameResultInfo(body, static_cast<std::size_t>(length), result)) {
        return;
    }
    // Both view calls come before OnGameEnded, so they still run against the table state of the
    // round that has just finished.
    Views().UpdatePlayerScores(body, length);
    Views().OnGameEnd(result);
    app->GetTableState().OnGameEnded();
}

void CCardGameNotifyHandler::OnAdvertUrl(const std::uint8_t* body, int length) {
    CCardGameApp* app = App();
    if (app == nullptr) {
        return;
    }
    const char* text = reinterpret_cast<const char*>(body + 32);
    const std::size_t room = static_cast<std::size_t>(length - 32);
    // The text need not end in a zero byte: FieldLength is given the room left in the body as its
    // limit. The conversion can lengthen the text, so the size is checked only afterwards.
    std::string url = krel::GbkToUtf8(std::string_view(text, krel::FieldLength(text, room)));
    // At most 255 bytes, never cutting a character.
    const std::size_t limit = sizeof app->m_szAdvertUrl - 1;
    if (url.size() > limit) {
        std::size_t cut = limit;
        // Steps back while the first byte to be dropped is a UTF-8 continuation byte. If a
        // three-byte character starts at 254 and the limit is 255, byte 255 is a continuation, so
        // the cut moves to 254 and the whole character goes.
        while (cut > 0 && (static_cast<unsigned char>(url[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        url.resize(cut);
    }
    // Clearing the whole buffer first supplies the terminating zero, since the text is at most one
    // byte shorter than the buffer.
    std::memset(app->m_szAdvertUrl, 0, sizeof app->m_szAdvertUrl);
    std::memcpy(app->m_szAdvertUrl, url.data(), url.size());
    const krel::MessageTarget pane = Views().GetAdvertPaneTarget();
    if (pane != krel::kNoTarget) {
        // The message carries its own heap copy, because the local string ends with this call.
        // ReleaseAdvertUrl is handed over with it to free that copy.
        auto* copy = new std::string(url);
        krel::PostMessageTo(pane, WM_GAME_ADVERT_URL, reinterpret_cast<krel::WParam>(copy), 0,
                            &ReleaseAdvertUrl);
    }
}

void CCardGameNotifyHandler::OnKanPaiAsk(const std::uint8_t* body) {
    CCardGameApp* app = App();
    const int user = IntAt(body, 0);
    // A request is turned down without any reply when the setting refuses them all or the asking
    // user is unwelcome.
    if (app == nullptr || app->Settings().nRejectKanPaiAsk != 0 || app->IsUnwelcome(user) != 0) {
        return;
    }
    Views().ShowLookCardRequest(user);
}

void CCardGameNotifyHandler::OnAuctionFinished(const std::uint8_t* body) {
    CCardGameApp* app = App();
    const int banker = IntAt(body, 0);
    const CardId bottom = IntAt(body, 8);
    if (app == nullptr || !IsChair(banker) || !IsCardOrNone(bottom)) {
        return;
    }
    krel::GAME_TABLE_INFO& info = app->GetTableState().m_TableInfo;
    // The banker also becomes the round's seat and the current chair. All fields are written
    // before the view is told, so that it finds the finished result in the table state.
    info.nBankerSeat = banker;
    info.nRoundSeat = banker;
    info.nCurrentChair = banker;
    info.nWinningBid = IntAt(body, 4);
    info.nBottomCard = bottom;
    Views().OnAuctionFinished();
    Views().KillViewTimer(kTimerWaitClock);
}

namespace {

// The six side bytes at offset, each 0 or 1.
bool ReadSides(const std::uint8_t* body, int offset, std::uint8_t (&sides)[6]) {
    for (int i = 0; i < 6; ++i) {
        sides[i] = body[offset + i];
        // On failure the array is only partly filled. Both callers leave at once in that case and
        // do not use it.
        if (sides[i] > 1) {
            return false;
        }
    }
    return true;
}

// Keeps the two holders of the side bytes in step: the seat records and the view's ready states.
void StoreSides(krel::GAME_TABLE_INFO& info, const std::uint8_t (&sides)[6]) {
    for (int i = 0; i < 6; ++i) {
        info.SeatRecords[i].bySide = sides[i];
    }
    Views().SetReadyStates(sides);
}

// Puts the setup state back to its start. OnJiaoPai, OnDealOk and the two tribute starts combine
// this with starting kTimerStatusSetup.
void BeginSetup() {
    if (const CARDVIEWSTATE state = ViewState()) {
        state.pFlags->m_nSetupState = 0;
    }
}

} // namespace

void CCardGameNotifyHandler::OnJiaoPai(const std::uint8_t* body) {
    CCardGameApp* app = App();
    // The chair is a single unsigned byte here, not an int, so only the upper limit can fail.
    const int chair = body[240];
    std::uint8_t sides[6];
    if (app == nullptr || !IsChair(chair) || !ReadSides(body, 241, sides)) {
        return;
    }
    krel::CTableState& state = app->GetTableState();
    state.SetStatus(static_cast<std::uint32_t>(IntAt(body, 236)));
    BeginSetup();
    state.m_TableInfo.nRoundSeat = chair;
    state.m_TableInfo.nCurrentChair = chair;
    state.m_TableInfo.nHistoryCount = 0;
    StoreSides(state.m_TableInfo, sides);
    state.RepaintTable();
    RedrawSixSeats();
    if (!IsLookOn()) {
        PlaySound(kSoundPhase, 5);
    }
    Views().KillViewTimer(kTimerWaitClock);
    Views().SetViewTimer(kTimerStatusSetup, 100);
}

void CCardGameNotifyHandler::OnShowCardsLL(const std::uint8_t* body) {
    CCardGameApp* app = App();
    const int chair = body[236];
    std::uint8_t sides[6];
    // The chair, the sides and the whole list are checked before the status is set, so a bad
    // message changes nothing.
    if (app == nullptr || !IsChair(chair) || !ReadSides(body, 245, sides) ||
        !HandListOk(body, 16, kHand)) {
        return;
    }
    krel::CTableState& state = app->GetTableState();
    const auto status = static_cast<std::uint32_t>(IntAt(body, 240));
    state.SetStatus(status);
    BeginSetup();
    state.m_TableInfo.nRoundSeat = chair;
    state.m_TableInfo.nCurrentChair = chair;
    state.m_TableInfo.nHistoryCount = 0;
    if (status & krel::TS_WAITING_THROW) {
        Views().SetCardsSelectable(1);
        Views().DrawCentreCards();
        Views().HideWait();
        PlaySound(kSoundMingPai, 4);
        PlaySound(kSoundPhase, 5);
        // The status from the body is followed by the waiting state for shown cards, whose waiting
        // time the clock below then uses.
        state.SetStatus(krel::TS_WAITING_MINGPAI);
        Views().StartClockFor(krel::ChairToView(chair),
                              state.GetWaitSeconds(krel::TS_WAITING_MINGPAI));
        Views().DrawClock();
        Views().SetViewTimer(kTimerShowClock, 1000);
    } else {
        if (status & krel::TS_WAITING_SHOW_LL) {
            // The wait display is hidden when it is the own turn to show and redrawn when another
            // seat is awaited.
            if (chair == app->GetChairNo()) {
                Views().HideWait();
            } else {
                Views().RedrawWait();
            }
        }
        PlaySound(kSoundDealEnd, 5);
    }
    StoreSides(state.m_TableInfo, sides);
    const int view = krel::ChairToView(chair);
    if (krel::CTableCards* cards = Cards(); cards != nullptr && view >= 0) {
        const std::vector<CardId> list = ReadList(body, 16, kHand);
        int known = 0;
        int faceDown = 0;
        CountList(list, known, faceDown);
        ClearSeat(*cards, view, kHand);
        // Centres by the sum of both counts, where FillOffset takes the larger one. With 10 known
        // and 4 face-down cards the hand starts at (54 - 14) / 2 = 20. The list has 54 entries, so
        // the sum cannot exceed 54 and the offset cannot be negative.
        cards->FillSlots54((kHand - (known + faceDown)) / 2, view, list);
        if (faceDown == 0) {
            cards->SortSeatCards(view);
        }
        Views().RedrawSeatCards(view);
    }
    state.RepaintTable();
    RedrawSixSeats();
    // Asks the table state and not the local status, because the throw branch has set another one
    // since. In that branch the clock already runs and the setup timer is stopped; otherwise the
    // setup timer takes over.
    if (state.GetStatus() & krel::TS_WAITING_MINGPAI) {
        Views().KillViewTimer(kTimerStatusSetup);
    } else {
        Views().KillViewTimer(kTimerWaitClock);
        Views().SetViewTimer(kTimerStatusSetup, 100);
    }
}

void CCardGameNotifyHandler::OnJiangLi(const std::uint8_t* body) {
    CCardGameApp* app = App();
    const int chair = IntAt(body, 0);
    if (app == nullptr || !IsChair(chair)) {
        return;
    }
    PlaySound(kSoundReward, 4);
    // Stored before DrawSeats, which is called to bring the change onto the screen.
    app->GetTableState().m_TableInfo.SeatRecords[chair].byReward = body[4];
    Views().DrawSeats();
}

void CCardGameNotifyHandler::OnDealOk() {
    CCardGameApp* app = App();
    if (app == nullptr) {
        return;
    }
    CCardGameViews& v = Views();
    v.StopClockRunning();
    v.DrawClock();
    krel::CTableState& state = app->GetTableState();
    // The waiting bit is taken away explicitly before the playing state is set.
    state.RemoveStatus(krel::TS_WAITING_DEALOK);
    state.SetStatus(krel::TS_PLAYING | krel::TS_WAITING_THROW);
    v.KillViewTimer(kTimerWaitClock);
    // Setup continues almost at once, after 10 milliseconds, while kTimerDealOk follows after
    // three seconds.
    v.SetViewTimer(kTimerStatusSetup, 10);
    v.SetViewTimer(kTimerDealOk, 3000);
    BeginSetup();
    v.HideWait();
    v.HideWait2();
}

void CCardGameNotifyHandler::OnJinGongStart(const std::uint8_t* body, int length) {
    CCardGameApp* app = App();
    const int count = IntAt(body, 8);
    // The count is refused outside 0 to 54 before the view gets the body, and nothing has been
    // changed by then.
    if (app == nullptr || count < 0 || count > kHand) {
        return;
    }
    // A new tribute phase starts with an empty log, so gives left from an earlier one do not reach
    // the chat.
    m_TributeLog.Clear();
    app->GetTableState().SetStatus(static_cast<std::uint32_t>(IntAt(body, 0)));
    // A longer body is cut to the known record size, so the view never gets more than that.
    Views().SetJinGongInfo(body, std::min(length, kJinGongInfoSize));
    Views().KillViewTimer(kTimerWaitClock);
    BeginSetup();
    Views().SetViewTimer(kTimerStatusSetup, 100);
}

void CCardGameNotifyHandler::OnHuanGongStart(const std::uint8_t* body, int length) {
    CCardGameApp* app = App();
    const int count = IntAt(body, 8);
    if (app == nullptr || count < 0 || count > kHand) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        const int group = IntAt(body, 228 + 4 * i);
        // One group outside 1 to 4 rejects the whole message. The loop stands before the status
        // change so that no half-applied state remains.
        if (group < 1 || group > 4) {
            return;
        }
    }
    app->GetTableState().SetStatus(static_cast<std::uint32_t>(IntAt(body, 0)));
    Views().SetHuanGongInfo(body, std::min(length, kHuanGongInfoSize));
    Views().SendHandValues();
    BeginSetup();
    Views().KillViewTimer(kTimerWaitClock);
    Views().SetViewTimer(kTimerStatusSetup, 100);
    // The gives recorded by OnGiveCard since the tribute began are reported now. Clearing the log
    // afterwards lets it collect only the returns, which OnHuanGongEnd reports.
    for (const std::string& line : m_TributeLog.GiveLines(&SeatName)) {
        Chat(line);
    }
    m_TributeLog.Clear();
}

// Ends the return phase in a fixed order: status and timers first, then the screen, the chat lines
// and last the question to the player. The question comes at the end because the code after it
// depends on the answer.
void CCardGameNotifyHandler::OnHuanGongEnd() {
    CCardGameApp* app = App();
    if (app == nullptr) {
        return;
    }
    app->GetTableState().RemoveStatus(krel::TS_WAITING_HUANGONG);
    CCardGameViews& v = Views();
    v.KillViewTimer(kTimerReturnPoll);
    v.StopClockRunning();
    v.RedrawClockArea();
    v.HideWait();
    v.HideWait2();
    v.ShowControl(kPictureAutoPlay, false);
    v.ShowControl(kPictureReturn, false);
    v.Invalidate(true);
    // Forces the repaint while both pictures are hidden; the return picture is shown again only
    // after that.
    v.UpdateWindow();
    v.ShowControl(kPictureReturn, true);
    v.EraseMarks();
    v.HideWait2();
    v.KillViewTimer(kTimerTributeGuard);
    v.KillViewTimer(kTimerReturnGuard);
    v.SetViewTimer(kTimerDeclareGuard, 40000);
    if (const CARDVIEWSTATE state = v.GetViewState()) {
        *state.pDecisionChair = -1;
    }
    if (m_TributeLog.GetCount() > 0) {
        for (const std::string& line : m_TributeLog.ReturnLines(&SeatName)) {
            Chat(line);
        }
    }
    m_TributeLog.ResetCount();
    if (!IsLookOn()) {
        // The call returns only with an answer. The connection is therefore looked up afterwards,
        // as it may have changed in the meantime.
        const int answer = app->AskDeclareOppositeNoOpen();
        if (CCardGameConnection* connection = Connection()) {
            // Any result other than IDOK is sent as 0, so the server gets a reply in either case.
            connection->REQ_XuanDian(answer == IDOK ? 1 : 0);
        }
        // Releases the open-question mark also when there was no connection to send the answer
        // through.
        CCardGameApp::SetQuestionOpen(false);
    }
}

void CCardGameNotifyHandler::OnUpdateCards(const std::uint8_t* body) {
    CCardGameApp* app = App();
    const int chair = IntAt(body, 0);
    const CardId fresh = IntAt(body, 260);
    // All 64 entries are checked, even though only the first 54 are used for another player's
    // seat.
    if (app == nullptr || !IsChair(chair) || !HandListOk(body, 4, kHandSlots) ||
        !IsCardOrNone(fresh)) {
        return;
    }
    const int view = krel::ChairToView(chair);
    krel::CTableCards* cards = Cards();
    if (view < 0 || cards == nullptr) {
        return;
    }
    CCardGameViews& v = Views();
    krel::SeatRecord& seat = app->GetTableState().m_TableInfo.SeatRecords[chair];
    int known = 0;
    int faceDown = 0;
    // Other seats use the 54-slot layout and end here, without the card flight and the delayed
    // repaint of the own hand.
    if (view != krel::kOwnView) {
        const std::vector<CardId> list = ReadList(body, 4, kHand);
        CountList(list, known, faceDown);
        ClearSeat(*cards, view, kHand);
        cards->FillSlots54(FillOffset(kHand, known, faceDown), view, list);
        // A hand arrives either known or face down, so the larger count is taken as its size: 0
        // known and 20 face down give 20. With at most 64 entries the value fits the byte.
        seat.byCardCount = static_cast<std::uint8_t>(std::max(known, faceDown));
        v.LayoutSeatPanels();
        cards->SelectCards(view, {});
        v.RedrawSeatCards(view);
        RepaintTable();
        RedrawSixSeats();
        return;
    }
    // The width of the own row comes from the server but is held between 54 and 64: 0 becomes 54,
    // 58 stays and 100 becomes 64. It is used only to centre the hand.
    const int slotCount = std::clamp(IntAt(body, 264), kHand, kHandSlots);
    const std::vector<CardId> list = ReadList(body, 4, kHandSlots);
    CountList(list, known, faceDown);
    ClearSeat(*cards, view, kHandSlots);
    cards->FillSlots64(FillOffset(slotCount, known, faceDown), view, list);
    if (faceDown == 0) {
        cards->SortSeatCardsEx(view);
    }
    seat.byCardCount = static_cast<std::uint8_t>(std::max(known, faceDown));
    v.LayoutSeatPanels();
    // A card named as new is selected; without one the flags of all slots are set to 0.
    if (fresh != krel::kNoCard) {
        cards->SelectCardOfSeat(view, fresh);
    } else {
        cards->SetAllSlots(view, 0);
    }
    v.AnimateCardFlight(view);
    RepaintTable();
    RedrawSixSeats();
    // A further repaint is scheduled 200 milliseconds later, in addition to the immediate one
    // below.
    v.SetViewTimer(kTimerRepaint, 200);
    v.Invalidate(false);
    v.UpdateWindow();
}

void CCardGameNotifyHandler::OnGiveCard(const std::uint8_t* body) {
    CCardGameApp* app = App();
    const int chair = IntAt(body, 0);
    const int from = IntAt(body, 260);
    const int to = IntAt(body, 264);
    const CardId card = IntAt(body, 268);
    const int kind = IntAt(body, 272);
    // A negative receiver is allowed and means that the card goes onto the table; only the upper
    // limit is checked for it.
    if (app == nullptr || !IsChair(chair) || !IsChair(from) || to >= krel::kChairCount ||
        !IsCardOrNone(card) || !HandListOk(body, 4, kHandSlots)) {
        return;
    }
    // Logged before the view tests below, so that the chat report is complete even when there is
    // no window to draw in.
    m_TributeLog.Add(from, to, kind, card);
    const int own = app->GetChairNo();
    const int view = krel::ChairToView(chair);
    krel::CTableCards* cards = Cards();
    if (view < 0 || cards == nullptr) {
        return;
    }
    CCardGameViews& v = Views();
    const std::uint32_t status = app->GetTableState().GetStatus();
    const int f = krel::ChairToView(from);
    const bool known = krel::IsValidCard(card);

    if (to < 0) {
        // Onto the table.
        int slot = -1;
        // Looks for the first empty table slot. When the table is full, slot stays -1: the card
        // still flies to the position of slot 0, but it is not stored.
        for (int i = 0; i < krel::kTableSlotCount; ++i) {
            if (cards->m_TableSlots[static_cast<std::size_t>(i)].nCard == krel::kNoCard) {
                slot = i;
                break;
            }
        }
        if (known) {
            // The flight's start must be taken before the refill, while the card still has its
            // place in the giver's hand.
            const TableRect start = FlightStart(*cards, f, card, false);
            const krel::TablePoint at = v.GetTableSlotPosition(std::max(slot, 0));
            v.AnimateGivenCards(card, start,
                                TableRect::FromSize(at.x, at.y, kFlyWidth, kFlyHeight));
            // The slot is filled only after the flight, so the card does not lie on the table
            // before it arrives.
            if (slot >= 0) {
                krel::CARD_SLOT& s = cards->m_TableSlots[static_cast<std::size_t>(slot)];
                s.nCard = card;
                s.nX = at.x;
                s.nY = at.y;
                s.bShow = 1;
            }
        }
        RefillSeat54(*cards, view, ReadList(body, 4, kHand));
        ShowTributeWait(status, true);
        return;
    }

    const int t = krel::ChairToView(to);
    // Neither the updated hand nor the receiver is the own one, so the player only watches and the
    // 54-slot layout is used.
    if (chair != own && to != own) {
        if (known) {
            const TableRect start = FlightStart(*cards, f, card, false);
            v.AnimateGivenCards(card, start, SeatArea(*cards, t));
        }
        const std::vector<CardId> list = ReadList(body, 4, kHand);
        int n = 0;
        int d = 0;
        CountList(list, n, d);
        ClearSeat(*cards, view, kHand);
        cards->FillSlots54(FillOffset(kHand, n, d), view, list);
        if (!known) {
            cards->SetAllSlots(view, 0);
        } else {
            cards->SelectCards(view, {});
        }
        v.RedrawSeatCards(view);
        RepaintTable();
        RedrawSixSeats();
        ShowTributeWait(status, false);
    } else {
        // The row is widened for the own view only. Another seat also gets its 64-entry list here
        // but is centred as 54 slots, so 20 face-down cards start at 17.
        const int slotCount =
            view == krel::kOwnView ? std::clamp(IntAt(body, 276), kHand, kHandSlots) : kHand;
        if (known) {
            // The flag asks for the 64-slot lookup, which has to match the layout filled further
            // down.
            const TableRect start = FlightStart(*cards, f, card, true);
            if (f == krel::kOwnView) {
                v.AnimateGivenCardsEx(card, start, SeatArea(*cards, t));
            } else {
                v.AnimateGivenCards(card, start, SeatArea(*cards, t));
            }
        }
        const std::vector<CardId> list = ReadList(body, 4, kHandSlots);
        int n = 0;
        int d = 0;
        CountList(list, n, d);
        ClearSeat(*cards, view, kHandSlots);
        cards->FillSlots64(FillOffset(slotCount, n, d), view, list);
        // Sorting and selecting are left to the own hand; for another seat the filled slots remain
        // as they came.
        if (view == krel::kOwnView) {
            if (d == 0) {
                cards->SortSeatCardsEx(view);
            }
            if (known) {
                cards->SelectCardOfSeat(view, card);
            } else {
                cards->SetAllSlots(view, 0);
            }
        }
        v.AnimateCardFlight(view);
        RepaintTable();
        RedrawSixSeats();
        ShowTributeWait(status, false);
    }
    // Reached by gives between two seats only, since a card laid on the table has already returned
    // above.
    v.SetViewTimer(kTimerRepaint, 200);
    v.Invalidate(false);
    v.UpdateWindow();
}

void CCardGameNotifyHandler::OnTakeCards(const std::uint8_t* body) {
    CCardGameApp* app = App();
    if (app == nullptr) {
        return;
    }
    // A first pass checks all six records before anything is drawn, so one bad record cannot leave
    // the table half updated. A record without a card is unused, and its other fields are not
    // looked at.
    for (int r = 0; r < 6; ++r) {
        const int at = r * kTakeCardRecord;
        const CardId card = IntAt(body, at + 4);
        if (card == krel::kNoCard) {
            continue;
        }
        if (!krel::IsValidCard(card) || !IsChair(IntAt(body, at)) ||
            !HandListOk(body, at + 8, kHand)) {
            return;
        }
    }
    krel::CTableCards* cards = Cards();
    if (cards == nullptr) {
        return;
    }
    CCardGameViews& v = Views();
    for (int r = 0; r < 6; ++r) {
        const int at = r * kTakeCardRecord;
        const CardId card = IntAt(body, at + 4);
        if (card == krel::kNoCard) {
            continue;
        }
        const int view = krel::ChairToView(IntAt(body, at));
        if (view < 0) {
            continue;
        }
        for (krel::CARD_SLOT& slot : cards->m_TableSlots) {
            // Shown slots alone are searched, and the first match ends the search. The slot is
            // emptied before the flight, so the card is not seen in two places. If no slot
            // matches, there is no flight, but the hand is still refilled.
            if (slot.bShow != 0 && slot.nCard == card) {
                const TableRect start =
                    TableRect::FromSize(slot.nX, slot.nY, kFlyWidth, kFlyHeight);
                slot.nCard = krel::kNoCard;
                slot.bShow = 0;
                v.AnimateGivenCards(card, start, SeatArea(*cards, view));
                break;
            }
        }
        RefillSeat54(*cards, view, ReadList(body, at + 8, kHand));
        ShowTributeWait(app->GetTableState().GetStatus(), true);
    }
}

void CCardGameNotifyHandler::OnMaiSan(const std::uint8_t* body) {
    CCardGameApp* app = App();
    if (app == nullptr) {
        return;
    }
    // Both records are checked before the first is used. In each, the chair is followed by 64
    // codes from offset 4 to 259, then the two seats at 260 and 264 and the card at 268.
    for (int r = 0; r < 2; ++r) {
        const int at = r * kMaiSanRecord;
        if (!IsChair(IntAt(body, at)) || !IsChair(IntAt(body, at + 260)) ||
            !IsChair(IntAt(body, at + 264)) || !IsCardOrNone(IntAt(body, at + 268)) ||
            !HandListOk(body, at + 4, kHandSlots)) {
            return;
        }
    }
    const int own = app->GetChairNo();
    krel::CTableCards* cards = Cards();
    if (cards != nullptr) {
        for (int r = 0; r < 2; ++r) {
            const int at = r * kMaiSanRecord;
            const CardId card = IntAt(body, at + 268);
            if (krel::IsValidCard(card)) {
                const int from = krel::ChairToView(IntAt(body, at + 260));
                const int to = krel::ChairToView(IntAt(body, at + 264));
                const TableRect start = FlightStart(*cards, from, card, false);
                Views().AnimateGivenCards(card, start, SeatArea(*cards, to));
            }
            // Only the own hand is refilled. The second record is handled inside the loop, the
            // first one below, after both flights have been shown.
            if (r == 1 && IntAt(body, at) == own) {
                RefillSeat54(*cards, krel::kOwnView, ReadList(body, at + 4, kHand));
            }
        }
    }
    // From here on only the player named by the first record goes on: that client alone writes the
    // chat line and reports the deal as done to the server.
    if (IntAt(body, 0) != own) {
        return;
    }
    if (cards != nullptr) {
        RefillSeat54(*cards, krel::kOwnView, ReadList(body, 4, kHand));
    }
    Chat(krel::StringFormat("\r\n【买三】玩家：%s 向玩家：%s 买了一张三。",
                            SeatName(IntAt(body, 260)).c_str(),
                            SeatName(IntAt(body, 264)).c_str()));
    if (CCardGameConnection* connection = Connection()) {
        connection->REQ_DEALOK(1);
    }
}

void CCardGameNotifyHandler::OnLeaveGame() {
    BringMainWindowToFront();
    PostToMainWindow(WM_GAME_LEAVE);
}

void CCardGameNotifyHandler::OnGeMing(int chair) {
    CCardGameApp* app = App();
    if (app == nullptr) {
        return;
    }
    PlaySound(kSoundGeMing, 5);
    Chat(krel::StringFormat("\r\n【革命】玩家：%s 选择该局革命。", SeatName(chair).c_str()));
    CCardGameViews& v = Views();
    v.SetGeMingMark(chair, 1);
    const int view = krel::ChairToView(chair);
    if (krel::CTableCards* cards = Cards(); cards != nullptr && view >= 0) {
        // The cards stay in their slots and are only switched off for drawing.
        for (int i = 0; i < kHand; ++i) {
            cards->m_HandSlots[static_cast<std::size_t>(view)][static_cast<std::size_t>(i)].bShow =
                0;
        }
    }
    if (view >= 0 && v.GetClockSeat() == view) {
        v.RedrawClockArea();
        // If the clock stands at the seat that drops out, it goes to the view five further on,
        // which is one back: from view 3 to (3 + 5) % 6 = 2, from view 0 to 5.
        v.StartClock((view + 5) % 6);
        v.SetClockMode(1);
    }
    v.Invalidate(false);
    if (const CARDVIEWSTATE state = v.GetViewState()) {
        --state.pFlags->m_nActivePlayers;
    }
    // Only the partner of the player who chose this is asked, and lookers-on are not.
    if (app->GetChairNo() == (chair + kOpposite) % 6 && !IsLookOn()) {
        if (const CARDVIEWSTATE state = ViewState()) {
            state.pFlags->m_bOppositeHead = 0;
        }
        // Passed by address: it holds the time allowed for the answer and afterwards the time
        // left, which tells a pressed second button from an expired countdown.
        int seconds = 15;
        const int answer = app->DoMessageDialog("本局您的对家革命,请选择要头或无头", "要头", "无头",
                                                &seconds, 4, 0, -15);
        // Fetched after the dialog, not before it, since the round may have ended or the
        // connection gone while the player was thinking. No answer is sent then.
        krel::CTableCards* cards = Cards();
        const bool live = cards != nullptr && cards->m_bRoundLive != 0;
        CCardGameConnection* connection = Connection();
        if (answer == IDOK) {
            if (live && connection != nullptr) {
                connection->REQ_YaoTou(1);
                if (const CARDVIEWSTATE state = ViewState()) {
                    state.pFlags->m_bOppositeHead = 1;
                }
            }
        } else if (answer == IDCANCEL && seconds > 0) {
            // The second button; the countdown's end (no seconds left) sends nothing.
            if (live && connection != nullptr) {
                connection->REQ_YaoTou(2);
            }
        }
    }
    // The state is read anew after the possible dialog. Comparing with exactly 4 keeps the line
    // from coming again when the count falls further.
    if (const CARDVIEWSTATE state = ViewState(); state && state.pFlags->m_nActivePlayers == 4) {
        Chat(kSiHuLine);
    }
}

void CCardGameNotifyHandler::OnXuanDian(int chair, int value) {
    CCardGameViews& v = Views();
    v.KillViewTimer(kTimerDecisionClock);
    v.SetDecidingMark(chair, 0);
    // A value of 0 only ends the decision: the clock timer and the deciding mark go, and nothing
    // is announced.
    if (value != 0) {
        v.SetXuanDianMark(chair, 1);
        PlaySound(kSoundXuanDian, 5);
        Chat(krel::StringFormat("\r\n【宣点】玩家：%s 宣布对家不开点。", SeatName(chair).c_str()));
        v.Invalidate(false);
    }
}

void CCardGameNotifyHandler::OnKaiDian(int chair) {
    CCardGameViews& v = Views();
    // The mark doubles as a memory, so a repeated notification for the chair gives no second sound
    // or chat line.
    if (v.GetKaiDianMark(chair) != 0) {
        return;
    }
    v.SetKaiDianMark(chair, 1);
    v.Invalidate(false);
    v.UpdateWindow();
    PlaySound(kSoundKaiDian, 5);
    Chat(krel::StringFormat("\r\n【开点】玩家：%s 开点了。", SeatName(chair).c_str()));
}

void CCardGameNotifyHandler::OnZouKe(int chair, int place, int flag) {
    static const char* const kPlaceNames[] = {"头科", "二科", "三科", "四科", "二落", "大落"};
    CCardGameViews& v = Views();
    v.SetZouKePlace(chair, place);
    v.Invalidate(false);
    const CARDVIEWSTATE state = v.GetViewState();
    if (state) {
        // Each finished player lowers the count that is compared with 4 at the end of this method.
        --state.pFlags->m_nActivePlayers;
    }
    v.HideChoiceButtons();
    Chat(krel::StringFormat("\r\n【走科】玩家：%s 走科了，获得%s。", SeatName(chair).c_str(),
                            kPlaceNames[place - 1]));
    // Applies when the own partner has finished. The head choice is then cleared in any case, but
    // the mark for the partner being out depends on the flag.
    if (state && OwnChair() == (chair + kOpposite) % 6) {
        if (flag != 0) {
            *state.pOppositeOut = 1;
        }
        state.pFlags->m_bOppositeHead = 0;
    }
    v.SetPlayMark(chair, 0);
    v.SetPassMark(chair, 0);
    if (state && state.pFlags->m_nActivePlayers == 4) {
        Chat(kSiHuLine);
    }
}

void CCardGameNotifyHandler::OnRefreshButtons() {
    CCardGameViews& v = Views();
    // The view decides from its current state and the answer goes straight back to the button, so
    // this can be repeated at any time without changing the game.
    v.EnableThrowButton(v.CanThrow());
    v.EnablePassButton(v.CanPass());
    v.Invalidate(false);
    v.UpdateWindow();
}

void CCardGameNotifyHandler::OnGameOver() {
    CCardGameViews& v = Views();
    v.ResetTable();
    v.Invalidate(false);
    krel::CTableCards* cards = Cards();
    if (cards != nullptr) {
        cards->m_bRoundLive = 0;
    }
    // A looker-on gets the card table reset to show mode 0 and the centre redrawn, while a player
    // gets the start button for the next game.
    if (IsLookOn()) {
        if (cards != nullptr) {
            cards->SetShowMode(0);
        }
        v.DrawCentreCards();
    } else {
        v.ShowControl(kButtonStart, true);
    }
    v.ResetAfterGame();
    if (const CARDVIEWSTATE state = v.GetViewState()) {
        *state.pGameFinished = 1;
    }
}

void CCardGameNotifyHandler::OnForNext(bool pass) {
    const int own = OwnChair();
    // The request is made only while the clock stands at view 0, and a looker-on never sends it
    // for someone else.
    if (IsLookOn() || !IsChair(own) || Views().GetClockSeat() != 0) {
        return;
    }
    CCardGameConnection* connection = Connection();
    if (connection == nullptr) {
        return;
    }
    // The request names the following chair, wrapping from 5 to 0.
    const int next = (own + 1) % 6;
    if (pass) {
        connection->REQ_PassForChair(next);
    } else {
        connection->REQ_ThrowForChair(next);
        // Only the throw starts this five-second timer; the pass needs no follow-up.
        Views().SetViewTimer(kTimerPassForNext, 5000);
    }
}

void CCardGameNotifyHandler::OnPlayerReconnected(int chair) {
    CCardGameApp* app = App();
    if (app == nullptr) {
        return;
    }
    CCardGameViews& v = Views();
    if (const CARDVIEWSTATE state = v.GetViewState()) {
        *state.pOfflineSeat = -1;
    }
    v.KillViewTimer(kTimerOffline);
    Chat(krel::StringFormat(" 玩家 %s 断线回来。\r\n", SeatName(chair).c_str()));
    // Gives the clock the full thinking time again after the interruption.
    v.SetClockSeconds(app->GetTableState().GetThinkSeconds());
    v.Invalidate(false);
    v.UpdateWindow();
}

void CCardGameNotifyHandler::OnPlayersUpdated(const void* body, int length) {
    CGameNotifyHandler::OnPlayersUpdated(body, length);
}

void CCardGameNotifyHandler::OnGameAborted(const void* body, int length) {
    // The base class runs first and also for bodies that are too short for the message built
    // below.
    CGameNotifyHandler::OnGameAborted(body, length);
    CCardGameApp* app = App();
    // The last field read starts at offset 24, so 28 bytes are needed.
    if (app == nullptr || body == nullptr || length < 28) {
        return;
    }
    const auto* b = static_cast<const std::uint8_t*>(body);
    BringMainWindowToFront();
    const int chair = IntAt(b, 4);
    const std::string name = app->GetSeatDisplayName(chair);
    // A nonzero value at offset 8 means a forced exit, and the deductions are named. They arrive
    // with the opposite sign, so -20 is shown as 20.
    const std::string text =
        IntAt(b, 8) != 0
            ? krel::StringFormat("%s 已经强行退出，游戏结束。(扣除%d两,%d分)", name.c_str(),
                                 Negated(IntAt(b, 24)), Negated(IntAt(b, 20)))
            : krel::StringFormat("%s 已经离开，游戏结束。", name.c_str());
    int seconds = 10;
    // The answer is not used: either button or the end of the ten seconds leads to the close
    // message below.
    app->DoMessageDialog(text.c_str(), "确定", "取消", &seconds, 65, 30);
    PostToMainWindow(WM_GAME_CLOSE);
}

void CCardGameNotifyHandler::OnGameResult(const void* body, int length) {
    // Play in the table view is stopped before the base class handles the result.
    if (Views().HasTableView()) {
        Views().StopPlaying();
    }
    CGameNotifyHandler::OnGameResult(body, length);
}

void CCardGameNotifyHandler::OnRandomTableStart(const void* gameData, int length) {
    // Data that is null or too short is ignored; otherwise a random table starts the same way as
    // NTF_GAME_START. The length has to be tested here because this path does not pass through
    // OnNotify.
    if (gameData != nullptr && length >= krel::kGameStartInfoSize) {
        OnGameStart(static_cast<const std::uint8_t*>(gameData), length);
    }
}
