#pragma once

// The rules object: per-card attribute tables, lookups and texts, the recogniser of play
// types, sorting, and the comparison of play records.
//
// Every rules object carries its own tables; build them (BuildStandardTables or
// InitCardTables) before the first lookup. Until then every value lookup gives no card.
//
// Compare, CompareEx and FindBeatingPlay let a longer play of another type win (a pair
// beats a single). That is not the game's rule: validate and suggest plays with
// ComparePlays of rules/PlayAnalysis.h.

#include "rules/CardId.h"
#include "rules/PlayKinds.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace krel {

// One card of the CardInfo table.
struct CardInfo {
    CardId id = 0;
    int32_t weight = 0;
    uint8_t suit = 0;
    Face face = kNoFace;
    CardValue value = CardValue{0};
};

// One card of a CardKey table. The count column is filled only in the rows of a sort.
struct CardKey {
    CardId id = kNoCard;
    CardValue value = kNoValue;
    int32_t weight = -1;
    int32_t count = -1;
    int32_t sequence = -1;
    int32_t sixthKey = -1;
};

using CardInfoTable = std::array<CardInfo, kCardCount>;
using CardKeyTable = std::array<CardKey, kCardCount>;

// Sort modes of SortCards: descending by the keys named.
enum SortMode : int {
    SORT_BY_COUNT = 0,            // group size
    SORT_BY_WEIGHT = 1,           // weight
    SORT_BY_COUNT_WEIGHT = 2,     // group size, then weight
    SORT_BY_SEQUENCE_WEIGHT = 3,  // sequence value, then weight
    SORT_BY_SIXTH_KEY_WEIGHT = 4, // sixth key (always -1), then weight
};

inline constexpr int kSequenceNone = -99; // sequence value of a card that is never in a run

// Strength levels of play types from lowest to highest: 10, 20, .. 400.
inline constexpr std::array<int, 40> kPowerLevels = [] {
    std::array<int, 40> levels{};
    for (int i = 0; i < 40; ++i) {
        levels[static_cast<std::size_t>(i)] = (i + 1) * 10;
    }
    return levels;
}();

inline constexpr std::size_t kCardTextSize = 9; // longest card text (8 bytes) + terminator

class CCardRuleBase {
public:
    CCardRuleBase();
    virtual ~CCardRuleBase() = default;

    CCardRuleBase(const CCardRuleBase&) = default;
    CCardRuleBase& operator=(const CCardRuleBase&) = default;

    // Virtual operations, in the order of the class's table.
    virtual void InitCardTables();
    virtual int GetPowerLevel(PlayType type) const;
    virtual int CompareEx(const PlayRecord& a, const PlayRecord& b, int liftFlag) const;
    virtual int Compare(const PlayRecord& a, const PlayRecord& b) const;
    // Looks for a play of the hand that beats a play of ids; non-zero when one was copied
    // to out.
    virtual int FindBeatingPlay(const CardId* ids, int n, const CardId* hand, int handCount,
                                PlayRecord& out);
    virtual bool IsPlainBomb(PlayType type) const;
    virtual void SortHand(CardId* ids, int n) = 0;
    virtual int IsTypeAllowed(PlayType type) const;
    virtual void SelfCheck();
    virtual void SelfCheck2();
    // Special plays (types 100 and above); non-zero when it filled record.
    virtual int RecognizeSpecial(const CardId* ids, int n, const CardKeyTable& table,
                                 PlayRecord& record);
    // For each size k 1..23 and each card of the hand whose value occurs exactly k times,
    // appends the analysis of all cards of that value (a group once per member).
    virtual void EnumerateGroups(const CardId* hand, int n, PlayList& list);
    // For each size k 1..23 and each card whose value occurs at least k times, appends the
    // analysis of the first k cards of that value.
    virtual void EnumerateGroupsN(const CardId* hand, int n, PlayList& list);
    // Type of the record with the highest power level (the first of equals); 0 when empty.
    virtual PlayType HighestPowerType(const PlayList& list) const;

    // Tables.
    void BuildStandardTables();
    const CardInfoTable& InfoTable() const { return m_CardInfo; }
    const CardKeyTable& WorkingTable() const { return m_WorkingKeys; }
    const CardKeyTable& StandardTable() const { return m_StandardKeys; }
    const CardKeyTable& SuitRankedTable() const { return m_SuitKeys; }
    CardKeyTable& WorkingTable() { return m_WorkingKeys; }

    // Lookups.
    CardValue GetValue(CardId code) const;
    static CardValue GetValueIn(const CardKeyTable& table, CardId code);
    static int GetWeightIn(const CardKeyTable& table, CardId code); // -1 for no card
    int GetSuit(CardId code) const;                                 // 0..4, -1 for no card
    static int CountValueIn(const CardId* ids, int n, const CardKeyTable& table, CardValue value);
    int CountValue(const CardId* ids, int n, CardValue value) const;
    static int CountJokers(const CardId* ids, int n, const CardKeyTable& table);

    // Texts (GBK, zero-terminated, cut on a character boundary to fit size). Return 1.
    static int GetValueText(char* buffer, std::size_t size, CardValue value);
    int GetSuitText(char* buffer, std::size_t size, CardId code) const;
    int GetCardText(char* buffer, std::size_t size, CardId code) const;

    // The card with the greatest / smallest weight, the first of equals; -1 for none.
    CardId GetStrongestCard(const CardId* ids, int n) const;
    CardId GetWeakestCard(const CardId* ids, int n) const;

    // Sorts the first n entries in place, descending by the mode's keys (stable), and packs
    // them at the front, the rest -1; bySuit non-zero sorts on the suit-ranked table.
    int SortCards(CardId* ids, int n, int mode, int bySuit) const;
    static int SortCardsIn(CardId* ids, int n, const CardKeyTable& table, int mode);

    // Recognition of the first n entries (at most 54) on the working table; appends one
    // record when a type other than 0 results.
    void AnalyzePlays(int n, const CardId* ids, PlayList& list);
    PlayType RecognizePlay(int n, const CardId* ids, const CardKeyTable& table, PlayRecord& record);

    // Whole-hand tests of the start of a round.
    int CheckJokerHand(int n, const CardId* ids) const;
    int IsSpecialStartHand(const CardId* ids, int n) const;

protected:
    CardInfoTable m_CardInfo;
    CardKeyTable m_WorkingKeys;
    CardKeyTable m_StandardKeys;
    CardKeyTable m_SuitKeys;

private:
    int FindIn(const PlayList& hand, const PlayList& targets, int fromLevel, PlayRecord& out) const;
};

// The game's rule class.
class CCardRule : public CCardRuleBase {
public:
    int GetPowerLevel(PlayType type) const override;
    bool IsPlainBomb(PlayType type) const override;
    void SortHand(CardId* ids, int n) override;
};

} // namespace krel
