// The test game server's tables: one table logic per table number, robots in the chairs
// no client sits on, and the round's state between the clients' requests. Internal to
// the server (GameServer.cpp and GameTables.cpp).
#pragma once

#include "gameserver/GameServer.h"

#include "rules/TableEnv.h"
#include "rules/TableLogic.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct CTestGameServer::Tables {
    enum class Phase { Idle, Dealing, Tribute, Return, Declare, Auction, Play };

    struct Table {
        Table(int number, std::uint32_t seed);

        int number;
        std::uint32_t seed;
        krel::ManualTableClock clock;
        krel::LcgTableRandom random;
        krel::TableEnv env;
        krel::CTableLogic logic;
        krel::LcgTableRandom robots;
        std::array<int, 6> userIds{};
        std::array<int, 6> clients{}; // client number by chair, 0 for a robot
        std::set<int> ready;          // chairs of clients that are ready
        Phase phase = Phase::Idle;
        int rounds = 0;        // rounds finished
        std::set<int> waiting; // chairs of clients the phase still waits for
        std::vector<int> finishOrder;
        std::vector<int> lastFinishOrder;
        int giver = -1;
        int receiver = -1;
        bool returned = false; // the return's card was given back
        std::array<bool, 6> passedBid{};
    };

    explicit Tables(CTestGameServer& s, const TableOptions& o) : server(s), options(o) {}

    // Requests (under the lock).
    // Seats a client; a player who comes back to the chair of a running round keeps it and
    // gets the table's record for the enter reply (empty otherwise).
    std::vector<std::uint8_t> Enter(Client& client);
    std::vector<std::vector<std::uint8_t>> Robots(const Client& client);
    bool Request(Client& client, CQbrPeerConnection& conn, const QbrRecvEvent& event);

    // Round steps.
    Table& TableOf(int number);
    void StartRound(Table& t);
    void AfterDeal(Table& t);
    void BeginTribute(Table& t);
    void Give(Table& t, int from, int to, const std::vector<krel::CardId>& cards, int kind);
    void BeginReturn(Table& t);
    void EndReturn(Table& t);
    void BeginAuction(Table& t);
    void AfterBid(Table& t, int chair, bool pass, int index, const krel::AuctionStep& step,
                  int exceptClient);
    void RunRobots(Table& t);
    void RobotBid(Table& t, int chair);
    void RobotPlay(Table& t, int chair);
    // A play or pass the logic accepted, told to the table (the actor's client excepted).
    void Announce(Table& t, const krel::PlayStep& step, const std::vector<krel::CardId>& cards,
                  int exceptClient);
    void EndRound(Table& t);

    // Notifications: to one client (with the record of its chair), to the table.
    void SendTo(Table& t, int client, int id, const std::vector<std::uint8_t>& body);
    void SendAll(Table& t, int id, const std::vector<std::uint8_t>& body, int exceptClient = 0);
    // The clients at a table: number, chair and whether it looks on.
    struct Viewer {
        int client = 0;
        int chair = -1;
        bool lookOn = false;
    };
    std::vector<Viewer> Viewers(const Table& t);

    std::vector<krel::CardId> Hand(Table& t, int chair, int limit = krel::kHandSize);
    std::vector<std::uint8_t> HandList(Table& t, int chair, int offset, int size, int entries,
                                       bool known);
    void Error(const Client& client, int id, const std::string& what);

    CTestGameServer& server;
    TableOptions options;
    std::mutex cs;
    std::map<int, std::unique_ptr<Table>> tables;
    std::vector<std::string> errors;
    std::map<int, std::vector<SentNote>> sent;
};
