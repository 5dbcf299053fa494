// Player and table records: the field map both ways, names in GBK, look-ups.
#include "framework/app/PlayerRecords.h"

#include "platform/core/TextCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Checks the conversion, text cutting, look-up and parsing of player records, largely at raw byte
// offsets, so that a moved field shows up even if the code still compiles. The helpers read and
// write ints and GBK text in records or plain buffers. NumberedServerUser gives each int a value
// derived from its offset, which the two conversion tests follow into PLAYERINFO and back.
// LookupTest fills seats and looker-on slots for CPlayerLookup, and TablePlayersBody builds
// message bodies that are parsed and then applied to the seats.
std::int32_t IntAt(const void* record, std::size_t offset) {
    std::int32_t v;
    std::memcpy(&v, static_cast<const char*>(record) + offset, 4);
    return v;
}

// Copying bytes works at any offset of a raw buffer, where writing through an int pointer would
// depend on alignment.
void SetIntAt(void* record, std::size_t offset, std::int32_t v) {
    std::memcpy(static_cast<char*>(record) + offset, &v, 4);
}

void SetGbk(char* field, std::size_t size, const char* utf8) {
    krel::Utf8ToGbkField(utf8, field, size);
}

// A SERVERUSER whose every int holds a value naming its offset.
SERVERUSER NumberedServerUser() {
    SERVERUSER u;
    std::memset(&u, 0, sizeof u);
    // Nine ints lie before the names, at offsets 0 to 32; offset 16, for example, holds 1016.
    // Bytes 36 to 83 belong to the two names and are skipped.
    for (std::size_t off = 0; off < 36; off += 4)
        SetIntAt(&u, off, static_cast<std::int32_t>(1000 + off));
    for (std::size_t off = 84; off < 120; off += 4)
        SetIntAt(&u, off, static_cast<std::int32_t>(1000 + off));
    SetGbk(u.szUserName, sizeof u.szUserName, "张三");
    SetGbk(u.szNickName, sizeof u.szNickName, "小张");
    // A non-zero filling lets the inverse test tell a cleared tail from a copied one.
    std::memset(u.byReserved120, 0x5A, sizeof u.byReserved120);
    return u;
}

TEST(PlayerRecords, FromServerUserFieldMap) {
    // SERVERUSER offset -> PLAYERINFO offset.
    const std::map<std::size_t, std::size_t> map = {
        {0, 0},    {4, 4},     {8, 8},     {12, 140},  {16, 144},  {20, 68},
        {24, 72},  {28, 116},  {32, 76},   {84, 80},   {88, 84},   {92, 104},
        {96, 112}, {100, 120}, {104, 124}, {108, 128}, {112, 132}, {116, 136},
    };
    const SERVERUSER u = NumberedServerUser();
    PLAYERINFO p;
    // The pattern marks bytes that the conversion does not write; the copy taken next is what they
    // are compared with.
    std::memset(&p, 0xAB, sizeof p);
    std::vector<unsigned char> before(sizeof p);
    std::memcpy(before.data(), &p, sizeof p);

    // The level id sits at offset 88, so its numbered value is 1088.
    std::map<int, std::string> levels = {{1088, "高手"}};
    // The count check keeps operator[] from adding an entry for an unknown id.
    FromServerUser(&p, &u, [&](int id) { return levels.count(id) ? levels[id] : std::string(); });

    for (auto [s, d] : map)
        EXPECT_EQ(IntAt(&p, d), IntAt(&u, s)) << "SERVERUSER " << s << " -> PLAYERINFO " << d;
    EXPECT_EQ(PlayerUserName(p), "张三");
    EXPECT_EQ(krel::GbkFieldToUtf8(p.szNickName, sizeof p.szNickName), "小张");
    EXPECT_EQ(krel::GbkFieldToUtf8(p.szLevelName, sizeof p.szLevelName), "高手");
    // The seconds come from offset 116, so 1116 / 60 gives 18 whole minutes.
    EXPECT_EQ(p.nExperience, 1116 / 60);

    // Everything SERVERUSER does not carry keeps its bytes.
    auto kept = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            EXPECT_EQ(reinterpret_cast<const unsigned char*>(&p)[i], before[i]) << "byte " << i;
    };
    // Bytes 12 to 19 and 148 to 319 have no source in SERVERUSER. A conversion that cleared the
    // whole record first would fail here, so callers who want them zero must clear them
    // themselves.
    kept(12, 20);
    kept(148, 320);
}

TEST(PlayerRecords, ToServerUserIsTheInverse) {
    const SERVERUSER u = NumberedServerUser();
    PLAYERINFO p;
    std::memset(&p, 0, sizeof p);
    // A null level function is allowed; the level name has no place in SERVERUSER, so the way back
    // does not need it.
    FromServerUser(&p, &u, nullptr);
    SERVERUSER back;
    // Starting from a non-zero pattern shows that the conversion writes every byte, whatever the
    // target held before.
    std::memset(&back, 0xCD, sizeof back);
    ToServerUser(&back, &p);
    // The comparison includes the bytes behind the names' terminators, so ToServerUser must pad
    // the text fields with zeros.
    EXPECT_EQ(std::memcmp(&back, &u, 120), 0);
    // The reserved tail held 0x5A in the source but comes back as zero: it is not carried through
    // PLAYERINFO.
    for (unsigned char c : back.byReserved120)
        EXPECT_EQ(c, 0);
}

TEST(PlayerRecords, ExperienceMinutesTruncateTowardZero) {
    // Negative values show the rounding: -59 s gives 0 and -61 s gives -1, where rounding down
    // would give -1 and -2.
    const std::vector<std::pair<int, int>> cases = {
        {0, 0}, {59, 0}, {60, 1}, {119, 1}, {-59, 0}, {-61, -1}, {-120, -2},
    };
    for (auto [seconds, minutes] : cases) {
        SERVERUSER u{};
        u.nExpSeconds = seconds;
        PLAYERINFO p{};
        FromServerUser(&p, &u, nullptr);
        EXPECT_EQ(p.nExperience, minutes) << seconds << " s";
        // The exact seconds are kept beside the minutes, so the division loses nothing.
        EXPECT_EQ(p.nExpSeconds, seconds);
    }
}

TEST(PlayerRecords, UnknownLevelGivesAnEmptyName) {
    SERVERUSER u{};
    u.nLevelID = 7;
    PLAYERINFO p;
    // With no zero byte in the field beforehand, a length of 0 proves that the empty name was
    // really written.
    std::memset(&p, 'x', sizeof p);
    FromServerUser(&p, &u, [](int) { return std::string(); });
    EXPECT_EQ(krel::FieldLength(p.szLevelName, sizeof p.szLevelName), 0u);
}

// A field must keep room for its terminator and must not end in half of a double-byte character.
TEST(PlayerRecords, NamesAreCutOnCharacterBoundaries) {
    struct Case {
        const char* what;
        std::string name; // GBK bytes, filling the field without a terminator
        std::string nick;
        std::string wantName;
        std::string wantNick;
    };
    const std::string han16 = krel::Utf8ToGbk("一二三四五六七八九十甲乙丙丁戊己"); // 32 bytes
    const std::string han8 = krel::Utf8ToGbk("一二三四五六七八");                  // 16 bytes
    // In the first case 31 usable bytes hold 15 characters, 30 bytes, since the 16th would be
    // split. In the second the leading "a" shifts the pairs, so 1 + 30 = 31 bytes fit exactly and
    // only the final "b" is lost. The 16-byte nickname works alike, with 14 and 15 bytes.
    const std::vector<Case> cases = {
        {"double-byte names fill the fields", han16, han8, han16.substr(0, 30), han8.substr(0, 14)},
        {"an odd byte first", "a" + han16.substr(0, 31 - 1) + "b", "a" + han8.substr(0, 14) + "b",
         "a" + han16.substr(0, 30), "a" + han8.substr(0, 14)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.name.size(), 32u);
        ASSERT_EQ(c.nick.size(), 16u);
        // The names are placed at their offsets, 36 and 68, as raw bytes, because a text helper
        // would already cut them.
        std::vector<unsigned char> raw(sizeof(SERVERUSER), 0);
        std::memcpy(raw.data() + 36, c.name.data(), 32);
        std::memcpy(raw.data() + 68, c.nick.data(), 16);
        SERVERUSER u;
        ASSERT_TRUE(ReadServerUser(raw.data(), raw.size(), &u));
        EXPECT_EQ(std::string(u.szUserName), c.wantName);
        EXPECT_EQ(std::string(u.szNickName), c.wantNick);

        // The conversion cuts a raw record the same way.
        SERVERUSER unchecked;
        // Copying past ReadServerUser leaves names without a terminator, so FromServerUser has to
        // bound its own reading.
        std::memcpy(&unchecked, raw.data(), sizeof unchecked);
        PLAYERINFO p{};
        FromServerUser(&p, &unchecked, nullptr);
        EXPECT_EQ(std::string(p.szUserName), c.wantName);
        EXPECT_EQ(std::string(p.szNickName), c.wantNick);
        SERVERUSER back;
        ToServerUser(&back, &p);
        EXPECT_EQ(std::string(back.szUserName), c.wantName);
    }
    // One byte short of the 136-byte record. The null target shows that the length is checked
    // before anything is stored.
    EXPECT_FALSE(ReadServerUser(std::vector<char>(135).data(), 135, nullptr));
}

TEST(PlayerRecords, DisplayName) {
    PLAYERINFO p{};
    SetGbk(p.szUserName, sizeof p.szUserName, "张三");
    // Without a nickname there are no brackets at all; with one it follows the name as in the next
    // check.
    EXPECT_EQ(PlayerDisplayName(p), "张三");
    SetGbk(p.szNickName, sizeof p.szNickName, "小张");
    EXPECT_EQ(PlayerDisplayName(p), "张三[小张]");
}

// Fills only some slots and zeroes the rest, since user id 0 marks a free slot. Chair numbers of
// lookers-on differ from their slot numbers, so a look-up that returned the index would be caught.
class LookupTest : public ::testing::Test {
protected:
    LookupTest() {
        std::memset(seats, 0, sizeof seats);
        std::memset(lookOns, 0, sizeof lookOns);
        Put(seats[2], 101, "甲", "", 2, 7, 0);
        Put(seats[5], 102, "乙", "小乙", 5, 9, 1);
        Put(lookOns[3], 102, "乙的影子", "", 4, 11, 0); // same id as a seat
        Put(lookOns[10], 201, "丙", "", 2, 12, 1);
    }
    // The chair is only a value stored in the record; the caller picks the slot separately.
    static void Put(PLAYERINFO& p, int id, const char* name, const char* nick, int chair,
                    int portrait, int unwelcome) {
        p.nUserID = id;
        SetGbk(p.szUserName, sizeof p.szUserName, name);
        SetGbk(p.szNickName, sizeof p.szNickName, nick);
        p.nChairNo = chair;
        p.nPortrait = portrait;
        p.bUnwelcome = unwelcome;
    }
    PLAYERINFO seats[kSeatCount];
    PLAYERINFO lookOns[kLookOnCount];
};

TEST_F(LookupTest, SeatsFirstThenLookers) {
    CPlayerLookup l(seats, lookOns);
    // Id 102 is also in looker-on slot 3; the seat has to win, which the display name and the
    // looker-on test rely on as well.
    EXPECT_EQ(l.FindUser(102), &seats[5]);
    EXPECT_EQ(l.FindUser(201), &lookOns[10]);
    EXPECT_EQ(l.FindUser(999), nullptr);
    EXPECT_EQ(l.FindUser(0), nullptr) << "a free slot is nobody";

    EXPECT_EQ(l.GetSeatUserID(5), 102);
    EXPECT_EQ(l.GetSeatUserID(0), 0);
    EXPECT_EQ(l.GetSeatUserName(5), "乙");
    EXPECT_EQ(l.GetSeatDisplayName(5), "乙[小乙]");
    EXPECT_EQ(l.GetSeatDisplayName(2), "甲");
    EXPECT_EQ(l.GetUserName(201), "丙");
    EXPECT_EQ(l.GetUserDisplayName(102), "乙[小乙]");
    // The chair comes from the record, 2, and not from slot 10 where the looker-on was found.
    EXPECT_EQ(l.GetUserChair(201), 2);
    EXPECT_EQ(l.GetUserPortrait(101), 7);
    EXPECT_EQ(l.IsUnwelcome(201), 1);

    // Absent users and chairs outside the seats.
    EXPECT_EQ(l.GetUserName(999), "");
    EXPECT_EQ(l.GetUserDisplayName(999), "");
    // Absence is -1 here because 0 is a real chair, while the portrait and the unwelcome flag fall
    // back to 0.
    EXPECT_EQ(l.GetUserChair(999), -1);
    EXPECT_EQ(l.GetUserPortrait(999), 0);
    EXPECT_EQ(l.IsUnwelcome(999), 0);
    // Values below and above the seat range must be refused before the array is indexed.
    for (int chair : {-1, 8, 1000}) {
        EXPECT_EQ(l.GetSeatUserID(chair), 0);
        EXPECT_EQ(l.GetSeatUserName(chair), "");
        EXPECT_EQ(l.GetSeat(chair), nullptr);
    }
}

TEST_F(LookupTest, LookOnUserOnlyWhenInNoSeat) {
    CPlayerLookup l(seats, lookOns);
    EXPECT_FALSE(l.IsLookOnUser(102)) << "seated and also in a looker-on slot";
    EXPECT_TRUE(l.IsLookOnUser(201));
    EXPECT_FALSE(l.IsLookOnUser(101));
    EXPECT_FALSE(l.IsLookOnUser(999));
    EXPECT_FALSE(l.IsLookOnUser(0));
}

// Builds a 64-byte head, one 136-byte record per id and a trailer for the game record. The head
// holds the table number at 4, the player count at 8 and the ids from 12 on.
std::vector<unsigned char> TablePlayersBody(int table, std::vector<int> ids,
                                            std::size_t trailer = 484) {
    std::vector<unsigned char> b(64 + 136 * ids.size() + trailer, 0);
    SetIntAt(b.data(), 0, 0x7777);
    SetIntAt(b.data(), 4, table);
    SetIntAt(b.data(), 8, static_cast<int>(ids.size()));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SetIntAt(b.data(), 12 + 4 * i, ids[i]);
        unsigned char* u = b.data() + 64 + 136 * i;
        SetIntAt(u, 0, ids[i]);
        // Counting down from 5 keeps the record's chair apart from its position in all the bodies
        // used with ApplyTablePlayers.
        SetIntAt(u, 16, static_cast<int>(5 - i)); // the record's own chair
        // 600 s, which ApplyTablePlayers must turn into 10 minutes.
        SetIntAt(u, 116, 600);
        // Two bytes: the letter and its terminator.
        std::memcpy(u + 36, "p", 2);
    }
    return b;
}

TEST(TablePlayers, ParseBoundsTheCountAndTheLength) {
    TABLEPLAYERS t;
    std::size_t game = 0;
    auto body = TablePlayersBody(12, {11, 22});
    ASSERT_TRUE(ParseTablePlayers(body.data(), body.size(), &t, &game));
    EXPECT_EQ(t.nTableNo, 12);
    EXPECT_EQ(t.nPlayerCount, 2);
    EXPECT_EQ(t.users[1].nUserID, 22);
    // The last argument receives where the game record begins, right behind the players: 64 + 2 *
    // 136 = 336.
    EXPECT_EQ(game, 64u + 272u);

    EXPECT_TRUE(ParseTablePlayers(body.data(), 64 + 272, &t)) << "no game record is still whole";
    // One byte less than two whole records, and below it one less than the head: both must be
    // refused.
    EXPECT_FALSE(ParseTablePlayers(body.data(), 64 + 271, &t));
    EXPECT_FALSE(ParseTablePlayers(body.data(), 63, &t));

    // The buffer is long enough for nine players, so only the bound on the count can reject it.
    auto nine = TablePlayersBody(1, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_FALSE(ParseTablePlayers(nine.data(), nine.size(), &t));
    auto negative = TablePlayersBody(1, {});
    // A negative count needs its own check, since it would make the required length look small.
    SetIntAt(negative.data(), 8, -1);
    EXPECT_FALSE(ParseTablePlayers(negative.data(), negative.size(), &t));
}

TEST(TablePlayers, ApplyRebuildsTheSeats) {
    TABLEPLAYERS t;
    auto body = TablePlayersBody(33, {11, 22, 33, 44, 55});
    ASSERT_TRUE(ParseTablePlayers(body.data(), body.size(), &t));

    PLAYERINFO seats[kSeatCount];
    // Old contents in every seat show that the seats behind the last player are cleared, not just
    // left alone.
    std::memset(seats, 0xEE, sizeof seats);
    int chair = 1, table = 2;
    // User 55 is the fifth record, so the own chair becomes its index 4, although that record's
    // chair field says 5 - 4 = 1.
    ApplyTablePlayers(t, 55, &chair, &table, seats, nullptr);
    EXPECT_EQ(chair, 4);
    EXPECT_EQ(table, 33);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(seats[i].nUserID, 11 * (i + 1));
        EXPECT_EQ(seats[i].nChairNo, 5 - i) << "seat " << i << " keeps its record's chair";
        EXPECT_EQ(seats[i].nExperience, 10);
        EXPECT_EQ(seats[i].szWatchText[0], 0) << "cleared before it was filled";
    }
    for (int i = 5; i < kSeatCount; ++i) {
        const auto* raw = reinterpret_cast<const unsigned char*>(&seats[i]);
        EXPECT_TRUE(
            std::all_of(raw, raw + sizeof(PLAYERINFO), [](unsigned char c) { return c == 0; }))
            << "seat " << i;
    }

    chair = 3;
    // With the own user missing from the list, the caller's chair must be left as it was.
    ApplyTablePlayers(t, 99, &chair, &table, seats, nullptr);
    EXPECT_EQ(chair, 3) << "own user not listed";
}

} // namespace
