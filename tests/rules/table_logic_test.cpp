/*
 * Plays the six-chair game through its table logic, from seating and dealing over the auction and
 * the plays to the round's end and its scores. The fixture's Start brings a table to the dealt
 * state; after that BeginBidding opens the auction, Bid runs until the play phase flag is set, and
 * only then are Play and Pass accepted. Tests of the endings take a shorter way: they set sides,
 * points and hands directly, let chairs finish and read the decision, the winner marks and the
 * result record. Sides must be announced after the auction, because the auction puts the banker
 * alone against the rest.
 */
#include "rules/TableLogic.h"

#include "rules/cards_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace krel {
namespace {

using namespace testcards;

// Callers pass the chair plus one, so each of the six gets its own user id, connection key and
// seed.
TableUser Player(int id) {
    TableUser u;
    u.userId = id;
    u.connectionKey = 900 + id;
    u.score = 100;
    u.seedA = id;
    return u;
}

// Returns a copy, which stays as it was when the cards are released or played afterwards.
std::vector<CardId> HandOf(const CTableLogic& t, int chair) {
    CardId hand[kHandSize];
    int n = t.GetChairCards(chair, hand, kHandSize);
    return std::vector<CardId>(hand, hand + n);
}

class TableLogicTest : public ::testing::Test {
protected:
    ManualTableClock clock{1700000000, 40000000};
    LcgTableRandom random{11};
    TableEnv env{clock, random};
    // Held by pointer so that a test with several cases can put a fresh table in its place. It
    // uses env, which is declared before it and so is destroyed after it.
    std::unique_ptr<CTableLogic> t = std::make_unique<CTableLogic>(env);

    // Seats six players, starts a round with base score 1 and builds every start record.
    void Start(bool buildStartRecords = true) {
        // A failed ASSERT leaves only this function, not the test that called it.
        for (int c = 0; c < 6; ++c) {
            ASSERT_EQ(t->SeatPlayer(c, Player(c + 1)), 1);
        }
        TableStartValues v;
        v.baseScoreValue = 1;
        int chair = -1;
        ASSERT_EQ(t->StartGame(&chair, v), 1);
        // The scores depend on these records: a round finished without them gives every seat ten,
        // as a test below shows.
        if (buildStartRecords) {
            for (int c = 0; c < 6; ++c) {
                GAME_START_INFO rec;
                ASSERT_EQ(t->GetGameStartInfo(&rec, sizeof rec, c, 0), 1);
            }
        }
        // Even chairs form side 0 and odd chairs side 1, which is what the tests below mean by
        // sides A and B.
        t->AnnounceSides({0, 1, 0, 1, 0, 1});
    }
    // Empties a chair's hand and lets it finish; returns the decision.
    int Finish(int chair) {
        // The hand is read first, since ReleaseCards needs the list of cards to drop. This way
        // goes around Play, so the decision is returned but the driver does not end the round.
        auto hand = HandOf(*t, chair);
        t->Round().ReleaseCards(chair, hand.data(), static_cast<int>(hand.size()));
        return t->OnChairFinished(chair);
    }
    std::array<int, 6> Scores() {
        std::array<int, 6> s{};
        GAME_RESULT_INFO r;
        // An EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(t->GetResultInfo(&r, sizeof r, 0), 1);
        for (int c = 0; c < 6; ++c) {
            s[static_cast<size_t>(c)] = r.nScores[c];
        }
        return s;
    }
};

TEST_F(TableLogicTest, ClientOperations) {
    CTableLogic logic(env);
    EXPECT_EQ(logic.GetGameTableInfoSize(), 4680);
    EXPECT_EQ(logic.GetGameStartInfoSize(), 484);
    EXPECT_EQ(logic.GetResultInfoSize(), 2232);
    EXPECT_EQ(ToInt(logic.GetValueIndex(C(F2))), 13);
    EXPECT_EQ(ToInt(logic.GetValueIndex(-1)), 0);

    // Fills both plays up to 54 entries with -1. As on the climbing table, 1 means the first play
    // wins, -1 that it loses and -2 that the two cannot be compared.
    auto cmp = [&](std::vector<CardId> a, std::vector<CardId> b) {
        a.resize(54, -1);
        b.resize(54, -1);
        PlayAnalysis pa, pb;
        logic.AnalyzePlay(54, a.data(), pa);
        logic.AnalyzePlay(54, b.data(), pb);
        return logic.ComparePlays(54, a.data(), pa, b.data(), pb);
    };
    // Four small jokers beat a bomb of five tens, although it has more cards.
    EXPECT_EQ(cmp(Jokers(false, 4), Many(F10, 5)), 1);
    EXPECT_EQ(cmp(Many(F10, 4), Many(F9, 4)), 1);
    EXPECT_EQ(cmp(Many(F9, 2), {C(F9)}), -2);
    EXPECT_EQ(cmp({C(F9)}, Many(F3, 4)), -1);

    // Fives count 5, tens and kings 10 each: 5 + 5 + 10 + 10 = 30.
    CardId fives[] = {C(F5), C(F5, Clubs), C(F10), C(FK)};
    EXPECT_EQ(logic.CountPoints(0, fives, 4), 30);
    CardId five[] = {C(F5)};
    CardId tenKing[] = {C(F10), C(FK, Spades, 3)};
    // The trick adds up over the calls: 5 for the five, then 20 for the ten and the king.
    logic.AddCardPoints(0, five, 1);
    logic.AddCardPoints(0, tenKing, 2);
    EXPECT_EQ(logic.GetTrickPoints(), 25);

    // Each pair is a group size and the kind bit it may be played as. From four cards on every
    // size is a bomb, up to 24, the number of copies of a value in six decks; 0 and -1 give no
    // kind.
    int kinds[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 256}, {24, 256}, {-1, 0}};
    for (auto& k : kinds) {
        EXPECT_EQ(logic.KindForGroupSize(k[0]), k[1]) << k[0];
    }
    // Two equal teams give the third argument negated, two different ones give 0.
    EXPECT_EQ(logic.TeamRelation(3, 3, 7), -7);
    EXPECT_EQ(logic.TeamRelation(1, 2, 7), 0);
    EXPECT_EQ(logic.GetCardsPerChair(), 54);
    // A freshly reset table counts as playing: its mode byte is set, no round started.
    EXPECT_TRUE(logic.IsPlaying());
}

TEST_F(TableLogicTest, StartDealsAndBuildsStartRecords) {
    // Without the start records, so that the state right after StartGame can be checked before
    // they are built.
    Start(false);
    EXPECT_EQ(t->GetStateWord(), kStateGamePlaying);
    // The deal decides who owns the first card, so the test reads the chair and compares the other
    // fields with it.
    int owner = t->Round().m_chCurrentSeat;
    EXPECT_EQ(t->GetCurrentChair(), owner);
    EXPECT_EQ(t->GetStartChair(), owner);
    EXPECT_EQ(t->Round().m_nFirstCardSeat, owner);
    EXPECT_EQ(t->Round().m_bySeriesMode, 1);
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(HandOf(*t, c).size(), 54u);
    }
    for (int c = 0; c < 6; ++c) {
        GAME_START_INFO rec;
        // Chair 5 asks with the last argument at 1 and must get -1 in place of its whole hand. The
        // card counts of all seats are still filled in for it.
        ASSERT_EQ(t->GetGameStartInfo(&rec, sizeof rec, c, c == 5 ? 1 : 0), 1);
        EXPECT_EQ(rec.nCurrentChair, owner);
        EXPECT_EQ(rec.nBankerSeat, owner);
        EXPECT_EQ(rec.byTributeSeconds, 20);
        EXPECT_EQ(rec.nStartKind, 2);
        EXPECT_EQ(rec.nAuctionSeconds, 15);
        EXPECT_EQ(rec.nShowSeconds, 10);
        for (int s = 0; s < 6; ++s) {
            EXPECT_EQ(rec.SeatRecords[s].byCardCount, 54);
        }
        auto hand = HandOf(*t, c);
        for (int i = 0; i < 54; ++i) {
            EXPECT_EQ(rec.nHandCards[i], c == 5 ? -1 : hand[static_cast<size_t>(i)]);
        }
    }
    // The mode was 1 after StartGame and is back at 0 once the start records have been built.
    EXPECT_EQ(t->Round().m_bySeriesMode, 0);
    EXPECT_EQ(t->GetStartChairCopy(), owner);
    EXPECT_EQ(t->GetThinkSeconds(), 25); // no server ini next to the test program
}

TEST_F(TableLogicTest, ThinkSecondsComeFromTheServerIni) {
    // The process id in the name keeps test programs running at the same time from using each
    // other's file.
    std::string dir = ::testing::TempDir() + "table_logic_ini_" + std::to_string(::getpid());
    std::string ini = dir + "_KrElSvr.ini";
    FILE* f = std::fopen(ini.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The key is the table's number. The table built without a number finds its seconds under -1.
    std::fputs("[FirstThrowTime]\n7=9\n-1=12\n", f);
    std::fclose(f);
    CTableLogic seven(env, 7);
    // The path is set before StartGame, so the file's value is in force once the round has
    // started.
    seven.SetServerIniPath(ini);
    CTableLogic none(env);
    none.SetServerIniPath(ini);
    for (CTableLogic* logic : {&seven, &none}) {
        for (int c = 0; c < 6; ++c) {
            logic->SeatPlayer(c, Player(c + 1));
        }
        TableStartValues v;
        v.baseScoreValue = 1;
        int chair = -1;
        ASSERT_EQ(logic->StartGame(&chair, v), 1);
    }
    EXPECT_EQ(seven.GetThinkSeconds(), 9);
    EXPECT_EQ(none.GetThinkSeconds(), 12);
    std::remove(ini.c_str());
}

TEST_F(TableLogicTest, AuctionInTurn) {
    Start();
    // The deal would leave the first bidder to chance; fixing chair 2 makes the turn order below
    // predictable.
    t->Round().m_chCurrentSeat = 2; // the first card's owner
    ASSERT_TRUE(t->BeginBidding());
    EXPECT_FALSE(t->BeginBidding()); // once, after the deal
    // The mask looks at two flags at once: the auction must be on and dealing must be off.
    EXPECT_EQ(t->GetStateWord() & (kStateAuction | kStateDealing), kStateAuction);
    AuctionStep s;
    EXPECT_EQ(t->Bid(2, false, 1, &s), kStepDone);
    // In this auction the turn goes up from 2 to 3 to 4, while in play it goes to PrevChair.
    EXPECT_EQ(s.nextChair, 3);
    EXPECT_EQ(t->Bid(3, true, 0, &s), kStepDone);
    EXPECT_EQ(s.nextChair, 4);
    EXPECT_EQ(t->Bid(3, false, 2, &s), kStepNotYourTurn);
    AuctionBid again{3, 0, 2};
    int done = 0;
    // The turn is moved to chair 3 by force, otherwise the bid would already fail as out of turn
    // and the earlier pass would not be tested. It goes back to chair 4 afterwards.
    t->SetCurrentChair(3);
    EXPECT_EQ(t->OnAuctionBid(again, done), 0); // it passed before
    t->SetCurrentChair(4);
    // 3 reaches the threshold, so the auction ends at once although chairs 5, 0 and 1 have not
    // spoken.
    EXPECT_EQ(t->Bid(4, false, 3, &s), kStepDone);
    EXPECT_TRUE(s.done);
    EXPECT_EQ(s.banker, 4);
    EXPECT_EQ(s.winningBid, 3);
    EXPECT_EQ(t->GetStateWord() & (kStateAuction | kStatePlayPhase), kStatePlayPhase);
    EXPECT_EQ(t->GetCurrentChair(), 4);
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(t->Round().m_Seats[static_cast<size_t>(c)].bySide, c == 4 ? 0 : 1);
    }
    // The phase is checked before the turn.
    EXPECT_EQ(t->Bid(5, false, 1, &s), kStepWrongPhase);
}

TEST_F(TableLogicTest, AuctionEndings) {
    {
        Start();
        int owner = t->Round().m_chCurrentSeat;
        t->BeginBidding();
        AuctionStep s;
        // Six passes end the auction with the sixth, and the first card's owner becomes banker
        // without having bid.
        for (int i = 0; i < 6; ++i) {
            EXPECT_FALSE(s.done);
            ASSERT_EQ(t->Bid(t->GetCurrentChair(), true, 0, &s), kStepDone);
        }
        EXPECT_TRUE(s.done);
        EXPECT_EQ(s.banker, owner);
        EXPECT_EQ(t->GetCurrentChair(), owner);
    }
    {
        // Bids that never reach the threshold and nobody passes: the entry table ends it.
        t = std::make_unique<CTableLogic>(env);
        Start();
        t->BeginBidding();
        AuctionStep s;
        int bids = 0;
        // The limit of 100 ends the test if the auction does not stop by itself.
        while (!s.done && bids < 100) {
            ASSERT_EQ(t->Bid(t->GetCurrentChair(), false, 1 + bids % 2, &s), kStepDone);
            ++bids;
        }
        EXPECT_EQ(bids, kMaxAuctionEntries);
        EXPECT_EQ(t->GetAuctionCount(), kMaxAuctionEntries);
        EXPECT_EQ(s.winningBid, 2);
    }
}

TEST_F(TableLogicTest, PlaysAreCheckedBeforeTheRules) {
    Start();
    t->BeginBidding();
    int banker = t->GetCurrentChair();
    // A bid at the threshold ends the auction in one step, and the banker has the lead.
    ASSERT_EQ(t->Bid(banker, false, 3), kStepDone);
    ASSERT_EQ(t->GetCurrentChair(), banker);
    auto hand = HandOf(*t, banker);
    int other = (banker + 1) % 6;
    auto otherHand = HandOf(*t, other);

    CardId one[] = {hand[0]};
    // The card is the chair's own, so it is the turn alone that refuses it.
    EXPECT_EQ(t->Play(other, otherHand.data(), 1, 1), kStepNotYourTurn);
    EXPECT_EQ(t->Play(banker, otherHand.data(), 1, 1), kStepBadCards); // not its card
    // Taken as four cards of one value this would look like a bomb, the kind 256.
    CardId same[] = {hand[0], hand[0], hand[0], hand[0]};
    EXPECT_EQ(t->Play(banker, same, 4, 256), kStepBadCards); // one card four times
    // 54 lies in the gap between two decks and is not a card.
    CardId bad[] = {hand[0], 54};
    EXPECT_EQ(t->Play(banker, bad, 2, 2), kStepBadCards);
    EXPECT_EQ(t->Play(banker, one, 0, 1), kStepBadCards);
    EXPECT_EQ(t->Play(banker, one, 1, 2), kStepRefused); // declared kind differs
    // Whoever leads has to play; passing is only open to those who answer.
    EXPECT_EQ(t->Pass(banker), kStepPassOnLead);
    EXPECT_EQ(HandOf(*t, banker).size(), 54u); // nothing of it changed the hand

    // The highest single of the hand, then the next chair may not answer with a lower one.
    CardId high = hand[0];
    for (CardId c : hand) {
        if (ToInt(GetValueIndex(c)) > ToInt(GetValueIndex(high))) {
            high = c;
        }
    }
    CardId play[] = {high};
    PlayStep s;
    ASSERT_EQ(t->Play(banker, play, 1, 1, &s), kStepDone);
    // Play goes round the table in the opposite direction to the bidding.
    EXPECT_EQ(s.nextChair, t->PrevChair(banker));
    EXPECT_EQ(t->GetLastPlayChair(), banker);
    EXPECT_EQ(t->Round().m_History.size(), 1u);
    EXPECT_EQ(t->Round().GetLastResult(0), banker); // the history's chair convention
    int next = s.nextChair;
    auto nextHand = HandOf(*t, next);
    CardId low = nextHand[0];
    for (CardId c : nextHand) {
        if (ToInt(GetValueIndex(c)) < ToInt(GetValueIndex(low))) {
            low = c;
        }
    }
    // The hands come from the shuffle, so the check runs only if the next chair's lowest card is
    // no higher than the one led. An equal card is refused as well.
    if (ToInt(GetValueIndex(low)) <= ToInt(GetValueIndex(high))) {
        CardId lower[] = {low};
        EXPECT_EQ(t->Play(next, lower, 1, 1), kStepRefused);
    }
    // A refused play does not use up the turn, so the same chair can still pass.
    EXPECT_EQ(t->Pass(next, &s), kStepDone);
    EXPECT_EQ(s.nextChair, t->PrevChair(next));
}

TEST_F(TableLogicTest, RoundEndRules) {
    // Chairs 0, 2 and 4 are one side, 1, 3 and 5 the other. In the first case chairs 0 and 2 hold
    // 300 + 300 = 600 and the first finish already decides. In the last one chairs 1, 3 and 5 hold
    // 600 between them, but chair 5 is still playing, so four finishes decide nothing.
    struct Case {
        const char* what;
        std::array<int, 6> points;
        std::vector<int> order; // chairs finishing, in order
        int outcome;            // decided by the last finish
        int winnerSide;
        int score; // of a winner
    } cases[] = {
        {"first out, side holds 600", {300, 0, 300, 0, 0, 0}, {0}, 512, 0, 4},
        {"second out on the other side, A has 300", {350, 100, 0, 150, 0, 0}, {0, 1}, 256, 0, 1},
        {"second out on the other side, B has 300", {50, 350, 0, 200, 0, 0}, {0, 1}, 256, 1, 1},
        {"three of one side first", {300, 300, 0, 0, 0, 0}, {0, 2, 4}, 512, 0, 2},
        {"only the first out", {100, 200, 100, 200, 0, 0}, {0}, 0, -1, 0},
        {"other side all out, F zero", {0, 0, 0, 0, 0, 600}, {0, 1, 2, 3, 4}, 256, 0, 1},
        {"B side reaches 600 at the fourth", {0, 300, 0, 300, 0, 0}, {0, 1, 2, 3}, 256, 1, 2},
        {"B side short of 600 at the fourth", {0, 200, 0, 200, 0, 200}, {0, 1, 2, 3}, 0, -1, 0},
    };
    for (const auto& c : cases) {
        t = std::make_unique<CTableLogic>(env);
        Start();
        t->BeginBidding();
        // Everybody passes, which brings the table to the play phase whoever was dealt the first
        // card.
        while (!t->IsPlaying() || (t->GetStateWord() & kStatePlayPhase) == 0) {
            ASSERT_EQ(t->Bid(t->GetCurrentChair(), true, 0), kStepDone);
        }
        // Announced again because the auction has overwritten the sides from Start.
        t->AnnounceSides({0, 1, 0, 1, 0, 1});
        for (int ch = 0; ch < 6; ++ch) {
            t->SetChairPoints(ch, c.points[static_cast<size_t>(ch)]);
        }
        int outcome = 0;
        for (size_t i = 0; i < c.order.size(); ++i) {
            outcome = Finish(c.order[i]);
            if (i + 1 < c.order.size()) {
                // The decision must fall at the last finish listed, not sooner.
                ASSERT_EQ(outcome, 0) << c.what << " after " << i;
            }
        }
        EXPECT_EQ(outcome, c.outcome) << c.what;
        // An undecided round has marked no winners to compare.
        if (outcome == 0) {
            continue;
        }
        for (int ch = 0; ch < 6; ++ch) {
            EXPECT_EQ(t->Round().m_Seats[static_cast<size_t>(ch)].byWinner,
                      ch % 2 == c.winnerSide ? 1 : 0)
                << c.what << " chair " << ch;
        }
    }
}

// Plays the finishing order through the driver's own end so the scores can be read.
class RoundEndScoring : public TableLogicTest {
protected:
    // The steps must keep this order: the auction changes the sides, so sides and points are set
    // after it and before the first chair finishes.
    int EndWith(std::array<int, 6> points, std::vector<int> order, bool startRecords = true) {
        Start(startRecords);
        t->BeginBidding();
        while ((t->GetStateWord() & kStatePlayPhase) == 0) {
            EXPECT_EQ(t->Bid(t->GetCurrentChair(), true, 0), kStepDone);
        }
        t->AnnounceSides({0, 1, 0, 1, 0, 1});
        for (int ch = 0; ch < 6; ++ch) {
            t->SetChairPoints(ch, points[static_cast<size_t>(ch)]);
        }
        int outcome = 0;
        for (int chair : order) {
            // The last card goes through Play so the driver ends the round.
            auto hand = HandOf(*t, chair);
            // Drops all cards but the last one of the list, which is the card played below.
            t->Round().ReleaseCards(chair, hand.data(), static_cast<int>(hand.size()) - 1);
            t->SetCurrentChair(chair);
            // With the flag cleared the card is a lead and has nothing to beat, whatever the chair
            // before has played.
            t->ClearStateFlags(kStateBeat);
            CardId last[] = {hand.back()};
            PlayStep s;
            EXPECT_EQ(t->Play(chair, last, 1, 1, &s), kStepDone);
            EXPECT_TRUE(s.finished);
            outcome = s.outcome;
        }
        return outcome;
    }
};

// With a base score of 1 the outcome 256 is worth 1 and 512 is worth 2, doubled to 4 if the
// winning side holds all 600 points. The expected texts are written as raw bytes, so they do not
// depend on the encoding of this source file.
TEST_F(RoundEndScoring, ScoresOfTheOutcomes) {
    struct Case {
        const char* what;
        std::array<int, 6> points;
        std::vector<int> order;
        int outcome;
        int winnerScore;
        const char* text;
    } cases[] = {
        {"全扣 with all points doubles again",
         {300, 0, 300, 0, 0, 0},
         {0},
         512,
         4,
         "\xC8\xAB\xBF\xDB"},
        {"单扣", {350, 100, 0, 150, 0, 0}, {0, 1}, 256, 1, "\xB5\xA5\xBF\xDB"},
        {"全扣 without all points", {300, 300, 0, 0, 0, 0}, {0, 2, 4}, 512, 2, "\xC8\xAB\xBF\xDB"},
    };
    for (const auto& c : cases) {
        t = std::make_unique<CTableLogic>(env);
        ASSERT_EQ(EndWith(c.points, c.order), c.outcome) << c.what;
        EXPECT_TRUE(t->IsRoundOver());
        auto s = Scores();
        int sum = 0;
        for (int ch = 0; ch < 6; ++ch) {
            bool winner = t->Round().m_Seats[static_cast<size_t>(ch)].byWinner != 0;
            // Winners get what losers pay: three chairs at 4 and three at -4 add up to 0.
            EXPECT_EQ(s[static_cast<size_t>(ch)], winner ? c.winnerScore : -c.winnerScore)
                << c.what;
            sum += s[static_cast<size_t>(ch)];
        }
        EXPECT_EQ(sum, 0) << c.what;
        EXPECT_EQ(t->GetOutcomeText(), c.text) << c.what;
    }
}

TEST_F(RoundEndScoring, WithoutStartRecordsEverySeatScoresTen) {
    // The same points and finishing order score 1 in the test above, where the start records were
    // built.
    ASSERT_EQ(EndWith({350, 100, 0, 150, 0, 0}, {0, 1}, false), 256);
    auto s = Scores();
    for (int ch = 0; ch < 6; ++ch) {
        EXPECT_EQ(s[static_cast<size_t>(ch)], ch % 2 == 0 ? 10 : -10);
    }
}

TEST_F(TableLogicTest, StaleOutcomeIsNotScored) {
    Start();
    t->BeginBidding();
    while ((t->GetStateWord() & kStatePlayPhase) == 0) {
        ASSERT_EQ(t->Bid(t->GetCurrentChair(), true, 0), kStepDone);
    }
    t->AnnounceSides({0, 1, 0, 1, 0, 1});
    // All 600 points lie with chair 5, who is still playing when chairs 0 and 1 finish, so the
    // second finish does not end the round.
    t->SetChairPoints(5, 600);
    ASSERT_EQ(Finish(0), 0);
    ASSERT_EQ(Finish(1), 0);
    // The decision left 单扣 in its outcome fields, yet the round goes on.
    EXPECT_EQ(t->GetGameOutcome(), 256);
    EXPECT_EQ(t->GetRoundOutcome(), 0);
    // The scores must follow GetRoundOutcome. Going by the 256 left in the outcome fields would
    // pay out a round that is still running.
    auto s = Scores();
    for (int v : s) {
        EXPECT_EQ(v, 0);
    }
    EXPECT_EQ(t->GetOutcomeText(), "");
}

TEST_F(TableLogicTest, SpecialStartHands) {
    // plus is the score of a seat with a special hand, minus that of any other seat, and both
    // change with the number of holders. With four holders nobody scores.
    struct Case {
        int holders;
        int plus, minus;
        const char* text;
    } cases[] = {
        {1, 9, -3, ""},
        {2, 3, -6, ""},
        {3, 3, -9, "\xC5\xD7\xC5\xC6"},
        {4, 0, 0, "\xC8\xAB\xC5\xD7"},
    };
    for (const auto& c : cases) {
        t = std::make_unique<CTableLogic>(env);
        Start();
        // Deck d to seat d: four of each value, one joker of each kind, nothing special.
        auto& round = t->Round();
        for (int d = 0; d < 6; ++d) {
            std::vector<CardId> deck;
            for (int k = 0; k < 54; ++k) {
                // The hundreds are the deck and the rest the place in it, so seat d holds the ids
                // from d * 100 to d * 100 + 53.
                deck.push_back(d * 100 + k);
            }
            round.AssignCards(d, deck.data(), 54);
        }
        EXPECT_EQ(t->CheckStartHands(), 0);
        // Seat s (below holders) takes the four cards of value F3 + s of seat 5's deck,
        // eight of one value, and hands two of its cards of value F9 + s to seats 4 and 5.
        for (int s = 0; s < c.holders; ++s) {
            // Seat s now has its own four of this value and these four, which makes eight. The
            // values used here end at the six and those given away start at the nine, so no seat
            // breaks up its own eight.
            std::vector<CardId> four = {C(F3 + s, 0, 5), C(F3 + s, 1, 5), C(F3 + s, 2, 5),
                                        C(F3 + s, 3, 5)};
            round.AssignCards(s, four.data(), 4);
            // Two cards each bring seats 4 and 5 to six of this value, which is still short of
            // eight and keeps them out of the special hands.
            CardId toFour[] = {C(F9 + s, 0, s), C(F9 + s, 1, s)};
            CardId toFive[] = {C(F9 + s, 2, s), C(F9 + s, 3, s)};
            round.AssignCards(4, toFour, 2);
            round.AssignCards(5, toFive, 2);
        }
        ASSERT_EQ(t->CheckStartHands(), kOutcomeStartHands) << c.holders;
        int marked = 0;
        for (const auto& seat : round.m_Seats) {
            // Special hands are marked in the same field as the winners of a played round.
            marked += seat.byWinner;
        }
        ASSERT_EQ(marked, c.holders);
        auto s = Scores();
        for (int ch = 0; ch < 6; ++ch) {
            EXPECT_EQ(s[static_cast<size_t>(ch)], ch < c.holders ? c.plus : c.minus)
                << c.holders << " chair " << ch;
        }
        EXPECT_EQ(t->GetOutcomeText(), c.text) << c.holders;
    }
}

TEST_F(TableLogicTest, NextTurnAndActiveChairs) {
    Start();
    t->BeginBidding();
    while ((t->GetStateWord() & kStatePlayPhase) == 0) {
        ASSERT_EQ(t->Bid(t->GetCurrentChair(), true, 0), kStepDone);
    }
    // Chair 3 plays and finishes, chairs 2 and 1 pass: the trick ends at chair 3, and the
    // lead goes to the first chair after it that holds cards and whose must-play has not
    // ended.
    auto& round = t->Round();
    auto hand = HandOf(*t, 3);
    round.ReleaseCards(3, hand.data(), static_cast<int>(hand.size()));
    // The cards were released without Play, so the history entry that names chair 3 as the last
    // player has to be added by hand.
    PlayHistoryEntry e;
    e.cards[0] = hand[0];
    e.nInfo = PlayHistoryEntry::MakeInfo(3, 0);
    round.m_History.push_back(e);
    t->SetMustPlayEnded(2, true);
    t->SetCurrentChair(3);
    int over = 0;
    EXPECT_EQ(t->NextTurn(over), 2); // must-play ended does not skip a turn of the trick
    EXPECT_EQ(over, 0);
    // The turn goes on through 1, 0, 5 and 4, and the next step reaches chair 3, the last to play.
    for (int c : {1, 0, 5, 4}) {
        EXPECT_EQ(t->NextTurn(over), c);
        EXPECT_EQ(over, 0);
    }
    // Chair 3 is out of cards and chair 2 has ended its must-play, so the lead falls to chair 1.
    // The end of the trick also empties the history.
    EXPECT_EQ(t->NextTurn(over), 1);
    EXPECT_EQ(over, 1);
    EXPECT_TRUE(round.m_History.empty());
    EXPECT_EQ(t->NextActiveChair(3), 1);
}

TEST_F(TableLogicTest, TableRecordShowsOnlyTheViewersHand) {
    Start();
    for (int c = 0; c < 6; ++c) {
        GAME_TABLE_INFO rec;
        ASSERT_EQ(t->GetGameTableInfo(&rec, sizeof rec, c, 0), 1);
        auto hand = HandOf(*t, c);
        // The record lists the hand in the same order as GetChairCards, so the bytes can be
        // compared directly.
        EXPECT_EQ(std::memcmp(rec.nHandCards, hand.data(), 54 * sizeof(CardId)), 0);
        EXPECT_EQ(rec.nShownSeats[0], -1);
        EXPECT_EQ(rec.nRoundNo, 1);
        EXPECT_EQ(rec.nBaseScore, 1);
        EXPECT_EQ(rec.nShowSeconds, 10);
        EXPECT_EQ(rec.byTributeSeconds, 25);
        EXPECT_EQ(rec.nExitRequestsLeft, 1);
        EXPECT_EQ(rec.nKaiDianValue, 4);
        EXPECT_EQ(rec.bOppositeHead, 1);
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(rec.nCardsLeft[k], 54);
        }
    }
    GAME_TABLE_INFO blind;
    ASSERT_EQ(t->GetGameTableInfo(&blind, sizeof blind, 2, 1), 1);
    // A hidden hand is all zeros in this record, whereas the start record fills it with -1. As 0
    // is also a card id, a reader cannot tell the two apart from the values alone.
    for (int v : blind.nHandCards) {
        EXPECT_EQ(v, 0);
    }
}

TEST_F(TableLogicTest, TimeoutsByMode) {
    CTableLogic fresh(env);
    // Mode byte set and no round started: the chair itself, and always within the start.
    EXPECT_EQ(fresh.CheckTurnTimeout(3, 1), 3);
    EXPECT_EQ(fresh.IsWithinSecondsOfStart(1), 1);

    Start();
    // Playing: the framework's test.
    t->SetCurrentChair(4);
    clock.AdvanceMs(25001);
    // The answer is the chair whose turn has run out, 4, not the chair that asked.
    EXPECT_EQ(t->CheckTurnTimeout(1, 25), 4);
    // The round started 25.001 seconds ago, which is within 30 seconds but just past 25.
    EXPECT_EQ(t->IsWithinSecondsOfStart(30), 1);
    EXPECT_EQ(t->IsWithinSecondsOfStart(25), 0);

    // Not playing: the first chair that is not ready, once the state is old enough.
    t->ClearStateFlags(kStatePlaying);
    for (int c = 0; c < 6; ++c) {
        if (c != 2) {
            t->MarkChairReady(c);
        }
    }
    // The clock is already 25 seconds past the start, yet a limit of 10 has not run out: the age
    // counts from a later change of state. Until it is reached the asking chair gets itself back.
    EXPECT_EQ(t->CheckTurnTimeout(5, 10), 5);
    clock.AdvanceMs(10001);
    EXPECT_EQ(t->CheckTurnTimeout(5, 10), 2);
}

TEST_F(TableLogicTest, SearchBeatingCards) {
    CTableLogic logic(env);
    // The search takes the lowest cards that win. Against a five it picks the six and leaves the
    // seven; against a pair it takes the two eights and not the single nine. With no pair in hand
    // it completes one with a two, or takes two cards out of a triple.
    struct Case {
        const char* what;
        std::vector<CardId> cards;
        std::vector<CardId> play;
        int found;
        std::vector<CardId> taken;
    } cases[] = {
        {"single by the next value", {C(F4), C(F6), C(F7)}, {C(F5)}, 1, {C(F6)}},
        {"pair by an exact pair",
         {C(F6), C(F8), C(F8, Hearts), C(F9)},
         {C(F7), C(F7, Clubs)},
         1,
         {C(F8), C(F8, Hearts)}},
        {"pair filled with a two", {C(F9), C(F2), C(F4)}, {C(F7), C(F7, Clubs)}, 1, {C(F9), C(F2)}},
        {"pair from a triple",
         {C(FJ), C(FJ, 1), C(FJ, 2)},
         {C(F7), C(F7, Clubs)},
         1,
         {C(FJ), C(FJ, 1)}},
        {"nothing higher", {C(F3), C(F4)}, {C(FA)}, 0, {}},
        {"a big joker with many players", {BJ(), BJ(1)}, {BJ(2)}, 0, {}},
        {"empty play", {C(F3)}, {}, 0, {}},
    };
    for (const auto& c : cases) {
        CardId cards[64];
        FillMinusOne(cards, 64);
        std::copy(c.cards.begin(), c.cards.end(), cards);
        CardId play[54];
        FillMinusOne(play, 54);
        std::copy(c.play.begin(), c.play.end(), play);
        CardId out[8];
        EXPECT_EQ(logic.SearchBeatingCards(cards, 8, out, play), c.found) << c.what;
        for (size_t i = 0; i < c.taken.size(); ++i) {
            EXPECT_EQ(out[i], c.taken[i]) << c.what;
            // The search edits the caller's list: the cards it returns are no longer in it.
            EXPECT_EQ(std::count(cards, cards + 64, c.taken[i]), 0) << c.what;
        }
        if (!c.found) {
            // If nothing is found, the output starts with kNoCard and holds no remains of a failed
            // try in its first place.
            EXPECT_EQ(out[0], kNoCard) << c.what;
        }
    }
}

} // namespace
} // namespace krel
