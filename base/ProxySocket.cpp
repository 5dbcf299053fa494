/*
 * Runs one non-blocking TCP socket and, where a proxy is set, the handshake over it. Connect
 * starts the dialogue and the TCP connect; PumpEvents then polls and calls OnConnect and
 * OnReceive, which pass events and bytes to the dialogue, and Run turns its results into sends,
 * callbacks or a failure. readArmed_ and writeArmed_ decide what an established connection is
 * polled for, so Receive and Send also steer later notifications. ConnectThroughProxy repeats
 * PumpEvents until a callback sets ready_ or failed_, or time runs out.
 */
#include "base/ProxySocket.h"

#include "base/Utilities.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void SetError(int error) {
    SetQbrSocketError(error);
    errno = error;
}

int PendingSocketError(int fd) {
    int error = 0;
    socklen_t len = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
        return errno;
    return error;
}

void SetBlocking(int fd, bool blocking) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return;
    fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

} // namespace

CProxySocket::CProxySocket() = default;

CProxySocket::~CProxySocket() {
    if (fd_ >= 0) {
        // Comes before close, since the system may hand the same number to a new socket right
        // after.
        ForgetSocket(fd_);
        ::close(fd_);
    }
}

bool CProxySocket::Create() {
    if (fd_ >= 0)
        return true;
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd_ < 0) {
        SetError(errno);
        return false;
    }
    connecting_ = connected_ = listening_ = closeSeen_ = writeArmed_ = false;
    readArmed_ = true;
    return true;
}

int CProxySocket::Detach() {
    const int fd = fd_;
    // The handle leaves with blocking mode restored, and fd_ becomes -1 so that the destructor
    // does not close what the caller now owns.
    if (fd >= 0)
        SetBlocking(fd, true);
    fd_ = -1;
    connecting_ = connected_ = listening_ = closeSeen_ = writeArmed_ = false;
    dialogue_.Reset();
    return fd;
}

void CProxySocket::SetProxy(int type) {
    // Starting from a fresh PROXYDATA drops the host and logon of an earlier proxy; the longer
    // overloads build on this one.
    proxy_ = PROXYDATA{};
    proxy_.nProxyType = type;
}

void CProxySocket::SetProxy(int type, const std::string& proxyHost, std::uint16_t proxyPort) {
    SetProxy(type);
    proxy_.strProxyHost = proxyHost;
    proxy_.nProxyPort = proxyPort;
}

void CProxySocket::SetProxy(int type, const std::string& proxyHost, std::uint16_t proxyPort,
                            const std::string& user, const std::string& password) {
    SetProxy(type, proxyHost, proxyPort);
    proxy_.strUser = user;
    proxy_.strPassword = password;
    proxy_.bProxyLogon = true;
}

void CProxySocket::Close() {
    dialogue_.Reset();
    if (fd_ >= 0) {
        ForgetSocket(fd_);
        ::close(fd_);
    }
    fd_ = -1;
    connecting_ = connected_ = listening_ = closeSeen_ = writeArmed_ = false;
    readArmed_ = true;
}

int CProxySocket::Receive(void* buffer, int length) {
    // PumpEvents stops polling for input when it gives a read notice, and this call turns it on
    // again, even if it fails below. An owner that does not receive after a notice gets no further
    // one.
    readArmed_ = true;
    if (dialogue_.Operation() != PROXYOP_NONE) {
        SetError(EWOULDBLOCK);
        return -1;
    }
    ssize_t n = ::recv(fd_, buffer, static_cast<std::size_t>(std::max(length, 0)), MSG_DONTWAIT);
    if (n < 0)
        SetError(errno);
    return static_cast<int>(n);
}

int CProxySocket::Send(const void* data, int length) {
    if (dialogue_.Operation() != PROXYOP_NONE) {
        SetError(EWOULDBLOCK);
        return -1;
    }
    ssize_t n = ::send(fd_, data, static_cast<std::size_t>(std::max(length, 0)),
                       MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
        SetError(errno);
        // SetError has put the code back into errno, so the test still sees the result of send. A
        // full buffer arms one OnSend for when there is room again.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            writeArmed_ = true;
    }
    return static_cast<int>(n);
}

void CProxySocket::Failed(int operation) {
    // The error is copied and the socket closed before the callback, so OnProxyFailed finds the
    // reason in place and may start a new connect.
    m_nProxyError = dialogue_.Error();
    Close();
    OnProxyFailed(operation);
}

void CProxySocket::OnTunnelReady() {
    OnSend(0);
}

// Acts on one result of the dialogue for the operation that ran.
void CProxySocket::Run(CProxyDialogue::Result r, int operation) {
    using R = CProxyDialogue::Result;
    // The operation is passed in because the dialogue is already back at none after a failure.
    switch (r) {
    case R::Send: {
        const std::string out = dialogue_.Output();
        dialogue_.ClearOutput();
        ssize_t n = ::send(fd_, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // The dialogue already waits for the reply to the whole request, so a short send counts as
        // a failure.
        if (n != static_cast<ssize_t>(out.size())) {
            dialogue_.OnSendFailed();
            Failed(operation);
        }
        break;
    }
    case R::Failed:
        Failed(operation);
        break;
    case R::Connected:
        OnTunnelReady();
        break;
    case R::BindReady: {
        std::uint32_t address = dialogue_.BoundAddress();
        // When the reply gave no usable IPv4 address, the proxy's own is taken, which is the peer
        // of this connection. It stays in network order.
        if (address == 0) {
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            if (getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
                dialogue_.OnSendFailed(); // records PROXYERR_REQUEST
                Failed(operation);
                break;
            }
            address = peer.sin_addr.s_addr;
        }
        OnBindReady(address, dialogue_.BoundPort());
        break;
    }
    case R::Accepted:
        OnAccept(0);
        break;
    case R::Idle:
    case R::NeedMore:
        break;
    }
}

void CProxySocket::OnConnect(int error) {
    if (error != 0) {
        // A failed direct connect is no proxy error, so m_nProxyError is left as it was.
        if (dialogue_.Operation() != PROXYOP_NONE)
            m_nProxyError = PROXYERR_CONNECT;
        dialogue_.Reset();
        return;
    }
    const int operation = dialogue_.Operation();
    if (operation != PROXYOP_NONE && dialogue_.Step() == 0)
        Run(dialogue_.OnConnected(), operation);
}

void CProxySocket::OnReceive(int error) {
    const int operation = dialogue_.Operation();
    if (operation == PROXYOP_NONE)
        return;
    if (error != 0) {
        dialogue_.OnReceiveError();
        Failed(operation);
        return;
    }
    // Read only what the current reply still needs: bytes after it belong to the tunnel.
    while (fd_ >= 0 && dialogue_.Operation() != PROXYOP_NONE) {
        // Run may close the socket or end the operation, so the loop tests both before each read.
        // For HTTP at most 4 bytes are read at a time.
        std::uint8_t buffer[512];
        const std::size_t want = std::min(dialogue_.BytesWanted(), sizeof buffer);
        if (want == 0)
            break;
        // PumpEvents disarmed input before this call; without this line the rest of a split reply
        // would go unnoticed.
        readArmed_ = true;
        ssize_t n = ::recv(fd_, buffer, want, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            dialogue_.OnReceiveError();
            Failed(operation);
            return;
        }
        std::size_t used = 0;
        Run(dialogue_.Feed(buffer, static_cast<std::size_t>(n), &used), operation);
    }
}

void CProxySocket::OnSend(int) {}

void CProxySocket::OnClose(int) {
    const int operation = dialogue_.Operation();
    if (operation != PROXYOP_NONE) {
        dialogue_.OnReceiveError();
        Failed(operation);
    }
}

void CProxySocket::OnAccept(int) {}

bool CProxySocket::ConnectRaw(const sockaddr* address, int length) {
    if (!Create())
        return false;
    // Even a connect that succeeds at once is marked as pending, so that OnConnect is delivered
    // from PumpEvents and not from inside Connect.
    if (::connect(fd_, address, static_cast<socklen_t>(length)) == 0 || errno == EINPROGRESS) {
        connecting_ = true; // the first PumpEvents reports the outcome
        return true;
    }
    SetError(errno);
    return false;
}

bool CProxySocket::StartThroughProxy(const std::string& host, std::uint32_t address,
                                     std::uint16_t port, int operation) {
    // The operation is begun before the TCP connect, so that OnConnect finds it waiting at step 0.
    if (dialogue_.Begin(proxy_, operation, host, address, port) == CProxyDialogue::Result::Failed) {
        m_nProxyError = dialogue_.Error();
        SetError(EINVAL);
        return false;
    }
    sockaddr_in proxyAddress{};
    if (!MakeSockAddr(proxy_.strProxyHost.c_str(), proxy_.nProxyPort, &proxyAddress) ||
        !ConnectRaw(reinterpret_cast<const sockaddr*>(&proxyAddress), sizeof proxyAddress)) {
        // Saved first, so the caller gets the cause of the connect failure whatever the lines
        // below do to it.
        const int error = GetQbrSocketError();
        dialogue_.Reset();
        m_nProxyError = PROXYERR_CONNECT;
        SetError(error);
        return false;
    }
    return true;
}

bool CProxySocket::Connect(const sockaddr* address, int length) {
    m_nProxyError = PROXYERR_NONE;
    if (proxy_.nProxyType == PROXY_NONE)
        return ConnectRaw(address, length);
    // The dialogue holds a four-byte address, so a target given this way must be IPv4.
    if (address == nullptr || address->sa_family != AF_INET ||
        length < static_cast<int>(sizeof(sockaddr_in))) {
        SetError(EINVAL);
        return false;
    }
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return StartThroughProxy("", in->sin_addr.s_addr, ntohs(in->sin_port), PROXYOP_CONNECT);
}

bool CProxySocket::Connect(const std::string& host, std::uint16_t port) {
    m_nProxyError = PROXYERR_NONE;
    sockaddr_in target{};
    // A failed lookup ends a direct or SOCKS4 connect, but the other proxies get address 0 and
    // resolve the name themselves.
    const bool resolved = MakeSockAddr(host.c_str(), port, &target);
    if (proxy_.nProxyType == PROXY_NONE) {
        if (!resolved)
            return false;
        return ConnectRaw(reinterpret_cast<const sockaddr*>(&target), sizeof target);
    }
    if (!resolved && proxy_.nProxyType == PROXY_SOCKS4) {
        m_nProxyError = PROXYERR_RESOLVE;
        SetError(EINVAL);
        return false;
    }
    // The host goes into the requests as given; the address only where the
    // protocol carries one.
    return StartThroughProxy(host, resolved ? target.sin_addr.s_addr : 0, port, PROXYOP_CONNECT);
}

bool CProxySocket::BindThroughProxy(std::uint32_t ip) {
    m_nProxyError = PROXYERR_NONE;
    if (proxy_.nProxyType != PROXY_SOCKS4 && proxy_.nProxyType != PROXY_SOCKS4A &&
        proxy_.nProxyType != PROXY_SOCKS5) {
        SetError(EINVAL);
        return false;
    }
    // An ip of 0 fails, at once for SOCKS4 and when the first request is built for the others,
    // because there is no host name to send in its place.
    return StartThroughProxy("", ip, 0, PROXYOP_BIND);
}

bool CProxySocket::Listen() {
    if (proxy_.nProxyType != PROXY_NONE)
        return fd_ >= 0; // the proxy listens for us
    if (fd_ < 0 || ::listen(fd_, 5) != 0) {
        // listen did not run when fd_ is negative, so errno would be left from something else.
        SetError(fd_ < 0 ? EBADF : errno);
        return false;
    }
    listening_ = true;
    return true;
}

bool CProxySocket::AcceptConnection(CProxySocket& other) {
    other.Close();
    if (proxy_.nProxyType != PROXY_NONE) {
        if (fd_ < 0)
            return false;
        // The bound tunnel itself is the accepted connection.
        other.fd_ = fd_;
        other.connected_ = true;
        other.readArmed_ = true;
        // The handle has moved to `other`; clearing fd_ first keeps Close from closing it.
        fd_ = -1;
        Close();
        return true;
    }
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        SetError(errno);
        return false;
    }
    other.fd_ = fd;
    other.connected_ = true;
    NoteSocketConnected(fd);
    return true;
}

bool CProxySocket::PumpEvents(int timeoutMs) {
    if (fd_ < 0)
        return false;
    pollfd p{fd_, 0, 0};
    if (connecting_) {
        // A non-blocking connect shows its end, good or bad, as writability; SO_ERROR then tells
        // which.
        p.events = POLLOUT;
    } else if (listening_) {
        p.events = POLLIN;
    } else {
        // A closed peer stays readable, so further polling for input would return at once without
        // news.
        if (closeSeen_)
            return false;
        if (readArmed_)
            p.events |= POLLIN;
        if (writeArmed_)
            p.events |= POLLOUT;
    }
    int r = ::poll(&p, 1, std::max(timeoutMs, 0));
    // A signal is no failure: the caller can simply call again.
    if (r < 0)
        return errno == EINTR;
    if (r == 0)
        return true;

    if (connecting_) {
        connecting_ = false;
        const int error = PendingSocketError(fd_);
        if (error == 0) {
            connected_ = true;
            NoteSocketConnected(fd_);
        }
        // OnConnect may close or replace the handle, hence the comparison below. Through a proxy
        // the dialogue is normally still running here, and OnSend comes later from OnTunnelReady.
        const int fd = fd_;
        OnConnect(error);
        if (error == 0 && fd_ == fd && dialogue_.Operation() == PROXYOP_NONE)
            OnSend(0); // writable once the connection stands
        return fd_ >= 0 && error == 0;
    }
    if (listening_) {
        OnAccept(0);
        return fd_ >= 0;
    }
    // Input is handled before a hang-up, so bytes that arrived ahead of the close can still be
    // read.
    if (p.revents & POLLIN) {
        char probe;
        // Peeking at one byte tells data from the end of the stream without taking anything from
        // the reader.
        ssize_t n = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) {
            readArmed_ = false; // until the next receive, as one notification per read
            OnReceive(0);
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            closeSeen_ = true;
            OnClose(n == 0 ? 0 : errno);
            return false;
        }
    } else if (p.revents & (POLLHUP | POLLERR)) {
        closeSeen_ = true;
        OnClose(PendingSocketError(fd_));
        return false;
    }
    // OnReceive may have closed the socket. writeArmed_ is cleared before OnSend, so a Send inside
    // it that finds the buffer full can arm it again.
    if (fd_ >= 0 && (p.revents & POLLOUT) && writeArmed_) {
        writeArmed_ = false;
        OnSend(0);
    }
    return fd_ >= 0;
}

// --- CProxyConnectSocket ---

void CProxyConnectSocket::OnSend(int error) {
    CProxySocket::OnSend(error);
}

void CProxyConnectSocket::OnConnect(int error) {
    CProxySocket::OnConnect(error);
    if (error != 0) {
        failed_ = true;
        return;
    }
    if (GetProxyData().nProxyType == PROXY_NONE)
        ready_ = true; // a direct connection stands as soon as it is made
}

void CProxyConnectSocket::OnTunnelReady() {
    ready_ = true;
    CProxySocket::OnTunnelReady();
}

void CProxyConnectSocket::OnProxyFailed(int) {
    // The socket is already closed by now; the flag ends the loop in ConnectThroughProxy.
    failed_ = true;
}

std::uint64_t CProxyConnectSocket::Now() const {
    if (ticks_)
        return ticks_();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

bool CProxyConnectSocket::ConnectThroughProxy(const std::string& host, std::uint16_t port,
                                              int proxyType, const std::string& proxyHost,
                                              std::uint16_t proxyPort, const std::string* user,
                                              const std::string& password, int timeoutSec,
                                              int /*reserved*/) {
    switch (proxyType) {
    case PROXY_NONE:
        SetProxy(PROXY_NONE);
        break;
    case PROXY_SOCKS4:
    case PROXY_SOCKS4A:
        SetProxy(proxyType, proxyHost, proxyPort);
        break;
    case PROXY_SOCKS5:
    case PROXY_HTTP:
        // A null user means no logon, and the password is ignored; an empty but present user still
        // turns the logon on. The SOCKS4 types take neither.
        if (user)
            SetProxy(proxyType, proxyHost, proxyPort, *user, password);
        else
            SetProxy(proxyType, proxyHost, proxyPort);
        break;
    default:
        return false;
    }
    // Create would keep an open handle, so the old one is closed to start on a new socket. Close
    // leaves the proxy settings made above.
    Close();
    if (!Create())
        return false;
    ready_ = false;
    failed_ = false;
    // Only the outcome below counts; a connect that fails at once shows as no success.
    if (!Connect(host, port))
        failed_ = true;

    constexpr int kSliceMs = 50;
    // Widening before the multiplication avoids int overflow, and negative seconds count as 0.
    // With 0 the deadline check comes before the first PumpEvents, so the call returns false.
    const std::uint64_t timeoutMs = static_cast<std::uint64_t>(std::max(timeoutSec, 0)) * 1000;
    std::uint64_t deadline = Now() + timeoutMs;
    for (;;) {
        // The pump runs first in each round, and a quit wins even over a tunnel that has just
        // become ready.
        if (pump_) {
            const ProxyPumpResult r = pump_();
            if (r.quit) {
                Close();
                return false;
            }
            if (r.dispatched > 0)
                deadline = Now() + timeoutMs;
        }
        // Tested before the deadline, so a tunnel completed in the last slice still counts. The
        // socket stays open for Detach.
        if (ready_)
            return true;
        // A negative handle covers a callback that closed the socket without setting a flag.
        if (failed_ || GetSocket() < 0) {
            Close();
            return false;
        }
        const std::uint64_t now = Now();
        if (now >= deadline) {
            Close();
            return false;
        }
        // Above zero, as the deadline was just checked. With 900 ms left the wait is 50 ms, with
        // 20 ms left it is 20, so neither the pump nor the deadline is held up by a long poll.
        const std::uint64_t left = deadline - now;
        PumpEvents(static_cast<int>(std::min<std::uint64_t>(left, kSliceMs)));
    }
}
