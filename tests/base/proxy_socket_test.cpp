// The proxy socket over loopback: a scripted proxy for every refusal, silence
// and split replies, and the real proxy servers relaying to an echo server.
#include "base/ProxySocket.h"

#include "peers/proxy/RealProxy.h"
#include "peers/proxy/ScriptedProxy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using peers::ProxyStep;
using Kind = peers::RealProxy::Kind;

// Builds wire bytes from integers, so values above 127 such as 0xFF need no cast in the scripts.
// Zero bytes survive because push_back goes by length; a C string literal would end at the first
// one.
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// Read, Send and Pause fill the three fields of a step: the action, the bytes to send and a wait
// in milliseconds. A field the step has no use for stays empty or 0.
ProxyStep Read(ProxyStep::Op op) {
    return {op, "", 0};
}
ProxyStep Send(std::string bytes) {
    return {ProxyStep::Send, std::move(bytes), 0};
}
ProxyStep Pause(int ms) {
    return {ProxyStep::Pause, "", ms};
}
// The relay goes to the port handed to ScriptedProxy, which is the echo server's in these tests,
// and not to the host the client asked for. That is why a name that does not resolve can still end
// in a working tunnel.
const ProxyStep kRelay{ProxyStep::RelayToTarget, "", 0};
// Silence and a close give the client different things to go by: a close ends the dialogue with
// PROXYERR_REQUEST, while silence leaves it to the time-out and PROXYERR_NONE.
const ProxyStep kSilence{ProxyStep::Silence, "", 0};
const ProxyStep kClose{ProxyStep::Close, "", 0};

// SOCKS4 reply of eight bytes: version 0, code 90 for granted, then a port and address left at
// zero. The refusals below put 91 or 92 in the second byte.
const std::string kS4Granted = B({0, 90, 0, 0, 0, 0, 0, 0});
const std::string kS5Granted = B({5, 0, 0, 1, 127, 0, 0, 1, 0x04, 0x38});

// Sends through a tunnel handle and reads the echo back.
std::string EchoThrough(int fd, const std::string& text) {
    // MSG_NOSIGNAL turns a write to a closed tunnel into an error return; without it SIGPIPE could
    // end the whole test program. The texts are short, so a partial send counts as a failure.
    if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
        return "(send failed)";
    std::string got;
    // TCP may deliver the echo in pieces, so the loop counts bytes up to the length sent. Failure
    // marks are appended to what has arrived, and a failed comparison then shows how far the echo
    // got.
    while (got.size() < text.size()) {
        pollfd p{fd, POLLIN, 0};
        // A dead tunnel fails here after ten seconds and does not hang the test. The limit starts
        // over with each piece that arrives.
        if (::poll(&p, 1, 10000) <= 0)
            return got + "(no answer)";
        char buf[256];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return got + "(closed)";
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// Outcome of one attempt, still readable after the socket object is gone. The echo stays empty
// unless the tunnel opened.
struct Tunnel {
    bool ok = false;
    int error = PROXYERR_NONE;
    std::string echo;
};

// Runs one blocking attempt against a proxy on loopback and, if it succeeds, proves the tunnel by
// an echo. A null user means no logon, while a pointer to an empty string still offers one; a
// Dante case relies on that difference.
Tunnel Open(const std::string& host, std::uint16_t port, int type, std::uint16_t proxyPort,
            const std::string* user = nullptr, const std::string& password = "",
            int timeoutSec = 10) {
    CProxyConnectSocket s;
    Tunnel t;
    t.ok =
        s.ConnectThroughProxy(host, port, type, "127.0.0.1", proxyPort, user, password, timeoutSec);
    // Read on both outcomes, so a caller can also check that a success left PROXYERR_NONE.
    t.error = s.GetProxyError();
    if (t.ok) {
        EXPECT_TRUE(s.IsTunnelReady());
        EXPECT_EQ(s.GetOperation(), PROXYOP_NONE);
        // Detach hands the descriptor over: the socket object then reports -1, and this function
        // has to close what it received. The state checks above must come first, while the object
        // still holds the connection.
        int fd = s.Detach();
        EXPECT_GE(fd, 0);
        EXPECT_EQ(s.GetSocket(), -1);
        t.echo = EchoThrough(fd, "ping through the tunnel");
        ::close(fd);
    }
    return t;
}

class ProxySocketTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests use echo.Port()
    // without a check. The fixture is built anew for each test, and so is the echo server.
    void SetUp() override { ASSERT_TRUE(echo.Start()); }
    peers::EchoServer echo;
};

// One scripted refusal. The logon flag decides whether the client gets a user at all, which
// separates "a logon is wanted but there is none" from "the logon was refused".
struct RefusalCase {
    const char* what;
    int type;
    bool logon;
    std::vector<ProxyStep> steps;
    int error;
};

TEST_F(ProxySocketTest, EachRefusalGivesItsError) {
    using S = ProxyStep;
    // The SOCKS5 method reply alone gives three errors: {5, 0xFF} is PROXYERR_METHOD, {5, 2}
    // without a user is PROXYERR_NOLOGON and {5, 1} is PROXYERR_AUTHTYPE. The 407 case sends no
    // blank line, so the status line must be enough to fail. The 9000-byte header does end in a
    // blank line, so its length is what gets it refused.
    const std::vector<RefusalCase> cases = {
        {"socks4 rejected",
         PROXY_SOCKS4,
         false,
         {Read(S::ReadSocks4), Send(B({0, 91, 0, 0, 0, 0, 0, 0})), kSilence},
         PROXYERR_REQUEST},
        {"socks4a rejected",
         PROXY_SOCKS4A,
         false,
         {Read(S::ReadSocks4), Send(B({0, 92, 0, 0, 0, 0, 0, 0}))},
         PROXYERR_REQUEST},
        {"socks5 no acceptable method",
         PROXY_SOCKS5,
         false,
         {Read(S::ReadSocks5Methods), Send(B({5, 0xFF})), kSilence},
         PROXYERR_METHOD},
        {"socks5 wants a logon",
         PROXY_SOCKS5,
         false,
         {Read(S::ReadSocks5Methods), Send(B({5, 2})), kSilence},
         PROXYERR_NOLOGON},
        {"socks5 other method",
         PROXY_SOCKS5,
         false,
         {Read(S::ReadSocks5Methods), Send(B({5, 1})), kSilence},
         PROXYERR_AUTHTYPE},
        {"socks5 logon refused",
         PROXY_SOCKS5,
         true,
         {Read(S::ReadSocks5Methods), Send(B({5, 2})), Read(S::ReadSocks5Logon), Send(B({1, 1})),
          kSilence},
         PROXYERR_AUTHFAILED},
        {"socks5 connect refused",
         PROXY_SOCKS5,
         false,
         {Read(S::ReadSocks5Methods), Send(B({5, 0})), Read(S::ReadSocks5Request),
          Send(B({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})), kSilence},
         PROXYERR_REQUEST},
        {"socks5 closes before the reply",
         PROXY_SOCKS5,
         false,
         {Read(S::ReadSocks5Methods), kClose},
         PROXYERR_REQUEST},
        {"http auth required",
         PROXY_HTTP,
         false,
         {Read(S::ReadHttpHeader), Send("HTTP/1.1 407 Proxy Authentication Required\r\n"),
          kSilence},
         PROXYERR_REQUEST},
        {"http closes after the status line",
         PROXY_HTTP,
         false,
         {Read(S::ReadHttpHeader), Send("HTTP/1.1 200 OK\r\n"), kClose},
         PROXYERR_REQUEST},
        {"http endless header",
         PROXY_HTTP,
         false,
         {Read(S::ReadHttpHeader),
          Send("HTTP/1.1 200 OK\r\n" + std::string(9000, 'x') + "\r\n\r\n"), kSilence},
         PROXYERR_REQUEST},
    };
    const std::string user = "u";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A script plays one dialogue, so each case gets its own proxy. It must be started before
        // Open asks for its port.
        peers::ScriptedProxy proxy(c.steps, echo.Port());
        ASSERT_TRUE(proxy.Start());
        // A refusal ends the wait at once; a time-out would leave no error.
        Tunnel t = Open("127.0.0.1", echo.Port(), c.type, proxy.Port(), c.logon ? &user : nullptr,
                        "p", 20);
        EXPECT_FALSE(t.ok);
        EXPECT_EQ(t.error, c.error);
    }
}

// Checks both directions: the client accepts the replies, also when they come in pieces, and the
// bytes it sent match the protocol exactly.
TEST_F(ProxySocketTest, ScriptedTunnelsRelayAndSeeExactRequests) {
    using S = ProxyStep;
    struct Case {
        const char* what;
        int type;
        std::string host;
        bool logon;
        std::vector<ProxyStep> steps;
        std::vector<std::string> requests;
    };
    const std::uint16_t port = echo.Port();
    // Ports travel high byte first: 21355 is 0x536B and would give 0x53, 0x6B.
    const std::string portBytes = B({port >> 8, port & 0xFF});
    const std::vector<Case> cases = {
        {"socks4a by name",
         PROXY_SOCKS4A,
         "game.invalid",
         false,
         {Read(S::ReadSocks4), Send(kS4Granted), kRelay},
         {B({4, 1}) + portBytes + B({0, 0, 0, 1, 0}) + "game.invalid" + B({0})}},
        {"socks5 by name, every reply split",
         PROXY_SOCKS5,
         "game.invalid",
         false,
         {Read(S::ReadSocks5Methods), Send(B({5})), Pause(30), Send(B({0})),
          Read(S::ReadSocks5Request), Send(kS5Granted.substr(0, 3)), Pause(30),
          Send(kS5Granted.substr(3)), kRelay},
         {B({5, 1, 0}), B({5, 1, 0, 3, 12}) + "game.invalid" + portBytes}},
        {"socks5 logon, dotted address",
         PROXY_SOCKS5,
         "127.0.0.1",
         true,
         {Read(S::ReadSocks5Methods), Send(B({5, 2})), Read(S::ReadSocks5Logon), Send(B({1, 0})),
          Read(S::ReadSocks5Request), Send(kS5Granted), kRelay},
         {B({5, 2, 2, 0}), B({1, 1, 'u', 1, 'p'}), B({5, 1, 0, 1, 127, 0, 0, 1}) + portBytes}},
        {"http names a dotted target as given",
         PROXY_HTTP,
         "127.0.0.1",
         true,
         {Read(S::ReadHttpHeader), Send("HTTP/1.0 200 Connection established\r\n"), Pause(30),
          Send("\r\n"), kRelay},
         {"CONNECT 127.0.0.1:" + std::to_string(port) +
          " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
          "\r\nAuthorization: Basic dTpw\r\nProxy-Authorization: Basic dTpw\r\n\r\n"}},
    };
    const std::string user = "u";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        peers::ScriptedProxy proxy(c.steps, echo.Port());
        ASSERT_TRUE(proxy.Start());
        Tunnel t = Open(c.host, port, c.type, proxy.Port(), c.logon ? &user : nullptr, "p");
        EXPECT_TRUE(t.ok) << "proxy error " << t.error;
        EXPECT_EQ(t.echo, "ping through the tunnel");
        // Requests holds one string for each Read step of the script, so a SOCKS5 dialogue with a
        // logon gives three: methods, logon and connect request.
        EXPECT_EQ(proxy.Requests(), c.requests);
    }
}

TEST_F(ProxySocketTest, SilentProxyFailsAtTheTimeOut) {
    using S = ProxyStep;
    struct Case {
        const char* what;
        int type;
        std::vector<ProxyStep> steps;
    };
    // The second case answers the first step, so write notifications come and
    // go while the connect reply never does: only the last reply opens a tunnel.
    const std::vector<Case> cases = {
        {"silent from the start", PROXY_SOCKS5, {kSilence}},
        {"silent after the method reply",
         PROXY_SOCKS5,
         {Read(S::ReadSocks5Methods), Send(B({5, 0})), Read(S::ReadSocks5Request), kSilence}},
        {"http silent", PROXY_HTTP, {Read(S::ReadHttpHeader), kSilence}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        peers::ScriptedProxy proxy(c.steps, echo.Port());
        ASSERT_TRUE(proxy.Start());
        CProxyConnectSocket s;
        // The clock is simulated: each reading moves it on by one second, so the ten-second limit
        // is reached after about ten readings, however little real time has passed. Starting at
        // 5000 means the wait has to be measured as a difference.
        std::uint64_t now = 5000;
        const std::uint64_t start = now;
        s.SetTickSource([&] { return now += 1000; });
        EXPECT_FALSE(s.ConnectThroughProxy("127.0.0.1", echo.Port(), c.type, "127.0.0.1",
                                           proxy.Port(), nullptr, "", 10));
        EXPECT_GE(now - start, 10000u);
        // The upper bound leaves room for two readings beyond the limit, such as one taken before
        // the wait begins.
        EXPECT_LE(now - start, 12000u);
        EXPECT_FALSE(s.IsTunnelReady());
        // A time-out is told apart from a refusal by this: the call returns false but no proxy
        // error is set.
        EXPECT_EQ(s.GetProxyError(), PROXYERR_NONE);
        EXPECT_EQ(s.GetSocket(), -1) << "closed at the time-out";
    }
}

TEST_F(ProxySocketTest, MessagesWhileWaiting) {
    peers::ScriptedProxy proxy({kSilence}, echo.Port());
    ASSERT_TRUE(proxy.Start());
    {
        SCOPED_TRACE("every batch of messages starts the wait over");
        CProxyConnectSocket s;
        std::uint64_t now = 0;
        int batches = 0;
        s.SetTickSource([&] { return now += 1000; });
        // The first five calls report one message each and later calls none. The limit of three
        // seconds would end the wait after a few readings if messages did not restart it; with
        // restarts the clock must pass 5 * 2000 + 3000 = 13000.
        s.SetMessagePump([&] { return ProxyPumpResult{false, ++batches <= 5 ? 1 : 0}; });
        EXPECT_FALSE(s.ConnectThroughProxy("127.0.0.1", echo.Port(), PROXY_SOCKS5, "127.0.0.1",
                                           proxy.Port(), nullptr, "", 3));
        EXPECT_GT(batches, 5);
        EXPECT_GE(now, 5 * 2000u + 3000u) << "the last batch came late in the wait";
    }
    {
        SCOPED_TRACE("a quit message ends it");
        CProxyConnectSocket s;
        int calls = 0;
        // The first field is the quit flag, set on the third call. No tick source is given, so
        // with a limit of 600 seconds just the quit can end the wait soon, and a count of exactly
        // 3 shows that no further pump follows it.
        s.SetMessagePump([&] { return ProxyPumpResult{++calls == 3, 1}; });
        EXPECT_FALSE(s.ConnectThroughProxy("127.0.0.1", echo.Port(), PROXY_SOCKS5, "127.0.0.1",
                                           proxy.Port(), nullptr, "", 600));
        EXPECT_EQ(calls, 3);
        EXPECT_EQ(s.GetSocket(), -1);
    }
}

TEST_F(ProxySocketTest, DirectConnectionStandsAtOnce) {
    // Without a proxy there is no dialogue to wait for, yet Open still expects IsTunnelReady, so a
    // plain connection counts as a standing tunnel. The proxy port of 0 is not used.
    Tunnel t = Open("127.0.0.1", echo.Port(), PROXY_NONE, 0, nullptr, "", 600);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.echo, "ping through the tunnel");
}

TEST_F(ProxySocketTest, FailuresBeforeTheDialogue) {
    // A port that was just free: nothing listens there.
    std::uint16_t closedPort = 0;
    // Binding and then closing yields a port number that refuses connections, which a fixed number
    // could not promise.
    int fd = peers::ListenLoopback(&closedPort);
    ASSERT_GE(fd, 0);
    ::close(fd);
    {
        SCOPED_TRACE("proxy unreachable");
        // The limit of 600 seconds makes a wrong wait obvious: the refused connection itself has
        // to end the call.
        Tunnel t = Open("127.0.0.1", echo.Port(), PROXY_SOCKS5, closedPort, nullptr, "", 600);
        EXPECT_FALSE(t.ok);
        EXPECT_EQ(t.error, PROXYERR_CONNECT);
    }
    {
        SCOPED_TRACE("socks4 needs an address it can resolve");
        peers::ScriptedProxy proxy({Read(ProxyStep::ReadSocks4), Send(kS4Granted), kRelay},
                                   echo.Port());
        ASSERT_TRUE(proxy.Start());
        // SOCKS4 carries a four-byte address and has no room for a name, so the client must
        // resolve the target itself. Both ways in are tried on one object: SetProxy with Connect,
        // then ConnectThroughProxy.
        CProxyConnectSocket s;
        s.SetProxy(PROXY_SOCKS4, "127.0.0.1", proxy.Port());
        // Cleared first, so that EINVAL can only stem from the call that follows.
        errno = 0;
        EXPECT_FALSE(s.Connect("game.invalid", 21355));
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(s.GetProxyError(), PROXYERR_RESOLVE);
        EXPECT_FALSE(s.ConnectThroughProxy("game.invalid", 21355, PROXY_SOCKS4, "127.0.0.1",
                                           proxy.Port(), nullptr, "", 600));
        EXPECT_EQ(s.GetProxyError(), PROXYERR_RESOLVE);
        EXPECT_TRUE(proxy.Requests().empty()) << "nothing was sent";
    }
    {
        SCOPED_TRACE("unknown proxy type");
        CProxyConnectSocket s;
        // 5 stands for a type the client does not know. Just the return value is checked, not the
        // error code.
        EXPECT_FALSE(s.ConnectThroughProxy("127.0.0.1", echo.Port(), 5, "127.0.0.1", closedPort,
                                           nullptr, "", 600));
    }
}

TEST_F(ProxySocketTest, SocketIsClosedToTheOwnerUntilTheTunnelStands) {
    peers::ScriptedProxy proxy({Read(ProxyStep::ReadSocks5Methods), kSilence}, echo.Port());
    ASSERT_TRUE(proxy.Start());
    CProxyConnectSocket s;
    s.SetProxy(PROXY_SOCKS5, "127.0.0.1", proxy.Port());
    ASSERT_TRUE(s.Connect("127.0.0.1", echo.Port()));
    // Pumps until the operation ends or five rounds have passed. The proxy reads the method offer
    // and does not answer, so the operation must still be PROXYOP_CONNECT afterwards; the TCP link
    // to the proxy may be up by then.
    for (int i = 0; i < 5 && s.GetOperation() != PROXYOP_NONE; ++i)
        s.PumpEvents(20);
    ASSERT_EQ(s.GetOperation(), PROXYOP_CONNECT);
    char buf[4];
    errno = 0;
    // Data let through now would land in the middle of the proxy dialogue. The owner gets
    // EWOULDBLOCK, the same answer as from a busy socket, and can simply try again later.
    EXPECT_EQ(s.Send("abc", 3), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    errno = 0;
    EXPECT_EQ(s.Receive(buf, sizeof buf), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
}

// The proxy's logon and the client's are separate fields, so a case can make them differ. The
// password must not be null, because it is turned into a std::string.
struct RealCase {
    const char* what;
    Kind kind;
    int type;
    std::string proxyUser; // the proxy's configured logon
    const char* user;      // what the client gives; null for none
    const char* password;
    bool ok;
    int error;
};

void RunReal(const RealCase& c, std::uint16_t echoPort) {
    SCOPED_TRACE(c.what);
    // The macro declares proxy in this scope. A proxy with a user name gets the password "secret";
    // with an empty name it runs without a logon.
    KREL_START_REAL_PROXY(proxy, c.kind, c.proxyUser, c.proxyUser.empty() ? "" : "secret");
    // A std::string must not be built from null, so the text falls back to empty and the null is
    // passed on separately below. The string has to outlive the Open call, which receives its
    // address.
    const std::string user = c.user ? c.user : "";
    Tunnel t =
        Open("127.0.0.1", echoPort, c.type, proxy.Port(), c.user ? &user : nullptr, c.password, 30);
    EXPECT_EQ(t.ok, c.ok);
    EXPECT_EQ(t.error, c.error);
    if (c.ok) {
        EXPECT_EQ(t.echo, "ping through the tunnel");
    }
}

TEST_F(ProxySocketTest, RealMicrosocks) {
    for (const RealCase& c : std::vector<RealCase>{
             {"socks5 without logon", Kind::Microsocks, PROXY_SOCKS5, "", nullptr, "", true,
              PROXYERR_NONE},
             {"socks5 with logon", Kind::Microsocks, PROXY_SOCKS5, "player", "player", "secret",
              true, PROXYERR_NONE},
             {"socks5 wrong password", Kind::Microsocks, PROXY_SOCKS5, "player", "player", "wrong",
              false, PROXYERR_AUTHFAILED},
         }) {
        RunReal(c, echo.Port());
    }
}

// The third case passes an empty but non-null user: the client then offers a logon, and the tunnel
// must still open when the proxy asks for none.
TEST_F(ProxySocketTest, RealDante) {
    for (const RealCase& c : std::vector<RealCase>{
             {"socks4", Kind::Dante, PROXY_SOCKS4, "", nullptr, "", true, PROXYERR_NONE},
             {"socks5", Kind::Dante, PROXY_SOCKS5, "", nullptr, "", true, PROXYERR_NONE},
             {"socks5 offering a logon it does not need", Kind::Dante, PROXY_SOCKS5, "", "", "",
              true, PROXYERR_NONE},
         }) {
        RunReal(c, echo.Port());
    }
}

// Over HTTP a missing and a wrong logon both end in PROXYERR_REQUEST, unlike SOCKS5, where a wrong
// password has its own code, PROXYERR_AUTHFAILED.
TEST_F(ProxySocketTest, RealTinyproxy) {
    for (const RealCase& c : std::vector<RealCase>{
             {"http connect", Kind::Tinyproxy, PROXY_HTTP, "", nullptr, "", true, PROXYERR_NONE},
             {"http connect with basic logon", Kind::Tinyproxy, PROXY_HTTP, "player", "player",
              "secret", true, PROXYERR_NONE},
             {"http connect, logon missing", Kind::Tinyproxy, PROXY_HTTP, "player", nullptr, "",
              false, PROXYERR_REQUEST},
             {"http connect, wrong logon", Kind::Tinyproxy, PROXY_HTTP, "player", "player", "bad",
              false, PROXYERR_REQUEST},
         }) {
        RunReal(c, echo.Port());
    }
}

} // namespace
