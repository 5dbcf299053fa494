// The test game server's real tables: rounds run by the game's table logic, robots in the
// empty chairs, the clients' game requests checked byte for byte. The order of the
// notifications is written down in ROUND.md.

#include "gameserver/GameTables.h"

#include "framework/net/FrameworkRequests.h"
#include "rules/GameRecords.h"
#include "rules/PlayAnalysis.h"
#include "rules/TableHelpers.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

using Bytes = std::vector<std::uint8_t>;
using krel::CardId;

// Requests of the game.
constexpr int kReqKanPaiAsk = 221050;
// Sent by a player in answer to 221050. Request() checks these two and does nothing further with
// them.
constexpr int kReqKanPaiAllow = 221052;
constexpr int kReqAuction = 221070;
constexpr int kReqThrow = 221080;
constexpr int kReqPass = 223000;
constexpr int kReqJiaoPai = 401000;
constexpr int kReqJiaoPaiLL = 401001;
constexpr int kReqDealOk = 401003;
constexpr int kReqJinGong = 401004;
constexpr int kReqHuanGong = 401005;
constexpr int kReqLeave = 401040;
constexpr int kReqLeaveReply = 401050;
constexpr int kReqAutoPlayOn = 401110;
constexpr int kReqAutoPlayOff = 401120;
constexpr int kReqXuanDian = 401180;
constexpr int kReqYaoTou = 401200;
constexpr int kReqReturnFinish = 401400;
constexpr int kReqReturnConfirm = 401410;
constexpr int kReqReturnPoll = 401420;
constexpr int kReqTributeTimeout = 401430;
constexpr int kReqSeatClockTimeout = 401440;
constexpr int kReqHandValues = 401460;
constexpr int kReqOfflineTimeout = 401500;

// Notifications.
constexpr int kNtfReady = 201160;
constexpr int kNtfGameStart = 211040;
constexpr int kNtfGameEnd = 211080;
constexpr int kNtfScores = 211090;
constexpr int kNtfBid = 221165;
constexpr int kNtfAuctionEnd = 221168;
constexpr int kNtfThrow = 221170;
constexpr int kNtfPass = 223100;
// The codes 401000, 401001, 401003 and 401420 are requests too. The same number means a different
// body depending on its direction: the client's 401003 is 16 bytes long, while the server's has an
// empty body.
constexpr int kNtfJiaoPai = 401000;
constexpr int kNtfShowLL = 401001;
constexpr int kNtfDealOk = 401003;
constexpr int kNtfTributeStart = 401006;
constexpr int kNtfReturnStart = 401007;
constexpr int kNtfUpdateCards = 401008;
constexpr int kNtfGiveCard = 401009;
constexpr int kNtfNewRound = 401020;
constexpr int kNtfXuanDian = 401190;
constexpr int kNtfZouKe = 401240;
constexpr int kNtfReturnEnd = 401360;
constexpr int kNtfReturnPoll = 401420;

constexpr std::uint32_t kStatusTribute = 0x80001;
// EndReturn clears bit 0x200000 from this word, which leaves 1 as the state until BeginAuction
// sets the next word.
constexpr std::uint32_t kStatusReturn = 0x200001;
constexpr std::uint32_t kStatusDealing = 0x40001;
constexpr int kKindLuoGong = 4;
constexpr int kResultFailed = 1010;
constexpr int kResultCorrected = 221100;

// A body too short for the field reads as 0 instead of failing, so handlers may pick out fields
// before the length is known. The exact comparison in matches() then turns the short body away.
std::int32_t IntAt(const Bytes& b, std::size_t offset) {
    std::int32_t v = 0;
    if (b.size() >= offset + 4) {
        std::memcpy(&v, b.data() + offset, 4);
    }
    return v;
}

// Writing past the end lengthens the body with zero bytes. Builders therefore have to size a body
// for its last field first, or its length no longer fits the layout.
void PutInt(Bytes& b, std::size_t offset, std::int32_t v) {
    if (b.size() < offset + 4) {
        b.resize(offset + 4, 0);
    }
    std::memcpy(b.data() + offset, &v, 4);
}

// Copies the record's raw memory, so it suits plain structs alone. Callers zero the record before
// the logic fills it.
template <class T> Bytes RecordBytes(const T& record) {
    Bytes b(sizeof record);
    std::memcpy(b.data(), &record, sizeof record);
    return b;
}

bool IsChair(int chair) {
    return chair >= 0 && chair < 6;
}

// Pads the cards with kNoCard to kHandSize, since the logic analyses full-length lists, and
// returns just the result code; the detailed analysis is dropped. At most kHandSize cards may be
// passed, because the resize would cut a longer list. Robots' plays and the check of a client's
// throw both take their code from here.
int Analyze(krel::CTableLogic& logic, const std::vector<CardId>& cards) {
    std::vector<CardId> padded = cards;
    padded.resize(krel::kHandSize, krel::kNoCard);
    krel::PlayAnalysis a{};
    return krel::ToInt(logic.AnalyzePlay(krel::kHandSize, padded.data(), a));
}

} // namespace

// Both clocks and the random source derive from the seed, so a table's rounds can be repeated. The
// robots draw from a generator of their own (seed 4 gives 131), so their choices use up no values
// of the one the table logic deals with.
CTestGameServer::Tables::Table::Table(int n, std::uint32_t s)
    : number(n), seed(s), clock(1600000000u + 7u * s, 1000u + 13u * s),
      random(s), env{clock, random}, logic(env, n), robots(s * 31u + 7u) {
    // All six chairs start with a robot, which lets a round run with any number of clients.
    // Enter() later swaps a robot for the client that takes its chair.
    for (int c = 0; c < 6; ++c) {
        krel::TableUser u;
        u.userId = RobotUserId(n, c);
        u.connectionKey = u.userId;
        u.name = "robot" + std::to_string(c);
        u.seedA = static_cast<int>(s) + c;
        u.seedB = c;
        logic.SeatPlayer(c, u);
        userIds[static_cast<std::size_t>(c)] = u.userId;
    }
}

// ---- server side: the hooks ----

void CTestGameServer::EnableTables(const TableOptions& options) {
    // A second call drops the earlier tables with their notes and errors. The other hooks look at
    // m_tables without taking m_cs, so tables have to be enabled before clients connect.
    std::lock_guard<std::mutex> lock(m_cs);
    m_tables = std::make_unique<Tables>(*this, options);
}

std::vector<CTestGameServer::SentNote> CTestGameServer::GetSentNotes(int client, std::size_t from) {
    if (!m_tables) {
        return {};
    }
    std::lock_guard<std::mutex> lock(m_tables->cs);
    const std::vector<SentNote>& all = m_tables->sent[client];
    // With 10 notes kept, from = 7 returns the last three. A test can pass the number it has
    // already seen to get what is new.
    if (from >= all.size()) {
        return {};
    }
    return std::vector<SentNote>(all.begin() + static_cast<long>(from), all.end());
}

int CTestGameServer::GetRoundsPlayed(int table) {
    if (!m_tables) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_tables->cs);
    // Looks the table up instead of using TableOf(), so asking about a table nobody entered does
    // not create it.
    auto it = m_tables->tables.find(table);
    return it == m_tables->tables.end() ? 0 : it->second->rounds;
}

std::vector<std::string> CTestGameServer::GetBodyErrors() {
    if (!m_tables) {
        return {};
    }
    std::lock_guard<std::mutex> lock(m_tables->cs);
    return m_tables->errors;
}

// Needs enabled tables: unlike the getters above, this and the next two functions use m_tables
// without testing it.
std::vector<std::uint8_t> CTestGameServer::TableEntered(Client& client) {
    std::lock_guard<std::mutex> lock(m_tables->cs);
    return m_tables->Enter(client);
}

std::vector<std::vector<std::uint8_t>> CTestGameServer::TableRobots(const Client& client) {
    std::lock_guard<std::mutex> lock(m_tables->cs);
    return m_tables->Robots(client);
}

bool CTestGameServer::TableRequest(Client& client, CQbrPeerConnection& conn,
                                   const QbrRecvEvent& event) {
    // The lock is held for the whole request, including the robot turns and notifications it sets
    // off, so requests of different clients never interleave within a round. Viewers() takes the
    // server's m_cs inside it; code that holds m_cs must therefore not wait for this lock.
    std::lock_guard<std::mutex> lock(m_tables->cs);
    return m_tables->Request(client, conn, event);
}

// ---- the tables ----

CTestGameServer::Tables::Table& CTestGameServer::Tables::TableOf(int number) {
    std::unique_ptr<Table>& t = tables[number];
    if (!t) {
        // Each table gets its own seed, so tables deal differently but repeatably: with option
        // seed 1, table 3 runs on seed 4, and its clock starts at 1600000028 with tick 1052.
        t = std::make_unique<Table>(number, options.seed + static_cast<std::uint32_t>(number));
        t->logic.SetTestIniPath(options.dealFile);
    }
    return *t;
}

std::vector<std::vector<std::uint8_t>> CTestGameServer::Tables::Robots(const Client& client) {
    std::vector<std::vector<std::uint8_t>> users;
    if (!options.seatRobots || client.table < 0 || !IsChair(client.chair)) {
        return users;
    }
    Table& t = TableOf(client.table);
    for (int c = 0; c < 6; ++c) {
        // The client's own chair and chairs held by other clients are left out; what remains are
        // the robots. A robot at chair 2 of table 1 goes out as user 900012.
        if (c == client.chair || t.clients[static_cast<std::size_t>(c)] != 0) {
            continue;
        }
        Bytes user(136, 0);
        PutInt(user, 0, t.userIds[static_cast<std::size_t>(c)]);
        PutInt(user, 12, client.table);
        PutInt(user, 16, c);
        const std::string name = "robot" + std::to_string(c);
        // The name is six characters long, and the zeroed record supplies the byte that ends it.
        std::memcpy(user.data() + 36, name.data(), name.size());
        users.push_back(std::move(user));
    }
    return users;
}

// Seats a client in its chair and returns the body for entering: the table record when the same
// user comes back during a round, otherwise nothing. Lookers-on take no chair, so they change
// nothing here.
std::vector<std::uint8_t> CTestGameServer::Tables::Enter(Client& client) {
    if (client.lookOn || client.table < 0 || !IsChair(client.chair)) {
        return {};
    }
    Table& t = TableOf(client.table);
    const auto c = static_cast<std::size_t>(client.chair);
    // A returning player keeps seat and hand in the logic; just the connection number is renewed.
    // Reseating him here would take the running round's player away.
    if (t.phase != Phase::Idle && t.userIds[c] == client.userId) {
        t.clients[c] = client.number;
        Bytes record(krel::kGameTableInfoSize, 0);
        t.logic.GetGameTableInfo(record.data(), krel::kGameTableInfoSize, client.chair, 0);
        return record;
    }
    // The former occupant has to leave the logic before the chair is given again. userIds and
    // clients change along with it: the first supplies the ids in notifications and expected
    // bodies, and a nonzero entry in the second stops the robots from playing the chair.
    t.logic.RemoveUser(t.userIds[c], client.chair);
    krel::TableUser u;
    u.userId = client.userId;
    u.connectionKey = client.number;
    u.seedA = static_cast<int>(t.seed) + client.chair;
    u.seedB = client.chair;
    t.logic.SeatPlayer(client.chair, u);
    t.userIds[c] = client.userId;
    t.clients[c] = client.number;
    return {};
}

// Takes a copy of who is at the table, so m_cs is free again before anything is sent. Lookers-on
// are listed with the chair they watch; clients without a chair are left out.
std::vector<CTestGameServer::Tables::Viewer> CTestGameServer::Tables::Viewers(const Table& t) {
    std::vector<Viewer> out;
    std::lock_guard<std::mutex> lock(server.m_cs);
    for (const auto& c : server.m_clients) {
        if (c->table == t.number && IsChair(c->chair)) {
            out.push_back({c->number, c->chair, c->lookOn});
        }
    }
    return out;
}

// Records the note together with the table as this client may see it, then sends it. The snapshot
// is taken at the call, so callers must change the table logic before they notify. The result of
// the sending is not looked at: a note is kept even if it could not be delivered.
void CTestGameServer::Tables::SendTo(Table& t, int client, int id, const Bytes& body) {
    int chair = -1;
    bool lookOn = false;
    for (const Viewer& v : Viewers(t)) {
        if (v.client == client) {
            chair = v.chair;
            lookOn = v.lookOn;
        }
    }
    SentNote note;
    note.id = id;
    note.body = body;
    note.table.assign(krel::kGameTableInfoSize, 0);
    t.logic.GetGameTableInfo(note.table.data(), krel::kGameTableInfoSize, chair, lookOn ? 1 : 0);
    sent[client].push_back(std::move(note));
    server.Notify(id, body, client);
}

// Client numbers start at 1, so exceptClient 0 leaves nobody out. A number is passed when that
// client has already learned the outcome from the reply to its own request.
void CTestGameServer::Tables::SendAll(Table& t, int id, const Bytes& body, int exceptClient) {
    for (const Viewer& v : Viewers(t)) {
        if (v.client != exceptClient) {
            SendTo(t, v.client, id, body);
        }
    }
}

// GetHand reports how many cards it wrote, and the list is cut to that. Tribute code asks for up
// to 64, because a received card can take a hand beyond kHandSize.
std::vector<CardId> CTestGameServer::Tables::Hand(Table& t, int chair, int limit) {
    std::vector<CardId> hand(static_cast<std::size_t>(limit), krel::kNoCard);
    const int n = t.logic.Round().GetHand(chair, hand.data(), limit);
    hand.resize(static_cast<std::size_t>(n));
    return hand;
}

// A chair's hand as a list of `entries` ints at offset: its cards when known, else as
// many face-down codes; -1 after them.
Bytes CTestGameServer::Tables::HandList(Table& t, int chair, int offset, int size, int entries,
                                        bool known) {
    // The size must cover offset + 4 * entries. For the 280-byte give note, 64 entries from offset
    // 4 end at 260, where its next field begins. A hand of 3 cards fills entries 0 to 2 and leaves
    // -1 in the other 61.
    Bytes body(static_cast<std::size_t>(size), 0);
    const std::vector<CardId> hand = Hand(t, chair, 64);
    for (int i = 0; i < entries; ++i) {
        CardId code = krel::kNoCard;
        if (i < static_cast<int>(hand.size())) {
            code = known ? hand[static_cast<std::size_t>(i)] : krel::kFaceDownCard;
        }
        PutInt(body, static_cast<std::size_t>(offset + 4 * i), code);
    }
    return body;
}

// Only records the mismatch. Nothing goes to the client, so a handler of a waited request has to
// send the refusal itself.
void CTestGameServer::Tables::Error(const Client& client, int id, const std::string& what) {
    errors.push_back("client " + std::to_string(client.number) + " request " + std::to_string(id) +
                     ": " + what);
}

// Deals a new round and tells each viewer his own view of it. The round then rests until each
// seated client has confirmed the deal with 401003.
void CTestGameServer::Tables::StartRound(Table& t) {
    // The clocks are set from the seed and the rounds played, not from real time, so round n
    // starts at the same moment in each run however long the test took before. Seed 4 starts its
    // first round at 1600000125.
    t.clock.SetSeconds(1600000000u + 7u * t.seed + 97u * static_cast<std::uint32_t>(t.rounds + 1));
    t.clock.SetTick(1000u + 13u * t.seed + 31u * static_cast<std::uint32_t>(t.rounds));
    krel::TableStartValues values;
    values.baseScoreValue = 1;
    int chair = -1;
    // On failure the phase is left as it was, so no later request can act on a round that was not
    // dealt.
    if (t.logic.StartGame(&chair, values) != 1) {
        errors.push_back("table " + std::to_string(t.number) + ": the round did not start");
        return;
    }
    t.phase = Phase::Dealing;
    t.finishOrder.clear();
    t.passedBid.fill(false);
    t.waiting.clear();
    for (const Viewer& v : Viewers(t)) {
        if (!v.lookOn) {
            // Lookers-on get the start record but are not waited for.
            t.waiting.insert(v.chair);
        }
        krel::GAME_START_INFO start{};
        t.logic.GetGameStartInfo(&start, sizeof start, v.chair, v.lookOn ? 1 : 0);
        SendTo(t, v.client, kNtfGameStart, RecordBytes(start));
    }
    // Without a seated client no confirmation would ever arrive, so the round goes on at once.
    if (t.waiting.empty()) {
        AfterDeal(t);
    }
}

// Tribute needs a finished round with a place for all six chairs, so a table's first round goes
// straight to the auction.
void CTestGameServer::Tables::AfterDeal(Table& t) {
    if (options.tribute && t.rounds > 0 && t.lastFinishOrder.size() == 6) {
        BeginTribute(t);
    } else {
        BeginAuction(t);
    }
}

void CTestGameServer::Tables::BeginTribute(Table& t) {
    t.phase = Phase::Tribute;
    // First and last of the previous round. Both chairs stay fixed until EndReturn, through the
    // card given and the card given back.
    t.receiver = t.lastFinishOrder.front();
    t.giver = t.lastFinishOrder.back();
    // State word and debt are set before the loop, since each note sent stores the table as it
    // stands.
    t.logic.SetStateWord(static_cast<int>(kStatusTribute));
    t.logic.SetTributeDue(t.giver, 1);
    for (const Viewer& v : Viewers(t)) {
        Bytes body(444, 0);
        // Both flags are 1 for the giver's own client alone. Someone looking on at that chair gets
        // 0, as he cannot give the card.
        const bool owes = !v.lookOn && v.chair == t.giver;
        PutInt(body, 0, static_cast<std::int32_t>(kStatusTribute));
        PutInt(body, 4, owes ? 1 : 0);
        PutInt(body, 8, owes ? 1 : 0);
        SendTo(t, v.client, kNtfTributeStart, body);
    }
    // A robot pays at once; a client's card arrives later as 401004. Among cards of equal value
    // max_element takes the first one held. The card must change hands before BeginReturn, which
    // may pick the returned card from the receiver's new hand.
    if (t.clients[static_cast<std::size_t>(t.giver)] == 0) {
        std::vector<CardId> hand = Hand(t, t.giver, 64);
        const auto strongest = std::max_element(hand.begin(), hand.end(), [](CardId a, CardId b) {
            return krel::ToInt(krel::GetValueIndex(a)) < krel::ToInt(krel::GetValueIndex(b));
        });
        Give(t, t.giver, t.receiver, {*strongest}, kKindLuoGong);
        BeginReturn(t);
    }
}

// Hands cards over one by one, each with two notes per viewer: 401009 with the giver's hand, then
// 401008 with the receiver's. The logic is changed first, so both lists and counts already show
// the result.
void CTestGameServer::Tables::Give(Table& t, int from, int to, const std::vector<CardId>& cards,
                                   int kind) {
    for (CardId card : cards) {
        t.logic.Round().AssignCards(to, &card, 1);
        for (const Viewer& v : Viewers(t)) {
            const bool ownFrom = !v.lookOn && v.chair == from;
            const bool ownTo = !v.lookOn && v.chair == to;
            const int fromCount = t.logic.Round().CountHand(from);
            const int toCount = t.logic.Round().CountHand(to);
            // Hands are face up just for the client who sits at the chair; other viewers and
            // lookers-on get as many face-down codes.
            Bytes give = HandList(t, from, 4, 280, 64, ownFrom);
            PutInt(give, 0, from);
            PutInt(give, 260, from);
            PutInt(give, 264, to);
            PutInt(give, 268, card);
            PutInt(give, 272, kind);
            // The length is never below 54. The owner sees more when he holds more, so a receiver
            // with 55 cards gets 55 at 264 of his update while the others read 54.
            PutInt(give, 276, ownFrom ? std::max(fromCount, 54) : 54);
            SendTo(t, v.client, kNtfGiveCard, give);
            Bytes update = HandList(t, to, 4, 268, 64, ownTo);
            PutInt(update, 0, to);
            // The update names the new card to the receiver alone, although the give note before
            // it carried the card to everybody.
            PutInt(update, 260, ownTo ? card : krel::kNoCard);
            PutInt(update, 264, ownTo ? std::max(toCount, 54) : 54);
            SendTo(t, v.client, kNtfUpdateCards, update);
        }
    }
}

void CTestGameServer::Tables::BeginReturn(Table& t) {
    t.phase = Phase::Return;
    // Separates the card given back from the end of the phase: a client first sends the card
    // (401005), which sets this, and then the finish request (401400), which is ignored while it
    // is false.
    t.returned = false;
    t.logic.SetStateWord(static_cast<int>(kStatusReturn));
    t.logic.SetTributeDue(t.giver, 0);
    t.logic.SetReturnDue(t.receiver, 1);
    for (const Viewer& v : Viewers(t)) {
        Bytes body(448, 0);
        const bool owes = !v.lookOn && v.chair == t.receiver;
        PutInt(body, 0, static_cast<std::int32_t>(kStatusReturn));
        PutInt(body, 4, owes ? 1 : 0);
        PutInt(body, 8, owes ? 1 : 0);
        if (owes) {
            PutInt(body, 228, 1); // one card, group 1
        }
        SendTo(t, v.client, kNtfReturnStart, body);
    }
    // A robot returns its card and ends the phase in one go. The choice covers the whole hand,
    // including the card just received; of equal cards the first is taken.
    if (t.clients[static_cast<std::size_t>(t.receiver)] == 0) {
        std::vector<CardId> hand = Hand(t, t.receiver, 64);
        const auto weakest = std::min_element(hand.begin(), hand.end(), [](CardId a, CardId b) {
            return krel::ToInt(krel::GetValueIndex(a)) < krel::ToInt(krel::GetValueIndex(b));
        });
        Give(t, t.receiver, t.giver, {*weakest}, kKindLuoGong);
        EndReturn(t);
    }
}

// Closes the return and opens the declarations: each seated client must send 401180 before the
// auction starts. The waiting set is filled before the note goes out. Robots declare nothing, so a
// table without seated clients moves straight on.
void CTestGameServer::Tables::EndReturn(Table& t) {
    t.logic.SetReturnDue(t.receiver, 0);
    t.logic.SetStateWord(static_cast<int>(kStatusReturn & ~0x200000u));
    t.phase = Phase::Declare;
    t.waiting.clear();
    for (const Viewer& v : Viewers(t)) {
        if (!v.lookOn) {
            t.waiting.insert(v.chair);
        }
    }
    SendAll(t, kNtfReturnEnd, {});
    if (t.waiting.empty()) {
        BeginAuction(t);
    }
}

// Opens the auction and sends its 247-byte note: the state word at 236, the chair to bid at 240
// and the six sides at 241 to 246. These are read after BeginBidding, so they describe the opened
// auction.
void CTestGameServer::Tables::BeginAuction(Table& t) {
    t.logic.SetStateWord(static_cast<int>(kStatusDealing));
    if (!t.logic.BeginBidding()) {
        errors.push_back("table " + std::to_string(t.number) + ": the auction did not open");
        return;
    }
    t.phase = Phase::Auction;
    Bytes body(247, 0);
    PutInt(body, 236, t.logic.GetStateWord());
    body[240] = static_cast<std::uint8_t>(t.logic.GetCurrentChair());
    for (int c = 0; c < 6; ++c) {
        body[static_cast<std::size_t>(241 + c)] =
            t.logic.Round().m_Seats[static_cast<std::size_t>(c)].bySide;
    }
    SendAll(t, kNtfJiaoPai, body);
    // The first bidder may be a robot, and no request would come to wake it.
    RunRobots(t);
}

// Announces one accepted bid and, if it settled the auction, everything up to the start of play.
// exceptClient misses just the bid note, since its reply confirmed the bid; the closing notes go
// to that client too. Callers run the robots afterwards, because the next turn may be theirs.
void CTestGameServer::Tables::AfterBid(Table& t, int chair, bool pass, int index,
                                       const krel::AuctionStep& step, int exceptClient) {
    Bytes bid(32, 0);
    PutInt(bid, 0, t.userIds[static_cast<std::size_t>(chair)]);
    PutInt(bid, 4, chair);
    PutInt(bid, 8, pass ? 1 : 0);
    PutInt(bid, 12, pass ? 0 : index);
    if (pass) {
        t.passedBid[static_cast<std::size_t>(chair)] = true;
    }
    SendAll(t, kNtfBid, bid, exceptClient);
    if (!step.done) {
        return;
    }
    krel::GAME_TABLE_INFO record{};
    // The bottom card is taken from the table record as the banker's own chair sees it.
    t.logic.GetGameTableInfo(&record, sizeof record, step.banker, 0);
    Bytes finished(12, 0);
    PutInt(finished, 0, step.banker);
    PutInt(finished, 4, step.winningBid);
    PutInt(finished, 8, record.nBottomCard);
    SendAll(t, kNtfAuctionEnd, finished);
    if (options.showBankerHand) {
        // Passing true shows the cards to all viewers, not just the banker. The 54 cards from
        // offset 16 end at 232, before the chair at 236, the state word at 240 and the sides from
        // 245.
        Bytes shown = HandList(t, step.banker, 16, 251, krel::kHandSize, true);
        shown[236] = static_cast<std::uint8_t>(step.banker);
        PutInt(shown, 240, t.logic.GetStateWord());
        for (int c = 0; c < 6; ++c) {
            shown[static_cast<std::size_t>(245 + c)] =
                t.logic.Round().m_Seats[static_cast<std::size_t>(c)].bySide;
        }
        SendAll(t, kNtfShowLL, shown);
    }
    SendAll(t, kNtfDealOk, {});
    t.phase = Phase::Play;
}

namespace {

// Passes, or beats the table with the smallest group of one value (or bomb) the game's
// comparison accepts; leads with all cards of its lowest value.
std::vector<CardId> RobotChoice(krel::CTableLogic& t, const std::vector<CardId>& hand) {
    // The map keeps the values in ascending order, so the first group is the weakest and
    // candidates come out weakest first.
    std::map<int, std::vector<CardId>> groups;
    for (CardId c : hand) {
        groups[krel::ToInt(krel::GetValueIndex(c))].push_back(c);
    }
    if (groups.empty()) {
        return {};
    }
    if (t.IsLeadTurn()) {
        return groups.begin()->second;
    }
    std::vector<CardId> last(t.GetLastPlayCards(), t.GetLastPlayCards() + krel::kHandSize);
    krel::PlayAnalysis onTable{};
    t.AnalyzePlay(krel::kHandSize, last.data(), onTable);
    const int size = krel::CountValid(last.data(), krel::kHandSize);
    std::vector<std::vector<CardId>> candidates;
    // A bomb can be answered by bombs alone, so groups matching in size are tried only against
    // other plays. Against a pair, each value held at least twice offers two of its cards, even if
    // that splits a larger group.
    if (onTable.kind != krel::KIND_BOMB) {
        for (const auto& [value, cards] : groups) {
            if (static_cast<int>(cards.size()) >= size) {
                candidates.emplace_back(cards.begin(), cards.begin() + size);
            }
        }
    }
    std::vector<std::vector<CardId>> bombs;
    // Each length from four up counts as a bomb of its own: six equal cards give bombs of 4, 5 and
    // 6. This lets the robot spend no more cards than it needs.
    for (const auto& [value, cards] : groups) {
        for (std::size_t k = 4; k <= cards.size(); ++k) {
            bombs.emplace_back(cards.begin(), cards.begin() + static_cast<long>(k));
        }
    }
    // Smaller bombs come first, and the stable sort keeps lower values ahead among equals. They
    // are appended after the ordinary plays, so a bomb is spent when nothing cheaper wins.
    std::stable_sort(bombs.begin(), bombs.end(), [](const auto& a, const auto& b) {
        return krel::GetBombSize(a.data(), static_cast<int>(a.size())) <
               krel::GetBombSize(b.data(), static_cast<int>(b.size()));
    });
    candidates.insert(candidates.end(), bombs.begin(), bombs.end());
    for (const auto& cand : candidates) {
        std::vector<CardId> padded = cand;
        padded.resize(krel::kHandSize, krel::kNoCard);
        krel::PlayAnalysis a{};
        t.AnalyzePlay(krel::kHandSize, padded.data(), a);
        // The first candidate the game's own comparison accepts is played. If none is, the empty
        // list tells RobotPlay to pass.
        if (t.ComparePlays(krel::kHandSize, padded.data(), a, last.data(), onTable) > 0) {
            return cand;
        }
    }
    return {};
}

} // namespace

// Plays robot turns until a client's chair is to act or the table leaves auction and play. Phase
// and chair are read anew each time, so one call can carry the table from the last bid through
// whole tricks to the round's end.
void CTestGameServer::Tables::RunRobots(Table& t) {
    // The bound ends the loop even if a turn should fail to move on.
    for (int guard = 0; guard < 4000; ++guard) {
        const int c = t.logic.GetCurrentChair();
        if (!IsChair(c) || t.clients[static_cast<std::size_t>(c)] != 0) {
            return;
        }
        if (t.phase == Phase::Auction) {
            RobotBid(t, c);
        } else if (t.phase == Phase::Play) {
            RobotPlay(t, c);
        } else {
            return;
        }
    }
}

void CTestGameServer::Tables::RobotBid(Table& t, int chair) {
    // One number decides the whole bid: a third of the draws pass, and the quotient picks index 0
    // to 3. For example, 10 leaves remainder 1, so the robot bids, and 10 / 3 = 3 gives index 3;
    // 12 is a pass.
    const int r = t.robots.Next();
    bool pass = r % 3 == 0;
    int index = (r / 3) % 4;
    krel::AuctionStep step;
    // A drawn bid may not be allowed at this point of the auction, so a refusal is followed by a
    // pass.
    if (t.logic.Bid(chair, pass, index, &step) != krel::kStepDone) {
        pass = true;
        index = 0;
        if (t.logic.Bid(chair, true, 0, &step) != krel::kStepDone) {
            errors.push_back("table " + std::to_string(t.number) + ": a robot could not bid");
            // Idle makes RunRobots stop; otherwise it would try the same refused bid again and
            // again.
            t.phase = Phase::Idle;
            return;
        }
    }
    AfterBid(t, chair, pass, index, step, 0);
}

// Takes one turn for the chair, passing when RobotChoice finds nothing. It does not ask who holds
// the chair, so Request() also uses it to play for a client that stalls.
void CTestGameServer::Tables::RobotPlay(Table& t, int chair) {
    const std::vector<CardId> choice = RobotChoice(t.logic, Hand(t, chair));
    krel::PlayStep step;
    int rc;
    if (choice.empty()) {
        rc = t.logic.Pass(chair, &step);
    } else {
        rc = t.logic.Play(chair, choice.data(), static_cast<int>(choice.size()),
                          Analyze(t.logic, choice), &step);
    }
    if (rc != krel::kStepDone) {
        errors.push_back("table " + std::to_string(t.number) + ": a robot's turn was refused");
        t.phase = Phase::Idle;
        return;
    }
    Announce(t, step, choice, 0);
}

// Sends what an accepted turn caused, in fixed order: the cards or the pass, a player who went
// out, the end of the trick with the scores, the end of the round. Empty cards mean a pass.
// exceptClient misses the first note alone, since its reply covered that part.
void CTestGameServer::Tables::Announce(Table& t, const krel::PlayStep& step,
                                       const std::vector<CardId>& cards, int exceptClient) {
    // The lead flag is 1 when the round continues and the next chair opens a new trick.
    const int lead = step.outcome == 0 && t.logic.IsLeadTurn() ? 1 : 0;
    if (!cards.empty()) {
        Bytes thrown(300, 0);
        PutInt(thrown, 4, step.chair);
        PutInt(thrown, 8, step.nextChair);
        PutInt(thrown, 12, lead);
        // The turn has already been applied, so this is what the chair has left after it.
        PutInt(thrown, 20, t.logic.Round().CountHand(step.chair));
        PutInt(thrown, 56, step.kind);
        PutInt(thrown, 80, static_cast<int>(cards.size()));
        for (std::size_t i = 0; i < cards.size(); ++i) {
            // 54 cards from offset 84 end exactly at 300, the size of the note.
            PutInt(thrown, 84 + 4 * i, cards[i]);
        }
        SendAll(t, kNtfThrow, thrown, exceptClient);
    } else {
        Bytes passed(36, 0);
        PutInt(passed, 4, step.chair);
        PutInt(passed, 8, step.nextChair);
        PutInt(passed, 12, lead);
        SendAll(t, kNtfPass, passed, exceptClient);
    }
    if (step.finished) {
        t.finishOrder.push_back(step.chair);
        Bytes out(28, 0);
        PutInt(out, 12, step.chair);
        // Places count from 0 in the logic and from 1 on the wire.
        PutInt(out, 16, step.place + 1);
        SendAll(t, kNtfZouKe, out);
    }
    if (step.trickOver) {
        SendAll(t, kNtfNewRound, {});
        Bytes scores(28, 0);
        for (int c = 0; c < 6; ++c) {
            PutInt(scores, 4 + 4 * static_cast<std::size_t>(c), t.logic.GetChairPoints(c));
        }
        SendAll(t, kNtfScores, scores);
    }
    if (step.outcome != 0) {
        EndRound(t);
    }
}

// Sends each viewer the result for his chair, works out the order for the next tribute and makes
// the table ready for another round. Results and hand counts must be read before ResetRound clears
// the round.
void CTestGameServer::Tables::EndRound(Table& t) {
    std::vector<Viewer> viewers = Viewers(t);
    krel::GAME_RESULT_INFO result{};
    if (viewers.empty()) {
        t.logic.GetResultInfo(&result, sizeof result, 0);
    }
    for (const Viewer& v : viewers) {
        t.logic.GetResultInfo(&result, sizeof result, v.chair);
        SendTo(t, v.client, kNtfGameEnd, RecordBytes(result));
    }
    // The finishing order, the chairs still holding cards after it (fewest cards first).
    t.lastFinishOrder = t.finishOrder;
    std::vector<std::pair<int, int>> rest;
    for (int c = 0; c < 6; ++c) {
        if (std::find(t.finishOrder.begin(), t.finishOrder.end(), c) == t.finishOrder.end()) {
            // Pairs sort by card count and then by chair. If 2, 0 and 4 went out and chairs 1, 3
            // and 5 hold 5, 2 and 5 cards, the order becomes 2, 0, 4, 3, 1, 5. All six chairs get
            // a place, which AfterDeal asks for.
            rest.emplace_back(t.logic.Round().CountHand(c), c);
        }
    }
    std::sort(rest.begin(), rest.end());
    for (const auto& [count, c] : rest) {
        t.lastFinishOrder.push_back(c);
    }
    t.logic.ResetRound();
    ++t.rounds;
    t.phase = Phase::Idle;
    // Clients have to report ready again before the next deal.
    t.ready.clear();
    if (options.roundEnded) {
        // Runs while the tables' lock is held, so the callback must not call GetSentNotes,
        // GetRoundsPlayed or GetBodyErrors, which take the same lock.
        options.roundEnded(t.number, t.rounds);
    }
}

// ---- the clients' requests ----

namespace {

// The sender's identity as the server knows it, from which expected bodies are built. machineId is
// a reference, so the string must outlive the struct.
struct Who {
    int userId;
    int room;
    int table;
    int chair;
    const std::string& machineId;
};

// The 16 bytes most game requests begin with; the rest stays zero. The size must be at least 16.
Bytes Head(const Who& w, std::size_t size) {
    Bytes b(size, 0);
    PutInt(b, 0, w.userId);
    PutInt(b, 4, w.room);
    PutInt(b, 8, w.table);
    PutInt(b, 12, w.chair);
    return b;
}

// The chair-action body the client must send for `chair` (its own or another's).
Bytes ChairAction(const Who& w, int chair, int userOfChair) {
    Bytes b(96, 0);
    const bool behalf = chair != w.chair;
    PutInt(b, 0, behalf ? userOfChair : w.userId);
    PutInt(b, 4, w.room);
    PutInt(b, 8, w.table);
    PutInt(b, 12, chair);
    PutInt(b, 16, behalf ? 1 : 0);
    PutInt(b, 20, w.table);
    PutInt(b, 24, w.chair);
    PutInt(b, 28, w.userId);
    // At most 47 bytes are copied, so byte 79 stays zero and the text is ended before the next
    // field at 80.
    std::memcpy(b.data() + 32, w.machineId.data(), std::min<std::size_t>(w.machineId.size(), 47));
    return b;
}

// A list of 54 ints at +16: the first `count` cards, the rest -1.
bool CardList(const Bytes& body, std::vector<CardId>& cards) {
    cards.clear();
    bool ended = false;
    for (int i = 0; i < krel::kHandSize; ++i) {
        const CardId id = IntAt(body, 16 + 4 * static_cast<std::size_t>(i));
        if (id == krel::kNoCard) {
            ended = true;
        } else if (ended || !krel::IsValidCard(id)) {
            return false;
        } else {
            cards.push_back(id);
        }
    }
    return true;
}

bool OneOf(int value, std::initializer_list<int> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

} // namespace

bool CTestGameServer::Tables::Request(Client& client, CQbrPeerConnection& conn,
                                      const QbrRecvEvent& event) {
    const int id = static_cast<int>(event.message.head.nCode);
    const std::int32_t msgId = event.info.nMsgId;
    const bool needReply = event.info.bNeedReply != 0;
    Bytes body;
    if (event.message.pBody && event.message.nBodyLen > 0) {
        body.assign(event.message.pBody, event.message.pBody + event.message.nBodyLen);
    }
    // Uses find, so a request creates no table. False hands the request back to the caller; a
    // refused request still returns true, because it has been dealt with here.
    auto it = tables.find(client.table);
    if (it == tables.end() || !IsChair(client.chair)) {
        return false;
    }
    Table& t = *it->second;
    const Who who{client.userId, client.room, client.table, client.chair, client.machineId};
    const int chair = client.chair;
    // Does nothing when the client does not wait, so handlers may call it either way.
    auto reply = [&](int code, const Bytes& data = {}) {
        if (needReply) {
            conn.Reply(msgId, static_cast<std::uint32_t>(code), data.data(), data.size());
        }
    };
    // Compares the body with what the client must have sent; a waited request that does
    // not match is refused.
    auto matches = [&](const Bytes& expected, bool waits) {
        if (needReply != waits) {
            Error(client, id, waits ? "must wait for its reply" : "must not wait");
        }
        if (body != expected) {
            Error(client, id,
                  "body differs from its layout (" + std::to_string(body.size()) + " bytes)");
            reply(kResultFailed);
            return false;
        }
        return true;
    };
    auto headWith = [&](std::size_t size, std::initializer_list<std::pair<std::size_t, int>> at) {
        Bytes b = Head(who, size);
        for (const auto& [offset, value] : at) {
            PutInt(b, offset, value);
        }
        return b;
    };

    switch (id) {
    case GR_REQ_READY: {
        if (!matches(Head(who, 32), false)) {
            return true;
        }
        reply(GR_RES_OK);
        // A ready from a looker-on or during a round is accepted but has no effect.
        if (client.lookOn || t.phase != Phase::Idle) {
            return true;
        }
        t.ready.insert(chair);
        SendAll(t, kNtfReady, body, client.number);
        // The round waits for the chairs held by clients alone. The robots' ready notes follow
        // when the last client is ready, directly before the deal, in the same 32-byte form a
        // client's request has.
        for (int c = 0; c < 6; ++c) {
            if (t.clients[static_cast<std::size_t>(c)] != 0 && !t.ready.count(c)) {
                return true;
            }
        }
        for (int c = 0; c < 6; ++c) {
            if (t.clients[static_cast<std::size_t>(c)] == 0) {
                const std::string none;
                const Who robot{t.userIds[static_cast<std::size_t>(c)], client.room, t.number, c,
                                none};
                SendAll(t, kNtfReady, Head(robot, 32));
            }
        }
        StartRound(t);
        return true;
    }
    case GR_REQ_GET_TABLE_INFO: {
        if (!matches(Head(who, 32), true)) {
            return true;
        }
        Bytes record(krel::kGameTableInfoSize, 0);
        t.logic.GetGameTableInfo(record.data(), krel::kGameTableInfoSize, chair,
                                 client.lookOn ? 1 : 0);
        reply(GR_RES_OK, record);
        return true;
    }
    case kReqDealOk:
        // The order of the tests matters: the chair is crossed off only for a matching body in the
        // dealing phase. erase gives 0 for a chair already crossed off, so a repeated confirmation
        // cannot start the next phase twice.
        if (matches(Head(who, 16), false) && t.phase == Phase::Dealing && t.waiting.erase(chair) &&
            t.waiting.empty()) {
            AfterDeal(t);
        }
        return true;
    case kReqJinGong:
    case kReqHuanGong: {
        std::vector<CardId> cards;
        const int final = IntAt(body, 232);
        const int group = IntAt(body, 236);
        const bool giving = id == kReqJinGong;
        if (!CardList(body, cards)) {
            Error(client, id, "card list");
            return true;
        }
        // A tribute must carry 0 in both fields. For a return they are taken over as sent, and the
        // test of `due` below then demands 1 and 1.
        Bytes expected = headWith(240, {{232, giving ? 0 : final}, {236, giving ? 0 : group}});
        for (int i = 0; i < krel::kHandSize; ++i) {
            PutInt(expected, 16 + 4 * static_cast<std::size_t>(i),
                   i < static_cast<int>(cards.size()) ? cards[static_cast<std::size_t>(i)]
                                                      : krel::kNoCard);
        }
        if (!matches(expected, false)) {
            return true;
        }
        // The chair has to owe a card in the present phase, and a second return card is turned
        // down once the first was taken.
        const bool due = giving ? (t.phase == Phase::Tribute && chair == t.giver)
                                : (t.phase == Phase::Return && chair == t.receiver && !t.returned &&
                                   final == 1 && group == 1);
        // Exactly one card, and it must be in the sender's hand; otherwise Give() would hand over
        // a card he does not hold.
        bool held = cards.size() == 1;
        for (CardId c : cards) {
            std::vector<CardId> hand = Hand(t, chair, 64);
            held = held && std::find(hand.begin(), hand.end(), c) != hand.end();
        }
        if (!due || !held) {
            Error(client, id, "refused: not due or not the owed card");
            return true;
        }
        if (giving) {
            Give(t, t.giver, t.receiver, cards, kKindLuoGong);
            BeginReturn(t);
        } else {
            Give(t, t.receiver, t.giver, cards, kKindLuoGong);
            t.returned = true; // the finish request ends the phase
        }
        return true;
    }
    case kReqReturnFinish:
        // A finish before the card was given back, or from another chair, is ignored without a
        // note.
        if (matches(Head(who, 16), false) && t.phase == Phase::Return && chair == t.receiver &&
            t.returned) {
            EndReturn(t);
        }
        return true;
    case kReqReturnPoll:
        if (matches(Head(who, 20), false)) {
            Bytes answer(20, 0);
            // 0 while the return is still going on, 1 otherwise. The answer goes to the asking
            // client alone, as a notification, because the request does not wait.
            PutInt(answer, 16, t.phase == Phase::Return ? 0 : 1);
            SendTo(t, client.number, kNtfReturnPoll, answer);
        }
        return true;
    case kReqHandValues: {
        Bytes expected = Head(who, 240);
        for (int i = 0; i < krel::kHandSize; ++i) {
            const auto at = 16 + 4 * static_cast<std::size_t>(i);
            const int v = IntAt(body, at);
            // The first 17 entries may be 0 or 1, the other 37 must be -1. The body is just
            // checked; its values are not used.
            PutInt(expected, at, i < 17 ? (v == 0 || v == 1 ? v : 0) : -1);
        }
        matches(expected, false);
        return true;
    }
    case kReqXuanDian: {
        const int value = IntAt(body, 16);
        // Each seated client declares once, as its chair then leaves the waiting set. The
        // declaration goes to everyone, the sender included, and the last one opens the auction.
        if (matches(headWith(20, {{16, value == 1 ? 1 : 0}}), false) && t.phase == Phase::Declare &&
            t.waiting.erase(chair)) {
            Bytes note(20, 0);
            PutInt(note, 12, chair);
            PutInt(note, 16, value);
            SendAll(t, kNtfXuanDian, note);
            if (t.waiting.empty()) {
                BeginAuction(t);
            }
        }
        return true;
    }
    case kReqAuction: {
        const int pass = IntAt(body, 16);
        const int index = IntAt(body, 20);
        // The index is taken over unchecked, so the comparison covers the layout and the range is
        // judged next, with an error of its own.
        if (!matches(headWith(40, {{16, pass == 1 ? 1 : 0}, {20, index}}), true)) {
            return true;
        }
        if ((pass == 0 && (index < 0 || index > 3)) || (pass == 1 && index != 0)) {
            Error(client, id, "bid index out of range");
            reply(kResultFailed);
            return true;
        }
        krel::AuctionStep step;
        if (t.phase != Phase::Auction ||
            t.logic.Bid(chair, pass == 1, index, &step) != krel::kStepDone) {
            Error(client, id, "refused: not the chair's bid");
            reply(kResultFailed);
            return true;
        }
        // The reply goes out before the notes, so the bidder knows his bid was taken before he
        // hears that the auction ended.
        reply(GR_RES_OK);
        AfterBid(t, chair, pass == 1, index, step, client.number);
        RunRobots(t);
        return true;
    }
    case kReqThrow:
    case kReqPass: {
        const bool throwing = id == kReqThrow;
        const int target = IntAt(body, 12);
        // A nonzero flag means the sender acts for a chair that does not move. Such a request is
        // not waited for, so its refusals are noted without a reply.
        if (IntAt(body, 16) != 0) {
            // On behalf of the next chair, which must be a client's chair that stalls.
            Bytes expected = ChairAction(
                who, target, IsChair(target) ? t.userIds[static_cast<std::size_t>(target)] : 0);
            if (throwing) {
                // The throw form adds 8 zero bytes and no cards; the server chooses the play
                // itself.
                expected.resize(104, 0);
            }
            if (!IsChair(target) || !matches(expected, false)) {
                if (!IsChair(target)) {
                    Error(client, id, "on behalf of no chair");
                }
                return true;
            }
            const bool phaseOk = t.phase == Phase::Play || (t.phase == Phase::Auction && !throwing);
            // Just the neighbour may step in: chair 5 acts for chair 0. The target must be the one
            // to move and be held by a client, since robots play on their own. In the auction only
            // the pass form is accepted.
            if (target != (chair + 1) % 6 || !phaseOk || t.logic.GetCurrentChair() != target ||
                t.clients[static_cast<std::size_t>(target)] == 0 || target == chair) {
                Error(client, id, "refused: on behalf of a chair that does not stall");
                return true;
            }
            if (t.phase == Phase::Auction) {
                // A pass for the stalled bidder.
                krel::AuctionStep bid;
                if (t.logic.Bid(target, true, 0, &bid) == krel::kStepDone) {
                    // Nobody is left out of the note, because the sender had no reply to learn the
                    // outcome from.
                    AfterBid(t, target, true, 0, bid, 0);
                }
                RunRobots(t);
                return true;
            }
            krel::PlayStep step;
            // A pass is tried first if that was asked for. When the logic refuses it, or a throw
            // was asked for, the robot's rules choose from the stalled player's hand.
            if (!throwing && t.logic.Pass(target, &step) == krel::kStepDone) {
                Announce(t, step, {}, 0);
            } else {
                RobotPlay(t, target);
            }
            RunRobots(t);
            return true;
        }
        const int n = IntAt(body, 100);
        std::vector<CardId> cards;
        Bytes expected = ChairAction(who, chair, 0);
        if (throwing) {
            // Checked before the count is used to size the list and the expected body; it also
            // keeps the list within what Analyze can pad.
            if (n < 1 || n > krel::kHandSize) {
                Error(client, id, "card count");
                reply(kResultFailed);
                return true;
            }
            for (int i = 0; i < n; ++i) {
                cards.push_back(IntAt(body, 104 + 4 * static_cast<std::size_t>(i)));
            }
            const int mode = IntAt(body, 84);
            const int must = IntAt(body, 92);
            const int head = IntAt(body, 96);
            // The length follows from the count: two cards make 112 bytes. A body that is shorter
            // or longer than its count says fails the comparison.
            expected.resize(104 + 4 * static_cast<std::size_t>(n), 0);
            // The server works out the play's code itself, and the client must have reached the
            // same. The value read back from the body for Play() is therefore this one.
            PutInt(expected, 80, Analyze(t.logic, cards));
            PutInt(expected, 84, mode);
            // The sender's chair is required here when the mode is neither -1 nor 0; otherwise the
            // field must be 0.
            PutInt(expected, 88, mode != -1 && mode != 0 ? chair : 0);
            PutInt(expected, 92, OneOf(must, {0, 5}) ? must : 0);
            PutInt(expected, 96, OneOf(head, {0, 3, 7}) ? head : 0);
            PutInt(expected, 100, n);
            for (int i = 0; i < n; ++i) {
                PutInt(expected, 104 + 4 * static_cast<std::size_t>(i),
                       cards[static_cast<std::size_t>(i)]);
            }
        } else {
            const int automatic = IntAt(body, 80);
            const int head = IntAt(body, 88);
            const int must = IntAt(body, 92);
            PutInt(expected, 80, OneOf(automatic, {0, 1}) ? automatic : 0);
            PutInt(expected, 88, OneOf(head, {0, 3}) ? head : 0);
            PutInt(expected, 92, OneOf(must, {0, 5}) ? must : 0);
        }
        if (!matches(expected, true)) {
            return true;
        }
        krel::PlayStep step;
        const int rc = throwing ? t.logic.Play(chair, cards.data(), n, IntAt(body, 80), &step)
                                : t.logic.Pass(chair, &step);
        if (rc != krel::kStepDone) {
            Error(client, id, "refused by the table logic (" + std::to_string(rc) + ")");
            // A refused throw gets a different code and a 20-byte body, a refused pass the plain
            // failure. In both cases the turn stays where it was.
            if (throwing) {
                Bytes correction(20, 0); // no cards: the client fetches the table again
                reply(kResultCorrected, correction);
            } else {
                reply(kResultFailed);
            }
            return true;
        }
        // The sender is left out of the throw or pass note, so the reply has to tell him who is
        // next and whether that chair leads. It is built before Announce, which may end the round
        // and reset the logic.
        Bytes next(8, 0);
        PutInt(next, 0, step.nextChair);
        PutInt(next, 4, step.outcome == 0 && t.logic.IsLeadTurn() ? 1 : 0);
        reply(GR_RES_OK, next);
        Announce(t, step, throwing ? cards : std::vector<CardId>{}, client.number);
        RunRobots(t);
        return true;
    }
    case kReqJiaoPai:
    case kReqJiaoPaiLL:
        // Checks the layout alone: everything after the head is zero except the flag at 232, which
        // may be 0 or 1.
        matches(headWith(568, {{232, IntAt(body, 232) == 1 ? 1 : 0}}), false);
        return true;
    case kReqKanPaiAsk:
        matches(Head(who, 32), false);
        return true;
    case kReqKanPaiAllow:
        matches(headWith(40, {{16, IntAt(body, 16)}, {20, IntAt(body, 20) == 1 ? 1 : 0}}), false);
        return true;
    case kReqLeave: {
        Bytes expected = Head(who, 276);
        const char* reason = reinterpret_cast<const char*>(body.data()) + 20;
        // The text field runs from 20 to the end at 276. It is read only if the body has that
        // length, and at most 255 bytes are taken over, so the last byte must be zero, as must
        // everything behind the text's end.
        const std::size_t n = body.size() == 276 ? strnlen(reason, 255) : 0;
        std::memcpy(expected.data() + 20, reason, n);
        if (matches(expected, true)) {
            reply(GR_RES_OK);
        }
        return true;
    }
    case kReqLeaveReply: {
        const int asker = IntAt(body, 16);
        // Stays -1 when no chair has that user, and the client is then expected to send -1 as
        // well.
        int askerChair = -1;
        for (int c = 0; c < 6; ++c) {
            if (t.userIds[static_cast<std::size_t>(c)] == asker) {
                askerChair = c;
            }
        }
        const int answer = IntAt(body, 28);
        matches(headWith(48, {{16, asker},
                              {20, askerChair},
                              {24, IntAt(body, 24)},
                              {28, OneOf(answer, {0, 1, 2}) ? answer : 0}}),
                false);
        return true;
    }
    case kReqAutoPlayOn:
    case kReqAutoPlayOff:
        matches(Head(who, 20), false);
        return true;
    case kReqYaoTou: {
        const int choice = IntAt(body, 16);
        matches(headWith(20, {{16, OneOf(choice, {1, 2}) ? choice : 1}}), false);
        return true;
    }
    case kReqReturnConfirm:
        matches(Head(who, 16), false);
        return true;
    case kReqTributeTimeout: {
        const int phase = IntAt(body, 20);
        matches(headWith(24, {{20, OneOf(phase, {0, 1, 2, 3}) ? phase : 0}}), false);
        return true;
    }
    case kReqSeatClockTimeout: {
        const int target = IntAt(body, 12);
        // The sender may report any chair, his own included; ChairAction sets the flag and the
        // user id accordingly.
        matches(ChairAction(who, target,
                            IsChair(target) ? t.userIds[static_cast<std::size_t>(target)] : 0),
                false);
        return true;
    }
    case kReqOfflineTimeout: {
        // This body has its own order, room, table, user, chair, so Head() does not fit. Besides
        // these, only the reported chair at 20 may differ from zero.
        Bytes expected(36, 0);
        PutInt(expected, 0, client.room);
        PutInt(expected, 4, client.table);
        PutInt(expected, 8, client.userId);
        PutInt(expected, 12, chair);
        const int offline = IntAt(body, 20);
        PutInt(expected, 20, IsChair(offline) ? offline : 0);
        matches(expected, false);
        return true;
    }
    default:
        return false;
    }
}
