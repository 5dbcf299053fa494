/*
 * A reader thread turns the bytes of one accepted socket into a greeting, a capped raw copy and
 * decoded messages, while test threads wait for them and send from threads of their own. The
 * listener hands out connections that read nothing until Start is called. What the reader produces
 * is guarded by m_cs and announced through m_cv; replies and notifications are serialised by
 * m_csSend. An eventfd interrupts the reader's endless poll whenever it has to stop, pause or
 * resume.
 */
#include "wire/QbrPeer.h"

#include "base/QbrEndian.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxGreeting = 1024;
// What a connection keeps of the client's raw bytes; the rest is counted only.
constexpr size_t kMaxRawKept = 1 << 20;

} // namespace

CQbrPeerConnection::CQbrPeerConnection(int fd, const QbrPeerOptions& options)
    : m_fd(fd), m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_options(options) {}

CQbrPeerConnection::~CQbrPeerConnection() {
    // The flag is set before the wake, so the reader finds it when poll returns. The descriptors
    // are closed only after the join: the reader still polls both, and a closed number could be
    // reused elsewhere in the process.
    m_bStop = true;
    Wake();
    if (m_reader.joinable()) {
        m_reader.join();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
    }
}

void CQbrPeerConnection::Wake() {
    const uint64_t one = 1;
    // An eventfd adds up what is written, so several wakes before the next read merge into one.
    // The result can be ignored: a write refused because the counter is full leaves the descriptor
    // readable anyway.
    [[maybe_unused]] const ssize_t w = ::write(m_wakeFd, &one, sizeof one);
}

void CQbrPeerConnection::Start(bool expectGreeting, Handler handler) {
    {
        std::lock_guard<std::mutex> lock(m_cs);
        m_bExpectGreeting = expectGreeting;
        m_bGreetingDone = !expectGreeting;
    }
    m_handler = std::move(handler);
    // Copied before the thread exists, so changes made through Options() do not race with the
    // reader. Only the key's pointer is copied; its bytes must outlive the reader.
    m_readOptions = m_options;
    m_reader = std::thread(&CQbrPeerConnection::ReaderMain, this);
}

void CQbrPeerConnection::ReaderMain() {
    CQbrReceiver receiver(m_readOptions.maxFragment);
    std::vector<uint8_t> block(4096);
    std::vector<QbrRecvEvent> events;
    while (!m_bStop.load()) {
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_fd, POLLIN, 0}};
        // While paused only the eventfd is polled. Were the socket included, its unread data would
        // make poll return at once and the loop would spin.
        const int n = ::poll(fds, m_bPaused.load() ? 1 : 2, -1);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // The read resets the counter, without which poll would keep returning at once. The loop
        // then restarts so that the stop and pause flags are looked at before the socket.
        if (fds[0].revents != 0) {
            uint64_t drained = 0;
            [[maybe_unused]] const ssize_t r = ::read(m_wakeFd, &drained, sizeof drained);
            continue;
        }
        if (m_bPaused.load() || fds[1].revents == 0) {
            continue;
        }
        // A blocking recv could hold the thread where Wake cannot reach it, so readiness that
        // proves false just leads back to poll.
        const ssize_t got = ::recv(m_fd, block.data(), block.size(), MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        m_nBytes += static_cast<uint64_t>(got);
        const uint8_t* data = block.data();
        size_t left = static_cast<size_t>(got);
        {
            std::lock_guard<std::mutex> lock(m_cs);
            // TCP may split or join the greeting with what follows, so it is taken byte by byte.
            // With a length word of 10 it ends at 14 bytes; if the first block held 20, the other
            // 6 go on to the receiver. A length of 0 ends it after the word itself.
            while (!m_bGreetingDone && left > 0) {
                m_greeting.push_back(*data++);
                --left;
                if (m_greeting.size() >= 4) {
                    const size_t want = QbrLoadU32(m_greeting.data());
                    if (want > kMaxGreeting) {
                        ++m_nErrors;
                        m_bGreetingDone = true;
                    } else if (m_greeting.size() == 4 + want) {
                        m_bGreetingDone = true;
                    }
                }
            }
            if (m_bGreetingDone) {
                m_cv.notify_all();
            }
            // The inner min keeps the unsigned subtraction from wrapping. With 1048000 bytes kept
            // and 4096 new ones, 576 are stored; the receiver below is still fed all 4096.
            const size_t keep = std::min(left, kMaxRawKept - std::min(kMaxRawKept, m_raw.size()));
            m_raw.insert(m_raw.end(), data, data + keep);
        }
        if (left == 0) {
            continue;
        }
        QbrRecvContext context;
        context.hSocket = m_fd;
        context.pKey = m_readOptions.key;
        context.nKeyBits = m_readOptions.keyBits;
        events.clear();
        const bool fed = receiver.Feed(data, left, context, events);
        // Events are handed on before the result of Feed is checked. The handler runs without m_cs
        // held, so it may reply or call the waiting methods' siblings that lock it, but it must
        // not destroy the connection: the destructor would join the thread it is running on.
        for (QbrRecvEvent& e : events) {
            if (m_handler) {
                m_handler(*this, e);
            } else {
                std::lock_guard<std::mutex> lock(m_cs);
                m_messages.push_back(std::move(e));
                m_cv.notify_all();
            }
        }
        if (!fed) {
            // A refused length or frame leaves the stream out of step: nothing after it
            // can be read, so the connection ends.
            ++m_nErrors;
            ::shutdown(m_fd, SHUT_RDWR);
            break;
        }
    }
    // Every way out of the loop ends here, so waiters are released after a stop, an error or a
    // close by the client. The flag says that the reader has ended; the descriptor stays open
    // until the destructor.
    std::lock_guard<std::mutex> lock(m_cs);
    m_bClosed = true;
    m_cv.notify_all();
}

std::vector<uint8_t> CQbrPeerConnection::GetReceivedBytes() {
    std::lock_guard<std::mutex> lock(m_cs);
    return m_raw;
}

bool CQbrPeerConnection::WaitGreeting(std::vector<uint8_t>& bytes, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_cs);
    const bool done = m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [this] { return m_bGreetingDone || m_bClosed; });
    bytes = m_greeting;
    // False on time-out, on a close before the greeting was complete, and at once when Start
    // expected none. The bytes gathered so far are copied out in each case.
    return done && m_bGreetingDone && m_bExpectGreeting;
}

bool CQbrPeerConnection::WaitMessage(QbrRecvEvent& out, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_cs);
    m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                  [this] { return !m_messages.empty() || m_bClosed; });
    // The queue decides, not the result of the wait, so messages that came before the close can
    // still be fetched after it.
    if (m_messages.empty()) {
        return false;
    }
    out = std::move(m_messages.front());
    m_messages.pop_front();
    return true;
}

bool CQbrPeerConnection::WaitClosed(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_cs);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_bClosed; });
}

std::vector<std::vector<uint8_t>> CQbrPeerConnection::BuildFrames(uint32_t kind, int32_t msgId,
                                                                  uint32_t code, const void* body,
                                                                  size_t n) {
    QBR_MESSAGE_HEAD head;
    head.nCode = code;
    CByteBuffer chunks;
    std::vector<std::vector<uint8_t>> frames;
    if (!QbrEncodeMessage(head, body, static_cast<uint32_t>(n), m_options.key, m_options.keyBits,
                          m_options.cipher, m_options.compress, m_options.maxFragment, chunks)) {
        return frames;
    }
    // The send callback only collects copies, so nothing reaches the socket here and a test can
    // alter, reorder or hold back frames. Serials come from one counter shared by replies and
    // notifications.
    QbrSendFragments(
        chunks, kind, msgId, false, m_options.crc, [this] { return ++m_nNextSerial; },
        [&frames](const CByteBuffer& f) {
            frames.emplace_back(f.At(0), f.At(0) + f.GetSize());
            return true;
        });
    return frames;
}

bool CQbrPeerConnection::Reply(int32_t msgId, uint32_t code, const void* body, size_t n) {
    // Held while building and sending, so frames of two messages do not mix and their serials go
    // out in rising order. SendBytes takes no lock itself.
    std::lock_guard<std::mutex> lock(m_csSend);
    for (const auto& f : BuildFrames(QBR_PACKET_REPLY, msgId, code, body, n)) {
        if (!SendBytes(f)) {
            return false;
        }
    }
    return true;
}

bool CQbrPeerConnection::Notify(uint32_t code, const void* body, size_t n) {
    std::lock_guard<std::mutex> lock(m_csSend);
    for (const auto& f : BuildFrames(QBR_PACKET_MESSAGE, NextMessageId(), code, body, n)) {
        if (!SendBytes(f)) {
            return false;
        }
    }
    return true;
}

bool CQbrPeerConnection::SendBytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        // The kernel may accept only part: of 10000 bytes, 6000 may go first and the loop sends
        // the other 4000. MSG_NOSIGNAL turns a closed peer into an error return instead of a
        // SIGPIPE that would end the process.
        const ssize_t sent = ::send(m_fd, p, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        p += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}

void CQbrPeerConnection::PauseReading() {
    // Set before the wake, or the reader could go round with the old value and poll the socket
    // again. A block it has already received is still processed.
    m_bPaused = true;
    Wake();
}

void CQbrPeerConnection::ResumeReading() {
    m_bPaused = false;
    Wake();
}

void CQbrPeerConnection::Close() {
    ::shutdown(m_fd, SHUT_RDWR);
    Wake();
}

CQbrPeerServer::~CQbrPeerServer() {
    Stop();
}

bool CQbrPeerConnection::IsClosed() {
    std::lock_guard<std::mutex> lock(m_cs);
    return m_bClosed;
}

bool CQbrPeerServer::Listen(const char* host, int port) {
    Stop();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        return false;
    }
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host, &address.sin_addr) != 1 ||
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_fd, 128) != 0) {
        Stop();
        return false;
    }
    // With port 0 the system picks the port at bind, so the real one is read back here.
    socklen_t len = sizeof address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &len);
    m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    m_nPort = ntohs(address.sin_port);
    return true;
}

std::unique_ptr<CQbrPeerConnection> CQbrPeerServer::Accept(int timeoutMs,
                                                           const QbrPeerOptions& options) {
    if (m_fd < 0) {
        return nullptr;
    }
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) {
        return nullptr;
    }
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE) {
            // Out of descriptors: the waiting client is turned away with the spare one,
            // so the listener is not left readable (a busy loop).
            if (m_spareFd >= 0) {
                ::close(m_spareFd);
                m_spareFd = -1;
                const int turned = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (turned >= 0) {
                    ::close(turned);
                }
                m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            }
            // With no spare the client cannot be taken off the queue. A poll on no descriptors
            // simply sleeps for the time-out, which slows down a caller that accepts in a loop.
            if (m_spareFd < 0) {
                ::poll(nullptr, 0, timeoutMs);
            }
        }
        return nullptr;
    }
    // Replies of several frames go out at once, not held back for acknowledgements.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return std::make_unique<CQbrPeerConnection>(fd, options);
}

void CQbrPeerServer::Stop() {
    // Resetting to -1 makes repeated calls harmless: Listen, its failure path and the destructor
    // all come through here. Connections already accepted own their sockets and are not affected.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_spareFd >= 0) {
        ::close(m_spareFd);
        m_spareFd = -1;
    }
    m_nPort = 0;
}
