// A non-blocking TCP socket that reaches its target directly or through a
// SOCKS4, SOCKS4A, SOCKS5 or HTTP CONNECT proxy. The socket has no thread of
// its own: PumpEvents() waits for its readiness and delivers the notifications
// (connect, receive, send, close, accept) on the calling thread, which drive
// the proxy dialogue (ProxyDialogue.h).
#pragma once

#include "base/ProxyDialogue.h"

#include <cstdint>
#include <functional>
#include <string>

struct sockaddr;

class CProxySocket {
public:
    CProxySocket();
    virtual ~CProxySocket();
    CProxySocket(const CProxySocket&) = delete;
    CProxySocket& operator=(const CProxySocket&) = delete;

    // A stream socket on any local port, non-blocking. False when it cannot be made.
    bool Create();
    int GetSocket() const { return fd_; }
    // Gives up the handle (in blocking mode) without closing it; -1 when none.
    int Detach();

    void SetProxy(int type);
    void SetProxy(int type, const std::string& proxyHost, std::uint16_t proxyPort);
    void SetProxy(int type, const std::string& proxyHost, std::uint16_t proxyPort,
                  const std::string& user, const std::string& password);
    const PROXYDATA& GetProxyData() const { return proxy_; }
    int GetProxyError() const { return m_nProxyError; }
    // The operation that runs: PROXYOP_NONE, PROXYOP_CONNECT or PROXYOP_BIND.
    int GetOperation() const { return dialogue_.Operation(); }

    virtual void Close();
    // While an operation runs both fail with EWOULDBLOCK, so the owner cannot
    // use the socket before the tunnel stands.
    virtual int Receive(void* buffer, int length);
    virtual int Send(const void* data, int length);

    virtual void OnReceive(int error);
    virtual void OnSend(int error);
    virtual void OnConnect(int error);
    virtual void OnClose(int error);
    virtual void OnAccept(int error);

    // True when the connect started or stood; false (with the proxy error, or
    // the socket error) when it failed at once.
    virtual bool Connect(const sockaddr* address, int length);
    virtual bool Connect(const std::string& host, std::uint16_t port);
    virtual bool AcceptConnection(CProxySocket& other);
    // Asks a SOCKS proxy to listen for a connection from `ip` (network order).
    virtual bool BindThroughProxy(std::uint32_t ip);
    virtual bool Listen();
    virtual void OnProxyFailed(int operation) = 0;
    // address in network order, port in host order.
    virtual void OnBindReady(std::uint32_t address, std::uint16_t port) = 0;

    // Waits up to timeoutMs for the socket to become ready and delivers its
    // notifications. False when there is no socket or nothing left to wait for.
    bool PumpEvents(int timeoutMs);

protected:
    // The last reply of a connect was accepted; tells the owner by OnSend(0).
    virtual void OnTunnelReady();

    int m_nProxyError = PROXYERR_NONE;

private:
    bool StartThroughProxy(const std::string& host, std::uint32_t address, std::uint16_t port,
                           int operation);
    bool ConnectRaw(const sockaddr* address, int length);
    void Run(CProxyDialogue::Result r, int operation);
    void Failed(int operation);

    int fd_ = -1;
    bool connecting_ = false;
    bool connected_ = false;
    bool listening_ = false;
    bool closeSeen_ = false;
    bool readArmed_ = true;
    bool writeArmed_ = false;
    PROXYDATA proxy_;
    CProxyDialogue dialogue_;
};

struct ProxyPumpResult {
    bool quit = false;  // a quit message was seen (and taken)
    int dispatched = 0; // messages dispatched in this batch
};

// Opens a tunnel synchronously within a time-out.
class CProxyConnectSocket : public CProxySocket {
public:
    void OnSend(int error) override;
    void OnConnect(int error) override;
    void OnProxyFailed(int operation) override;
    void OnBindReady(std::uint32_t, std::uint16_t) override {}

    // True when the tunnel (or, for type 0, the direct connection) stands
    // within timeoutSec; the caller then takes the handle with Detach().
    virtual bool ConnectThroughProxy(const std::string& host, std::uint16_t port, int proxyType,
                                     const std::string& proxyHost, std::uint16_t proxyPort,
                                     const std::string* user, const std::string& password,
                                     int timeoutSec, int reserved = 0);

    // Dispatches the thread's waiting messages while ConnectThroughProxy waits;
    // the wait starts over after every batch that dispatched something.
    void SetMessagePump(std::function<ProxyPumpResult()> pump) { pump_ = std::move(pump); }
    // Milliseconds of a monotonic clock (tests give their own).
    void SetTickSource(std::function<std::uint64_t()> ticks) { ticks_ = std::move(ticks); }

    bool IsTunnelReady() const { return ready_; }

protected:
    void OnTunnelReady() override;

private:
    std::uint64_t Now() const;

    bool ready_ = false;
    bool failed_ = false;
    std::function<ProxyPumpResult()> pump_;
    std::function<std::uint64_t()> ticks_;
};
