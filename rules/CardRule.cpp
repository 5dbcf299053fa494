/*
 * Builds the attribute tables of the 324 cards and answers from them what a card is worth, what
 * play a set of cards forms and which of two plays is stronger. BuildStandardTables has to run
 * first, as lookups and recognition read what it fills. Recognition turns cards of one value into
 * a PlayRecord whose descriptor strings their weights together; comparisons then work on type and
 * descriptor alone. The search for a beating play recognises the target, enumerates groups of the
 * hand through the same recogniser and compares the results.
 */
#include "rules/CardRule.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace krel {

namespace {

// Callers check IsValidCard first: a negative code stays negative as a linear index and would
// become a huge number in the cast. Code 205 gives 2 x 54 + 5 = row 113.
std::size_t Row(CardId code) {
    return static_cast<std::size_t>(ToInt(CardIdToLinearIndex(code)));
}

// The row of a card in a table: at its linear index when the row holds it, otherwise found
// by scanning; null for no card or a card that the table does not hold.
const CardKey* FindRow(const CardKeyTable& table, CardId code) {
    if (!IsValidCard(code)) {
        return nullptr;
    }
    // A table in linear order hits at the first probe; the scan serves a table passed in with its
    // rows in another order.
    const CardKey& direct = table[Row(code)];
    if (direct.id == code) {
        return &direct;
    }
    for (const CardKey& key : table) {
        if (key.id == code) {
            return &key;
        }
    }
    return nullptr;
}

// The keys of one card copied out for a sort, so that the caller's array can be refilled
// afterwards. count holds how many other cards share the value: 0 for a lone card, 2 in a triple.
struct SortRow {
    CardId id;
    int32_t value;
    int32_t weight;
    int32_t sequence;
    int32_t sixthKey;
    int32_t count;
};

// First step of a comparison: types 1, 2 and 5 share class 1, types from 14 up rank by their own
// number, the rest fall to 0. Unlike GetPowerLevel it is not virtual, so derived classes cannot
// change it.
int PowerClass(PlayType type) {
    const int t = ToInt(type);
    if (t == 1 || t == 2 || t == 5) {
        return 1;
    }
    return t >= 14 ? t : 0;
}

std::size_t DescriptorLength(const PlayRecord& r) {
    return strnlen(r.descriptor, sizeof r.descriptor);
}

// Weights are written as four digits with leading zeros, so text order equals numeric order: the
// ace's 0060 stays above the three's 0005. The result is reduced to 1, 0 or -1 because strncmp
// promises just a sign.
int CompareDescriptors(const PlayRecord& a, const PlayRecord& b) {
    const int c = std::strncmp(a.descriptor, b.descriptor, sizeof a.descriptor);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

std::string_view ValueTextOf(CardValue value) {
    switch (ToInt(value)) {
    case 1:
    case 14:
        return "\xa3\xc1"; // Ａ
    case 2:
        return "\xa3\xb2";
    case 3:
        return "\xa3\xb3";
    case 4:
        return "\xa3\xb4";
    case 5:
        return "\xa3\xb5";
    case 6:
        return "\xa3\xb6";
    case 7:
        return "\xa3\xb7";
    case 8:
        return "\xa3\xb8";
    case 9:
        return "\xa3\xb9";
    case 10:
        return "\xa3\xb1\xa3\xb0"; // １０
    case 11:
        return "\xa3\xca"; // Ｊ
    case 12:
        return "\xa3\xd1"; // Ｑ
    case 13:
        return "\xa3\xcb"; // Ｋ
    case 15:
        return "\xd0\xa1\xcd\xf5"; // 小王
    case 16:
        return "\xb4\xf3\xcd\xf5"; // 大王
    default:
        return "\xce\xde"; // 无
    }
}

std::string_view SuitTextOf(int suit) {
    switch (suit) {
    case 0:
        return "\xb7\xbd\xbf\xe9"; // 方块
    case 1:
        return "\xc3\xb7\xbb\xa8"; // 梅花
    case 2:
        return "\xba\xec\xd0\xc4"; // 红心
    case 3:
        return "\xba\xda\xcc\xd2"; // 黑桃
    default:
        return "";
    }
}

// Writes first followed by second, zero-terminated; every text here is made of
// double-byte characters, so a cut keeps an even length.
void WriteText(char* buffer, std::size_t size, std::string_view first,
               std::string_view second = {}) {
    if (buffer == nullptr || size == 0) {
        return;
    }
    // One byte is held back for the terminator, and the mask below rounds the length down to an
    // even number so that no character is split. With size 4 there is room for 3 bytes, of which 2
    // are used.
    std::size_t room = size - 1;
    std::size_t pos = 0;
    for (const std::string_view part : {first, second}) {
        const std::size_t len = std::min(part.size(), room) & ~static_cast<std::size_t>(1);
        if (len > 0) {
            std::memcpy(buffer + pos, part.data(), len);
        }
        pos += len;
        room -= len;
        if (len < part.size()) {
            break;
        }
    }
    buffer[pos] = '\0';
}

} // namespace

CCardRuleBase::CCardRuleBase() {
    // The cleared state of the tables: every lookup gives no card until they are built.
    m_CardInfo.fill(CardInfo{});
    m_WorkingKeys.fill(CardKey{});
    m_StandardKeys.fill(CardKey{});
    m_SuitKeys.fill(CardKey{});
}

void CCardRuleBase::InitCardTables() {
    BuildStandardTables();
}

// Fills the rows in linear order, which Row depends on. Code 151 (deck 1, k 51) has suit 3 and
// face 13, hence value 2, weight 65 and suit-ranked weight 68. Code 52 has face 1, hence value 15,
// weight 75 and suit-ranked weight 79. Copies of a card in different decks differ just in their
// id.
void CCardRuleBase::BuildStandardTables() {
    m_CardInfo.fill(CardInfo{});
    m_WorkingKeys.fill(CardKey{});
    m_StandardKeys.fill(CardKey{});
    m_SuitKeys.fill(CardKey{});
    for (int i = 0; i < kCardCount; ++i) {
        const CardId id = LinearIndexToCardId(LinearIndex{i});
        const int suit = CardSuit(id);
        const int face = ToInt(CardFace(id));
        int value = 0;
        int weight = 0;
        int sequence = 0;
        if (suit >= 0 && suit < kJokerSuit) {
            value = face <= 11 ? face + 2 : (face == 12 ? 14 : 2);
            // Steps of five leave room for the suit: the 0..4 added in the suit-ranked table
            // orders cards of one rank without reaching the next rank's weight.
            weight = face * 5;
            sequence = value;
        } else {
            weight = (face + 14) * 5;
            value = face + 14;
            sequence = kSequenceNone;
        }
        const auto row = static_cast<std::size_t>(i);
        m_CardInfo[row] =
            CardInfo{id, weight, static_cast<uint8_t>(suit), Face{face}, CardValue{value}};
        CardKey key;
        key.id = id;
        key.value = CardValue{value};
        key.weight = weight;
        key.sequence = sequence;
        m_StandardKeys[row] = key;
        key.weight = suit == kJokerSuit ? weight + kJokerSuit : weight + suit;
        m_SuitKeys[row] = key;
    }
    // The working table starts as a copy, so changes made through WorkingTable() leave the
    // standard table intact; another build discards them.
    m_WorkingKeys = m_StandardKeys;
}

// FindIn visits just the levels listed in kPowerLevels, which start at 10, so a derived class that
// wants its plays found there returns values from that list.
int CCardRuleBase::GetPowerLevel(PlayType type) const {
    const int t = ToInt(type);
    if (t == 1 || t == 2 || t == 5) {
        return 1;
    }
    return t == 14 ? 2 : 0;
}

// Above zero means that a wins. The class decides first. Within a class, another type wins by a
// longer descriptor and otherwise loses with -2: two cards against one compare 8 with 4 characters
// and give 1, the reverse -2. The same type with another length gives -1 in either order; equal
// lengths leave it to the weights.
int CCardRuleBase::Compare(const PlayRecord& a, const PlayRecord& b) const {
    const int ca = PowerClass(a.type);
    const int cb = PowerClass(b.type);
    if (ca != cb) {
        return ca > cb ? 1 : -1;
    }
    const std::size_t la = DescriptorLength(a);
    const std::size_t lb = DescriptorLength(b);
    if (a.type != b.type) {
        return la > lb ? 1 : -2;
    }
    if (la != lb) {
        return -1;
    }
    return CompareDescriptors(a, b);
}

int CCardRuleBase::CompareEx(const PlayRecord& a, const PlayRecord& b, int liftFlag) const {
    const int ca = PowerClass(a.type);
    int cb = PowerClass(b.type);
    // The lift keeps a play below class 18 from winning: type 14 against a lifted type 1 compares
    // 14 with 18 and gives -1. Classes of 18 and above stay as they are.
    if (liftFlag != 0 && cb <= 17) {
        cb = 18;
    }
    if (ca != cb) {
        return ca > cb ? 1 : -1;
    }
    const std::size_t la = DescriptorLength(a);
    const std::size_t lb = DescriptorLength(b);
    if (a.type != b.type) {
        return la > lb ? 1 : -2;
    }
    if (IsPlainBomb(a.type)) {
        if (la != lb) {
            return la > lb ? 1 : -1;
        }
        return CompareDescriptors(a, b);
    }
    if (la != lb) {
        return -1;
    }
    return CompareDescriptors(a, b);
}

// Goes upward through the levels and, within a level, through the hand's plays from the back. The
// enumerators append small groups first, so large ones are tried first here. Beating one target is
// enough; out is written just on success.
int CCardRuleBase::FindIn(const PlayList& hand, const PlayList& targets, int fromLevel,
                          PlayRecord& out) const {
    for (const int level : kPowerLevels) {
        if (level < fromLevel) {
            continue;
        }
        for (auto it = hand.rbegin(); it != hand.rend(); ++it) {
            if (GetPowerLevel(it->type) != level) {
                continue;
            }
            for (const PlayRecord& target : targets) {
                if (Compare(*it, target) > 0) {
                    out = *it;
                    return 1;
                }
            }
        }
    }
    return 0;
}

// AnalyzePlays adds at most one record, so targets stays empty when ids form no play and the
// result is 0. Whole groups of the hand are tried before parts of larger ones: a complete pair is
// offered before one split from a triple.
int CCardRuleBase::FindBeatingPlay(const CardId* ids, int n, const CardId* hand, int handCount,
                                   PlayRecord& out) {
    PlayList targets;
    AnalyzePlays(n, ids, targets);
    std::stable_sort(targets.begin(), targets.end(), [](const PlayRecord& a, const PlayRecord& b) {
        if (a.type != b.type) {
            return ToInt(a.type) < ToInt(b.type);
        }
        return std::strncmp(a.descriptor, b.descriptor, sizeof a.descriptor) < 0;
    });
    int level = 0;
    for (const PlayRecord& t : targets) {
        level = std::max(level, GetPowerLevel(t.type));
    }
    PlayList plays;
    EnumerateGroups(hand, handCount, plays);
    if (FindIn(plays, targets, level, out) != 0) {
        return 1;
    }
    // The enumerators append, so without the clear the plays of the first pass would be compared
    // again.
    plays.clear();
    EnumerateGroupsN(hand, handCount, plays);
    return FindIn(plays, targets, level, out);
}

bool CCardRuleBase::IsPlainBomb(PlayType type) const {
    return type == PT_BOMB;
}

// RecognizePlay asks this before it names a group, so an override can bar a kind of play. Groups
// of four or more are asked about as PT_BOMB, whatever type their size gives.
int CCardRuleBase::IsTypeAllowed(PlayType type) const {
    const int t = ToInt(type);
    return (t == 1 || t == 2 || t == 5 || t == 14 || t >= 100) ? 1 : 0;
}

void CCardRuleBase::SelfCheck() {
    // Every single of deck 0 recognised and compared with its neighbour; results unused.
    PlayRecord previous;
    for (int k = 0; k < kCardsPerDeck; ++k) {
        const CardId id = m_WorkingKeys[static_cast<std::size_t>(k)].id;
        PlayRecord record;
        RecognizePlay(1, &id, m_WorkingKeys, record);
        (void)Compare(record, previous);
        (void)CompareEx(record, previous, 1);
        previous = record;
    }
}

void CCardRuleBase::SelfCheck2() {
    // The beating-play search for every single of deck 0 in the hand of deck 1.
    std::array<CardId, kCardsPerDeck> hand{};
    for (int k = 0; k < kCardsPerDeck; ++k) {
        hand[static_cast<std::size_t>(k)] =
            m_WorkingKeys[static_cast<std::size_t>(kCardsPerDeck + k)].id;
    }
    for (int k = 0; k < kCardsPerDeck; ++k) {
        const CardId id = m_WorkingKeys[static_cast<std::size_t>(k)].id;
        PlayRecord found;
        (void)FindBeatingPlay(&id, 1, hand.data(), kCardsPerDeck, found);
    }
}

// Zero lets RecognizePlay go on with its groups. An override that returns non-zero must have
// filled record, because RecognizePlay then returns at once.
int CCardRuleBase::RecognizeSpecial(const CardId*, int, const CardKeyTable&, PlayRecord&) {
    return 0;
}

// Two threes and a seven give the seven at k = 1 and the pair twice at k = 2. The rising k sets
// the order that FindIn walks backwards.
void CCardRuleBase::EnumerateGroups(const CardId* hand, int n, PlayList& list) {
    if (hand == nullptr) {
        return;
    }
    for (int k = 1; k <= 23; ++k) {
        for (int i = 0; i < n; ++i) {
            const CardValue v = GetValue(hand[i]);
            if (v == kNoValue || CountValue(hand, n, v) != k) {
                continue;
            }
            std::vector<CardId> group;
            for (int j = 0; j < n; ++j) {
                if (GetValue(hand[j]) == v) {
                    group.push_back(hand[j]);
                }
            }
            AnalyzePlays(static_cast<int>(group.size()), group.data(), list);
        }
    }
}

// Three cards of one value give nine records: three singles, three pairs and three triples.
// Requiring at least k cards guarantees that group has the k entries that AnalyzePlays reads.
void CCardRuleBase::EnumerateGroupsN(const CardId* hand, int n, PlayList& list) {
    if (hand == nullptr) {
        return;
    }
    for (int k = 1; k <= 23; ++k) {
        for (int i = 0; i < n; ++i) {
            const CardValue v = GetValue(hand[i]);
            if (v == kNoValue || CountValue(hand, n, v) < k) {
                continue;
            }
            std::vector<CardId> group;
            for (int j = 0; j < n && static_cast<int>(group.size()) < k; ++j) {
                if (GetValue(hand[j]) == v) {
                    group.push_back(hand[j]);
                }
            }
            AnalyzePlays(k, group.data(), list);
        }
    }
}

PlayType CCardRuleBase::HighestPowerType(const PlayList& list) const {
    PlayType best = PT_INVALID;
    int bestLevel = 0;
    // Lets the first record in even at level 0, where the comparison with bestLevel alone would
    // leave PT_INVALID.
    bool first = true;
    for (const PlayRecord& r : list) {
        const int level = GetPowerLevel(r.type);
        if (first || level > bestLevel) {
            best = r.type;
            bestLevel = level;
            first = false;
        }
    }
    return best;
}

CardValue CCardRuleBase::GetValue(CardId code) const {
    return GetValueIn(m_WorkingKeys, code);
}

// The row's id is not compared, so the table must be in linear order; FindRow is the lookup that
// copes with another order.
CardValue CCardRuleBase::GetValueIn(const CardKeyTable& table, CardId code) {
    return IsValidCard(code) ? table[Row(code)].value : kNoValue;
}

int CCardRuleBase::GetWeightIn(const CardKeyTable& table, CardId code) {
    return IsValidCard(code) ? table[Row(code)].weight : -1;
}

int CCardRuleBase::GetSuit(CardId code) const {
    return IsValidCard(code) ? m_CardInfo[Row(code)].suit : -1;
}

int CCardRuleBase::CountValueIn(const CardId* ids, int n, const CardKeyTable& table,
                                CardValue value) {
    if (ids == nullptr || value == kNoValue) {
        return 0;
    }
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (GetValueIn(table, ids[i]) == value) {
            ++count;
        }
    }
    return count;
}

int CCardRuleBase::CountValue(const CardId* ids, int n, CardValue value) const {
    return CountValueIn(ids, n, m_WorkingKeys, value);
}

int CCardRuleBase::CountJokers(const CardId* ids, int n, const CardKeyTable& table) {
    return CountValueIn(ids, n, table, kSmallJokerValue) +
           CountValueIn(ids, n, table, kBigJokerValue);
}

int CCardRuleBase::GetValueText(char* buffer, std::size_t size, CardValue value) {
    WriteText(buffer, size, ValueTextOf(value));
    return 1;
}

int CCardRuleBase::GetSuitText(char* buffer, std::size_t size, CardId code) const {
    WriteText(buffer, size, SuitTextOf(GetSuit(code)));
    return 1;
}

int CCardRuleBase::GetCardText(char* buffer, std::size_t size, CardId code) const {
    WriteText(buffer, size, SuitTextOf(GetSuit(code)), ValueTextOf(GetValue(code)));
    return 1;
}

CardId CCardRuleBase::GetStrongestCard(const CardId* ids, int n) const {
    if (ids == nullptr) {
        return kNoCard;
    }
    CardId best = kNoCard;
    int bestWeight = 0;
    for (int i = 0; i < n; ++i) {
        if (GetValue(ids[i]) == kNoValue) {
            continue;
        }
        const int w = GetWeightIn(m_WorkingKeys, ids[i]);
        if (best == kNoCard || w > bestWeight) {
            best = ids[i];
            bestWeight = w;
        }
    }
    return best;
}

CardId CCardRuleBase::GetWeakestCard(const CardId* ids, int n) const {
    if (ids == nullptr) {
        return kNoCard;
    }
    CardId best = kNoCard;
    int bestWeight = 9999;
    for (int i = 0; i < n; ++i) {
        if (GetValue(ids[i]) == kNoValue) {
            continue;
        }
        const int w = GetWeightIn(m_WorkingKeys, ids[i]);
        if (w < bestWeight) {
            best = ids[i];
            bestWeight = w;
        }
    }
    return best;
}

int CCardRuleBase::SortCards(CardId* ids, int n, int mode, int bySuit) const {
    return SortCardsIn(ids, n, bySuit != 0 ? m_SuitKeys : m_WorkingKeys, mode);
}

int CCardRuleBase::SortCardsIn(CardId* ids, int n, const CardKeyTable& table, int mode) {
    if (ids == nullptr || n <= 0) {
        return 0;
    }
    std::vector<SortRow> rows;
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Empty slots drop out here, while face-down and unknown codes stay. Their keys of -1 put
        // them behind the known cards when sorting by weight.
        if (ids[i] == kNoCard) {
            continue;
        }
        SortRow row{ids[i], -1, -1, -1, -1, 0};
        if (const CardKey* key = FindRow(table, ids[i])) {
            row.value = ToInt(key->value);
            row.weight = key->weight;
            row.sequence = key->sequence;
            row.sixthKey = key->sixthKey;
        }
        rows.push_back(row);
    }
    // For 3, 3, 3, 7 the counts become 2, 2, 2, 0. Unknown cards keep 0, since a shared -1 does
    // not make them a group.
    for (SortRow& row : rows) {
        if (row.value == -1) {
            continue;
        }
        for (const SortRow& other : rows) {
            if (&other != &row && other.value == row.value) {
                ++row.count;
            }
        }
    }
    auto byKeys = [mode](const SortRow& a, const SortRow& b) {
        switch (mode) {
        case SORT_BY_COUNT:
            return a.count > b.count;
        case SORT_BY_WEIGHT:
            return a.weight > b.weight;
        case SORT_BY_COUNT_WEIGHT:
            return a.count != b.count ? a.count > b.count : a.weight > b.weight;
        case SORT_BY_SEQUENCE_WEIGHT:
            return a.sequence != b.sequence ? a.sequence > b.sequence : a.weight > b.weight;
        case SORT_BY_SIXTH_KEY_WEIGHT:
            return a.sixthKey != b.sixthKey ? a.sixthKey > b.sixthKey : a.weight > b.weight;
        // An unknown mode treats the cards as equal, so the stable sort keeps their order and the
        // call just packs them.
        default:
            return false;
        }
    };
    std::stable_sort(rows.begin(), rows.end(), byKeys);
    // The rows hold copies, so the array can be wiped first; slots behind the kept cards then stay
    // kNoCard.
    std::fill(ids, ids + n, kNoCard);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ids[i] = rows[i].id;
    }
    return 0;
}

void CCardRuleBase::AnalyzePlays(int n, const CardId* ids, PlayList& list) {
    PlayRecord record;
    if (RecognizePlay(n, ids, m_WorkingKeys, record) != PT_INVALID) {
        list.push_back(record);
    }
}

// Apart from RecognizeSpecial, a play must consist of one value. The jokers have the values 15 and
// 16, so a small and a big one together give PT_INVALID. On that result record.type is left as it
// was, although record.cards may already be overwritten, so callers go by the return value.
PlayType CCardRuleBase::RecognizePlay(int n, const CardId* ids, const CardKeyTable& table,
                                      PlayRecord& record) {
    // The working list below has kPlayCardsMax slots, and a larger n could write past it.
    n = std::clamp(n, 0, kPlayCardsMax);
    if (ids == nullptr) {
        return PT_INVALID;
    }
    int cards = 0;
    for (int i = 0; i < n; ++i) {
        if (GetValueIn(table, ids[i]) != kNoValue) {
            ++cards;
        }
    }
    if (cards == 0) {
        return PT_INVALID;
    }
    if (RecognizeSpecial(ids, n, table, record) != 0) {
        return PlayType{1};
    }

    // The working list of the cards that the table knows, grouped by value in order of
    // first appearance.
    std::array<CardId, kPlayCardsMax> working;
    working.fill(kNoCard);
    std::vector<std::pair<CardValue, int>> groups;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const CardValue v = GetValueIn(table, ids[i]);
        if (v == kNoValue) {
            continue;
        }
        working[static_cast<std::size_t>(count++)] = ids[i];
        auto it =
            std::find_if(groups.begin(), groups.end(), [v](const auto& g) { return g.first == v; });
        if (it == groups.end()) {
            groups.emplace_back(v, 1);
        } else {
            ++it->second;
        }
    }
    SortCardsIn(working.data(), count, table, SORT_BY_COUNT_WEIGHT);
    SortHand(working.data(), count);

    record.cards.fill(kNoCard);
    std::copy(ids, ids + n, record.cards.begin());

    if (groups.size() != 1) {
        return PT_INVALID;
    }
    const int k = groups.front().second;
    PlayType type = PT_INVALID;
    if (k == 1 && IsTypeAllowed(PT_SINGLE)) {
        type = PT_SINGLE;
    } else if (k == 2 && IsTypeAllowed(PT_PAIR)) {
        type = PT_PAIR;
    } else if (k == 3 && IsTypeAllowed(PT_TRIPLE)) {
        type = PT_TRIPLE;
    } else if (k >= 4 && IsTypeAllowed(PT_BOMB)) {
        type = TypeForGroupSize(k);
    }
    if (type == PT_INVALID) {
        return PT_INVALID;
    }
    // Two threes give 00050005. The test with >= keeps a byte for the terminator, and a weight
    // that no longer fits is left out whole.
    std::memset(record.descriptor, 0, sizeof record.descriptor);
    std::size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        char digits[16];
        const int len = std::snprintf(digits, sizeof digits, "%04d",
                                      GetWeightIn(table, working[static_cast<std::size_t>(i)]));
        if (len <= 0 || pos + static_cast<std::size_t>(len) >= sizeof record.descriptor) {
            break;
        }
        std::memcpy(record.descriptor + pos, digits, static_cast<std::size_t>(len));
        pos += static_cast<std::size_t>(len);
    }
    record.type = type;
    return type;
}

// Eight jokers and nothing else give 1. Otherwise the result is how far the cards that are not
// jokers exceed seven: 10 cards with 2 jokers leave 8 and give 1, 12 without jokers give 5, 7 give
// 0.
int CCardRuleBase::CheckJokerHand(int n, const CardId* ids) const {
    if (ids == nullptr) {
        return 0;
    }
    int cards = 0;
    for (int i = 0; i < n; ++i) {
        if (GetValue(ids[i]) != kNoValue) {
            ++cards;
        }
    }
    const int jokers = CountJokers(ids, n, m_WorkingKeys);
    if (jokers == 8 && cards == 8) {
        return 1;
    }
    return cards - jokers < 8 ? 0 : cards - jokers - 7;
}

int CCardRuleBase::IsSpecialStartHand(const CardId* ids, int n) const {
    if (ids == nullptr) {
        return 0;
    }
    // Values run from 2 to 16 and index the 17 slots directly; kNoValue fails the v >= 0 test. The
    // match is exact: eight cards of a value count, nine do not.
    std::array<int, 17> counts{};
    for (int i = 0; i < n; ++i) {
        const int v = ToInt(GetValue(ids[i]));
        if (v >= 0 && v < static_cast<int>(counts.size())) {
            ++counts[static_cast<std::size_t>(v)];
        }
    }
    for (const int c : counts) {
        if (c == 8) {
            return 1;
        }
    }
    return counts[static_cast<std::size_t>(ToInt(kSmallJokerValue))] == 2 &&
                   counts[static_cast<std::size_t>(ToInt(kBigJokerValue))] == 2
               ? 1
               : 0;
}

// 10 is the first entry of kPowerLevels, so FindIn considers the whole hand in its first pass and
// the choice rests on Compare.
int CCardRule::GetPowerLevel(PlayType) const {
    return 10;
}

// Makes CompareEx differ from Compare by liftFlag alone: plays of one type but different lengths
// give -1 in both.
bool CCardRule::IsPlainBomb(PlayType) const {
    return false;
}

// Keeps the order that SortCardsIn gave the working list in RecognizePlay.
void CCardRule::SortHand(CardId*, int) {}

} // namespace krel
