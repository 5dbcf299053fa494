/*
 * Works out which groups of the own hand beat the play on the table and hands them out one at a
 * time in a loop. Prepare copies both card lists, sets the jokers apart and calls Build, which
 * splits the hand into groups of one value and picks the order of answers by the kind of play. The
 * answers land in m_Candidates, and NextHint walks that list with m_nNextIndex. AttachRoundState
 * has to come before Prepare, because card values come from the round state's rules and without
 * them no candidate is built.
 */
#include "game/table/PlayHint.h"

#include "rules/PlayKinds.h"

#include <algorithm>

namespace krel {

namespace {

constexpr int kSmallJokerPower = 16;
constexpr int kBigJokerPower = 17;

// c jokers of one kind rank as a bomb of 2c - 2 cards.
constexpr int JokerBombSize(int count) {
    // Gives 6 for four jokers, 8 for five and 10 for six, so four small jokers rank with a bomb of
    // six equal cards.
    return 2 * count - 2;
}

// Copies the cards of a list in order, dropping entries that name no card.
int CopyCards(std::span<const CardId> from, std::array<CardId, kHandSize>& to) {
    to.fill(kNoCard);
    int n = 0;
    // Stops after kHandSize entries of the source, so n cannot run past the array; dropped entries
    // leave no gap, since n advances for a valid card alone.
    for (std::size_t i = 0; i < from.size() && i < static_cast<std::size_t>(kHandSize); ++i) {
        if (IsValidCard(from[i])) {
            to[static_cast<std::size_t>(n++)] = from[i];
        }
    }
    return n;
}

} // namespace

CPlayHint::CPlayHint() {
    m_CardsToBeat.fill(kNoCard);
    m_OwnHand.fill(kNoCard);
    m_SmallJokers.fill(kNoCard);
    m_BigJokers.fill(kNoCard);
}

CPlayHint::~CPlayHint() {
    Clear();
}

void CPlayHint::AttachRoundState(const CRoundState& roundState) {
    // The address is kept, not a copy, so the round state has to outlive this object. Clear leaves
    // the pointer in place.
    if (m_pRoundState == nullptr) {
        m_pRoundState = &roundState;
    }
}

void CPlayHint::Clear() {
    m_CardsToBeat.fill(kNoCard);
    m_OwnHand.fill(kNoCard);
    m_SmallJokers.fill(kNoCard);
    m_BigJokers.fill(kNoCard);
    m_nBeatCount = 0;
    m_nOwnCount = 0;
    m_nSmallJokers = 0;
    m_nBigJokers = 0;
    m_nKind = 0;
    m_nNextIndex = 0;
    m_Candidates.clear();
}

int CPlayHint::GetPower(CardId card) const {
    if (m_pRoundState == nullptr) {
        return 0;
    }
    const CardValue value = m_pRoundState->m_Rules.GetValue(card);
    // The two is lifted above the ace (14) and the jokers above the two; other values count as
    // they are.
    if (value == kTwoValue) {
        return 15;
    }
    if (value == kSmallJokerValue) {
        return kSmallJokerPower;
    }
    if (value == kBigJokerValue) {
        return kBigJokerPower;
    }
    return value == kNoValue ? 0 : ToInt(value);
}

void CPlayHint::Prepare(std::span<const CardId> cardsToBeat, int kind,
                        std::span<const CardId> ownHand) {
    // Clear destroys the old candidates before the spans are read, so neither span may view the
    // codes of a candidate.
    Clear();
    m_nBeatCount = CopyCards(cardsToBeat, m_CardsToBeat);
    m_nOwnCount = CopyCards(ownHand, m_OwnHand);
    m_nKind = kind;
    for (int i = 0; i < m_nOwnCount; ++i) {
        const int power = GetPower(m_OwnHand[static_cast<std::size_t>(i)]);
        if (power == kSmallJokerPower && m_nSmallJokers < kHintMaxJokers) {
            m_SmallJokers[static_cast<std::size_t>(m_nSmallJokers++)] =
                m_OwnHand[static_cast<std::size_t>(i)];
        } else if (power == kBigJokerPower && m_nBigJokers < kHintMaxJokers) {
            m_BigJokers[static_cast<std::size_t>(m_nBigJokers++)] =
                m_OwnHand[static_cast<std::size_t>(i)];
        }
    }
    m_nNextIndex = 0;
    if (m_pRoundState != nullptr && m_nBeatCount > 0) {
        Build();
    }
}

int CPlayHint::NextHint(std::span<CardId> codes, int& count) {
    std::fill(codes.begin(), codes.end(), kNoCard);
    count = 0;
    if (m_Candidates.empty()) {
        return 0;
    }
    // The index is in range because Clear sets it back to 0 when it empties the list, and the step
    // below wraps: three candidates give 0, 1, 2, 0.
    const HintCandidate& candidate = *m_Candidates[static_cast<std::size_t>(m_nNextIndex)];
    const int n = std::min(candidate.count, static_cast<int>(codes.size()));
    std::copy_n(candidate.codes.begin(), n, codes.begin());
    count = n;
    m_nNextIndex = (m_nNextIndex + 1) % static_cast<int>(m_Candidates.size());
    return 1;
}

// The groups of cards of one value in the hand, in the order their last cards are met
// walking from the hand's last card to its first.
std::vector<CPlayHint::Group> CPlayHint::GroupsFromTheEnd() const {
    std::vector<Group> groups;
    const CCardRuleBase& rules = m_pRoundState->m_Rules;
    std::vector<CardValue> seen;
    for (int i = m_nOwnCount - 1; i >= 0; --i) {
        const CardValue value = rules.GetValue(m_OwnHand[static_cast<std::size_t>(i)]);
        // The first meeting from the end is the value's last card, so its whole group lies at
        // positions up to i. For a hand 5 5 9 9 9 the groups come out as 9 (positions 2, 3, 4),
        // then 5 (0, 1).
        if (std::find(seen.begin(), seen.end(), value) != seen.end()) {
            continue;
        }
        seen.push_back(value);
        Group group;
        for (int k = 0; k <= i; ++k) {
            if (rules.GetValue(m_OwnHand[static_cast<std::size_t>(k)]) == value) {
                group.positions.push_back(k);
            }
        }
        group.power = GetPower(m_OwnHand[static_cast<std::size_t>(i)]);
        group.joker = group.power == kSmallJokerPower || group.power == kBigJokerPower;
        groups.push_back(std::move(group));
    }
    return groups;
}

void CPlayHint::Add(const CardId* codes, int count) {
    auto candidate = std::make_unique<HintCandidate>();
    candidate->codes.fill(kNoCard);
    candidate->count = std::clamp(count, 0, kHandSize);
    std::copy_n(codes, candidate->count, candidate->codes.begin());
    m_Candidates.push_back(std::move(candidate));
}

// A group's last card and the ones just before it.
void CPlayHint::AddFromGroup(const Group& group, int count) {
    std::array<CardId, kHandSize> codes;
    const int n = std::min(count, group.Size());
    for (int k = 0; k < n; ++k) {
        const int position = group.positions[static_cast<std::size_t>(group.Size() - 1 - k)];
        codes[static_cast<std::size_t>(k)] = m_OwnHand[static_cast<std::size_t>(position)];
    }
    Add(codes.data(), n);
}

void CPlayHint::AddJokers(bool big) {
    Add(big ? m_BigJokers.data() : m_SmallJokers.data(), JokerCount(big));
}

void CPlayHint::AddBombsFrom(int size) {
    const std::vector<Group> groups = GroupsFromTheEnd();
    // Sizes rise in the outer loop, so smaller bombs come first; at equal size plain bombs precede
    // joker bombs, and small jokers precede big ones. Power is not compared, so the caller must
    // pass a size that wins by itself.
    for (int i = std::max(size, kHintSmallestBomb); i <= kHintLargestBomb; ++i) {
        for (const Group& group : groups) {
            if (!group.joker && group.Size() == i) {
                AddFromGroup(group, i);
            }
        }
        for (const bool big : {false, true}) {
            const int c = JokerCount(big);
            if (c >= kHintSmallestBomb && JokerBombSize(c) == i) {
                AddJokers(big);
            }
        }
    }
}

void CPlayHint::Build() {
    // The first card stands for the whole play, so the cards to beat must share one value.
    const int p = GetPower(m_CardsToBeat[0]);
    const std::vector<Group> groups = GroupsFromTheEnd();
    // The size must match exactly, so a group of three is not offered by a call for pairs, and
    // calls with different sizes cannot add the same group twice.
    auto each = [&](int size, int take) {
        for (const Group& group : groups) {
            if (group.Size() == size && group.power > p) {
                AddFromGroup(group, take);
            }
        }
    };
    switch (static_cast<PlayKind>(m_nKind)) {
    case KIND_SINGLE:
        each(1, 1);
        AddBombsFrom(kHintSmallestBomb);
        each(2, 1);
        each(3, 1);
        break;
    case KIND_PAIR:
        each(2, 2);
        AddBombsFrom(kHintSmallestBomb);
        each(3, 2);
        break;
    case KIND_TRIPLE:
        each(3, 3);
        AddBombsFrom(kHintSmallestBomb);
        break;
    case KIND_BOMB: {
        // Joker plays are measured by their bomb size: four jokers on the table need 6. Six equal
        // plain cards still fail on power, so the plain answers start at seven, from the
        // AddBombsFrom call below.
        const int needed = p == kSmallJokerPower || p == kBigJokerPower
                               ? JokerBombSize(m_nBeatCount)
                               : m_nBeatCount;
        for (const Group& group : groups) {
            if (!group.joker) {
                if (group.Size() == needed && group.power > p) {
                    AddFromGroup(group, needed);
                }
                continue;
            }
            // The jokers of one kind: all of them or none.
            const bool big = group.power == kBigJokerPower;
            const int c = JokerCount(big);
            if (c >= kHintSmallestBomb && JokerBombSize(c) == needed && group.power > p) {
                AddJokers(big);
            }
        }
        AddBombsFrom(needed + 1);
        break;
    }
    default:
        break;
    }
}

} // namespace krel
