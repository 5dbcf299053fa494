#pragma once

// CCardTableBase: the table base with cards. A deck of card records, per-chair counts of
// the held cards arranged in cells (suit x stride + value), the shuffle and the deal,
// kept-back cards, a face-up flip card, a banker auction, point cards and the points
// collected in the current trick.

#include "rules/CardId.h"
#include "rules/TableBase.h"

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace krel {

inline constexpr int kCellsPerChair = 64;
inline constexpr int kMaxKeptBack = 32;
inline constexpr int kMaxAuctionEntries = 32;
inline constexpr int kMaxValueCount = 17;
inline constexpr int kCardStatusAbsent = -999999;

// Option bits of the framework's auction.
inline constexpr int kOptionAuctionLowestWins = 0x200000;
inline constexpr int kOptionAuctionRoundOfBids = 0x100000;

// The 14 values of a card table after the framework's seven; the defaults are the ones
// every construction site of the game passes.
struct CardTableConfig {
    int cardCount = 324;
    int copies = 3; // cards of one cell in a complete deck
    int cardsPerDeck = 54;
    int keptBack = 0;
    int cellsPerChair = kCellsPerChair;
    int stride = 14; // cells per suit
    int valueCount = kMaxValueCount;
    std::array<int, 16> options{};
    int thinkSeconds = 25;
    int autoPlayLimit = INT_MAX;
    int takeOverThinkSeconds = 2;
    int auctionThreshold = 3;
    int auctionLowThreshold = 0;
    int defaultWinningValue = 0;
};

// One bid of the banker auction.
struct AuctionBid {
    int chair = -1;
    int passed = 0;
    int value = 0;
};

// One stored auction entry (28 bytes).
struct AuctionEntry {
    int32_t chair = -1;
    int32_t passed = 0;
    int32_t value = 0;
    int32_t unused[4] = {};
};
static_assert(sizeof(AuctionEntry) == 28);

// What an automatic play puts on the table.
struct AutoPlayRecord {
    int chair = -1;
    int mode = 0;
    int count = 0;
    CardId cards[kCellsPerChair];
    AutoPlayRecord() {
        for (auto& c : cards) {
            c = kNoCard;
        }
    }
};

// The card table's part of its table-information record, after the framework's 444 bytes.
struct CardTableInfoPart {
    int32_t options[16];
    int32_t thinkSeconds;
    int32_t autoPlayLimit;
    int32_t takeOverThinkSeconds;
    int32_t auctionThreshold;
    int32_t auctionLowThreshold;
    int32_t defaultWinningValue;
    int32_t keptBack[kMaxKeptBack];
    int32_t heldCards[kMaxChairs][kCellsPerChair];
    int32_t auctionCount;
    AuctionEntry auction[kMaxAuctionEntries];
    int32_t winningValue;
    int32_t dealStart;
    int32_t flipIndex;
    int32_t flipCard;
    int32_t trickPoints;
    int32_t secondCounts[kMaxChairs][kCellsPerChair];
    int32_t secondInts[kMaxChairs];
    int32_t lastCount;
    uint8_t reserved[52];
};
static_assert(sizeof(TableBaseInfo) + sizeof(CardTableInfoPart) == 5764);

class CCardTableBase : public CTableBase {
public:
    CCardTableBase(int tableNumber, int baseValue, int levelUnit, int chairCount, int optionBits,
                   int keptValue, int eventLimit, const CardTableConfig& config = CardTableConfig{},
                   TableEnv& env = DefaultTableEnv());
    ~CCardTableBase() override;

    void Reset(bool full) override;
    void PrepareRound() override;
    int GetTableInfoSize() const override { return 5764; }
    int GetTableInfo(void* out, int size, int chair, int x) override;
    int GetResultInfoSize() const override { return 580; }

    virtual int MakeAutoPlay(AutoPlayRecord& record);
    virtual int AssignBankerTeams();
    virtual int DealStartHook() { return 0; }
    virtual int GetFlipCardIndex() const { return m_config.cardCount / 2; }
    virtual CardId GetFlipCard() const;
    virtual int GetStartChair() const { return m_startChair; }
    virtual int GetStartChairFor(const void*, int) const { return m_startChair; }
    virtual bool IsLeadTurn() const { return (m_state & kStateBeat) == 0; }
    virtual int NextActiveChair(int chair) const;

    virtual void Shuffle();
    virtual void BuildCards(const std::vector<int>& ids);
    virtual int GetCardsPerChair() const;
    virtual int DealCards();
    virtual bool IsDeckComplete() const;

    // The deal harness, over the file named by SetTestIniPath (section "Card";
    // off while none is named). With "Made" non-zero TestDeck replaces the ids
    // by the fields of "Total" and TestValue reads its key; with "Made" 0
    // TestDeck records the ids into "Total" and TestValue writes its key.
    virtual void TestDeck(std::vector<int>& ids);
    virtual void TestValue(const char* key, int& value);
    void SetTestIniPath(std::string path) { m_testIniPath = std::move(path); }
    const std::string& GetTestIniPath() const { return m_testIniPath; }
    // True when the harness is on and replays.
    bool IsReplayingDeal() const;

    // Card records.
    virtual int FindRecord(CardId id) const;
    virtual CardId GetRecordId(int index) const;
    virtual int GetChairCardCount(int chair) const;
    virtual bool IsHeldBy(int chair, CardId id) const;
    virtual bool HoldsAll64(int chair, const CardId* ids) const;
    virtual bool HoldsAll(int chair, const CardId* ids, int n) const;
    virtual int GetChairCards(int chair, CardId* out, int len) const;
    virtual CardId PickCardForChair(int chair) const;
    virtual int GetOwner(CardId id) const;
    virtual int GetStatus(CardId id) const;
    virtual int SetStatus(CardId id, int value);
    virtual int SetOwner(CardId id, int value);
    virtual int MoveCard(CardId id, int chair);
    virtual int RemoveCards(int chair, const CardId* ids, int n);
    virtual int TakeFromChair(int chair, CardId id);
    virtual int GiveToChair(int chair, CardId id);
    virtual int TakeCountFromChair(int chair, CardId id);
    virtual int GiveCountToChair(int chair, CardId id);

    // Cells and values.
    virtual bool IsFlipCard(CardId id) const;
    virtual int IdsToCells(const CardId* ids, int n, int* cells) const;
    virtual int CellsToIds(const int* cells, const CardId* ids, int n, CardId* out) const;
    virtual int CollectCellCards(const int* counts, CardId* out, int chair) const;
    virtual CardId TakeCellCard(int chair, int cell);
    virtual CardId FindCellCard(int cell) const;
    virtual int CellOf(CardId id) const;
    virtual int CountNonEmptyCells(const int* cells) const;
    virtual int CountNonEmptyValues(const int* values) const;
    virtual int SumCells(const int* cells) const;
    virtual int CountCards(const int* values) const;
    virtual int FirstCell(const int* cells) const;
    virtual int FirstValue(const int* values) const;
    virtual int GetCardSuit(CardId) const { return 0; }
    virtual int GetCardValue(CardId id) const { return id + 1; }
    virtual bool SameIgnoringBits(int a, int b, int mask) const {
        return (a & ~mask) == (b & ~mask);
    }
    virtual void SetPlayPhase() { SetStateFlags(kStatePlayPhase); }
    virtual void AdvanceToActiveChair();
    virtual int SetLastPlay(int, const CardId*, int) { return 1; }
    virtual int ClearLastPlay() { return 1; }
    virtual int CountPoints(int chair, const CardId* ids, int n) const;
    // Trick points += CountPoints; returns 0.
    virtual int AddCardPoints(int chair, const CardId* ids, int n);
    virtual int CardPoints(CardId id) const;
    virtual int OnChairFinished(int chair);
    // Opens the auction: state bit 2, no entries, firstChair bids first.
    virtual void BeginAuction(int firstChair);
    // A bid of the current chair while the auction runs; 0 refuses it.
    virtual int OnAuctionBid(const AuctionBid& bid, int& done);
    virtual void EndAuction();
    virtual bool IsThinkTimeOver();
    virtual int AcceptPlay(int chair, const CardId* ids, int n, int kind, CardId* out);

    int GetTrickPoints() const { return m_trickPoints; }
    void SetTrickPoints(int points) { m_trickPoints = points; }
    int GetWinningValue() const { return m_winningValue; }
    int GetAuctionCount() const { return m_auctionCount; }
    const AuctionEntry* GetAuctionEntries() const { return m_auction; }
    int GetDealerChair() const { return m_dealerChair; }
    int GetSettledStartChair() const { return m_settledStartChair; }
    const CardTableConfig& Config() const { return m_config; }
    const std::vector<CardRecord>& CardRecords() const { return m_cards; }

protected:
    bool IsValidCell(int cell) const { return cell >= 0 && cell < kCellsPerChair; }
    int AppendAuctionEntry(const AuctionBid& bid);

    CardTableConfig m_config;
    int m_dealerChair = -1;
    int m_settledStartChair = -1;
    std::vector<CardRecord> m_cards;
    int m_cells[kMaxChairs][kCellsPerChair] = {};
    CardId m_keptBack[kMaxKeptBack];
    int m_auctionCount = 0;
    AuctionEntry m_auction[kMaxAuctionEntries];
    int m_winningValue = 0;
    int m_dealStart = 0;
    int m_flipIndex = -1;
    CardId m_flipCard = kNoCard;
    int m_trickPoints = 0;
    int m_secondCounts[kMaxChairs][kCellsPerChair] = {};
    int m_secondInts[kMaxChairs] = {};
    uint32_t m_removeTick = 0;
    std::string m_testIniPath;
    int m_lastCount = 0;
};

} // namespace krel
