/*
 * Recognises and ranks plays of a climbing card game and keeps the state of its tricks. Card ids
 * become cell counts, cells become an array of counts per value, and the Is testers read that
 * array; the Get wrappers store kind and key value in a PlayAnalysis. AcceptPlay runs this chain
 * through AnalyzePlay and, when there is a play to beat, lets ComparePlays decide against the
 * stored last play. SetLastPlay, NextTurn, AwardTrickPoints and OnChairFinished share the last
 * player, the trick points and the finishing order. Points must be awarded before the last play is
 * cleared, because the last player receives them.
 */
#include "rules/ClimbTableBase.h"

#include <algorithm>
#include <cstring>

namespace krel {

namespace {

constexpr int kLowRun = 1;   // the three
constexpr int kHighRun = 13; // the two
// Above 16, the highest value index, so the joker bomb's key exceeds that of a card of any value.
constexpr int kJokerKey = 17;

} // namespace

CClimbTableBase::CClimbTableBase(int tableNumber, int baseValue, int levelUnit, int chairCount,
                                 int optionBits, int keptValue, int eventLimit,
                                 const CardTableConfig& config, TableEnv& env)
    : CCardTableBase(tableNumber, baseValue, levelUnit, chairCount, optionBits, keptValue,
                     eventLimit, config, env) {
    // While the base constructor runs, virtual calls cannot reach this class, so its own fields
    // are set up here. The qualified name keeps the call at this level.
    CClimbTableBase::Reset(true);
}

CClimbTableBase::~CClimbTableBase() = default;

void CClimbTableBase::Reset(bool full) {
    CCardTableBase::Reset(full);
    // Qualified so that an override in a derived class is not run during the reset, which the
    // constructor also uses.
    CClimbTableBase::ClearLastPlay();
    // Zero is also a chair number, so m_finishCount, not the content, tells which entries are in
    // use.
    std::fill(std::begin(m_finishList), std::end(m_finishList), 0);
    m_finishCount = 0;
    m_playCount = 0;
}

// ---------------------------------------------------------------------------------------
// Values

int CClimbTableBase::TotalOf(const int* values) const {
    int n = 0;
    for (int i = 0; i < kMaxValueCount; ++i) {
        n += values[i];
    }
    return n;
}

// Sums the raw cells of a chair, including cells that CellsToValues would leave out; an invalid
// chair counts as empty.
int CClimbTableBase::CellCountOf(int chair) const {
    if (!IsValidChair(chair)) {
        return 0;
    }
    int n = 0;
    for (int cell = 0; cell < kCellsPerChair; ++cell) {
        n += m_cells[chair][cell];
    }
    return n;
}

// Folds the suits together, so that only the value matters. With stride 14, cells 1 and 15 both
// add to index 1, while cells from 56 on are shifted up: cell 57 goes to 15 and cell 58 to 16, the
// two jokers. The result counts only the cards that received a value. The stride must not be zero.
int CClimbTableBase::CellsToValues(const int* cells, int* values) const {
    std::fill(values, values + kMaxValueCount, 0);
    int stride = m_config.stride;
    int counted = 0;
    for (int cell = 0; cell < kCellsPerChair; ++cell) {
        // Column 0 of each suit stands for no value; skipping it keeps values[0] at 0, which lets
        // index 0 mean "none" in the searches below.
        if (cell % stride == 0 || cells[cell] == 0) {
            continue;
        }
        int index = cell >= 4 * stride ? stride + cell % stride : cell % stride;
        // Keeps the write inside the array: with stride 14, cell 59 would give index 17, one past
        // the end.
        if (index <= 0 || index >= kMaxValueCount) {
            continue;
        }
        values[index] += cells[cell];
        counted += cells[cell];
    }
    return counted;
}

// Uses the same mapping as CellsToValues for a single card, so both must change together. 0 means
// the card has no rank.
int CClimbTableBase::KeyValueOfCard(CardId id) const {
    int cell = CellOf(id);
    if (id < 0 || !IsValidCell(cell) || cell % m_config.stride == 0) {
        return 0;
    }
    int index = cell >= 4 * m_config.stride ? m_config.stride + cell % m_config.stride
                                            : cell % m_config.stride;
    return index < kMaxValueCount ? index : 0;
}

// The searches start at 1 because 0 is their "not found" answer. Callers may still index values
// with it, as values[0] is 0 in arrays made by CellsToValues.
int CClimbTableBase::FirstNonZeroValue(const int* values) const {
    for (int i = 1; i < kMaxValueCount; ++i) {
        if (values[i] != 0) {
            return i;
        }
    }
    return 0;
}

int CClimbTableBase::LastNonZeroValue(const int* values) const {
    for (int i = kMaxValueCount - 1; i > 0; --i) {
        if (values[i] != 0) {
            return i;
        }
    }
    return 0;
}

int CClimbTableBase::LastValueWithCount(const int* values, int n) const {
    for (int i = kMaxValueCount - 1; i > 0; --i) {
        if (values[i] == n) {
            return i;
        }
    }
    return 0;
}

int CClimbTableBase::FirstValueWithCount(const int* values, int n) const {
    for (int i = 1; i < kMaxValueCount; ++i) {
        if (values[i] == n) {
            return i;
        }
    }
    return 0;
}

int CClimbTableBase::FirstValueOfCells(const int* cells) const {
    ValueArray values;
    CellsToValues(cells, values);
    return FirstNonZeroValue(values);
}

int CClimbTableBase::FirstValueCount(const int* values) const {
    int v = FirstNonZeroValue(values);
    return v == 0 ? 0 : values[v];
}

// ---------------------------------------------------------------------------------------
// Runs

bool CClimbTableBase::IsConsecutive(const int* values, int len, int group, int from) const {
    if (len <= 0 || from < kLowRun || from + len - 1 > kHighRun) {
        return false;
    }
    for (int i = from; i < from + len; ++i) {
        if (values[i] != group) {
            return false;
        }
    }
    return true;
}

bool CClimbTableBase::IsCountRun(const int* values, int len, int group) const {
    // The total rules out extra cards: if len values hold group cards each and the sum is len *
    // group, nothing else is left.
    if (group <= 0 || TotalOf(values) != len * group) {
        return false;
    }
    return IsConsecutive(values, len, group, FirstNonZeroValue(values));
}

// Accepts runs in which the two, or ace and two, stand below the three. Ace-2-3-4-5 has values 12,
// 13, 1, 2, 3: both high values are taken off, mark becomes -2, and the remaining 3 values must
// run from 1. 2-3-4-5-6 gives mark -1. These marks rank both below a run starting at the three,
// whose mark is 1. After a false return, mark may hold a leftover value.
bool CClimbTableBase::IsRunWithOptions(const int* values, int len, int group, bool hasTwo,
                                       int& mark) const {
    if (!hasTwo || values[kHighRun] != group) {
        return false;
    }
    ValueArray rest;
    std::copy(values, values + kMaxValueCount, rest);
    rest[kHighRun] = 0;
    int taken = 1;
    mark = -1;
    if (rest[12] == group) {
        // The ace goes below only together with the two, and only with the full group; otherwise
        // it stays in rest and makes the total or the run check fail.
        rest[12] = 0;
        taken = 2;
        mark = -2;
    }
    int remaining = len - taken;
    if (remaining <= 0 || rest[kLowRun] != group) {
        return false;
    }
    return TotalOf(rest) == remaining * group && IsConsecutive(rest, remaining, group, kLowRun);
}

// len is the number of different values and group the cards of each. On success mark is the run's
// rank: its first value, or -1 or -2 when the run goes below the three.
bool CClimbTableBase::IsRun(const int* values, int len, int group, int& mark) const {
    mark = 0;
    if (len <= 0 || group <= 0 || values[15] != 0 || values[16] != 0) {
        return false;
    }
    // Tested before both kinds of run, so this option also shuts out the runs that
    // kOptionRunBelowThree would allow.
    if ((m_optionBits & kOptionRunWithoutTwo) && values[kHighRun] != 0) {
        return false;
    }
    // The plain reading comes first: J-Q-K-A-2 covers values 9 to 13 and gets mark 9, even when
    // runs below the three are allowed.
    if (IsCountRun(values, len, group)) {
        mark = FirstNonZeroValue(values);
        return true;
    }
    if (m_optionBits & kOptionRunBelowThree) {
        return IsRunWithOptions(values, len, group, values[kHighRun] != 0, mark);
    }
    return false;
}

// Gives the mark by which runs of equal length are ranked. Cards that form no run fall back to
// their lowest value; the group test also guards the modulo against zero.
int CClimbTableBase::RunStart(const int* values, int group) const {
    int total = TotalOf(values);
    int mark = 0;
    if (group > 0 && total % group == 0 && IsRun(values, total / group, group, mark)) {
        return mark;
    }
    return FirstNonZeroValue(values);
}

// ---------------------------------------------------------------------------------------
// Kind testers

int CClimbTableBase::IsSingle(const int* values) const {
    return TotalOf(values) == 1 ? ToInt(KIND_SINGLE) : 0;
}

int CClimbTableBase::IsPair(const int* values) const {
    int v = FirstNonZeroValue(values);
    // Two cards of different values fail here, since the lowest value then holds only one of them.
    return TotalOf(values) == 2 && values[v] == 2 ? ToInt(KIND_PAIR) : 0;
}

int CClimbTableBase::IsTriple(const int* values) const {
    int v = FirstNonZeroValue(values);
    return TotalOf(values) == 3 && values[v] == 3 ? ToInt(KIND_TRIPLE) : 0;
}

int CClimbTableBase::IsStraight(const int* values, int min) const {
    int total = TotalOf(values);
    int mark = 0;
    return total >= min && IsRun(values, total, 1, mark) ? ToInt(KIND_STRAIGHT) : 0;
}

// min counts pairs, not cards: with min 3, values 1, 2, 3 twice each make 6 cards and pass. The
// parity test must precede the halving, or an odd card would be rounded away.
int CClimbTableBase::IsPairRun(const int* values, int min) const {
    int total = TotalOf(values);
    int mark = 0;
    return total % 2 == 0 && total / 2 >= min && IsRun(values, total / 2, 2, mark)
               ? ToInt(KIND_PAIR_RUN)
               : 0;
}

int CClimbTableBase::IsTripleRun(const int* values, int min) const {
    int total = TotalOf(values);
    int mark = 0;
    return total % 3 == 0 && total / 3 >= min && IsRun(values, total / 3, 3, mark)
               ? ToInt(KIND_TRIPLE_RUN)
               : 0;
}

// The first value with at least min cards decides. Four sevens pass alone, and with
// kOptionBombPlusOne also with one extra card; four sevens and four eights leave a rest of 4 and
// fail. key is written only on success.
int CClimbTableBase::IsBomb(const int* values, int& key, int min) const {
    int total = TotalOf(values);
    if (min <= 0 || total < min) {
        return 0;
    }
    for (int i = 1; i < kMaxValueCount; ++i) {
        if (values[i] < min) {
            continue;
        }
        int rest = total - values[i];
        if (rest == 0 || ((m_optionBits & kOptionBombPlusOne) && rest == 1)) {
            key = i;
            return ToInt(KIND_BOMB);
        }
        return 0;
    }
    return 0;
}

// Recovers the size of a confirmed bomb so that GetKeyValue can run IsBomb again. Counts of 1 are
// skipped because the extra card may have a lower value than the bomb.
int CClimbTableBase::BombGroupSize(const int* values) const {
    for (int i = 1; i < kMaxValueCount; ++i) {
        if (values[i] > 1) {
            return values[i];
        }
    }
    return 4;
}

// len and group are minimums: the number of values and the cards per value. The group size comes
// from the lowest value, and IsRun then requires it of the others. Three values of four cards each
// give g 4, total 12 and a run of 3.
int CClimbTableBase::IsBombRun(const int* values, int len, int group) const {
    int g = FirstValueCount(values);
    int total = TotalOf(values);
    if (g <= 0 || g < group || total % g != 0 || total / g < len) {
        return 0;
    }
    int mark = 0;
    return IsRun(values, total / g, g, mark) ? ToInt(KIND_BOMB_RUN) : 0;
}

// Needs every copy of both jokers and nothing else; with 3 copies that is 6 cards.
int CClimbTableBase::IsJokerBomb(const int* values) const {
    int copies = m_config.copies;
    return copies > 0 && values[15] == copies && values[16] == copies &&
                   TotalOf(values) == 2 * copies
               ? ToInt(KIND_JOKER_BOMB)
               : 0;
}

// With five cards in total, one pair and one triple leave no room for others. Jokers may form
// either part, unlike in IsButterfly.
int CClimbTableBase::IsTriplePair(const int* values) const {
    if (TotalOf(values) != 5) {
        return 0;
    }
    int pairs = 0;
    int triples = 0;
    for (int i = 1; i < kMaxValueCount; ++i) {
        pairs += values[i] == 2;
        triples += values[i] == 3;
    }
    return pairs == 1 && triples == 1 ? ToInt(KIND_TRIPLE_PAIR) : 0;
}

// Matches consecutive triples together with consecutive pairs; the two runs need not touch. 333
// 444 77 88 has 10 cards, triples at values 1 and 2 and pairs at 5 and 6. The run options are not
// consulted, so neither run may wrap below the three.
int CClimbTableBase::IsButterfly(const int* values, int min) const {
    int total = TotalOf(values);
    if (total == 0 || total % 5 != 0 || values[15] != 0 || values[16] != 0) {
        return 0;
    }
    ValueArray pairs = {};
    ValueArray triples = {};
    int pairCount = 0;
    int tripleCount = 0;
    for (int i = 1; i < kMaxValueCount; ++i) {
        if (values[i] == 2) {
            pairs[i] = 2;
            ++pairCount;
        } else if (values[i] == 3) {
            triples[i] = 3;
            ++tripleCount;
        } else if (values[i] != 0) {
            return 0;
        }
    }
    if (tripleCount < std::max(min, 1)) {
        return 0;
    }
    if (!IsConsecutive(triples, tripleCount, 3, FirstNonZeroValue(triples))) {
        return 0;
    }
    // Pairs may be absent altogether: five consecutive triples make 15 cards and pass the
    // divisibility test as well.
    if (pairCount > 0 && !IsConsecutive(pairs, pairCount, 2, FirstNonZeroValue(pairs))) {
        return 0;
    }
    return ToInt(KIND_BUTTERFLY);
}

// Expects a kind already confirmed by its tester and does not check it again. Mixed plays rank by
// their highest triple, so in 333 444 77 88 the key is 2, the value of the four, whatever the
// pairs are.
int CClimbTableBase::GetKeyValue(const int* values, int kind) const {
    switch (kind) {
    case ToInt(KIND_SINGLE):
    case ToInt(KIND_PAIR):
    case ToInt(KIND_TRIPLE):
        return FirstNonZeroValue(values);
    case ToInt(KIND_STRAIGHT):
        return RunStart(values, 1);
    case ToInt(KIND_PAIR_RUN):
        return RunStart(values, 2);
    case ToInt(KIND_TRIPLE_RUN):
        return RunStart(values, 3);
    case ToInt(KIND_BOMB): {
        int key = 0;
        IsBomb(values, key, BombGroupSize(values));
        return key;
    }
    case ToInt(KIND_BOMB_RUN):
        return RunStart(values, FirstValueCount(values));
    case ToInt(KIND_JOKER_BOMB):
        return kJokerKey;
    case ToInt(KIND_TRIPLE_PAIR):
    case ToInt(KIND_BUTTERFLY):
        return LastValueWithCount(values, 3);
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------
// Kind getters

namespace {

// Leaves the analysis untouched when the kind is 0, so several getters can be tried in turn on the
// same record.
int Fill(PlayAnalysis& a, int kind, int key) {
    if (kind != 0) {
        a.kind = PlayKind{kind};
        a.keyValue = ValueIndex{key};
    }
    return kind;
}

} // namespace

int CClimbTableBase::GetSingle(const int* cells, PlayAnalysis& a) const {
    ValueArray v;
    CellsToValues(cells, v);
    int k = IsSingle(v);
    return Fill(a, k, k ? GetKeyValue(v, k) : 0);
}

int CClimbTableBase::GetPair(const int* cells, PlayAnalysis& a) const {
    ValueArray v;
    CellsToValues(cells, v);
    int k = IsPair(v);
    return Fill(a, k, k ? GetKeyValue(v, k) : 0);
}

int CClimbTableBase::GetTriple(const int* cells, PlayAnalysis& a) const {
    ValueArray v;
    CellsToValues(cells, v);
    int k = IsTriple(v);
    return Fill(a, k, k ? GetKeyValue(v, k) : 0);
}

int CClimbTableBase::GetStraight(const int* cells, PlayAnalysis& a, int min) const {
    ValueArray v;
    CellsToValues(cells, v);
    int k = IsStraight(v, min);
    return Fill(a, k, k ? GetKeyValue(v, k) : 0);
}

int CClimbTableBase::GetPairRun(const int* cells, PlayAnalysis& a, int min) const {
    ValueArray v;
    CellsToValues(cells, v);
    int k = IsPairRun(v, min);
    return Fill(a, k, k ? GetKeyValue(v, k) : 0);
}

int CClimbTableBase::GetTripleRun(const int* cells, PlayAnalysis& a, int min) const {
    ValueArray v;
    CellsToValues(cells, v);
    int k = IsTripleRun(v, min);
    return Fill(a, k, k ? GetKeyValue(v, k) : 0);
}

int CClimbTableBase::GetBomb(const int* cells, PlayAnalysis& a, int min) const {
    ValueArray v;
    CellsToValues(cells, v);
    // IsBomb delivers the key itself, so GetKeyValue is not needed; a failed test leaves it at 0
    // and Fill ignores it.
    int key = 0;
    int k = IsBomb(v, key, min);
    return Fill(a, k, key);
}

int CClimbTableBase::GetBombRun(const int* cells, PlayAnalysis& a, int len, int group) const {
    ValueArray v;
    CellsToValues(cells, v);
    int k = IsBombRun(v, len, group);
    return Fill(a, k, k ? GetKeyValue(v, k) : 0);
}

int CClimbTableBase::GetJokerBomb(const int* cells, PlayAnalysis& a) const {
    ValueArray v;
    CellsToValues(cells, v);
    int k = IsJokerBomb(v);
    return Fill(a, k, k ? kJokerKey : 0);
}

int CClimbTableBase::GetTriplePair(const int* cells, PlayAnalysis& a) const {
    ValueArray v;
    CellsToValues(cells, v);
    int k = IsTriplePair(v);
    return Fill(a, k, k ? GetKeyValue(v, k) : 0);
}

int CClimbTableBase::GetButterfly(const int* cells, PlayAnalysis& a, int min) const {
    ValueArray v;
    CellsToValues(cells, v);
    int k = IsButterfly(v, min);
    return Fill(a, k, k ? GetKeyValue(v, k) : 0);
}

bool CClimbTableBase::IsCellRun(const int* cells, int len, int group) const {
    ValueArray v;
    CellsToValues(cells, v);
    int mark = 0;
    return IsRun(v, len, group, mark);
}

// ---------------------------------------------------------------------------------------
// Analysis and comparison

PlayKind CClimbTableBase::AnalyzePlay(int n, const CardId* ids, PlayAnalysis& analysis) {
    analysis = PlayAnalysis{};
    int cells[kCellsPerChair];
    IdsToCells(ids, std::clamp(n, 0, kCellsPerChair), cells);
    const auto& opt = m_config.options;
    // Options 1, 2 and 3 set the shortest straight, pair run and triple run; zero or less selects
    // the defaults of 5 cards, 3 pairs and 2 triples.
    auto min = [&](int i, int fallback) {
        return opt[static_cast<size_t>(i)] > 0 ? opt[static_cast<size_t>(i)] : fallback;
    };
    // The order matters where kinds overlap: five consecutive triples satisfy both the triple run
    // and the butterfly, and the run is asked first.
    if (GetJokerBomb(cells, analysis) || GetBomb(cells, analysis, 4) ||
        GetSingle(cells, analysis) || GetPair(cells, analysis) || GetTriple(cells, analysis) ||
        GetStraight(cells, analysis, min(1, 5)) || GetPairRun(cells, analysis, min(2, 3)) ||
        GetTripleRun(cells, analysis, min(3, 2)) || GetTriplePair(cells, analysis) ||
        GetButterfly(cells, analysis, 2)) {
        return analysis.kind;
    }
    analysis = PlayAnalysis{};
    return KIND_NONE;
}

int CClimbTableBase::CompareValues(int a, int b) const {
    return a > b ? 1 : (a < b ? -1 : 0);
}

int CClimbTableBase::CompareCards(CardId id1, CardId id2) const {
    return CompareValues(KeyValueOfCard(id1), KeyValueOfCard(id2));
}

// Skips empty slots and cards without a rank. Among equal cards the earliest in the list is kept,
// as only a strictly higher one replaces it.
CardId CClimbTableBase::HighestCard(const CardId* ids, int n) const {
    CardId best = kNoCard;
    for (int i = 0; i < n; ++i) {
        if (ids[i] < 0 || KeyValueOfCard(ids[i]) == 0) {
            continue;
        }
        if (best == kNoCard || CompareCards(ids[i], best) > 0) {
            best = ids[i];
        }
    }
    return best;
}

// With no ranked card in the list there is nothing to be below, so the answer is true.
bool CClimbTableBase::IsNotBelow(CardId id, const CardId* ids, int n) const {
    CardId high = HighestCard(ids, n);
    return high == kNoCard || CompareCards(id, high) >= 0;
}

// Returns 1 when a beats b, 0 when they are equal, -1 when a is lower and -2 when the two cannot
// be compared. n must cover the filled part of both lists, since the card counts are taken from
// them.
int CClimbTableBase::ComparePlays(int n, const CardId* idsA, const PlayAnalysis& a,
                                  const CardId* idsB, const PlayAnalysis& b) {
    auto isBombKind = [](PlayKind k) {
        return k == KIND_BOMB || k == KIND_BOMB_RUN || k == KIND_JOKER_BOMB;
    };
    int countA = CountValid(idsA, n);
    int countB = CountValid(idsB, n);
    int keyA = ToInt(a.keyValue);
    int keyB = ToInt(b.keyValue);
    if (!isBombKind(a.kind) && !isBombKind(b.kind) && a.kind != b.kind) {
        return -2;
    }
    if (a.kind == KIND_BOMB) {
        if (b.kind == KIND_JOKER_BOMB) {
            return -1;
        }
        if (b.kind != KIND_BOMB) {
            return 1;
        }
        // Size goes before value: a bomb of five threes beats one of four aces. The key decides
        // only between equal counts.
        if (countA != countB) {
            return countA > countB ? 1 : -1;
        }
        return CompareValues(keyA, keyB);
    }
    if (a.kind == KIND_JOKER_BOMB) {
        return 1;
    }
    if (b.kind == KIND_BOMB || b.kind == KIND_JOKER_BOMB) {
        return -1;
    }
    // Outside the bomb rules a play answers only one of the same length, so a six-card straight
    // cannot beat a five-card one.
    if (countA != countB) {
        return -2;
    }
    return CompareValues(keyA, keyB);
}

// ---------------------------------------------------------------------------------------
// Turns, tricks and plays

int CClimbTableBase::NextTurn(int& trickOver) {
    trickOver = 0;
    int last = m_lastPlayChair;
    int c = m_currentChair;
    if (!IsValidChair(c)) {
        return -1;
    }
    // At most one round of the table: the last player is tested before a chair without
    // cards is skipped, so a trick whose winner has finished still ends.
    for (int step = 0; step < m_chairCount; ++step) {
        c = PrevChair(c);
        if (c == last) {
            trickOver = 1;
            if (GetChairCardCount(c) > 0) {
                SetCurrentChair(c);
            } else {
                // The winner has no cards left, so the lead passes to the next active chair; if
                // there is none, the winner keeps the turn.
                int next = NextActiveChair(c);
                SetCurrentChair(next >= 0 ? next : c);
            }
            return m_currentChair;
        }
        if (GetChairCardCount(c) > 0) {
            SetCurrentChair(c);
            return c;
        }
    }
    return -1;
}

int CClimbTableBase::AwardPoints() {
    AwardTrickPoints();
    return 1;
}

// Must run while m_lastPlayChair is still set. Without a last player nothing moves and the points
// stay in the trick; zeroing them after the transfer keeps a second call from paying twice.
int CClimbTableBase::AwardTrickPoints() {
    int moved = 0;
    if (IsValidChair(m_lastPlayChair)) {
        moved = m_trickPoints;
        m_points[m_lastPlayChair] += moved;
        m_trickPoints = 0;
    }
    return moved;
}

int CClimbTableBase::SetLastPlay(int chair, const CardId* ids, int kind) {
    m_lastPlayChair = IsValidChair(chair) ? chair : -1;
    m_lastPlayKind = kind;
    // The old cards are wiped before ids is read, so ids must not point into m_lastPlayCards.
    // Unless null, it must have kCellsPerChair readable entries.
    FillMinusOne(m_lastPlayCards, kCellsPerChair);
    int k = 0;
    for (int i = 0; i < kCellsPerChair && ids; ++i) {
        if (ids[i] != kNoCard) {
            // Closes gaps while copying, because AcceptPlay later reads only the first cards up to
            // their count.
            m_lastPlayCards[k++] = ids[i];
        }
    }
    ++m_playCount;
    return 1;
}

int CClimbTableBase::ClearLastPlay() {
    m_lastPlayChair = -1;
    m_lastPlayKind = 0;
    FillMinusOne(m_lastPlayCards, kCellsPerChair);
    return 1;
}

// Also forgets the last player, so trick points have to be awarded before this call.
void CClimbTableBase::EndPlayPhase() {
    ClearStateFlags(kStatePlayPhase | kStateBeat);
    ClearLastPlay();
}

// Records the order in which chairs run out of cards. The played cards must already be removed
// from the chair, otherwise the call changes no list; a repeated call for the same chair adds no
// second entry.
int CClimbTableBase::OnChairFinished(int chair) {
    m_outcome = 0;
    if (!IsValidChair(chair) || GetChairCardCount(chair) > 0) {
        return 0;
    }
    for (int i = 0; i < m_finishCount; ++i) {
        if (m_finishList[i] == chair) {
            return 0;
        }
    }
    if (m_finishCount < kMaxChairs) {
        m_finishList[m_finishCount++] = chair;
    }
    return 0;
}

// The caller sets record.chair beforehand; it selects whose card is picked. The play is a single
// card.
int CClimbTableBase::MakeAutoPlay(AutoPlayRecord& record) {
    record.mode = 1;
    record.count = 1;
    FillMinusOne(record.cards, kCellsPerChair);
    record.cards[0] = PickCardForChair(record.chair);
    return 1;
}

void CClimbTableBase::AdvanceToActiveChair() {
    CCardTableBase::AdvanceToActiveChair();
}

// Decides whether a play is allowed and copies it to out, without recording it or moving cards.
// out is cleared before ids is read, so the two must not overlap, and after a refusal it holds no
// cards.
int CClimbTableBase::AcceptPlay(int chair, const CardId* ids, int n, int kind, CardId* out) {
    FillMinusOne(out, kCellsPerChair);
    CardId play[kCellsPerChair];
    FillMinusOne(play, kCellsPerChair);
    n = std::clamp(n, 0, kCellsPerChair);
    for (int i = 0; i < n; ++i) {
        play[i] = ids[i];
    }
    // Both lists are packed at the front: only their filled parts are read.
    PlayAnalysis a;
    // The announced kind must equal the one found in the cards; an unrecognised play is refused
    // even if 0 was announced.
    if (ToInt(AnalyzePlay(n, play, a)) != kind || kind == 0) {
        return 0;
    }
    // A leading chair may play any recognised kind. Otherwise the play must be strictly higher:
    // equal, lower and incomparable results are all refused.
    if (m_state & kStateBeat) {
        int lastCount = CountValid(m_lastPlayCards, kCellsPerChair);
        PlayAnalysis b;
        AnalyzePlay(lastCount, m_lastPlayCards, b);
        if (ComparePlays(std::max(n, lastCount), play, a, m_lastPlayCards, b) <= 0) {
            return 0;
        }
    }
    (void)chair;
    std::copy(play, play + kCellsPerChair, out);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Records

int CClimbTableBase::GetTableInfo(void* out, int size, int chair, int x) {
    if (size < GetTableInfoSize() || !CCardTableBase::GetTableInfo(out, size, chair, x)) {
        return 0;
    }
    ClimbTableInfoPart p{};
    p.lastPlayChair = m_lastPlayChair;
    p.lastPlayKind = m_lastPlayKind;
    std::copy(std::begin(m_lastPlayCards), std::end(m_lastPlayCards), p.lastPlayCards);
    std::copy(std::begin(m_finishList), std::end(m_finishList), p.finishList);
    p.finishCount = m_finishCount;
    // This part follows directly after the card table's record, whose size is asserted as 5764 in
    // CardTableBase.h; a change there must be repeated here.
    std::memcpy(static_cast<uint8_t*>(out) + 5764, &p, sizeof p);
    return 1;
}

void CClimbTableBase::SettleResult(uint8_t* out, int size) {
    CCardTableBase::SettleResult(out, size);
    ClimbResultPart p{};
    p.firstFinished = m_finishList[0];
    p.lastChair = -1;
    // The last chair is known once at most one chair has not finished. With four chairs and three
    // finishers, the one still holding cards is reported; if all have finished, it stays -1.
    if (m_finishCount >= m_chairCount - 1) {
        for (int c = 0; c < m_chairCount; ++c) {
            if (CellCountOf(c) > 0) {
                p.lastChair = c;
                break;
            }
        }
    }
    std::memcpy(out + sizeof(TableResultInfo), &p, sizeof p);
}

} // namespace krel
