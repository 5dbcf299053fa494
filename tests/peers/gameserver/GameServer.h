// The test game server: listens on loopback, speaks the server side of the
// wire format with the packet key, answers the framework's requests and
// relays chat and calls to the table. Per request id a test may script the
// answer: a delay, silence, a refusal code, a reply of its own, or a close.
// Every request it receives is recorded with its body.
//
// With tables enabled it also runs real rounds: each table is the game's table
// logic, the chairs no client sits on get seeded robots, and the game's
// notifications go out in the order ROUND.md describes. Every game request is
// checked byte for byte; what does not match is refused and noted.
#pragma once

#include "wire/QbrPeer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CTestGameServer {
public:
    struct Request {
        int client = 0; // connection number, from 1 in accept order
        int id = 0;
        bool needReply = false;
        std::vector<std::uint8_t> body;
    };

    // How the server answers one request id instead of its default.
    struct Script {
        enum Mode {
            Default, // the server's own answer, after delayMs
            Silent,  // no answer at all
            Refuse,  // result `code`, empty body
            Reply,   // result `code` with `body`
            Close,   // close the client's connection
        };
        Mode mode = Default;
        int code = 0;
        std::vector<std::uint8_t> body;
        int delayMs = 0;
    };

    CTestGameServer();
    ~CTestGameServer();
    CTestGameServer(const CTestGameServer&) = delete;
    CTestGameServer& operator=(const CTestGameServer&) = delete;

    // The packet key (16 bytes); the default is the client's default.
    void SetKey(const std::uint8_t (&key)[16]);

    bool Start(int port = 0);
    void Stop();
    int GetPort() const { return m_server.GetPort(); }

    // Scripts (any thread, any time).
    void SetScript(int id, Script script);
    void ClearScript(int id);
    void SetVersion(int major, int minor);
    // 200500's body for entering: empty (a fresh table) or the table's record (restore).
    void SetEnterTableData(std::vector<std::uint8_t> data);
    // 201140's body.
    void SetTableData(std::vector<std::uint8_t> data);
    // Whether the own game runs (201130 answers 210030 then, else 10), and the
    // room option bits sent with it (none when negative).
    void SetGameRunning(bool running, int roomOptions = -1);
    // 201125's answer: result code and, for 210085, the seconds still to wait.
    void SetAskLeaveAnswer(int code, int seconds = 0);

    // Called (on a connection's thread) for every request as it arrives.
    void SetRequestObserver(std::function<void(const Request&)> observer);

    // Recorded requests (the latest 4096).
    std::vector<Request> GetRequests();
    // Waits for the next request of the id not yet taken by an earlier wait.
    bool WaitRequest(int id, Request* out, int timeoutMs = 20000);
    // Waits until `count` clients were accepted since Start (closed ones included).
    bool WaitClients(int count, int timeoutMs = 20000);
    // The greeting bytes of a client (length word included).
    std::vector<std::uint8_t> GetGreeting(int client);

    // A notification to every client (client 0) or one.
    bool Notify(int code, const std::vector<std::uint8_t>& body, int client = 0);
    // Closes every client connection.
    void CloseClients();
    // A players update (211030) for these users: count, then 52-byte records
    // (user id at 16, score 24, silver 28, level id 32, level name (GBK) 36).
    struct PlayerUpdate {
        int userId = 0;
        int score = 0;
        int silver = 0;
        int levelId = 0;
        std::string levelNameGbk;
    };
    bool NotifyPlayersUpdate(const std::vector<PlayerUpdate>& players, int client = 0);

    // Real tables.
    struct TableOptions {
        std::uint32_t seed = 1;
        // From the second round on, the last finisher of the round before gives its
        // strongest card to the first finisher, who gives back its weakest.
        bool tribute = true;
        // The banker's hand is shown to the table after the auction.
        bool showBankerHand = true;
        // The deal harness's file ("test.ini"): each deal is recorded into it,
        // or, with "Made" set in its section "Card", the deal it holds is
        // played again. Empty: off.
        std::string dealFile;
        // The robots sit down for each client that enters, so it learns their names.
        bool seatRobots = false;
        // Told the table and the number of rounds it has played when a round ends.
        std::function<void(int table, int rounds)> roundEnded;
    };
    void EnableTables(const TableOptions& options);
    // The user id of the robot at a chair of a table.
    static int RobotUserId(int table, int chair) { return 900000 + table * 10 + chair; }
    // One notification as the server sent it to a client, with the table record of
    // the client's chair as it stood when it was sent.
    struct SentNote {
        int id = 0;
        std::vector<std::uint8_t> body;
        std::vector<std::uint8_t> table;
    };
    std::vector<SentNote> GetSentNotes(int client, std::size_t from = 0);
    // Rounds finished at a table.
    int GetRoundsPlayed(int table);
    // What was wrong with the clients' game requests (empty when every body matched).
    std::vector<std::string> GetBodyErrors();

private:
    struct Client {
        int number = 0;
        std::unique_ptr<CQbrPeerConnection> conn;
        int userId = 0;
        int chair = -1;
        int table = -1;
        bool lookOn = false;
        int room = 0;
        std::string machineId;
    };
    struct Tables;

    void AcceptLoop();
    void ReapClosedClients();
    void Handle(Client& client, CQbrPeerConnection& conn, QbrRecvEvent& event);
    void Answer(Client& client, CQbrPeerConnection& conn, const QbrRecvEvent& event,
                const Script& script);
    void DefaultAnswer(Client& client, CQbrPeerConnection& conn, const QbrRecvEvent& event);
    // See-cards requests (221050) of a looker-on go to the player he watches;
    // the player's answers (221052) to that looker-on as 221160; a player's leave
    // request (401040) to the others at his table as 401030.
    void RelaySeeCards(const Client& client, int id, const std::vector<std::uint8_t>& body);
    // Sends to every client but `except` (0: all).
    void Broadcast(int code, const std::vector<std::uint8_t>& body, int except);
    bool SleepUnlessStopped(int ms);
    // The tables' part of a request; false when the request is not the tables'.
    bool TableRequest(Client& client, CQbrPeerConnection& conn, const QbrRecvEvent& event);
    std::vector<std::uint8_t> TableEntered(Client& client);
    // The player-sat records (136 bytes) of the robots at the client's table.
    std::vector<std::vector<std::uint8_t>> TableRobots(const Client& client);

    std::uint8_t m_key[16];
    CQbrPeerServer m_server;
    std::thread m_acceptor;
    std::atomic<bool> m_bStop{false};

    std::mutex m_cs;
    std::condition_variable m_cv;
    std::vector<std::unique_ptr<Client>> m_clients;
    // The latest requests; older ones are only counted, per id.
    static constexpr std::size_t kRequestsKept = 4096;
    std::deque<Request> m_requests;
    std::map<int, std::size_t> m_dropped;
    std::atomic<int> m_nAccepted{0};
    std::map<int, std::size_t> m_taken; // id -> requests of that id already waited for
    std::map<int, Script> m_scripts;
    std::function<void(const Request&)> m_observer;
    int m_nVersionMajor = 4;
    int m_nVersionMinor = 0;
    std::vector<std::uint8_t> m_enterTableData;
    std::vector<std::uint8_t> m_tableData;
    bool m_bGameRunning = false;
    int m_nRoomOptions = -1;
    int m_nAskLeaveCode = 10;
    int m_nAskLeaveSeconds = 0;
    int m_nLeaveRequests = 0;
    std::unique_ptr<Tables> m_tables;
};
