/*
 * Turns card lists into counts per value index and derives the kind, size and strength of a play
 * from them. AnalyzePlay and GetBombSize both start from CountValueIndexes, so neither card order
 * nor non-card codes affect their results. ComparePlays takes the kinds and key values that
 * AnalyzePlay stored but recounts the sizes from the lists, so each analysis must belong to the
 * list passed beside it.
 */
#include "rules/PlayAnalysis.h"

#include <algorithm>

namespace krel {

ValueCounts CountValueIndexes(const CardId* ids, int n) {
    ValueCounts counts{};
    if (ids == nullptr) {
        return counts;
    }
    for (int i = 0; i < n; ++i) {
        const ValueIndex v = GetValueIndex(ids[i]);
        if (v != kNoValueIndex) {
            ++counts[static_cast<std::size_t>(ToInt(v))];
        }
    }
    return counts;
}

PlayKind AnalyzePlay(int n, const CardId* ids, PlayAnalysis& analysis) {
    analysis = PlayAnalysis{};
    const ValueCounts counts = CountValueIndexes(ids, n);
    int total = 0;
    int distinct = 0;
    ValueIndex key = kNoValueIndex;
    // Leaves key at the highest value present; it is stored only when one value occurs, so it is
    // then that value.
    for (int v = 1; v < kValueIndexCount; ++v) {
        if (counts[static_cast<std::size_t>(v)] > 0) {
            total += counts[static_cast<std::size_t>(v)];
            ++distinct;
            key = ValueIndex{v};
        }
    }
    PlayKind kind = KIND_NONE;
    // Three fives and a king give total 4 but distinct 2, so they match no branch and the analysis
    // stays cleared.
    if (total >= 4 && distinct == 1) {
        kind = KIND_BOMB;
    } else if (total == 1) {
        kind = KIND_SINGLE;
    } else if (total == 2 && distinct == 1) {
        kind = KIND_PAIR;
    } else if (total == 3 && distinct == 1) {
        kind = KIND_TRIPLE;
    }
    if (kind != KIND_NONE) {
        analysis.kind = kind;
        analysis.keyValue = key;
    }
    return kind;
}

int GetBombSize(const CardId* ids, int n) {
    const ValueCounts counts = CountValueIndexes(ids, n);
    int total = 0;
    for (const int c : counts) {
        total += c;
    }
    // The raised sizes need every counted card to be the same joker: four small jokers give 6, but
    // four small and one big give 5.
    for (const ValueIndex joker : {kSmallJokerValueIndex, kBigJokerValueIndex}) {
        if (total > 0 && counts[static_cast<std::size_t>(ToInt(joker))] == total) {
            switch (total) {
            case 4:
                return 6;
            case 5:
                return 8;
            case 6:
                return 10;
            default:
                break;
            }
        }
    }
    return total;
}

int CompareValues(ValueIndex a, ValueIndex b) {
    if (ToInt(a) > ToInt(b)) {
        return 1;
    }
    return ToInt(a) < ToInt(b) ? -1 : 0;
}

int ComparePlays(int n, const CardId* idsA, const PlayAnalysis& analysisA, const CardId* idsB,
                 const PlayAnalysis& analysisB) {
    const PlayKind kA = analysisA.kind;
    const PlayKind kB = analysisB.kind;
    if (kA != KIND_BOMB && kB != KIND_BOMB && kA != kB) {
        return -2;
    }
    // n covers both lists, so a shorter play must be padded with non-card codes, which add nothing
    // to its size.
    const int sA = GetBombSize(idsA, n);
    const int sB = GetBombSize(idsB, n);
    if (kB == KIND_SINGLE || kB == KIND_PAIR || kB == KIND_TRIPLE) {
        if (kA == KIND_BOMB) {
            return 1;
        }
        if (kA != kB || sA != sB) {
            return -2;
        }
        return CompareValues(analysisA.keyValue, analysisB.keyValue);
    }
    if (kB == KIND_BOMB) {
        if (kA != KIND_BOMB) {
            return -1;
        }
        // Size decides before value: five threes beat four kings. Four small jokers tie six twos
        // at size 6, then win on key value 15 against 13.
        if (sA != sB) {
            return sA > sB ? 1 : -1;
        }
        return CompareValues(analysisA.keyValue, analysisB.keyValue);
    }
    return -2;
}

int CardPoints(CardId id) {
    switch (ToInt(GetValueIndex(id))) {
    case 3: // five
        return 5;
    case 8:  // ten
    case 11: // king
        return 10;
    default:
        return 0;
    }
}

int CountPoints(int /*chair*/, const CardId* ids, int n) {
    if (ids == nullptr) {
        return 0;
    }
    int points = 0;
    for (int i = 0; i < std::min(n, kHandSize); ++i) {
        // Non-card codes add 0, so a hand padded with -1 can be passed whole.
        points += CardPoints(ids[i]);
    }
    return points;
}

} // namespace krel
