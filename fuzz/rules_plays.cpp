// Random card lists through recognition, analysis, comparison, sorting, texts, the cell
// conversions of the table logic, the round state's card operations and the record readers. Any
// crash, sanitizer report or broken invariant is a failure.

#include "rules/CardRule.h"
#include "rules/GameRecords.h"
#include "rules/PlayAnalysis.h"
#include "rules/RoundState.h"
#include "rules/TableLogic.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace krel;

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// Two bytes make one code: mostly cards (from the whole deck or from a few values, so that
// groups form), sometimes any 16-bit number.
CardId Decode(uint8_t lo, uint8_t hi) {
    const unsigned v = lo | (static_cast<unsigned>(hi) << 8);
    switch (v >> 14) {
    case 0:
        return LinearIndexToCardId(LinearIndex{static_cast<int32_t>((v & 0x3FFF) % kCardCount)});
    case 1:
    case 2: {
        const unsigned pick = v & 0x3FFF;
        const int deck = static_cast<int>(pick % 6);
        const int k = static_cast<int>((pick / 6) % 4);
        static constexpr int kFew[] = {2, 7, 52, 53}; // fives, tens and both jokers
        const int suit = static_cast<int>((pick / 24) % 4);
        const int index = kFew[k] >= 52 ? kFew[k] : suit * 13 + kFew[k];
        return deck * 100 + index;
    }
    default: // -8192..8191: empty slots, face-down marks and codes outside the decks
        return static_cast<int>(v & 0x3FFF) - 0x2000;
    }
}

PlayType TypeOfKind(PlayKind kind, int cards) {
    switch (kind) {
    case KIND_SINGLE:
        return PT_SINGLE;
    case KIND_PAIR:
        return PT_PAIR;
    case KIND_TRIPLE:
        return PT_TRIPLE;
    case KIND_BOMB:
        return TypeForGroupSize(cards);
    default:
        return PT_INVALID;
    }
}

int CountCards(const std::array<CardId, kHandSize>& ids) {
    return static_cast<int>(std::count_if(ids.begin(), ids.end(), IsValidCard));
}

void CheckAnalysis(CCardRule& rules, const std::array<CardId, kHandSize>& ids) {
    PlayAnalysis analysis;
    const PlayKind kind = AnalyzePlay(kHandSize, ids.data(), analysis);
    Check(kind == analysis.kind);
    PlayList list;
    rules.AnalyzePlays(kHandSize, ids.data(), list);
    const int cards = CountCards(ids);
    if (cards <= 24) {
        const PlayType type = list.empty() ? PT_INVALID : list.front().type;
        Check(type == TypeOfKind(kind, cards));
    }
    for (const CardId c : ids) {
        if (kind != KIND_NONE && IsValidCard(c)) {
            Check(GetValueIndex(c) == analysis.keyValue);
        }
    }
    const int size = GetBombSize(ids.data(), kHandSize);
    Check(size >= cards && size <= cards + 4);
    const int points = CountPoints(0, ids.data(), kHandSize);
    Check(points >= 0 && points <= 10 * cards);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CCardRule rules = [] {
        CCardRule r;
        r.BuildStandardTables();
        return r;
    }();
    if (size < 1) {
        return 0;
    }

    // The record readers take the raw bytes.
    GAME_TABLE_INFO table;
    if (ReadGameTableInfo(data, size, table)) {
        for (const int32_t c : table.nHandCards) {
            Check(c == kNoCard || IsValidCard(c));
        }
    }
    GAME_START_INFO start;
    ReadGameStartInfo(data, size, start);
    GAME_RESULT_INFO result;
    if (ReadGameResultInfo(data, size, result)) {
        Check(std::strlen(result.szOutcome) < sizeof result.szOutcome);
    }

    // Two lists of codes: the first byte says where the first one ends.
    std::vector<CardId> codes;
    for (size_t i = 1; i + 1 < size; i += 2) {
        codes.push_back(Decode(data[i], data[i + 1]));
    }
    const size_t split = std::min<size_t>(data[0] % 55, codes.size());
    std::array<CardId, kHandSize> a;
    std::array<CardId, kHandSize> b;
    a.fill(kNoCard);
    b.fill(kNoCard);
    std::copy_n(codes.begin(), std::min<size_t>(split, kHandSize), a.begin());
    const size_t rest = std::min<size_t>(codes.size() - split, kHandSize);
    std::copy_n(codes.begin() + static_cast<std::ptrdiff_t>(split), rest, b.begin());

    CheckAnalysis(rules, a);
    CheckAnalysis(rules, b);

    // The game's comparison: results in range and antisymmetric where both are defined.
    PlayAnalysis aa, ab;
    AnalyzePlay(kHandSize, a.data(), aa);
    AnalyzePlay(kHandSize, b.data(), ab);
    const int ab_result = ComparePlays(kHandSize, a.data(), aa, b.data(), ab);
    const int ba_result = ComparePlays(kHandSize, b.data(), ab, a.data(), aa);
    Check(ab_result >= -2 && ab_result <= 1);
    if (ab_result != -2 && ba_result != -2) {
        Check(ab_result == -ba_result);
    }

    // Record comparison of the rules object.
    PlayRecord ra, rb;
    rules.RecognizePlay(kHandSize, a.data(), rules.WorkingTable(), ra);
    rules.RecognizePlay(kHandSize, b.data(), rules.SuitRankedTable(), rb);
    const int c1 = rules.Compare(ra, rb);
    const int c2 = rules.CompareEx(ra, rb, data[0] & 1);
    Check(c1 >= -2 && c1 <= 1 && c2 >= -2 && c2 <= 1);

    // Sorting keeps every entry other than -1 and packs them at the front.
    for (int mode = 0; mode <= 5; ++mode) {
        std::array<CardId, kHandSize> sorted = a;
        rules.SortCards(sorted.data(), kHandSize, mode, mode & 1);
        std::vector<CardId> before, after;
        std::copy_if(a.begin(), a.end(), std::back_inserter(before),
                     [](CardId c) { return c != kNoCard; });
        std::copy_if(sorted.begin(), sorted.end(), std::back_inserter(after),
                     [](CardId c) { return c != kNoCard; });
        Check(std::equal(after.begin(), after.end(), sorted.begin()));
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        Check(before == after);
    }

    // Strongest and weakest come from the list; texts stay in their buffer.
    const CardId strongest = rules.GetStrongestCard(b.data(), kHandSize);
    const CardId weakest = rules.GetWeakestCard(b.data(), kHandSize);
    Check(strongest == kNoCard || std::find(b.begin(), b.end(), strongest) != b.end());
    Check(weakest == kNoCard || std::find(b.begin(), b.end(), weakest) != b.end());
    for (const CardId c : codes) {
        char text[kCardTextSize];
        rules.GetCardText(text, sizeof text, c);
        Check(std::strlen(text) < sizeof text);
        // The cell of the card-table layout stays within 0..63.
        if (IsValidCard(c)) {
            const int cell = CardSuit(c) * 14 + ToInt(CardFace(c));
            Check(cell > 0 && cell < 64 && cell % 14 != 0);
            const int index = ToInt(GetValueIndex(c));
            Check(index >= 1 && index <= 16 && index != 14);
        } else {
            Check(GetValueIndex(c) == kNoValueIndex && rules.GetValue(c) == kNoValue);
            Check(ToInt(CardIdToLinearIndex(c)) < 0 || c < 0);
        }
    }

    // The table logic's cell conversions agree with the value indexes and stay in their
    // arrays.
    static CTableLogic logic;
    std::array<int, kCellsPerChair + 1> cells;
    std::array<int, kMaxValueCount + 1> values;
    cells.back() = 0x5EED;
    values.back() = 0x5EED;
    const int counted = logic.IdsToCells(a.data(), kHandSize, cells.data());
    Check(counted == CountCards(a) && cells.back() == 0x5EED);
    const int valued = logic.CellsToValues(cells.data(), values.data());
    Check(valued == counted && values.back() == 0x5EED);
    const ValueCounts expected = CountValueIndexes(a.data(), kHandSize);
    Check(std::equal(expected.begin(), expected.end(), values.begin()));
    PlayAnalysis viaLogic;
    Check(logic.AnalyzePlay(kHandSize, a.data(), viaLogic) == aa.kind &&
          viaLogic.keyValue == aa.keyValue);

    rules.CheckJokerHand(kHandSize, a.data());
    rules.IsSpecialStartHand(b.data(), kHandSize);

    // The beating-play search on short lists (it analyses every group of the hand).
    if (split <= 12 && rest <= 12) {
        PlayRecord found;
        rules.FindBeatingPlay(b.data(), static_cast<int>(rest), a.data(), static_cast<int>(split),
                              found);
    }

    // The round state's card operations with codes from outside.
    static CRoundState round = [] {
        CRoundState r;
        r.SetClock([] { return int64_t{1}; });
        r.StartRound();
        return r;
    }();
    const int seat = data[0] % 8 - 1; // -1..6
    round.ReleaseCards(seat, a.data(), kHandSize);
    round.AssignCards(seat, b.data(), kHandSize);
    std::array<CardId, kHandSize> hand;
    const int held = round.GetHand(seat < 0 ? 0 : seat, hand.data(), kHandSize);
    Check(held >= 0 && held <= kHandSize);
    for (int i = 0; i < held; ++i) {
        Check(IsValidCard(hand[static_cast<size_t>(i)]));
    }
    round.AnalyzeHand(kHandSize, a.data());
    return 0;
}
