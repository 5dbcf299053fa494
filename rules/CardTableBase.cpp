/*
 * Keeps the deck, the hands and the auction of one card table. Cards are tracked twice: m_cards
 * holds status and owner in deck order, and m_cells counts a chair's cards by suit and value.
 * Dealing, moving and removing update both, because some questions are answered from the records
 * and others, such as whether a chair still has cards, from the counts. PrepareRound shuffles and
 * deals; an auction, opened by BeginAuction and closed by EndAuction, settles the start chair and
 * with it the teams.
 */
#include "rules/CardTableBase.h"

#include "base/Utilities.h"
#include "platform/core/Profile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace krel {

namespace {

// Bounds the settings once so that later code can use them unchecked: keptBack must fit m_keptBack
// and the deck, and stride divides in IsDeckComplete. cardCount is corrected first because the
// limit of keptBack depends on it.
CardTableConfig Sanitised(CardTableConfig c) {
    c.cardCount = std::max(c.cardCount, 0);
    c.keptBack = std::clamp(c.keptBack, 0, std::min(kMaxKeptBack, c.cardCount));
    c.cellsPerChair = kCellsPerChair;
    c.stride = std::max(c.stride, 1);
    c.valueCount = std::clamp(c.valueCount, 1, kMaxValueCount);
    c.copies = std::max(c.copies, 0);
    return c;
}

} // namespace

CCardTableBase::CCardTableBase(int tableNumber, int baseValue, int levelUnit, int chairCount,
                               int optionBits, int keptValue, int eventLimit,
                               const CardTableConfig& config, TableEnv& env)
    : CTableBase(tableNumber, baseValue, levelUnit, chairCount, optionBits, keptValue, eventLimit,
                 env),
      m_config(Sanitised(config)) {
    // Runs after m_config is set, since Reset reads the default winning value from it. The
    // qualified name shows that no derived Reset runs during construction.
    CCardTableBase::Reset(true);
}

CCardTableBase::~CCardTableBase() = default;

void CCardTableBase::Reset(bool full) {
    CTableBase::Reset(full);
    // The dealer and the settled start chair survive a reset that is not full, so they carry over
    // to the next round.
    if (full) {
        m_dealerChair = -1;
        m_settledStartChair = -1;
    }
    m_cards.clear();
    std::memset(m_cells, 0, sizeof m_cells);
    std::fill(std::begin(m_keptBack), std::end(m_keptBack), kNoCard);
    m_auctionCount = 0;
    std::fill(std::begin(m_auction), std::end(m_auction), AuctionEntry{});
    m_winningValue = m_config.defaultWinningValue;
    m_dealStart = 0;
    m_flipIndex = -1;
    m_flipCard = kNoCard;
    m_trickPoints = 0;
    std::memset(m_secondCounts, 0, sizeof m_secondCounts);
    std::memset(m_secondInts, 0, sizeof m_secondInts);
    m_removeTick = 0;
    m_lastCount = 0;
}

// ---------------------------------------------------------------------------------------
// Round preparation and the deal

void CCardTableBase::PrepareRound() {
    // The order matters. The shuffle creates the records that the deal hands out, DealCards reads
    // both m_dealStart and m_dealerChair, and GetFlipCard looks up the index stored just before
    // it.
    Shuffle();
    m_startChair = ChooseFirstChair();
    m_dealStart = DealStartHook();
    m_dealerChair = ChooseFirstChair();
    DealCards();
    m_flipIndex = GetFlipCardIndex();
    m_flipCard = GetFlipCard();
    m_settledStartChair = GetStartChair();
}

CardId CCardTableBase::GetFlipCard() const {
    return GetRecordId(m_flipIndex);
}

int CCardTableBase::MakeAutoPlay(AutoPlayRecord&) {
    return 1;
}

// The start chair plays alone against the others: with four chairs and start chair 2 the teams are
// 1, 1, 0, 1.
int CCardTableBase::AssignBankerTeams() {
    for (int c = 0; c < m_chairCount; ++c) {
        m_team[c] = c == m_startChair ? 0 : 1;
    }
    return 2;
}

// Follows PrevChair, the direction in which cards are dealt and bids pass on. The search begins
// beside chair, which itself comes up last, and gives -1 when nobody has cards.
int CCardTableBase::NextActiveChair(int chair) const {
    if (!IsValidChair(chair)) {
        return -1;
    }
    int c = chair;
    for (int step = 0; step < m_chairCount; ++step) {
        c = PrevChair(c);
        if (GetChairCardCount(c) > 0) {
            return c;
        }
    }
    return -1;
}

void CCardTableBase::Shuffle() {
    int seed = 0;
    if (TableUser* p = m_players[0]) {
        // Added as unsigned so that a large sum wraps around instead of overflowing a signed int.
        seed = static_cast<int>(static_cast<unsigned>(p->seedA) + static_cast<unsigned>(p->seedB));
    }
    std::vector<int> ids;
    ShuffleIndexes(m_env, ids, m_config.cardCount, seed);
    if (!m_testIniPath.empty()) {
        // A replayed deal is taken only when it is a whole deck again.
        std::vector<int> replayed = ids;
        TestDeck(replayed);
        // Sorted, a whole deck reads 0, 1, 2 and so on. 2, 0, 3, 1 passes; 2, 0, 2, 1 sorts to 0,
        // 1, 2, 2 and fails at the last place. TestDeck works on a copy, so after a failure the
        // shuffled order is still there to be used.
        std::vector<int> sorted = replayed;
        std::sort(sorted.begin(), sorted.end());
        bool whole = sorted.size() == ids.size();
        for (std::size_t i = 0; whole && i < sorted.size(); ++i) {
            whole = sorted[i] == static_cast<int>(i);
        }
        if (whole) {
            ids = std::move(replayed);
        }
    }
    BuildCards(ids);
}

bool CCardTableBase::IsReplayingDeal() const {
    return !m_testIniPath.empty() && ReadProfileInt("Card", "Made", 0, m_testIniPath) != 0;
}

// Replays the deck order from the ini file when its Made entry is non-zero, and otherwise records
// the current order as numbers separated by bars, such as 2|0|1|. A short record replaces just the
// front: 1|0| over 2, 0, 1 gives 1, 0, 1, which Shuffle then rejects.
void CCardTableBase::TestDeck(std::vector<int>& ids) {
    if (m_testIniPath.empty()) {
        return;
    }
    if (IsReplayingDeal()) {
        std::string total = ReadProfileString("Card", "Total", "", m_testIniPath, 4096);
        std::vector<char*> fields(514);
        const int n = SplitFields(total.data(), fields.data(), 514, nullptr);
        const int count = std::min<int>(n, static_cast<int>(ids.size()));
        for (int i = 0; i < count; ++i) {
            if (*fields[static_cast<std::size_t>(i)] == '\0') {
                break; // the first missing field ends the replay
            }
            ids[static_cast<std::size_t>(i)] = std::atoi(fields[static_cast<std::size_t>(i)]);
        }
        return;
    }
    std::string total;
    for (int id : ids) {
        total += std::to_string(id) + "|";
    }
    WriteProfileString("Card", "Total", total, m_testIniPath);
}

// The same switch for one number: a replay overwrites value, with its present content as the
// default, and a recording writes it out.
void CCardTableBase::TestValue(const char* key, int& value) {
    if (m_testIniPath.empty() || key == nullptr) {
        return;
    }
    if (IsReplayingDeal()) {
        value = ReadProfileInt("Card", key, value, m_testIniPath);
    } else {
        WriteProfileString("Card", key, std::to_string(value), m_testIniPath);
    }
}

void CCardTableBase::BuildCards(const std::vector<int>& ids) {
    m_cards.clear();
    m_cards.reserve(ids.size());
    for (int id : ids) {
        CardRecord r;
        r.id = id;
        r.suit = GetCardSuit(id);
        r.value = GetCardValue(id);
        r.status = kCardStatusBuilt;
        m_cards.push_back(r);
    }
}

// The division rounds down: 54 cards less 3 kept back give 51 / 4 = 12 for each of four chairs,
// and the 3 left over stay undealt.
int CCardTableBase::GetCardsPerChair() const {
    return (m_config.cardCount - m_config.keptBack) / m_chairCount;
}

// Deals one card at a time round the table, then takes the kept-back cards from the positions that
// follow. With 108 cards, 4 chairs, 8 kept back and a start at 100, the deal covers 100..107 and
// 0..91, and 92..99 are kept back. Those keep the status kCardStatusBuilt and belong to no count
// in m_cells.
int CCardTableBase::DealCards() {
    std::memset(m_cells, 0, sizeof m_cells);
    int n = static_cast<int>(m_cards.size());
    if (n == 0) {
        return 0;
    }
    // Brings a negative or too large start into 0..n - 1: with 108 cards, -1 becomes 107.
    int a = ((m_dealStart % n) + n) % n;
    int c = IsValidChair(m_dealerChair) ? m_dealerChair : 0;
    int perChair = GetCardsPerChair();
    for (int pass = 0; pass < perChair; ++pass) {
        for (int k = 0; k < m_chairCount; ++k) {
            CardRecord& r = m_cards[static_cast<size_t>(a % n)];
            r.status = kCardStatusHeld;
            r.owner = c;
            int cell = CellOf(r.id);
            if (IsValidCell(cell)) {
                ++m_cells[c][cell];
            }
            ++a;
            c = PrevChair(c);
        }
    }
    std::fill(std::begin(m_keptBack), std::end(m_keptBack), kNoCard);
    for (int i = 0; i < m_config.keptBack; ++i) {
        m_keptBack[i] = m_cards[static_cast<size_t>(a % n)].id;
        ++a;
    }
    return m_config.keptBack;
}

bool CCardTableBase::IsDeckComplete() const {
    int counts[kCellsPerChair] = {};
    for (const auto& r : m_cards) {
        int cell = CellOf(r.id);
        if (!IsValidCell(cell)) {
            return false;
        }
        ++counts[cell];
    }
    for (int cell = 0; cell < kCellsPerChair; ++cell) {
        // Cells at multiples of the stride stand for value 0 and are not checked; the others must
        // hold exactly the configured number of copies.
        if (cell % m_config.stride != 0 && counts[cell] != m_config.copies) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Card records

int CCardTableBase::FindRecord(CardId id) const {
    for (size_t i = 0; i < m_cards.size(); ++i) {
        if (m_cards[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

CardId CCardTableBase::GetRecordId(int index) const {
    if (index < 0 || index >= static_cast<int>(m_cards.size())) {
        return kNoCard;
    }
    return m_cards[static_cast<size_t>(index)].id;
}

// Sums the counts and not the records, so a change of status or owner that bypasses m_cells does
// not show here.
int CCardTableBase::GetChairCardCount(int chair) const {
    if (!IsValidChair(chair)) {
        return 0;
    }
    int n = 0;
    for (int cell = 0; cell < kCellsPerChair; ++cell) {
        n += m_cells[chair][cell];
    }
    return n;
}

// The status has to be tested as well as the owner, because RemoveCards leaves the owner in place.
bool CCardTableBase::IsHeldBy(int chair, CardId id) const {
    for (const auto& r : m_cards) {
        if (r.id == id && r.status == kCardStatusHeld && r.owner == chair) {
            return true;
        }
    }
    return false;
}

bool CCardTableBase::HoldsAll64(int chair, const CardId* ids) const {
    return HoldsAll(chair, ids, kCellsPerChair);
}

bool CCardTableBase::HoldsAll(int chair, const CardId* ids, int n) const {
    n = std::clamp(n, 0, kCellsPerChair);
    int valid = 0;
    for (int i = 0; i < n; ++i) {
        if (ids[i] == kNoCard) {
            continue;
        }
        ++valid;
        if (!IsHeldBy(chair, ids[i])) {
            return false;
        }
    }
    // A list of empty slots does not count as held. The test for distinct ids is needed because
    // IsHeldBy looks at one entry at a time and would accept the same card twice.
    return valid > 0 && AllDistinct(ids, n);
}

int CCardTableBase::GetChairCards(int chair, CardId* out, int len) const {
    FillMinusOne(out, len);
    int n = 0;
    for (const auto& r : m_cards) {
        if (n >= len) {
            break;
        }
        if (r.status == kCardStatusHeld && r.owner == chair) {
            out[n++] = r.id;
        }
    }
    return n;
}

CardId CCardTableBase::PickCardForChair(int chair) const {
    for (const auto& r : m_cards) {
        if (r.status == kCardStatusHeld && r.owner == chair) {
            return r.id;
        }
    }
    return kNoCard;
}

int CCardTableBase::GetOwner(CardId id) const {
    int i = FindRecord(id);
    return i < 0 ? -1 : m_cards[static_cast<size_t>(i)].owner;
}

int CCardTableBase::GetStatus(CardId id) const {
    int i = FindRecord(id);
    return i < 0 ? kCardStatusAbsent : m_cards[static_cast<size_t>(i)].status;
}

// Changes the record alone, as SetOwner does: m_cells is not adjusted, so use MoveCard,
// TakeFromChair or GiveToChair when a hand changes. The return value is the former status, or
// kCardStatusAbsent when no record has the id.
int CCardTableBase::SetStatus(CardId id, int value) {
    int old = kCardStatusAbsent;
    for (auto& r : m_cards) {
        if (r.id == id) {
            old = r.status;
            r.status = value;
        }
    }
    return old;
}

int CCardTableBase::SetOwner(CardId id, int value) {
    int old = -1;
    for (auto& r : m_cards) {
        if (r.id == id) {
            old = r.owner;
            r.owner = value;
        }
    }
    return old;
}

// Moves a held card between chairs together with its count. A card that is not held, or has no
// valid owner, is left alone with result 0; moving it to its present owner changes the count down
// and up again.
int CCardTableBase::MoveCard(CardId id, int chair) {
    if (!IsValidChair(chair)) {
        return 0;
    }
    for (auto& r : m_cards) {
        if (r.id != id || r.status != kCardStatusHeld || !IsValidChair(r.owner)) {
            continue;
        }
        int cell = CellOf(id);
        if (IsValidCell(cell)) {
            if (m_cells[r.owner][cell] > 0) {
                --m_cells[r.owner][cell];
            }
            ++m_cells[chair][cell];
        }
        r.owner = chair;
        return 1;
    }
    return 0;
}

// Skips empty slots and cards that the chair does not hold, so the result can be smaller than n.
// An id listed twice counts once, since the first pass ends its held status. The tick is set even
// when nothing was removed.
int CCardTableBase::RemoveCards(int chair, const CardId* ids, int n) {
    n = std::clamp(n, 0, kCellsPerChair);
    int removed = 0;
    for (int i = 0; i < n; ++i) {
        if (ids[i] == kNoCard) {
            continue;
        }
        for (auto& r : m_cards) {
            if (r.id == ids[i] && r.status == kCardStatusHeld && r.owner == chair) {
                r.status = kCardStatusRemoved;
                int cell = CellOf(r.id);
                if (IsValidCell(cell) && IsValidChair(chair) && m_cells[chair][cell] > 0) {
                    --m_cells[chair][cell];
                }
                ++removed;
                break;
            }
        }
    }
    m_removeTick = Now();
    return removed;
}

// Puts a held card back into the undealt state, from which GiveToChair can hand it out again. The
// result is that of the count update, so 0 can also mean that the count had nothing to take.
int CCardTableBase::TakeFromChair(int chair, CardId id) {
    for (auto& r : m_cards) {
        if (r.id == id && r.status == kCardStatusHeld && r.owner == chair) {
            r.owner = -1;
            r.status = kCardStatusBuilt;
            return TakeCountFromChair(chair, id);
        }
    }
    return 0;
}

// Accepts a card in whatever state except held, which includes one already removed from play.
int CCardTableBase::GiveToChair(int chair, CardId id) {
    if (!IsValidChair(chair)) {
        return 0;
    }
    for (auto& r : m_cards) {
        if (r.id == id && r.status != kCardStatusHeld) {
            r.owner = chair;
            r.status = kCardStatusHeld;
            return GiveCountToChair(chair, id);
        }
    }
    return 0;
}

int CCardTableBase::TakeCountFromChair(int chair, CardId id) {
    int cell = CellOf(id);
    if (!IsValidChair(chair) || !IsValidCell(cell) || m_cells[chair][cell] <= 0) {
        return 0;
    }
    --m_cells[chair][cell];
    return 1;
}

int CCardTableBase::GiveCountToChair(int chair, CardId id) {
    int cell = CellOf(id);
    if (!IsValidChair(chair) || !IsValidCell(cell)) {
        return 0;
    }
    ++m_cells[chair][cell];
    return 1;
}

// ---------------------------------------------------------------------------------------
// Cells and values

bool CCardTableBase::IsFlipCard(CardId id) const {
    if (m_flipCard == kNoCard || id == kNoCard) {
        return false;
    }
    // Compares suit and value instead of the id, so that copies of the flip card from other decks
    // match too.
    return GetCardSuit(id) == GetCardSuit(m_flipCard) &&
           GetCardValue(id) == GetCardValue(m_flipCard);
}

// The index shared by m_cells and the helpers for cells: with a stride of 16, suit 2 and value 5
// give cell 2 x 16 + 5 = 37.
int CCardTableBase::CellOf(CardId id) const {
    return GetCardSuit(id) * m_config.stride + GetCardValue(id);
}

// Clears cells first, so it needs room for kCellsPerChair numbers. Negative ids and cell 0 are
// left out of both the counts and the result.
int CCardTableBase::IdsToCells(const CardId* ids, int n, int* cells) const {
    std::fill(cells, cells + kCellsPerChair, 0);
    int counted = 0;
    for (int i = 0; i < n; ++i) {
        if (ids[i] < 0) {
            continue;
        }
        int cell = CellOf(ids[i]);
        if (!IsValidCell(cell) || cell == 0) {
            continue;
        }
        ++cells[cell];
        ++counted;
    }
    return counted;
}

// Picks from ids, in their order, as many cards as cells asks for. The copy in left is used up on
// the way, so a request for two cards in a cell takes the first two matches and passes over a
// third. Unused places in out become kNoCard.
int CCardTableBase::CellsToIds(const int* cells, const CardId* ids, int n, CardId* out) const {
    int left[kCellsPerChair];
    std::copy(cells, cells + kCellsPerChair, left);
    int written = 0;
    for (int i = 0; i < n && written < n; ++i) {
        int cell = ids[i] < 0 ? -1 : CellOf(ids[i]);
        if (IsValidCell(cell) && left[cell] > 0) {
            --left[cell];
            out[written++] = ids[i];
        }
    }
    for (int i = written; i < n; ++i) {
        out[i] = kNoCard;
    }
    return written;
}

// Does the same with the chair's held cards in deck order as the source; nothing is removed from
// the hand.
int CCardTableBase::CollectCellCards(const int* counts, CardId* out, int chair) const {
    int left[kCellsPerChair];
    std::copy(counts, counts + kCellsPerChair, left);
    FillMinusOne(out, kCellsPerChair);
    int written = 0;
    for (const auto& r : m_cards) {
        if (written >= kCellsPerChair) {
            break;
        }
        if (r.status != kCardStatusHeld || r.owner != chair) {
            continue;
        }
        int cell = CellOf(r.id);
        if (IsValidCell(cell) && left[cell] > 0) {
            --left[cell];
            out[written++] = r.id;
        }
    }
    return written;
}

// Unlike CollectCellCards this plays the card: the first match gets the status kCardStatusRemoved
// and leaves the count.
CardId CCardTableBase::TakeCellCard(int chair, int cell) {
    if (!IsValidChair(chair) || !IsValidCell(cell)) {
        return kNoCard;
    }
    for (auto& r : m_cards) {
        if (r.status == kCardStatusHeld && r.owner == chair && CellOf(r.id) == cell) {
            r.status = kCardStatusRemoved;
            if (m_cells[chair][cell] > 0) {
                --m_cells[chair][cell];
            }
            return r.id;
        }
    }
    return kNoCard;
}

// Ignores status and owner, so the card found may be held by a chair or already removed.
CardId CCardTableBase::FindCellCard(int cell) const {
    for (const auto& r : m_cards) {
        if (CellOf(r.id) == cell) {
            return r.id;
        }
    }
    return kNoCard;
}

int CCardTableBase::CountNonEmptyCells(const int* cells) const {
    int n = 0;
    for (int i = 0; i < kCellsPerChair; ++i) {
        n += cells[i] != 0;
    }
    return n;
}

int CCardTableBase::CountNonEmptyValues(const int* values) const {
    int n = 0;
    for (int i = 0; i < m_config.valueCount; ++i) {
        n += values[i] != 0;
    }
    return n;
}

int CCardTableBase::SumCells(const int* cells) const {
    return SumInts(cells, kCellsPerChair);
}

int CCardTableBase::CountCards(const int* values) const {
    return SumInts(values, m_config.valueCount);
}

int CCardTableBase::FirstCell(const int* cells) const {
    for (int i = 0; i < kCellsPerChair; ++i) {
        if (cells[i] != 0) {
            return i;
        }
    }
    return -1;
}

int CCardTableBase::FirstValue(const int* values) const {
    for (int i = 0; i < m_config.valueCount; ++i) {
        if (values[i] != 0) {
            return i;
        }
    }
    return -1;
}

// Tests the current chair first and keeps the turn there if it has cards, where NextActiveChair
// would start with its neighbour. The turn stays put when nobody has cards.
void CCardTableBase::AdvanceToActiveChair() {
    int c = m_currentChair;
    if (!IsValidChair(c)) {
        return;
    }
    for (int step = 0; step < m_chairCount; ++step) {
        if (GetChairCardCount(c) > 0) {
            SetCurrentChair(c);
            return;
        }
        c = PrevChair(c);
    }
}

int CCardTableBase::CountPoints(int, const CardId* ids, int n) const {
    int points = 0;
    n = std::clamp(n, 0, kCellsPerChair);
    for (int i = 0; i < n; ++i) {
        if (ids[i] != kNoCard) {
            points += CardPoints(ids[i]);
        }
    }
    return points;
}

int CCardTableBase::AddCardPoints(int chair, const CardId* ids, int n) {
    m_trickPoints += CountPoints(chair, ids, n);
    return 0;
}

// Works on the table's own card values from GetCardValue: the values 4, 9, 12 and 7 together score
// 5 + 10 + 10 + 0 = 25.
int CCardTableBase::CardPoints(CardId id) const {
    int v = GetCardValue(id);
    if (v == 4) {
        return 5;
    }
    return v == 9 || v == 12 ? 10 : 0;
}

int CCardTableBase::OnChairFinished(int) {
    return 0;
}

int CCardTableBase::AppendAuctionEntry(const AuctionBid& bid) {
    if (m_auctionCount >= kMaxAuctionEntries) {
        return 0;
    }
    AuctionEntry& e = m_auction[m_auctionCount++];
    e = AuctionEntry{};
    e.chair = bid.chair;
    e.passed = bid.passed ? 1 : 0;
    e.value = bid.value;
    return 1;
}

void CCardTableBase::BeginAuction(int firstChair) {
    m_auctionCount = 0;
    std::fill(std::begin(m_auction), std::end(m_auction), AuctionEntry{});
    m_winningValue = m_config.defaultWinningValue;
    SetStateFlags(kStateAuction);
    SetCurrentChair(firstChair);
}

// Returns 0 for a bid that is refused: no auction running, not this chair's turn, or no room for
// the entry. An accepted bid returns 1, and done tells whether it settled the auction. A bid that
// reaches the threshold wins at once; otherwise the turn passes on until the round or the entry
// table is full. The auction flag stays set until EndAuction.
int CCardTableBase::OnAuctionBid(const AuctionBid& bid, int& done) {
    done = 0;
    if ((m_state & kStateAuction) == 0 || bid.chair != m_currentChair || !IsValidChair(bid.chair)) {
        return 0;
    }
    if (!AppendAuctionEntry(bid)) {
        return 0;
    }
    bool lowest = (m_optionBits & kOptionAuctionLowestWins) != 0;
    if (!bid.passed) {
        bool ends = lowest ? bid.value <= m_config.auctionLowThreshold
                           : bid.value >= m_config.auctionThreshold;
        if (ends) {
            m_winningValue = bid.value;
            m_startChair = bid.chair;
            done = 1;
            return 1;
        }
    }
    // A full entry table ends the auction as a round of bids would.
    bool roundOver = (m_optionBits & kOptionAuctionRoundOfBids) && m_auctionCount >= m_chairCount;
    if (roundOver || m_auctionCount >= kMaxAuctionEntries) {
        bool any = false;
        for (int i = 0; i < m_auctionCount; ++i) {
            const AuctionEntry& e = m_auction[i];
            if (e.passed) {
                continue;
            }
            // The first real bid is taken as it is, because m_winningValue still holds the
            // default. After that an equal bid replaces the earlier one: of 60, 80, 80 with the
            // highest winning, the third chair gets the start.
            bool better = !any || (lowest ? e.value <= m_winningValue : e.value >= m_winningValue);
            if (better) {
                m_winningValue = e.value;
                m_startChair = e.chair;
                any = true;
            }
        }
        // If everybody passed, the default value stands and m_startChair keeps its former chair.
        if (!any) {
            m_winningValue = m_config.defaultWinningValue;
        }
        done = 1;
        return 1;
    }
    SetCurrentChair(PrevChair(m_currentChair));
    return 1;
}

// Call it once OnAuctionBid has reported done, because both the turn and the teams are taken from
// m_startChair.
void CCardTableBase::EndAuction() {
    ClearStateFlags(kStateAuction);
    SetCurrentChair(m_startChair);
    AssignBankerTeams();
}

// The product is formed in 64 bits so that a large setting cannot overflow. The limit includes
// 2000 ticks of grace: 20 seconds give 22000, and exactly 22000 is not yet over.
bool CCardTableBase::IsThinkTimeOver() {
    int64_t limit = int64_t{m_config.thinkSeconds} * 1000 + 2000;
    return int64_t{Now() - m_turnTick} > limit;
}

// Takes the play over unchanged and accepts it. out must have kCellsPerChair places whatever n is,
// as they are first filled with -1.
int CCardTableBase::AcceptPlay(int, const CardId* ids, int n, int, CardId* out) {
    FillMinusOne(out, kCellsPerChair);
    n = std::clamp(n, 0, kCellsPerChair);
    for (int i = 0; i < n; ++i) {
        out[i] = ids[i];
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Records

int CCardTableBase::GetTableInfo(void* out, int size, int chair, int x) {
    // The size is tested before the base part is written, so a buffer that is too small is left
    // untouched.
    if (size < GetTableInfoSize() || !CTableBase::GetTableInfo(out, size, chair, x)) {
        return 0;
    }
    CardTableInfoPart p{};
    for (int i = 0; i < 16; ++i) {
        p.options[i] = m_config.options[static_cast<size_t>(i)];
    }
    p.thinkSeconds = m_config.thinkSeconds;
    p.autoPlayLimit = m_config.autoPlayLimit;
    p.takeOverThinkSeconds = m_config.takeOverThinkSeconds;
    p.auctionThreshold = m_config.auctionThreshold;
    p.auctionLowThreshold = m_config.auctionLowThreshold;
    p.defaultWinningValue = m_config.defaultWinningValue;
    for (int i = 0; i < kMaxKeptBack; ++i) {
        // The kept-back cards are shown just to the start chair; other viewers get kNoCard.
        p.keptBack[i] = chair == m_startChair ? m_keptBack[i] : kNoCard;
    }
    for (int c = 0; c < kMaxChairs; ++c) {
        FillMinusOne(p.heldCards[c], kCellsPerChair);
    }
    // The hand is filled in for the asking chair alone and just when x is 0. The rows of the other
    // chairs keep the -1 set above, so their cards are not disclosed.
    if (x == 0 && IsValidChair(chair)) {
        GetChairCards(chair, p.heldCards[chair], kCellsPerChair);
    }
    p.auctionCount = m_auctionCount;
    std::copy(std::begin(m_auction), std::end(m_auction), p.auction);
    p.winningValue = m_winningValue;
    p.dealStart = m_dealStart;
    p.flipIndex = m_flipIndex;
    p.flipCard = m_flipCard;
    p.trickPoints = m_trickPoints;
    std::memcpy(p.secondCounts, m_secondCounts, sizeof p.secondCounts);
    std::memcpy(p.secondInts, m_secondInts, sizeof p.secondInts);
    p.lastCount = m_lastCount;
    // The card part follows directly behind the base part. Copying bytes from a local object means
    // that out needs no particular alignment.
    std::memcpy(static_cast<uint8_t*>(out) + sizeof(TableBaseInfo), &p, sizeof p);
    return 1;
}

} // namespace krel
