// The message socket: a TCP client connection that sends the greeting, then exchanges
// framed, fragmented, CRC-checked and encoded messages. A worker thread per connection
// reads, reassembles and decodes, and posts each complete message to its owner as
// WM_QBR_MESSAGE; a sender may block until the reply to its own message arrives.
#pragma once

#include "base/Locks.h"
#include "base/QbrWire.h"
#include "platform/core/MessageCore.h"
#include "platform/core/SyncEvent.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// One remote end of the socket (this system has exactly one, the server).
class CQbrPeer {
public:
    explicit CQbrPeer(int maxFragment) : m_receiver(maxFragment) {}

    std::atomic<long> m_nClosing{0};
    // Set when a reply was stored (m_nReplyId says for which message).
    krel::SyncEvent m_hReplyEvent{true, false};
    // Set when the peer's hello arrived (wait-hello mode).
    krel::SyncEvent m_hHelloEvent{true, false};
    std::mutex m_csReply;
    QBR_MESSAGE m_reply;
    int32_t m_nReplyId = 0;
    // Receive buffer, message reassembly and the awaited reply's reassembly.
    CQbrReceiver m_receiver;
    std::atomic<int32_t> m_nNextMsgId{0};
    std::atomic<uint32_t> m_nNextSerial{0};
};

class CQbrSocket {
public:
    static constexpr uint32_t kInfinite = krel::SyncEvent::kInfinite;

    // key: not copied, must outlive the socket. maxFragment is cut to 1 .. 4000.
    CQbrSocket(const uint8_t* key, int keyBits, uint32_t cipherFlags, uint32_t compressFlags,
               bool alwaysCrc, int maxFragment);
    virtual ~CQbrSocket();
    CQbrSocket(const CQbrSocket&) = delete;
    CQbrSocket& operator=(const CQbrSocket&) = delete;

    // Connects to host:port within connectTimeoutSec seconds, sends the greeting (unless
    // the peer speaks first) and starts the worker. False, with the socket closed and the
    // socket error set (EINVAL for a host that does not resolve), when any step fails.
    virtual bool Open(const char* host, int port, int connectTimeoutSec,
                      krel::MessageTarget notifyWnd, krel::MessageTarget notifyThreadId,
                      bool waitHello, const void* helloData, uint32_t helloLen,
                      uint32_t helloTimeoutMs, int reserved = 0);
    // Stops the worker, wakes every waiting sender with failure, closes the socket. Any
    // thread may call it; the object can be opened again afterwards. Called on the worker
    // thread (from an override) it only stops the worker and the senders.
    virtual void Close();
    // Takes over an already connected socket (a proxy tunnel); no connect.
    virtual bool Attach(int socket, krel::MessageTarget notifyWnd,
                        krel::MessageTarget notifyThreadId, bool waitHello, const void* helloData,
                        uint32_t helloLen, uint32_t helloTimeoutMs, const char* host, int port,
                        int connectTimeoutSec);
    // Sends request; with info->bNeedReply waits up to timeoutMs for the reply to it and
    // moves it into *reply (a body the caller owns). cipherFlags/compressFlags 0 take the
    // socket's settings. False when nothing could be sent or no reply came; *timedOut = 1
    // when the wait ended without the reply (time-out or Close).
    virtual bool SendQbrMessage(const QBR_SOCKET_INFO* info, const QBR_MESSAGE* request,
                                QBR_MESSAGE* reply, int* timedOut, uint32_t timeoutMs,
                                uint32_t cipherFlags = 0, uint32_t compressFlags = 0,
                                bool forceCrc = false, const char* host = nullptr, int port = 0);
    virtual int GetSocket() const;
    virtual uint32_t GetConnectionId() const;
    // Returns the id it replaces.
    virtual uint32_t SetConnectionId(uint32_t id);
    virtual bool IsConnected() const;
    // The peer closed the connection or its stream failed; true until Close.
    bool IsConnectionLost() const;
    virtual bool SetCodec(const uint8_t* key, int keyBits, uint32_t cipherFlags,
                          uint32_t compressFlags);

    // Bytes and read notifications since the connection started.
    uint64_t GetBytesReceived() const { return m_nBytesReceived.load(); }
    uint32_t GetReadEvents() const { return m_nReadEvents.load(); }

    // The process-wide connection counter: 1 for the first connection, then higher.
    static uint32_t NextConnectionSerial();
    // "%s:%d", with "" for a null host.
    static std::string MakePeerKey(const char* host, int port);

protected:
    struct Connection;

    virtual bool Start(int socket, krel::MessageTarget notifyWnd,
                       krel::MessageTarget notifyThreadId, bool waitHello, const void* helloData,
                       uint32_t helloLen, uint32_t helloTimeoutMs, const char* host, int port,
                       int connectTimeoutSec, bool skipConnect);
    virtual void MarkPeersClosing();
    virtual void RemoveAllPeers();
    virtual bool AddPeer(const char* host, int port);
    virtual std::shared_ptr<CQbrPeer> FindPeer(const char* host, int port, std::string* key);
    virtual std::shared_ptr<CQbrPeer> GetFirstPeer(std::string* key);
    virtual void SetPeer(const char* host, int port, std::shared_ptr<CQbrPeer> peer);
    virtual int CreateSocket(int reserved);
    virtual bool ConnectSocket(int socket, const char* host, int port, int timeoutSec, bool skip);
    virtual bool Bind(int socket, const char* host, int port);
    // Ready only once the worker's loop runs; false when it ended before that.
    virtual bool WaitThreadReady(Connection& conn);
    // The worker's body: sets the connection's ready event once its loop runs.
    virtual void ThreadMain(Connection& conn);
    virtual void OnMessage(QbrRecvEvent& event);
    virtual void OnReply(CQbrPeer& peer, QbrRecvEvent& event);
    virtual void OnError();
    virtual void OnClose();
    // One read notification. False on a connection error (reported by the caller).
    virtual bool OnReceive(Connection& conn, bool& closed, bool& failed);
    // The frames of an encoded payload, cut into chunks of the maximum fragment data.
    virtual bool SendFragments(Connection& conn, CQbrPeer& peer, const CByteBuffer& payload,
                               bool needReply, bool forceCrc, int32_t& msgId);
    // One frame; true only when every byte went out.
    virtual bool SendPacket(Connection& conn, const CByteBuffer& frame);
    // [u32 n][data] without a head (the greeting).
    virtual bool SendRaw(Connection& conn, const void* data, uint32_t n);
    virtual long Recv(int socket, void* buffer, size_t n);
    virtual long Send(int socket, const void* data, size_t n);
    // Sends the buffer, waiting up to 1000 ms at a time while the socket is full; returns
    // the bytes that went out.
    virtual size_t SendAll(Connection& conn, const uint8_t* data, size_t n);
    virtual size_t GetRecvChunkSize() const { return 4096; }
    // May consume received bytes before framing; the default takes none.
    virtual bool OnRawData(CQbrPeer& peer, const uint8_t* data, size_t n);
    virtual void ExpectReply(int32_t msgId, CQbrPeer& peer);
    virtual void GetExpectedReply(int32_t& msgId, int32_t& lastFragment, CQbrPeer& peer);
    virtual bool WaitHello(uint32_t timeoutMs, const char* host, int port);
    // In wait-hello mode, after the first notification's data were dropped as the peer's
    // hello: sets the hello event and returns true. False otherwise.
    virtual bool OnFirstData(CQbrPeer& peer);

    std::shared_ptr<Connection> CurrentConnection() const;
    // Posts a socket event (QBR_MSG_CLOSED or QBR_MSG_ERROR) to the notify targets.
    void PostEvent(uint32_t code);
    void PostRecords(std::unique_ptr<QBR_SOCKET_INFO> info, std::unique_ptr<QBR_MESSAGE> msg);

private:
    struct CodecSettings {
        const uint8_t* key;
        int keyBits;
        uint32_t cipher;
        uint32_t compress;
    };
    CodecSettings GetCodec() const;
    // Close with the lifecycle lock already held.
    void CloseLocked();
    void WorkerEntry(std::shared_ptr<Connection> conn);
    // Reads up to a bounded number of blocks and frames them (or drops them).
    bool ReadBlocks(Connection& conn, CQbrPeer* peer, bool drop, bool& closed, bool& failed);

    std::atomic<int> m_hSocket{-1};
    std::atomic<uint32_t> m_nConnectionId{0};
    mutable std::mutex m_csCodec;
    const uint8_t* m_pKey;
    int m_nKeyBits;
    uint32_t m_dwCipherFlags;
    uint32_t m_dwCompressFlags;
    const bool m_bAlwaysCrc;
    const int m_nMaxFragment;
    std::atomic<bool> m_bWaitHello{false};
    std::atomic<krel::MessageTarget> m_hNotifyWnd{krel::kNoTarget};
    std::atomic<krel::MessageTarget> m_dwNotifyThreadId{krel::kNoTarget};

    // Serialises Open, Attach and Close.
    std::mutex m_csLifecycle;
    mutable std::mutex m_csConnection;
    std::shared_ptr<Connection> m_conn;

    std::atomic<uint64_t> m_nBytesReceived{0};
    std::atomic<uint32_t> m_nReadEvents{0};

    std::mutex m_csPeers;
    std::map<std::string, std::shared_ptr<CQbrPeer>> m_peers;

    std::atomic<long> m_nPendingRequests{0};
};
