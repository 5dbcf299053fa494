#pragma once

// The model of every card visible on the table: the six hands, the six groups of played
// cards, the face-up card in the centre, the face-down deal pile and the cards laid on the
// table. It keeps one slot record per place where a card can be drawn, computes where each
// slot lies, keeps the selection of the own hand, hit-tests clicks, collects card lists for
// requests and rule checks, deals, searches automatic plays, restores a running game and
// sorts hands. Painting is the table view's; the card table reaches it through its host.
//
// Seats are view positions: 5 the own seat at the bottom, 2 the opposite chair at the top,
// 0 and 1 on one side, 3 and 4 on the other. Card lists are 54 entries (64 for the 64-slot
// variants) padded with -1; a shorter span is read as far as it goes, a longer one only to
// 54 (64), and no list ever fills past its row.

#include "game/session/TableState.h"
#include "game/table/Geometry.h"
#include "game/table/TableCardsHost.h"
#include "game/table/TableLayout.h"
#include "rules/CardId.h"
#include "rules/PlayKinds.h"
#include "rules/RoundState.h"

#include <array>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace krel {

// One place where a card can be drawn (every field an int).
struct CARD_SLOT {
    int nCard = 0; // the card; -1 none; 0 or -2 in hands the client does not know
    int nX = 0;    // offset of the card's top-left corner in the group's area
    int nY = 0;
    int bLarge = 0;     // centre card only: 71 x 96 when set, else 50 x 68
    int bShow = 0;      // painted and counted
    int bFaceUp = 0;    // face, else back
    int bClickable = 0; // a click may hit it (own hand)
    int bSelected = 0;
    int nSameCount = 0; // own hand: cards of this value, on the first card of each value
};

inline constexpr int kSeatViews = 6;
inline constexpr int kHandSlots = 64;
inline constexpr int kPlaySlots = 54;
inline constexpr int kDeckSlots = kCardCount;
inline constexpr int kTableSlotCount = 54;
inline constexpr int kCardWidth = 71; // the large card; bounds always use it
inline constexpr int kCardHeight = 96;
inline constexpr int kSideCardWidth = 68; // views 0, 1, 3, 4 draw cards sideways
inline constexpr int kSideCardHeight = 50;
inline constexpr int kPileCardWidth = 52;
inline constexpr int kPileCardHeight = 68;
inline constexpr int kOwnStepX = 15;       // card spacing of the own hand
inline constexpr int kPlayStepX = 14;      // card spacing of played cards
inline constexpr int kFullPlayWidth = 813; // played-card area of 54 cards: 53 x 14 + 71
inline constexpr int kSelectRise = 14;
inline constexpr int kRowCardsSmall = 30;
inline constexpr int kRowCardsLarge = 45;

// A name or text inside chat markup: '<' would open a tag, so it becomes the full-width
// sign.
std::string MarkupSafe(const std::string& text);

class CTableCards : public CGameObjectBase {
public:
    CTableCards(CTableState& state, bool smallScreen);

    void SetHost(CTableCardsHost* host) { m_pHost = host; }
    void SetLayout(const CLayoutDlg* layout) { m_pLayout = layout; }
    // The table view's client size from its last size message.
    void SetViewSize(int width, int height);
    CRoundState& RoundState() { return m_RoundState; }
    const CCardRuleBase& Rules() const { return m_RoundState.m_Rules; }
    CTableState& TableState() { return m_State; }
    bool IsSmallScreen() const { return m_bSmallScreen; }

    // Construction and reset.
    void InitPlaySlots();
    void InitOwnHandSlots();
    void UseSingleRow();
    // Card spacing of another seat's hand: 2 pixels when compact, else 12 (10 on a small
    // screen). The slots are laid from the first shown slot on, so that the hand stays in
    // its area wherever the fill started. View 5 is left alone.
    void SetSeatSpacing(int view, int compact);
    void SetSeatSpacing64(int view, int compact);

    // Filling slots.
    void SetSeatHand(int view, int count, std::span<const CardId> cards);
    void SetSeatHand64(int view, int count, std::span<const CardId> cards);
    void FillSlots54(int start, int view, std::span<const CardId> cards);
    void FillSlots64(int start, int view, std::span<const CardId> cards);
    int SetHandCards(int view, std::span<const CardId> cards);
    int SetPlay(int view, int count, std::span<const CardId> cards);
    int SetPlayCentredSide(int view, std::span<const CardId> cards, int count);
    void ClearPlay(int view);
    void RemovePlay(int view);
    void RemoveOtherPlays(int view);
    void SetSlotFlag54(int view, CardId card, int show);
    void SetSlotFlag64(int view, CardId card, int show);
    void SetFaceUpAll(int view, int faceDown);
    void ClearCentreCard();
    void SetCentreCard(CardId card);
    void ShowCentreCard(int show);
    void SetCentreCardFaceUp(int faceUp);
    void SetShowMode(int large);

    // Selection.
    void SetSelected(int view, int slot, int on);
    void SelectAll54(int view, int on);
    void SetAllSlots(int view, int on);
    void SelectCards(int view, std::span<const CardId> cards);
    void SelectOnly(int view, std::span<const CardId> cards);
    void SelectOnly64(int view, std::span<const CardId> cards, int count);
    void SelectCardOfSeat(int view, CardId card);
    int SelectSameFace(int view, int slot, int on);
    void SelectBombCards(int view);
    void SelectTriples();
    void SelectCountOf(int view, int n);
    void SelectLastCard(int view);
    int IsSelected(int view, int slot) const;
    int CountSelected(int view) const;
    int CountSelected64(int view) const;

    // Queries and card lists.
    int GetSeatCards(int view, std::span<CardId> out) const;
    int GetSelectedCards(int view, std::span<CardId> out) const;
    int GetSelectedCardsN(int view, std::span<CardId> out, int n) const;
    int GetUnselectedCards(int view, std::span<CardId> out) const;
    int SplitSelection(int view, std::span<CardId> selected, std::span<CardId> unselected) const;
    int GetRemainingAfter(int view, std::span<CardId> out, std::span<const CardId> played) const;
    int MakeFaceDownList(int view, std::span<CardId> out, std::span<const CardId> played) const;
    int CountSeatCards(int view) const;
    int CountSeatCards64(int view) const;
    int CountPlayCards(int view) const;
    int CountValueInSeat(int view, CardValue value) const;
    int CountSameValue(int view, CardId card) const;
    int FindSlotByCard(int view, CardId card) const;
    int FirstShown(int view) const;
    int LastShown(int view) const;
    int FirstShown64(int view) const;
    int LastShown64(int view) const;
    int IsFirstFaceUp(int view) const;
    int PickLastSlot(int view) const;
    int HoldsMoreThanThree(CardId card) const;
    static int IsListed(std::span<const CardId> list, CardId card);
    static int IsInArray(std::span<const int> values, int value, int count);
    static int CountCards54(std::span<const CardId> list);
    static void ClearList(std::span<CardId> list);
    static void FillMinusOne(std::span<CardId> list, int n);
    int CountJokers(std::span<const CardId> list, int n) const;
    int CountBigJokers(std::span<const CardId> list, int n) const;
    int CountSmallJokers(std::span<const CardId> list, int n) const;
    int CountTwos(std::span<const CardId> list, int n) const;
    int CountValueInList(std::span<const CardId> list, int n, CardValue value) const;

    // Rule checks and turn helpers.
    int SelectionBeatsTable(int view, int analyseOnly);
    int SelectionIsStrongest() const;
    void KillAutoPassTimer();
    int PassAllowed(int leading) const;

    // Rectangles in client pixels.
    void GetSeatCardRect(int view, TableRect& out) const;
    // The played-card area of view 0..5 ("120" + view; 5 moved up 10). It is the width of
    // 54 played cards, standing on the region's fixed edge: the left edge for views 0 and 1,
    // the right edge for 3 and 4, the centre for 2 and 5, so that played cards stay put
    // while the region follows the hand sizes. Area 6 and a missing region leave out as is.
    void GetSeatPanelRect(int area, TableRect& out) const;
    void GetPlayBounds(int view, TableRect& out) const;
    bool GetHandBounds(int view, TableRect& out) const;
    void GetCardRect54(int view, CardId card, TableRect& out) const;
    void GetCardRect64(int view, CardId card, TableRect& out) const;
    void GetCentreCardRect(TableRect& out) const;
    void GetDeckRect(TableRect& out) const;
    void GetTopHotRect(TableRect& out) const;
    TableSize GetHandExtent(int view) const;
    TableSize GetPlayExtent(int view) const;

    // Hit test with the point relative to the own hand's area; the slot or -1.
    int HitTestOwnHand(int x, int y) const;

    // The sound of a play by its number of cards.
    void PlayPlaySound(std::span<const CardId> cards, int flags);
    static int PlaySoundForCards(const CCardRuleBase& rules, std::span<const CardId> cards);

    // Same-value counts of the own hand (54 / 64 slots).
    void UpdateSameCounts();
    void UpdateSameCounts64();

    // Dealing.
    void StartDeal();
    void DealAll();
    void DealNextCard();
    void LayoutDeck();
    void FillDeck();
    void ClearDeck();
    void AnnounceFlipCard();
    // The rectangle that the pile repaints after n cards were dealt.
    TableRect DeckRepaintRect(int dealt) const;

    // Automatic play.
    int FindCardsToBeat(int value, std::span<CardId> out);
    int KeepsJokersForRest(std::span<const CardId> cards) const;
    // The must-play search of a turn time-out: values 4 to 17 in order, the first for which
    // both searches succeed; 0 when none does (out holds the last try).
    int FindAutoPlayCards(std::span<CardId> out);
    void ScheduleAutoPass();
    void PickLeadCards(std::span<CardId> out);
    void PickReturnCards(int count, std::span<CardId> out) const;
    void PickTributeCards(int count, std::span<CardId> out);

    // Reconnect restore.
    void RestoreAfterReconnect();
    void RestoreHands();
    void RestoreHands64();
    void RestoreTablePlay();

    // Sorting.
    void SortHand();
    void SortByWeight();
    void SortByWeightReversed();
    void SortByCount(int view);
    void SortSeatCards(int view);
    void SortSeatCardsEx(int view);
    void SortRange(int row, int first, int last);
    void SortRange64(int row, int first, int last);
    void SortShownRange(int row, int first, int last, int length);

    // Slots and state, read by the painter and the table view.
    std::array<std::array<CARD_SLOT, kHandSlots>, kSeatViews> m_HandSlots{};
    std::array<std::array<CARD_SLOT, kPlaySlots>, kSeatViews> m_PlaySlots{};
    CARD_SLOT m_CentreCard{};
    std::array<CARD_SLOT, kDeckSlots> m_DeckSlots{};
    std::array<CARD_SLOT, kTableSlotCount> m_TableSlots{};
    int m_nDealRow = 0;
    int m_nDealView = 0;
    int m_nDealt = 0;
    int m_nRowCards = kRowCardsLarge;
    int m_nOwnHandWidth = 0;
    std::array<CardId, kHandSize> m_TablePlay{};
    int m_nTablePlayKind = 0;
    int m_nTablePlayChair = -1;
    int m_nAutoPassTimer = 0;
    std::array<int, 5> m_SeatStep{};
    int m_bRoundLive = 0;

private:
    static bool IsView(int view) { return view >= 0 && view < kSeatViews; }
    int SlotLimit() const; // 64 while tribute or its return runs, else 54
    bool IsOnlooker() const { return m_pHost != nullptr && m_pHost->IsOnlooker(); }
    TableViewFlags* Flags() const { return m_pHost ? m_pHost->GetViewFlags() : nullptr; }
    int SeatCount(int view) const; // card count of the view's chair from its seat record
    bool RegionRect(int code, TableRect& out) const;
    TablePoint HandOrigin(int view) const;
    void LaySeatSlots(int view, int slots);
    void FillSlots(int start, int view, std::span<const CardId> cards, int slots);
    void SetSeatHandN(int view, int count, std::span<const CardId> cards, int slots);
    void SelectOwnRange(int first, int last, std::map<CardId, int> selected);
    int SetPlayFrom(int view, int start, std::span<const CardId> cards, int count);
    void GetCardRect(int view, CardId card, int slots, TableRect& out) const;
    bool BeatsTable(std::span<const CardId> cards) const;
    void SortKeepingSelection(int view, int mode);

    CTableState& m_State;
    CRoundState m_RoundState;
    CTableCardsHost* m_pHost = nullptr;
    const CLayoutDlg* m_pLayout = nullptr;
    bool m_bSmallScreen = false;
    int m_nDealerView = kOwnView;
    int m_nViewWidth = 0;
    int m_nViewHeight = 0;
};

} // namespace krel
