/*
 * Runs one TCP connection of the message socket: it connects or takes over a socket, frames and
 * sends messages, and reads on a worker thread that hands on whatever arrives. Open and Attach
 * both end in Start, which publishes a Connection, adds the peer, greets or awaits the hello, and
 * launches the worker. Received bytes go through the peer's receiver, whose events become either a
 * reply for the sender waiting in SendQbrMessage or records posted to the notify targets. Senders
 * and the worker share the Connection, the peer and its reply slot; Close stops the worker, joins
 * it and gives pending senders time to leave.
 */
#include "base/QbrSocket.h"

#include "base/Utilities.h"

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

#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

// One connection, from Start to Close. Senders and the worker hold it by shared pointer,
// so nothing of it (the socket handle included) goes away while one of them still runs.
struct CQbrSocket::Connection {
    // Owned by the connection: shut down in CloseLocked but closed only in the destructor, so the
    // descriptor number cannot be reused while a sender still polls or writes it.
    int fd = -1;
    // Written once by Close and never drained: wakes the worker's poll and any SendAll.
    int stopFd = -1;
    // Counterpart of stopFd for code that waits on events instead of descriptors, namely WaitHello
    // and SendQbrMessage.
    krel::SyncEvent stopEvent{true, false};
    // Set by the worker once its socket is non-blocking and it is about to poll.
    krel::SyncEvent readyEvent{true, false};
    // Set last by the worker, so a start that fails early ends WaitThreadReady at once instead of
    // after its full timeout.
    krel::SyncEvent exitedEvent{true, false};
    // Set by the worker once the peer closed or the stream failed: no reply can come.
    krel::SyncEvent lostEvent{true, false};
    std::atomic<bool> stopping{false};
    // Stays set for the rest of this connection; SendQbrMessage refuses new messages once it sees
    // it.
    std::atomic<bool> lost{false};
    // A frame went out only in part: the peer can no longer find the frame boundaries.
    std::atomic<bool> outOfStep{false};
    // Held for a whole message, so the fragments of two senders do not interleave on the stream.
    std::mutex sendMutex;
    std::thread worker;
    // Lets Close recognise a call from the worker, which must not join itself. The default id
    // matches no running thread, so a Close before the worker starts takes the ordinary path.
    std::atomic<std::thread::id> workerId{};

    // Ends every wait for the peer; the worker goes on until Stop.
    void MarkLost() {
        // The flag goes first, so a sender woken by the event already finds it set.
        lost = true;
        lostEvent.Set();
    }

    // Wakes the worker, every SendAll and every waiting sender.
    void Stop() {
        // Set before the wake-ups, so whoever they wake and then checks the flag sees the stop.
        stopping = true;
        stopEvent.Set();
        if (stopFd >= 0) {
            // An eventfd takes an eight-byte integer, hence the fixed width. The result can be
            // ignored: the counter only has to be non-zero for poll to report it readable.
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t w = ::write(stopFd, &one, sizeof one);
        }
    }

    // Runs when the last holder lets go. CloseLocked has joined the worker before it drops m_conn,
    // because destroying a joinable std::thread would end the process.
    ~Connection() {
        if (fd >= 0) {
            ::close(fd);
        }
        if (stopFd >= 0) {
            ::close(stopFd);
        }
    }
};

namespace {

// Bounds one round of reading, so a peer that sends without pause cannot keep the worker from
// polling the stop descriptor. Bytes left over make poll report the socket again.
constexpr int kMaxBlocksPerNotification = 64;
constexpr uint32_t kReadyTimeoutMs = 5000;
// Longest wait for room in the send buffer without progress; each wait starts afresh, so a slow
// but moving transfer may take longer in total.
constexpr int kWritableWaitMs = 1000;
// Upper limit of the time a close spends waiting for senders to leave.
constexpr auto kPendingDrain = std::chrono::seconds(3);

// Changes only O_NONBLOCK and keeps the other status flags; the second system call is skipped when
// the mode is already right.
bool SetBlocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        return false;
    }
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

} // namespace

// Opens nothing; it only stores the settings and forces the fragment size into 1 to
// QBR_MAX_FRAGMENT_DATA, so 0 or -5 becomes 1. The key is kept as a pointer and must stay valid
// while messages are coded with it.
CQbrSocket::CQbrSocket(const uint8_t* key, int keyBits, uint32_t cipherFlags,
                       uint32_t compressFlags, bool alwaysCrc, int maxFragment)
    : m_pKey(key), m_nKeyBits(keyBits), m_dwCipherFlags(cipherFlags),
      m_dwCompressFlags(compressFlags), m_bAlwaysCrc(alwaysCrc),
      m_nMaxFragment(maxFragment < 1                       ? 1
                     : maxFragment > QBR_MAX_FRAGMENT_DATA ? QBR_MAX_FRAGMENT_DATA
                                                           : maxFragment) {}

CQbrSocket::~CQbrSocket() {
    Close();
}

// One counter serves all the sockets of the process and the first id is 1; CloseLocked uses 0 for
// no connection.
uint32_t CQbrSocket::NextConnectionSerial() {
    static std::atomic<uint32_t> serial{0};
    return ++serial;
}

// A null host counts as empty, so (nullptr, 0) gives ":0", the key OnReceive tries before falling
// back to the first peer.
std::string CQbrSocket::MakePeerKey(const char* host, int port) {
    return std::string(host != nullptr ? host : "") + ":" + std::to_string(port);
}

// Hands out a counted reference taken under the lock, so the caller may go on using the connection
// after a close has reset m_conn.
std::shared_ptr<CQbrSocket::Connection> CQbrSocket::CurrentConnection() const {
    std::lock_guard<std::mutex> lock(m_csConnection);
    return m_conn;
}

// Copies the four settings under one lock, so a message is never coded with the key of one
// SetCodec call and the flags of another.
CQbrSocket::CodecSettings CQbrSocket::GetCodec() const {
    std::lock_guard<std::mutex> lock(m_csCodec);
    return CodecSettings{m_pKey, m_nKeyBits, m_dwCipherFlags, m_dwCompressFlags};
}

// ---- opening and closing -----------------------------------------------------------

bool CQbrSocket::Open(const char* host, int port, int connectTimeoutSec,
                      krel::MessageTarget notifyWnd, krel::MessageTarget notifyThreadId,
                      bool waitHello, const void* helloData, uint32_t helloLen,
                      uint32_t helloTimeoutMs, int reserved) {
    // Held until Start returns, including the connect and the wait for the hello, so opens and
    // closes from other threads take turns. The mutex is not recursive, which is why the steps
    // below use CloseLocked and not Close.
    std::lock_guard<std::mutex> lock(m_csLifecycle);
    CloseLocked();
    const int fd = CreateSocket(reserved);
    if (fd < 0) {
        SetQbrSocketError(errno);
        return false;
    }
    return Start(fd, notifyWnd, notifyThreadId, waitHello, helloData, helloLen, helloTimeoutMs,
                 host, port, connectTimeoutSec, false);
}

// Takes over a connected socket. A valid handle belongs to this object from here on, and is closed
// even if Start fails. A negative handle is refused, but only after the previous connection has
// been closed.
bool CQbrSocket::Attach(int socket, krel::MessageTarget notifyWnd,
                        krel::MessageTarget notifyThreadId, bool waitHello, const void* helloData,
                        uint32_t helloLen, uint32_t helloTimeoutMs, const char* host, int port,
                        int connectTimeoutSec) {
    std::lock_guard<std::mutex> lock(m_csLifecycle);
    CloseLocked();
    if (socket < 0) {
        return false;
    }
    return Start(socket, notifyWnd, notifyThreadId, waitHello, helloData, helloLen, helloTimeoutMs,
                 host, port, connectTimeoutSec, true);
}

// The order matters: the connection is published first so a failure can be undone by CloseLocked,
// and the peer is added before the worker runs so the first bytes find a receiver. The caller must
// hold m_csLifecycle.
bool CQbrSocket::Start(int socket, krel::MessageTarget notifyWnd,
                       krel::MessageTarget notifyThreadId, bool waitHello, const void* helloData,
                       uint32_t helloLen, uint32_t helloTimeoutMs, const char* host, int port,
                       int connectTimeoutSec, bool skipConnect) {
    m_hNotifyWnd = notifyWnd;
    m_dwNotifyThreadId = notifyThreadId;
    m_bWaitHello = waitHello;
    auto conn = std::make_shared<Connection>();
    conn->fd = socket;
    conn->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Counted per connection: OnReceive recognises the hello by the read counter being 1, so it
    // must start from zero before the worker does.
    m_nBytesReceived = 0;
    m_nReadEvents = 0;
    m_hSocket = socket;
    m_nConnectionId = NextConnectionSerial();
    {
        std::lock_guard<std::mutex> lock(m_csConnection);
        m_conn = conn;
    }
    // Tears down through the normal close path, which also joins a worker already started. The
    // error is saved around it because the close may overwrite it.
    auto fail = [this] {
        const int error = GetQbrSocketError();
        CloseLocked();
        SetQbrSocketError(error);
        return false;
    };
    // Tested only after m_conn is set, so that the failure path finds the connection and releases
    // the socket.
    if (conn->stopFd < 0) {
        SetQbrSocketError(errno);
        return fail();
    }
    if (!ConnectSocket(socket, host, port, connectTimeoutSec, skipConnect)) {
        return fail();
    }
    NoteSocketConnected(socket);
    // The fragments of a message go out at once instead of waiting for acknowledgements.
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (!AddPeer(host, port)) {
        return fail();
    }
    // Just one side greets: with waitHello the hello data are not sent and the peer is expected to
    // speak first.
    if (!waitHello && !SendRaw(*conn, helloData, helloLen)) {
        SetQbrSocketError(EPIPE);
        return fail();
    }
    try {
        // The thread receives its own reference to the connection, but this object only as a plain
        // pointer, so the object must outlive the thread; the join in CloseLocked ensures that.
        conn->worker = std::thread(&CQbrSocket::WorkerEntry, this, conn);
    } catch (const std::system_error&) {
        SetQbrSocketError(EAGAIN);
        return fail();
    }
    if (!WaitThreadReady(*conn)) {
        SetQbrSocketError(EAGAIN);
        return fail();
    }
    // Comes after the worker is ready, since it is the worker that reads the hello and signals it.
    if (waitHello && !WaitHello(helloTimeoutMs, host, port)) {
        SetQbrSocketError(ETIMEDOUT);
        return fail();
    }
    return true;
}

void CQbrSocket::Close() {
    // The reference is taken before the lifecycle lock. The worker must not wait for that lock:
    // another thread may hold it in CloseLocked while joining this very worker.
    std::shared_ptr<Connection> conn = CurrentConnection();
    if (conn && conn->workerId.load() == std::this_thread::get_id()) {
        // From the worker itself (a subclass's handler): it stops and wakes the senders;
        // the owner's next Close, or the destructor, releases the rest.
        conn->Stop();
        return;
    }
    std::lock_guard<std::mutex> lifecycle(m_csLifecycle);
    CloseLocked();
}

// Also works without a connection, when it only clears out the peers. The caller must hold
// m_csLifecycle.
void CQbrSocket::CloseLocked() {
    std::shared_ptr<Connection> conn = CurrentConnection();
    if (conn) {
        // Must come before the join, because the worker polls without a timeout and leaves only
        // when stopFd becomes readable.
        conn->Stop();
        if (conn->worker.joinable()) {
            conn->worker.join();
        }
        if (conn->fd >= 0) {
            ::shutdown(conn->fd, SHUT_RDWR);
            // The entry goes while this connection still owns the descriptor, so the number cannot
            // yet belong to another socket.
            ForgetSocket(conn->fd);
        }
        // Cleared only after the join, so the worker can no longer count bytes or post events with
        // these values.
        m_hSocket = -1;
        m_nConnectionId = 0;
        m_nBytesReceived = 0;
        m_nReadEvents = 0;
        std::lock_guard<std::mutex> lock(m_csConnection);
        m_conn.reset();
    }
    // From here SendQbrMessage turns away callers that find one of these peers, so the count
    // awaited below is not fed by new sends through them.
    MarkPeersClosing();
    // Senders were woken above; give them time to leave before the peers go. Whoever is
    // still inside keeps its own reference, so nothing is freed under it.
    const auto deadline = std::chrono::steady_clock::now() + kPendingDrain;
    while (m_nPendingRequests.load() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    RemoveAllPeers();
}

// IPv4 stream socket, closed on exec so child programs do not inherit it. The parameter is ignored
// here.
int CQbrSocket::CreateSocket(int) {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

// Connects in non-blocking mode so the wait can be limited. With skip, as for an attached socket,
// nothing is touched, not even the blocking mode.
bool CQbrSocket::ConnectSocket(int socket, const char* host, int port, int timeoutSec, bool skip) {
    if (skip) {
        return true;
    }
    sockaddr_in address{};
    if (!MakeSockAddr(host, port, &address)) {
        return false; // the socket error is EINVAL
    }
    if (!SetBlocking(socket, false)) {
        SetQbrSocketError(errno);
        return false;
    }
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect; a connect that succeeds at
        // once skips the wait altogether.
        if (errno != EINPROGRESS) {
            SetQbrSocketError(errno);
            return false;
        }
        pollfd p{socket, POLLOUT, 0};
        // Zero or a negative timeout waits without limit; 5 seconds becomes 5000 ms.
        const int waitMs = timeoutSec > 0 ? timeoutSec * 1000 : -1;
        int ready = 0;
        do {
            ready = ::poll(&p, 1, waitMs);
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) {
            SetQbrSocketError(ready == 0 ? ETIMEDOUT : errno);
            return false;
        }
        // Writable also means refused: the outcome is in SO_ERROR.
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
            SetQbrSocketError(error != 0 ? error : errno);
            return false;
        }
    }
    // Blocking until the worker takes over, so the greeting goes out whole.
    if (!SetBlocking(socket, true)) {
        SetQbrSocketError(errno);
        return false;
    }
    return true;
}

// Works only on the handle it is given and changes no member, so it needs none of the locks.
bool CQbrSocket::Bind(int socket, const char* host, int port) {
    sockaddr_in address{};
    if (!MakeSockAddr(host, port, &address)) {
        return false;
    }
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        SetQbrSocketError(errno);
        return false;
    }
    return true;
}

// ---- peers -------------------------------------------------------------------------

void CQbrSocket::MarkPeersClosing() {
    std::lock_guard<std::mutex> lock(m_csPeers);
    for (auto& entry : m_peers) {
        ++entry.second->m_nClosing;
    }
}

// Drops only the map's references; a sender that already looked up its peer keeps it until it
// returns.
void CQbrSocket::RemoveAllPeers() {
    std::lock_guard<std::mutex> lock(m_csPeers);
    m_peers.clear();
}

// The key is built from the address as given, so adding the same host and port again replaces the
// earlier peer.
bool CQbrSocket::AddPeer(const char* host, int port) {
    auto peer = std::make_shared<CQbrPeer>(m_nMaxFragment);
    SetPeer(host, port, std::move(peer));
    return true;
}

std::shared_ptr<CQbrPeer> CQbrSocket::FindPeer(const char* host, int port, std::string* key) {
    const std::string k = MakePeerKey(host, port);
    std::lock_guard<std::mutex> lock(m_csPeers);
    auto it = m_peers.find(k);
    if (it == m_peers.end()) {
        return nullptr;
    }
    if (key != nullptr) {
        *key = it->first;
    }
    return it->second;
}

// Fallback when no peer matches the address asked for. Start adds a single peer, so a caller that
// names no host still reaches it.
std::shared_ptr<CQbrPeer> CQbrSocket::GetFirstPeer(std::string* key) {
    std::lock_guard<std::mutex> lock(m_csPeers);
    if (m_peers.empty()) {
        return nullptr;
    }
    if (key != nullptr) {
        *key = m_peers.begin()->first;
    }
    return m_peers.begin()->second;
}

void CQbrSocket::SetPeer(const char* host, int port, std::shared_ptr<CQbrPeer> peer) {
    std::lock_guard<std::mutex> lock(m_csPeers);
    m_peers[MakePeerKey(host, port)] = std::move(peer);
}

// ---- settings ----------------------------------------------------------------------

int CQbrSocket::GetSocket() const {
    return m_hSocket.load();
}

uint32_t CQbrSocket::GetConnectionId() const {
    return m_nConnectionId.load();
}

// Returns the id that was set before. The new one appears in the events and read contexts made
// afterwards.
uint32_t CQbrSocket::SetConnectionId(uint32_t id) {
    return m_nConnectionId.exchange(id);
}

// False when there is no connection at all, so false does not mean connected.
bool CQbrSocket::IsConnectionLost() const {
    std::shared_ptr<Connection> conn = CurrentConnection();
    return conn && conn->lost.load();
}

bool CQbrSocket::IsConnected() const {
    return IsSocketConnected(m_hSocket.load());
}

// Takes effect from the next message encoded and the next read notification; work in progress
// keeps the copy it took. Only the pointer to the key is stored.
bool CQbrSocket::SetCodec(const uint8_t* key, int keyBits, uint32_t cipherFlags,
                          uint32_t compressFlags) {
    std::lock_guard<std::mutex> lock(m_csCodec);
    m_pKey = key;
    m_nKeyBits = keyBits;
    m_dwCipherFlags = cipherFlags;
    m_dwCompressFlags = compressFlags;
    return true;
}

// ---- the worker --------------------------------------------------------------------

void CQbrSocket::WorkerEntry(std::shared_ptr<Connection> conn) {
    conn->workerId = std::this_thread::get_id();
    ThreadMain(*conn);
    conn->exitedEvent.Set();
}

// Index 0 is readyEvent; an early exit of the worker or the timeout both count as failure.
bool CQbrSocket::WaitThreadReady(Connection& conn) {
    return krel::WaitAnyEvent({&conn.readyEvent, &conn.exitedEvent}, kReadyTimeoutMs) == 0;
}

// Waits for the stop and for data together. After the peer has gone the thread stays alive but
// idle, so that CloseLocked always has one orderly way to end it.
void CQbrSocket::ThreadMain(Connection& conn) {
    if (!SetBlocking(conn.fd, false)) {
        return;
    }
    conn.readyEvent.Set();
    bool watching = true;
    for (;;) {
        pollfd fds[2] = {{conn.stopFd, POLLIN, 0}, {conn.fd, POLLIN, 0}};
        // Once watching is off only the stop descriptor is polled: a closed socket stays readable,
        // and polling it would make this loop spin.
        const int n = ::poll(fds, watching ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            conn.MarkLost();
            OnError(); // the worker cannot go on: the owner sees a lost connection
            break;
        }
        // The stop is looked at before the data, so bytes that arrive together with it are left
        // unread.
        if (fds[0].revents != 0) {
            break;
        }
        // Hang-ups and socket errors also reach OnReceive, where the read tells a close from a
        // failure.
        if (!watching || fds[1].revents == 0) {
            continue;
        }
        bool closed = false;
        bool failed = false;
        // The two conditions differ: a receiver error that leaves the stream usable is reported
        // here but the socket stays watched, while failed also ends the watching below.
        if (!OnReceive(conn, closed, failed) || failed) {
            OnError();
        }
        if (closed) {
            OnClose();
        }
        if (closed || failed || (fds[1].revents & POLLNVAL) != 0) {
            // The connection is over: one report, then only the stop is awaited.
            watching = false;
            conn.MarkLost();
        }
    }
}

bool CQbrSocket::OnReceive(Connection& conn, bool& closed, bool& failed) {
    const uint32_t notification = ++m_nReadEvents;
    std::shared_ptr<CQbrPeer> peer = FindPeer(nullptr, 0, nullptr);
    if (!peer) {
        peer = GetFirstPeer(nullptr);
    }
    // In wait-hello mode all that the first notification reads is the peer's hello. It is
    // signalled once read, so what the peer sends after its hello comes in a later one.
    const bool hello = notification == 1 && peer && m_bWaitHello.load();
    const bool ok = ReadBlocks(conn, peer.get(), hello, closed, failed);
    if (hello) {
        OnFirstData(*peer);
    }
    return ok;
}

// Reads until the socket is empty, closes or fails, or the block limit is reached. False means the
// receiver rejected data; a close or a socket error returns true and is told through closed and
// failed.
bool CQbrSocket::ReadBlocks(Connection& conn, CQbrPeer* peer, bool drop, bool& closed,
                            bool& failed) {
    const CodecSettings codec = GetCodec();
    QbrRecvContext context;
    context.hSocket = conn.fd;
    context.nConnectionId = m_nConnectionId.load();
    context.pKey = codec.key;
    context.nKeyBits = codec.keyBits;

    const size_t chunk = GetRecvChunkSize();
    // Scratch space for bytes that are thrown away; it stays empty when the peer's receiver
    // supplies the buffer.
    std::vector<uint8_t> block(peer != nullptr && !drop ? 0 : chunk);
    std::vector<QbrRecvEvent> events;
    for (int i = 0; i < kMaxBlocksPerNotification; ++i) {
        // Bytes for a peer are read straight into its receive buffer.
        const bool direct = peer != nullptr && !drop;
        uint8_t* into = direct ? peer->m_receiver.BeginFeed(chunk) : block.data();
        const long got = Recv(conn.fd, into, chunk);
        // BeginFeed must be matched by EndFeed or CancelFeed, so a read that brought nothing gives
        // its space back before the result is examined.
        if (got <= 0 && direct) {
            peer->m_receiver.CancelFeed();
        }
        if (got == 0) {
            closed = true;
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // EAGAIN is the usual way out: everything that had arrived has been read.
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                failed = true;
            }
            return true;
        }
        m_nBytesReceived += static_cast<uint64_t>(got);
        if (!direct) {
            continue; // nobody to take them, or the peer's hello
        }
        const size_t n = static_cast<size_t>(got);
        // True means the hook has used the bytes itself, so the receiver gives them up and never
        // frames them.
        if (OnRawData(*peer, into, n)) {
            peer->m_receiver.CancelFeed();
            continue;
        }
        events.clear();
        const bool ok = peer->m_receiver.EndFeed(n, context, events);
        // Handed on before ok is examined, so messages completed ahead of a bad packet still
        // arrive, and do so before the error event.
        for (QbrRecvEvent& event : events) {
            if (event.kind == QbrRecvEvent::Reply) {
                OnReply(*peer, event);
            } else {
                OnMessage(event);
            }
        }
        if (!ok) {
            // A stream that can no longer be framed is as good as closed.
            failed = peer->m_receiver.IsBroken();
            return false;
        }
    }
    return true;
}

// The default takes nothing, so the bytes go on to the receiver.
bool CQbrSocket::OnRawData(CQbrPeer&, const uint8_t*, size_t) {
    return false;
}

bool CQbrSocket::OnFirstData(CQbrPeer& peer) {
    if (!m_bWaitHello.load()) {
        return false;
    }
    peer.m_hHelloEvent.Set();
    return true;
}

// Needs the worker to be running. Stop and loss are waited for too, so a peer that hangs up ends
// the wait before the timeout; only index 1, the hello, is success.
bool CQbrSocket::WaitHello(uint32_t timeoutMs, const char* host, int port) {
    std::shared_ptr<Connection> conn = CurrentConnection();
    std::shared_ptr<CQbrPeer> peer = FindPeer(host, port, nullptr);
    if (!peer) {
        peer = GetFirstPeer(nullptr);
    }
    if (!conn || !peer) {
        return false;
    }
    const int hit =
        krel::WaitAnyEvent({&conn->stopEvent, &peer->m_hHelloEvent, &conn->lostEvent}, timeoutMs);
    peer->m_hHelloEvent.Reset();
    return hit == 1;
}

void CQbrSocket::OnMessage(QbrRecvEvent& event) {
    PostRecords(std::make_unique<QBR_SOCKET_INFO>(event.info),
                std::make_unique<QBR_MESSAGE>(std::move(event.message)));
}

// Id and message are stored under the lock before the event is set, so a woken sender finds both.
// There is one slot per peer: a reply nobody has taken is overwritten by the next.
void CQbrSocket::OnReply(CQbrPeer& peer, QbrRecvEvent& event) {
    std::lock_guard<std::mutex> lock(peer.m_csReply);
    peer.m_reply = std::move(event.message);
    peer.m_nReplyId = event.info.nMsgId;
    peer.m_hReplyEvent.Set();
}

void CQbrSocket::OnError() {
    PostEvent(QBR_MSG_ERROR);
}

void CQbrSocket::OnClose() {
    PostEvent(QBR_MSG_CLOSED);
}

// Sends a message without a body whose code tells the receiver what happened; the info record says
// on which connection.
void CQbrSocket::PostEvent(uint32_t code) {
    auto info = std::make_unique<QBR_SOCKET_INFO>();
    info->hSocket = m_hSocket.load();
    info->nConnectionId = m_nConnectionId.load();
    auto msg = std::make_unique<QBR_MESSAGE>();
    msg->head.nCode = code;
    PostRecords(std::move(info), std::move(msg));
}

// With both targets set, the thread gets copies and the window the originals; with one target the
// originals are moved and nothing is copied.
void CQbrSocket::PostRecords(std::unique_ptr<QBR_SOCKET_INFO> info,
                             std::unique_ptr<QBR_MESSAGE> msg) {
    const krel::MessageTarget wnd = m_hNotifyWnd.load();
    const krel::MessageTarget thread = m_dwNotifyThreadId.load();
    if (wnd != krel::kNoTarget && thread != krel::kNoTarget) {
        // Each receiver gets records of its own.
        auto info2 = std::make_unique<QBR_SOCKET_INFO>(*info);
        auto msg2 = std::make_unique<QBR_MESSAGE>();
        CopyQbrMessage(*msg, *msg2);
        krel::PostRecords(thread, WM_QBR_MESSAGE, std::move(info2), std::move(msg2));
    } else if (thread != krel::kNoTarget) {
        krel::PostRecords(thread, WM_QBR_MESSAGE, std::move(info), std::move(msg));
        return;
    }
    if (wnd != krel::kNoTarget) {
        krel::PostRecords(wnd, WM_QBR_MESSAGE, std::move(info), std::move(msg));
    }
    // Otherwise (or when a post fails) the records are freed here or by the message core.
}

// ---- sending -----------------------------------------------------------------------

void CQbrSocket::ExpectReply(int32_t msgId, CQbrPeer& peer) {
    peer.m_receiver.ExpectReply(msgId);
}

void CQbrSocket::GetExpectedReply(int32_t& msgId, int32_t& lastFragment, CQbrPeer& peer) {
    peer.m_receiver.GetExpectedReply(msgId, lastFragment);
}

// Safe for the caller to treat as synchronous: it returns once the frames are sent or, if a reply
// is asked for, when the reply, the timeout, a stop or a loss ends the wait.
bool CQbrSocket::SendQbrMessage(const QBR_SOCKET_INFO* info, const QBR_MESSAGE* request,
                                QBR_MESSAGE* reply, int* timedOut, uint32_t timeoutMs,
                                uint32_t cipherFlags, uint32_t compressFlags, bool forceCrc,
                                const char* host, int port) {
    // Counts this call until it returns, on every path. CloseLocked watches the count to see when
    // the senders have left.
    CQbrAutoCounter pending(m_nPendingRequests);
    if (timedOut != nullptr) {
        *timedOut = 0;
    }
    std::shared_ptr<Connection> conn = CurrentConnection();
    if (request == nullptr || !conn || conn->stopping.load() || conn->lost.load()) {
        return false;
    }
    std::shared_ptr<CQbrPeer> peer = FindPeer(host, port, nullptr);
    if (!peer) {
        peer = GetFirstPeer(nullptr);
    }
    if (!peer || peer->m_nClosing.load() > 0) {
        return false;
    }
    const CodecSettings codec = GetCodec();
    // Encoded once into a buffer kept by the thread; the frames are cut from it.
    thread_local CByteBuffer payload;
    // Zero flags select the connection's setting, so passing 0 does not switch a layer off for a
    // single message.
    if (!QbrEncodePayload(request->head, request->pBody, request->nBodyLen, codec.key,
                          codec.keyBits, cipherFlags != 0 ? cipherFlags : codec.cipher,
                          compressFlags != 0 ? compressFlags : codec.compress, payload)) {
        return false;
    }
    const bool needReply = info != nullptr && info->bNeedReply != 0;
    int32_t msgId = 0;
    if (!SendFragments(*conn, *peer, payload, needReply, forceCrc, msgId)) {
        return false;
    }
    if (!needReply) {
        return true;
    }
    using Clock = std::chrono::steady_clock;
    const bool forever = timeoutMs == kInfinite;
    // Fixed once, so waking for another id does not lengthen the wait: with a 500 ms timeout and a
    // foreign reply after 200 ms, the next wait is about 300 ms.
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    for (;;) {
        uint32_t wait = kInfinite;
        if (!forever) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait = left.count() > 0 ? static_cast<uint32_t>(left.count()) : 0;
        }
        // A lost connection ends the wait at once, as Close does: no reply can come.
        const int hit =
            krel::WaitAnyEvent({&conn->stopEvent, &peer->m_hReplyEvent, &conn->lostEvent}, wait);
        if (hit != 1) {
            break; // stopped, lost or timed out
        }
        // Keeps OnReply from replacing the slot between the comparison of the id and the move.
        std::lock_guard<std::mutex> lock(peer->m_csReply);
        if (peer->m_nReplyId == msgId) {
            // Only the sender that waits for this id takes the reply.
            if (reply != nullptr) {
                *reply = std::move(peer->m_reply);
            } else {
                FreeQbrMessageBody(&peer->m_reply);
            }
            // Marks the slot as taken, so the same reply is not matched a second time.
            peer->m_nReplyId = 0;
            peer->m_hReplyEvent.Reset();
            return true;
        }
        // A late reply to an earlier message: not ours, keep waiting.
        peer->m_hReplyEvent.Reset();
    }
    if (timedOut != nullptr) {
        *timedOut = 1;
    }
    return false;
}

bool CQbrSocket::SendFragments(Connection& conn, CQbrPeer& peer, const CByteBuffer& payload,
                               bool needReply, bool forceCrc, int32_t& msgId) {
    std::lock_guard<std::mutex> lock(conn.sendMutex);
    // Checked under the mutex, because a sender that held it before may have left a frame
    // unfinished.
    if (conn.outOfStep.load() || conn.stopping.load()) {
        return false;
    }
    // Numbered while holding the send mutex, so ids go onto the stream in ascending order.
    msgId = ++peer.m_nNextMsgId;
    if (needReply) {
        {
            std::lock_guard<std::mutex> reply(peer.m_csReply);
            // Clears a signal left by an earlier reply, which would otherwise wake this sender for
            // nothing.
            peer.m_hReplyEvent.Reset();
        }
        // Registered before the first packet leaves, so the reply cannot come first.
        ExpectReply(msgId, peer);
    }
    const bool crc = forceCrc || m_bAlwaysCrc;
    return QbrSendPayload(
        payload.At(0), payload.GetSize(), m_nMaxFragment, QBR_PACKET_MESSAGE, msgId, needReply, crc,
        [&peer] { return ++peer.m_nNextSerial; },
        [this, &conn](const CByteBuffer& frame) { return SendPacket(conn, frame); });
}

// If not one byte went out the stream is still in step, so the message fails but later ones may be
// sent. Only a partly sent frame blocks the connection, and exchange makes that report happen
// once.
bool CQbrSocket::SendPacket(Connection& conn, const CByteBuffer& frame) {
    const size_t n = frame.GetSize();
    const size_t sent = SendAll(conn, frame.At(0), n);
    if (sent == n) {
        return true;
    }
    if (sent > 0 && !conn.outOfStep.exchange(true)) {
        // The rest of the stream would be read out of step: the connection is lost.
        OnError();
    }
    return false;
}

bool CQbrSocket::SendRaw(Connection& conn, const void* data, uint32_t n) {
    CByteBuffer raw;
    QbrBuildRaw(data, n, raw);
    return SendAll(conn, raw.At(0), raw.GetSize()) == raw.GetSize();
}

// MSG_DONTWAIT makes this single call non-blocking whatever mode the socket is in.
long CQbrSocket::Recv(int socket, void* buffer, size_t n) {
    return static_cast<long>(::recv(socket, buffer, n, MSG_DONTWAIT));
}

// MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE,
// which by default ends the process.
long CQbrSocket::Send(int socket, const void* data, size_t n) {
    return static_cast<long>(::send(socket, data, n, MSG_NOSIGNAL | MSG_DONTWAIT));
}

// Returns how many bytes went out, fewer than n on failure. If 60,000 of 100,000 bytes fit, the
// next send gives EAGAIN, poll waits for room, and sending resumes at offset 60,000.
size_t CQbrSocket::SendAll(Connection& conn, const uint8_t* data, size_t n) {
    size_t sent = 0;
    while (sent < n) {
        const long r = Send(conn.fd, data + sent, n - sent);
        if (r > 0) {
            sent += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd fds[2] = {{conn.stopFd, POLLIN, 0}, {conn.fd, POLLOUT, 0}};
            int ready = 0;
            do {
                ready = ::poll(fds, 2, kWritableWaitMs);
            } while (ready < 0 && errno == EINTR);
            // The stop wins even when there is room, so a close is not held up by a long message.
            if (ready > 0 && fds[0].revents == 0 && (fds[1].revents & POLLOUT) != 0) {
                continue;
            }
        }
        break; // an error, the stop, or no room within the wait
    }
    return sent;
}
