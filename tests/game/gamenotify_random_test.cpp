// Random bodies for random ids through the game's notification handler: whatever the
// server sends, nothing crashes or reads outside its body (the sanitizer build runs this
// too), the offline timer is killed each time, and the table state keeps its chairs in
// range. The inputs are seeded, so a failure replays.

#include "gamenotify_fixture.h"

#include "game/session/TableState.h"
#include "rules/CardId.h"

#include <random>
#include <set>

namespace gamewire {
namespace {

class GameNotifyRandomTest : public GameWireTest {};

// A body for an id: random bytes, or the id's layout with fields near their ranges.
Bytes RandomBody(std::mt19937& rng, int id) {
    std::uniform_int_distribution<int> pick(0, 99);
    const int need = std::max(CCardGameNotifyHandler::GameBodyLength(id), 0);
    std::size_t size;
    const int shape = pick(rng);
    if (shape < 15) {
        size = static_cast<std::size_t>(std::uniform_int_distribution<int>(0, need + 8)(rng));
    } else if (shape < 25) {
        size = static_cast<std::size_t>(std::uniform_int_distribution<int>(0, 3000)(rng));
    } else {
        size = static_cast<std::size_t>(need) +
               static_cast<std::size_t>(std::uniform_int_distribution<int>(0, 64)(rng));
    }
    Bytes body(size);
    // Ints that are mostly small: chairs, counts, card codes and flags near their edges.
    static const int kInts[] = {
        -3,    -2,     -1,      0,        1,          2,
        3,     4,      5,       6,        7,          53,
        54,    55,     63,      64,       65,         100,
        153,   253,    323,     353,      553,        600,
        0x101, 0x8000, 0x80001, 0x200001, 0x7FFFFFFF, static_cast<int>(0x80000000)};
    // Mostly hand lists: cards, empty and face-down codes, with small ints where the
    // records keep their chairs, counts and flags.
    const bool lists = pick(rng) < 50;
    static const std::set<std::size_t> kScalars = {0,   4,   8,   12,  16,  20,  24,   80,  224,
                                                   228, 260, 264, 268, 272, 276, 448,  452, 532,
                                                   536, 540, 672, 676, 896, 900, 1120, 1124};
    for (std::size_t at = 0; at + 4 <= size; at += 4) {
        int v;
        const int kind = pick(rng);
        if (lists && at == 56) {
            static const int kKinds[] = {0, 1, 2, 4};
            v = kind < 5 ? 256 : kKinds[pick(rng) % 4];
        } else if (lists && !kScalars.count(at)) {
            const int c = pick(rng);
            v = c < 20   ? -1
                : c < 30 ? -2
                         : krel::LinearIndexToCardId(
                               krel::LinearIndex{std::uniform_int_distribution<int>(0, 323)(rng)});
        } else if (lists && kScalars.count(at)) {
            v = std::uniform_int_distribution<int>(-1, 6)(rng);
        } else if (kind < 60) {
            v = kInts[std::uniform_int_distribution<std::size_t>(0, std::size(kInts) - 1)(rng)];
        } else if (kind < 85) {
            v = std::uniform_int_distribution<int>(-2, 323)(rng);
        } else {
            v = static_cast<int>(rng());
        }
        PutInt(body, at, v);
    }
    for (std::size_t at = size - size % 4; at < size; ++at) {
        body[at] = static_cast<std::uint8_t>(rng());
    }
    // Byte fields of the show notifications.
    if ((id == NTF_JIAOPAI || id == NTF_SHOW_CARDS_LL) && size >= 251 && pick(rng) < 70) {
        for (std::size_t at : {std::size_t{236}, std::size_t{240}}) {
            body[at] = static_cast<std::uint8_t>(pick(rng) % 8);
        }
        for (std::size_t at = 241; at < 251; ++at) {
            body[at] = static_cast<std::uint8_t>(pick(rng) < 90 ? pick(rng) % 2 : 2);
        }
    }
    return body;
}

TEST_F(GameNotifyRandomTest, RandomBodiesForRandomIdsAreHandledOrIgnoredSafely) {
    std::vector<int> ids(CCardGameNotifyHandler::GameIds().begin(),
                         CCardGameNotifyHandler::GameIds().end());
    // Framework ids and ids of nobody too.
    for (int id : {211000, 211010, 211011, 211020, 211030, 211110, 211200, 211410, 201210, 201200,
                   0, -1, 999999}) {
        ids.push_back(id);
    }
    std::mt19937 rng(20261219);
    std::uniform_int_distribution<std::size_t> pickId(0, ids.size() - 1);
    std::uniform_int_distribution<int> pick(0, 99);
    std::set<int> acted;
    int actedCount = 0;
    for (int round = 0; round < 6000; ++round) {
        if (round % 500 == 0) {
            // Change the setting now and then: no table view, onlooker, another chair.
            views->tableView = pick(rng) < 80;
            views->chatView = pick(rng) < 80;
            views->advertPane = pick(rng) < 50;
            app->m_bLookOn = pick(rng) < 25 ? 1 : 0;
            SeatPlayers(pick(rng) % 6);
            app->SetMainWindow(pick(rng) < 90 ? views.get() : nullptr);
        }
        views->clockSeat = pick(rng) % 8 - 1;
        dialogAnswers = {{pick(rng) < 50 ? IDOK : IDCANCEL, pick(rng) % 3}};
        const int id = ids[pickId(rng)];
        const Bytes body = RandomBody(rng, id);
        const int killsBefore = views->kills[kTimerOffline];
        const std::size_t callsBefore = views->calls.size() + views->chat.size();
        Handler().OnNotify(id, body.empty() ? nullptr : body.data(), static_cast<int>(body.size()));
        if (app->GetMainWnd() != nullptr) {
            EXPECT_GE(views->kills[kTimerOffline], killsBefore + 1) << "id " << id;
        }
        views->Pump();
        if (views->calls.size() + views->chat.size() > callsBefore) {
            acted.insert(id);
            ++actedCount;
        }
        // Whatever came, the log stays within its records and the hands within their rows.
        const CTributeLog& log = Handler().GetTributeLog();
        ASSERT_GE(log.GetCount(), 0);
        ASSERT_LT(log.GetCount(), kTributeRecords);
        for (int r = 1; r <= log.GetCount(); ++r) {
            ASSERT_LE(log.GetRecord(r).nCount, 54);
        }
        const krel::GAME_TABLE_INFO& t = State().m_TableInfo;
        if (id == NTF_AUCTION_FINISHED || id == NTF_JIAOPAI || id == NTF_SHOW_CARDS_LL) {
            ASSERT_TRUE(t.nCurrentChair >= -1 && t.nCurrentChair < 6) << id;
        }
        if (views->calls.size() > 20000) {
            views->Clear();
        }
    }
    // The bodies got past the checks of every handler that calls the views (the others
    // only post, set a flag or send a request).
    const std::set<int> quiet = {NTF_ADVERT_URL, NTF_LEAVE_GAME, NTF_YAOTOU_CLEAR,
                                 NTF_PASS_FOR_NEXT};
    for (int k = 0; k < CCardGameNotifyHandler::kHandledIds; ++k) {
        const int id = CCardGameNotifyHandler::GameIds()[static_cast<std::size_t>(k)];
        if (!quiet.count(id)) {
            EXPECT_TRUE(acted.count(id)) << "no body for " << id << " passed its checks";
        }
    }
    EXPECT_GT(actedCount, 0);
}

} // namespace
} // namespace gamewire
