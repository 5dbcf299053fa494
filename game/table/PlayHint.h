#pragma once

// The play hint: which groups of the own hand beat the play on the table, handed out one
// after another in a fixed order that wraps round. It knows the four kinds of this game
// (single, pair, triple, bomb) and nothing of runs; it only suggests.
//
// The hand is scanned from its last card to its first; a group (all cards of one value) is
// met at its last card and gives its last cards in hand order. In a hand whose values stand
// together this is the group just before that card.
//
// Candidates are built once per play on the table (Prepare); a hint request copies one.
// Order: singles, pairs and triples are answered first by groups that fit exactly, then by
// bombs from the smallest up, and last by breaking a larger group; a bomb is answered first
// by bombs of its own size and then by larger ones.

#include "rules/CardId.h"
#include "rules/RoundState.h"

#include <array>
#include <memory>
#include <span>
#include <vector>

namespace krel {

// One suggestion: card codes (unused entries -1) and their count.
struct HintCandidate {
    std::array<CardId, kHandSize> codes;
    int count = 0;
};

inline constexpr int kHintMaxJokers = 6;
inline constexpr int kHintSmallestBomb = 4;
inline constexpr int kHintLargestBomb = 24; // all cards of one value of the six decks

class CPlayHint {
public:
    CPlayHint();
    virtual ~CPlayHint();

    CPlayHint(const CPlayHint&) = delete;
    CPlayHint& operator=(const CPlayHint&) = delete;

    // Stores the round state whose rules give every card's value; later calls change nothing.
    void AttachRoundState(const CRoundState& roundState);

    // Copies the cards to beat, their kind and the own hand (54 entries each, -1 unused;
    // the own hand with the cards of one value next to each other) and builds the
    // candidates. Entries that name no card are dropped; nothing is built without a round
    // state or without cards to beat.
    void Prepare(std::span<const CardId> cardsToBeat, int kind, std::span<const CardId> ownHand);

    int HasCandidates() const { return m_Candidates.empty() ? 0 : 1; }

    // Copies the next candidate into codes (the rest of codes -1) and its count into count,
    // and returns 1; with no candidate codes[0] is -1, count 0 and the result 0.
    int NextHint(std::span<CardId> codes, int& count);

    void Clear();

    int CandidateCount() const { return static_cast<int>(m_Candidates.size()); }
    const HintCandidate& Candidate(int index) const { return *m_Candidates.at(index); }

    // Three 3 .. king 13, ace 14, two 15, small joker 16, big joker 17; 0 for no card.
    int GetPower(CardId card) const;

private:
    // The cards of one value: their positions in the hand, in hand order.
    struct Group {
        std::vector<int> positions;
        int power;
        bool joker;
        int Size() const { return static_cast<int>(positions.size()); }
    };

    std::vector<Group> GroupsFromTheEnd() const;
    void Add(const CardId* codes, int count);
    void AddFromGroup(const Group& group, int count);
    void AddJokers(bool big);
    int JokerCount(bool big) const { return big ? m_nBigJokers : m_nSmallJokers; }
    void AddBombsFrom(int size);
    void Build();

    std::vector<std::unique_ptr<HintCandidate>> m_Candidates;
    const CRoundState* m_pRoundState = nullptr;
    std::array<CardId, kHandSize> m_CardsToBeat{};
    int m_nBeatCount = 0;
    int m_nKind = 0;
    std::array<CardId, kHandSize> m_OwnHand{};
    int m_nOwnCount = 0;
    std::array<CardId, kHintMaxJokers> m_SmallJokers{};
    int m_nSmallJokers = 0;
    std::array<CardId, kHintMaxJokers> m_BigJokers{};
    int m_nBigJokers = 0;
    int m_nNextIndex = 0;
};

} // namespace krel
