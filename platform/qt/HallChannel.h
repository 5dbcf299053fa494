#pragma once
// Window handles that cross processes (the hall's window and ours) name local
// endpoints: Unix domain sockets in a per-user folder with owner-only access.
// A message to such a handle is one frame on a fresh connection: message
// number, wParam, lParam and, for WM_COPYDATA, the data kind and the bytes.
// A sent message waits for the receiver's answer; a posted one does not.
// "The window still exists" means its endpoint accepts a connection.

#include "platform/core/MessageCore.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace krel {

using HallHandle = std::uint32_t;

constexpr std::uint32_t kWmCopyData = 0x004A;
// The largest copy-data payload a frame may carry.
constexpr std::size_t kMaxHallCopyData = 32 * 1024;

struct HallMessage {
    std::uint32_t msg = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
    bool sent = false;        // the sender waits for the answer
    std::uint32_t dwData = 0; // WM_COPYDATA: the data kind
    std::vector<std::uint8_t> data;
};

// The folder of the endpoints: $KREL_HALL_DIR, else $XDG_RUNTIME_DIR/krel-hall,
// else /tmp/krel-hall-<uid>; created with mode 0700 and refused when another
// user owns it or others may enter it. Empty when it cannot be used.
std::string HallChannelFolder();
// Tests point the channel at a folder of their own (created 0700 when missing).
void SetHallChannelFolder(const std::string& folder);
std::string HallEndpointPath(HallHandle handle);

// A handle that no other live process of this user uses: positive, 31 bits.
HallHandle AllocateHallHandle();

// One endpoint: accepts frames for its handle on a thread of its own and
// hands each to the handler there (one at a time). Frames of other users
// (by the peer's credentials), malformed frames and payloads over the cap are
// dropped.
class HallEndpoint {
public:
    using Handler = std::function<LResult(const HallMessage&)>;
    HallEndpoint();
    ~HallEndpoint();
    HallEndpoint(const HallEndpoint&) = delete;
    HallEndpoint& operator=(const HallEndpoint&) = delete;

    // Listens for `handle`; false when the folder is unusable or the handle is
    // taken by a live endpoint (a stale socket file is replaced).
    bool Open(HallHandle handle, Handler handler);
    // Stops listening and removes the socket file; waits for a running handler. Any
    // thread may call it, also two at once.
    void Close();
    bool IsOpen() const { return m_listenFd.load() >= 0; }
    HallHandle Handle() const { return m_handle; }

private:
    void Run();
    void Serve(int fd);
    void CloseLocked();

    std::mutex m_lifecycle; // Open and Close
    HallHandle m_handle = 0;
    Handler m_handler;
    std::atomic<int> m_listenFd{-1};
    int m_wakeFd = -1;
    std::string m_path;
    std::thread m_thread;
};

bool HallWindowExists(HallHandle handle);
// Posts a message: true when the endpoint took the frame.
bool HallPostMessage(HallHandle handle, std::uint32_t msg, std::uint64_t wParam,
                     std::int64_t lParam);
// Sends a message and waits up to timeoutMs for the answer.
bool HallSendMessage(HallHandle handle, std::uint32_t msg, std::uint64_t wParam,
                     std::int64_t lParam, int timeoutMs, LResult* result = nullptr);
// Sends WM_COPYDATA with the data kind and the bytes (at most kMaxHallCopyData).
bool HallSendCopyData(HallHandle handle, std::uint64_t wParam, std::uint32_t dwData,
                      const void* data, std::size_t length, int timeoutMs,
                      LResult* result = nullptr);

} // namespace krel
