// Wire format between the client and the game server: the greeting, length-prefixed
// fragment packets with a 52-byte head and CRC-32, chunking of an encoded message, and
// the receiver that turns arriving bytes into complete messages and replies.
#pragma once

#include "base/ByteBuffer.h"
#include "base/QbrCodec.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

constexpr uint32_t QBR_PACKET_MESSAGE = 1;
constexpr uint32_t QBR_PACKET_REPLY = 2;

// Largest chunk one packet may carry (the size of the chunk work buffers).
constexpr int QBR_MAX_FRAGMENT_DATA = 4000;
// A message being put together never grows beyond this; a larger one is dropped.
constexpr size_t QBR_MAX_REASSEMBLY = size_t{16} << 20;

// The greeting text; it travels with its terminating zero byte.
constexpr char QBR_HELLO_TEXT[] = "Hello! Orvan Lights.";
constexpr size_t QBR_HELLO_SIZE = sizeof QBR_HELLO_TEXT; // 21

// Message codes of the socket's own events.
constexpr uint32_t QBR_MSG_CLOSED = 1;
constexpr uint32_t QBR_MSG_ERROR = 2;

// Posted with a QBR_SOCKET_INFO* in wParam and a QBR_MESSAGE* in lParam.
constexpr uint32_t WM_QBR_MESSAGE = 0x7E9;

// Thirteen little-endian u32 words in front of every packet. A head-only packet holds
// just the first six.
struct QBR_PACKET_HEAD {
    static constexpr size_t kSize = 52;
    static constexpr size_t kHeadOnlySize = 24;

    uint32_t nKind = 0;
    uint32_t nSerial = 0;
    uint32_t bHasCrc = 0;
    uint32_t dwCrc = 0;
    uint32_t dwReserved4 = 0;
    uint32_t dwReserved5 = 0;
    int32_t nMsgId = 0;
    int32_t nFragment = 0;
    uint32_t bLastFragment = 0;
    uint32_t dwReserved9 = 0;
    uint32_t bNeedReply = 0;
    uint32_t dwReserved11 = 0;
    uint32_t dwReserved12 = 0;

    void Write(uint8_t* out) const;
    static QBR_PACKET_HEAD Read(const uint8_t* in);
};

// Offsets of the head words inside a packet.
constexpr size_t QBR_OFF_KIND = 0;
constexpr size_t QBR_OFF_HAS_CRC = 8;
constexpr size_t QBR_OFF_CRC = 12;
constexpr size_t QBR_OFF_MSG_ID = 24;
constexpr size_t QBR_OFF_FRAGMENT = 28;
constexpr size_t QBR_OFF_LAST = 32;
constexpr size_t QBR_OFF_NEED_REPLY = 40;
constexpr size_t QBR_OFF_CHUNK_LEN = 52;
constexpr size_t QBR_OFF_CHUNK = 56;

// Head of a message inside the payload: word 1 is the request id, result code or
// notification id; the other words are reserved.
struct QBR_MESSAGE_HEAD {
    static constexpr size_t kSize = 24;

    uint32_t dwReserved0 = 0;
    uint32_t nCode = 0;
    uint32_t dwReserved[4] = {};
};

// A message in memory: head, body length and a heap body (null when empty). The record
// owns its body: FreeQbrMessageBody or the destructor deletes it.
struct QBR_MESSAGE {
    QBR_MESSAGE_HEAD head;
    uint32_t nBodyLen = 0;
    uint8_t* pBody = nullptr;

    QBR_MESSAGE() = default;
    QBR_MESSAGE(const QBR_MESSAGE&) = delete;
    QBR_MESSAGE& operator=(const QBR_MESSAGE&) = delete;
    QBR_MESSAGE(QBR_MESSAGE&& other) noexcept;
    QBR_MESSAGE& operator=(QBR_MESSAGE&& other) noexcept;
    ~QBR_MESSAGE();
};

// Deletes the body and clears the pointer and length; the record itself stays.
void FreeQbrMessageBody(QBR_MESSAGE* message);
// dst gets src's head and a new copy of its body (dst's old body is freed).
void CopyQbrMessage(const QBR_MESSAGE& src, QBR_MESSAGE& dst);
// Sets the body to a copy of n bytes.
void SetQbrMessageBody(QBR_MESSAGE& message, const void* body, size_t n);

// Who a received message came from; the first 24 bytes of every reassembly buffer.
struct QBR_SOCKET_INFO {
    int32_t hSocket = -1;
    int32_t nMsgId = 0;         // the received message's id; 0 in events
    uint32_t bNeedReply = 0;    // the sender waits for a reply (when sending: wait for it)
    uint32_t nConnectionId = 0; // the connection when the first fragment arrived
    uint32_t dwReserved[2] = {};
};
static_assert(sizeof(QBR_SOCKET_INFO) == 24);

// [u32 21]["Hello! Orvan Lights." and a zero byte]: 25 bytes.
void QbrBuildGreeting(CByteBuffer& out);
// [u32 n][n bytes] without a head.
void QbrBuildRaw(const void* data, uint32_t n, CByteBuffer& out);

// The message as carried in the payload: [head 24][u32 body length][body].
void QbrBuildMessageBytes(const QBR_MESSAGE_HEAD& head, const void* body, uint32_t bodyLen,
                          CByteBuffer& out);

// Cuts the payload into the chunk list [u32 n][n bytes]...: chunks of exactly max bytes
// while more remain, then the rest (an empty payload gives no chunk).
void QbrSplitChunks(const uint8_t* payload, size_t n, CByteBuffer& chunks, int max);
// Joins a chunk list back; false (with the log line of the fault) on a piece longer than
// max, a negative one, or one passing the bytes left.
bool QbrJoinChunks(const uint8_t* chunks, size_t n, CByteBuffer& payload, int max);

// One frame [u32 L = 56 + n][head][u32 n][chunk]. With crc the CRC-32 of the whole frame
// (computed with both CRC words 0) is stored and bHasCrc set; otherwise both stay 0.
void QbrBuildFrame(const QBR_PACKET_HEAD& head, const uint8_t* chunk, uint32_t n, bool crc,
                   CByteBuffer& frame);

// Builds the frames of one message from its chunk list, in order, and hands each to send.
// Every frame gets the next serial; the last one bLastFragment = 1. Stops with false at the
// first frame that send refuses.
bool QbrSendFragments(const CByteBuffer& chunks, uint32_t kind, int32_t msgId, bool needReply,
                      bool crc, const std::function<uint32_t()>& nextSerial,
                      const std::function<bool(const CByteBuffer& frame)>& send);

// The message's encoded payload (what the codec makes of [head 24][u32 body length][body]),
// written into payload in one pass: the body is read once, and copied nowhere when only
// the cipher layer works. False when the codec would fail.
bool QbrEncodePayload(const QBR_MESSAGE_HEAD& head, const void* body, uint32_t bodyLen,
                      const uint8_t* key, int keyBits, uint32_t cipher, uint32_t compress,
                      CByteBuffer& payload);

// The frames of one message straight from its payload: chunks of maxFragment bytes while
// more remain, each framed and handed to send as QbrSendFragments does with a chunk list.
bool QbrSendPayload(const uint8_t* payload, size_t n, int maxFragment, uint32_t kind, int32_t msgId,
                    bool needReply, bool crc, const std::function<uint32_t()>& nextSerial,
                    const std::function<bool(const CByteBuffer& frame)>& send);

// A joined payload -> the message's head and a new body: the codec's decoding and the
// reading of the message in one pass; a body stored uncompressed is deciphered straight
// into the message's own block. False (message empty) when any step fails.
bool QbrDecodePayload(const uint8_t* payload, size_t n, const uint8_t* key, int keyBits,
                      QBR_MESSAGE& message);

// Message bytes -> codec -> chunk list, ready for QbrSendFragments.
bool QbrEncodeMessage(const QBR_MESSAGE_HEAD& head, const void* body, uint32_t bodyLen,
                      const uint8_t* key, int keyBits, uint32_t cipher, uint32_t compress,
                      int maxFragment, CByteBuffer& chunks);

// Reassembled data [QBR_SOCKET_INFO][u32 n][n bytes]... -> info and a message with a new
// body: the pieces are joined, the payload decoded, the head and body length read. False
// (nothing to deliver) when any step fails or the data are too short for what they say.
bool DecodeQbrMessage(const uint8_t* data, size_t size, const uint8_t* key, int keyBits,
                      int maxFragment, QBR_SOCKET_INFO& info, QBR_MESSAGE& message);

// Accepted packet lengths: 24 (head only), or 57 to maxFragment + 56.
bool QbrIsValidPacketLength(int32_t length, int maxFragment);

// What the receiver needs to know of the connection at the moment bytes arrive.
struct QbrRecvContext {
    int32_t hSocket = -1;
    uint32_t nConnectionId = 0;
    const uint8_t* pKey = nullptr;
    int nKeyBits = 0;
};

// One complete, decoded message (kind 1) or reply (kind 2).
struct QbrRecvEvent {
    enum Kind { Message, Reply };
    Kind kind = Message;
    QBR_SOCKET_INFO info; // for a reply, nMsgId is the id it answers
    QBR_MESSAGE message;
};

// The receiving side of one peer: bytes in, complete messages and replies out. Feed runs
// on one thread at a time; ExpectReply and GetExpectedReply may be called from any thread.
class CQbrReceiver {
public:
    explicit CQbrReceiver(int maxFragment = QBR_MAX_FRAGMENT_DATA);
    virtual ~CQbrReceiver();

    // Room for n more bytes at the end of the receive buffer, to be filled by the caller
    // (a read from the socket) and then handed over with EndFeed (or dropped with
    // CancelFeed), so the bytes are not copied from a buffer of the reader's.
    uint8_t* BeginFeed(size_t n);
    bool EndFeed(size_t got, const QbrRecvContext& context, std::vector<QbrRecvEvent>& out);
    void CancelFeed();

    // Appends the bytes and handles every complete frame in them. Returns false on a
    // connection error; processing stops there (complete events before it are in out).
    // Bytes after a refused packet stay buffered for the next call; after a refused length
    // the stream cannot be framed again and every later call is an error too.
    bool Feed(const uint8_t* data, size_t n, const QbrRecvContext& context,
              std::vector<QbrRecvEvent>& out);
    // A refused length left the stream unframeable: every later Feed fails.
    bool IsBroken() const { return m_bBroken; }

    // Registers the awaited reply (0: none) and empties the reply reassembly.
    void ExpectReply(int32_t msgId);
    void GetExpectedReply(int32_t& msgId, int32_t& lastFragment) const;

    // Back to the state of a new connection.
    void Reset();

    size_t GetBufferedSize() const { return m_recvBuf.GetSize(); }
    int GetMaxFragment() const { return m_nMaxFragment; }

protected:
    virtual bool ValidatePacket(uint8_t* frame, int32_t length);
    virtual bool HandlePacket(const uint8_t* packet, int32_t length, const QbrRecvContext& context,
                              std::vector<QbrRecvEvent>& out);

private:
    bool FrameAll(const QbrRecvContext& context, std::vector<QbrRecvEvent>& out);
    bool HandleMessageFragment(const QBR_PACKET_HEAD& head, const uint8_t* packet,
                               const QbrRecvContext& context, std::vector<QbrRecvEvent>& out);
    bool HandleReplyFragment(const QBR_PACKET_HEAD& head, const uint8_t* packet,
                             const QbrRecvContext& context, std::vector<QbrRecvEvent>& out);
    // Reassembly buffers hold the QBR_SOCKET_INFO and then the chunks joined.
    static void AppendFragment(CByteBuffer& buf, const QBR_PACKET_HEAD& head, const uint8_t* packet,
                               const QbrRecvContext& context);
    static bool DecodeAssembled(const uint8_t* data, size_t size, const QbrRecvContext& context,
                                QBR_SOCKET_INFO& info, QBR_MESSAGE& message);

    const int m_nMaxFragment;
    CByteBuffer m_recvBuf;
    size_t m_nFeedBase = 0;
    bool m_bBroken = false;

    // Kind 1, used by the feeding thread only.
    CByteBuffer m_msgBuf;
    int32_t m_nMsgId = 0;
    int32_t m_nMsgFragment = 0;

    // Kind 2, shared with the thread that registers expectations.
    mutable std::mutex m_csReplyAsm;
    CByteBuffer m_replyBuf;
    int32_t m_nExpectedReply = 0;
    int32_t m_nReplyFragment = 0;
    bool m_bReplyTooLarge = false;
};
