// Drives a game table with random requests from random chairs, mixed with legal robot
// moves so that rounds run to their end, and checks the table's invariants after each.

#include "rules/TableLogic.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace krel;

namespace {

// A cursor over the fuzz input. Reads past the end give 0, so an operation cut short still
// completes, and the main loop stops at the next Empty() test. Short() takes the low byte first
// and keeps the sign: FF FF becomes -1.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool Empty() const { return pos >= size; }
    uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    int16_t Short() {
        uint16_t lo = Byte();
        uint16_t hi = Byte();
        return static_cast<int16_t>(lo | (hi << 8));
    }
};

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

std::vector<CardId> HandOf(const CTableLogic& t, int chair) {
    CardId hand[kHandSize];
    int n = t.GetChairCards(chair, hand, kHandSize);
    return std::vector<CardId>(hand, hand + n);
}

// Cards: every card held by one seat or released; the released ones are exactly the played.
// Points: won + on the table + in hands make 600 while the round runs.
void CheckInvariants(CTableLogic& t, int played, bool perSeat = true) {
    // Everything is recounted from the deck slots and then compared with what the table reports
    // and with the driver's own tally of played cards.
    const auto& deck = t.Round().m_Deck;
    Check(deck.size() == static_cast<size_t>(kCardCount));
    int held = 0;
    int released = 0;
    int handPoints = 0;
    int seatCounts[kSeatCount] = {};
    for (const auto& slot : deck) {
        if (slot.held == kSlotHeld) {
            // The owner has to be in range before it indexes seatCounts below.
            Check(slot.owner < kSeatCount);
            ++held;
            ++seatCounts[slot.owner];
            handPoints += CardPoints(slot.id);
        } else {
            Check(slot.held == kSlotReleased);
            ++released;
        }
    }
    Check(held + released == kCardCount);
    Check(released == played);
    for (int c = 0; c < kSeatCount && perSeat; ++c) {
        Check(seatCounts[c] == t.Round().CountHand(c));
    }
    int won = 0;
    for (int c = 0; c < kSeatCount; ++c) {
        won += t.GetChairPoints(c);
    }
    // Where the unplayed points sit depends on the phase. While the round runs, won, trick and
    // hand points are separate, such as 350 + 20 + 230 = 600. Once it is over the trick has no
    // share of its own, and after the hand points have moved they are already inside won, so
    // adding them would count them twice.
    if (!t.IsRoundOver()) {
        Check(won + t.GetTrickPoints() + handPoints == kTotalPoints);
        Check(t.IsValidChair(t.GetCurrentChair()));
    } else if (t.HandPointsMoved()) {
        Check(won == kTotalPoints);
    } else {
        Check(won + handPoints == kTotalPoints);
    }
}

// The chair's cards by value index, from one pass over the deck.
struct Groups {
    // Only the first count[v] entries of row v are set; the rest are uninitialised.
    CardId cards[kValueIndexCount][kHandSize];
    int count[kValueIndexCount] = {};
};

void GroupHand(const CTableLogic& t, int chair, Groups& g) {
    for (const auto& slot : t.Round().m_Deck) {
        if (slot.held == kSlotHeld && slot.owner == chair) {
            int v = ToInt(GetValueIndex(slot.id));
            g.cards[v][g.count[v]++] = slot.id;
        }
    }
}

// Leads with all cards of the lowest value; otherwise the smallest play of the table's size
// that beats it, then the smallest bomb that does; else nothing (a pass).
std::vector<CardId> RobotPlay(CTableLogic& t, int chair) {
    Groups g;
    GroupHand(t, chair, g);
    if (t.IsLeadTurn()) {
        for (int v = 1; v < kValueIndexCount; ++v) {
            if (g.count[v] > 0) {
                return std::vector<CardId>(g.cards[v], g.cards[v] + g.count[v]);
            }
        }
        return {};
    }
    CardId last[kHandSize];
    std::memcpy(last, t.GetLastPlayCards(), sizeof last);
    PlayAnalysis onTable;
    t.AnalyzePlay(kHandSize, last, onTable);
    int size = CountValid(last, kHandSize);
    // Tries the first k cards of value v against the table's play. The unused tail is filled with
    // -1 because the comparison reads kHandSize entries. Only a result above 0 counts, so an
    // undefined comparison (-2) is no win.
    auto beats = [&](int v, int k) {
        CardId cand[kHandSize];
        FillMinusOne(cand, kHandSize);
        std::copy(g.cards[v], g.cards[v] + k, cand);
        PlayAnalysis a;
        t.AnalyzePlay(k, cand, a);
        return t.ComparePlays(kHandSize, cand, a, last, onTable) > 0;
    };
    // With a pair of value index 5 on the table, size is 2 and the search starts at 6, taking
    // exactly two cards even from a larger group. Against a bomb this step is skipped, as only
    // another bomb can do.
    if (onTable.kind != KIND_BOMB) {
        for (int v = ToInt(onTable.keyValue) + 1; v < kValueIndexCount; ++v) {
            if (g.count[v] >= size && beats(v, size)) {
                return std::vector<CardId>(g.cards[v], g.cards[v] + size);
            }
        }
    }
    // Size is the outer loop, so four cards of a high value are tried before five of a low one.
    for (int k = 4; k <= 24; ++k) {
        for (int v = 1; v < kValueIndexCount; ++v) {
            if (g.count[v] >= k && beats(v, k)) {
                return std::vector<CardId>(g.cards[v], g.cards[v] + k);
            }
        }
    }
    return {};
}

// Owns the table and what it runs on. Members are initialised in declaration order, so clock and
// random must stay above env, and env above table. Each round goes through StartRound, then moves,
// then FinishRound; played restarts with each round while totals carries on.
struct Driver {
    ManualTableClock clock;
    LcgTableRandom random;
    TableEnv env{clock, random};
    CTableLogic table{env};
    int played = 0;
    std::array<int64_t, kSeatCount> totals{};

    explicit Driver(uint32_t seed) : clock(1500000000u + seed, 1000u + seed), random(seed) {
        for (int c = 0; c < kSeatCount; ++c) {
            TableUser u;
            u.userId = 10 + c;
            u.connectionKey = 20 + c;
            // The seats get different values from one seed: 0x1234 gives chair 0 0x1234, chair 1
            // 0x123 and chair 4 zero.
            u.seedA = static_cast<int>(seed >> (c * 4));
            table.SeatPlayer(c, u);
        }
    }

    // The order matters: the start record is fetched between StartGame and BeginBidding, and the
    // sides are announced last.
    void StartRound(uint32_t seed) {
        TableStartValues v;
        v.baseScoreValue = 1;
        int chair = -1;
        Check(table.StartGame(&chair, v) == 1);
        played = 0;
        // One start record is enough to leave the deal's mode (a server builds one per
        // chair).
        GAME_START_INFO rec;
        Check(table.GetGameStartInfo(&rec, sizeof rec, static_cast<int>(seed % 6), 0) == 1);
        Check(table.BeginBidding());
        table.AnnounceSides({0, 1, 0, 1, 0, 1});
    }

    void Accept(int chair, const std::vector<CardId>& cards, int rc) {
        (void)chair;
        // Only an accepted play releases cards. A refused one must leave the tally alone, or the
        // released count in CheckInvariants would no longer match.
        if (rc == kStepDone) {
            played += static_cast<int>(cards.size());
        }
    }

    void RobotStep() {
        int c = table.GetCurrentChair();
        // During the auction the current chair bids, and the bid's result is not checked since a
        // refusal is allowed.
        if (table.GetStateWord() & kStateAuction) {
            table.Bid(c, random.Next() % 3 == 0, random.Next() % 4);
            return;
        }
        auto cards = RobotPlay(table, c);
        if (cards.empty()) {
            // An empty choice is normally a legal pass; the only excuse for a refusal is that the
            // chair has the lead.
            Check(table.Pass(c) == kStepDone || table.IsLeadTurn());
            return;
        }
        int kind = table.KindForGroupSize(static_cast<int>(cards.size()));
        int rc = table.Play(c, cards.data(), static_cast<int>(cards.size()), kind);
        // Unlike the random plays, a robot's choice is meant to be legal, so a refusal is a
        // failure.
        Check(rc == kStepDone);
        Accept(c, cards, rc);
    }

    // Call it only once the round is over. Every chair must get a byte-identical result record,
    // and the table's running totals must equal the sums kept here. The table is then reset for
    // the next StartRound.
    void FinishRound() {
        GAME_RESULT_INFO first;
        Check(table.GetResultInfo(&first, sizeof first, 0) == 1);
        for (int c = 1; c < kSeatCount; ++c) {
            GAME_RESULT_INFO rec;
            Check(table.GetResultInfo(&rec, sizeof rec, c) == 1);
            Check(std::memcmp(&rec, &first, sizeof rec) == 0);
        }
        for (int c = 0; c < kSeatCount; ++c) {
            totals[static_cast<size_t>(c)] += first.nScores[c];
            Check(table.ScoreTotals()[static_cast<size_t>(c)] == totals[static_cast<size_t>(c)]);
        }
        table.ResetRound();
        clock.AdvanceMs(60000);
    }
};

// Indexed with a byte modulo 8, so the list must keep eight entries.
const int kKinds[] = {0, 1, 2, 4, 256, 16, 1024, -1};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    uint32_t seed = static_cast<uint32_t>(in.Byte()) | (static_cast<uint32_t>(in.Byte()) << 8);
    Driver d(seed);
    d.StartRound(seed);
    CheckInvariants(d.table, d.played);
    int rounds = 1;
    // Each pass decodes one operation, runs it and checks the table, for at most 80 operations.
    for (int op = 0; op < 80 && !in.Empty(); ++op) {
        CTableLogic& t = d.table;
        uint8_t code = in.Byte();
        int chair = static_cast<int>(in.Byte() % 9) - 1; // -1 .. 7
        switch (code % 8) {
        case 0:
            t.Bid(chair, in.Byte() & 1, in.Short());
            break;
        case 1: { // cards of the chair's own hand
            std::vector<CardId> cards;
            auto hand = t.IsValidChair(chair) ? HandOf(t, chair) : std::vector<CardId>{};
            int n = in.Byte() % 8;
            for (int i = 0; i < n && !hand.empty(); ++i) {
                // Picks may repeat, so the list can hold the same card twice.
                cards.push_back(hand[in.Byte() % hand.size()]);
            }
            int kind = kKinds[in.Byte() % 8];
            int rc = t.Play(chair, cards.data(), static_cast<int>(cards.size()), kind);
            d.Accept(chair, cards, rc);
            break;
        }
        case 2: { // any codes at all
            std::vector<CardId> cards;
            int n = in.Byte() % 70;
            for (int i = 0; i < n; ++i) {
                cards.push_back(in.Short());
            }
            int kind = kKinds[in.Byte() % 8];
            int rc = t.Play(chair, cards.data(), static_cast<int>(cards.size()), kind);
            d.Accept(chair, cards, rc);
            break;
        }
        case 3:
            t.Pass(chair);
            break;
        case 4: {
            GAME_TABLE_INFO rec;
            t.GetGameTableInfo(&rec, sizeof rec, chair, in.Byte() & 1);
            if (t.IsValidChair(chair) && (rec.nHandCards[0] != 0 || HandOf(t, chair).empty())) {
                auto hand = HandOf(t, chair);
                for (size_t i = 0; i < hand.size(); ++i) {
                    Check(rec.nHandCards[i] == hand[i]);
                }
            }
            break;
        }
        case 5: {
            uint8_t bits = in.Byte();
            std::array<int, kSeatCount> sides{};
            for (int c = 0; c < kSeatCount; ++c) {
                // Bit c is chair c's side: 0x2A gives 0, 1, 0, 1, 0, 1.
                sides[static_cast<size_t>(c)] = (bits >> c) & 1;
            }
            t.AnnounceSides(sides);
            break;
        }
        case 6:
        case 7: {
            int steps = 1 + in.Byte() % 24;
            // Robot moves stop as soon as the round ends, so that it can be settled below first.
            for (int s = 0; s < steps && !t.IsRoundOver(); ++s) {
                d.RobotStep();
            }
            break;
        }
        }
        // The per-seat recount runs on every eighth operation, starting with the first; the end of
        // a round always gets the full check.
        CheckInvariants(t, d.played, op % 8 == 0);
        if (t.IsRoundOver()) {
            CheckInvariants(t, d.played);
            d.FinishRound();
            // The count starts at 1, so the second finished round makes it 3 and ends the run.
            if (++rounds > 2) {
                break;
            }
            d.StartRound(seed);
            CheckInvariants(t, d.played);
        }
    }
    return 0;
}
