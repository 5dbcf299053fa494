/*
 * Carries a proxy handshake forward one reply at a time without touching a socket. Begin stores
 * the target, OnConnected builds the first request, and Feed gathers a reply, judges it and
 * returns the next request to send or the outcome. step_ tells which reply is awaited: 0 means
 * that no request has been built yet, SOCKS5 moves through 1 to 4, and a SOCKS4 bind ends at 2.
 * Failed and finished operations both pass through Reset, after which further events answer Idle
 * until the next Begin.
 */
#include "base/ProxyDialogue.h"

#include "base/Base64.h"
#include "platform/core/TextCodec.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr std::uint8_t kSocks4Granted = 90;

// Writes the high byte first, as SOCKS expects: port 1080 is 0x0438 and goes out as 04 38.
void AppendPort(std::string& out, std::uint16_t port) {
    out.push_back(static_cast<char>(port >> 8));
    out.push_back(static_cast<char>(port & 0xFF));
}

// The address is kept in network order: its bytes in memory are the wire bytes.
void AppendAddress(std::string& out, std::uint32_t addressNet) {
    const auto* p = reinterpret_cast<const unsigned char*>(&addressNet);
    out.append(reinterpret_cast<const char*>(p), 4);
}

// Copies the bytes without swapping, so the result stays in network order like address_. Four
// bytes must stand at `at`.
std::uint32_t LoadAddress(const std::string& s, std::size_t at) {
    std::uint32_t a = 0;
    std::copy_n(s.data() + at, 4, reinterpret_cast<char*>(&a));
    return a;
}

std::uint16_t LoadPort(const std::string& s, std::size_t at) {
    // Without the unsigned casts a byte above 0x7F could turn negative and spoil the high half.
    // The bytes 1F 90 give 0x1F90, port 8080.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) << 8 |
                                      static_cast<unsigned char>(s[at + 1]));
}

// A host name fit to stand in a request: no control characters, blanks or NULs
// (the HTTP request line and SOCKS name fields would carry them verbatim).
bool IsPlainHost(const std::string& host) {
    // An empty name passes this test, so callers that need a name check for emptiness themselves.
    return std::all_of(host.begin(), host.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u != 0x7F;
    });
}

std::string Base64NoBreaks(const std::string& bytes) {
    CBase64Coder coder;
    std::vector<std::uint8_t> in(bytes.begin(), bytes.end());
    std::vector<std::uint8_t> out;
    coder.Encode(in, out);
    return std::string(out.begin(), out.end());
}

} // namespace

CProxyDialogue::Result CProxyDialogue::Begin(const PROXYDATA& proxy, int operation,
                                             const std::string& host, std::uint32_t address,
                                             std::uint16_t port) {
    Reset();
    error_ = PROXYERR_NONE;
    proxy_ = proxy;
    host_ = host;
    address_ = address;
    port_ = port;
    // A SOCKS4 request has no field for a name. operation_ is still none at this point, so a
    // refusal leaves nothing running.
    if (proxy_.nProxyType == PROXY_SOCKS4 && address_ == 0)
        return Fail(PROXYERR_RESOLVE);
    operation_ = operation;
    return Result::NeedMore;
}

// Leaves error_, the target and the bound address alone: Error() must outlive a failure.
void CProxyDialogue::Reset() {
    operation_ = PROXYOP_NONE;
    step_ = 0;
    reply_.clear();
    expected_ = 0;
    output_.clear();
}

CProxyDialogue::Result CProxyDialogue::Fail(int error) {
    Reset();
    error_ = error;
    return Result::Failed;
}

// BytesWanted counts from the length of reply_, so the old reply has to go. nextStep names the
// reply that this request will bring.
CProxyDialogue::Result CProxyDialogue::SendNext(std::string request, int nextStep) {
    output_ = std::move(request);
    reply_.clear();
    step_ = nextStep;
    return Result::Send;
}

CProxyDialogue::Result CProxyDialogue::OnConnected() {
    // A second connect notice finds step_ above 0 and does not send the first request again.
    if (operation_ == PROXYOP_NONE || step_ != 0)
        return Result::Idle;
    std::string request;
    if (!BuildFirstRequest(request))
        return Fail(PROXYERR_REQUEST);
    return SendNext(std::move(request), 1);
}

CProxyDialogue::Result CProxyDialogue::OnSendFailed() {
    if (operation_ == PROXYOP_NONE)
        return Result::Idle;
    return Fail(PROXYERR_REQUEST);
}

CProxyDialogue::Result CProxyDialogue::OnReceiveError() {
    if (operation_ == PROXYOP_NONE)
        return Result::Idle;
    // A logon reply that cannot be read counts as a refused logon.
    if (proxy_.nProxyType == PROXY_SOCKS5 && step_ == 2)
        return Fail(PROXYERR_AUTHFAILED);
    return Fail(PROXYERR_REQUEST);
}

std::string CProxyDialogue::HostText() const {
    if (!host_.empty())
        return host_;
    // The bytes of address_ in memory are the dotted parts from left to right. The longest text
    // has 15 characters, which with the NUL fills the buffer.
    const auto* b = reinterpret_cast<const unsigned char*>(&address_);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

bool CProxyDialogue::BuildFirstRequest(std::string& out) const {
    out.clear();
    const bool bind = operation_ == PROXYOP_BIND;
    switch (proxy_.nProxyType) {
    case PROXY_SOCKS4:
    case PROXY_SOCKS4A:
        out.push_back(4);
        out.push_back(bind ? 2 : 1);
        AppendPort(out, port_);
        if (address_ != 0) {
            AppendAddress(out, address_);
            out.push_back(0); // empty user id
        } else {
            if (host_.empty() || !IsPlainHost(host_))
                return false;
            // Three zero bytes and a nonzero fourth are the SOCKS4A sign that a name follows the
            // user id. The length is passed because the literal starts with a NUL. The name ends
            // at a NUL, so it must not contain one.
            out.append("\0\0\0\1", 4);
            out.push_back(0);
            out.append(host_);
            out.push_back(0);
        }
        return true;
    case PROXY_SOCKS5:
        // Version, number of methods, then the methods: with a logon set both user/password (2)
        // and none (0) are offered, else just none. The explicit lengths keep the final zero byte.
        if (proxy_.bProxyLogon)
            out.append("\x05\x02\x02\x00", 4);
        else
            out.append("\x05\x01\x00", 3);
        return true;
    case PROXY_HTTP: {
        if (bind)
            return false;
        // The name is sent even when an address is known; the dotted address stands in for an
        // empty name.
        const std::string host = HostText();
        if (!IsPlainHost(host))
            return false;
        const std::string target = host + ":" + std::to_string(port_);
        out = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
        if (proxy_.bProxyLogon) {
            const std::string credentials = Base64NoBreaks(krel::Utf8ToGbk(proxy_.strUser) + ":" +
                                                           krel::Utf8ToGbk(proxy_.strPassword));
            out += "Authorization: Basic " + credentials + "\r\n";
            out += "Proxy-Authorization: Basic " + credentials + "\r\n";
        }
        out += "\r\n";
        return true;
    }
    default:
        return false;
    }
}

bool CProxyDialogue::BuildSocks5Logon(std::string& out) const {
    const std::string user = krel::Utf8ToGbk(proxy_.strUser);
    const std::string password = krel::Utf8ToGbk(proxy_.strPassword);
    // Each length travels in one byte, and the GBK length counts, not the UTF-8 one. User "ab" and
    // password "xyz" give 01 02 61 62 03 78 79 7A.
    if (user.size() > 255 || password.size() > 255)
        return false;
    out.clear();
    out.push_back(1);
    out.push_back(static_cast<char>(user.size()));
    out += user;
    out.push_back(static_cast<char>(password.size()));
    out += password;
    return true;
}

// Bind and connect share one layout: version, command, a reserved zero, address type, address and
// port. On false, out may hold a partial request, which the callers drop.
bool CProxyDialogue::BuildSocks5Connect(std::string& out) const {
    out.clear();
    out.push_back(5);
    out.push_back(operation_ == PROXYOP_BIND ? 2 : 1);
    out.push_back(0);
    if (address_ != 0) {
        out.push_back(1);
        AppendAddress(out, address_);
    } else {
        // The name follows a one-byte length instead of ending at a NUL, hence the limit of 255.
        if (host_.empty() || host_.size() > 255 || !IsPlainHost(host_))
            return false;
        out.push_back(3);
        out.push_back(static_cast<char>(host_.size()));
        out += host_;
    }
    AppendPort(out, port_);
    return true;
}

// Works in two stages, since byte 3 gives the address type and byte 4 the length if the address is
// a name. The total is 4 header bytes, the address and 2 port bytes: 4 + 4 + 2 = 10 for IPv4, and
// 4 + 1 + 9 + 2 = 16 for a nine-byte name.
std::size_t CProxyDialogue::Socks5ReplyLength() const {
    if (reply_.size() < 5)
        return 5;
    switch (static_cast<unsigned char>(reply_[3])) {
    case 1:
        return 10;
    case 4:
        return 22; // IPv6: 16 address bytes
    default:
        return 7 + static_cast<unsigned char>(reply_[4]);
    }
}

std::size_t CProxyDialogue::BytesWanted() const {
    if (operation_ == PROXYOP_NONE)
        return 0;
    if (step_ == 0)
        return 1; // anything now is a protocol error
    switch (proxy_.nProxyType) {
    case PROXY_SOCKS4:
    case PROXY_SOCKS4A:
        // The subtraction cannot wrap: FeedFixed appends at most this many bytes, and each judged
        // reply is cleared.
        return 8 - reply_.size();
    case PROXY_SOCKS5:
        if (step_ == 1 || step_ == 2)
            return 2 - reply_.size();
        return Socks5ReplyLength() - reply_.size();
    case PROXY_HTTP: {
        // The end mark "\r\n\r\n" cannot complete before 4 - k more bytes,
        // where k is how much of it the text already ends with.
        static const char kEnd[] = "\r\n\r\n";
        // The longest match must be tried first. Text ending in "\r\n\r" also ends in "\r"; that
        // shorter match would ask for 3 bytes where 1 completes the mark, and 2 bytes of tunnel
        // data could be read with the header.
        for (std::size_t k = 3; k > 0; --k) {
            if (reply_.size() >= k && reply_.compare(reply_.size() - k, k, kEnd, k) == 0)
                return 4 - k;
        }
        return 4;
    }
    default:
        return 0;
    }
}

CProxyDialogue::Result CProxyDialogue::Feed(const std::uint8_t* data, std::size_t size,
                                            std::size_t* consumed) {
    *consumed = 0;
    if (operation_ == PROXYOP_NONE)
        return Result::Idle;
    if (size == 0)
        return Result::NeedMore;
    if (step_ == 0) {
        *consumed = 1;
        return Fail(PROXYERR_REQUEST);
    }
    if (proxy_.nProxyType == PROXY_HTTP)
        return FeedHttp(data, size, consumed);
    return FeedFixed(data, size, consumed);
}

CProxyDialogue::Result CProxyDialogue::FeedFixed(const std::uint8_t* data, std::size_t size,
                                                 std::size_t* consumed) {
    while (*consumed < size) {
        std::size_t want = BytesWanted();
        std::size_t take = std::min(want, size - *consumed);
        reply_.append(reinterpret_cast<const char*>(data) + *consumed, take);
        *consumed += take;
        if (BytesWanted() != 0)
            continue; // SOCKS5's first five reply bytes may extend the reply
        // The reply is complete here, so the fixed indexes used by the judges are in range. Input
        // beyond it stays unconsumed.
        Result r = proxy_.nProxyType == PROXY_SOCKS5 ? JudgeSocks5() : JudgeSocks4();
        return r;
    }
    return Result::NeedMore;
}

// A bind goes on after its first grant, because a second reply reports the incoming connection.
// The judges must set step_ and read the bound address before this call, since reply_ is emptied.
CProxyDialogue::Result CProxyDialogue::Granted() {
    reply_.clear();
    if (operation_ == PROXYOP_CONNECT) {
        Reset();
        return Result::Connected;
    }
    return Result::BindReady;
}

CProxyDialogue::Result CProxyDialogue::JudgeSocks4() {
    if (reply_[0] != 0 || static_cast<unsigned char>(reply_[1]) != kSocks4Granted)
        return Fail(PROXYERR_REQUEST);
    if (operation_ == PROXYOP_BIND && step_ == 2) {
        Reset();
        return Result::Accepted;
    }
    if (operation_ == PROXYOP_BIND) {
        boundAddress_ = LoadAddress(reply_, 4);
        boundPort_ = LoadPort(reply_, 2);
        step_ = 2;
    }
    return Granted();
}

CProxyDialogue::Result CProxyDialogue::JudgeSocks5() {
    if (step_ == 1) {
        if (reply_[0] != 5 || static_cast<unsigned char>(reply_[1]) == 0xFF)
            return Fail(PROXYERR_METHOD);
        std::string request;
        switch (reply_[1]) {
        case 0:
            if (!BuildSocks5Connect(request))
                return Fail(PROXYERR_REQUEST);
            return SendNext(std::move(request), 3);
        case 2:
            // A proxy may pick user/password although it was not offered; there is nothing to send
            // then.
            if (!proxy_.bProxyLogon)
                return Fail(PROXYERR_NOLOGON);
            if (!BuildSocks5Logon(request))
                return Fail(PROXYERR_REQUEST);
            return SendNext(std::move(request), 2);
        default:
            return Fail(PROXYERR_AUTHTYPE);
        }
    }
    if (step_ == 2) {
        if (reply_[1] != 0)
            return Fail(PROXYERR_AUTHFAILED);
        std::string request;
        if (!BuildSocks5Connect(request))
            return Fail(PROXYERR_REQUEST);
        return SendNext(std::move(request), 3);
    }
    // Steps 3 and 4: the connect or bind reply, and a bind's second reply.
    if (reply_[0] != 5 || reply_[1] != 0)
        return Fail(PROXYERR_REQUEST);
    if (step_ == 4) {
        Reset();
        return Result::Accepted;
    }
    if (operation_ == PROXYOP_BIND) {
        // For other address types 0 is stored, and the driver then uses the proxy's own address.
        // The port is the last two bytes whatever the address length.
        boundAddress_ = reply_[3] == 1 ? LoadAddress(reply_, 4) : 0;
        boundPort_ = LoadPort(reply_, reply_.size() - 2);
        step_ = 4;
    }
    return Granted();
}

CProxyDialogue::Result CProxyDialogue::FeedHttp(const std::uint8_t* data, std::size_t size,
                                                std::size_t* consumed) {
    static const char kPrefix[] = "HTTP/";
    while (*consumed < size) {
        // Bytes are taken singly so that the loop stops exactly on the end mark and leaves what
        // follows unconsumed.
        reply_.push_back(static_cast<char>(data[(*consumed)++]));
        const std::size_t n = reply_.size();
        if (n > kProxyHttpReplyLimit)
            return Fail(PROXYERR_REQUEST);
        if (n <= 5 && reply_[n - 1] != kPrefix[n - 1])
            return Fail(PROXYERR_REQUEST);
        // The find condition holds just at the first line break, so later header lines are not
        // checked. In "HTTP/1.1 200 OK" the blank is at 8 and the digit tested at 9 is '2'.
        if (n >= 2 && reply_.compare(n - 2, 2, "\r\n") == 0 && reply_.find("\r\n") == n - 2) {
            // The status line is complete: a 2xx status or nothing.
            const std::size_t blank = reply_.find(' ');
            if (blank == std::string::npos || blank + 1 >= n - 2 || reply_[blank + 1] != '2')
                return Fail(PROXYERR_REQUEST);
        }
        if (n >= 4 && reply_.compare(n - 4, 4, "\r\n\r\n") == 0) {
            Reset();
            return Result::Connected;
        }
    }
    return Result::NeedMore;
}
