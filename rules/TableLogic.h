#pragma once

// CTableLogic: the game's rules class. It holds the round's cards in a CRoundState, judges
// plays (bomb, single, pair or triple), compares them with the game's joker sizes, counts
// the point cards, runs the banker auction, decides when a round ends and which side wins
// with 单扣 or 全扣, scores the round and fills the three game records.
//
// The client uses AnalyzePlay, ComparePlays, GetValueIndex and AddCardPoints with the trick
// points. A server drives a whole round through the operations under "Driving a round":
// requests from chairs go in, each answers with a code and a step record that says what
// happened, and the records for each chair come out of the three fillers.

#include "rules/ClimbTableBase.h"
#include "rules/GameRecords.h"
#include "rules/PlayAnalysis.h"
#include "rules/RoundState.h"

#include <array>
#include <string>

namespace krel {

// Outcomes of the game.
inline constexpr int kOutcomeSingle = 256; // 单扣
inline constexpr int kOutcomeAll = 512;    // 全扣
inline constexpr int kOutcome1024 = 1024;  // set by the server
inline constexpr int kOutcome2048 = 2048;  // set by the server
inline constexpr int kOutcomeStartHands = 4096;

// The game's state bits besides the framework's.
inline constexpr int kStateGamePlaying = kStatePlaying | kStateDealing; // 0x40001

// Answers of the driving operations.
inline constexpr int kStepDone = 1;
inline constexpr int kStepNotYourTurn = -1; // the request's chair is not the current one
inline constexpr int kStepWrongPhase = -2;  // no auction / no play phase / round over
inline constexpr int kStepBadCards = -3;    // empty, invalid, repeated or not held codes
inline constexpr int kStepRefused = -4;     // the rules refuse the play or the bid
inline constexpr int kStepPassOnLead = -5;  // a leader cannot pass

inline constexpr int kTotalPoints = 600;

// What one accepted bid did.
struct AuctionStep {
    bool done = false; // the auction is over
    int nextChair = -1;
    int banker = -1;
    int winningBid = 0;
};

// What one accepted play or pass did.
struct PlayStep {
    int chair = -1;
    int kind = 0;          // of the play; 0 for a pass
    int trickPoints = 0;   // on the table after the play
    bool finished = false; // the chair played its last card
    int place = -1;        // its finishing place when finished
    bool trickOver = false;
    int trickWinner = -1; // when the trick is over
    int pointsWon = 0;    // moved to the trick winner
    int outcome = 0;      // 256 or 512 when the round ended, else 0
    int nextChair = -1;   // whose turn it is now (-1 when the round ended)
};

class CTableLogic : public CClimbTableBase {
public:
    // The fixed configuration of every construction site: table number -1 unless a server
    // gives its own, base value -1, level unit 1, 6 chairs, 324 cards and the rest of the
    // card table's defaults.
    explicit CTableLogic(TableEnv& env = DefaultTableEnv(), int tableNumber = -1);
    ~CTableLogic() override;

    // The game's play analysis (what the client calls).
    PlayKind AnalyzePlay(int n, const CardId* ids, PlayAnalysis& analysis) override;
    int ComparePlays(int n, const CardId* idsA, const PlayAnalysis& analysisA, const CardId* idsB,
                     const PlayAnalysis& analysisB) override;
    ValueIndex GetValueIndex(CardId id) const { return krel::GetValueIndex(id); }
    int GetBombSize(const CardId* ids, int n) const { return krel::GetBombSize(ids, n); }
    int CompareValues(int a, int b) const override;
    int CardPoints(CardId id) const override { return krel::CardPoints(id); }
    int CountPoints(int chair, const CardId* ids, int n) const override;

    // Replaced operations.
    void Reset(bool full) override;
    void PrepareRound() override;
    int OnRoundPrepared() override;
    // Records the round's deal (the deck in dealing order and the first
    // card's place in it) or replays one, through the deal harness.
    void ApplyDealHarness();
    int GetGameTableInfoSize() const override { return kGameTableInfoSize; }
    int GetGameTableInfo(void* out, int size, int chair, int withoutHand) override;
    int GetGameStartInfoSize() const override { return kGameStartInfoSize; }
    int GetGameStartInfo(void* out, int size, int chair, int withoutHand) override;
    int GetResultInfoSize() const override { return kGameResultInfoSize; }
    int AssignTeams() override { return 1; }
    void UpdateRoundCount() override;
    int ChooseFirstChair() override { return m_round.m_chCurrentSeat; }
    int GetStartChair() const override { return m_round.m_chCurrentSeat; }
    int ChooseFirstChairFor(const void* record, int x) override;
    int GetStartChairFor(const void* record, int x) const override;
    void SetPlayingState() override { SetStateFlags(kStateGamePlaying); }
    int AwardPoints() override;
    int ScoreRound(void* record, int x, int* scores, int* stakes) override;
    bool IsPlaying() const override;
    int CheckTurnTimeout(int chair, int seconds) override;
    int TeamRelation(int a, int b, int c) const override { return a == b ? Negate(c) : 0; }
    int IsWithinSecondsOfStart(int seconds) override;
    int AssignBankerTeams() override;
    bool IsLeadTurn() const override;
    int NextActiveChair(int chair) const override;
    void Shuffle() override {}
    int DealCards() override { return 0; }
    int GetCardsPerChair() const override;
    bool IsDeckComplete() const override;
    int GetChairCards(int chair, CardId* out, int len) const override;
    CardId PickCardForChair(int chair) const override;
    int RemoveCards(int chair, const CardId* ids, int n) override;
    int GetCardSuit(CardId id) const override { return CardSuit(id); }
    int GetCardValue(CardId id) const override { return ToInt(CardFace(id)); }
    void AdvanceToActiveChair() override;
    virtual int NoteJokerPlay(int x, const CardId* ids, int kind);
    int OnChairFinished(int chair) override;
    void BeginAuction(int firstChair) override;
    int OnAuctionBid(const AuctionBid& bid, int& done) override;
    void EndAuction() override;
    int NextTurn(int& trickOver) override;
    int AwardTrickPoints() override;
    void ClearLastPlayAndWilds() override {}

    // New operations.
    virtual int CheckStartHands();
    virtual int RemoveChairRecords(int chair);
    virtual int SearchBeatingCards(CardId* cards, int n, CardId* out, const CardId* play);
    virtual int KindForGroupSize(int size) const;
    virtual PlayType AnalyzeHand(const CardId* ids);
    virtual int EnterPlayPhase();

    // Driving a round. After StartGame (which deals), BeginBidding opens the auction at the
    // first card's owner; Bid takes the bids; when the auction is done the banker leads and
    // Play and Pass take the turns until a step reports the round's outcome. Every request
    // is checked against the chair whose turn it is before the rules look at it.
    // Opens the auction once the deal stands (state bit 0x40000); false otherwise.
    bool BeginBidding();
    int Bid(int chair, bool pass, int value, AuctionStep* step = nullptr);
    int Play(int chair, const CardId* ids, int n, int kind, PlayStep* step = nullptr);
    int Pass(int chair, PlayStep* step = nullptr);
    // Writes the six sides (0 or 1) into the seat records, as the server announces them.
    void AnnounceSides(const std::array<int, kSeatCount>& sides);
    bool IsRoundOver() const { return m_roundOver; }
    // The outcome the round ended with (0 while it goes on).
    int GetRoundOutcome() const { return m_roundOutcome; }

    // State the server and the tests read.
    CRoundState& Round() { return m_round; }
    const CRoundState& Round() const { return m_round; }
    int GetGameOutcome() const { return m_gameOutcome; }
    void SetGameOutcome(int outcome);
    const std::string& GetOutcomeText() const { return m_outcomeText; }
    int GetTrickWinner() const { return m_trickWinner; }
    void SetTrickWinner(int chair) { m_trickWinner = IsValidChair(chair) ? chair : -1; }
    int GetActivePlayers() const { return m_activePlayers; }
    int GetJokerHandFlag() const { return m_jokerHandFlag; }
    int GetStartChairCopy() const { return m_startChairCopy; }
    int GetShowSeconds() const { return m_showSeconds; }
    int GetAuctionSeconds() const { return m_auctionSeconds; }
    bool HandPointsMoved() const { return m_handPointsMoved; }
    const std::array<int, kSeatCount>& LastRoundScores() const { return m_lastRoundScores; }
    const std::array<int, kSeatCount>& SeriesScores() const { return m_seriesScores; }
    const std::array<int, kSeatCount>& ScoreTotals() const { return m_scoreTotals; }
    int ScoreHistory(int chair, int round) const;
    void SetStartPoints(const std::array<int, kSeatCount>& points) { m_startPoints = points; }
    void SetShownChairs(int a, int b);
    void SetChairPoints(int chair, int points);
    void SetLeadOverride(bool on) { m_leadOverride = on ? 1 : 0; }
    void SetMustPlayEnded(int chair, bool on);
    void SetTributeDue(int chair, int due);
    void SetReturnDue(int chair, int due);
    void SetAutoPlay(int chair, bool on);
    // The server ini whose section "FirstThrowTime" gives the think seconds per table.
    void SetServerIniPath(std::string path) { m_serverIniPath = std::move(path); }
    int GetThinkSeconds() const { return m_config.thinkSeconds; }
    int GetWinningBid() const { return m_winningValue; }

protected:
    void SettleResult(uint8_t* out, int size) override;
    void FinishResultForChair(uint8_t* out, int size, int chair) override;
    // The round's end by the finishing order (256, 512 or 0 while it goes on).
    int DecideRoundEnd();
    int EndFor(int side, int outcome);
    int EndByPoints(int sideA);
    GameRecordFacts MakeFacts(int chair) const;
    bool Holds(int chair) const { return IsValidChair(chair) && m_round.CountHand(chair) > 0; }
    int HandPoints(int chair) const;
    void CountHands(std::array<int, kSeatCount>& counts) const;
    int LastHistoryChair() const;
    void EndRound(int outcome);
    void AfterTurn(PlayStep& step);
    bool HeldByChair(int chair, CardId id) const;

    CRoundState m_round;
    std::array<int, kSeatCount> m_tributeDue{};
    std::array<int, kSeatCount> m_returnDue{};
    int m_gameOutcome = 0;
    int m_showSeconds = 0;
    int m_auctionSeconds = 15;
    int m_startChairCopy = 0;
    std::array<int, 2> m_shownChairs{-1, -1};
    std::string m_outcomeText;
    std::array<int, kSeatCount> m_startPoints{};
    std::array<int, kSeatCount> m_chairValues{};
    std::array<int, kSeatCount> m_lastRoundScores{};
    std::array<int, kSeatCount> m_seriesScores{};
    std::array<int, kSeatCount> m_leaveRequestsLeft{};
    int m_trickWinner = -1;
    int m_jokerHandFlag = 0;
    int m_activePlayers = 6;
    std::array<int, kSeatCount> m_geMing{};
    std::array<int, kSeatCount> m_kaiDian{};
    std::array<int, kSeatCount> m_xuanDian{};
    std::array<int, kSeatCount> m_resultByChair{};
    std::array<int, kSeatCount> m_oppositeHead{};
    std::array<int, kSeatCount> m_resultByChair2{};
    std::array<int, kSeatCount> m_mustPlay{};
    std::array<int, kSeatCount> m_mustPlayStarted{};
    std::array<int, kSeatCount> m_mustPlayEnded{};
    std::array<int, kSeatCount> m_autoPlay{};
    int m_leadOverride = 0;
    int m_resultValue = 0;
    std::array<int, 7> m_resultValues{};
    std::array<int, kSeatCount> m_ownValues{};
    std::array<int, kSeatCount> m_declaredValues{};
    std::array<int, kSeatCount> m_scoreTotals{};
    std::array<std::array<int, kScoreHistoryRounds>, kSeatCount> m_scoreHistory{};

    std::string m_serverIniPath;
    bool m_roundOver = false;
    int m_roundOutcome = 0;
    bool m_handPointsMoved = false;
    int m_bidsOfChair[kSeatCount] = {};
};

} // namespace krel
