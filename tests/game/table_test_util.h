/*
 * Supplies the inputs and the surroundings for card table tests. Builders turn faces and suits
 * into card ids and pad them to full hand lists; the fixture then joins a table state, a laid-out
 * view, a recording host and the card table into one object. Tests put cards in through the
 * fixture, call the card table, and read the outcome from the slots or from what the host noted
 * down. The fixture also installs the process-wide own-chair source, so two fixtures should not be
 * alive at once: the later one takes over the source, and the first to go clears it.
 */
#pragma once

// Card builders, a recording table-view host and a small card-table fixture for the tests
// of the card table model and the play hint.

#include "game/session/TableState.h"
#include "game/table/TableCards.h"
#include "game/table/TableLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace krel::tabletest {

// Faces in strength order: the three is 1 .. the two is 13.
enum : int { F3 = 1, F4, F5, F6, F7, F8, F9, F10, FJ, FQ, FK, FA, F2 };
// The numeric values matter: Card multiplies the suit by 13, so reordering this list changes the
// card ids.
enum : int { D = 0, C = 1, H = 2, S = 3 }; // diamonds, clubs, hearts, spades

// One deck takes a block of 100 ids, with the suits in runs of 13 and the jokers after them.
// Card(F2, S, 1) is 100 + 39 + 13 - 1 = 151. Nothing is range-checked, so a face of 14 would
// silently become the lowest card of the next suit.
constexpr CardId Card(int face, int suit = D, int deck = 0) {
    return deck * 100 + suit * 13 + face - 1;
}
constexpr CardId SJ(int deck = 0) {
    return deck * 100 + 52;
}
constexpr CardId BJ(int deck = 0) {
    return deck * 100 + 53;
}

// count distinct cards of one face (suits first, then decks).
inline std::vector<CardId> Many(int face, int count) {
    // The index modulo 4 picks the suit and the index divided by 4 the deck. Many(F5, 6) gives 2,
    // 15, 28, 41 from deck 0 and then 102, 115 from deck 1.
    std::vector<CardId> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(Card(face, i % 4, i / 4));
    }
    return out;
}

inline std::vector<CardId> Jokers(bool big, int count) {
    std::vector<CardId> out;
    for (int i = 0; i < count; ++i) {
        // A deck has one joker of each size, so the index serves as the deck number and the ids
        // stay distinct.
        out.push_back(big ? BJ(i) : SJ(i));
    }
    return out;
}

inline std::vector<CardId> Join(std::initializer_list<std::vector<CardId>> parts) {
    // Keeps the order of the parts and does not remove duplicates; the caller must pass parts that
    // do not share a card.
    std::vector<CardId> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A list of 54 (or size) entries padded with -1.
inline std::array<CardId, kHandSize> List(const std::vector<CardId>& cards) {
    std::array<CardId, kHandSize> out;
    // The array starts without defined contents, so it is filled with kNoCard before the copy.
    // Cards beyond kHandSize are dropped without a message.
    out.fill(kNoCard);
    std::copy_n(cards.begin(), std::min<std::size_t>(cards.size(), kHandSize), out.begin());
    return out;
}

inline std::vector<CardId> Valid(std::span<const CardId> list) {
    std::vector<CardId> out;
    for (CardId c : list) {
        // Gaps are skipped wherever they stand, not just at the end, and the remaining cards keep
        // their order.
        if (c != kNoCard) {
            out.push_back(c);
        }
    }
    return out;
}

inline std::vector<CardId> Sorted(std::vector<CardId> cards) {
    // Orders by id, which means by deck and suit before face. It serves to compare sets of cards,
    // not to rank them by strength.
    std::sort(cards.begin(), cards.end());
    return cards;
}

// Stands in for the table view. Most calls become strings in one shared event log, so their
// relative order can be checked with IndexOf. Sounds, chat lines, deck repaints and dealt cards go
// to lists of their own and cannot be ordered against that log. The answers it gives are plain
// fields that a test sets before the call.
class RecordingHost : public CTableCardsHost {
public:
    bool IsOnlooker() const override { return onlooker; }
    int PlaySound(int id, int flags) override {
        // Id and flags share one number: sound 12 with flags 1 is stored as 121. This can be read
        // back as long as the flags stay below 10.
        sounds.push_back(id * 10 + flags);
        return 1;
    }
    int GetSortFlag() const override { return sortFlag; }
    std::string GetDisplayName(int chair) const override {
        return chair >= 0 && chair < 6 ? names[static_cast<std::size_t>(chair)] : "";
    }
    void AppendChat(const std::string& text) override { chat.push_back(text); }
    void WritePassMemory(int passed) override { Log("pass memory " + std::to_string(passed)); }
    int ReadPassMemory() const override { return passMemory; }
    void StartTimer(int id, int ms) override {
        Log("start timer " + std::to_string(id) + " " + std::to_string(ms));
    }
    void KillTimer(int id) override { Log("kill timer " + std::to_string(id)); }
    // Hands out the address of the member, so what the card table writes there shows up in flags,
    // and the host must outlive its user.
    TableViewFlags* GetViewFlags() override { return &flags; }
    void RemovePlayArea(int view) override { Log("remove play " + std::to_string(view)); }
    void RepaintDeckArea(const TableRect& rect, int topSlot) override {
        deckRepaints.push_back(rect);
        deckTops.push_back(topSlot);
    }
    void PaintDealtCard(int view, int slot) override { dealt.push_back(view * 100 + slot); }
    void RedrawSeat(int view) override { Log("redraw seat " + std::to_string(view)); }
    void InvalidateTable() override { Log("invalidate"); }
    void LayoutSeatPanels() override { Log("layout seats"); }
    void HideStartButton() override { Log("hide start"); }
    void PlaceLeadButtons() override { Log("lead buttons"); }
    void ShowSortButtons() override { Log("sort buttons"); }
    void ShowAutoPlayButton() override { Log("auto button"); }
    void AutoPlayOn() override { Log("auto on"); }
    void AutoPlayOff() override { Log("auto off"); }
    void RedrawPointsArea() override { Log("points"); }
    void ShowDeclareControl() override { Log("declare control"); }
    int AskDeclareOppositeNoOpen() override {
        Log("ask declare");
        return declareAnswer;
    }
    void RedrawSeatPanel(int view) override { Log("seat panel " + std::to_string(view)); }
    void RefreshReadyMarks() override { Log("ready marks"); }
    void RestoreSeatValues(int view, const SeatRestoreValues& v) override {
        // The three flags at the end are written without spaces between them: view 2 with values
        // 40, 10, 5 and flags 1, 0, 1 reads "seat 2 40 10 5 101".
        Log("seat " + std::to_string(view) + " " + std::to_string(v.nPoints) + " " +
            std::to_string(v.nLastScore) + " " + std::to_string(v.nSeriesScore) + " " +
            std::to_string(v.bGeMing) + std::to_string(v.bKaiDian) + std::to_string(v.bXuanDian));
    }
    void HideWaitMarks() override { Log("hide wait marks"); }
    void SetExitRequestsLeft(int count) override { Log("exit requests " + std::to_string(count)); }
    void SendDealOk(int value) override { Log("REQ_DEALOK " + std::to_string(value)); }
    void SendHuanGongConfirm() override { Log("REQ_HuanGongConfirm"); }
    void SendXuanDian(int value) override { Log("REQ_XuanDian " + std::to_string(value)); }

    bool Has(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    // Position of an event in the log, -1 when absent.
    int IndexOf(const std::string& event) const {
        // Finds the first occurrence, so for an event logged twice the later position stays
        // invisible.
        const auto it = std::find(events.begin(), events.end(), event);
        return it == events.end() ? -1 : static_cast<int>(it - events.begin());
    }

    void Log(const std::string& event) { events.push_back(event); }

    bool onlooker = false;
    int sortFlag = 0;
    int passMemory = 0;
    int declareAnswer = 1;
    std::array<std::string, 6> names{"甲", "乙", "丙", "丁", "戊", "己"};
    TableViewFlags flags;
    std::vector<std::string> events;
    std::vector<std::string> chat;
    std::vector<int> sounds; // id * 10 + flags
    std::vector<TableRect> deckRepaints;
    std::vector<int> deckTops;
    std::vector<int> dealt; // view * 100 + slot
};

// The anchors the table view gives the regions.
inline void SetViewAnchors(CLayoutDlg& layout) {
    for (const char* code : {"105", "115", "125", "135"}) {
        layout.SetCentreX(code, 1);
        layout.SetAnchorBottom(code, 1);
    }
    for (const char* code : {"102", "112", "122", "132"}) {
        layout.SetCentreX(code, 1);
    }
    for (const char* code : {"100", "110", "120", "130", "101", "111", "121", "131"}) {
        layout.SetScaleY(code, 1);
    }
    for (const char* code : {"103", "113", "123", "133", "104", "114", "124", "134"}) {
        layout.SetScaleY(code, 1);
        layout.SetAnchorRight(code, 1);
    }
    layout.SetCentreX("150", 1);
    layout.SetCentreY("150", 1);
}

// A card table on a 1000 x 700 view with the wide layout, own chair 0.
struct TableFixture {
    explicit TableFixture(bool smallScreen = false, int width = 1000, int height = 700)
        : cards(state, smallScreen) {
        // The lambda reads ownChair through this at the time of the call, so a test may change the
        // field at any moment. It also ties the source to this object, hence the reset in the
        // destructor and the deleted copy operations.
        SetOwnChairSource([this] { return ownChair; });
        layout.Create(kLayoutTemplateWide);
        SetViewAnchors(layout);
        layout.Relayout(0, 0, width, height);
        cards.SetLayout(&layout);
        cards.SetViewSize(width, height);
        cards.SetHost(&host);
        // A limit of 0 switches the automatic-play count off, so no test runs into its warning or
        // consequence unless it sets a limit itself.
        state.m_TableInfo.nAutoPlayLimit = 0;
        cards.InitPlaySlots();
        cards.InitOwnHandSlots();
    }
    ~TableFixture() { SetOwnChairSource(nullptr); }

    TableFixture(const TableFixture&) = delete;
    TableFixture& operator=(const TableFixture&) = delete;

    void SetOwnHand(const std::vector<CardId>& hand) {
        // Pass at most kHandSize cards: the count is taken from the whole vector, while List cuts
        // the cards off at kHandSize.
        cards.SetSeatHand(kOwnView, static_cast<int>(hand.size()), List(hand));
    }
    void SetTable(const std::vector<CardId>& play) { cards.m_TablePlay = List(play); }
    std::vector<CardId> OwnCards() const {
        // The array is left uninitialised, so this depends on GetSeatCards writing the whole list,
        // including the padding that Valid then removes.
        std::array<CardId, kHandSize> out;
        cards.GetSeatCards(kOwnView, out);
        return Valid(out);
    }
    std::vector<CardId> Selected() const {
        std::array<CardId, kHandSize> out;
        cards.GetSelectedCards(kOwnView, out);
        return Valid(out);
    }

    int ownChair = 0;
    // The state, layout and host stand before the card table because it is built on the state and
    // given pointers to the other two. Members are destroyed in reverse order, so the card table
    // goes first.
    CTableState state;
    CLayoutDlg layout;
    RecordingHost host;
    CTableCards cards;
};

} // namespace krel::tabletest
