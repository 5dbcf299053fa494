// Faults of the server side, against the test game server and a raw wire peer: the
// server closes at every byte of a message, stalls past the time-outs, sends garbage,
// is killed during each waited request. The client reports each clearly, ends the wait
// at once when the connection is gone and leaves no thread behind. The test game
// server itself frees what a connection held, lives through running out of
// descriptors and ends a connection whose stream it refused.
#include "framework/net/FrameworkRequests.h"
#include "framework/net/GameConnection.h"

#include "gameserver/GameServer.h"
#include "platform/core/MessageQueue.h"
#include "wire/QbrPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Script = CTestGameServer::Script;

// The packet key's default value.
const std::uint8_t kPacketKey[16] = {0x5E, 0x1A, 0x93, 0xC0, 0x7B, 0x2D, 0x46, 0xF8,
                                     0xA1, 0xC9, 0xE0, 0x3B, 0x7D, 0x2F, 0x6A, 0x45};

// The waited framework requests with their own time-outs (seconds).
struct WaitedRequest {
    int id;
    int seconds;
};
const WaitedRequest kWaited[] = {
    {GR_REQ_ENTER_GAME, 30},   {GR_REQ_CHECK_VERSION, 15},  {GR_REQ_ASK_LEAVE, 5},
    {GR_REQ_QUERY_PLAYING, 5}, {GR_REQ_GET_TABLE_INFO, 10},
};

class MinimalApp : public CGameConnectionApp {
public:
    int GetUserID() const override { return 777; }
    int GetRoomID() const override { return 3; }
    int GetTableNo() const override { return 12; }
    int GetChairNo() const override { return 2; }
    int GetGameID() const override { return 7; }
    int IsLookOn() const override { return 0; }
    int GetVersionMajor() const override { return 4; }
    int GetVersionMinor() const override { return 0; }
    int GetRoomEnterParam() const override { return 0; }
    int GetRoomOptions() const override { return 0; }
    void SetRoomOptions(int) override {}
    int GetGameOptions() const override { return 0; }
    int GetEnterParam() override { return 0; }
    const PLAYERINFO* FindUser(int) const override { return nullptr; }
    void SetGameRestored(int) override {}
    std::span<std::uint8_t> GetTableDataBuffer() override { return table; }
    std::string GetMachineId() override { return "machine"; }
    Bytes table = Bytes(4680, 0);
};

// A connection whose time-outs a case may shorten.
class FaultConnection : public CGameConnection {
public:
    using CGameConnection::CGameConnection;
    int GetRequestTimeout(int id) override {
        return timeoutSeconds > 0 ? timeoutSeconds : CGameConnection::GetRequestTimeout(id);
    }
    int timeoutSeconds = 0;
};

// Socket events and notifications as the communication thread would receive them.
class Inbox : public krel::MessageReceiver {
public:
    Inbox() : target(krel::RegisterTarget(*this, queue)) {}
    ~Inbox() override { krel::UnregisterTarget(target); }
    krel::LResult OnMessage(std::uint32_t msg, krel::WParam w, krel::LParam l) override {
        std::unique_ptr<QBR_SOCKET_INFO> info(reinterpret_cast<QBR_SOCKET_INFO*>(w));
        std::unique_ptr<QBR_MESSAGE> m(reinterpret_cast<QBR_MESSAGE*>(l));
        if (msg == WM_QBR_MESSAGE && m) {
            codes.push_back(static_cast<int>(m->head.nCode));
            FreeQbrMessageBody(m.get());
        }
        return 0;
    }
    // The codes that arrive: the first within `first` ms, the others until 100 ms of quiet.
    std::vector<int> Drain(std::uint32_t first = 5000) {
        if (codes.empty() && first > 0) {
            queue->DispatchOne(first);
        }
        while (queue->DispatchOne(100)) {
        }
        std::vector<int> out(codes.begin(), codes.end());
        codes.clear();
        return out;
    }
    std::shared_ptr<krel::MessageQueue> queue = std::make_shared<krel::MessageQueue>();
    krel::MessageTarget target;
    std::deque<int> codes;
};

int ThreadCount() {
    int n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

int OpenDescriptors() {
    int n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

// Waits (pumping nothing) until `done` holds or about `ms` passed.
template <typename F> bool Eventually(F done, int ms = 10000) {
    for (int i = 0; i < ms / 10; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

struct Outcome {
    bool ok = true;
    int result = 0;
    std::string text;
};

Outcome Send(CGameConnection& conn, int id) {
    Outcome o;
    int length = 0;
    o.ok = conn.SendRequest(o.text, id, length, nullptr, o.result, nullptr, true);
    return o;
}

// A plain TCP client of a loopback port.
int ConnectRaw(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A listener whose backlog stays full would hold a blocking connect for minutes.
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The greeting block a client sends first: [u32 n][n bytes].
Bytes Greeting() {
    const std::string hello = "Hello! Orvan Lights.";
    Bytes b(4 + hello.size() + 1, 0);
    b[0] = static_cast<std::uint8_t>(hello.size() + 1);
    std::memcpy(b.data() + 4, hello.data(), hello.size());
    return b;
}

// ---- the client against a raw peer ----

class RawPeerFaults : public ::testing::Test {
protected:
    void SetUp() override {
        threadsBefore = ThreadCount();
        ASSERT_TRUE(listener.Listen());
    }
    void TearDown() override {
        conn.Disconnect();
        peer.reset();
        listener.Stop();
        EXPECT_TRUE(Eventually([&] { return ThreadCount() <= threadsBefore; }))
            << "threads left behind: " << ThreadCount() - threadsBefore;
    }
    // Connects the client and takes its connection on the peer's side.
    void Connect() {
        conn.Disconnect();
        peer.reset();
        ASSERT_TRUE(conn.SetCryptKey());
        conn.SetNotifyThread(inbox.target);
        ASSERT_TRUE(conn.Connect("", "127.0.0.1", listener.GetPort(), nullptr));
        QbrPeerOptions options;
        options.key = kPacketKey;
        options.cipher = QBR_CIPHER_AES;
        peer = listener.Accept(10000, options);
        ASSERT_NE(peer, nullptr);
        peer->Start(true);
        while (inbox.queue->DispatchOne(0)) {
        }
        inbox.codes.clear();
    }
    // Sends the request on a thread of its own; the peer takes it.
    std::thread Request(int id, Outcome& out, QbrRecvEvent& got) {
        std::thread t([this, id, &out] { out = Send(conn, id); });
        EXPECT_TRUE(peer->WaitMessage(got, 10000)) << "request " << id << " did not arrive";
        return t;
    }

    int threadsBefore = 0;
    CQbrPeerServer listener;
    std::unique_ptr<CQbrPeerConnection> peer;
    MinimalApp app;
    FaultConnection conn{&app};
    Inbox inbox;
};

// The connection ends after each prefix of the reply, from none of it to all but its
// last byte: the waited request fails at once as disconnected (a wait that only the
// time-out ended would give 1030 after 10 s).
TEST_F(RawPeerFaults, TheServerClosesAtEveryByteOfTheReply) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    const Bytes body = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::size_t frameSize =
        peer->BuildFrames(QBR_PACKET_REPLY, 1, GR_RES_OK, body.data(), body.size())[0].size();
    ASSERT_GT(frameSize, 24u);
    for (std::size_t cut = 0; cut < frameSize; ++cut) {
        SCOPED_TRACE("reply cut after " + std::to_string(cut) + " bytes");
        ASSERT_NO_FATAL_FAILURE(Connect());
        Outcome out;
        QbrRecvEvent got;
        std::thread t = Request(GR_REQ_GET_TABLE_INFO, out, got);
        const Bytes frame = peer->BuildFrames(QBR_PACKET_REPLY, got.info.nMsgId, GR_RES_OK,
                                              body.data(), body.size())[0];
        ASSERT_EQ(frame.size(), frameSize);
        ASSERT_TRUE(peer->SendBytes(frame.data(), cut));
        peer->Close();
        t.join();
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.result, GR_ERR_DISCONNECTED);
        EXPECT_EQ(out.text, "与服务器连接断开。");
        // One report of the loss, and no part of the reply as a notification.
        EXPECT_EQ(inbox.Drain(), (std::vector<int>{QBR_MSG_CLOSED}));
    }
    // The whole reply still arrives.
    ASSERT_NO_FATAL_FAILURE(Connect());
    Outcome out;
    QbrRecvEvent got;
    std::thread t = Request(GR_REQ_GET_TABLE_INFO, out, got);
    ASSERT_TRUE(peer->Reply(got.info.nMsgId, GR_RES_OK, body.data(), body.size()));
    t.join();
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.result, GR_RES_OK);
}

// A notification cut anywhere reaches nobody: the owner hears of the closed connection.
TEST_F(RawPeerFaults, TheServerClosesAtEveryByteOfANotification) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    const Bytes body(40, 0x5A);
    const Bytes frame =
        peer->BuildFrames(QBR_PACKET_MESSAGE, 1, 211130, body.data(), body.size())[0];
    for (std::size_t cut = 0; cut < frame.size(); cut += 3) {
        SCOPED_TRACE("notification cut after " + std::to_string(cut) + " bytes");
        ASSERT_NO_FATAL_FAILURE(Connect());
        ASSERT_TRUE(peer->SendBytes(frame.data(), cut));
        peer->Close();
        EXPECT_EQ(inbox.Drain(), (std::vector<int>{QBR_MSG_CLOSED}));
        EXPECT_EQ(Send(conn, GR_REQ_QUERY_PLAYING).result, GR_ERR_DISCONNECTED)
            << "a request after the loss fails at once";
    }
}

// Garbage in place of a reply is reported once. A stream that can no longer be framed
// ends the waited request at once as disconnected, and a later request is not even
// sent; a packet refused on its own (its check sum) leaves the connection standing, and
// the request times out.
TEST_F(RawPeerFaults, GarbageEndsTheWaitAndIsReportedOnce) {
    std::mt19937 random(19);
    struct Case {
        const char* what;
        bool lost;
        std::function<Bytes(const Bytes& reply)> bytes;
    };
    const Case cases[] = {
        {"random bytes", true,
         [&](const Bytes&) {
             Bytes b(300);
             for (auto& c : b) {
                 c = static_cast<std::uint8_t>(random());
             }
             return b;
         }},
        {"a length far past any message", true,
         [](const Bytes& reply) {
             Bytes b = reply;
             b[0] = 0xFF;
             b[1] = 0xFF;
             b[2] = 0xFF;
             b[3] = 0x7F;
             return b;
         }},
        {"a broken check sum", false,
         [](const Bytes& reply) {
             Bytes b = reply;
             b.back() ^= 0xFF;
             return b;
         }},
        {"a body byte changed", false,
         [](const Bytes& reply) {
             Bytes b = reply;
             b[b.size() / 2 + 8] ^= 0x01;
             return b;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Connect());
        conn.timeoutSeconds = c.lost ? 0 : 1;
        Outcome out;
        QbrRecvEvent got;
        std::thread t = Request(GR_REQ_CHECK_VERSION, out, got);
        const Bytes body(8, 0);
        const Bytes reply = peer->BuildFrames(QBR_PACKET_REPLY, got.info.nMsgId, GR_RES_OK,
                                              body.data(), body.size())[0];
        ASSERT_TRUE(peer->SendBytes(c.bytes(reply)));
        // The peer keeps the connection open: only the client's own checks end the wait.
        t.join();
        EXPECT_FALSE(out.ok);
        if (c.lost) {
            EXPECT_EQ(out.result, GR_ERR_DISCONNECTED);
            EXPECT_EQ(out.text, "与服务器连接断开。");
        } else {
            EXPECT_EQ(out.result, GR_ERR_TIMEOUT);
            EXPECT_EQ(out.text, "请求处理超时。");
        }
        EXPECT_EQ(inbox.Drain(), (std::vector<int>{QBR_MSG_ERROR}));
        EXPECT_EQ(Send(conn, GR_REQ_QUERY_PLAYING).result,
                  c.lost ? GR_ERR_DISCONNECTED : GR_ERR_TIMEOUT);
    }
}

// ---- the client against the test game server ----

// A server that answers nothing: each waited request times out with its text.
TEST(ServerFaults, AStalledServerTimesOutEveryWaitedRequest) {
    const int threadsBefore = ThreadCount();
    {
        CTestGameServer server;
        ASSERT_TRUE(server.Start());
        MinimalApp app;
        FaultConnection conn(&app);
        conn.timeoutSeconds = 1;
        ASSERT_TRUE(conn.SetCryptKey());
        ASSERT_TRUE(conn.Connect("", "127.0.0.1", server.GetPort(), nullptr));
        for (const WaitedRequest& w : kWaited) {
            SCOPED_TRACE(w.id);
            EXPECT_EQ(CGameConnection(&app).GetRequestTimeout(w.id), w.seconds);
            server.SetScript(w.id, {Script::Silent, 0, {}, 0});
            const Outcome out = Send(conn, w.id);
            EXPECT_FALSE(out.ok);
            EXPECT_EQ(out.result, GR_ERR_TIMEOUT);
            EXPECT_EQ(out.text, "请求处理超时。");
        }
        // The connection stays usable after time-outs.
        server.ClearScript(GR_REQ_QUERY_PLAYING);
        EXPECT_TRUE(Send(conn, GR_REQ_QUERY_PLAYING).ok);
        conn.Disconnect();
        server.Stop();
    }
    EXPECT_TRUE(Eventually([&] { return ThreadCount() <= threadsBefore; }));
}

// The test game server as a program, killed by a signal while a request waits.
class ServerProcess {
public:
    explicit ServerProcess(rlim_t maxFiles = 0) {
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        const fs::path program = self.parent_path() / "peers" / "gameserver" / "krel_gameserver";
        if (ec || !fs::exists(program)) {
            return;
        }
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            if (maxFiles > 0) {
                rlimit limit{maxFiles, maxFiles};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            }
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = ::fdopen(out[0], "r");
        std::string line;
        while (ReadLine(line)) {
            if (line.rfind("PORT ", 0) == 0) {
                m_port = std::stoi(line.substr(5));
                break;
            }
        }
    }
    ~ServerProcess() {
        Kill();
        if (m_in >= 0) {
            ::close(m_in);
        }
        if (m_out != nullptr) {
            std::fclose(m_out);
        }
    }
    int Port() const { return m_port; }
    pid_t Pid() const { return m_pid; }
    bool Command(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            return false;
        }
        std::string answer;
        while (ReadLine(answer)) {
            if (answer == "OK" || answer == "ERR") {
                return answer == "OK";
            }
        }
        return false;
    }
    // Reads printed lines until a request of the id arrived.
    bool WaitRequest(int id) {
        const std::string prefix = " " + std::to_string(id);
        std::string line;
        while (ReadLine(line)) {
            if (line.rfind("REQ ", 0) == 0 && line.find(prefix + " ") != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    void Kill() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }
    // User and system time of the process so far, in clock ticks.
    long CpuTicks() const {
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = all.rfind(')');
        if (close == std::string::npos) {
            return -1;
        }
        std::istringstream fields(all.substr(close + 2));
        std::string skip;
        for (int i = 0; i < 11; ++i) {
            fields >> skip; // state .. cmajflt
        }
        long user = 0;
        long system = 0;
        fields >> user >> system;
        return user + system;
    }

private:
    bool ReadLine(std::string& line) {
        char buffer[65536];
        if (m_out == nullptr || std::fgets(buffer, sizeof buffer, m_out) == nullptr) {
            return false;
        }
        line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_in = -1;
    FILE* m_out = nullptr;
    int m_port = 0;
};

// Killed while a request waits: the wait ends at once
// (each of these would otherwise run out its own 5 to 30 s) as disconnected.
TEST(ServerFaults, AServerKilledDuringEachWaitedRequestEndsTheWaitAtOnce) {
    const int threadsBefore = ThreadCount();
    for (const WaitedRequest& w : kWaited) {
        SCOPED_TRACE(w.id);
        ServerProcess server;
        if (server.Port() == 0) {
            GTEST_SKIP() << "krel_gameserver is not built";
        }
        ASSERT_TRUE(server.Command("silence " + std::to_string(w.id)));
        MinimalApp app;
        FaultConnection conn(&app);
        Inbox inbox;
        conn.SetNotifyThread(inbox.target);
        ASSERT_TRUE(conn.SetCryptKey());
        ASSERT_TRUE(conn.Connect("", "127.0.0.1", server.Port(), nullptr));
        std::thread killer([&] {
            if (server.WaitRequest(w.id)) {
                server.Kill();
            }
        });
        const Outcome out = Send(conn, w.id);
        killer.join();
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.result, GR_ERR_DISCONNECTED);
        EXPECT_EQ(out.text, "与服务器连接断开。");
        EXPECT_EQ(inbox.Drain(), (std::vector<int>{QBR_MSG_CLOSED}));
        conn.Disconnect();
    }
    EXPECT_TRUE(Eventually([&] { return ThreadCount() <= threadsBefore; }));
}

// ---- the test game server's own faults ----

// Every connection's socket, wake descriptor and reader go when it ends, not when the
// server stops; the server still counts who came.
TEST(TestGameServerLimits, AConnectionThatEndsFreesItsDescriptors) {
    CTestGameServer server;
    ASSERT_TRUE(server.Start());
    MinimalApp app;
    {
        // One client through the whole cycle first, so lazily made things exist.
        FaultConnection conn(&app);
        ASSERT_TRUE(conn.SetCryptKey());
        ASSERT_TRUE(conn.Connect("", "127.0.0.1", server.GetPort(), nullptr));
        conn.Disconnect();
    }
    ASSERT_TRUE(server.WaitClients(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // its end is taken in
    const int fdsBefore = OpenDescriptors();
    const int threadsBefore = ThreadCount();
    for (int i = 0; i < 200; ++i) {
        const int fd = ConnectRaw(server.GetPort());
        ASSERT_GE(fd, 0);
        const Bytes hello = Greeting();
        ASSERT_EQ(::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(hello.size()));
        ::close(fd);
    }
    ASSERT_TRUE(server.WaitClients(201));
    EXPECT_TRUE(Eventually([&] { return OpenDescriptors() <= fdsBefore; }))
        << OpenDescriptors() - fdsBefore << " descriptors still open";
    EXPECT_TRUE(Eventually([&] { return ThreadCount() <= threadsBefore; }));
    // And it still answers.
    FaultConnection conn(&app);
    ASSERT_TRUE(conn.SetCryptKey());
    ASSERT_TRUE(conn.Connect("", "127.0.0.1", server.GetPort(), nullptr));
    EXPECT_TRUE(Send(conn, GR_REQ_QUERY_PLAYING).ok);
    conn.Disconnect();
}

// A length the server refuses leaves its reading out of step: it ends the connection
// instead of keeping it open and never answering again.
TEST(TestGameServerLimits, ARefusedLengthEndsTheConnection) {
    CTestGameServer server;
    ASSERT_TRUE(server.Start());
    const int fd = ConnectRaw(server.GetPort());
    ASSERT_GE(fd, 0);
    Bytes bytes = Greeting();
    const Bytes head = {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 0, 0, 0, 0,
                        0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.end(), head.begin(), head.end());
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::uint8_t byte = 0;
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "the server closes the connection";
    ::close(fd);
}

// With its descriptors used up the server turns new clients away instead of spinning
// on a listener that stays readable, and serves again once clients leave.
TEST(TestGameServerLimits, RunningOutOfDescriptorsIsNoBusyLoop) {
    ServerProcess server(48);
    if (server.Port() == 0) {
        GTEST_SKIP() << "krel_gameserver is not built";
    }
    std::vector<int> clients;
    for (int i = 0; i < 60; ++i) {
        const int fd = ConnectRaw(server.Port());
        if (fd >= 0) {
            clients.push_back(fd);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Over one second of clients knocking, the server spends little of its time.
    const long before = server.CpuTicks();
    for (int i = 0; i < 10; ++i) {
        const int fd = ConnectRaw(server.Port());
        if (fd >= 0) {
            clients.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const long spent = server.CpuTicks() - before;
    EXPECT_LT(spent, sysconf(_SC_CLK_TCK) / 2) << "the server spun for " << spent << " ticks";
    for (int fd : clients) {
        ::close(fd);
    }
    // Once they are gone, a client is served again.
    MinimalApp app;
    FaultConnection conn(&app);
    ASSERT_TRUE(conn.SetCryptKey());
    EXPECT_TRUE(Eventually(
        [&] {
            if (!conn.Connect("", "127.0.0.1", server.Port(), nullptr)) {
                return false;
            }
            const bool ok = Send(conn, GR_REQ_QUERY_PLAYING).ok;
            conn.Disconnect();
            return ok;
        },
        20000));
}

} // namespace
