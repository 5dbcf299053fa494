// The three orders of the own hand and the plain order of the other hands. A sort moves
// only the card codes between the shown slots of a hand's range; the slots' flags stay, and
// on the own hand the selection goes with the cards.

#include "game/table/TableCards.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace krel {

namespace {

constexpr int kMaxCountGroup = 12;

} // namespace

void CTableCards::SortRange(int row, int first, int last) {
    SortShownRange(row, first, last, kHandSize);
}

void CTableCards::SortRange64(int row, int first, int last) {
    SortShownRange(row, first, last, kHandSlots);
}

// Sorts the codes of the shown slots first..last among themselves, within a row of
// `length` slots; hidden slots keep theirs.
void CTableCards::SortShownRange(int row, int first, int last, int length) {
    if (!IsView(row) || first < 0 || last >= length || first >= last) {
        return;
    }
    std::array<CardId, kHandSlots> list;
    list.fill(kNoCard);
    std::vector<int> slots;
    for (int i = first; i <= last; ++i) {
        if (m_HandSlots[row][i].bShow) {
            list[slots.size()] = m_HandSlots[row][i].nCard;
            slots.push_back(i);
        }
    }
    Rules().SortCards(list.data(), length, SORT_BY_WEIGHT, 1);
    for (std::size_t k = 0; k < slots.size(); ++k) {
        m_HandSlots[row][slots[k]].nCard = list[k];
    }
}

namespace {

// How many selected cards of each code lie in the range (codes are unique but for the
// face-down dummies of an onlooker's hand).
std::map<CardId, int> SelectedCodes(const std::array<CARD_SLOT, kHandSlots>& row, int first,
                                    int last) {
    std::map<CardId, int> selected;
    for (int i = first; i <= last; ++i) {
        if (row[static_cast<std::size_t>(i)].bShow && row[static_cast<std::size_t>(i)].bSelected) {
            ++selected[row[static_cast<std::size_t>(i)].nCard];
        }
    }
    return selected;
}

} // namespace

// After a sort of the own hand: each slot of the range is selected when its new card was,
// and its row puts it at its height.
void CTableCards::SelectOwnRange(int first, int last, std::map<CardId, int> selected) {
    auto& row = m_HandSlots[kOwnView];
    const bool oneRow = last < m_nRowCards;
    for (int i = first; i <= last; ++i) {
        CARD_SLOT& slot = row[static_cast<std::size_t>(i)];
        int on = 0;
        if (slot.bShow) {
            const auto it = selected.find(slot.nCard);
            if (it != selected.end() && it->second > 0) {
                --it->second;
                on = 1;
            }
        }
        slot.bSelected = on;
        if (oneRow || i >= m_nRowCards) {
            slot.nY = on ? 48 : 62;
        } else {
            slot.nY = on ? 0 : 14;
        }
    }
}

void CTableCards::SortKeepingSelection(int view, int mode) {
    const int first = FirstShown(view);
    const int last = LastShown(view);
    if (first < 0) {
        return;
    }
    std::map<CardId, int> selected = SelectedCodes(m_HandSlots[view], first, last);
    SortRange(view, first, last);
    if (mode == 1) {
        std::vector<int> slots;
        for (int i = first; i <= last; ++i) {
            if (m_HandSlots[view][i].bShow) {
                slots.push_back(i);
            }
        }
        for (std::size_t a = 0, b = slots.size(); a + 1 < b; ++a, --b) {
            std::swap(m_HandSlots[view][slots[a]].nCard, m_HandSlots[view][slots[b - 1]].nCard);
        }
    }
    SelectOwnRange(first, last, std::move(selected));
}

void CTableCards::SortByWeight() {
    SortKeepingSelection(kOwnView, 0);
}

void CTableCards::SortByWeightReversed() {
    SortKeepingSelection(kOwnView, 1);
}

void CTableCards::SortByCount(int view) {
    const int first = FirstShown(view);
    const int last = LastShown(view);
    if (first < 0) {
        return;
    }
    // Groups by how many cards of their value the hand holds; cards without a value last.
    std::array<std::vector<CardId>, kMaxCountGroup + 1> groups;
    std::vector<int> slots;
    for (int i = first; i <= last; ++i) {
        const CARD_SLOT& slot = m_HandSlots[view][i];
        if (!slot.bShow) {
            continue;
        }
        const int m = CountSameValue(view, slot.nCard);
        if (m > kMaxCountGroup) {
            return;
        }
        groups[static_cast<std::size_t>(m)].push_back(slot.nCard);
        slots.push_back(i);
    }
    std::map<CardId, int> selected;
    if (view == kOwnView) {
        selected = SelectedCodes(m_HandSlots[view], first, last);
    }
    std::size_t next = 0;
    auto writeGroup = [&](const std::vector<CardId>& group) {
        if (group.empty()) {
            return;
        }
        const std::size_t begin = next;
        for (CardId card : group) {
            m_HandSlots[view][slots[next++]].nCard = card;
        }
        SortRange(view, slots[begin], slots[next - 1]);
    };
    for (int m = kMaxCountGroup; m >= 1; --m) {
        writeGroup(groups[static_cast<std::size_t>(m)]);
    }
    writeGroup(groups[0]);
    if (view == kOwnView) {
        SelectOwnRange(first, last, std::move(selected));
    }
}

void CTableCards::SortSeatCards(int view) {
    SortRange(view, FirstShown(view), LastShown(view));
}

void CTableCards::SortSeatCardsEx(int view) {
    if (view == kOwnView) {
        SortRange64(view, FirstShown64(view), LastShown64(view));
        return;
    }
    SortSeatCards(view);
}

void CTableCards::SortHand() {
    switch (m_pHost != nullptr ? m_pHost->GetSortFlag() : 0) {
    case 0:
        SortByWeight();
        break;
    case 1:
        SortByWeightReversed();
        break;
    case 2:
        SortByCount(kOwnView);
        break;
    default:
        break;
    }
}

} // namespace krel
