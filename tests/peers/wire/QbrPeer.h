// Server side of the wire format, for test peers: a loopback listener and one connection
// per client. A connection reads the client's greeting, then its messages (on a reader
// thread of its own), and sends replies, notifications or any bytes a test wants.
#pragma once

#include "base/QbrWire.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct QbrPeerOptions {
    const uint8_t* key = nullptr; // not copied
    int keyBits = 128;
    uint32_t cipher = 0;   // 0 or QBR_CIPHER_AES, for what this side sends
    uint32_t compress = 0; // 0 or QBR_COMPRESS_ZLIB
    int maxFragment = QBR_MAX_FRAGMENT_DATA;
    bool crc = true;
};

class CQbrPeerConnection {
public:
    // Called on the reader thread for each message from the client. Without a handler
    // messages queue for WaitMessage.
    using Handler = std::function<void(CQbrPeerConnection&, QbrRecvEvent&)>;

    CQbrPeerConnection(int fd, const QbrPeerOptions& options);
    ~CQbrPeerConnection(); // stops the reader and closes
    CQbrPeerConnection(const CQbrPeerConnection&) = delete;
    CQbrPeerConnection& operator=(const CQbrPeerConnection&) = delete;

    // Starts reading. With expectGreeting the first bytes are taken as the greeting block
    // [u32 n][n bytes] (at most 1024 bytes); everything after it is framed.
    void Start(bool expectGreeting = true, Handler handler = nullptr);

    // The greeting as it arrived, length word included.
    bool WaitGreeting(std::vector<uint8_t>& bytes, int timeoutMs);
    bool WaitMessage(QbrRecvEvent& out, int timeoutMs);
    // True once the client closed (or the connection failed).
    bool WaitClosed(int timeoutMs);
    // True once the reader has ended: the connection can be destroyed without waiting.
    bool IsClosed();
    int GetErrorCount() const { return m_nErrors.load(); }
    // What the client sent after its greeting, as it arrived (the first MiB of it).
    std::vector<uint8_t> GetReceivedBytes();
    uint64_t GetBytesReceived() const { return m_nBytes.load(); }

    // Frames of one message with this side's options and the next serials.
    std::vector<std::vector<uint8_t>> BuildFrames(uint32_t kind, int32_t msgId, uint32_t code,
                                                  const void* body, size_t n);
    // Kind 2: the reply to the client's message msgId.
    bool Reply(int32_t msgId, uint32_t code, const void* body, size_t n);
    bool Reply(int32_t msgId, uint32_t code, std::string_view body = {}) {
        return Reply(msgId, code, body.data(), body.size());
    }
    // Kind 1 with this side's next message id.
    bool Notify(uint32_t code, const void* body, size_t n);
    bool Notify(uint32_t code, std::string_view body = {}) {
        return Notify(code, body.data(), body.size());
    }
    int32_t NextMessageId() { return ++m_nNextMsgId; }
    bool SendBytes(const void* data, size_t n);
    bool SendBytes(const std::vector<uint8_t>& bytes) {
        return SendBytes(bytes.data(), bytes.size());
    }
    // Stops reading from the socket (the client's sends then back up); ResumeReading undoes.
    void PauseReading();
    void ResumeReading();
    // Closes the TCP connection.
    void Close();

    // What this side sends with; change it only while no handler runs. The reading side
    // keeps the key and largest fragment that were set when Start was called.
    QbrPeerOptions& Options() { return m_options; }

private:
    void ReaderMain();
    void Wake();

    int m_fd;
    int m_wakeFd;
    QbrPeerOptions m_options;
    QbrPeerOptions m_readOptions;
    Handler m_handler;
    std::thread m_reader;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bPaused{false};
    std::atomic<int> m_nErrors{0};
    std::atomic<uint64_t> m_nBytes{0};
    std::atomic<int32_t> m_nNextMsgId{0};
    std::atomic<uint32_t> m_nNextSerial{0};
    std::mutex m_csSend;

    std::mutex m_cs;
    std::condition_variable m_cv;
    bool m_bExpectGreeting = true;
    std::vector<uint8_t> m_greeting;
    bool m_bGreetingDone = false;
    std::deque<QbrRecvEvent> m_messages;
    std::vector<uint8_t> m_raw;
    bool m_bClosed = false;
};

class CQbrPeerServer {
public:
    CQbrPeerServer() = default;
    ~CQbrPeerServer();
    CQbrPeerServer(const CQbrPeerServer&) = delete;
    CQbrPeerServer& operator=(const CQbrPeerServer&) = delete;

    // Listens on host:port (port 0: an ephemeral one).
    bool Listen(const char* host = "127.0.0.1", int port = 0);
    int GetPort() const { return m_nPort; }
    // The next client, not yet started; null on time-out.
    std::unique_ptr<CQbrPeerConnection> Accept(int timeoutMs, const QbrPeerOptions& options = {});
    void Stop();

private:
    int m_fd = -1;
    // Kept open to turn a client away when the descriptors run out.
    int m_spareFd = -1;
    int m_nPort = 0;
};
