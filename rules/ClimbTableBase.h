#pragma once

// CClimbTableBase: the card table of a climbing game. Players take turns; each play must be
// of the kind lying on the table and higher, or a bomb; a trick ends when the turn comes
// back to the chair that played last; chairs that run out of cards finish in order.
// The framework's analysis here knows runs and combined kinds; wild cards are not built
// (no game of this system has them), so the wild flag of an analysis is always 0.

#include "rules/CardTableBase.h"
#include "rules/PlayAnalysis.h"
#include "rules/PlayKinds.h"

#include <cstdint>

namespace krel {

// Option bits of the run tests.
inline constexpr int kOptionBombPlusOne = 2;   // a bomb may carry one extra card
inline constexpr int kOptionRunBelowThree = 4; // a run may begin with the ace and the two
inline constexpr int kOptionRunWithoutTwo = 8; // a run holding a two is refused

// Value counts: 17 ints indexed by value index (1 the three .. 13 the two, 15, 16 jokers).
using ValueArray = int[kMaxValueCount];

// The climbing part of the table-information record, after the card table's 5,764 bytes.
struct ClimbTableInfoPart {
    int32_t lastPlayChair;
    int32_t lastPlayKind;
    int32_t lastPlayCards[kCellsPerChair];
    int32_t finishList[kMaxChairs];
    int32_t finishCount;
    uint8_t reserved[16];
};
static_assert(5764 + sizeof(ClimbTableInfoPart) == 6080);

// The climbing part of the result record, after the framework's 560 bytes.
struct ClimbResultPart {
    uint8_t reserved560[20];
    int32_t firstFinished;
    int32_t lastChair;
    uint8_t reserved588[16];
};
static_assert(560 + sizeof(ClimbResultPart) == 604);

class CClimbTableBase : public CCardTableBase {
public:
    CClimbTableBase(int tableNumber, int baseValue, int levelUnit, int chairCount, int optionBits,
                    int keptValue, int eventLimit,
                    const CardTableConfig& config = CardTableConfig{},
                    TableEnv& env = DefaultTableEnv());
    ~CClimbTableBase() override;

    void Reset(bool full) override;
    int GetTableInfoSize() const override { return 6080; }
    int GetTableInfo(void* out, int size, int chair, int x) override;
    int GetResultInfoSize() const override { return 604; }

    // Turns and tricks.
    virtual int NextTurn(int& trickOver);
    virtual void ClearBeatState() { ClearStateFlags(kStateBeat); }
    virtual int AwardTrickPoints();
    virtual void ClearLastPlayAndWilds() { ClearLastPlay(); }
    virtual int CellsToValues(const int* cells, int* values) const;
    virtual CardId HighestCard(const CardId* ids, int n) const;
    virtual bool IsNotBelow(CardId id, const CardId* ids, int n) const;
    virtual int CompareValues(int a, int b) const;
    virtual int CompareCards(CardId id1, CardId id2) const;
    virtual int ComparePlays(int n, const CardId* idsA, const PlayAnalysis& analysisA,
                             const CardId* idsB, const PlayAnalysis& analysisB);

    // Run tests.
    virtual bool IsCountRun(const int* values, int len, int group) const;
    virtual bool IsRun(const int* values, int len, int group, int& mark) const;
    virtual bool IsRunWithOptions(const int* values, int len, int group, bool hasTwo,
                                  int& mark) const;
    virtual bool IsConsecutive(const int* values, int len, int group, int from) const;

    // Kind testers (value counts in, kind or 0 out).
    virtual int IsSingle(const int* values) const;
    virtual int IsPair(const int* values) const;
    virtual int IsTriple(const int* values) const;
    virtual int IsStraight(const int* values, int min) const;
    virtual int IsPairRun(const int* values, int min) const;
    virtual int IsTripleRun(const int* values, int min) const;
    virtual int IsBomb(const int* values, int& key, int min) const;
    virtual int BombGroupSize(const int* values) const;
    virtual int IsBombRun(const int* values, int len, int group) const;
    virtual int FirstValueCount(const int* values) const;
    virtual int IsJokerBomb(const int* values) const;
    virtual int IsTriplePair(const int* values) const;
    virtual int IsButterfly(const int* values, int min) const;

    // Kind getters (cell counts and analysis in; kind and key filled; kind or 0 out).
    virtual int GetSingle(const int* cells, PlayAnalysis& a) const;
    virtual int GetPair(const int* cells, PlayAnalysis& a) const;
    virtual int GetTriple(const int* cells, PlayAnalysis& a) const;
    virtual int GetStraight(const int* cells, PlayAnalysis& a, int min) const;
    virtual int GetPairRun(const int* cells, PlayAnalysis& a, int min) const;
    virtual int GetTripleRun(const int* cells, PlayAnalysis& a, int min) const;
    virtual int GetBomb(const int* cells, PlayAnalysis& a, int min) const;
    virtual int GetBombRun(const int* cells, PlayAnalysis& a, int len, int group) const;
    virtual int GetJokerBomb(const int* cells, PlayAnalysis& a) const;
    virtual int GetTriplePair(const int* cells, PlayAnalysis& a) const;
    virtual int GetButterfly(const int* cells, PlayAnalysis& a, int min) const;
    virtual bool IsCellRun(const int* cells, int len, int group) const;

    // Helpers.
    virtual int KeyValueOfCard(CardId id) const;
    virtual PlayKind AnalyzePlay(int n, const CardId* ids, PlayAnalysis& analysis);
    virtual int FirstValueOfCells(const int* cells) const;
    virtual int FirstNonZeroValue(const int* values) const;
    virtual int LastNonZeroValue(const int* values) const;
    virtual int LastValueWithCount(const int* values, int n) const;
    virtual int FirstValueWithCount(const int* values, int n) const;
    virtual int GetKeyValue(const int* values, int kind) const;
    virtual int RunStart(const int* values, int group) const;

    // Replaced from the card table.
    int MakeAutoPlay(AutoPlayRecord& record) override;
    void AdvanceToActiveChair() override;
    void SetPlayingState() override { SetStateFlags(kStatePlaying | kStatePlayPhase); }
    virtual void EndPlayPhase();
    int AwardPoints() override;
    int SetLastPlay(int chair, const CardId* ids, int kind) override;
    int ClearLastPlay() override;
    int OnChairFinished(int chair) override;
    int AcceptPlay(int chair, const CardId* ids, int n, int kind, CardId* out) override;
    virtual void MarkPlayOnTable() { SetStateFlags(kStatePlayPhase | kStateBeat); }

    int GetLastPlayChair() const { return m_lastPlayChair; }
    int GetLastPlayKind() const { return m_lastPlayKind; }
    const CardId* GetLastPlayCards() const { return m_lastPlayCards; }
    int GetFinishCount() const { return m_finishCount; }
    int GetPlayCount() const { return m_playCount; }

protected:
    void SettleResult(uint8_t* out, int size) override;
    int TotalOf(const int* values) const;
    // Chairs holding cards by the card table's own per-chair counts.
    int CellCountOf(int chair) const;

    int m_lastPlayChair = -1;
    int m_lastPlayKind = 0;
    CardId m_lastPlayCards[kCellsPerChair];
    int m_finishList[kMaxChairs] = {};
    int m_finishCount = 0;
    int m_playCount = 0;
};

} // namespace krel
