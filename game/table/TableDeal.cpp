// Dealing, the automatic-play search and the restore of a running game after the client
// entered it again.

#include "game/table/TableCards.h"

#include "base/Saturating.h"
#include "platform/core/TextCodec.h"
#include "rules/PlayAnalysis.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace krel {

namespace {

constexpr int kPileSize = kDeckSlots / 2; // two piles of 162
constexpr int kSecondPileX = 58;
constexpr int kPileTopY = 54; // (161 - 52) / 2 rounded down, the shift of both piles
constexpr int kCardTextBuffer = 128;

bool IsChairNumber(int chair) {
    return chair >= 0 && chair < kChairCount;
}

// Usable length of a card list, cut to the limit. The limit must not be negative, as the cast to
// size_t would turn it into a huge number and the cut would be lost.
int ListLength(std::span<const CardId> list, int limit) {
    return static_cast<int>(std::min<std::size_t>(list.size(), static_cast<std::size_t>(limit)));
}

int CountValid(std::span<const CardId> list) {
    int n = 0;
    for (CardId card : list) {
        n += IsValidCard(card) ? 1 : 0;
    }
    return n;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The deal

void CTableCards::LayoutDeck() {
    // Six cards share one position and each further six lie 2 pixels lower, in both piles alike.
    // Slot 0 lies at y 54, slot 13 at 54 + 2 * 2 = 58 and slot 161 at 54 + 2 * 26 = 106. Slots 162
    // to 323 repeat this at x 58.
    for (int k = 0; k < kPileSize; ++k) {
        const int y = kPileTopY + 2 * (k / 6);
        m_DeckSlots[static_cast<std::size_t>(k)].nX = 0;
        m_DeckSlots[static_cast<std::size_t>(k)].nY = y;
        m_DeckSlots[static_cast<std::size_t>(kPileSize + k)].nX = kSecondPileX;
        m_DeckSlots[static_cast<std::size_t>(kPileSize + k)].nY = y;
    }
}

// Sets only the flags, not the positions. ClearDeck zeroes the positions too, so LayoutDeck has to
// run again before a new pile can be shown.
void CTableCards::FillDeck() {
    for (CARD_SLOT& slot : m_DeckSlots) {
        slot.bShow = 1;
        slot.bFaceUp = 0;
    }
}

void CTableCards::ClearDeck() {
    m_DeckSlots.fill(CARD_SLOT{});
}

// The argument is the count after the deal, so it is also the index of the new top card, except
// where a pile has just run out.
TableRect CTableCards::DeckRepaintRect(int dealt) const {
    TableRect deck;
    GetDeckRect(deck);
    // At 162 and 324 the slot with index dealt is in the other pile or past the end, so the
    // rectangle is that of the last card taken, slot 161 or 323.
    if (dealt == kPileSize || dealt == kDeckSlots) {
        const CARD_SLOT& last = m_DeckSlots[static_cast<std::size_t>(dealt - 1)];
        return TableRect::FromSize(deck.left + last.nX, deck.top + last.nY, kPileCardWidth,
                                   kPileCardHeight);
    }
    const int n = std::clamp(dealt, 0, kDeckSlots - 1);
    const CARD_SLOT& top = m_DeckSlots[static_cast<std::size_t>(n)];
    // Reaches from the top of the pile area down to the lower edge of the new top card, in that
    // pile's column only. After 13 cards the lower edge is deck.top + 58 + 68.
    return TableRect{deck.left + top.nX, deck.top, deck.left + top.nX + kPileCardWidth,
                     deck.top + top.nY + kPileCardHeight};
}

void CTableCards::StartDeal() {
    InitPlaySlots();
    InitOwnHandSlots();
    const GAME_TABLE_INFO& info = m_State.m_TableInfo;
    for (int i = 0; i < kHandSize; ++i) {
        const CardId code = info.nHandCards[i];
        // The own cards are only stored here and an invalid code becomes -1. They turn visible one
        // by one when DealNextCard sets bShow, which also skips the -1 slots for a player.
        m_HandSlots[kOwnView][static_cast<std::size_t>(i)].nCard =
            IsValidCard(code) ? code : kNoCard;
    }
    SetCentreCard(info.nBottomCard);
    LayoutDeck();
    FillDeck();
    // The count must be back at 0 before DealAll, which resets the row and the seat but not the
    // count, and deals nothing once it stands at 324.
    m_nDealt = 0;
    m_nDealRow = 0;
    m_nDealView = 0;
    DealAll();
}

void CTableCards::DealAll() {
    m_nDealRow = 0;
    // A dealer outside the table starts the deal at the own seat.
    m_nDealerView = ChairToView(m_State.m_TableInfo.nDealerChair);
    // The fallback also keeps the loop below finite: DealNextCard returns without counting when
    // the seat is not a view, so m_nDealt would never reach 324.
    if (m_nDealerView < 0) {
        m_nDealerView = kOwnView;
    }
    m_nDealView = m_nDealerView;
    if (m_pHost != nullptr) {
        m_pHost->InvalidateTable();
        m_pHost->LayoutSeatPanels();
        m_pHost->HideStartButton();
    }
    while (m_nDealt < kDeckSlots) {
        DealNextCard();
    }
}

// Deals one card: takes it off the pile, shows the next slot of the current seat, moves on to the
// next seat and, after the last card, finishes the deal. A count or seat out of range changes
// nothing.
void CTableCards::DealNextCard() {
    if (m_nDealt < 0 || m_nDealt >= kDeckSlots || !IsView(m_nDealView)) {
        return;
    }
    m_DeckSlots[static_cast<std::size_t>(m_nDealt)].bShow = 0;
    // Counted before the repaint, because DeckRepaintRect and the top slot both work with the
    // number of cards already gone.
    ++m_nDealt;
    if (m_pHost != nullptr) {
        const bool emptied = m_nDealt == kPileSize || m_nDealt == kDeckSlots;
        m_pHost->RepaintDeckArea(DeckRepaintRect(m_nDealt), emptied ? -1 : m_nDealt);
    }

    if (m_nDealRow >= 0 && m_nDealRow < kHandSlots) {
        CARD_SLOT& slot = m_HandSlots[static_cast<std::size_t>(m_nDealView)]
                                     [static_cast<std::size_t>(m_nDealRow)];
        // A -1 slot stays hidden for a player, though the card still counts as dealt. For an
        // onlooker the slot is shown whatever code it holds.
        if (slot.nCard != kNoCard || IsOnlooker()) {
            slot.bShow = 1;
            if (m_pHost != nullptr) {
                if (m_nDealView == kOwnView) {
                    m_pHost->PlaySound(kSoundDealtCard, kSoundFlagsDeal);
                }
                m_pHost->PaintDealtCard(m_nDealView, m_nDealRow);
            }
        }
    }

    // Adding 5 modulo 6 steps one view back. With the dealer at view 5 the order is 5, 4, 3, 2, 1,
    // 0 and then 5 again, where the row goes up by one.
    m_nDealView = (m_nDealView + 5) % kSeatViews;
    if (m_nDealView == m_nDealerView) {
        ++m_nDealRow;
    }

    // 324 cards are 54 full rounds of six seats, so m_nDealView has come back to the dealer and
    // the panel redrawn below is the dealer's. The deal is confirmed to the server last, after the
    // flip card and the new status are in place.
    if (m_nDealt == kDeckSlots) {
        AnnounceFlipCard();
        if (m_pHost != nullptr) {
            m_pHost->RedrawSeat(kOwnView);
            m_pHost->RedrawSeatPanel(m_nDealView);
            m_pHost->LayoutSeatPanels();
            m_pHost->SendDealOk(1);
        }
    }
}

// Ends the deal: names the holder of the flip card, sorts all hands, resets the per-round flags of
// the view and moves the table to its next status.
void CTableCards::AnnounceFlipCard() {
    const GAME_TABLE_INFO& info = m_State.m_TableInfo;
    m_bRoundLive = 1;
    ClearDeck();

    // Only the low byte counts, read as a signed number. 0x0103 gives chair 3, while 0xFF gives
    // -1, which IsChairNumber rejects, so that no chat line appears.
    const int owner = static_cast<int8_t>(static_cast<uint32_t>(info.nFirstCardOwner) & 0xFF);
    if (IsChairNumber(owner) && m_pHost != nullptr) {
        char text[kCardTextBuffer] = {};
        Rules().GetCardText(text, sizeof(text), info.nFirstCard);
        // The display name is escaped because it shares the line with real markup, the colour tag
        // after it. The card text is GBK in a fixed buffer and has to be converted for the UTF-8
        // chat.
        m_pHost->AppendChat(MarkupSafe(m_pHost->GetDisplayName(owner)) + " 抓到翻牌 <c=255>" +
                            GbkFieldToUtf8(text, sizeof(text)) + " \r\n");
        if (owner == GetOwnChair()) {
            m_pHost->PlaceLeadButtons();
        }
    }

    for (int view = 0; view < kOwnView; ++view) {
        SortSeatCards(view);
    }
    m_State.RepaintTable();

    UpdateSameCounts();
    SortHand();
    if (m_pHost != nullptr) {
        m_pHost->RedrawSeat(kOwnView);
    }

    if (TableViewFlags* flags = Flags()) {
        flags->m_bPassedInTrick = 0;
    }
    if (m_pHost != nullptr) {
        // Clears the stored pass together with m_bPassedInTrick, since RestoreAfterReconnect reads
        // it back and would otherwise bring a pass from an earlier round into this one.
        m_pHost->WritePassMemory(0);
        if (!IsOnlooker()) {
            m_pHost->ShowSortButtons();
            m_pHost->ShowAutoPlayButton();
        }
        m_pHost->AutoPlayOff();
    }
    if (TableViewFlags* flags = Flags()) {
        flags->m_bOppositeHead = 1;
        flags->m_nActivePlayers = 6;
        flags->m_bMustPlay = 0;
        flags->m_bMustPlayStarted = 0;
        flags->m_bMustPlayEnded = 0;
        flags->m_nSetupState = 0;
    }
    if (m_pHost != nullptr) {
        // Stopped and started again, so that the set-up runs a full 100 ms from here, with
        // m_nSetupState back at pending.
        m_pHost->KillTimer(kStatusSetupTimer);
        m_pHost->StartTimer(kStatusSetupTimer, 100);
    }

    m_State.SetStatus(info.nRoundNo == 1 ? TS_WAITING_XUANDIAN : TS_WAITING_JINGGONG);
    if (m_pHost != nullptr) {
        m_pHost->RefreshReadyMarks();
        m_pHost->PlaySound(kSoundDealEnd, kSoundFlagsDeal);
    }
}

// ---------------------------------------------------------------------------------------
// Automatic play

int CTableCards::FindCardsToBeat(int value, std::span<CardId> out) {
    const std::span<const CardId> table(m_TablePlay);
    const CardKeyTable& keys = Rules().WorkingTable();
    auto valueOf = [&keys](CardId card) { return CCardRuleBase::GetValueIn(keys, card); };

    // 1. The table's weakest card (a two counts 14.5) above the searched value: nothing.
    const CardValue weakest = valueOf(Rules().GetWeakestCard(m_TablePlay.data(), kHandSize));
    // Both sides are doubled to keep 14.5 in integers. With a two as the weakest card, value 14
    // gives 28 against 29 and stops, while 15 gives 30 and goes on. This early return leaves out
    // untouched.
    const int weakestTwice = weakest == kTwoValue ? 29 : 2 * ToInt(weakest);
    if (weakestTwice > 2 * value) {
        return 0;
    }
    // 2. The searched value as a card value.
    CardValue wanted{value};
    if (value == 15) {
        wanted = kTwoValue;
    } else if (value == 16) {
        wanted = kSmallJokerValue;
    } else if (value == 17) {
        wanted = kBigJokerValue;
    }
    // 3.
    ClearList(out);

    // Counts of the table's play: j valid cards, b big jokers, s small jokers, n jokers together,
    // t twos.
    const int j = CountValid(table);
    const int b = CountBigJokers(table, kHandSize);
    const int s = CountSmallJokers(table, kHandSize);
    const int n = b + s;
    const int t = CountTwos(table, kHandSize);

    // A working copy of the shown own cards. Cards move from here to taken, so no card can be used
    // twice and countIn sees only what is left.
    std::vector<CardId> hand;
    for (int i = 0; i < kHandSize; ++i) {
        const CARD_SLOT& slot = m_HandSlots[kOwnView][static_cast<std::size_t>(i)];
        if (slot.bShow && IsValidCard(slot.nCard)) {
            hand.push_back(slot.nCard);
        }
    }
    std::vector<CardId> taken;
    const int limit = ListLength(out, kHandSize);
    // Moves cards of one value from the hand into the list, in slot order, until it holds
    // `until` cards; `each` runs after every card.
    auto take = [&](CardValue of, int until, const std::function<bool()>& each) {
        for (auto it = hand.begin(); it != hand.end() && static_cast<int>(taken.size()) < until;) {
            // The cap at the length of out also holds taken to at most 54 cards, which the copy
            // into the fixed array in tryTaken relies on.
            if (valueOf(*it) != of || static_cast<int>(taken.size()) >= limit) {
                ++it;
                continue;
            }
            taken.push_back(*it);
            it = hand.erase(it);
            if (each && each()) {
                return true;
            }
        }
        return false;
    };
    auto countIn = [&](CardValue of) {
        return static_cast<int>(
            std::count_if(hand.begin(), hand.end(), [&](CardId c) { return valueOf(c) == of; }));
    };
    auto result = [&](bool success) {
        for (std::size_t i = 0; i < taken.size() && i < out.size(); ++i) {
            out[i] = taken[i];
        }
        return success ? 1 : 0;
    };

    // 4. A table of jokers only (also an empty table): big jokers, S + 2B of them. The answer
    // counts only when it beats the table by the game's comparison.
    if (j == n) {
        // One big joker answers each small one and two answer each big one: against two small and
        // one big it takes 2 + 2 = 4. Holding fewer fails on the size test. For an empty table the
        // target is 0 and BeatsTable judges an empty list.
        take(kBigJokerValue, s + 2 * b, nullptr);
        return result(static_cast<int>(taken.size()) == s + 2 * b && BeatsTable(taken));
    }
    // 5. A table of twos with or without jokers.
    if (t > 0 && j - n == t) {
        if (n > 0) {
            take(kBigJokerValue, s + 2 * b, nullptr);
            if (static_cast<int>(taken.size()) < s + 2 * b) {
                return result(false);
            }
        }
        // The target is a total, including the big jokers already taken. Three twos with one small
        // and one big joker need 3 big jokers first and then 3 more jokers, 6 in all, with small
        // ones used before big ones.
        const int target = t + 2 * b + s;
        take(kSmallJokerValue, target, nullptr);
        take(kBigJokerValue, target, nullptr);
        return result(static_cast<int>(taken.size()) == target && BeatsTable(taken));
    }
    // 6. Any other table.
    const int w = s + 2 * b;
    if (w > 0) {
        // The jokers in the table's play can be answered by big jokers only, so without w of them
        // the search ends here, before the selection is touched.
        if (countIn(kBigJokerValue) < w) {
            return result(false);
        }
        take(kBigJokerValue, w, nullptr);
    }
    if (n > 0 && t > 0) {
        // w is added back because those big jokers have already left the hand. Each two on the
        // table asks for one more joker, small or big, on top of them.
        const int jokersHeld = countIn(kSmallJokerValue) + countIn(kBigJokerValue) + w;
        if (jokersHeld < t + w) {
            return result(false);
        }
        take(kSmallJokerValue, t + w, nullptr);
    }

    std::array<CardId, kHandSize> remembered;
    // The trial below works through the real selection of the own hand, so the player's selection
    // is saved here and put back afterwards, whether or not the search succeeds.
    const int hadSelection = GetSelectedCards(kOwnView, remembered);
    // One card for each table card that is no joker, plus w. Five nines with one small and one big
    // joker give 5 + 3 = 8. The steps above stay below this number, since tables of jokers or twos
    // alone were handled earlier.
    const int target = (j - n) + 2 * b + s;
    auto tryTaken = [&]() {
        std::array<CardId, kHandSize> list;
        list.fill(kNoCard);
        std::copy(taken.begin(), taken.end(), list.begin());
        SelectOnly(kOwnView, list);
        return SelectionBeatsTable(kOwnView, 0) == 1;
    };
    auto atTarget = [&]() { return static_cast<int>(taken.size()) == target && tryTaken(); };
    // Fills up in the order searched value, twos, small jokers, big jokers, and tests once, at the
    // moment the target size is reached. If that test fails, the filling goes on past the target,
    // because atTarget then answers false for each further card.
    bool success = take(wanted, kHandSize, atTarget) || take(kTwoValue, kHandSize, atTarget) ||
                   take(kSmallJokerValue, kHandSize, atTarget) ||
                   take(kBigJokerValue, kHandSize, atTarget);
    if (!success) {
        // Last try with all that was gathered: either more cards than the target, or fewer when
        // the hand ran short.
        success = tryTaken();
    }
    SelectAll54(kOwnView, 0);
    if (hadSelection > 0) {
        SelectCards(kOwnView, remembered);
    }
    return result(success);
}

// Tells whether the hand left after playing the given cards has enough jokers: at least one less
// than its number of different values from 3 to 14. Three jokers with 5, 5, 7, 9 and 11 left pass,
// as 3 >= 4 - 1; two jokers do not.
int CTableCards::KeepsJokersForRest(std::span<const CardId> cards) const {
    int jokers = 0;
    std::vector<CardValue> values;
    for (int i = 0; i < kHandSize; ++i) {
        const CARD_SLOT& slot = m_HandSlots[kOwnView][static_cast<std::size_t>(i)];
        if (!slot.bShow || IsListed(cards, slot.nCard)) {
            continue;
        }
        const CardValue value = Rules().GetValue(slot.nCard);
        if (value == kSmallJokerValue || value == kBigJokerValue) {
            ++jokers;
        } else if (ToInt(value) >= 3 && ToInt(value) <= 14 &&
                   std::find(values.begin(), values.end(), value) == values.end()) {
            values.push_back(value);
        }
    }
    // The size is cast before the subtraction. With no values left the result is -1 and the test
    // holds, where an unsigned size would wrap round and fail it.
    return jokers >= static_cast<int>(values.size()) - 1 ? 1 : 0;
}

int CTableCards::FindAutoPlayCards(std::span<CardId> out) {
    for (int value = 4; value <= 17; ++value) {
        // Needed on each round, because FindCardsToBeat can return before its own clearing and the
        // cards of the previous value would remain.
        ClearList(out);
        if (FindCardsToBeat(value, out) == 1 && KeepsJokersForRest(out) == 1) {
            return 1;
        }
    }
    return 0;
}

void CTableCards::ScheduleAutoPass() {
    const int h = CountSeatCards(kOwnView);
    if (h == 0) {
        return;
    }
    const std::span<const CardId> table(m_TablePlay);
    const int t = CountValid(table);
    const int b = CountBigJokers(table, kHandSize);
    const bool fewJokers = CountValueInSeat(kOwnView, kBigJokerValue) <= 3 &&
                           CountValueInSeat(kOwnView, kSmallJokerValue) <= 3;
    // Two cases start the automatic pass: fewer cards than the table's play with at most 3 big and
    // at most 3 small jokers, or a big joker on the table against fewer than 4 own cards. Five
    // cards against eight pass, unless four of them are big jokers.
    if (((h < t && fewJokers) || (b > 0 && h < 4)) && m_pHost != nullptr) {
        if (TableViewFlags* flags = Flags()) {
            flags->m_bAutoPassing = 1;
        }
        m_pHost->StartTimer(kAutoPassTimer, kAutoPassPeriod);
        m_nAutoPassTimer = kAutoPassTimer;
    }
}

// Chooses the cards to open a trick with: all cards of the lowest value index held one to three
// times, or, if there is none, of the lowest index held at all. With five cards at index 1 and two
// at index 2 it picks the two. It also clears the own selection.
void CTableCards::PickLeadCards(std::span<CardId> out) {
    SelectAll54(kOwnView, 0);
    ClearList(out);
    std::array<CardId, kHandSize> own;
    const int n = GetSeatCards(kOwnView, own);
    const ValueCounts counts = CountValueIndexes(own.data(), n);
    int chosen = 0;
    for (int index = 1; index < kValueIndexCount && chosen == 0; ++index) {
        if (counts[static_cast<std::size_t>(index)] >= 1 &&
            counts[static_cast<std::size_t>(index)] <= 3) {
            chosen = index;
        }
    }
    for (int index = 1; index < kValueIndexCount && chosen == 0; ++index) {
        if (counts[static_cast<std::size_t>(index)] > 0) {
            chosen = index;
        }
    }
    std::size_t next = 0;
    for (int i = 0; i < n && next < out.size(); ++i) {
        // Zero means that nothing was chosen, as with an empty hand. The extra test keeps cards of
        // index 0 from matching it, and out stays all -1.
        if (ToInt(GetValueIndex(own[static_cast<std::size_t>(i)])) == chosen && chosen != 0) {
            out[next++] = own[static_cast<std::size_t>(i)];
        }
    }
}

// Takes cards from value 3 upwards to value 8, in slot order within a value. Asked for two from 4,
// 4, 6 it gives both fours. If the hand has too few such cards the rest of out stays -1.
void CTableCards::PickReturnCards(int count, std::span<CardId> out) const {
    ClearList(out);
    const int wanted = std::min(std::clamp(count, 0, kHandSize), ListLength(out, kHandSize));
    int next = 0;
    for (int value = 3; value <= 8 && next < wanted; ++value) {
        // Walks the whole row of 64 slots, since a hand can reach past slot 54 during the tribute.
        for (const CARD_SLOT& slot : m_HandSlots[kOwnView]) {
            if (next >= wanted) {
                break;
            }
            if (slot.bShow && Rules().GetValue(slot.nCard) == CardValue{value}) {
                out[static_cast<std::size_t>(next++)] = slot.nCard;
            }
        }
    }
}

// Takes the strongest unselected card again and again. The own selection serves as the memory
// between the rounds, and the cards picked are left selected at the end.
void CTableCards::PickTributeCards(int count, std::span<CardId> out) {
    ClearList(out);
    const int wanted = std::min(std::clamp(count, 0, kHandSize), ListLength(out, kHandSize));
    for (int k = 0; k < wanted; ++k) {
        std::array<CardId, kHandSize> selected;
        std::array<CardId, kHandSize> unselected;
        SplitSelection(kOwnView, selected, unselected);
        const CardId strongest = Rules().GetStrongestCard(unselected.data(), kHandSize);
        if (strongest == kNoCard) {
            break;
        }
        out[static_cast<std::size_t>(k)] = strongest;
        // Selecting all picks so far takes them out of the next split, so the next strongest card
        // is found. Entries of out not yet filled are -1 from the clearing above.
        SelectOnly(kOwnView, out);
    }
}

// ---------------------------------------------------------------------------------------
// The restore

void CTableCards::RestoreTablePlay() {
    if (!m_State.HasStatus(TS_WAITING_BEAT)) {
        return;
    }
    const GAME_TABLE_INFO& info = m_State.m_TableInfo;
    const int view = ChairToView(info.nLastResult);
    if (view < 0) {
        return;
    }
    std::array<CardId, kHandSize> cards;
    for (int i = 0; i < kHandSize; ++i) {
        const CardId code = info.nLastPlayCards[i];
        cards[static_cast<std::size_t>(i)] = IsValidCard(code) ? code : kNoCard;
    }
    SetPlay(view, CountValid(cards), cards);
    m_TablePlay = cards;
    m_nTablePlayKind = info.nLastPlayKind;
}

namespace {

// A hand of unknown cards: the first count entries are 0, the mark of a card the client does not
// know, and the rest are -1, no card.
std::array<CardId, kHandSlots> FaceDownDummies(int count) {
    std::array<CardId, kHandSlots> dummies;
    dummies.fill(kNoCard);
    for (int i = 0; i < count && i < kHandSlots; ++i) {
        dummies[static_cast<std::size_t>(i)] = 0;
    }
    return dummies;
}

std::array<CardId, kHandSize> OwnHand(const GAME_TABLE_INFO& info) {
    std::array<CardId, kHandSize> hand;
    for (int i = 0; i < kHandSize; ++i) {
        hand[static_cast<std::size_t>(i)] =
            IsValidCard(info.nHandCards[i]) ? info.nHandCards[i] : kNoCard;
    }
    return hand;
}

} // namespace

// Fills all hands in the 54-slot form. The own hand takes its size from its valid codes, the
// others from the clamped card counts. An onlooker gets face-down cards at the own seat as well.
void CTableCards::RestoreHands() {
    const GAME_TABLE_INFO& info = m_State.m_TableInfo;
    for (int chair = 0; chair < kChairCount; ++chair) {
        const int view = ChairToView(chair);
        if (view < 0) {
            continue;
        }
        const int count = std::clamp(info.nCardsLeft[chair], 0, kHandSize);
        if (view == kOwnView && !IsOnlooker()) {
            const std::array<CardId, kHandSize> hand = OwnHand(info);
            SetSeatHand(kOwnView, CountValid(hand), hand);
            SortHand();
            continue;
        }
        SetSeatHand(view, count, FaceDownDummies(count));
    }
}

// The form for the tribute phase, in which another seat may show up to 64 cards.
void CTableCards::RestoreHands64() {
    const GAME_TABLE_INFO& info = m_State.m_TableInfo;
    for (int chair = 0; chair < kChairCount; ++chair) {
        const int view = ChairToView(chair);
        if (view < 0) {
            continue;
        }
        const int count = std::clamp(info.nCardsLeft[chair], 0, kHandSlots);
        if (view == kOwnView && !IsOnlooker()) {
            const std::array<CardId, kHandSize> hand = OwnHand(info);
            SetSeatHand(kOwnView, CountValid(hand), hand);
            SortSeatCardsEx(kOwnView);
            continue;
        }
        SetSeatHand64(view, count, FaceDownDummies(count));
    }
}

// Rebuilds the table from the game state after the client came back. The steps depend on their
// order: flags and scores first, then cards, then an early end if no game runs, and last the
// buttons, spacing and timers of a live round.
void CTableCards::RestoreAfterReconnect() {
    const GAME_TABLE_INFO& info = m_State.m_TableInfo;
    // 1.
    m_RoundState.m_Rules.BuildStandardTables();
    // 2.
    TableViewFlags* flags = Flags();
    if (flags != nullptr) {
        flags->m_nSetupState = 0;
    }
    m_State.m_nTrickPoints = info.nTrickPoints;
    if (flags != nullptr) {
        flags->m_nActivePlayers = info.nActivePlayers;
        flags->m_bOppositeHead = info.bOppositeHead;
        flags->m_bMustPlay = info.bMustPlay;
        flags->m_bMustPlayStarted = info.bMustPlayStarted;
        flags->m_bMustPlayEnded = info.bMustPlayEnded;
    }
    if (m_pHost != nullptr) {
        m_pHost->RedrawPointsArea();
    }
    // 3.
    for (int chair = 0; chair < kChairCount; ++chair) {
        const int view = ChairToView(chair);
        if (view < 0) {
            continue;
        }
        if (m_pHost != nullptr) {
            SeatRestoreValues values;
            values.nPoints = info.nChairPoints[chair];
            values.nLastScore = info.nLastScores[chair];
            values.nSeriesScore = info.nSeriesScores[chair];
            values.bGeMing = info.bGeMing[chair];
            values.bKaiDian = info.bKaiDian[chair];
            values.bXuanDian = info.bXuanDian[chair];
            m_pHost->RestoreSeatValues(view, values);
            if (view == kOwnView && info.bAutoPlay[chair] != 0) {
                m_pHost->AutoPlayOn();
            }
        }
        if (flags != nullptr) {
            // Odd views are the own team. The addition saturates, so extreme point values stop at
            // the limit instead of overflowing.
            int& team = view % 2 == 1 ? flags->m_nOwnTeamScore : flags->m_nOtherTeamScore;
            team = krel::SatAdd(team, info.nChairPoints[chair]);
        }
    }
    // 4.
    if (m_pHost != nullptr) {
        m_pHost->RefreshReadyMarks();
        m_pHost->SetExitRequestsLeft(info.nExitRequestsLeft);
    }
    // 5., 6.
    RestoreTablePlay();
    if (m_State.InTributePhase()) {
        RestoreHands64();
    } else {
        RestoreHands();
    }
    // 7. No game running: the full pile.
    if (m_State.IsIdle()) {
        m_bRoundLive = 0;
        LayoutDeck();
        FillDeck();
        return;
    }
    // 8.
    if (flags != nullptr) {
        flags->m_bScoreBoxShown = 1;
    }
    if (m_State.InTributePhase() && m_pHost != nullptr) {
        m_pHost->HideWaitMarks();
        m_pHost->SendHuanGongConfirm();
    }
    // 9.
    if (m_State.HasStatus(TS_WAITING_XUANDIAN) && m_pHost != nullptr) {
        m_pHost->ShowDeclareControl();
        // An onlooker sees the control but is neither asked nor sends an answer. For a player,
        // each answer other than 1 goes out as 0.
        if (!IsOnlooker()) {
            m_pHost->SendXuanDian(m_pHost->AskDeclareOppositeNoOpen() == 1 ? 1 : 0);
        }
    }
    // 10.
    m_bRoundLive = 1;
    SetCentreCard(info.nBottomCard);
    if (m_pHost != nullptr && !IsOnlooker()) {
        m_pHost->ShowSortButtons();
        m_pHost->ShowAutoPlayButton();
    }
    // 11.
    if (m_pHost != nullptr) {
        // Switching off first makes bOwnAutoPlay decide the final state in a running game,
        // whatever step 3 set from the seat's own flag.
        m_pHost->AutoPlayOff();
        // The pass of the current trick is read from the local file, where AnnounceFlipCard stores
        // 0 at the end of each deal.
        const int passed = m_pHost->ReadPassMemory();
        if (TableViewFlags* f = Flags()) {
            f->m_bPassedInTrick = passed;
        }
        if (info.bOwnAutoPlay != 0) {
            m_pHost->AutoPlayOn();
        }
    }
    // 12.
    for (int view = 0; view < kOwnView; ++view) {
        // Has to follow the filling of the hands, because the compact spacing of 2 pixels is laid
        // out from the first shown slot.
        SetSeatSpacing(view, 1);
    }
    if (m_pHost != nullptr) {
        m_pHost->KillTimer(kWaitClockTimer);
        m_pHost->StartTimer(kStatusSetupTimer, 10);
    }
}

// A name inside chat markup: '<' would open a tag, so it becomes the full-width sign.
std::string MarkupSafe(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Going byte by byte is sound for UTF-8, since bytes of multi-byte characters are 0x80 or
        // higher and cannot equal '<'. Each replacement makes the text two bytes longer.
        if (c == '<') {
            out += "\xEF\xBC\x9C"; // U+FF1C
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace krel
