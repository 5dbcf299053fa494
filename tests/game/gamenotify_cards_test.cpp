// Card moves and the tribute log: the hands refilled from the notifications, the flights,
// the cards laid on the table and taken back, the log's groups and its chat lines.

#include "gamenotify_fixture.h"

#include "game/session/TableState.h"

namespace gamewire {
namespace {

// Has to match the chair where SetUp seats the own user, SeatPlayers(2). The tests read this
// chair's hand as view 5.
constexpr int kOwnChair = 2;
// The expected chat lines print 53 as 大王 and 52 as 小王. Adding 100 gives the same card from another
// pack, so 53 and 153 both print as 大王.
constexpr krel::CardId kBigJoker = 53;
constexpr krel::CardId kSmallJoker = 52;

// A hand list of `entries` ints from `offset`: the cards, then -1.
void PutList(Bytes& b, std::size_t offset, const std::vector<krel::CardId>& cards, int entries) {
    // A hand shorter than the list is padded with -1: 51 cards in 54 entries leave three of them.
    // A hand as long as the list leaves no -1, so its reader has to stop at the entry count.
    for (int i = 0; i < entries; ++i) {
        PutInt(b, offset + 4 * static_cast<std::size_t>(i),
               i < static_cast<int>(cards.size()) ? cards[static_cast<std::size_t>(i)] : -1);
    }
}

// Ids stay distinct over several packs, because the numbering restarts 100 higher after 52 cards.
// Cards(54) gives 0 to 51, then 100 and 101.
std::vector<krel::CardId> Cards(int n, krel::CardId first = 0) {
    std::vector<krel::CardId> cards;
    for (int i = 0; i < n; ++i) {
        cards.push_back(first + i % 52 + 100 * (i / 52));
    }
    return cards;
}

// Body of notification 401009. The 64 hand entries start at 4 and end at 260, where the move
// follows: from, to, card, kind and count. The hand is the one `chair` is left with, and its row
// is refilled from it. A `to` of -1 lays the card on the table.
Bytes Give(int chair, const std::vector<krel::CardId>& hand, int from, int to, krel::CardId card,
           int kind, int count = 54) {
    Bytes b(280, 0);
    PutInt(b, 0, chair);
    PutList(b, 4, hand, 64);
    PutInt(b, 260, from);
    PutInt(b, 264, to);
    PutInt(b, 268, card);
    PutInt(b, 272, kind);
    PutInt(b, 276, count);
    return b;
}

// Body of notification 401008, with the hand list placed as in Give. A `fresh` of -1 means no new
// card, and slotCount is the width in which the hand is centred.
Bytes Update(int chair, const std::vector<krel::CardId>& hand, krel::CardId fresh, int slotCount) {
    Bytes b(268, 0);
    PutInt(b, 0, chair);
    PutList(b, 4, hand, 64);
    PutInt(b, 260, fresh);
    PutInt(b, 264, slotCount);
    return b;
}

// The helpers read the slots of views->cards, the same object the handler gets from GetTableCards,
// so they show what a notification left in the rows.
class GameCardsTest : public GameWireTest {
protected:
    // The index is a view, not a chair; other chairs go through krel::ChairToView first.
    const std::array<krel::CARD_SLOT, krel::kHandSlots>& Row(int view) {
        return views->cards.m_HandSlots[static_cast<std::size_t>(view)];
    }
    // Hands are centred in their row, so this index reveals the slot count that was used. A row
    // with no shown card gives -1.
    int FirstShown(int view) {
        for (int i = 0; i < krel::kHandSlots; ++i) {
            if (Row(view)[static_cast<std::size_t>(i)].bShow) {
                return i;
            }
        }
        return -1;
    }
    int ShownCount(int view) {
        int n = 0;
        for (const auto& s : Row(view)) {
            // The flag itself is summed, so the result is a count as long as bShow is 0 or 1.
            n += s.bShow;
        }
        return n;
    }
    std::vector<krel::CardId> Selected(int view) {
        std::vector<krel::CardId> out;
        for (const auto& s : Row(view)) {
            // A selection flag on a hidden slot does not count as a selected card.
            if (s.bShow && s.bSelected) {
                out.push_back(s.nCard);
            }
        }
        return out;
    }
};

TEST_F(GameCardsTest, GivesOfOneKindBetweenTwoChairsFormOneGroupPrintedByKind) {
    // Arrival order: a kind-2 group first, then kind 1; the lines come kind 1 first.
    Notify(401006, Body(444, {{0, 0x80001}}));
    Notify(401009, Give(2, Cards(54), 2, 5, kSmallJoker, 2));
    Notify(401009, Give(1, Cards(53), 1, 4, kBigJoker, 1));
    // Same chairs and kind as the give before it, so the card joins that group: three gives make
    // two groups, and the printed line says 2 cards.
    Notify(401009, Give(1, Cards(52), 1, 4, kBigJoker + 100, 1));
    EXPECT_EQ(Handler().GetTributeLog().GetCount(), 2);
    views->chat.clear();
    Notify(401007, Body(448, {{0, 0x200001}}));
    EXPECT_EQ(views->chat,
              (std::vector<std::string>{
                  "\r\n【憋贡】P1 进给 P4 <c=255>2</c>张憋贡 <c=101119>大王,大王</c>。",
                  "\r\n【烧贡】P2 进给 P5 <c=255>1</c>张烧贡 <c=101119>小王</c>。"}));
    EXPECT_EQ(Handler().GetTributeLog().GetCount(), 0) << "emptied after printing";
    EXPECT_EQ(State().GetStatus(), 0x200001u);
    // 401006 also kills timer 10 and sets timer 9. The search goes on from SendHandValues, so
    // those earlier calls cannot satisfy the last two names.
    EXPECT_TRUE(
        views->InOrder({"SetHuanGongInfo", "SendHandValues", "KillTimer 10", "SetTimer 9 100"}));
}

TEST_F(GameCardsTest, AnotherKindBetweenTheSameChairsSplitsTheGroup) {
    CTributeLog log;
    log.Add(1, 4, 1, 5);
    log.Add(1, 4, 2, 6);
    log.Add(1, 4, 1, 7);
    // The third give has the chairs and kind of the first but still opens record 3: a give joins
    // the latest group, not an older one that matches.
    ASSERT_EQ(log.GetCount(), 3);
    EXPECT_EQ(log.GetRecord(0).nFromChair, -1) << "record 0 is never filled";
    EXPECT_EQ(log.GetRecord(1).nCount, 1);
    EXPECT_EQ(log.GetRecord(3).nCards[0], 7);
    // Kind 1 lines first, each record its own line.
    const auto lines = log.GiveLines([](int c) { return SeatName(c); });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("憋贡"), std::string::npos);
    EXPECT_NE(lines[1].find("憋贡"), std::string::npos);
    EXPECT_NE(lines[2].find("烧贡"), std::string::npos);
}

TEST_F(GameCardsTest, TheLogIsBounded) {
    CTributeLog log;
    for (int i = 0; i < 150; ++i) {
        log.Add(i % 2, 3, 1, 5); // every give a new group
    }
    // Record 0 counts towards kTributeRecords but holds no group, hence one less. Gives beyond the
    // limit are dropped.
    EXPECT_EQ(log.GetCount(), kTributeRecords - 1);
    CTributeLog one;
    for (int i = 0; i < 70; ++i) {
        one.Add(1, 2, 3, i);
    }
    EXPECT_EQ(one.GetCount(), 1);
    // The 70 cards stay in one group whose count stops at 54; the surplus neither grows the record
    // nor opens a second one.
    EXPECT_EQ(one.GetRecord(1).nCount, 54);
}

TEST_F(GameCardsTest, EveryGiveIsLoggedAlsoOntoTheTableHiddenOrOfAnUnnamedKind) {
    CTributeLog log;
    log.Add(1, -1, 1, 5); // laid on the table
    log.Add(1, 2, 1, -1); // a hidden card
    log.Add(1, 2, 5, 7);  // a kind without a name
    log.Add(1, 2, 1, 8);
    // Each give differs from the one before it in receiver or kind, so nothing merges and the four
    // adds make four records.
    ASSERT_EQ(log.GetCount(), 4);
    EXPECT_EQ(log.GetRecord(1).nToChair, -1);
    EXPECT_EQ(log.GetRecord(2).nCards[0], -1);
    EXPECT_EQ(log.GetRecord(3).nKind, 5);
    // Printing names kinds 1 to 4: three lines of kind 1, none for kind 5.
    const std::vector<std::string> lines =
        log.GiveLines([](int chair) { return "P" + std::to_string(chair); });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("P1 进给 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[2].find("P1 进给 P2"), std::string::npos) << lines[2];
}

TEST_F(GameCardsTest, ReturnEndPrintsTheReturnAndAsksTheDeclareQuestion) {
    Connect();
    State().SetStatus(0x200001);
    // Logged before Clear, so the chat checked below holds just what 401360 prints.
    Notify(401009, Give(1, Cards(54), 1, 4, kSmallJoker, 3));
    views->Clear();
    dialogAnswers = {{IDOK, 7}};
    Notify(401360, {});
    EXPECT_EQ(views->chat, std::vector<std::string>{
                               "\r\n【还贡】P1 还给 P4 <c=255>1</c>张点贡 <c=12735238>小王</c>。"});
    // The 0x200000 bit is taken away and the lowest bit stays.
    EXPECT_EQ(State().GetStatus(), 0x1u);
    // A timer that was not set would read as 0 through operator[], and the check would fail.
    EXPECT_EQ(views->timers[57], 40000);
    for (const char* killed : {"KillTimer 36", "KillTimer 37", "KillTimer 47"}) {
        EXPECT_TRUE(views->Has(killed)) << killed;
    }
    EXPECT_TRUE(views->InOrder(
        {"ShowControl 1092 0", "ShowControl 1099 0", "ShowControl 1099 1", "EraseMarks"}));
    EXPECT_EQ(views->state.m_nDecisionChair, -1);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, "本局您是否宣布对家不开点？");
    EXPECT_FALSE(CCardGameApp::IsQuestionOpen());
    CTestGameServer::Request declared;
    ASSERT_TRUE(server.WaitRequest(401180, &declared));
    // The int at offset 16 carries the answer: 1 after IDOK, 0 after the IDCANCEL below.
    EXPECT_EQ(IntAt(declared.body, 16), 1);

    // An empty log: no line, the question still asked; any other answer declares nothing.
    views->Clear();
    dialogs.clear();
    dialogAnswers = {{IDCANCEL, 3}};
    Notify(401360, {});
    EXPECT_TRUE(views->chat.empty());
    ASSERT_EQ(dialogs.size(), 1u);
    ASSERT_TRUE(server.WaitRequest(401180, &declared));
    EXPECT_EQ(IntAt(declared.body, 16), 0);

    // An onlooker is not asked.
    dialogs.clear();
    app->m_bLookOn = 1;
    Notify(401360, {});
    // The dialog runner records a box before it answers, so an empty list proves that no question
    // was raised.
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(GameCardsTest, OwnHandUpdateFillsSixtyFourSlotsAndSelectsTheNewCard) {
    const std::vector<krel::CardId> hand = Cards(56);
    Notify(401008, Update(kOwnChair, hand, hand[10], 60));
    EXPECT_EQ(FirstShown(5), 2) << "(60 - 56) / 2";
    EXPECT_EQ(ShownCount(5), 56);
    EXPECT_EQ(Selected(5), std::vector<krel::CardId>{hand[10]});
    EXPECT_EQ(State().m_TableInfo.SeatRecords[kOwnChair].byCardCount, 56);
    EXPECT_EQ(views->timers[18], 200);
    EXPECT_TRUE(views->InOrder({"LayoutSeatPanels", "AnimateCardFlight 5", "SetTimer 18 200",
                                "Invalidate", "UpdateWindow"}));

    Notify(401008, Update(kOwnChair, Cards(54), -1, 54));
    EXPECT_TRUE(Selected(5).empty()) << "no new card, nothing selected";
    EXPECT_EQ(FirstShown(5), 0);
    // The first hand filled slots 2 to 57 and this one fills 0 to 53. Without clearing, slots 54
    // to 57 would still show and the count would be 58.
    EXPECT_EQ(ShownCount(5), 54) << "the earlier hand is cleared first";

    // A slot count above 64 is bounded.
    Notify(401008, Update(kOwnChair, Cards(10), -1, 1000));
    // With 1000 cut to 64, the ten cards start at (64 - 10) / 2 = 27.
    EXPECT_EQ(FirstShown(5), 27);

    // Another chair: 54 slotCount from (54 - 20) / 2 = 17, its card count kept.
    std::vector<krel::CardId> hidden(20, -2);
    Notify(401008, Update(4, hidden, -1, 54));
    const int view = krel::ChairToView(4);
    EXPECT_EQ(FirstShown(view), 17);
    EXPECT_EQ(ShownCount(view), 20);
    EXPECT_EQ(State().m_TableInfo.SeatRecords[4].byCardCount, 20);
}

TEST_F(GameCardsTest, CardsLaidOnTheTableAndTakenBack) {
    State().SetStatus(0x80001);
    // Chair 1 lays three cards on the table.
    for (krel::CardId card : {7, 8, 9}) {
        views->Clear();
        Notify(401009, Give(1, std::vector<krel::CardId>(50, -2), 1, -1, card, 0));
        EXPECT_TRUE(views->Has("AnimateGivenCards " + std::to_string(card)));
        EXPECT_TRUE(views->Has("DrawWait")) << "the tribute picture";
    }
    const auto& table = views->cards.m_TableSlots;
    EXPECT_EQ(table[0].nCard, 7);
    EXPECT_EQ(table[2].nCard, 9);
    // The position comes from GetTableSlotPosition of the recording views: 300 + 20 * 2.
    EXPECT_EQ(table[2].nX, 340);
    EXPECT_EQ(table[2].bShow, 1);
    // The log keeps the cards laid on the table as one group to no chair.
    ASSERT_EQ(Handler().GetTributeLog().GetCount(), 1);
    EXPECT_EQ(Handler().GetTributeLog().GetRecord(1).nToChair, -1);
    EXPECT_EQ(Handler().GetTributeLog().GetRecord(1).nCount, 3);

    // All six records unused: nothing moves.
    Bytes take(1344, 0);
    for (int r = 0; r < 6; ++r) {
        PutInt(take, 224 * static_cast<std::size_t>(r) + 4, -1);
    }
    views->Clear();
    Notify(401010, take);
    EXPECT_TRUE(views->calls.empty());
    // Card 8 goes back to chair 1, card 250 (not on the table) to chair 3 with no flight.
    PutInt(take, 0, 1);
    PutInt(take, 4, 8);
    PutList(take, 8, std::vector<krel::CardId>(51, -2), 54);
    PutInt(take, 224, 3);
    PutInt(take, 228, 250);
    // 54 cards fill the list completely, so this hand has no closing -1 and must still show 54
    // cards.
    PutList(take, 232, std::vector<krel::CardId>(54, -2), 54);
    Notify(401010, take);
    // The slot is freed in place; card 9 does not move down from slot 2.
    EXPECT_EQ(table[1].nCard, -1);
    EXPECT_EQ(table[1].bShow, 0);
    EXPECT_EQ(views->Count("AnimateGivenCards 8"), 1);
    EXPECT_FALSE(views->Has("AnimateGivenCards 250"));
    EXPECT_EQ(ShownCount(krel::ChairToView(1)), 51);
    EXPECT_EQ(ShownCount(krel::ChairToView(3)), 54);

    // A full table still flies the card and stores nothing.
    for (auto& slot : views->cards.m_TableSlots) {
        // A free slot holds -1, so any other value makes it taken.
        slot.nCard = 5;
    }
    views->Clear();
    Notify(401009, Give(1, {}, 1, -1, 41, 0));
    EXPECT_TRUE(views->Has("AnimateGivenCards 41"));
}

TEST_F(GameCardsTest, GivesThatTouchTheOwnHandUseItsSixtyFourSlots) {
    State().SetStatus(0x80001);
    // The own chair gives: the card flies out of the own 64 slotCount.
    const std::vector<krel::CardId> hand = Cards(54);
    Notify(401008, Update(kOwnChair, hand, -1, 54));
    views->Clear();
    std::vector<krel::CardId> rest(hand.begin() + 1, hand.end());
    Notify(401009, Give(kOwnChair, rest, kOwnChair, 4, hand[0], 4));
    // A card leaving the own hand flies through the Ex call; the gives received or made between
    // others below use the plain one.
    EXPECT_TRUE(views->Has("AnimateGivenCardsEx " + std::to_string(hand[0])));
    EXPECT_EQ(ShownCount(5), 53);
    EXPECT_EQ(Handler().GetTributeLog().GetCount(), 1);
    EXPECT_EQ(views->timers[18], 200);

    // The own chair receives: the card is selected.
    views->Clear();
    std::vector<krel::CardId> more = hand;
    // The sum is 253, which is 53 from the pack numbered from 200, so it differs from every id in
    // Cards(54).
    more.push_back(353 - 300 + 200); // another big joker
    Notify(401009, Give(kOwnChair, more, 4, kOwnChair, 253, 4, 55));
    EXPECT_TRUE(views->Has("AnimateGivenCards 253"));
    EXPECT_EQ(ShownCount(5), 55);
    EXPECT_EQ(Selected(5), std::vector<krel::CardId>{253});

    // Between two other chairs: their seat refilled, nothing selected.
    views->Clear();
    Notify(401009, Give(1, std::vector<krel::CardId>(53, -2), 1, 3, 12, 4));
    EXPECT_TRUE(views->Has("AnimateGivenCards 12"));
    EXPECT_EQ(ShownCount(krel::ChairToView(1)), 53);
    EXPECT_TRUE(views->Has("DrawWait"));
}

TEST_F(GameCardsTest, BuyingAThreeMovesTwoCardsAndConfirmsTheDeal) {
    Connect();
    // Two moves of 272 bytes each, laid out like Give up to the card at 268. The first takes
    // own[0] from the own chair to chair 4, the second brings card 13 back.
    Bytes body(544, 0);
    const std::vector<krel::CardId> own = Cards(54);
    PutInt(body, 0, kOwnChair);
    PutList(body, 4, own, 64);
    PutInt(body, 260, kOwnChair);
    PutInt(body, 264, 4);
    PutInt(body, 268, own[0]);
    PutInt(body, 272 + 0, 4);
    PutList(body, 272 + 4, std::vector<krel::CardId>(54, -2), 64);
    PutInt(body, 272 + 260, 4);
    PutInt(body, 272 + 264, kOwnChair);
    PutInt(body, 272 + 268, 13);
    State().SetStatus(0x40001);
    Notify(401260, body);
    EXPECT_TRUE(
        views->InOrder({"AnimateGivenCards " + std::to_string(own[0]), "AnimateGivenCards 13"}));
    EXPECT_EQ(views->chat,
              std::vector<std::string>{"\r\n【买三】玩家：P2 向玩家：P4 买了一张三。"});
    EXPECT_EQ(ShownCount(5), 54);
    CTestGameServer::Request dealOk;
    ASSERT_TRUE(server.WaitRequest(401003, &dealOk));
    EXPECT_EQ(dealOk.body.size(), 16u);
    EXPECT_EQ(State().GetStatus(), 0u);

    // Not the own chair's purchase: no line, no request.
    views->Clear();
    // Just the chair at offset 0 changes, while both moves still involve the own chair. That field
    // alone decides about the chat line and the request.
    PutInt(body, 0, 1);
    Notify(401260, body);
    EXPECT_TRUE(views->chat.empty());
    // The count covers the whole test, so 1 is the request of the first purchase.
    EXPECT_EQ(CountRequests(401003), 1);
}

TEST_F(GameCardsTest, TributeStartEmptiesTheLogAndStoresItsBody) {
    // The handler hands out its log as const. The cast lets the test put in an entry whose removal
    // can be seen.
    CTributeLog& log = const_cast<CTributeLog&>(Handler().GetTributeLog());
    log.Add(1, 2, 1, 5);
    Bytes body = Body(444, {{0, 0x80001}, {4, 1}, {8, 2}});
    Notify(401006, body);
    EXPECT_EQ(Handler().GetTributeLog().GetCount(), 0);
    // The record itself is reset, not just the count.
    EXPECT_EQ(Handler().GetTributeLog().GetRecord(1).nFromChair, -1);
    EXPECT_EQ(State().GetStatus(), 0x80001u);
    EXPECT_EQ(views->bodies["SetJinGongInfo"], body);
    EXPECT_TRUE(views->InOrder({"SetJinGongInfo", "KillTimer 10", "SetTimer 9 100"}));
}

} // namespace
} // namespace gamewire
