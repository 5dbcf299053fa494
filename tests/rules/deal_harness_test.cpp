// The deal harness: a deal recorded into "test.ini" ("Card": "Made", "Total")
// is played again exactly; a file that is not a whole deck changes nothing.
#include "platform/core/Profile.h"
#include "rules/CardTableBase.h"
#include "rules/TableLogic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace krel {
namespace {

namespace fs = std::filesystem;

class DealHarnessTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // cannot be a pointer to a literal. The file test.ini is only named here, not created, so a
    // test starts with nothing recorded.
    void SetUp() override {
        char pattern[] = "/tmp/krel-deal-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        ini = folder + "/test.ini";
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string folder;
    std::string ini;
};

// Takes the ids in record order, so two tables compare equal only when their shuffles put every
// card in the same place.
std::vector<int> RecordIds(const CCardTableBase& t) {
    std::vector<int> ids;
    for (const CardRecord& r : t.CardRecords()) {
        ids.push_back(r.id);
    }
    return ids;
}

// Builds the text form of a deal as "Total" holds it. The bar follows every id, the last one too:
// {3, 7} becomes "3|7|".
std::string Joined(const std::vector<int>& ids) {
    std::string s;
    for (int id : ids) {
        s += std::to_string(id) + "|";
    }
    return s;
}

TEST_F(DealHarnessTest, TheCardTableRecordsAndReplaysItsShuffle) {
    ManualTableClock clock{1700000000, 1000};
    LcgTableRandom first{5};
    TableEnv env{clock, first};
    CCardTableBase recorder(1, 100, 1, 6, 0, 0, 3, CardTableConfig{}, env);
    recorder.SetTestIniPath(ini);
    recorder.Shuffle();
    const std::vector<int> recorded = RecordIds(recorder);
    // Six decks of 54 cards make 324 records.
    ASSERT_EQ(recorded.size(), 324u);
    EXPECT_EQ(ReadProfileString("Card", "Total", "", ini), Joined(recorded));
    // Without "Made" in the file, TestValue writes the given value under the key. Further down,
    // with "Made" set, the same call reads 17 back into a variable that starts at 0.
    int value = 17;
    recorder.TestValue("Dealer", value);
    EXPECT_EQ(ReadProfileInt("Card", "Dealer", 0, ini), 17);

    // Another first player's seed shuffles differently, unless the file replays.
    LcgTableRandom second{99};
    TableEnv other{clock, second};
    TableUser seeded;
    seeded.userId = 5;
    seeded.seedA = 12345;
    CCardTableBase plain(1, 100, 1, 6, 0, 0, 3, CardTableConfig{}, other);
    plain.SeatPlayer(0, seeded);
    plain.Shuffle();
    EXPECT_NE(RecordIds(plain), recorded);

    // Set only after the recording is finished, because "Made" is what switches a table from
    // writing the deal to reading it.
    WriteProfileString("Card", "Made", "1", ini);
    CCardTableBase replayer(1, 100, 1, 6, 0, 0, 3, CardTableConfig{}, other);
    // The replayer gets the same user and seeds as the plain table, whose order differed from the
    // recording. A match below therefore has to come from the file.
    replayer.SeatPlayer(0, seeded);
    replayer.SetTestIniPath(ini);
    EXPECT_TRUE(replayer.IsReplayingDeal());
    replayer.Shuffle();
    EXPECT_EQ(RecordIds(replayer), recorded);
    int read = 0;
    replayer.TestValue("Dealer", read);
    EXPECT_EQ(read, 17);
    // Replaying leaves the file as it was.
    EXPECT_EQ(ReadProfileString("Card", "Total", "", ini), Joined(recorded));
}

TEST_F(DealHarnessTest, AFileThatIsNoWholeDeckKeepsTheShuffle) {
    ManualTableClock clock{1700000000, 1000};
    LcgTableRandom random{5};
    TableEnv env{clock, random};
    CCardTableBase reference(1, 100, 1, 6, 0, 0, 3, CardTableConfig{}, env);
    // The descending ids 323 to 0 form a whole deck in an order that is easily told apart from the
    // shuffled one.
    std::vector<int> ids(324);
    for (int i = 0; i < 324; ++i) {
        ids[static_cast<std::size_t>(i)] = 323 - i;
    }
    const std::string whole = Joined(ids);
    std::vector<int> shortened(ids.begin(), ids.begin() + 100);
    // Each damaged text changes one thing. The whole text starts with "323|", so putting "0|" in
    // its place keeps 324 fields but has card 0 twice and card 323 missing.
    const struct {
        const char* name;
        std::string total;
        bool replays;
    } cases[] = {
        {"whole deck", whole, true},
        {"a field that is no number", "x|" + whole.substr(whole.find('|') + 1), false},
        {"a card twice", "0|" + whole.substr(whole.find('|') + 1), false},
        {"too few fields", Joined(shortened), false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        // Both keys are written again for every case, so no case depends on what an earlier table
        // left in the file.
        WriteProfileString("Card", "Made", "1", ini);
        WriteProfileString("Card", "Total", c.total, ini);
        // Two generators with equal seeds give both tables the same random sequence. With a shared
        // one, the second table would go on where the first stopped and the orders could not be
        // compared.
        LcgTableRandom a{5};
        LcgTableRandom b{5};
        TableEnv ea{clock, a};
        TableEnv eb{clock, b};
        CCardTableBase shuffled(1, 100, 1, 6, 0, 0, 3, CardTableConfig{}, ea);
        shuffled.Shuffle();
        CCardTableBase harnessed(1, 100, 1, 6, 0, 0, 3, CardTableConfig{}, eb);
        harnessed.SetTestIniPath(ini);
        harnessed.Shuffle();
        EXPECT_EQ(RecordIds(harnessed), c.replays ? ids : RecordIds(shuffled)) << c.name;
    }
}

// The seed follows the id, so players with other ids also bring other seeds to the shuffle.
TableUser Player(int id) {
    TableUser u;
    u.userId = id;
    u.connectionKey = 900 + id;
    u.seedA = id;
    return u;
}

struct Deal {
    std::vector<std::vector<CardId>> hands;
    int firstSeat = -1;
    CardId firstCard = kNoCard;
};

// Plays the start of one round on a new table and returns what was dealt. The ini path is set
// before the six players sit down and the game starts, since the deal is recorded or replayed
// during the start.
Deal StartRound(TableEnv& env, const std::string& ini, int seedOffset) {
    CTableLogic t(env);
    t.SetTestIniPath(ini);
    for (int c = 0; c < 6; ++c) {
        TableUser u = Player(c + 1 + seedOffset);
        t.SeatPlayer(c, u);
    }
    TableStartValues v;
    v.baseScoreValue = 1;
    int chair = -1;
    EXPECT_EQ(t.StartGame(&chair, v), 1);
    Deal d;
    for (int c = 0; c < 6; ++c) {
        CardId hand[kHandSize];
        const int n = t.GetChairCards(c, hand, kHandSize);
        // Only the n cards reported by the table are copied, as the rest of the local array is
        // never initialised.
        d.hands.emplace_back(hand, hand + n);
    }
    d.firstSeat = t.Round().m_nFirstCardSeat;
    d.firstCard = t.Round().m_nFirstCard;
    return d;
}

TEST_F(DealHarnessTest, TheGameTablePlaysARecordedRoundAgain) {
    ManualTableClock clock{1700000000, 40000000};
    LcgTableRandom random{11};
    TableEnv env{clock, random};
    const Deal recorded = StartRound(env, ini, 0);
    EXPECT_EQ(ReadProfileInt("Card", "Made", -1, ini), -1); // recording writes no "Made"
    EXPECT_FALSE(ReadProfileString("Card", "Total", "", ini).empty());

    // Other players' seeds and a later clock deal another round...
    clock.AdvanceMs(3600 * 1000);
    // The second deal records into its own file. With the first path it would overwrite the
    // recording that is replayed below.
    const std::string other = folder + "/other.ini";
    const Deal fresh = StartRound(env, other, 50);
    EXPECT_NE(fresh.hands, recorded.hands);

    // ...but with "Made" set the recorded one comes again, first card and all.
    WriteProfileString("Card", "Made", "1", ini);
    // Uses the offset 50 of the fresh deal again, so the players' seeds cannot be the reason for
    // the equal hands.
    const Deal replayed = StartRound(env, ini, 50);
    EXPECT_EQ(replayed.hands, recorded.hands);
    EXPECT_EQ(replayed.firstSeat, recorded.firstSeat);
    EXPECT_EQ(replayed.firstCard, recorded.firstCard);
}

} // namespace
} // namespace krel
