// The proxy dialogue byte for byte: requests, replies, refusals, split replies.
#include "base/ProxyDialogue.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using R = CProxyDialogue::Result;

// Builds the byte string for binary messages from numbers. A plain literal passed as a C string
// would be cut at the first zero, and most SOCKS messages here contain one. Values up to 255 are
// allowed: 0xFF becomes the single char with those bits.
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// inet_addr gives network byte order, so the value in memory reads 10, 0, 0, 5, the order in which
// the expected requests carry it.
const std::uint32_t kTarget = inet_addr("10.0.0.5");
constexpr std::uint16_t kPort = 21355; // 53 6B
// Twelve characters long. The SOCKS5 request in Scripts() writes that length as a literal 12, so
// both must change together.
const std::string kName = "game.invalid";

// With logon false the user and password stay empty; passing true alone gives a logon whose two
// fields are both empty, which one HTTP case below uses.
PROXYDATA Proxy(int type, bool logon = false, std::string user = "", std::string password = "") {
    PROXYDATA p;
    p.nProxyType = type;
    p.strProxyHost = "127.0.0.1";
    p.nProxyPort = 1080;
    p.bProxyLogon = logon;
    p.strUser = std::move(user);
    p.strPassword = std::move(password);
    return p;
}

// Makes binary output readable when a comparison fails: "\x05\x01" becomes "05 01 ". The loop
// takes unsigned chars because a negative char shifted right would index before the digit table.
std::string Hex(const std::string& s) {
    static const char* d = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : s) {
        h += d[c >> 4];
        h += d[c & 15];
        h += ' ';
    }
    return h;
}

// Offers the bytes in one single Feed call and does not retry with what is left over. Tests that
// care how much was taken pass consumed and compare it themselves.
R FeedAll(CProxyDialogue& d, const std::string& bytes, std::size_t* consumed = nullptr) {
    std::size_t used = 0;
    R r = d.Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &used);
    if (consumed)
        *consumed = used;
    return r;
}

// One proxy setup and the exact first message it must produce. An address of 0 means that only the
// host name is known.
struct RequestCase {
    const char* what;
    PROXYDATA proxy;
    std::string host;
    std::uint32_t address;
    std::string request;
};

TEST(ProxyDialogue, FirstRequestBytes) {
    // 31 + 1 + 31 = 63 bytes of "user:password" encode to 84 base64 characters without padding.
    // Encoders that wrap their lines often do so at 76 or earlier, and a line break here would
    // split the HTTP header.
    const std::string longUser(31, 'u'), longPass(31, 'p');
    const std::string longCred =
        "dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dTpwcHBwcHBwcHBwcHBwcHBwcHBwc"
        "HBwcHBwcHBwcHBw";
    const std::vector<RequestCase> cases = {
        {"socks4 address", Proxy(PROXY_SOCKS4), "10.0.0.5", kTarget,
         B({4, 1, 0x53, 0x6B, 10, 0, 0, 5, 0})},
        {"socks4a address", Proxy(PROXY_SOCKS4A), "10.0.0.5", kTarget,
         B({4, 1, 0x53, 0x6B, 10, 0, 0, 5, 0})},
        {"socks4a name", Proxy(PROXY_SOCKS4A), kName, 0,
         B({4, 1, 0x53, 0x6B, 0, 0, 0, 1, 0}) + kName + B({0})},
        {"socks5 no logon", Proxy(PROXY_SOCKS5), kName, 0, B({5, 1, 0})},
        {"socks5 logon", Proxy(PROXY_SOCKS5, true, "u", "p"), kName, 0, B({5, 2, 2, 0})},
        {"http name", Proxy(PROXY_HTTP), kName, 0,
         "CONNECT game.invalid:21355 HTTP/1.1\r\nHost: game.invalid:21355\r\n\r\n"},
        {"http dotted host as given", Proxy(PROXY_HTTP), "10.0.0.5", kTarget,
         "CONNECT 10.0.0.5:21355 HTTP/1.1\r\nHost: 10.0.0.5:21355\r\n\r\n"},
        {"http address only", Proxy(PROXY_HTTP), "", kTarget,
         "CONNECT 10.0.0.5:21355 HTTP/1.1\r\nHost: 10.0.0.5:21355\r\n\r\n"},
        {"http long name", Proxy(PROXY_HTTP), std::string(300, 'h'), 0,
         "CONNECT " + std::string(300, 'h') + ":21355 HTTP/1.1\r\nHost: " + std::string(300, 'h') +
             ":21355\r\n\r\n"},
        {"http logon", Proxy(PROXY_HTTP, true, "u", "p"), kName, 0,
         "CONNECT game.invalid:21355 HTTP/1.1\r\nHost: game.invalid:21355\r\n"
         "Authorization: Basic dTpw\r\nProxy-Authorization: Basic dTpw\r\n\r\n"},
        {"http empty logon", Proxy(PROXY_HTTP, true), kName, 0,
         "CONNECT game.invalid:21355 HTTP/1.1\r\nHost: game.invalid:21355\r\n"
         "Authorization: Basic Og==\r\nProxy-Authorization: Basic Og==\r\n\r\n"},
        {"http longest logon in one line", Proxy(PROXY_HTTP, true, longUser, longPass), kName, 0,
         "CONNECT game.invalid:21355 HTTP/1.1\r\nHost: game.invalid:21355\r\n"
         "Authorization: Basic " +
             longCred + "\r\nProxy-Authorization: Basic " + longCred + "\r\n\r\n"},
        {"http logon sent as gbk", Proxy(PROXY_HTTP, true, "用户", "密码"), kName, 0,
         "CONNECT game.invalid:21355 HTTP/1.1\r\nHost: game.invalid:21355\r\n"
         "Authorization: Basic 08O7pzrD3MLr\r\nProxy-Authorization: Basic 08O7pzrD3MLr\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CProxyDialogue d;
        // Begin only prepares the dialogue: it returns NeedMore and the step stays 0, since
        // nothing can be sent until the connection to the proxy is up. OnConnected then builds the
        // request and moves to step 1.
        ASSERT_EQ(d.Begin(c.proxy, PROXYOP_CONNECT, c.host, c.address, kPort), R::NeedMore);
        EXPECT_EQ(d.Step(), 0);
        ASSERT_EQ(d.OnConnected(), R::Send);
        // Compared as hex so that zeros and control bytes show up in a failure; the raw output is
        // added because HTTP requests are easier to read as text.
        EXPECT_EQ(Hex(d.Output()), Hex(c.request)) << d.Output();
        EXPECT_EQ(d.Step(), 1);
    }
}

// One exchange: the proxy's bytes, what the dialogue answers, and its request or error.
struct Exchange {
    std::string reply;
    R result;
    std::string next; // the next request for R::Send
    // Defaults to no error, so only exchanges that end in Failed need to name one.
    int error = PROXYERR_NONE;
};

// A whole conversation after the first request. The exchanges run in order on one dialogue, and
// the last one must end it, because the test checks for the idle state afterwards.
struct Script {
    const char* what;
    PROXYDATA proxy;
    std::string host;
    std::uint32_t address;
    std::vector<Exchange> exchanges;
};

std::vector<Script> Scripts() {
    // Version 5, command 1 (connect), a reserved 0, address type 1 for IPv4, four address bytes,
    // then the port high byte first.
    const std::string s5Connect = B({5, 1, 0, 1, 10, 0, 0, 5, 0x53, 0x6B});
    // Address type 3 puts a length byte before the name, where SOCKS4a ends the name with a zero
    // instead.
    const std::string s5Name = B({5, 1, 0, 3, 12}) + kName + B({0x53, 0x6B});
    // A granted reply has the layout of a request, with status 0 in the second byte and the
    // proxy's own address and port at the end, ten bytes in all for IPv4.
    const std::string s5Granted = B({5, 0, 0, 1, 127, 0, 0, 1, 0x04, 0x38});
    // SOCKS4 replies are always eight bytes. The first is 0, not the version 4, and 90 means
    // granted.
    const std::string s4Granted = B({0, 90, 0, 0, 0, 0, 0, 0});
    const auto s4 = Proxy(PROXY_SOCKS4);
    const auto s5 = Proxy(PROXY_SOCKS5);
    const auto s5u = Proxy(PROXY_SOCKS5, true, "u", "p");
    const auto http = Proxy(PROXY_HTTP);
    // The SOCKS5 address type sets the reply's length: the domain reply is 5 + 4 + 2 = 11 bytes
    // and the IPv6 one 4 + 16 + 2 = 22. Method 2 without a configured logon gives its own error,
    // apart from unknown methods and from 0xFF. Logon replies start with version 1, not 5. The
    // HTTP refusals stop after the status line or sooner, so a failure must not wait for the blank
    // line; a 407 counts as a refused request, not as a failed logon.
    return {
        {"socks4 granted", s4, "", kTarget, {{s4Granted, R::Connected, ""}}},
        {"socks4 rejected",
         s4,
         "",
         kTarget,
         {{B({0, 91, 0, 0, 0, 0, 0, 0}), R::Failed, "", PROXYERR_REQUEST}}},
        {"socks4 reply of version 4",
         s4,
         "",
         kTarget,
         {{B({4, 90, 0, 0, 0, 0, 0, 0}), R::Failed, "", PROXYERR_REQUEST}}},
        {"socks4a name granted", Proxy(PROXY_SOCKS4A), kName, 0, {{s4Granted, R::Connected, ""}}},
        {"socks5 no logon",
         s5,
         "",
         kTarget,
         {{B({5, 0}), R::Send, s5Connect}, {s5Granted, R::Connected, ""}}},
        {"socks5 by name, domain reply",
         s5,
         kName,
         0,
         {{B({5, 0}), R::Send, s5Name},
          {B({5, 0, 0, 3, 4}) + "abcd" + B({0, 1}), R::Connected, ""}}},
        {"socks5 ipv6 reply",
         s5,
         "",
         kTarget,
         {{B({5, 0}), R::Send, s5Connect},
          {B({5, 0, 0, 4}) + std::string(16, '\x01') + B({0, 1}), R::Connected, ""}}},
        {"socks5 no method", s5, "", kTarget, {{B({5, 0xFF}), R::Failed, "", PROXYERR_METHOD}}},
        {"socks5 method reply of version 4",
         s5,
         "",
         kTarget,
         {{B({4, 0}), R::Failed, "", PROXYERR_METHOD}}},
        {"socks5 wants logon, none set",
         s5,
         "",
         kTarget,
         {{B({5, 2}), R::Failed, "", PROXYERR_NOLOGON}}},
        {"socks5 other method", s5, "", kTarget, {{B({5, 1}), R::Failed, "", PROXYERR_AUTHTYPE}}},
        {"socks5 logon",
         s5u,
         "",
         kTarget,
         {{B({5, 2}), R::Send, B({1, 1, 'u', 1, 'p'})},
          {B({1, 0}), R::Send, s5Connect},
          {s5Granted, R::Connected, ""}}},
        {"socks5 logon not needed",
         s5u,
         "",
         kTarget,
         {{B({5, 0}), R::Send, s5Connect}, {s5Granted, R::Connected, ""}}},
        {"socks5 logon refused",
         s5u,
         "",
         kTarget,
         {{B({5, 2}), R::Send, B({1, 1, 'u', 1, 'p'})},
          {B({1, 1}), R::Failed, "", PROXYERR_AUTHFAILED}}},
        {"socks5 connect refused",
         s5,
         "",
         kTarget,
         {{B({5, 0}), R::Send, s5Connect},
          {B({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}), R::Failed, "", PROXYERR_REQUEST}}},
        {"socks5 connect reply of version 4",
         s5,
         "",
         kTarget,
         {{B({5, 0}), R::Send, s5Connect},
          {B({4, 0, 0, 1, 0, 0, 0, 0, 0, 0}), R::Failed, "", PROXYERR_REQUEST}}},
        {"http established",
         http,
         kName,
         0,
         {{"HTTP/1.0 200 Connection established\r\n\r\n", R::Connected, ""}}},
        {"http established with headers",
         http,
         kName,
         0,
         {{"HTTP/1.1 200 OK\r\nProxy-Agent: x\r\n\r\n", R::Connected, ""}}},
        {"http auth required",
         http,
         kName,
         0,
         {{"HTTP/1.1 407 Proxy Authentication Required\r\n", R::Failed, "", PROXYERR_REQUEST}}},
        {"http forbidden",
         http,
         kName,
         0,
         {{"HTTP/1.1 403 Forbidden\r\n", R::Failed, "", PROXYERR_REQUEST}}},
        {"http no blank in status line",
         http,
         kName,
         0,
         {{"HTTP/1.1\r\n", R::Failed, "", PROXYERR_REQUEST}}},
        {"http not http", http, kName, 0, {{"HTTQ", R::Failed, "", PROXYERR_REQUEST}}},
    };
}

TEST(ProxyDialogue, RepliesWholeAndByteByByte) {
    // Each script runs twice because TCP may deliver a reply in any pieces; the outcome must not
    // depend on how it was split.
    for (bool byteByByte : {false, true}) {
        for (const auto& s : Scripts()) {
            SCOPED_TRACE(std::string(s.what) + (byteByByte ? " (byte by byte)" : ""));
            CProxyDialogue d;
            ASSERT_EQ(d.Begin(s.proxy, PROXYOP_CONNECT, s.host, s.address, kPort), R::NeedMore);
            ASSERT_EQ(d.OnConnected(), R::Send);
            for (const auto& e : s.exchanges) {
                // Drops the previous request, so that what Output() holds after this reply was
                // produced by it.
                d.ClearOutput();
                R r = R::NeedMore;
                if (byteByByte) {
                    // Judged once: nothing before the exchange's last byte.
                    for (std::size_t i = 0; i < e.reply.size(); ++i) {
                        std::size_t used = 0;
                        r = FeedAll(d, e.reply.substr(i, 1), &used);
                        // A byte must be taken even when it does not complete the reply, so the
                        // dialogue has to remember partial replies between calls.
                        ASSERT_EQ(used, 1u);
                        // Success or a next request may not show before the last byte, or the rest
                        // of the reply would be mistaken for what follows. A failure may:
                        // "HTTP/1.1 403" is already decided before its line end.
                        if (i + 1 < e.reply.size() && r != R::NeedMore) {
                            // A failure may show as soon as its reason is in.
                            ASSERT_EQ(r, R::Failed) << "judged early at byte " << i;
                            ASSERT_EQ(e.result, R::Failed);
                            break;
                        }
                    }
                } else {
                    std::size_t used = 0;
                    r = FeedAll(d, e.reply, &used);
                    EXPECT_EQ(used, e.reply.size());
                }
                // After an early break r is Failed, which is what the script expects there, so
                // this check covers both ways of feeding.
                ASSERT_EQ(r, e.result);
                if (r == R::Send) {
                    EXPECT_EQ(Hex(d.Output()), Hex(e.next));
                }
                EXPECT_EQ(d.Error(), e.error);
            }
            // Every script ends in Connected or Failed, and both must leave the dialogue with no
            // operation and at step 0.
            EXPECT_EQ(d.Operation(), PROXYOP_NONE);
            EXPECT_EQ(d.Step(), 0);
        }
    }
}

TEST(ProxyDialogue, NeverReadsPastTheReply) {
    // Stands for the first bytes of the real connection, which may arrive in the same read as the
    // proxy's final reply. They belong to the caller, so the dialogue must leave them unconsumed.
    const std::string tunnel = "tunnel data";
    struct Case {
        const char* what;
        PROXYDATA proxy;
        std::vector<std::string> replies;
    };
    const std::vector<Case> cases = {
        {"socks4", Proxy(PROXY_SOCKS4), {B({0, 90, 0, 0, 0, 0, 0, 0})}},
        {"socks5", Proxy(PROXY_SOCKS5), {B({5, 0}), B({5, 0, 0, 1, 1, 2, 3, 4, 5, 6})}},
        {"http", Proxy(PROXY_HTTP), {"HTTP/1.1 200 OK\r\n\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CProxyDialogue d;
        d.Begin(c.proxy, PROXYOP_CONNECT, "", kTarget, kPort);
        d.OnConnected();
        for (std::size_t i = 0; i < c.replies.size(); ++i) {
            const bool last = i + 1 == c.replies.size();
            // A caller may read this many bytes from the socket without blocking for too much or
            // taking tunnel data. It must be at least 1 while a reply is due and no more than that
            // reply's length.
            std::size_t wanted = d.BytesWanted();
            EXPECT_GE(wanted, 1u);
            EXPECT_LE(wanted, c.replies[i].size());
            std::size_t used = 0;
            // Only the last reply is followed by tunnel data. Before that, the proxy is still
            // waiting for the next request.
            R r = FeedAll(d, c.replies[i] + (last ? tunnel : std::string()), &used);
            EXPECT_EQ(used, c.replies[i].size());
            EXPECT_EQ(r, last ? R::Connected : R::Send);
        }
        // Once connected, the dialogue wants nothing more, and further data gives Idle with no
        // byte consumed.
        EXPECT_EQ(d.BytesWanted(), 0u);
        std::size_t used = 1;
        EXPECT_EQ(FeedAll(d, tunnel, &used), R::Idle);
        EXPECT_EQ(used, 0u);
    }
}

TEST(ProxyDialogue, HttpBytesWantedStopsAtTheBlankLine) {
    CProxyDialogue d;
    d.Begin(Proxy(PROXY_HTTP), PROXYOP_CONNECT, kName, 0, kPort);
    d.OnConnected();
    const std::string reply = "HTTP/1.1 200 OK\r\nA: b\r\n\r\n";
    std::size_t at = 0;
    while (at < reply.size()) {
        // The length of an HTTP header is not known beforehand, so the wanted count can only be
        // what is certain to be still missing. After "OK\r\n", for instance, at least the two
        // bytes of an empty line must come.
        std::size_t want = d.BytesWanted();
        ASSERT_LE(at + want, reply.size()) << "would read past the reply at " << at;
        std::size_t used = 0;
        R r = FeedAll(d, reply.substr(at, want), &used);
        ASSERT_EQ(used, want);
        at += want;
        // The 200 in the status line is not enough; the result changes exactly at the final byte
        // of the blank line.
        ASSERT_EQ(r, at == reply.size() ? R::Connected : R::NeedMore);
    }
}

TEST(ProxyDialogue, HttpReplyHeaderIsBounded) {
    CProxyDialogue d;
    d.Begin(Proxy(PROXY_HTTP), PROXYOP_CONNECT, kName, 0, kPort);
    d.OnConnected();
    std::string header = "HTTP/1.1 200 OK\r\n";
    // Stops at the first size that reaches the limit. Adding the blank line makes a complete 200
    // reply at least two bytes over it, so size alone must cause the failure.
    while (header.size() < kProxyHttpReplyLimit)
        header += "X-Filler: 0123456789\r\n";
    EXPECT_EQ(FeedAll(d, header + "\r\n"), R::Failed);
    EXPECT_EQ(d.Error(), PROXYERR_REQUEST);

    // A header just inside the bound passes.
    CProxyDialogue ok;
    ok.Begin(Proxy(PROXY_HTTP), PROXYOP_CONNECT, kName, 0, kPort);
    ok.OnConnected();
    std::string fits = "HTTP/1.1 200 OK\r\nX: ";
    // The 4 leaves room for the closing line ends, so the total equals the limit exactly and shows
    // the bound is inclusive. With a limit of 100, the 20 bytes so far would take 76 letters. The
    // limit must be at least 24, or the unsigned subtraction would wrap.
    fits += std::string(kProxyHttpReplyLimit - fits.size() - 4, 'a') + "\r\n\r\n";
    ASSERT_EQ(fits.size(), kProxyHttpReplyLimit);
    EXPECT_EQ(FeedAll(ok, fits), R::Connected);
}

TEST(ProxyDialogue, FailuresOutsideTheReplies) {
    {
        SCOPED_TRACE("socks4 without an address");
        CProxyDialogue d;
        // Plain SOCKS4 can carry only an IPv4 address, so a bare name fails in Begin, before any
        // connection. The failed dialogue is then idle, and a late OnConnected sends nothing.
        EXPECT_EQ(d.Begin(Proxy(PROXY_SOCKS4), PROXYOP_CONNECT, kName, 0, kPort), R::Failed);
        EXPECT_EQ(d.Error(), PROXYERR_RESOLVE);
        EXPECT_EQ(d.OnConnected(), R::Idle);
        EXPECT_TRUE(d.Output().empty());
    }
    {
        SCOPED_TRACE("data before the request went out");
        CProxyDialogue d;
        d.Begin(Proxy(PROXY_SOCKS5), PROXYOP_CONNECT, kName, 0, kPort);
        // The proxy may not speak first: even a well-formed method reply fails when no greeting
        // has been sent.
        EXPECT_EQ(FeedAll(d, B({5, 0})), R::Failed);
        EXPECT_EQ(d.Error(), PROXYERR_REQUEST);
    }
    {
        SCOPED_TRACE("request not sent whole");
        CProxyDialogue d;
        d.Begin(Proxy(PROXY_SOCKS5), PROXYOP_CONNECT, kName, 0, kPort);
        d.OnConnected();
        EXPECT_EQ(d.OnSendFailed(), R::Failed);
        EXPECT_EQ(d.Error(), PROXYERR_REQUEST);
    }
    {
        SCOPED_TRACE("http closed after the status line");
        CProxyDialogue d;
        d.Begin(Proxy(PROXY_HTTP), PROXYOP_CONNECT, kName, 0, kPort);
        d.OnConnected();
        EXPECT_EQ(FeedAll(d, "HTTP/1.1 200 OK\r\n"), R::NeedMore);
        // The status was good but the header never ended, so a closed connection is still a failed
        // request.
        EXPECT_EQ(d.OnReceiveError(), R::Failed);
        EXPECT_EQ(d.Error(), PROXYERR_REQUEST);
    }
    {
        SCOPED_TRACE("socks5 logon reply lost");
        CProxyDialogue d;
        d.Begin(Proxy(PROXY_SOCKS5, true, "u", "p"), PROXYOP_CONNECT, kName, 0, kPort);
        d.OnConnected();
        EXPECT_EQ(FeedAll(d, B({5, 2})), R::Send);
        // The error depends on the step reached: a connection lost while the logon reply is due
        // counts as a failed logon, not as a failed request.
        EXPECT_EQ(d.OnReceiveError(), R::Failed);
        EXPECT_EQ(d.Error(), PROXYERR_AUTHFAILED);
    }
}

TEST(ProxyDialogue, RefusesHostsThatWouldBreakTheRequest) {
    struct Case {
        const char* what;
        int type;
        std::string host;
    };
    // A line end in the host would start a header of its own, and a blank would split the request
    // line. The last literal is in two parts because "\x01b" would be read as the single byte
    // 0x1B.
    const std::vector<Case> cases = {
        {"http header injection", PROXY_HTTP, "evil\r\nX-Injected: 1"},
        {"http blank", PROXY_HTTP, "a b"},
        {"socks4a name with a control byte", PROXY_SOCKS4A,
         std::string("a\x01"
                     "b")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CProxyDialogue d;
        d.Begin(Proxy(c.type), PROXYOP_CONNECT, c.host, 0, kPort);
        // The host is refused where the request is built, and the output must stay empty so that
        // no part of it can be sent.
        EXPECT_EQ(d.OnConnected(), R::Failed);
        EXPECT_EQ(d.Error(), PROXYERR_REQUEST);
        EXPECT_TRUE(d.Output().empty());
    }
    // SOCKS5 names carry a one-byte length.
    CProxyDialogue d;
    // A length of 256 would wrap to 0 in one byte. The greeting does not contain the name, so it
    // still goes out; the failure comes when the method reply calls for the connect request.
    d.Begin(Proxy(PROXY_SOCKS5), PROXYOP_CONNECT, std::string(256, 'a'), 0, kPort);
    ASSERT_EQ(d.OnConnected(), R::Send);
    EXPECT_EQ(FeedAll(d, B({5, 0})), R::Failed);
    EXPECT_EQ(d.Error(), PROXYERR_REQUEST);
}

TEST(ProxyDialogue, BindReportsTheBoundAddressThenTheAccept) {
    {
        SCOPED_TRACE("socks4");
        CProxyDialogue d;
        // BIND gets two replies: the first tells where the proxy listens, the second that a peer
        // has connected. The operation must therefore stay open after BindReady and end only with
        // Accepted.
        d.Begin(Proxy(PROXY_SOCKS4), PROXYOP_BIND, "", kTarget, 0);
        ASSERT_EQ(d.OnConnected(), R::Send);
        EXPECT_EQ(Hex(d.Output()), Hex(B({4, 2, 0, 0, 10, 0, 0, 5, 0})));
        EXPECT_EQ(FeedAll(d, B({0, 90, 0x12, 0x34, 192, 168, 1, 2})), R::BindReady);
        // The address stays in network order, as inet_addr gives it, while the port is converted
        // to a host number: bytes 12 34 become 0x1234.
        EXPECT_EQ(d.BoundAddress(), inet_addr("192.168.1.2"));
        EXPECT_EQ(d.BoundPort(), 0x1234);
        EXPECT_EQ(FeedAll(d, B({0, 90, 0, 0, 0, 0, 0, 0})), R::Accepted);
        EXPECT_EQ(d.Operation(), PROXYOP_NONE);
    }
    {
        SCOPED_TRACE("socks5");
        CProxyDialogue d;
        d.Begin(Proxy(PROXY_SOCKS5), PROXYOP_BIND, "", kTarget, 0);
        d.OnConnected();
        ASSERT_EQ(FeedAll(d, B({5, 0})), R::Send);
        EXPECT_EQ(Hex(d.Output()), Hex(B({5, 2, 0, 1, 10, 0, 0, 5, 0, 0})));
        EXPECT_EQ(FeedAll(d, B({5, 0, 0, 1, 0, 0, 0, 0, 0x56, 0x78})), R::BindReady);
        // An all-zero address is reported as it came; the dialogue does not put the proxy's own
        // address in its place.
        EXPECT_EQ(d.BoundAddress(), 0u);
        EXPECT_EQ(d.BoundPort(), 0x5678);
        EXPECT_EQ(FeedAll(d, B({5, 0, 0, 1, 1, 2, 3, 4, 0, 1})), R::Accepted);
    }
    {
        SCOPED_TRACE("http cannot bind");
        CProxyDialogue d;
        d.Begin(Proxy(PROXY_HTTP), PROXYOP_BIND, "", kTarget, 0);
        // HTTP CONNECT has no counterpart to BIND, so the attempt fails when the request would be
        // built.
        EXPECT_EQ(d.OnConnected(), R::Failed);
    }
}

} // namespace
