// Whole rounds against the test game server: a client at one chair and robots in the
// others, scripted through the notification handler and the game connection, without a
// table view. Every request body is checked by the server byte for byte, every
// notification must reach its handler, the table state must follow the server's table
// record after every step, and the result record ends each round.

#include "gamenotify_fixture.h"

#include "game/session/TableState.h"
#include "platform/core/Profile.h"
#include "rules/GameRecords.h"
#include "rules/PlayAnalysis.h"

#include <map>

namespace gamewire {
namespace {

using krel::CardId;

// Tests here play a client against the server's tables over a live connection. PlayUntil sends the
// ready request and then loops: Barrier waits until the server has sent everything, Drain hands
// the queued notes to Handle, and Act sends the client's next move. Handle passes a note to the
// notification handler, compares the table state with the server's record of that step, and lets
// Follow update the player's model. That model (phase, hand, next, lead and the pending flags) is
// what Act decides from, so the notes must be followed in the order they were sent.
constexpr int kOwnChair = 2;

// Collects what the application's connection receives.
class Inbox : public krel::MessageReceiver {
public:
    struct Note {
        int id = 0;
        Bytes body;
    };
    Inbox() : target(krel::RegisterTarget(*this, queue)) {}
    ~Inbox() override { krel::UnregisterTarget(target); }
    krel::LResult OnMessage(std::uint32_t msg, krel::WParam w, krel::LParam l) override {
        // Ownership of both parameters is taken before the message is looked at, so a message that
        // is not kept is freed as well.
        std::unique_ptr<QBR_SOCKET_INFO> info(reinterpret_cast<QBR_SOCKET_INFO*>(w));
        std::unique_ptr<QBR_MESSAGE> m(reinterpret_cast<QBR_MESSAGE*>(l));
        if (msg == WM_QBR_MESSAGE && m) {
            Note n;
            n.id = static_cast<int>(m->head.nCode);
            // The body is copied because the message is freed on return. A message without a body
            // gives a note with an empty one.
            if (m->pBody) {
                n.body.assign(m->pBody, m->pBody + m->nBodyLen);
            }
            notes.push_back(std::move(n));
        }
        return 0;
    }
    // Has to stay declared before target: members are initialised in declaration order, and the
    // constructor hands this queue to RegisterTarget.
    std::shared_ptr<krel::MessageQueue> queue = std::make_shared<krel::MessageQueue>();
    krel::MessageTarget target;
    std::deque<Note> notes;
};

// The views' call that shows that a notification reached its handler.
const std::map<int, std::string>& Markers() {
    // Each text is a prefix of a recorded call, with arguments where the call's name alone would
    // prove too little: "SetTimer 9 100" is not satisfied by "SetTimer 19 3000". An id without an
    // entry is not checked for a marker.
    static const std::map<int, std::string> markers = {
        {201160, "OnPlayerReady"},    {211040, "OnDealStart"},
        {211080, "OnGameEnd"},        {211090, "OnScoreUpdate"},
        {221165, "AddAuctionBid"},    {221168, "OnAuctionFinished"},
        {221170, "OnCardsThrown"},    {223100, "OnPlayerPassed"},
        {401000, "SetTimer 9 100"},   {401001, "SetCardsSelectable 1"},
        {401003, "SetTimer 19 3000"}, {401006, "SetJinGongInfo"},
        {401007, "SetHuanGongInfo"},  {401008, "LayoutSeatPanels"},
        {401009, "RedrawSeat 0"},     {401020, "OnNewRound"},
        {401190, "SetDecidingMark"},  {401240, "SetZouKePlace"},
        {401360, "EraseMarks"},       {401420, "OnHuanGongPoll"},
    };
    return markers;
}

// Ids whose handler sets the status word from the server's.
bool SetsStatus(int id) {
    // For these ids the status word must equal the server's. After other ids FollowsServer expects
    // it unchanged, with 401001 as the one exception.
    return id == 211040 || id == 401000 || id == 401003 || id == 401006 || id == 401007 ||
           id == 401360;
}

// A second player that sits, gets ready and confirms the deal, and then never acts.
class QuietApp : public CGameConnectionApp {
public:
    // Clearing both arrays leaves the quiet chair as the sole seat with a user id, so this
    // player's lookups know nobody else.
    explicit QuietApp(int chair) : chair(chair) {
        std::memset(seats, 0, sizeof seats);
        std::memset(lookOns, 0, sizeof lookOns);
        seats[chair].nUserID = SeatUser(chair);
        seats[chair].nChairNo = chair;
        seats[chair].nTableNo = kTable;
    }
    int GetUserID() const override { return SeatUser(chair); }
    int GetRoomID() const override { return kRoom; }
    int GetTableNo() const override { return kTable; }
    int GetChairNo() const override { return chair; }
    int GetGameID() const override { return 1; }
    int IsLookOn() const override { return 0; }
    int GetVersionMajor() const override { return 4; }
    int GetVersionMinor() const override { return 0; }
    int GetRoomEnterParam() const override { return 0; }
    int GetRoomOptions() const override { return 0; }
    void SetRoomOptions(int) override {}
    int GetGameOptions() const override { return 0; }
    int GetEnterParam() override { return 0; }
    const PLAYERINFO* FindUser(int id) const override {
        return CPlayerLookup(seats, lookOns).FindUser(id);
    }
    void SetGameRestored(int) override {}
    std::span<std::uint8_t> GetTableDataBuffer() override { return {}; }
    std::string GetMachineId() override { return "quiet"; }
    int chair;
    PLAYERINFO seats[kSeatCount];
    PLAYERINFO lookOns[kLookOnCount];
};

class GameRoundTest : public GameWireTest {
protected:
    // The tables are enabled and the robots' ids entered before the client enters the game. A
    // failed assertion leaves just this function, which is why callers test HasFatalFailure after
    // it.
    void StartTable(std::uint32_t seed, const std::string& dealFile = "") {
        CTestGameServer::TableOptions options;
        options.seed = seed;
        options.dealFile = dealFile;
        server.EnableTables(options);
        app->m_nGameID = 1;
        // The application knows the robots as the players of their chairs.
        for (int c = 0; c < 6; ++c) {
            if (c != kOwnChair) {
                app->m_Seats[c].nUserID = CTestGameServer::RobotUserId(kTable, c);
            }
        }
        // The target is set before connecting, so that notes sent early in the session land in the
        // inbox too.
        Connection().SetNotifyThread(inbox.target);
        Connect();
        std::string text;
        ASSERT_TRUE(Connection().EnterGame(text)) << text;
    }

    // ---- the scripted player ----

    // Waits for the server to have sent whatever the requests so far caused: a waited
    // request's reply comes after every notification sent before it.
    void Barrier() {
        std::string text;
        ASSERT_TRUE(Connection().CheckVersion(text, nullptr, nullptr)) << text;
    }

    // Hands every queued notification to the handler and follows it.
    int Drain() {
        // Dispatching fills inbox.notes through OnMessage on the test's own thread, so the handler
        // and the model need no locking.
        inbox.queue->DispatchPending();
        int handled = 0;
        while (!inbox.notes.empty()) {
            Inbox::Note note = std::move(inbox.notes.front());
            inbox.notes.pop_front();
            Handle(note);
            ++handled;
            // This function returns a count, so it cannot use the fatal assertions itself. It
            // stops at the first fatal failure instead of piling follow-up errors on top.
            if (HasFatalFailure()) {
                return handled;
            }
        }
        return handled;
    }

    // The server's record for the own chair when its tables sent this notification;
    // false for a notification that did not come from the tables.
    bool Snapshot(const Inbox::Note& note, krel::GAME_TABLE_INFO& out) {
        // The search starts behind the last match and compares id and body. With sentIndex at 10
        // and a match at i = 2 it moves to 13, so a later note with the same bytes finds its own
        // record. Entries passed over are not looked at again; without a match the index stays
        // where it was.
        const std::vector<CTestGameServer::SentNote> sent = server.GetSentNotes(1, sentIndex);
        for (std::size_t i = 0; i < sent.size(); ++i) {
            if (sent[i].id == note.id && sent[i].body == note.body) {
                std::memcpy(&out, sent[i].table.data(), sizeof out);
                sentIndex += i + 1;
                return true;
            }
        }
        return false;
    }

    void Handle(const Inbox::Note& note) {
        ++received[note.id];
        const auto marker = Markers().find(note.id);
        // The views' calls pile up over the test, so a marker proves something only if its count
        // grows during this one notification. The status is saved at the same point, for the ids
        // that must not change it.
        const int before = marker != Markers().end() ? CountPrefix(marker->second) : 0;
        const std::uint32_t statusBefore = State().GetStatus();
        Notify(note.id, note.body);
        if (marker != Markers().end()) {
            EXPECT_GT(CountPrefix(marker->second), before)
                << "notification " << note.id << " did not reach its handler";
        }
        krel::GAME_TABLE_INFO record{};
        if (Snapshot(note, record)) {
            FollowsServer(note.id, record, statusBefore);
        } else {
            // Only the framework's notes of players sitting down come from elsewhere.
            EXPECT_EQ(note.id, 211011) << "notification " << note.id << " not from the tables";
        }
        // Follow must come after Notify, because it reads results of the handler: the current
        // chair when play begins and the result record when the round ends.
        Follow(note);
    }

    int CountPrefix(const std::string& prefix) {
        int n = 0;
        for (const std::string& call : views->calls) {
            // rfind with start position 0 can match at the beginning of the call only, so a marker
            // inside a longer text does not count.
            n += call.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }

    // The table state after a step against the server's record at that step.
    void FollowsServer(int id, const krel::GAME_TABLE_INFO& s, std::uint32_t statusBefore) {
        const krel::GAME_TABLE_INFO& c = State().m_TableInfo;
        if (id == 211040) {
            // Until the first deal the client has no round to compare, so earlier notes return
            // below without any check. The flag is never cleared, and from the first deal on every
            // later note is compared.
            started = true;
            EXPECT_EQ(c.nRoundNo, s.nRoundNo);
            EXPECT_EQ(c.nBaseScore, s.nBaseScore);
            EXPECT_EQ(c.nDealerChair, s.nDealerChair);
            EXPECT_EQ(c.nCurrentChair, s.nCurrentChair);
            EXPECT_EQ(c.nThinkSeconds, s.nThinkSeconds);
            EXPECT_EQ(c.nAutoPlayLimit, s.nAutoPlayLimit);
            EXPECT_EQ(std::memcmp(c.nHandCards, s.nHandCards, sizeof c.nHandCards), 0)
                << "the own hand";
        }
        if (!started) {
            return;
        }
        EXPECT_EQ(c.nRoundNo, s.nRoundNo) << id;
        if (SetsStatus(id)) {
            EXPECT_EQ(c.dwStatus, s.dwStatus) << "status after " << id;
        } else {
            // A handler that touches the status word without being listed in SetsStatus fails
            // here. 401001 carries its own fixed status, so its result is compared with that
            // constant and not with the server's word.
            EXPECT_EQ(c.dwStatus, id == 401001
                                      ? static_cast<std::uint32_t>(krel::TS_WAITING_MINGPAI)
                                      : statusBefore)
                << "status after " << id;
        }
        // The current chair is compared after these steps alone. During play the turn is followed
        // by next, in the player's model.
        if (id == 401000 || id == 401001 || id == 221168) {
            EXPECT_EQ(c.nCurrentChair, s.nCurrentChair) << id;
        }
        if (id == 401000 || id == 401001) {
            for (int k = 0; k < 6; ++k) {
                EXPECT_EQ(c.SeatRecords[k].bySide, s.SeatRecords[k].bySide) << id << " chair " << k;
            }
        }
        if (id == 221168) {
            EXPECT_EQ(c.nBankerSeat, s.nBankerSeat);
            EXPECT_EQ(c.nWinningBid, s.nWinningBid);
            EXPECT_EQ(c.nBottomCard, s.nBottomCard);
        }
    }

    static std::vector<CardId> ValidCards(const Bytes& body, std::size_t offset, int entries) {
        std::vector<CardId> cards;
        for (int i = 0; i < entries; ++i) {
            // Entries are four bytes apart. Slots without a valid card are dropped, so the result
            // can be shorter than entries, and it keeps the order of the body.
            const CardId id = IntAt(body, offset + 4 * static_cast<std::size_t>(i));
            if (krel::IsValidCard(id)) {
                cards.push_back(id);
            }
        }
        return cards;
    }

    // The player's model of the table.
    void Follow(const Inbox::Note& note) {
        const Bytes& b = note.body;
        switch (note.id) {
        case 211040: {
            krel::GAME_START_INFO start{};
            std::memcpy(&start, b.data(), sizeof start);
            hand = ValidCards(b, offsetof(krel::GAME_START_INFO, nHandCards), 54);
            EXPECT_EQ(hand.size(), 54u);
            phase = Phase::Dealing;
            ownOut = false;
            lastPlay.clear();
            // The end of the deal.
            EXPECT_TRUE(Connection().REQ_DEALOK(1));
            break;
        }
        case 401006:
            phase = Phase::Tribute;
            // The int at offset 4 tells whether this client has to give. Act clears the flag when
            // it sends the card, so one notification leads to one gift.
            mustGive = IntAt(b, 4) != 0;
            break;
        case 401007:
            phase = Phase::Return;
            mustReturn = IntAt(b, 4) != 0;
            // Makes the next Act report the hand's values and send the poll before it considers
            // returning a card.
            handValuesDue = true;
            break;
        case 401008:
            // The body is a chair followed by 64 card slots. The list replaces the hand, and this
            // is how tribute cards enter and leave it: Act's tribute branches send a card without
            // removing it. Lists for other chairs are ignored.
            if (IntAt(b, 0) == kOwnChair) {
                hand = ValidCards(b, 4, 64);
            }
            break;
        case 401009:
            if (IntAt(b, 0) == kOwnChair) {
                hand = ValidCards(b, 4, 64);
            }
            break;
        case 401360:
            phase = Phase::Declare;
            break;
        case 401000:
            // 401000 also comes for other steps, so the auction opens only if the status at offset
            // 236 has the auction bit. The passes of the previous auction are cleared, and the
            // byte at 240 names the first bidder.
            if (IntAt(b, 236) & krel::TS_WAITING_AUCTION) {
                phase = Phase::Auction;
                passed.fill(false);
                bidder = b[240];
            }
            break;
        case 221165: {
            const int chair = IntAt(b, 4);
            EXPECT_NE(chair, kOwnChair) << "the own bid is not echoed";
            // Other chairs' bids advance the auction here. The client's own bid is not sent back
            // to it, so Act calls NextBidder itself.
            NextBidder(chair, IntAt(b, 8) != 0);
            break;
        }
        case 221168:
            phase = Phase::Shown;
            break;
        case 401003:
            // This notification comes at other times too. Only the first one after the auction
            // result starts play, with the chair the table state holds and an open lead; later
            // ones must not reset the turn.
            if (phase == Phase::Shown) {
                phase = Phase::Play;
                next = State().GetCurrentChair();
                lead = true;
            }
            break;
        case 221170:
            EXPECT_NE(IntAt(b, 4), kOwnChair) << "the own throw is not echoed";
            // The count at offset 80 says how many slots from 84 on to read. Offset 8 names the
            // chair to act next, and offset 12 is nonzero if that chair leads freely.
            lastPlay = ValidCards(b, 84, IntAt(b, 80));
            next = IntAt(b, 8);
            lead = IntAt(b, 12) != 0;
            break;
        case 223100:
            EXPECT_NE(IntAt(b, 4), kOwnChair) << "the own pass is not echoed";
            next = IntAt(b, 8);
            lead = IntAt(b, 12) != 0;
            break;
        case 401020:
            // With no cards to beat, Choose treats the next turn as a lead.
            lastPlay.clear();
            break;
        case 401240:
            if (IntAt(b, 12) == kOwnChair) {
                ownOut = true;
            }
            break;
        case 211080:
            phase = Phase::Over;
            EXPECT_EQ(std::memcmp(&views->lastResult, b.data(), sizeof views->lastResult), 0)
                << "the result record reached the table view whole";
            ++roundsEnded;
            break;
        default:
            break;
        }
    }

    void NextBidder(int chair, bool pass) {
        // A pass holds for the rest of the auction. The walk then takes the next chair that has
        // not passed: if chair 4 bids and 5 has passed, step 1 skips 5 and step 2 gives 0. Step 6
        // comes back to the chair itself, so a lone bidder stays bidder; if all have passed the
        // result is -1.
        passed[static_cast<std::size_t>(chair)] = passed[static_cast<std::size_t>(chair)] || pass;
        bidder = -1;
        for (int step = 1; step <= 6; ++step) {
            const int c = (chair + step) % 6;
            if (!passed[static_cast<std::size_t>(c)]) {
                bidder = c;
                break;
            }
        }
    }

    // The same choice as the server's robots: the lowest group on a lead, else the
    // smallest group or bomb that beats the table.
    std::vector<CardId> Choose() {
        // The map is sorted by card value, so its first group is the lowest one. A lead plays that
        // whole group, however many cards it has.
        std::map<int, std::vector<CardId>> groups;
        for (CardId c : hand) {
            groups[krel::ToInt(krel::GetValueIndex(c))].push_back(c);
        }
        if (groups.empty()) {
            return {};
        }
        if (lead || lastPlay.empty()) {
            return groups.begin()->second;
        }
        std::vector<CardId> table = lastPlay;
        // AnalyzePlay and ComparePlays are given 54 slots, so the shorter plays are filled up with
        // -1.
        table.resize(54, -1);
        krel::PlayAnalysis onTable{};
        krel::AnalyzePlay(54, table.data(), onTable);
        const int size = static_cast<int>(lastPlay.size());
        std::vector<std::vector<CardId>> candidates;
        for (const auto& [value, cards] : groups) {
            // Groups of at least the table's size are cut down to it, unless a bomb lies there,
            // which only the bombs below may answer. Against a pair, five cards of one value offer
            // two cards here and then bombs of four and five. The first candidate that wins is
            // taken, so the order of the lists is the order of preference.
            if (onTable.kind != krel::KIND_BOMB && static_cast<int>(cards.size()) >= size) {
                candidates.emplace_back(cards.begin(), cards.begin() + size);
            }
        }
        for (const auto& [value, cards] : groups) {
            for (std::size_t k = 4; k <= cards.size(); ++k) {
                candidates.emplace_back(cards.begin(), cards.begin() + static_cast<long>(k));
            }
        }
        for (const auto& cand : candidates) {
            std::vector<CardId> padded = cand;
            padded.resize(54, -1);
            krel::PlayAnalysis a{};
            krel::AnalyzePlay(54, padded.data(), a);
            if (krel::ComparePlays(54, padded.data(), a, table.data(), onTable) > 0) {
                return cand;
            }
        }
        // An empty choice means a pass to Act.
        return {};
    }

    void RemoveFromHand(const std::vector<CardId>& cards) {
        for (CardId c : cards) {
            hand.erase(std::remove(hand.begin(), hand.end(), c), hand.end());
        }
    }

    static CardId Strongest(const std::vector<CardId>& cards, bool strongest) {
        auto byValue = [](CardId a, CardId b) {
            return krel::ToInt(krel::GetValueIndex(a)) < krel::ToInt(krel::GetValueIndex(b));
        };
        // The cards must not be empty, since the iterator found is dereferenced at once.
        return strongest ? *std::max_element(cards.begin(), cards.end(), byValue)
                         : *std::min_element(cards.begin(), cards.end(), byValue);
    }

    // One own action when one is due; false when nothing was due.
    bool Act() {
        if (handValuesDue) {
            handValuesDue = false;
            // The list is indexed by value, so slot 0 stays unused, and 15 and 16 are set whatever
            // the hand holds. A hand with just the values 3 and 9 gives ones at 3, 9, 15 and 16.
            std::vector<int> values(17, 0);
            for (CardId c : hand) {
                const int v = krel::ToInt(krel::GetValueIndex(c));
                if (v >= 1 && v <= 16) {
                    values[static_cast<std::size_t>(v)] = 1;
                }
            }
            values[15] = values[16] = 1;
            EXPECT_TRUE(Connection().REQ_HandValues(values));
            EXPECT_TRUE(Connection().REQ_HuanGongPoll());
            return true;
        }
        if (phase == Phase::Tribute && mustGive) {
            mustGive = false;
            const std::vector<CardId> give{Strongest(hand, true)};
            EXPECT_TRUE(Connection().REQ_JinGong(give, 1));
            ++tributesGiven;
            return true;
        }
        if (phase == Phase::Return && mustReturn) {
            mustReturn = false;
            const std::vector<CardId> back{Strongest(hand, false)};
            // The finish request follows the returned card directly. The flag was cleared first,
            // so the pair goes out once per 401007.
            EXPECT_TRUE(Connection().REQ_HuanGong(back, 1, 1, 1));
            EXPECT_TRUE(Connection().REQ_HuanGongFinish());
            ++returnsGiven;
            return true;
        }
        if (phase == Phase::Auction && bidder == kOwnChair && !passed[kOwnChair]) {
            // Bid once, then pass.
            const bool pass = ownBids > 0;
            const int index = pass ? 0 : 1;
            EXPECT_TRUE(Connection().REQ_AuctionBanker(pass ? 1 : 0, index));
            ++ownBids;
            NextBidder(kOwnChair, pass);
            return true;
        }
        // The client acts for the quiet chair only if that chair sits directly after its own.
        if (phase == Phase::Auction && quiet != nullptr && bidder == quietChair &&
            kOwnChair + 1 == quietChair) {
            EXPECT_TRUE(Connection().REQ_PassForChair(quietChair));
            NextBidder(quietChair, true);
            ++behalf;
            return true;
        }
        if (phase != Phase::Play) {
            return false;
        }
        if (quiet != nullptr && next == quietChair && kOwnChair + 1 == quietChair) {
            // The next chair stalls: pass (or, on a lead, play) for it.
            EXPECT_TRUE(Connection().REQ_PassForChair(quietChair));
            // The turn is unknown until the server's note of the move arrives. With -1 the next
            // Act does nothing instead of sending the request twice.
            next = -1;
            ++behalf;
            return true;
        }
        if (next != kOwnChair || ownOut) {
            return false;
        }
        // Both requests fill these with the next chair and the lead flag. Own moves are not
        // echoed, so the replies are the only source for next and lead here.
        int out1 = -1;
        int out2 = -1;
        const std::vector<CardId> choice = Choose();
        if (choice.empty()) {
            EXPECT_TRUE(Connection().REQ_PassCards(out1, out2))
                << "a pass the table refused: " << Connection().GetLastResult();
            ++passes;
        } else {
            std::vector<CardId> cards = choice;
            cards.resize(54, -1);
            std::vector<CardId> corrected(54, -1);
            EXPECT_TRUE(Connection().REQ_ThrowCards(cards, corrected, out1, out2, -1))
                << "a throw the table refused: " << Connection().GetLastResult();
            RemoveFromHand(choice);
            // Kept by hand for the same reason: no notification will bring the client's own throw.
            lastPlay = choice;
            ++throws;
        }
        next = out1;
        lead = out2 != 0;
        return true;
    }

    // Plays until `rounds` rounds have ended.
    void Play(int rounds) {
        PlayUntil([] { return false; }, rounds);
        ASSERT_EQ(roundsEnded, rounds);
    }
    // Plays whole rounds until done() holds at a round's end, at most `rounds` of them.
    void PlayUntil(const std::function<bool()>& done, int rounds) {
        std::string error;
        ASSERT_TRUE(Connection().REQ_Ready(error, nullptr)) << error;
        // The limit of 20000 steps per round, 60000 for three, turns an endless game into a failed
        // round count instead of a hang.
        for (int step = 0; step < 20000 * rounds && roundsEnded < rounds; ++step) {
            Barrier();
            const int handled = Drain();
            ASSERT_FALSE(HasFatalFailure());
            if (phase == Phase::Over) {
                ASSERT_EQ(server.GetRoundsPlayed(kTable), roundsEnded);
                // done() runs after the round is counted and before the next ready request, so
                // whatever it changes is in place for the next deal.
                if (done()) {
                    break;
                }
                if (roundsEnded < rounds) {
                    // Leaving Over at once keeps the next pass of the loop from taking the same
                    // round's end a second time.
                    phase = Phase::Idle;
                    if (quiet != nullptr) {
                        QuietReady();
                    }
                    ASSERT_TRUE(Connection().REQ_Ready(error, nullptr)) << error;
                }
                continue;
            }
            if (phase == Phase::Dealing && quiet != nullptr && !quietDealt) {
                // One confirmation per deal. QuietReady clears the flag again for the next round.
                quietDealt = true;
                QuietSend(401003, 16);
            }
            // Act is tried even if notes were handled. After Barrier an empty Drain means that
            // nothing is on its way, so an Act without a move as well is a real standstill and not
            // a slow reply.
            if (!Act() && handled == 0) {
                FAIL() << "nothing happens: the table waits for nobody (phase "
                       << static_cast<int>(phase) << ", next " << next << ")";
            }
        }
        EXPECT_EQ(server.GetBodyErrors(), std::vector<std::string>{});
    }

    // The quiet second player.
    void SeatQuiet(int chair) {
        quietChair = chair;
        // Replaces the robot's id that StartTable entered for this chair. It must happen before
        // the quiet player enters, so that the client knows the new user.
        app->m_Seats[chair].nUserID = SeatUser(chair);
        quietApp = std::make_unique<QuietApp>(chair);
        quiet = std::make_unique<CGameConnection>(quietApp.get());
        quiet->SetCryptKey();
        ASSERT_TRUE(quiet->Connect("", "127.0.0.1", server.GetPort(), nullptr));
        std::string text;
        ASSERT_TRUE(quiet->EnterGame(text)) << text;
        QuietReady();
    }
    void QuietSend(int id, std::size_t size) {
        // The four ints take 16 bytes, which is the smallest size that may be passed.
        Bytes body =
            Body(size, {{0, SeatUser(quietChair)}, {4, kRoom}, {8, kTable}, {12, quietChair}});
        std::string text;
        int length = static_cast<int>(body.size());
        int result = 0;
        ASSERT_TRUE(quiet->SendRequest(text, id, length, body.data(), result, nullptr, false));
        // Its reply comes once the server has handled the request and sent what it caused.
        ASSERT_TRUE(quiet->CheckVersion(text, nullptr, nullptr)) << text;
    }
    void QuietReady() {
        quietDealt = false;
        QuietSend(201160, 32);
    }

    // The phase changes on notifications, in Follow; only the step back to Idle is made by
    // PlayUntil. A round need not pass through all of them: without tribute it goes from Dealing
    // to the auction.
    enum class Phase { Idle, Dealing, Tribute, Return, Declare, Auction, Shown, Play, Over };

    Inbox inbox;
    std::size_t sentIndex = 0;
    std::map<int, int> received;
    bool started = false;
    Phase phase = Phase::Idle;
    std::vector<CardId> hand;
    std::vector<CardId> lastPlay;
    int next = -1;
    bool lead = false;
    bool ownOut = false;
    bool mustGive = false;
    bool mustReturn = false;
    bool handValuesDue = false;
    std::array<bool, 6> passed{};
    int bidder = -1;
    int ownBids = 0;
    int roundsEnded = 0;
    int throws = 0;
    int passes = 0;
    int tributesGiven = 0;
    int returnsGiven = 0;
    int behalf = 0;
    int quietChair = -1;
    bool quietDealt = false;
    // Declared before quiet so that it is destroyed after it: the connection is given a plain
    // pointer to this object.
    std::unique_ptr<QuietApp> quietApp;
    std::unique_ptr<CGameConnection> quiet;
};

TEST_F(GameRoundTest, AClientWithFiveRobotsPlaysWholeRoundsWithTributeBetweenThem) {
    StartTable(11);
    ASSERT_FALSE(HasFatalFailure());
    Play(3);
    ASSERT_FALSE(HasFatalFailure());
    // The round's notifications all came, and reached their handlers (checked per note).
    for (int id : {201160, 211040, 401000, 221165, 221168, 401001, 401003, 221170, 223100, 401020,
                   211090, 401240, 211080, 401006, 401007, 401009, 401008, 401360}) {
        EXPECT_GT(received[id], 0) << "no notification " << id;
    }
    EXPECT_GT(throws, 0);
    EXPECT_EQ(received[211080], 3);
    // The robots announced their readiness; the client answered each deal and each
    // return end.
    EXPECT_EQ(CountRequests(401003), 3);
    // Tribute lies between rounds, so three rounds bring two return phases, against three deals
    // and three ready requests.
    EXPECT_EQ(CountRequests(401180), 2);
    EXPECT_EQ(CountRequests(201160), 3);
}

TEST_F(GameRoundTest, TheClientGivesAndReturnsTributeWhenItsPlaceSaysSo) {
    // Rounds go on until the client has finished last once (it gives) and first once (it
    // gets, and returns a card); the seed makes both happen within the first rounds.
    StartTable(3);
    ASSERT_FALSE(HasFatalFailure());
    // The condition is looked at when a round ends, and 12 rounds are the upper limit. Reaching
    // the limit is no failure in PlayUntil, so the checks below make sure that both events took
    // place.
    PlayUntil([this] { return tributesGiven > 0 && returnsGiven > 0; }, 12);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(tributesGiven, 0);
    EXPECT_GT(returnsGiven, 0);
    EXPECT_EQ(CountRequests(401004), tributesGiven);
    EXPECT_EQ(CountRequests(401005), returnsGiven);
    EXPECT_EQ(CountRequests(401400), returnsGiven);
}

// The server's deal harness: the first round's deal is recorded, and once the
// file says so the next round is dealt the same cards again.
TEST_F(GameRoundTest, ARecordedDealIsDealtAgain) {
    char pattern[] = "/tmp/krel-deal-XXXXXX";
    // mkdtemp writes the directory's name over the X characters in pattern, so the path can be
    // built only after this call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string ini = std::string(pattern) + "/test.ini";
    StartTable(7, ini);
    ASSERT_FALSE(HasFatalFailure());
    PlayUntil(
        [&] {
            // The callback is used for its moment, not its answer. It writes the setting after
            // round 1, when the first deal has been made, and returns false so that round 2 is
            // played. The call after round 2 writes the same value again.
            krel::WriteProfileString("Card", "Made", "1", ini);
            return false;
        },
        2);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::vector<std::uint8_t>> deals;
    for (const CTestGameServer::SentNote& note : server.GetSentNotes(1, 0)) {
        // The size is checked before the bodies are copied into the record, and the count of deals
        // before the second one is read.
        if (note.id == 211040 && note.body.size() >= sizeof(krel::GAME_START_INFO)) {
            deals.push_back(note.body);
        }
    }
    ASSERT_GE(deals.size(), 2u);
    auto hand = [](const std::vector<std::uint8_t>& body) {
        krel::GAME_START_INFO info;
        std::memcpy(&info, body.data(), sizeof info);
        return std::vector<int>(std::begin(info.nHandCards), std::end(info.nHandCards));
    };
    EXPECT_EQ(hand(deals[1]), hand(deals[0]));
    krel::GAME_START_INFO first, second;
    std::memcpy(&first, deals[0].data(), sizeof first);
    std::memcpy(&second, deals[1].data(), sizeof second);
    EXPECT_EQ(second.nFirstCard, first.nFirstCard);
    EXPECT_EQ(second.nFirstCardOwner, first.nFirstCardOwner);
    std::filesystem::remove_all(pattern);
}

TEST_F(GameRoundTest, ServerChecksRequestsForAnotherChair) {
    StartTable(5);
    ASSERT_FALSE(HasFatalFailure());
    // The chair after the client's own is required, because Act takes over stalled turns for no
    // other.
    SeatQuiet(kOwnChair + 1);
    ASSERT_FALSE(HasFatalFailure());
    Play(1);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(behalf, 0) << "the quiet chair's turns were taken on its behalf";
    // A request for a chair that is not the next one, or does not stall, is refused.
    EXPECT_TRUE(Connection().REQ_PassForChair(4));
    EXPECT_TRUE(Connection().REQ_ThrowForChair(kOwnChair + 1));
    // Waits until the server has dealt with both requests, since the list would otherwise be read
    // too early.
    Barrier();
    const std::vector<std::string> errors = server.GetBodyErrors();
    ASSERT_EQ(errors.size(), 2u);
    for (const std::string& e : errors) {
        EXPECT_NE(e.find("on behalf of a chair that does not stall"), std::string::npos) << e;
    }
}

} // namespace
} // namespace gamewire
