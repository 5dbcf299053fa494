// The byte dialogue with a SOCKS4, SOCKS4A, SOCKS5 or HTTP CONNECT proxy, as a
// state machine without a socket: the socket driver (ProxySocket.h) sends what
// it produces and feeds it what the proxy answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Proxy types.
constexpr int PROXY_NONE = 0;
constexpr int PROXY_SOCKS4 = 1;
constexpr int PROXY_SOCKS4A = 2;
constexpr int PROXY_SOCKS5 = 3;
constexpr int PROXY_HTTP = 4;

// Proxy errors (0 = none).
constexpr int PROXYERR_NONE = 0;
constexpr int PROXYERR_CONNECT = 1;    // the proxy cannot be reached
constexpr int PROXYERR_REQUEST = 2;    // request not sent, refused, or a malformed reply
constexpr int PROXYERR_METHOD = 3;     // SOCKS5 method reply of another version, or no method
constexpr int PROXYERR_AUTHTYPE = 4;   // SOCKS5 chose a method other than none or user/password
constexpr int PROXYERR_AUTHFAILED = 5; // user name or password refused
constexpr int PROXYERR_NOLOGON = 6;    // the proxy wants a logon and none is set
constexpr int PROXYERR_RESOLVE = 7;    // a SOCKS4 target name that does not resolve locally

// Operations.
constexpr int PROXYOP_NONE = 0;
constexpr int PROXYOP_CONNECT = 1;
constexpr int PROXYOP_BIND = 2;

// Longest HTTP reply header accepted from a proxy.
constexpr std::size_t kProxyHttpReplyLimit = 8192;

struct PROXYDATA {
    int nProxyType = PROXY_NONE;
    std::string strProxyHost;
    std::uint16_t nProxyPort = 0;
    std::string strUser;     // UTF-8; sent as GBK
    std::string strPassword; // UTF-8; sent as GBK
    bool bProxyLogon = false;
};

class CProxyDialogue {
public:
    enum class Result {
        Idle,      // no operation runs; nothing was taken
        NeedMore,  // waiting for more bytes of the current reply
        Send,      // Output() holds the next request; send it whole
        Connected, // the tunnel stands
        BindReady, // a bind was granted: BoundAddress()/BoundPort()
        Accepted,  // the bound port received its connection
        Failed,    // Error() tells why; the dialogue is back to no operation
    };

    // Starts an operation towards the target. `host` is the target as given
    // (empty when only the address is known), `address` the IPv4 address in
    // network byte order (0: the proxy resolves `host`), `port` in host order.
    // Fails at once (PROXYERR_RESOLVE) for SOCKS4 without an address.
    Result Begin(const PROXYDATA& proxy, int operation, const std::string& host,
                 std::uint32_t address, std::uint16_t port);

    // The TCP connection to the proxy stands: builds the first request.
    Result OnConnected();

    // Takes bytes the proxy sent; *consumed receives how many were used. Never
    // takes more than the current reply needs, so tunnel data stay unread.
    Result Feed(const std::uint8_t* data, std::size_t size, std::size_t* consumed);

    // The proxy closed the connection, or a receive failed.
    Result OnReceiveError();

    // The driver could not send Output() whole.
    Result OnSendFailed();

    // Drops any operation (error kept).
    void Reset();

    // How many bytes the driver may read now without reading past the reply.
    std::size_t BytesWanted() const;

    const std::string& Output() const { return output_; }
    void ClearOutput() { output_.clear(); }

    int Operation() const { return operation_; }
    int Step() const { return step_; }
    int Error() const { return error_; }
    std::uint32_t BoundAddress() const { return boundAddress_; } // network order
    std::uint16_t BoundPort() const { return boundPort_; }       // host order

private:
    Result Fail(int error);
    Result Granted();
    Result SendNext(std::string request, int nextStep);
    Result FeedFixed(const std::uint8_t* data, std::size_t size, std::size_t* consumed);
    Result FeedHttp(const std::uint8_t* data, std::size_t size, std::size_t* consumed);
    Result JudgeSocks4();
    Result JudgeSocks5();
    std::size_t Socks5ReplyLength() const;
    bool BuildFirstRequest(std::string& out) const;
    bool BuildSocks5Connect(std::string& out) const;
    bool BuildSocks5Logon(std::string& out) const;
    std::string HostText() const;

    PROXYDATA proxy_;
    std::string host_;
    std::uint32_t address_ = 0;
    std::uint16_t port_ = 0;
    int operation_ = PROXYOP_NONE;
    int step_ = 0;
    int error_ = PROXYERR_NONE;
    std::string reply_;
    std::size_t expected_ = 0;
    std::string output_;
    std::uint32_t boundAddress_ = 0;
    std::uint16_t boundPort_ = 0;
};
