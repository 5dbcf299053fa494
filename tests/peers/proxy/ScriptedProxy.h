// A scripted proxy for tests: it listens on loopback, reads the client's
// proxy requests, answers exactly the bytes a test gives (refusals, split
// replies, silence, a close) and may then relay the tunnel to a loopback port.
// Also a loopback echo server to relay to. Plain blocking sockets and threads.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peers {

// A listening loopback socket on an ephemeral port; -1 on failure.
inline int ListenLoopback(std::uint16_t* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

// Waits until fd is readable or `stop` is set; false when stopped.
inline bool WaitReadable(int fd, const std::atomic<bool>& stop) {
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, 50);
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
    return false;
}

// Reads exactly n bytes; false on close, error or stop.
inline bool ReadExact(int fd, std::size_t n, std::string& out, const std::atomic<bool>& stop) {
    while (n > 0) {
        if (!WaitReadable(fd, stop))
            return false;
        char buf[512];
        ssize_t got = ::recv(fd, buf, std::min(n, sizeof buf), 0);
        if (got <= 0)
            return false;
        out.append(buf, static_cast<std::size_t>(got));
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

inline bool ReadUntilZero(int fd, std::string& out, const std::atomic<bool>& stop) {
    do {
        if (!ReadExact(fd, 1, out, stop))
            return false;
    } while (out.back() != '\0');
    return true;
}

inline bool SendAll(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// Copies both ways between a and b until one side closes or `stop` is set.
inline void Relay(int a, int b, const std::atomic<bool>& stop) {
    while (!stop) {
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        int r = ::poll(p, 2, 50);
        if (r < 0 && errno != EINTR)
            return;
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
            if (n <= 0 || !SendAll(p[1 - i].fd, std::string(buf, static_cast<std::size_t>(n))))
                return;
        }
    }
}

inline int ConnectLoopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Base of the two servers: one thread accepts, one thread per connection.
class LoopbackServer {
public:
    LoopbackServer() = default;
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    virtual ~LoopbackServer() { Stop(); }

    bool Start() {
        listen_ = ListenLoopback(&port_);
        if (listen_ < 0)
            return false;
        acceptor_ = std::thread([this] { AcceptLoop(); });
        return true;
    }

    void Stop() {
        stop_ = true;
        if (acceptor_.joinable())
            acceptor_.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& t : threads)
            t.join();
        if (listen_ >= 0)
            ::close(listen_);
        listen_ = -1;
    }

    std::uint16_t Port() const { return port_; }

    // Waits until n connections have ended (generous time-out; false when it ran out).
    bool WaitFinished(int n, int timeoutMs = 20000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return finished_ >= n; });
    }

protected:
    virtual void Serve(int fd) = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable cv_;

private:
    void AcceptLoop() {
        while (WaitReadable(listen_, stop_)) {
            int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::lock_guard<std::mutex> lock(mutex_);
            threads_.emplace_back([this, fd] {
                Serve(fd);
                ::close(fd);
                std::lock_guard<std::mutex> l(mutex_);
                ++finished_;
                cv_.notify_all();
            });
        }
    }

    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> threads_;
    int finished_ = 0;
};

class EchoServer : public LoopbackServer {
public:
    ~EchoServer() override { Stop(); }

protected:
    void Serve(int fd) override {
        while (WaitReadable(fd, stop_)) {
            char buf[4096];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0 || !SendAll(fd, std::string(buf, static_cast<std::size_t>(n))))
                return;
        }
    }
};

// One step of the proxy's side of a dialogue.
struct ProxyStep {
    enum Op {
        ReadSocks4,        // VN CD port address userid NUL [name NUL]
        ReadSocks5Methods, // VER NMETHODS methods
        ReadSocks5Logon,   // VER ULEN user PLEN password
        ReadSocks5Request, // VER CMD RSV ATYP address port
        ReadHttpHeader,    // up to and with the blank line
        Send,              // `bytes`
        Pause,             // `ms` milliseconds
        Silence,           // read nothing, answer nothing, until the client goes
        Close,             // end the connection
        RelayToTarget,     // splice the connection to the target port
    };
    Op op;
    std::string bytes;
    int ms = 0;
};

class ScriptedProxy : public LoopbackServer {
public:
    // Every connection runs the same steps; the tunnel relays to targetPort.
    ScriptedProxy(std::vector<ProxyStep> steps, std::uint16_t targetPort = 0)
        : steps_(std::move(steps)), target_(targetPort) {}
    ~ScriptedProxy() override { Stop(); }

    // The requests read so far, one string per Read step, over all connections.
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

protected:
    void Serve(int fd) override {
        for (const auto& step : steps_) {
            std::string got;
            bool ok = true;
            switch (step.op) {
            case ProxyStep::ReadSocks4:
                ok = ReadExact(fd, 8, got, stop_) && ReadUntilZero(fd, got, stop_);
                if (ok && got[4] == 0 && got[5] == 0 && got[6] == 0 && got[7] != 0)
                    ok = ReadUntilZero(fd, got, stop_);
                break;
            case ProxyStep::ReadSocks5Methods:
                ok = ReadExact(fd, 2, got, stop_) &&
                     ReadExact(fd, static_cast<unsigned char>(got[1]), got, stop_);
                break;
            case ProxyStep::ReadSocks5Logon:
                ok = ReadExact(fd, 2, got, stop_) &&
                     ReadExact(fd, static_cast<unsigned char>(got[1]) + 1u, got, stop_) &&
                     ReadExact(fd, static_cast<unsigned char>(got.back()), got, stop_);
                break;
            case ProxyStep::ReadSocks5Request:
                ok = ReadExact(fd, 5, got, stop_);
                if (ok) {
                    const auto atyp = static_cast<unsigned char>(got[3]);
                    std::size_t rest = atyp == 1   ? 3 + 2
                                       : atyp == 4 ? 15 + 2
                                                   : static_cast<unsigned char>(got[4]) + 2u;
                    ok = ReadExact(fd, rest, got, stop_);
                }
                break;
            case ProxyStep::ReadHttpHeader:
                while ((ok = ReadExact(fd, 1, got, stop_)) &&
                       (got.size() < 4 || got.compare(got.size() - 4, 4, "\r\n\r\n") != 0)) {
                }
                break;
            case ProxyStep::Send:
                ok = SendAll(fd, step.bytes);
                break;
            case ProxyStep::Pause:
                std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
                break;
            case ProxyStep::Silence:
                while (WaitReadable(fd, stop_)) {
                    char c;
                    if (::recv(fd, &c, 1, MSG_PEEK) <= 0)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                return;
            case ProxyStep::Close:
                return;
            case ProxyStep::RelayToTarget: {
                int target = ConnectLoopback(target_);
                if (target >= 0) {
                    Relay(fd, target, stop_);
                    ::close(target);
                }
                return;
            }
            }
            if (step.op <= ProxyStep::ReadHttpHeader) {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(got);
            }
            if (!ok)
                return;
        }
    }

private:
    std::vector<ProxyStep> steps_;
    std::uint16_t target_;
    std::vector<std::string> requests_;
};

} // namespace peers
