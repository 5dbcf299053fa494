/*
 * Plays the server side of the game protocol on the loopback address. One thread accepts
 * connections, and each connection delivers its requests to Handle, which records the request,
 * wakes waiting callers, runs the observer and hands over to Answer. There a script set for the
 * request's id decides first; otherwise the request may be relayed, offered to the tables and
 * finally given a default answer. Test threads steer this through the setters and follow it
 * through the Wait methods. The client list, request record, scripts and settings are shared under
 * m_cs, and m_cv signals a new client, a new request or a stop.
 */
#include "gameserver/GameServer.h"

#include "gameserver/GameTables.h"

#include "base/QbrCodec.h"
#include "framework/net/FrameworkRequests.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Notifications the server sends.
constexpr int kNotifyPlayerLeft = 211010;
constexpr int kNotifyPlayerSat = 211011;
constexpr int kNotifyLookOnLeft = 211020;
constexpr int kNotifyPlayersUpdate = 211030;

constexpr std::uint8_t kDefaultKey[16] = {0x5E, 0x1A, 0x93, 0xC0, 0x7B, 0x2D, 0x46, 0xF8,
                                          0xA1, 0xC9, 0xE0, 0x3B, 0x7D, 0x2F, 0x6A, 0x45};

// A body too short for the four bytes gives 0, so callers need no length check but cannot tell a
// missing field from a zero one.
std::int32_t IntAt(const std::vector<std::uint8_t>& b, std::size_t offset) {
    std::int32_t v = 0;
    if (b.size() >= offset + 4)
        std::memcpy(&v, b.data() + offset, 4);
    return v;
}

// Grows the buffer with zeros when needed, so a note can be built from empty: writing at 0 and
// then at 28 leaves 32 bytes with zeros between.
void PutInt(std::vector<std::uint8_t>& b, std::size_t offset, std::int32_t v) {
    if (b.size() < offset + 4)
        b.resize(offset + 4, 0);
    std::memcpy(b.data() + offset, &v, 4);
}

std::vector<std::uint8_t> Body(const QbrRecvEvent& e) {
    const QBR_MESSAGE& m = e.message;
    if (!m.pBody || m.nBodyLen == 0)
        return {};
    return std::vector<std::uint8_t>(m.pBody, m.pBody + m.nBodyLen);
}

} // namespace

CTestGameServer::CTestGameServer() {
    std::memcpy(m_key, kDefaultKey, sizeof m_key);
    m_tableData.assign(4680, 0);
}

CTestGameServer::~CTestGameServer() {
    // A std::thread still joinable at destruction would end the process, and the threads use this
    // object's members.
    Stop();
}

void CTestGameServer::SetKey(const std::uint8_t (&key)[16]) {
    std::lock_guard<std::mutex> lock(m_cs);
    std::memcpy(m_key, key, sizeof m_key);
}

bool CTestGameServer::Start(int port) {
    if (!m_server.Listen("127.0.0.1", port))
        return false;
    // Cleared before the thread exists; after an earlier Stop the flag is still true and the loop
    // would end at once.
    m_bStop = false;
    m_acceptor = std::thread([this] { AcceptLoop(); });
    return true;
}

void CTestGameServer::Stop() {
    m_bStop = true;
    m_cv.notify_all();
    // The accept thread goes first, so that no client can join the list after it is emptied below.
    if (m_acceptor.joinable())
        m_acceptor.join();
    std::vector<std::unique_ptr<Client>> clients;
    {
        // The list is taken out under the lock but closed and joined outside it: a handler still
        // running may need m_cs to finish, and joining it while holding the lock would deadlock.
        std::lock_guard<std::mutex> lock(m_cs);
        clients.swap(m_clients);
    }
    // All are closed before the first join, so the readers can wind down together instead of one
    // after another.
    for (auto& c : clients)
        c->conn->Close();
    // Join every reader while the client records it may still use stand.
    for (auto& c : clients) {
        std::unique_ptr<CQbrPeerConnection> conn = std::move(c->conn);
        conn.reset();
    }
    clients.clear();
    m_server.Stop();
}

void CTestGameServer::AcceptLoop() {
    // Client numbers start at 1 on each run of the loop, which keeps 0 free to mean "all" in
    // Notify and "nobody left out" in Broadcast.
    int number = 0;
    while (!m_bStop) {
        QbrPeerOptions options;
        options.key = m_key;
        options.keyBits = 128;
        options.cipher = QBR_CIPHER_AES;
        ReapClosedClients();
        // A null result just sends the loop round again, where it checks m_bStop and reaps closed
        // clients.
        auto conn = m_server.Accept(50, options);
        if (!conn)
            continue;
        auto client = std::make_unique<Client>();
        client->number = ++number;
        // Counts accepted connections, not open ones: it does not fall when a client leaves, and
        // WaitClients compares against it.
        m_nAccepted = number;
        client->conn = std::move(conn);
        // The record lives on the heap, so this pointer stays good when the vector grows or erases
        // other entries.
        Client* c = client.get();
        {
            // Listed before its reader starts, so the first request's handler already finds its
            // own client in m_clients.
            std::lock_guard<std::mutex> lock(m_cs);
            m_clients.push_back(std::move(client));
        }
        c->conn->Start(
            true, [this, c](CQbrPeerConnection& conn, QbrRecvEvent& e) { Handle(*c, conn, e); });
        m_cv.notify_all();
    }
}

void CTestGameServer::ReapClosedClients() {
    // A connection whose reader ended is over: its socket, wake descriptor, thread and
    // buffers go now, not when the server stops.
    std::vector<std::unique_ptr<Client>> closed;
    {
        std::lock_guard<std::mutex> lock(m_cs);
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            // Closed clients are only moved out here; their destruction, which joins threads,
            // waits until the lock is released.
            if ((*it)->conn->IsClosed()) {
                closed.push_back(std::move(*it));
                it = m_clients.erase(it);
            } else {
                ++it;
            }
        }
    }
    closed.clear(); // joins readers that have already ended
}

void CTestGameServer::SetScript(int id, Script script) {
    std::lock_guard<std::mutex> lock(m_cs);
    // Replaces any earlier script and applies to every later request with this id until
    // ClearScript. Handle works on a copy, so a request already being answered keeps the script it
    // began with.
    m_scripts[id] = std::move(script);
}

void CTestGameServer::ClearScript(int id) {
    std::lock_guard<std::mutex> lock(m_cs);
    m_scripts.erase(id);
}

void CTestGameServer::SetVersion(int major, int minor) {
    std::lock_guard<std::mutex> lock(m_cs);
    m_nVersionMajor = major;
    m_nVersionMinor = minor;
}

void CTestGameServer::SetEnterTableData(std::vector<std::uint8_t> data) {
    std::lock_guard<std::mutex> lock(m_cs);
    // Used for entering only when there are no tables or TableEntered returns nothing.
    m_enterTableData = std::move(data);
}

void CTestGameServer::SetTableData(std::vector<std::uint8_t> data) {
    std::lock_guard<std::mutex> lock(m_cs);
    m_tableData = std::move(data);
}

void CTestGameServer::SetGameRunning(bool running, int roomOptions) {
    std::lock_guard<std::mutex> lock(m_cs);
    m_bGameRunning = running;
    m_nRoomOptions = roomOptions;
}

void CTestGameServer::SetAskLeaveAnswer(int code, int seconds) {
    std::lock_guard<std::mutex> lock(m_cs);
    m_nAskLeaveCode = code;
    m_nAskLeaveSeconds = seconds;
}

// The observer runs in Handle without m_cs held, so it may call the methods here that lock. The
// request is not answered until it returns.
void CTestGameServer::SetRequestObserver(std::function<void(const Request&)> observer) {
    std::lock_guard<std::mutex> lock(m_cs);
    m_observer = std::move(observer);
}

std::vector<CTestGameServer::Request> CTestGameServer::GetRequests() {
    std::lock_guard<std::mutex> lock(m_cs);
    return {m_requests.begin(), m_requests.end()};
}

// Hands out the requests of one id in order of arrival, one per successful call, including those
// that came before the call. On a timeout it returns false and leaves out untouched; out may be
// null.
bool CTestGameServer::WaitRequest(int id, Request* out, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_cs);
    std::size_t& taken = m_taken[id];
    Request found;
    auto next = [&] {
        // Requests dropped from the record count as seen.
        std::size_t seen = m_dropped[id];
        // If more were dropped than were handed out, the dropped ones are skipped: with 2 taken
        // and 4 dropped, taken becomes 4 and the oldest kept request is next.
        taken = std::max(taken, seen);
        for (const auto& r : m_requests) {
            if (r.id != id)
                continue;
            // Counting starts at the number dropped. With 1 dropped and 2 taken, the first kept
            // match is number 1 and is passed over, and the second is number 2 and is returned.
            if (seen++ == taken) {
                found = r;
                return true;
            }
        }
        return false;
    };
    if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), next))
        return false;
    ++taken;
    if (out)
        *out = std::move(found);
    return true;
}

bool CTestGameServer::WaitClients(int count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_cs);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return m_nAccepted.load() >= count; });
}

std::vector<std::uint8_t> CTestGameServer::GetGreeting(int client) {
    CQbrPeerConnection* conn = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_cs);
        for (auto& c : m_clients) {
            if (c->number == client)
                conn = c->conn.get();
        }
    }
    std::vector<std::uint8_t> bytes;
    // Waits outside the lock, since holding m_cs here would stall every handler. An unknown client
    // number gives an empty result.
    if (conn)
        conn->WaitGreeting(bytes, 10000);
    return bytes;
}

// Client 0 addresses everyone; the result is true if at least one send succeeded. Takes m_cs, so
// it must not be called with that lock held.
bool CTestGameServer::Notify(int code, const std::vector<std::uint8_t>& body, int client) {
    std::lock_guard<std::mutex> lock(m_cs);
    bool any = false;
    for (auto& c : m_clients) {
        // The send stands left of the ||, so it still runs for later clients after one has
        // succeeded.
        if (client == 0 || c->number == client)
            any =
                c->conn->Notify(static_cast<std::uint32_t>(code), body.data(), body.size()) || any;
    }
    return any;
}

void CTestGameServer::CloseClients() {
    std::lock_guard<std::mutex> lock(m_cs);
    // The records stay in the list; the accept loop removes them once their connections report
    // closed.
    for (auto& c : m_clients)
        c->conn->Close();
}

// Reaches clients at every table except the one with the given number. Takes m_cs itself, like
// Notify.
void CTestGameServer::Broadcast(int code, const std::vector<std::uint8_t>& body, int except) {
    std::lock_guard<std::mutex> lock(m_cs);
    for (auto& c : m_clients) {
        if (c->number != except)
            c->conn->Notify(static_cast<std::uint32_t>(code), body.data(), body.size());
    }
}

bool CTestGameServer::SleepUnlessStopped(int ms) {
    std::unique_lock<std::mutex> lock(m_cs);
    // True when the full delay passed, false when Stop cut it short. The wait releases m_cs, so
    // other clients are served meanwhile.
    return !m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_bStop.load(); });
}

void CTestGameServer::Handle(Client& client, CQbrPeerConnection& conn, QbrRecvEvent& event) {
    Request r;
    r.client = client.number;
    r.id = static_cast<int>(event.message.head.nCode);
    r.needReply = event.info.bNeedReply != 0;
    r.body = Body(event);
    Script script;
    std::function<void(const Request&)> observer;
    {
        // One lock covers the record and the copies of script and observer, so both belong to the
        // moment the request was recorded.
        std::lock_guard<std::mutex> lock(m_cs);
        m_requests.push_back(r);
        if (m_requests.size() > kRequestsKept) {
            // The drop is counted per id, because WaitRequest numbers requests from the first one
            // ever received, not from the first one kept.
            ++m_dropped[m_requests.front().id];
            m_requests.pop_front();
        }
        auto it = m_scripts.find(r.id);
        if (it != m_scripts.end())
            script = it->second;
        observer = m_observer;
    }
    // Waiters wake before the answer goes out, so WaitRequest may return while the client is still
    // waiting for its reply.
    m_cv.notify_all();
    if (observer)
        observer(r);
    Answer(client, conn, event, script);
}

void CTestGameServer::Answer(Client& client, CQbrPeerConnection& conn, const QbrRecvEvent& event,
                             const Script& script) {
    // The delay comes before every mode, and a stop during it leaves the request unanswered.
    if (script.delayMs > 0 && !SleepUnlessStopped(script.delayMs))
        return;
    const std::int32_t msgId = event.info.nMsgId;
    switch (script.mode) {
    case Script::Silent:
        return;
    case Script::Close:
        conn.Close();
        return;
    // Scripted replies are sent even if the request asked for none, unlike those of DefaultAnswer.
    case Script::Refuse:
        conn.Reply(msgId, static_cast<std::uint32_t>(script.code));
        return;
    case Script::Reply:
        conn.Reply(msgId, static_cast<std::uint32_t>(script.code), script.body.data(),
                   script.body.size());
        return;
    case Script::Default:
        // Relaying sends notices to others but does not settle the request, which still goes on to
        // the tables and the default answer. Scripted requests skip all three.
        RelaySeeCards(client, static_cast<int>(event.message.head.nCode), Body(event));
        if (m_tables && TableRequest(client, conn, event))
            return;
        DefaultAnswer(client, conn, event);
        return;
    }
}

bool CTestGameServer::NotifyPlayersUpdate(const std::vector<PlayerUpdate>& players, int client) {
    constexpr std::size_t kRecord = 52;
    std::vector<std::uint8_t> body(4 + kRecord * players.size(), 0);
    PutInt(body, 0, static_cast<int>(players.size()));
    for (std::size_t k = 0; k < players.size(); ++k) {
        // Records follow a four-byte count: the second one (k = 1) starts at 56, with its user id
        // at 72 and its level name at 92.
        const std::size_t at = 4 + kRecord * k;
        PutInt(body, at + 16, players[k].userId);
        PutInt(body, at + 24, players[k].score);
        PutInt(body, at + 28, players[k].silver);
        PutInt(body, at + 32, players[k].levelId);
        // The name field has 16 bytes up to the record's end; copying at most 15 keeps a closing
        // zero.
        std::memcpy(body.data() + at + 36, players[k].levelNameGbk.data(),
                    std::min<std::size_t>(players[k].levelNameGbk.size(), 15));
    }
    return Notify(kNotifyPlayersUpdate, body, client);
}

void CTestGameServer::RelaySeeCards(const Client& client, int id,
                                    const std::vector<std::uint8_t>& body) {
    constexpr int kAskSeeCards = 221050;
    constexpr int kAllowSeeCards = 221052;
    constexpr int kSeeCardsAllowed = 221160;
    constexpr int kLeaveRequest = 401040;
    constexpr int kLeaveAsk = 401030;
    constexpr std::size_t kLeaveSize = 276;
    if (id != kAskSeeCards && id != kAllowSeeCards && id != kLeaveRequest)
        return;
    if (body.size() < 16)
        return;
    // Held for the whole relay, as the loops compare fields that other clients' handlers write.
    // That is why notices go straight to each connection: Notify or Broadcast would lock m_cs
    // again.
    std::lock_guard<std::mutex> lock(m_cs);
    if (id == kLeaveRequest && !client.lookOn && body.size() == kLeaveSize) {
        // The others at the table are asked: +0 the asker, +12 his chair, +16 the
        // request's number, +20 his reason.
        std::vector<std::uint8_t> note(kLeaveSize, 0);
        PutInt(note, 0, client.userId);
        PutInt(note, 12, client.chair);
        // One counter serves all tables, so each request gets its own number.
        PutInt(note, 16, ++m_nLeaveRequests);
        std::memcpy(note.data() + 20, body.data() + 20, kLeaveSize - 20);
        for (auto& c : m_clients) {
            if (c->number != client.number && c->table == client.table)
                c->conn->Notify(static_cast<std::uint32_t>(kLeaveAsk), note.data(), note.size());
        }
        return;
    }
    // An onlooker's request goes to the seated player with the same table and chair, carrying the
    // asker's user id from the client record, not from the body.
    if (id == kAskSeeCards && client.lookOn) {
        std::vector<std::uint8_t> note(4, 0);
        PutInt(note, 0, client.userId);
        for (auto& c : m_clients) {
            if (!c->lookOn && c->table == client.table && c->chair == client.chair)
                c->conn->Notify(static_cast<std::uint32_t>(kAskSeeCards), note.data(), note.size());
        }
    } else if (id == kAllowSeeCards && !client.lookOn && body.size() >= 24) {
        std::vector<std::uint8_t> note(24, 0);
        PutInt(note, 0, client.userId);
        // The body names the onlooker at +16; that id both goes into the note and selects who
        // receives it.
        PutInt(note, 16, IntAt(body, 16));
        PutInt(note, 20, IntAt(body, 20));
        for (auto& c : m_clients) {
            if (c->lookOn && c->userId == IntAt(body, 16))
                c->conn->Notify(static_cast<std::uint32_t>(kSeeCardsAllowed), note.data(),
                                note.size());
        }
    }
}

void CTestGameServer::DefaultAnswer(Client& client, CQbrPeerConnection& conn,
                                    const QbrRecvEvent& event) {
    const int id = static_cast<int>(event.message.head.nCode);
    const std::int32_t msgId = event.info.nMsgId;
    const bool needReply = event.info.bNeedReply != 0;
    const std::vector<std::uint8_t> body = Body(event);
    // Stays silent when no reply was asked for, so the cases below can call it without checking.
    auto reply = [&](int code, const std::vector<std::uint8_t>& data = {}) {
        if (needReply)
            conn.Reply(msgId, static_cast<std::uint32_t>(code), data.data(), data.size());
    };

    switch (id) {
    case GR_REQ_CHECK_VERSION: {
        std::vector<std::uint8_t> v(sizeof(VERSIONREPLY), 0);
        {
            std::lock_guard<std::mutex> lock(m_cs);
            PutInt(v, 0, m_nVersionMajor);
            PutInt(v, 4, m_nVersionMinor);
        }
        reply(GR_RES_OK, v);
        return;
    }
    case GR_REQ_ENTER_GAME: {
        // The request comes bare or with a 136-byte user record appended. Any other size is
        // refused before the client's fields change.
        if (body.size() != sizeof(ENTERGAMEREQ) && body.size() != sizeof(ENTERGAMEREQ) + 136) {
            reply(GR_ERR_REQUEST_FAILED);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_cs);
            client.userId = IntAt(body, 0);
            client.room = IntAt(body, 12);
            client.table = IntAt(body, 16);
            client.chair = IntAt(body, 20);
            client.lookOn = IntAt(body, 56) != 0;
            const char* machine = reinterpret_cast<const char*>(body.data() + 24);
            // The field may fill all 32 bytes without a closing zero, so the length is bounded.
            client.machineId.assign(machine, strnlen(machine, 32));
        }
        std::vector<std::uint8_t> tableData;
        if (m_tables)
            tableData = TableEntered(client);
        if (tableData.empty()) {
            std::lock_guard<std::mutex> lock(m_cs);
            tableData = m_enterTableData;
        }
        reply(GR_RES_ENTER_OK, tableData);
        if (!client.lookOn) {
            // The others learn who sat down.
            std::vector<std::uint8_t> user(136, 0);
            // An appended record is passed on, otherwise zeros; either way the id, table and chair
            // are overwritten with the values stored for this client.
            if (body.size() == sizeof(ENTERGAMEREQ) + 136)
                user.assign(body.begin() + sizeof(ENTERGAMEREQ), body.end());
            PutInt(user, 0, client.userId);
            PutInt(user, 12, client.table);
            PutInt(user, 16, client.chair);
            Broadcast(kNotifyPlayerSat, user, client.number);
            // The robots at the table sit down for the one who came.
            if (m_tables) {
                // Sent to the newcomer alone, after the enter reply.
                for (const auto& robot : TableRobots(client))
                    Notify(kNotifyPlayerSat, robot, client.number);
            }
        }
        return;
    }
    case GR_REQ_QUERY_PLAYING: {
        std::vector<std::uint8_t> data;
        int code;
        {
            std::lock_guard<std::mutex> lock(m_cs);
            code = m_bGameRunning ? GR_RES_GAME_RUNNING : GR_RES_OK;
            // A negative value leaves the reply's body empty.
            if (m_nRoomOptions >= 0)
                PutInt(data, 0, m_nRoomOptions);
        }
        reply(code, data);
        return;
    }
    case GR_REQ_ASK_LEAVE:
    case GR_REQ_LEAVE_TABLE: {
        int code = GR_RES_OK, seconds = 0;
        {
            std::lock_guard<std::mutex> lock(m_cs);
            code = m_nAskLeaveCode;
            seconds = m_nAskLeaveSeconds;
        }
        // Only the asking form is answered and can be refused. GR_REQ_LEAVE_TABLE gets no reply
        // and goes straight to telling the others, whatever code is set.
        if (id == GR_REQ_ASK_LEAVE) {
            std::vector<std::uint8_t> data;
            if (code == GR_RES_LEAVE_WAIT)
                PutInt(data, 0, seconds);
            reply(code, data);
            if (code == GR_RES_LEAVE_WAIT || code == GR_RES_KEEP_PLAYING)
                return; // leaving refused
        }
        // The leave itself: the others are told.
        const int leaver = IntAt(body, 0);
        bool lookOn = false;
        {
            std::lock_guard<std::mutex> lock(m_cs);
            // The request does not say whether an onlooker is leaving, so the client records are
            // searched by user id; an id not found counts as a seated player.
            for (auto& c : m_clients) {
                if (c->userId == leaver)
                    lookOn = c->lookOn;
            }
        }
        std::vector<std::uint8_t> note;
        PutInt(note, 0, leaver);
        if (lookOn) {
            Broadcast(kNotifyLookOnLeft, note, client.number);
        } else {
            PutInt(note, 4, IntAt(body, 12));
            // Writing at 28 stretches this note to 32 bytes, while an onlooker's note stays at 4.
            PutInt(note, 28, IntAt(body, 8));
            Broadcast(kNotifyPlayerLeft, note, client.number);
        }
        return;
    }
    case GR_REQ_GET_TABLE_INFO: {
        std::vector<std::uint8_t> data;
        {
            std::lock_guard<std::mutex> lock(m_cs);
            data = m_tableData;
        }
        reply(GR_RES_OK, data);
        return;
    }
    case GR_REQ_CALL_PLAYER:
        // Goes back to the caller as well, and no reply is sent.
        Broadcast(GR_REQ_CALL_PLAYER, body, 0);
        return;
    case GR_REQ_CHAT:
        // The sender shows its own line.
        Broadcast(GR_REQ_CHAT, body, client.number);
        return;
    case GR_REQ_CHAT_NOECHO:
        // Sent under the ordinary chat code, but to the sender too.
        Broadcast(GR_REQ_CHAT, body, 0);
        return;
    case GR_REQ_READY:
    case GR_REQ_VALUE:
    case GR_REQ_LATENCY_STATS:
        reply(GR_RES_OK);
        return;
    default:
        // An id not handled here still gets an error reply, so a client waiting on it is not left
        // hanging.
        reply(GR_ERR_UNSUPPORTED);
        return;
    }
}
