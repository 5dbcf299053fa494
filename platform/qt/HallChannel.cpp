/*
 * Carries window-style messages between processes of one user over Unix domain sockets, with one
 * socket file per handle in a private folder. A sender goes through Deliver, which connects,
 * writes one frame, reads an eight-byte answer if the message was sent rather than posted, and
 * closes. On the other side HallEndpoint runs a thread that accepts connections one at a time and
 * passes each decoded frame to the handler. Both sides find the socket through HallEndpointPath,
 * so they must resolve to the same folder.
 */
#include "platform/qt/HallChannel.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace krel {

namespace {

// PutU32 writes the low byte first, so the frame begins with the bytes K, H, A, L in that order.
constexpr std::uint32_t kMagic = 0x4C41484Bu; // "KHAL"
constexpr std::uint32_t kFlagSent = 1;
// Offsets are magic 0, flags 4, msg 8, dwData 12, wParam 16, lParam 24 and data length 32, which
// ends at 36. Deliver and Serve both spell these out and must change together.
constexpr std::size_t kHeaderSize = 36;
// How long a receiver waits for the rest of a frame once a peer connected.
constexpr int kFrameReadMs = 2000;

std::mutex g_folderMutex;
std::string g_folderOverride;

void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutU64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetU32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
std::uint64_t GetU64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Creates only the last path component, so the parent must exist. An existing folder is accepted
// only if it is a real directory owned by this user, and looser permissions are tightened to 0700.
bool EnsurePrivateFolder(const std::string& folder) {
    if (folder.empty())
        return false;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // lstat does not follow a symbolic link, so a link in the folder's place fails the S_ISDIR
    // test.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != geteuid())
        return false;
    if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

// Waits until fd is ready for `events` or the deadline passes.
bool WaitFd(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
        // A hang-up or error also counts as ready: the recv or send that follows then reports the
        // failure.
        if (r > 0)
            return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (r == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

// Loops because a stream socket may return fewer bytes than asked for. The timeout applies to each
// wait, and a peer closing early (recv returns 0) is a failure.
bool ReadAll(int fd, void* buffer, std::size_t length, int timeoutMs) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (length > 0) {
        if (!WaitFd(fd, POLLIN, timeoutMs))
            return false;
        const ssize_t n = recv(fd, p, length, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* buffer, std::size_t length, int timeoutMs) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    while (length > 0) {
        if (!WaitFd(fd, POLLOUT, timeoutMs))
            return false;
        // MSG_NOSIGNAL turns writing to a closed peer into an error return; otherwise SIGPIPE
        // could end the process.
        const ssize_t n = send(fd, p, length, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // An exact fit is refused too, since the zeroed byte after the path serves as its terminator.
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// `busy` is set when the endpoint is there but its backlog is full.
int ConnectTo(HallHandle handle, bool* busy = nullptr) {
    if (busy)
        *busy = false;
    if (handle == 0)
        return -1;
    sockaddr_un addr{};
    if (!FillAddress(HallEndpointPath(handle), addr))
        return -1;
    // Non-blocking: a peer that stopped accepting (a hung or stopped hall) fills its
    // backlog, and a blocking connect would then wait until it resumes.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int r = 0;
    do {
        r = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        // On a non-blocking Unix socket EAGAIN means the backlog is full. errno is read before
        // close, which may overwrite it.
        if (busy)
            *busy = errno == EAGAIN;
        close(fd);
        return -1;
    }
    return fd;
}

// For a posted message true means only that the frame was written, not that it was handled. For a
// sent one it means the answer arrived; on failure result is left untouched, though the handler
// may still have run.
bool Deliver(HallHandle handle, std::uint32_t msg, std::uint64_t wParam, std::int64_t lParam,
             bool sent, std::uint32_t dwData, const void* data, std::size_t length, int timeoutMs,
             LResult* result) {
    if (length > kMaxHallCopyData || (length > 0 && data == nullptr))
        return false;
    const int fd = ConnectTo(handle);
    if (fd < 0)
        return false;
    std::vector<std::uint8_t> frame(kHeaderSize + length);
    PutU32(&frame[0], kMagic);
    PutU32(&frame[4], sent ? kFlagSent : 0);
    PutU32(&frame[8], msg);
    PutU32(&frame[12], dwData);
    PutU64(&frame[16], wParam);
    PutU64(&frame[24], static_cast<std::uint64_t>(lParam));
    PutU32(&frame[32], static_cast<std::uint32_t>(length));
    if (length > 0)
        std::memcpy(&frame[kHeaderSize], data, length);
    // A timeout of 0 or less falls back to 2000 ms for writing. The wait for the answer takes it
    // as given, so a negative value waits without limit.
    bool ok = WriteAll(fd, frame.data(), frame.size(), timeoutMs > 0 ? timeoutMs : kFrameReadMs);
    if (ok && sent) {
        std::uint8_t answer[8];
        ok = ReadAll(fd, answer, sizeof answer, timeoutMs);
        if (ok && result)
            *result = static_cast<LResult>(GetU64(answer));
    }
    close(fd);
    return ok;
}

} // namespace

// The folder is worked out anew on each call: the override first, then KREL_HALL_DIR,
// XDG_RUNTIME_DIR and finally a per-user folder in /tmp.
std::string HallChannelFolder() {
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(g_folderMutex);
        folder = g_folderOverride;
    }
    if (folder.empty()) {
        if (const char* dir = std::getenv("KREL_HALL_DIR"); dir && *dir) {
            folder = dir;
        } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
            folder = std::string(runtime) + "/krel-hall";
        } else {
            folder = "/tmp/krel-hall-" + std::to_string(geteuid());
        }
    }
    // With a trailing slash lstat would follow a symbolic link, so slashes go before the folder
    // check; a lone "/" stays.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return EnsurePrivateFolder(folder) ? folder : std::string();
}

void SetHallChannelFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_folderMutex);
    g_folderOverride = folder;
}

std::string HallEndpointPath(HallHandle handle) {
    const std::string folder = HallChannelFolder();
    if (folder.empty() || handle == 0)
        return std::string();
    return folder + "/" + std::to_string(handle);
}

HallHandle AllocateHallHandle() {
    static std::atomic<std::uint32_t> counter{0};
    // n runs from 1 to 255 and then repeats, so the low byte, and with it the handle, is never 0.
    // Process 1234 gets 1234 * 256 + 1 = 315905 first.
    const std::uint32_t n = (counter++ % 255u) + 1u;
    return ((static_cast<std::uint32_t>(getpid()) & 0x3FFFFFu) << 8) | n;
}

HallEndpoint::HallEndpoint() = default;

HallEndpoint::~HallEndpoint() {
    Close();
}

bool HallEndpoint::Open(HallHandle handle, Handler handler) {
    Close();
    const std::string path = HallEndpointPath(handle);
    sockaddr_un addr{};
    if (!FillAddress(path, addr))
        return false;
    // Must come before the unlink, which would otherwise remove a live endpoint's socket file and
    // make it unreachable.
    if (HallWindowExists(handle))
        return false;     // a live endpoint holds the handle
    unlink(path.c_str()); // a stale socket file of an ended process
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return false;
    }
    chmod(path.c_str(), 0600);
    // Close writes to this eventfd to wake the thread out of its endless poll.
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        close(fd);
        unlink(path.c_str());
        return false;
    }
    m_listenFd = fd;
    m_handle = handle;
    m_handler = std::move(handler);
    m_path = path;
    // Started last, because the thread reads the descriptors and the handler without a lock.
    m_thread = std::thread([this] { Run(); });
    return true;
}

void HallEndpoint::Close() {
    if (m_listenFd < 0)
        return;
    const std::uint64_t one = 1;
    (void)!write(m_wakeFd, &one, sizeof one);
    // The thread must have ended before the descriptors are closed, or it could poll a number
    // already reused. The handler runs on that thread, so it must not call Close, which would make
    // the thread join itself.
    if (m_thread.joinable())
        m_thread.join();
    close(m_listenFd);
    close(m_wakeFd);
    unlink(m_path.c_str());
    m_listenFd = -1;
    m_wakeFd = -1;
    m_handle = 0;
    m_path.clear();
    m_handler = nullptr;
}

void HallEndpoint::Run() {
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int r = poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked before the listening socket, so closing wins over connections still queued.
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Messages are handled strictly one after another; while a handler runs, further
        // connections wait in the backlog.
        Serve(fd);
        close(fd);
    }
}

void HallEndpoint::Serve(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid())
        return; // only this user's processes may speak to our windows
    std::uint8_t header[kHeaderSize];
    if (!ReadAll(fd, header, sizeof header, kFrameReadMs))
        return; // a probe for existence, or a broken frame
    if (GetU32(&header[0]) != kMagic)
        return;
    HallMessage message;
    message.sent = (GetU32(&header[4]) & kFlagSent) != 0;
    message.msg = GetU32(&header[8]);
    message.dwData = GetU32(&header[12]);
    message.wParam = GetU64(&header[16]);
    message.lParam = static_cast<std::int64_t>(GetU64(&header[24]));
    const std::uint32_t length = GetU32(&header[32]);
    // Checked before the resize, so a bad length field cannot cause a huge allocation.
    if (length > kMaxHallCopyData)
        return;
    message.data.resize(length);
    if (length > 0 && !ReadAll(fd, message.data.data(), length, kFrameReadMs))
        return;
    const LResult result = m_handler ? m_handler(message) : 0;
    // A posting sender reads no answer and may already have closed the connection.
    if (message.sent) {
        std::uint8_t answer[8];
        PutU64(answer, static_cast<std::uint64_t>(result));
        WriteAll(fd, answer, sizeof answer, kFrameReadMs);
    }
}

// Probes by connecting and closing without sending a byte; Serve then fails to read a header and
// drops the connection without calling the handler.
bool HallWindowExists(HallHandle handle) {
    bool busy = false;
    const int fd = ConnectTo(handle, &busy);
    if (fd < 0)
        return busy; // a window that does not answer still exists
    close(fd);
    return true;
}

bool HallPostMessage(HallHandle handle, std::uint32_t msg, std::uint64_t wParam,
                     std::int64_t lParam) {
    return Deliver(handle, msg, wParam, lParam, false, 0, nullptr, 0, kFrameReadMs, nullptr);
}

bool HallSendMessage(HallHandle handle, std::uint32_t msg, std::uint64_t wParam,
                     std::int64_t lParam, int timeoutMs, LResult* result) {
    return Deliver(handle, msg, wParam, lParam, true, 0, nullptr, 0, timeoutMs, result);
}

bool HallSendCopyData(HallHandle handle, std::uint64_t wParam, std::uint32_t dwData,
                      const void* data, std::size_t length, int timeoutMs, LResult* result) {
    // lParam is 0 because the data itself travels in the frame; the receiver finds it in
    // message.data.
    return Deliver(handle, kWmCopyData, wParam, 0, true, dwData, data, length, timeoutMs, result);
}

} // namespace krel
