/*
 * Runs a team climbing-card round on the server, from the deal through the banker auction and the
 * tricks to the scores and the records sent out. The calls follow a fixed order: PrepareRound,
 * BeginBidding, Bid until the auction is done, then Play and Pass until DecideRoundEnd yields an
 * outcome, and state flags refuse a step made in the wrong phase. Deck, seats and trick history
 * live in m_round, while points, flags and the current chair are table fields, so sides and turns
 * must be kept in step in both. ScoreRound turns the stored outcome and the winner marks into
 * scores, and MakeFacts copies the state for the record fillers.
 */
#include "rules/TableLogic.h"

#include "platform/core/Profile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace krel {

namespace {

// Outcome texts (GBK).
const char kTextAll[] = "\xC8\xAB\xBF\xDB";      // 全扣
const char kTextSingle[] = "\xB5\xA5\xBF\xDB";   // 单扣
const char kTextThrow[] = "\xC5\xD7\xC5\xC6";    // 抛牌
const char kTextAllThrow[] = "\xC8\xAB\xC5\xD7"; // 全抛
const char kTextPlayer[] = "\xCF\xD0\xBC\xD2";   // 闲家

int ClampInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

} // namespace

CTableLogic::CTableLogic(TableEnv& env, int tableNumber)
    : CClimbTableBase(tableNumber, -1, 1, 6, 0, 0, 3, CardTableConfig{}, env),
      m_serverIniPath(GetServerIniPath()) {
    // The clock function holds this pointer, so m_round may use it only while this object stays
    // alive at the same address.
    m_round.SetClock([this] { return static_cast<int64_t>(m_env.clock.Seconds()); });
    // Reset does not list these two arrays, not even for a full reset, so the series scores that
    // ScoreRound adds up start from 0 here.
    m_lastRoundScores.fill(0);
    m_seriesScores.fill(0);
    // The qualified call names this class's Reset, which is also the version a virtual call would
    // reach while the constructor runs.
    CTableLogic::Reset(true);
}

CTableLogic::~CTableLogic() = default;

// ---------------------------------------------------------------------------------------
// The game's play analysis

PlayKind CTableLogic::AnalyzePlay(int n, const CardId* ids, PlayAnalysis& analysis) {
    // The krel:: prefix is needed: the bare name would find this member function again and recurse
    // without end.
    return krel::AnalyzePlay(n, ids, analysis);
}

int CTableLogic::ComparePlays(int n, const CardId* idsA, const PlayAnalysis& analysisA,
                              const CardId* idsB, const PlayAnalysis& analysisB) {
    return krel::ComparePlays(n, idsA, analysisA, idsB, analysisB);
}

int CTableLogic::CompareValues(int a, int b) const {
    return krel::CompareValues(ValueIndex{a}, ValueIndex{b});
}

int CTableLogic::CountPoints(int chair, const CardId* ids, int n) const {
    return krel::CountPoints(chair, ids, n);
}

// ---------------------------------------------------------------------------------------
// Resets and the start of a round

void CTableLogic::Reset(bool full) {
    // The base resets first, so the values set below win wherever both touch the same field.
    CClimbTableBase::Reset(full);
    m_round.Reset();
    m_gameOutcome = 0;
    m_showSeconds = 0;
    m_startChairCopy = 0;
    m_shownChairs = {-1, -1};
    m_outcomeText.clear();
    m_startPoints.fill(0);
    m_chairValues.fill(0);
    m_leaveRequestsLeft.fill(1);
    m_jokerHandFlag = 0;
    m_activePlayers = kSeatCount;
    m_geMing.fill(0);
    m_oppositeHead.fill(1);
    m_resultByChair2.fill(-1);
    m_mustPlay.fill(0);
    m_mustPlayEnded.fill(0);
    m_autoPlay.fill(0);
    m_leadOverride = 0;
    m_ownValues.fill(0);
    // The declared values start at 4, unlike the own values above, which start at 0.
    m_declaredValues.fill(4);
    if (full) {
        // A plain reset keeps the totals and the score history, so they carry on from round to
        // round until a full reset.
        m_scoreTotals.fill(0);
        for (auto& row : m_scoreHistory) {
            row.fill(0);
        }
    }
    m_trickWinner = -1;
    m_roundOver = false;
    m_roundOutcome = 0;
    m_handPointsMoved = false;
    std::fill(std::begin(m_bidsOfChair), std::end(m_bidsOfChair), 0);
}

// Sets up a new round: seeds the shuffle, lets m_round deal, then copies the chosen seat into the
// table's fields and clears what the last round left. The auction is not opened here; BeginBidding
// does that.
void CTableLogic::PrepareRound() {
    uint32_t a = 0;
    uint32_t b = 0;
    if (TableUser* p = m_players[0]) {
        a = static_cast<uint32_t>(p->seedA);
        b = static_cast<uint32_t>(p->seedB);
    }
    // The seed mixes the time with two numbers of the player in chair 0, or zeros when that chair
    // is empty. Time 5000 with seedA 7 and seedB 3 gives 5000 + 70 + 3 = 5073. It must be set
    // before StartRound for this deal to use it.
    m_round.SetShuffleSeed(static_cast<int32_t>(Now() + 10u * a + b));
    m_round.StartRound();
    // A replayed deal can change the current seat, so it has to be applied before the chair fields
    // below are copied from m_round.
    if (!m_testIniPath.empty()) {
        ApplyDealHarness();
    }
    m_dealStart = 0;
    m_dealerChair = m_round.m_chCurrentSeat;
    m_settledStartChair = m_round.m_chCurrentSeat;
    m_startChair = m_round.m_chCurrentSeat;
    // Read again for each round, so an edited ini value takes effect at the next deal. Zero and
    // negative values fall back to 25 seconds.
    int think =
        ReadProfileInt("FirstThrowTime", std::to_string(m_tableNumber), 25, m_serverIniPath);
    m_config.thinkSeconds = think > 0 ? think : 25;

    // Nothing of a previous round's play carries over.
    ClearLastPlay();
    m_trickPoints = 0;
    std::fill(std::begin(m_finishList), std::end(m_finishList), 0);
    m_finishCount = 0;
    m_playCount = 0;
    m_trickWinner = -1;
    m_gameOutcome = 0;
    m_activePlayers = kSeatCount;
    m_roundOver = false;
    m_roundOutcome = 0;
    m_handPointsMoved = false;
    m_auctionCount = 0;
    std::fill(std::begin(m_bidsOfChair), std::end(m_bidsOfChair), 0);
}

// Passes the dealt ids and the slot of the first card to the test hooks, and writes them back into
// the deck when a stored deal is being replayed. It works after dealing, on slots that already
// have owners.
void CTableLogic::ApplyDealHarness() {
    std::vector<DeckSlot>& deck = m_round.m_Deck;
    std::vector<int> ids;
    int first = 0;
    for (std::size_t i = 0; i < deck.size(); ++i) {
        ids.push_back(deck[i].id);
        if (deck[i].id == m_round.m_nFirstCard && deck[i].owner == m_round.m_nFirstCardSeat &&
            first == 0) {
            first = static_cast<int>(i);
        }
    }
    std::vector<int> replayed = ids;
    TestDeck(replayed);
    TestValue("First", first);
    if (!IsReplayingDeal()) {
        return;
    }
    // Only a whole deck again, and a first card inside it, replaces the deal.
    std::vector<int> a = ids;
    std::vector<int> b = replayed;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    // Comparing sorted copies shows that both lists hold the same ids equally often, in whatever
    // order. On a mismatch the fresh deal stays untouched.
    if (a != b || first < 0 || first >= static_cast<int>(deck.size())) {
        return;
    }
    // Only the ids change. Each slot keeps its owner, so a card's position in the replayed list
    // decides who holds it.
    for (std::size_t i = 0; i < deck.size(); ++i) {
        deck[i].id = replayed[i];
    }
    const DeckSlot& card = deck[static_cast<std::size_t>(first)];
    // The first card, its owner and the current and lead seats must agree, since the current seat
    // later opens the auction.
    m_round.m_nFirstCard = card.id;
    m_round.m_nFirstCardSeat = card.owner;
    m_round.m_chCurrentSeat = static_cast<int8_t>(card.owner);
    m_round.m_chLeadSeat = static_cast<int8_t>(card.owner);
}

// Loads each chair's running points from its start points; Reset sets those to 0.
int CTableLogic::OnRoundPrepared() {
    for (int c = 0; c < kSeatCount; ++c) {
        m_points[c] = m_startPoints[static_cast<size_t>(c)];
    }
    return 1;
}

void CTableLogic::UpdateRoundCount() {
    // The series count rises once per series, at its round number 1.
    if (m_roundNo == 1) {
        ++m_seriesCount;
    }
}

int CTableLogic::ChooseFirstChairFor(const void* record, int) {
    if (!record) {
        return 0;
    }
    int32_t chair = 0;
    // The chair is read from byte 580, so record must be at least 584 bytes long. Copying the
    // bytes avoids an unaligned read through an int pointer. A number that is no valid chair
    // becomes 0.
    std::memcpy(&chair, static_cast<const uint8_t*>(record) + 580, sizeof chair);
    return IsValidChair(chair) ? chair : 0;
}

int CTableLogic::GetStartChairFor(const void* record, int x) const {
    // The cast serves to call a non-const method; the version in this class writes no member.
    return const_cast<CTableLogic*>(this)->ChooseFirstChairFor(record, x);
}

int CTableLogic::GetCardsPerChair() const {
    // Rounds up, so the largest hand is counted: 100 cards with 3 kept back among 6 chairs give
    // (97 + 5) / 6 = 17. The chair count must not be 0.
    return (m_config.cardCount - m_config.keptBack + m_chairCount - 1) / m_chairCount;
}

bool CTableLogic::IsDeckComplete() const {
    int small = 0;
    int big = 0;
    for (const auto& r : m_cards) {
        // Each comparison adds 1 or 0. With a stride of 13 the two cells are 53 and 54, and both
        // must occur exactly three times; other cards are not checked.
        int cell = CellOf(r.id);
        small += cell == 4 * m_config.stride + 1;
        big += cell == 4 * m_config.stride + 2;
    }
    return small == 3 && big == 3;
}

// ---------------------------------------------------------------------------------------
// Records

GameRecordFacts CTableLogic::MakeFacts(int) const {
    // The facts are a copy, so a caller may change them without touching the table. SettleResult
    // relies on this and copies the wanted parts back itself. The chair argument plays no part.
    GameRecordFacts f;
    f.nChairCount = m_chairCount;
    f.nRoundNo = m_roundNo;
    f.nRoundCount = m_seriesCount;
    f.nStakeUnit = m_stakeUnit;
    f.nBaseScore = m_baseScore;
    f.nCurrentChair = GetCurrentChair();
    f.dwStatus = static_cast<uint32_t>(m_state);
    f.nDealerChair = m_dealerChair;
    f.nAuctionSeconds = m_auctionSeconds;
    f.nThinkSeconds = m_config.thinkSeconds;
    f.nAutoPlayLimit = m_config.autoPlayLimit;
    f.nAfterPlaySeconds = m_config.takeOverThinkSeconds;
    // The user flags cover kMaxChairs chairs, while the other per-chair values below cover
    // kSeatCount.
    for (int c = 0; c < kMaxChairs; ++c) {
        f.dwUserFlags[static_cast<size_t>(c)] = static_cast<uint32_t>(m_userFlags[c]);
    }
    f.nLastPlayKind = m_lastPlayKind;
    f.nShownSeats = {m_shownChairs[0], m_shownChairs[1]};
    f.nTrickPoints = m_trickPoints;
    for (int c = 0; c < kSeatCount; ++c) {
        size_t i = static_cast<size_t>(c);
        f.nChairPoints[i] = m_points[c];
        f.nChairValues[i] = m_chairValues[i];
        f.nLastScores[i] = m_lastRoundScores[i];
        f.nSeriesScores[i] = m_seriesScores[i];
        f.nExitRequestsLeft[i] = m_leaveRequestsLeft[i];
        f.bAutoPlay[i] = m_autoPlay[i];
        f.bGeMing[i] = m_geMing[i];
        f.bXuanDian[i] = m_xuanDian[i];
        f.bKaiDian[i] = m_kaiDian[i];
        f.bOppositeHead[i] = m_oppositeHead[i];
        f.bMustPlay[i] = m_mustPlay[i];
        f.bMustPlayStarted[i] = m_mustPlayStarted[i];
        f.bMustPlayEnded[i] = m_mustPlayEnded[i];
        f.nOwnValue2224[i] = m_ownValues[i];
        f.nKaiDianValue[i] = m_declaredValues[i];
        f.nTributeDue[i] = m_tributeDue[i];
        f.nReturnDue[i] = m_returnDue[i];
        f.nScoreTotals[i] = m_scoreTotals[i];
        f.nChairValues1928[i] = m_resultByChair2[i];
        f.nChairValues1976[i] = m_resultByChair[i];
        for (int r = 0; r < kScoreHistoryRounds; ++r) {
            f.nScoreHistory[i][static_cast<size_t>(r)] = m_scoreHistory[i][static_cast<size_t>(r)];
        }
    }
    f.nActivePlayers = m_activePlayers;
    f.nWinningBid = m_winningValue;
    f.nBottomCard = m_keptBack[0];
    f.szOutcome = m_outcomeText;
    f.nResultValue2176 = m_resultValue;
    for (size_t i = 0; i < m_resultValues.size(); ++i) {
        f.nResultValues2180[i] = m_resultValues[i];
    }
    return f;
}

// Returns 1 when the filler reports more than 0, else 0. Besides filling out, the call restarts
// m_showSeconds at 10.
int CTableLogic::GetGameTableInfo(void* out, int size, int chair, int withoutHand) {
    if (!out || size <= 0) {
        return 0;
    }
    m_showSeconds = 10;
    return FillGameTableInfo(out, static_cast<size_t>(size), MakeFacts(chair), m_round, chair,
                             withoutHand != 0) > 0
               ? 1
               : 0;
}

int CTableLogic::GetGameStartInfo(void* out, int size, int chair, int withoutHand) {
    if (!out || size <= 0) {
        return 0;
    }
    // This call changes the table as well as reporting it. The chair and auction time must be set
    // before MakeFacts, which copies both into the record.
    SetCurrentChair(m_round.m_chCurrentSeat);
    m_showSeconds = 10;
    m_auctionSeconds = 15;
    m_settledStartChair = m_round.m_chCurrentSeat;
    // OnAuctionBid reads this copy as the winning value when every chair passes.
    m_startChairCopy = m_settledStartChair;
    return FillGameStartInfo(out, static_cast<size_t>(size), MakeFacts(chair), m_round, chair,
                             withoutHand != 0) > 0
               ? 1
               : 0;
}

void CTableLogic::SettleResult(uint8_t* out, int size) {
    // The base writes its part of the buffer first, then the game's part goes on top.
    CClimbTableBase::SettleResult(out, size);
    GameRecordFacts f = MakeFacts(-1);
    FillGameResultPart(out, static_cast<size_t>(size), f, m_round, -1);
    GAME_RESULT_INFO r;
    // The buffer is copied into a real GAME_RESULT_INFO before its fields are used, so out must
    // hold at least that many bytes; size is not compared with it here.
    std::memcpy(&r, out, sizeof r);
    AddRoundScores(f, r);
    for (int c = 0; c < kSeatCount; ++c) {
        size_t i = static_cast<size_t>(c);
        // AddRoundScores worked on the local facts, so the new totals and history reach the table
        // only through this copy.
        m_scoreTotals[i] = f.nScoreTotals[i];
        for (size_t k = 0; k < kScoreHistoryRounds; ++k) {
            m_scoreHistory[i][k] = f.nScoreHistory[i][k];
        }
    }
}

void CTableLogic::FinishResultForChair(uint8_t* out, int size, int chair) {
    CClimbTableBase::FinishResultForChair(out, size, chair);
    // The facts are taken afresh, so a call made after SettleResult reports the totals that it
    // stored.
    FillGameResultPart(out, static_cast<size_t>(size), MakeFacts(chair), m_round, chair);
}

int CTableLogic::ScoreHistory(int chair, int round) const {
    // Rounds count from 1, so round 1 is index 0. A chair or round out of range reads as 0.
    if (!IsValidChair(chair) || round < 1 || round > kScoreHistoryRounds) {
        return 0;
    }
    return m_scoreHistory[static_cast<size_t>(chair)][static_cast<size_t>(round - 1)];
}

// ---------------------------------------------------------------------------------------
// Scoring

int CTableLogic::ScoreRound(void*, int, int* scores, int* stakes) {
    int outcome = m_gameOutcome;
    // A 单扣 or 全扣 left in the outcome fields by a decision that let the round go on is
    // not the round's result: only an outcome the decision returned is scored.
    if ((outcome == kOutcomeSingle || outcome == kOutcomeAll) && m_roundOutcome != outcome) {
        outcome = 0;
    }
    m_outcome = outcome;
    m_outcomeText =
        outcome == kOutcomeAll ? kTextAll : (outcome == kOutcomeSingle ? kTextSingle : "");
    // Without an outcome the caller's scores and stakes are left as they were passed, and the last
    // round scores stay too.
    if (outcome == 0) {
        return 0;
    }
    auto& seats = m_round.m_Seats;
    // The first seat marked as winner stands for its whole side in the test for the multiplier
    // below.
    int firstWinner = -1;
    for (int c = 0; c < kSeatCount; ++c) {
        if (seats[static_cast<size_t>(c)].byWinner) {
            firstWinner = c;
            break;
        }
    }
    int m = 1;
    if (firstWinner >= 0) {
        int side = seats[static_cast<size_t>(firstWinner)].bySide;
        int64_t sum = 0;
        for (int c = 0; c < kSeatCount; ++c) {
            if (seats[static_cast<size_t>(c)].bySide == side) {
                sum += m_points[c];
            }
        }
        // The factor doubles when the winning side holds all the card points, counted over each
        // chair of that side.
        m = sum == kTotalPoints ? 2 : 1;
    }
    int values[kSeatCount] = {};
    auto winner = [&](int c) { return seats[static_cast<size_t>(c)].byWinner != 0; };
    // Series mode 1 goes before the outcome branches and uses a fixed 10 or -10. Until the round
    // is marked as started the values stay 0.
    if (m_round.m_bySeriesMode == 1) {
        if (outcome == kOutcomeAll) {
            m_outcomeText = kTextAll;
        }
        if (m_round.m_byRoundStarted != 0) {
            for (int c = 0; c < kSeatCount; ++c) {
                values[c] = winner(c) ? 10 : -10;
            }
        }
    } else if (outcome == kOutcomeSingle) {
        for (int c = 0; c < kSeatCount; ++c) {
            values[c] = winner(c) ? m : -m;
        }
    } else if (outcome == kOutcomeAll) {
        for (int c = 0; c < kSeatCount; ++c) {
            // With all points on the winning side m is 2, so with a base score of 5 a winner gets
            // 2 x 2 x 5 = 20 and the others -20.
            values[c] = winner(c) ? 2 * m : -2 * m;
        }
    } else if (outcome == kOutcome2048) {
        m_outcomeText.clear();
    } else if (outcome == kOutcomeStartHands) {
        // The winner marks come from CheckStartHands here, so k is the number of chairs with a
        // special hand. The pay depends on k: one such hand earns 9 against -3 for each other
        // chair. Four set just the text and leave plus and minus at 0.
        int k = 0;
        for (int c = 0; c < kSeatCount; ++c) {
            k += winner(c);
        }
        int plus = 0;
        int minus = 0;
        if (k == 1) {
            plus = 9;
            minus = -3;
        } else if (k == 2) {
            plus = 3;
            minus = -6;
        } else if (k == 3) {
            plus = 3;
            minus = -9;
            m_outcomeText = kTextThrow;
        } else if (k == 4) {
            m_outcomeText = kTextAllThrow;
        }
        for (int c = 0; c < kSeatCount; ++c) {
            values[c] = winner(c) ? plus : minus;
        }
    } else if (outcome == kOutcome1024) {
        // The seat whose winner mark would choose the text is never named: the mark reads
        // as clear.
        m_outcomeText = kTextPlayer;
    }
    // The base score divides below, so it must not be 0. When the test fails, stakes is not
    // written at all.
    bool useStakes = m_allHave4 && m_stakeUnit != 0 && m_baseScore != 0;
    for (int c = 0; c < kSeatCount; ++c) {
        size_t i = static_cast<size_t>(c);
        scores[c] = ClampInt(int64_t{values[c]} * m_baseScore);
        m_lastRoundScores[i] = scores[c];
        m_seriesScores[i] = ClampInt(int64_t{m_seriesScores[i]} + scores[c]);
        if (useStakes) {
            // Multiplying in 64 bits before dividing keeps the precision and avoids overflow: a
            // score of 10 with stake unit 100 and base score 5 gives 1000 / 5 = 200.
            stakes[c] = ClampInt(int64_t{scores[c]} * m_stakeUnit / m_baseScore);
        }
    }
    return 0;
}

int CTableLogic::AwardPoints() {
    AwardTrickPoints();
    return 1;
}

int CTableLogic::AwardTrickPoints() {
    // Without a valid winner the points stay in the trick.
    if (!IsValidChair(m_trickWinner)) {
        return 0;
    }
    int moved = m_trickPoints;
    m_points[m_trickWinner] += moved;
    // Emptying the trick makes a second call move 0, so EndFor can safely follow an award already
    // made.
    m_trickPoints = 0;
    return moved;
}

int CTableLogic::CheckStartHands() {
    int any = 0;
    for (int c = 0; c < kSeatCount; ++c) {
        CardId hand[kHandSize];
        int n = m_round.GetHand(c, hand, kHandSize);
        if (m_round.m_Rules.IsSpecialStartHand(hand, n)) {
            // Each chair with a special hand is marked, not just the first, because ScoreRound
            // pays by the number of marks.
            m_round.m_Seats[static_cast<size_t>(c)].byWinner = 1;
            any = 1;
        }
    }
    if (!any) {
        return 0;
    }
    SetGameOutcome(kOutcomeStartHands);
    return kOutcomeStartHands;
}

void CTableLogic::SetGameOutcome(int outcome) {
    // ScoreRound reads m_gameOutcome and then overwrites m_outcome, so the two are set together
    // here.
    m_gameOutcome = outcome;
    m_outcome = outcome;
}

// ---------------------------------------------------------------------------------------
// Time-outs and modes

bool CTableLogic::IsPlaying() const {
    // In series mode 1 the table counts as playing even before the round has started, whatever the
    // base would answer.
    if (m_round.m_bySeriesMode == 1 && m_round.m_byRoundStarted == 0) {
        return true;
    }
    return CTableBase::IsPlaying();
}

// Answers with a chair number. During play the base decides; otherwise it is the first chair not
// ready once the time is up, or the chair passed in when there is none.
int CTableLogic::CheckTurnTimeout(int chair, int seconds) {
    if (m_state & kStatePlaying) {
        return CTableBase::CheckTurnTimeout(chair, seconds);
    }
    if (m_round.m_bySeriesMode == 1 && m_round.m_byRoundStarted == 0) {
        return chair;
    }
    // The state's age is in milliseconds, so 30 seconds become 30000, and exactly 30000 is not yet
    // late. The product is 64-bit so that a large limit cannot overflow.
    if (int64_t{Now() - m_stateTick} > int64_t{seconds} * 1000) {
        for (int c = 0; c < m_chairCount; ++c) {
            if ((m_chairTables[5][c] & kChairReady) == 0) {
                return c;
            }
        }
    }
    return chair;
}

int CTableLogic::IsWithinSecondsOfStart(int seconds) {
    if (m_round.m_bySeriesMode == 1 && m_round.m_byRoundStarted == 0) {
        return 1;
    }
    return CTableBase::IsWithinSecondsOfStart(seconds);
}

// ---------------------------------------------------------------------------------------
// Chairs, hands and turns

int CTableLogic::AssignBankerTeams() {
    // The banker plays alone on side 0 against all the others on side 1. The side is written to
    // the seat record and to m_team, which must agree. The return value is the number of sides.
    int banker = m_round.m_chCurrentSeat;
    for (int c = 0; c < kSeatCount; ++c) {
        int side = c == banker ? 0 : 1;
        m_round.m_Seats[static_cast<size_t>(c)].bySide = static_cast<uint8_t>(side);
        m_team[c] = side;
    }
    return 2;
}

void CTableLogic::AnnounceSides(const std::array<int, kSeatCount>& sides) {
    for (int c = 0; c < kSeatCount; ++c) {
        // Any nonzero entry means side 1. Both copies of the side are replaced, so the banker
        // split made by AssignBankerTeams no longer holds.
        int side = sides[static_cast<size_t>(c)] ? 1 : 0;
        m_round.m_Seats[static_cast<size_t>(c)].bySide = static_cast<uint8_t>(side);
        m_team[c] = side;
    }
}

bool CTableLogic::IsLeadTurn() const {
    // Without the beat flag there is no play to beat, so the chair leads; the override forces the
    // same answer.
    return m_leadOverride != 0 || (m_state & kStateBeat) == 0;
}

void CTableLogic::CountHands(std::array<int, kSeatCount>& counts) const {
    counts.fill(0);
    for (const auto& slot : m_round.m_Deck) {
        // Cards already played keep a slot in the deck, so the held mark has to be tested as well
        // as the owner.
        if (slot.held == kSlotHeld && slot.owner < kSeatCount) {
            ++counts[slot.owner];
        }
    }
}

int CTableLogic::NextActiveChair(int chair) const {
    if (!IsValidChair(chair)) {
        return -1;
    }
    // The hands are counted once for the whole walk instead of scanning the deck again for each
    // chair.
    std::array<int, kSeatCount> counts;
    CountHands(counts);
    int c = chair;
    // The walk goes through PrevChair, the direction of play, and reaches the starting chair last.
    // That chair is therefore returned when it alone still has cards, and -1 when none has.
    for (int step = 0; step < m_chairCount; ++step) {
        c = PrevChair(c);
        if (counts[static_cast<size_t>(c)] > 0 && !m_mustPlayEnded[static_cast<size_t>(c)]) {
            return c;
        }
    }
    return -1;
}

void CTableLogic::AdvanceToActiveChair() {
    int c = m_currentChair;
    if (!IsValidChair(c)) {
        return;
    }
    // Starts with the current chair itself, so a chair that still holds cards keeps the turn. If
    // nobody holds any, the current chair is unchanged.
    for (int step = 0; step < m_chairCount; ++step) {
        if (Holds(c)) {
            SetCurrentChair(c);
            return;
        }
        c = PrevChair(c);
    }
}

int CTableLogic::GetChairCards(int chair, CardId* out, int len) const {
    if (!IsValidChair(chair)) {
        // Even for an invalid chair the buffer is filled with -1, so the caller can read it
        // without testing the return value.
        FillMinusOne(out, len);
        return 0;
    }
    return m_round.GetHand(chair, out, len);
}

CardId CTableLogic::PickCardForChair(int chair) const {
    // The choice is simply the first held slot in deck order, without regard to the card's
    // strength.
    for (const auto& slot : m_round.m_Deck) {
        if (slot.held == kSlotHeld && slot.owner == chair) {
            return slot.id;
        }
    }
    return kNoCard;
}

bool CTableLogic::HeldByChair(int chair, CardId id) const {
    for (const auto& slot : m_round.m_Deck) {
        if (slot.id == id) {
            // The first slot with this id settles the answer, so an id must occur once in the
            // deck.
            return slot.held == kSlotHeld && slot.owner == chair;
        }
    }
    return false;
}

int CTableLogic::RemoveCards(int chair, const CardId* ids, int n) {
    // The clamp limits the count to 0..kHandSize, so a negative count releases nothing.
    m_round.ReleaseCards(chair, ids, std::clamp(n, 0, kHandSize));
    m_removeTick = Now();
    return 0;
}

int CTableLogic::RemoveChairRecords(int chair) {
    int removed = 0;
    // This works on the table's own records in m_cards and m_cells; the slots of m_round are not
    // touched.
    for (auto& r : m_cards) {
        if (r.owner != chair || r.status != kCardStatusHeld) {
            continue;
        }
        r.status = kCardStatusRemoved;
        int cell = CellOf(r.id);
        // The cell count goes down with each record taken, but not below 0, and a card without a
        // valid cell leaves the counts alone.
        if (IsValidChair(chair) && IsValidCell(cell) && m_cells[chair][cell] > 0) {
            --m_cells[chair][cell];
        }
        ++removed;
    }
    return removed;
}

int CTableLogic::NoteJokerPlay(int, const CardId* ids, int kind) {
    CardId play[kHandSize];
    FillMinusOne(play, kHandSize);
    // A non-null ids is read for the full kHandSize entries, so a shorter play must be padded to
    // that length. A null pointer stands for an empty play.
    for (int i = 0; i < kHandSize && ids; ++i) {
        play[i] = ids[i];
    }
    if (ToInt(m_round.AnalyzeHand(kHandSize, play)) == kind) {
        m_round.m_Rules.CheckJokerHand(kHandSize, play);
        m_jokerHandFlag = 1;
    }
    return 0;
}

int CTableLogic::KindForGroupSize(int size) const {
    if (size == 1) {
        return ToInt(KIND_SINGLE);
    }
    if (size == 2) {
        return ToInt(KIND_PAIR);
    }
    if (size == 3) {
        return ToInt(KIND_TRIPLE);
    }
    // Four cards or more of one value make a bomb; sizes below 1 give 0.
    return size >= 4 ? ToInt(KIND_BOMB) : 0;
}

PlayType CTableLogic::AnalyzeHand(const CardId* ids) {
    return m_round.AnalyzeHand(kHandSize, ids);
}

int CTableLogic::EnterPlayPhase() {
    // Play and Pass refuse while the auction flag is set, so it has to go as the play flag comes.
    ClearStateFlags(kStateAuction);
    SetStateFlags(kStatePlayPhase);
    return m_state;
}

int CTableLogic::LastHistoryChair() const {
    if (m_round.m_History.empty()) {
        return -1;
    }
    // Play stores the chair in the entry it appends, so this is the last chair that put cards down
    // in the current trick. NextTurn empties the history at the end of a trick, after which the
    // answer is -1.
    return m_round.m_History.back().Result();
}

// Moves the turn one chair on through PrevChair and detects the end of a trick. Passes leave no
// history entry, so once every other chair has passed, the walk comes back to the last player and
// the trick is over.
int CTableLogic::NextTurn(int& trickOver) {
    trickOver = 0;
    int last = LastHistoryChair();
    int c = m_currentChair;
    if (!IsValidChair(c)) {
        return -1;
    }
    std::array<int, kSeatCount> counts;
    CountHands(counts);
    // At most one round of the table. The trick's last player is tested before a chair
    // without cards is skipped: a trick whose last player has finished still ends there.
    for (int step = 0; step < m_chairCount; ++step) {
        c = PrevChair(c);
        if (c == last) {
            // With the history empty, the next trick has no last player until somebody leads.
            m_round.m_History.clear();
            trickOver = 1;
            // The last player leads the next trick, or the next active chair does if the last
            // player has run out of cards.
            SetCurrentChair(counts[static_cast<size_t>(c)] > 0 ? c : NextActiveChair(c));
            return m_currentChair;
        }
        if (counts[static_cast<size_t>(c)] > 0) {
            SetCurrentChair(c);
            return c;
        }
    }
    return -1;
}

int CTableLogic::HandPoints(int chair) const {
    CardId hand[kHandSize];
    // Counts the points in cards the chair still holds, as opposed to m_points, which are the
    // points it has won.
    int n = m_round.GetHand(chair, hand, kHandSize);
    return krel::CountPoints(chair, hand, n);
}

// ---------------------------------------------------------------------------------------
// The end of a round

int CTableLogic::OnChairFinished(int chair) {
    m_outcome = 0;
    // The cards must have been removed first: a chair that still holds any has not finished, and
    // nothing is recorded.
    if (!IsValidChair(chair) || Holds(chair)) {
        return 0;
    }
    SeatRecord& seat = m_round.m_Seats[static_cast<size_t>(chair)];
    if (seat.byFinished) {
        return 0; // a chair finishes once
    }
    // Places count from 0, so the first chair out gets 0. The place and the finished mark must be
    // stored before DecideRoundEnd, which rebuilds the finishing order from them.
    seat.byPlace = static_cast<uint8_t>(m_finishCount);
    ++m_finishCount;
    seat.byFinished = 1;
    int outcome = DecideRoundEnd();
    if (outcome) {
        m_round.NextTurn();
    }
    return outcome;
}

int CTableLogic::EndFor(int side, int outcome) {
    m_outcome = outcome;
    m_gameOutcome = outcome;
    for (auto& seat : m_round.m_Seats) {
        if (seat.bySide == side) {
            seat.byWinner = 1;
        }
    }
    // The open trick is credited after the winner is fixed, so its points count in the score
    // multiplier but not in the choice of side, unless the caller awarded them beforehand.
    AwardPoints();
    return outcome;
}

int CTableLogic::EndByPoints(int sideA) {
    int64_t a = 0;
    int64_t b = 0;
    for (int c = 0; c < kSeatCount; ++c) {
        (m_round.m_Seats[static_cast<size_t>(c)].bySide == sideA ? a : b) += m_points[c];
    }
    int sideB = sideA == 0 ? 1 : 0;
    // A tie goes to sideA, which DecideRoundEnd passes as the side of the first finisher: 250
    // against 250 is a win for it.
    return EndFor(a >= b ? sideA : sideB, kOutcomeSingle);
}

// Decides after each finisher whether the round ends. The numbered steps run in order and the
// first that applies ends it through EndFor or EndByPoints; 0 means play goes on. Side A is the
// side of the first finisher. A return of 0 can still leave kOutcomeSingle in the outcome fields,
// which is why ScoreRound compares them with m_roundOutcome.
int CTableLogic::DecideRoundEnd() {
    const auto& seats = m_round.m_Seats;
    int order[kSeatCount];
    std::fill(std::begin(order), std::end(order), -1);
    for (int c = 0; c < kSeatCount; ++c) {
        const SeatRecord& s = seats[static_cast<size_t>(c)];
        // order lists the chairs by finishing place, with -1 for places not yet taken.
        if (s.byFinished && s.byPlace < kSeatCount) {
            order[s.byPlace] = c;
        }
    }
    const int o0 = order[0], o1 = order[1], o2 = order[2], o3 = order[3], o4 = order[4];
    if (o0 < 0) {
        return 0; // 1
    }
    auto side = [&](int c) { return static_cast<int>(seats[static_cast<size_t>(c)].bySide); };
    const int sideA = side(o0);
    const int sideB = sideA == 0 ? 1 : 0;
    auto isA = [&](int c) { return side(c) == sideA; };
    auto pointsOfA = [&] {
        int64_t t = 0;
        for (int c = 0; c < kSeatCount; ++c) {
            if (isA(c)) {
                t += m_points[c];
            }
        }
        return t;
    };
    int nA = 0;
    int nB = 0;
    int lastB = -1;
    for (int k = 0; k < kSeatCount; ++k) {
        if (order[k] < 0) {
            continue;
        }
        if (isA(order[k])) {
            ++nA;
        } else {
            ++nB;
            // Ends as the latest finisher of side B, who may receive hand points in step 5.
            lastB = order[k];
        }
    }
    // F adds up the points of side B's chairs among the second to fourth finishers. Chairs of B
    // still playing are left out, whereas pointsOfA counts its whole side, finished or not.
    int64_t F = 0;
    auto test300 = [&]() -> int {
        int64_t T = pointsOfA();
        // The limits differ: side A wins with 300, side B needs more than 300, and the opponent
        // must have some points. T = 300 with F = 5 ends for A; F = 300 with T = 50 decides
        // nothing; F = 305 with T = 50 ends for B.
        if (T >= 300 && F > 0) {
            return EndFor(sideA, kOutcomeSingle);
        }
        if (F > 300 && T > 0) {
            return EndFor(sideB, kOutcomeSingle);
        }
        return 0;
    };
    auto stillPlaying = [&](int c) { return !seats[static_cast<size_t>(c)].byFinished; };
    auto lastOneOut = [&]() {
        // Points of the chair still playing go to the first finisher, the card points in its
        // hand to the fifth.
        m_outcome = m_gameOutcome = kOutcomeSingle;
        // The open trick is awarded first so that its points count in the comparison made by
        // EndByPoints.
        AwardPoints();
        for (int c = 0; c < kSeatCount; ++c) {
            if (stillPlaying(c)) {
                m_points[o0] += m_points[c];
                if (c != o0) {
                    m_points[c] = 0;
                }
                m_points[o4] += HandPoints(c);
                m_handPointsMoved = true;
            }
        }
        return EndByPoints(sideA);
    };

    // 2
    if (pointsOfA() == kTotalPoints) {
        return EndFor(sideA, kOutcomeAll);
    }
    // 3
    if (o1 >= 0 && !isA(o1)) {
        F = m_points[o1];
        if (F == kTotalPoints) {
            return EndFor(sideB, kOutcomeAll);
        }
        if (int r = test300()) {
            return r;
        }
    }
    // 4
    if (o2 >= 0) {
        if (!isA(o2)) {
            F += m_points[o2];
            if (F == kTotalPoints) {
                return EndFor(sideB, kOutcomeAll);
            }
        } else if (nA == 3 && o3 < 0) {
            // With no fourth finisher, three from side A means the first three places all went to
            // it.
            return EndFor(sideA, kOutcomeAll);
        }
        if (int r = test300()) {
            return r;
        }
    }
    // 5
    if (o3 >= 0) {
        if (!isA(o3)) {
            F += m_points[o3];
            // From the fourth finisher on, all the points in F bring kOutcomeSingle, where steps 3
            // and 4 gave kOutcomeAll.
            if (F == kTotalPoints) {
                return EndFor(sideB, kOutcomeSingle);
            }
        }
        if ((nA == 3 || nB == 3) && o4 < 0) {
            // Applies when three of the first four finishers share a side. Points won by the
            // chairs still playing go to the first finisher in either case, but the points left in
            // their hands go to dest. If three of side B are out and a remaining chair has won 40
            // and holds 15, the 40 go to o0 and the 15 to lastB.
            int dest = nA == 3 ? o0 : lastB;
            for (int c = 0; c < kSeatCount; ++c) {
                if (stillPlaying(c)) {
                    m_points[o0] += m_points[c];
                    m_points[c] = 0;
                }
            }
            for (int c = 0; c < kSeatCount; ++c) {
                if (stillPlaying(c) && dest >= 0) {
                    m_points[dest] += HandPoints(c);
                    m_handPointsMoved = true;
                }
            }
            // When side B's finished chair has no points, side A wins without a comparison of
            // totals.
            if (nA == 3 && F == 0) {
                return EndFor(sideA, kOutcomeSingle);
            }
            m_outcome = m_gameOutcome = kOutcomeSingle;
            // The trick is awarded before the sides are compared. The award inside EndFor then
            // finds the trick empty and adds nothing.
            AwardPoints();
            return EndByPoints(sideA);
        }
        if (int r = test300()) {
            return r;
        }
    }
    // 6
    if (o4 >= 0) {
        // With five chairs out the round cannot go on, so the points are shared out and compared.
        return lastOneOut();
    }
    // 7
    if (pointsOfA() == kTotalPoints) {
        return EndFor(sideA, kOutcomeSingle);
    }
    if (F == kTotalPoints) {
        return EndFor(sideB, kOutcomeSingle);
    }
    // 8
    if (o1 >= 0 && !isA(o1)) {
        // These fields are set before the tests below, so they keep kOutcomeSingle even if no test
        // ends the round.
        m_outcome = m_gameOutcome = kOutcomeSingle;
        // Here the first finisher's own points are tested, not those of the whole side.
        if (m_points[o0] >= 300 && m_points[o1] > 0) {
            return EndFor(sideA, kOutcomeSingle);
        }
        if (m_points[o1] > 300 && pointsOfA() > 0) {
            return EndFor(sideB, kOutcomeSingle);
        }
    }
    // 9
    if (o1 < 0 || o2 < 0) {
        return 0;
    }
    // 10
    if (side(o0) == side(o1) && side(o1) == side(o2)) {
        return EndFor(sideA, kOutcomeAll);
    }
    // 11
    m_outcome = m_gameOutcome = kOutcomeSingle;
    if (pointsOfA() >= 300 && F != 0) {
        return EndFor(sideA, kOutcomeSingle);
    }
    if (F > 300 && pointsOfA() != 0) {
        return EndFor(sideB, kOutcomeSingle);
    }
    // 12
    if (o3 < 0 && o4 < 0) {
        return 0;
    }
    // 13
    if (nA == 3 && F != 0) {
        return EndFor(sideA, kOutcomeSingle);
    }
    if (nB == 3 && pointsOfA() != 0) {
        return EndFor(sideB, kOutcomeSingle);
    }
    // 14
    if (o4 < 0) {
        return 0;
    }
    return lastOneOut();
}

// ---------------------------------------------------------------------------------------
// The banker auction

void CTableLogic::BeginAuction(int firstChair) {
    // OnAuctionBid ends the auction by these counters, so they must start from 0 each time.
    std::fill(std::begin(m_bidsOfChair), std::end(m_bidsOfChair), 0);
    CClimbTableBase::BeginAuction(firstChair);
}

// Returns 0 for a refused bid, which changes nothing, and 1 for an accepted one. done becomes 1
// when that bid closes the auction; the caller must then call EndAuction, as Bid does.
int CTableLogic::OnAuctionBid(const AuctionBid& bid, int& done) {
    done = 0;
    if ((m_state & kStateAuction) == 0 || m_roundOver || !IsValidChair(bid.chair) ||
        bid.chair != m_currentChair) {
        return 0; // out of turn, or no auction
    }
    // A pass is final: the chair is refused if it tries again and skipped when the next bidder is
    // sought.
    auto hasPassed = [&](int chair) {
        for (int i = 0; i < m_auctionCount; ++i) {
            if (m_auction[i].chair == chair && m_auction[i].passed) {
                return true;
            }
        }
        return false;
    };
    if (hasPassed(bid.chair)) {
        return 0;
    }
    AppendAuctionEntry(bid);
    if (!bid.passed) {
        ++m_bidsOfChair[bid.chair];
    }
    // A bid that reaches the threshold closes the auction at once, without asking the other
    // chairs.
    bool ends = !bid.passed && bid.value >= m_config.auctionThreshold;
    if (!ends) {
        int passes = 0;
        for (int i = 0; i < m_auctionCount; ++i) {
            passes += m_auction[i].passed ? 1 : 0;
        }
        // All chairs but one must have passed, and there must be an entry for each chair. At a
        // table of six, five opening passes are not enough, because the sixth chair may still bid;
        // one bid followed by five passes is.
        ends = passes >= m_chairCount - 1 && m_auctionCount >= m_chairCount;
    }
    int next = -1;
    if (!ends) {
        int c = m_currentChair;
        for (int step = 0; step < m_chairCount; ++step) {
            // The auction moves through NextChair, while play moves through PrevChair.
            c = NextChair(c);
            if (!hasPassed(c)) {
                next = c;
                break;
            }
        }
        // The entry table is full, nobody is left to bid, or the next bidder has made as many
        // bids as the table holds: the auction is over.
        ends = next < 0 || m_auctionCount >= kMaxAuctionEntries ||
               m_bidsOfChair[next] >= kMaxAuctionEntries;
    }
    if (!ends) {
        SetCurrentChair(next);
        return 1;
    }
    done = 1;
    // Reading backwards finds the latest bid. The winner is chosen by its position in the table,
    // not by comparing values, and its chair becomes the banker's seat.
    for (int i = m_auctionCount - 1; i >= 0; --i) {
        if (!m_auction[i].passed) {
            m_winningValue = m_auction[i].value;
            m_round.m_chCurrentSeat = static_cast<int8_t>(m_auction[i].chair);
            return 1;
        }
    }
    // Everybody passed: the first card's owner stays banker.
    m_winningValue = m_startChairCopy;
    return 1;
}

void CTableLogic::EndAuction() {
    EnterPlayPhase();
    // The seat was set by OnAuctionBid, or left as it was when everybody passed. The banker leads
    // the first trick, and the sides are drawn up around that seat.
    int banker = m_round.m_chCurrentSeat;
    m_startChair = banker;
    SetCurrentChair(banker);
    AssignBankerTeams();
}

// ---------------------------------------------------------------------------------------
// Driving a round

bool CTableLogic::BeginBidding() {
    // Bidding needs a dealt round that is still marked as dealing. Clearing that flag makes a
    // second call return false.
    if (m_roundOver || (m_state & kStateDealing) == 0 || (m_state & kStatePlaying) == 0) {
        return false;
    }
    ClearStateFlags(kStateDealing);
    BeginAuction(m_round.m_chCurrentSeat);
    return true;
}

int CTableLogic::Bid(int chair, bool pass, int value, AuctionStep* step) {
    if (m_roundOver || (m_state & kStateAuction) == 0) {
        return kStepWrongPhase;
    }
    if (chair != m_currentChair) {
        return kStepNotYourTurn;
    }
    int done = 0;
    if (!OnAuctionBid({chair, pass ? 1 : 0, value}, done)) {
        return kStepRefused;
    }
    if (done) {
        // This runs before step is filled, so at the end of the auction nextChair already names
        // the banker, who leads.
        EndAuction();
    }
    if (step) {
        step->done = done != 0;
        step->nextChair = m_currentChair;
        step->banker = m_round.m_chCurrentSeat;
        step->winningBid = m_winningValue;
    }
    return kStepDone;
}

void CTableLogic::EndRound(int outcome) {
    m_roundOver = true;
    // Records the outcome that really ended the round; ScoreRound checks the outcome fields
    // against it.
    m_roundOutcome = outcome;
    // With no current chair and the phase flags gone, Bid, Play and Pass all answer
    // kStepWrongPhase until the next round is prepared.
    SetCurrentChair(-1);
    ClearStateFlags(kStatePlaying | kStatePlayPhase | kStateBeat | kStateAuction | kStateDealing);
}

void CTableLogic::AfterTurn(PlayStep& step) {
    int over = 0;
    NextTurn(over);
    if (over) {
        step.trickOver = true;
        step.trickWinner = m_trickWinner;
        // The points are reported and moved before the last play and beat state are cleared.
        // trickPoints below is read afterwards and so shows the emptied trick.
        step.pointsWon = AwardTrickPoints();
        ClearLastPlay();
        // Without the beat flag the next chair leads freely, and Pass refuses until cards are
        // down.
        ClearBeatState();
    }
    step.trickPoints = m_trickPoints;
    step.nextChair = m_currentChair;
}

// Checks phase, turn and cards before anything moves, then takes the cards out of the hand,
// records the play and either ends the round or passes the turn on. A refusal before AcceptPlay
// leaves the table as it was.
int CTableLogic::Play(int chair, const CardId* ids, int n, int kind, PlayStep* step) {
    if (m_roundOver || (m_state & kStatePlayPhase) == 0 || (m_state & kStateAuction)) {
        return kStepWrongPhase;
    }
    if (!IsValidChair(chair) || chair != m_currentChair) {
        return kStepNotYourTurn;
    }
    if (!ids || n <= 0 || n > kHandSize) {
        return kStepBadCards;
    }
    CardId play[kCellsPerChair];
    // The places behind the n cards must be -1, because later steps read the array beyond n.
    FillMinusOne(play, kCellsPerChair);
    for (int i = 0; i < n; ++i) {
        if (!IsValidCard(ids[i])) {
            return kStepBadCards;
        }
        play[i] = ids[i];
    }
    // The same card listed twice would pass the holding test below both times, so repeats are
    // refused first.
    if (!AllDistinct(play, n)) {
        return kStepBadCards;
    }
    for (int i = 0; i < n; ++i) {
        if (!HeldByChair(chair, play[i])) {
            return kStepBadCards;
        }
    }
    CardId accepted[kCellsPerChair];
    if (!AcceptPlay(chair, play, n, kind, accepted)) {
        return kStepRefused;
    }

    // The cards must leave the hand before CountHand and Holds below, or a chair playing its last
    // cards would not be seen as finished.
    RemoveCards(chair, play, n);
    AddCardPoints(chair, play, n);
    PlayHistoryEntry entry;
    std::copy(play, play + kHandSize, entry.cards.begin());
    entry.nInfo = PlayHistoryEntry::MakeInfo(chair, 0);
    // AfterTurn finds the end of the trick from this entry, so it has to be added before the turn
    // moves.
    m_round.m_History.push_back(entry);
    SetLastPlay(chair, play, kind);
    // Each accepted play takes the trick over, so the last chair to play is the one that wins it.
    m_trickWinner = chair;
    MarkPlayOnTable();
    SeatRecord& seat = m_round.m_Seats[static_cast<size_t>(chair)];
    seat.byCardCount = static_cast<uint8_t>(m_round.CountHand(chair));

    PlayStep s;
    s.chair = chair;
    s.kind = kind;
    s.trickPoints = m_trickPoints;
    if (!Holds(chair)) {
        --m_activePlayers;
        s.finished = true;
        int outcome = OnChairFinished(chair);
        // Read after OnChairFinished, which assigns the place.
        s.place = seat.byPlace;
        if (outcome) {
            EndRound(outcome);
            s.outcome = outcome;
            // Ending the round may have awarded the trick, so the value stored above is out of
            // date. AfterTurn is skipped because no next turn follows.
            s.trickPoints = m_trickPoints;
            if (step) {
                *step = s;
            }
            return kStepDone;
        }
    }
    AfterTurn(s);
    if (step) {
        *step = s;
    }
    return kStepDone;
}

int CTableLogic::Pass(int chair, PlayStep* step) {
    if (m_roundOver || (m_state & kStatePlayPhase) == 0 || (m_state & kStateAuction)) {
        return kStepWrongPhase;
    }
    if (!IsValidChair(chair) || chair != m_currentChair) {
        return kStepNotYourTurn;
    }
    // The chair that leads a trick must play; a pass is possible only against cards on the table.
    if ((m_state & kStateBeat) == 0) {
        return kStepPassOnLead;
    }
    PlayStep s;
    s.chair = chair;
    // A pass adds nothing to the history, so the last player remains the one at whom the trick
    // ends.
    AfterTurn(s);
    if (step) {
        *step = s;
    }
    return kStepDone;
}

// ---------------------------------------------------------------------------------------
// Setters of the server's per-chair tables

void CTableLogic::SetShownChairs(int a, int b) {
    // An invalid chair is stored as -1, which stands for none; the two are checked separately.
    m_shownChairs = {IsValidChair(a) ? a : -1, IsValidChair(b) ? b : -1};
}

void CTableLogic::SetChairPoints(int chair, int points) {
    if (IsValidChair(chair)) {
        // Replaces the points instead of adding to them. DecideRoundEnd and ScoreRound sum this
        // same array.
        m_points[chair] = points;
    }
}

void CTableLogic::SetMustPlayEnded(int chair, bool on) {
    if (IsValidChair(chair)) {
        // A chair marked here is passed over by NextActiveChair even if it still has cards, though
        // NextTurn's ordinary walk does not look at the mark.
        m_mustPlayEnded[static_cast<size_t>(chair)] = on ? 1 : 0;
    }
}

void CTableLogic::SetTributeDue(int chair, int due) {
    if (IsValidChair(chair)) {
        m_tributeDue[static_cast<size_t>(chair)] = due;
    }
}

void CTableLogic::SetReturnDue(int chair, int due) {
    if (IsValidChair(chair)) {
        m_returnDue[static_cast<size_t>(chair)] = due;
    }
}

void CTableLogic::SetAutoPlay(int chair, bool on) {
    if (IsValidChair(chair)) {
        m_autoPlay[static_cast<size_t>(chair)] = on ? 1 : 0;
    }
}

// ---------------------------------------------------------------------------------------
// The server's search for cards that beat a play

int CTableLogic::SearchBeatingCards(CardId* cards, int n, CardId* out, const CardId* play) {
    // Looks for cards that beat play, moves them from cards to out and returns 1, or returns 0
    // with cards unchanged and out filled with -1. Whatever n is, cards must have kCellsPerChair
    // entries and a non-null play kHandSize; n is the room in out.
    if (!cards || !out || n <= 0) {
        return 0;
    }
    FillMinusOne(out, n);
    // Maps a card to a rank that can be compared: three is 3, ace 14, two 15, small joker 16, big
    // joker 17 and no card 0. Jokers are tested first because the remainder by 13 would give them
    // an ordinary face.
    auto strength = [](CardId id) {
        if (!IsValidCard(id)) {
            return 0;
        }
        int k = CardIndexInDeck(id);
        if (k == kSmallJokerIndex) {
            return 16;
        }
        if (k == kBigJokerIndex) {
            return 17;
        }
        int face = k % 13 + 1; // three 1 .. two 13
        return face == 13 ? 15 : face + 2;
    };
    // J counts the jokers in the play and Jb the big ones, W the twos, R all cards that are not
    // jokers, and low is the weakest of those.
    int J = 0, Jb = 0, W = 0, R = 0, low = INT_MAX;
    for (int i = 0; play && i < kHandSize; ++i) {
        int s = strength(play[i]);
        if (s == 0) {
            continue;
        }
        if (s >= 16) {
            ++J;
            Jb += s == 17;
            continue;
        }
        ++R;
        W += s == 15;
        low = std::min(low, s);
    }
    if (J + R == 0) {
        return 0;
    }
    const int Js = J - Jb;
    const bool many = m_activePlayers > 4;
    const bool allTwos = R == W && W > 0;
    // The number of big jokers needed to answer the play's jokers: one for a small joker and two
    // for a big one, so one of each needs three.
    const int jokerNeed = Js + 2 * Jb;
    // With more than four chairs active, plays with a big joker, with several jokers, or of twos
    // worth more than one card are given up at once.
    if (many && (J >= 2 || Jb > 0 || (allTwos && Js + W > 1))) {
        return 0;
    }
    int bigInHand = 0;
    int jokersInHand = 0;
    int twosInHand = 0;
    for (int i = 0; i < kCellsPerChair; ++i) {
        int s = strength(cards[i]);
        bigInHand += s == 17;
        jokersInHand += s >= 16;
        twosInHand += s == 15;
    }
    // Tests the hand before any attempt. Twos can be beaten only with jokers, one for each two on
    // top of those needed for the play's jokers.
    if (bigInHand < jokerNeed || (allTwos && jokersInHand < W + jokerNeed)) {
        return 0;
    }

    // One attempt works on a copy of the cards and commits only when it succeeds.
    struct Attempt {
        CardId left[kCellsPerChair];
        CardId taken[kCellsPerChair];
        int count = 0;
    };
    auto fresh = [&] {
        Attempt a;
        std::copy(cards, cards + kCellsPerChair, a.left);
        FillMinusOne(a.taken, kCellsPerChair);
        return a;
    };
    // Takes matching cards until this call has limit of them or the attempt holds want in total.
    // Since want is the total, successive calls top up the same attempt.
    auto take = [&](Attempt& a, int want, int limit, auto match) {
        int got = 0;
        for (int i = 0; i < kCellsPerChair && got < limit && a.count < want; ++i) {
            if (a.left[i] != kNoCard && match(strength(a.left[i]))) {
                a.taken[a.count++] = a.left[i];
                a.left[i] = kNoCard;
                ++got;
            }
        }
        return got;
    };
    auto commit = [&](const Attempt& a) {
        if (a.count > n) {
            return 0;
        }
        // Taken places in cards become kNoCard and the rest stay where they were, so the array is
        // not closed up.
        std::copy(a.left, a.left + kCellsPerChair, cards);
        std::copy(a.taken, a.taken + a.count, out);
        return 1;
    };
    auto takeBig = [&](Attempt& a) {
        int limit = many ? 1 : kCellsPerChair;
        // Works on a fresh attempt, whose count is 0, so reaching jokerNeed means that all the big
        // jokers were found within the limit.
        return take(a, jokerNeed, limit, [](int s) { return s == 17; }) == jokerNeed;
    };

    // A play of jokers alone is answered with big jokers alone.
    if (R == 0) {
        Attempt a = fresh();
        return takeBig(a) ? commit(a) : 0;
    }
    if (allTwos) {
        Attempt a = fresh();
        if (J > 0 && !takeBig(a)) {
            return 0;
        }
        // The big jokers for the play's own jokers are already in the attempt, so small jokers
        // fill the places of the twos. A pair of twos needs two small jokers, which the limit
        // allows with four or fewer chairs active.
        int want = W + jokerNeed;
        int limit = many ? (a.count == 0 ? 1 : 0) : kCellsPerChair;
        take(a, want, limit, [](int s) { return s == 16; });
        return a.count == want ? commit(a) : 0;
    }

    const int need = R + jokerNeed;
    // A single card can be beaten by anything up to the big joker; a group of one value goes up to
    // the twos.
    const int top = R + J == 1 ? 17 : 15;
    auto countOf = [&](int s) {
        int k = 0;
        for (int i = 0; i < kCellsPerChair; ++i) {
            k += strength(cards[i]) == s;
        }
        return k;
    };
    // Each pass tries all the strengths before the next begins: first groups of exactly R cards,
    // then smaller ones filled up with twos and jokers, then larger ones broken up. Against a pair
    // of fives, a hand with three sixes and two nines gives the nines, so the sixes stay together.
    for (int pass = 1; pass <= 3; ++pass) {
        for (int s = low + 1; s <= top; ++s) {
            Attempt a = fresh();
            if (J > 0 && !takeBig(a)) {
                return 0;
            }
            int have = countOf(s);
            auto isS = [s](int v) { return v == s; };
            if (pass == 1 && have == R) {
                take(a, need, kCellsPerChair, isS);
                return a.count == need ? commit(a) : 0;
            }
            // The sum is an estimate: at strength 15 the twos are counted twice, and big jokers
            // already taken are counted too. The real count is therefore checked after taking, and
            // a shortfall moves on to the next strength.
            if (pass == 2 && have < R && have + twosInHand + jokersInHand >= R) {
                take(a, need, kCellsPerChair, isS);
                take(a, need, many ? 2 : kCellsPerChair, [](int v) { return v == 15; });
                int jokerLimit = many ? 1 : kCellsPerChair;
                int got = take(a, need, jokerLimit, [](int v) { return v == 16; });
                // Small and big jokers share one limit, so those just taken are subtracted. Small
                // ones go first and save the big ones.
                take(a, need, jokerLimit - got, [](int v) { return v == 17; });
                if (a.count == need) {
                    return commit(a);
                }
                continue;
            }
            if (pass == 3 && have > R) {
                // take stops at need, so only R cards of the larger group are used and the others
                // stay in cards.
                take(a, need, kCellsPerChair, isS);
                return a.count == need ? commit(a) : 0;
            }
        }
    }
    return 0;
}

} // namespace krel
