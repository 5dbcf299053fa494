/*
 * Drives CQbrSocket over real loopback TCP against a CQbrPeerServer run by the same test, checking
 * the client's frames, waits, reports and shutdown. Outgoing requests go through SendQbrMessage,
 * and a reply comes back through that same call. Notifications, errors and a close by the peer are
 * instead posted as records to a krel queue, and reach Inbox only while the test pumps that queue.
 * So a test connects first, provokes something from the peer, pumps until the expected record is
 * there, and then counts what arrived. Small subclasses override the socket's virtual steps to
 * force failures that a healthy connection would not show.
 */
#include "base/QbrSocket.h"

#include "base/QbrEndian.h"
#include "base/Utilities.h"
#include "platform/core/MessageQueue.h"
#include "wire/QbrPeer.h"

#include "WireHex.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Both ends use these sixteen bytes, the 128 bits named in MakeSocket. The fixture's options hold
// only a pointer to them, so the vector has to outlive every test; namespace scope gives it that.
const std::vector<uint8_t> kKey = FromHex("000102030405060708090a0b0c0d0e0f");
constexpr int kWaitMs = 10000; // generous: conditions end the waits long before

// Collects the socket's posts on the test thread; it owns the records once delivered.
class Inbox : public krel::MessageReceiver {
public:
    // The two records are separate allocations, so each has its own owner. The unique_ptr members
    // make an Item movable but not copyable, which is why the tests refer to entries by reference.
    struct Item {
        std::unique_ptr<QBR_SOCKET_INFO> info;
        std::unique_ptr<QBR_MESSAGE> msg;
        std::string Body() const {
            return std::string(reinterpret_cast<const char*>(msg->pBody), msg->nBodyLen);
        }
    };
    krel::LResult OnMessage(uint32_t msg, krel::WParam w, krel::LParam l) override {
        // Other message numbers are ignored, because their two parameters need not be pointers to
        // these records.
        if (msg == WM_QBR_MESSAGE) {
            Item item;
            // Both parameters are raw pointers carried as integers. Taking them into unique_ptr
            // here makes the receiver responsible for deleting them, so a record must never be
            // posted to two receivers.
            item.info.reset(reinterpret_cast<QBR_SOCKET_INFO*>(w));
            item.msg.reset(reinterpret_cast<QBR_MESSAGE*>(l));
            items.push_back(std::move(item));
        }
        return 0;
    }
    // Counts repeats too, so a test can demand exactly one report instead of at least one.
    size_t Count(uint32_t code) const {
        size_t n = 0;
        for (const Item& i : items) {
            n += i.msg->head.nCode == code ? 1 : 0;
        }
        return n;
    }
    std::vector<Item> items;
};

QBR_MESSAGE Request(uint32_t code, const std::string& body) {
    QBR_MESSAGE m;
    m.head.nCode = code;
    SetQbrMessageBody(m, body.data(), body.size());
    return m;
}

QBR_SOCKET_INFO Waited(bool wait) {
    QBR_SOCKET_INFO info;
    // This flag decides whether SendQbrMessage blocks for a reply, and it also travels in the
    // frame, where Echo reads it on the other side.
    info.bNeedReply = wait ? 1 : 0;
    return info;
}

std::string Body(const QBR_MESSAGE& m) {
    return std::string(reinterpret_cast<const char*>(m.pBody), m.nBodyLen);
}

std::string Repeat(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // The letters step by five through the alphabet: i = 0, 1, 2 gives 0, 31 % 26 = 5 and 62 %
        // 26 = 10, so "afk...". Neighbouring bytes differ, so a lost or swapped fragment is likely
        // to show, while the period of 26 keeps the text easy to compress.
        s += static_cast<char>('a' + (i * 31) % 26);
    }
    return s;
}

class QbrSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue = std::make_shared<krel::MessageQueue>();
        target = krel::RegisterTarget(inbox, queue);
        // A fatal assertion in SetUp keeps the test body from running, so the tests can rely on a
        // valid target and a listening server.
        ASSERT_NE(target, krel::kNoTarget);
        ASSERT_TRUE(server.Listen());
        options.key = kKey.data();
        options.cipher = QBR_CIPHER_AES;
    }
    // Runs after the test body's locals, sockets included, are destroyed and before the inbox
    // member goes, so the queue has no registered receiver left that points to a dead object.
    void TearDown() override { krel::UnregisterTarget(target); }

    std::unique_ptr<CQbrSocket> MakeSocket() {
        return std::make_unique<CQbrSocket>(kKey.data(), 128, QBR_CIPHER_AES, 0, true, 4000);
    }

    bool OpenTo(CQbrSocket& s, krel::MessageTarget wnd = krel::kNoTarget) {
        // The peer's target comes in two places: wnd is optional and the fixture's own inbox is
        // always given. The false means Open does not wait for data from the peer, so it can
        // return before the server side has accepted.
        return s.Open("127.0.0.1", server.GetPort(), 10, wnd, target, false, QBR_HELLO_TEXT,
                      QBR_HELLO_SIZE, 0);
    }

    // Opens the socket and starts the server side of its connection.
    std::unique_ptr<CQbrPeerConnection> Connect(CQbrSocket& s,
                                                CQbrPeerConnection::Handler handler = nullptr) {
        // Open may come before Accept on one thread, because the kernel completes the handshake
        // for a listening port by itself. EXPECT is used since a fatal ASSERT can't return from a
        // function with a result.
        EXPECT_TRUE(OpenTo(s));
        auto conn = server.Accept(kWaitMs, options);
        EXPECT_NE(conn, nullptr);
        if (conn) {
            conn->Start(true, std::move(handler));
        }
        return conn;
    }

    // Delivers posts until the condition holds.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
        // A steady clock keeps the limit right even if the system time is changed meanwhile.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The condition is tested before each single delivery, so posts behind the one that
        // satisfies it stay in the queue. A test that claims nothing else came must therefore call
        // DispatchPending before it counts.
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            // The short wait lets the loop look again at conditions that change without a post,
            // such as bytes the server has received, and bounds how far it can overrun the limit.
            queue->DispatchOne(20);
        }
        return true;
    }

    std::shared_ptr<krel::MessageQueue> queue;
    Inbox inbox;
    krel::MessageTarget target = krel::kNoTarget;
    CQbrPeerServer server;
    QbrPeerOptions options;
};

// Replies 10 with "ok:" and the request's body to every waited request.
void Echo(CQbrPeerConnection& c, QbrRecvEvent& e) {
    // Unwaited messages get no answer, since nobody would collect it. A waited "hello" comes back
    // as "ok:hello", and an empty body as "ok:".
    if (e.info.bNeedReply) {
        c.Reply(e.info.nMsgId, 10,
                "ok:" + std::string(reinterpret_cast<const char*>(e.message.pBody),
                                    e.message.nBodyLen));
    }
}

TEST_F(QbrSocketTest, GreetingFirstAndAFreshIdPerConnection) {
    auto s = MakeSocket();
    EXPECT_EQ(s->GetConnectionId(), 0u);
    EXPECT_EQ(s->GetSocket(), -1);
    auto conn = Connect(*s);
    std::vector<uint8_t> greeting;
    ASSERT_TRUE(conn->WaitGreeting(greeting, kWaitMs));
    // The first four bytes are a little-endian length, 0x15 = 21, and 21 bytes of text follow, the
    // closing zero included.
    EXPECT_EQ(ToHex(greeting), "15000000"
                               "48656c6c6f21204f7276616e204c69676874732e00");
    // Kept for comparison because only the step from one connection to the next is fixed, not the
    // starting number.
    const uint32_t first = s->GetConnectionId();
    EXPECT_GT(first, 0u);
    EXPECT_GE(s->GetSocket(), 0);
    EXPECT_TRUE(s->IsConnected());

    s->Close();
    EXPECT_EQ(s->GetConnectionId(), 0u);
    EXPECT_EQ(s->GetSocket(), -1);
    EXPECT_FALSE(s->IsConnected());
    // Close on the client must also reach the peer as the end of its stream, not just reset the
    // local getters.
    EXPECT_TRUE(conn->WaitClosed(kWaitMs));

    auto again = Connect(*s);
    EXPECT_EQ(s->GetConnectionId(), first + 1);
    // Nothing was posted for our own Close.
    queue->DispatchPending();
    EXPECT_TRUE(inbox.items.empty());
}

TEST_F(QbrSocketTest, WaitedRequestsGetTheirReplies) {
    auto s = MakeSocket();
    auto conn = Connect(*s, Echo);
    const QBR_SOCKET_INFO wait = Waited(true);
    const struct {
        uint32_t code;
        std::string body;
    } cases[] = {{200110, "hello"}, {200111, ""}, {200112, Repeat(9000)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        QBR_MESSAGE req = Request(c.code, c.body);
        QBR_MESSAGE reply;
        // Starts at -1, a value the call is not expected to give, so the zero checked below must
        // have been written by SendQbrMessage.
        int timedOut = -1;
        ASSERT_TRUE(s->SendQbrMessage(&wait, &req, &reply, &timedOut, kWaitMs));
        EXPECT_EQ(timedOut, 0);
        EXPECT_EQ(reply.head.nCode, 10u);
        EXPECT_EQ(Body(reply), "ok:" + c.body);
    }
    // An unwaited send returns at once; the server sees it without the reply flag.
    QBR_MESSAGE note = Request(200113, "fire");
    const QBR_SOCKET_INFO nowait = Waited(false);
    int timedOut = -1;
    // Neither a reply record nor a time limit is needed when the info record asks for no reply.
    ASSERT_TRUE(s->SendQbrMessage(&nowait, &note, nullptr, &timedOut, 0));
    EXPECT_EQ(timedOut, 0);

    // What went out: consecutive ids, the reply flag, a serial per fragment, CRCs.
    std::vector<uint8_t> raw;
    // The empty and the short bodies take one frame each, the 9000-byte body three, and the
    // unwaited note one.
    const size_t expectedFrames = 1 + 1 + 3 + 1;
    std::vector<std::vector<uint8_t>> frames;
    // The note may still be on its way, so the received bytes are fetched and cut up again from
    // the start on each pass until all six frames are complete.
    ASSERT_TRUE(PumpUntil([&] {
        raw = conn->GetReceivedBytes();
        frames.clear();
        size_t pos = 0;
        // The first test makes sure the four length bytes are there before they are read. The
        // second keeps pos from passing the end, so the unsigned subtraction can't wrap around; a
        // frame that is only partly in waits for the next pass.
        while (raw.size() - pos >= 4 && raw.size() - pos >= 4 + QbrLoadU32(&raw[pos])) {
            const size_t n = 4 + QbrLoadU32(&raw[pos]);
            frames.emplace_back(raw.begin() + pos, raw.begin() + pos + n);
            pos += n;
        }
        return frames.size() == expectedFrames;
    }));
    // Fragments of one message share its id while the serial goes on counting: the large request
    // is id 3 under serials 3, 4 and 5, and the note is id 4 under serial 6.
    const int32_t ids[] = {1, 2, 3, 3, 3, 4};
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        // Skips the length prefix, so the offsets below count from the start of the packet head.
        const uint8_t* h = frames[i].data() + 4;
        EXPECT_EQ(QbrLoadU32(h + 4), i + 1);               // serial
        EXPECT_EQ(QbrLoadU32(h + QBR_OFF_HAS_CRC), 1u);    // always a CRC
        EXPECT_EQ(QbrLoadI32(h + QBR_OFF_MSG_ID), ids[i]); // message id
        EXPECT_EQ(QbrLoadU32(h + QBR_OFF_NEED_REPLY), i < 5 ? 1u : 0u);
    }
    EXPECT_EQ(conn->GetErrorCount(), 0);
    queue->DispatchPending();
    EXPECT_TRUE(inbox.items.empty()); // replies are never posted
}

TEST_F(QbrSocketTest, LateReplyReachesNobody) {
    // The handler and the test body both touch the withheld list, so each access holds this lock.
    // Both are declared before conn and so are destroyed after it.
    std::mutex mutex;
    std::vector<int32_t> withheld;
    // Code 1: no answer now. Code 2: first the late answers to what was withheld, then its
    // own. Code 3: answered at once.
    auto handler = [&](CQbrPeerConnection& c, QbrRecvEvent& e) {
        const int32_t id = e.info.nMsgId;
        if (e.message.head.nCode == 1) {
            std::lock_guard<std::mutex> lock(mutex);
            withheld.push_back(id);
            return;
        }
        if (e.message.head.nCode == 2) {
            std::vector<int32_t> late;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Swapping empties the shared list while the lock is held, and the replies then go
                // out without it.
                late.swap(withheld);
            }
            for (int32_t old : late) {
                c.Reply(old, 10, "late " + std::to_string(old));
            }
        }
        c.Reply(id, 10, "own " + std::to_string(id));
    };
    auto s = MakeSocket();
    auto conn = Connect(*s, handler);
    const QBR_SOCKET_INFO wait = Waited(true);
    QBR_MESSAGE one = Request(1, "");
    QBR_MESSAGE two = Request(2, "");
    QBR_MESSAGE three = Request(3, "");
    QBR_MESSAGE reply;
    int timedOut = 0;

    // Time-out: no reply within 100 ms.
    EXPECT_FALSE(s->SendQbrMessage(&wait, &one, &reply, &timedOut, 100));
    EXPECT_EQ(timedOut, 1);
    EXPECT_EQ(reply.pBody, nullptr);
    // The next waited request meets the late reply (to 1) first and takes only its own.
    ASSERT_TRUE(s->SendQbrMessage(&wait, &two, &reply, &timedOut, kWaitMs));
    EXPECT_EQ(timedOut, 0);
    EXPECT_EQ(Body(reply), "own 2");

    // A late reply that arrives while nobody waits: stored, never posted, no error.
    EXPECT_FALSE(s->SendQbrMessage(&wait, &one, &reply, &timedOut, 100)); // id 3
    EXPECT_EQ(timedOut, 1);
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(withheld, std::vector<int32_t>{3});
        // Emptied because the test now answers id 3 itself.
        withheld.clear();
    }
    ASSERT_TRUE(conn->Reply(3, 10, "late 3"));
    // The stream keeps order, so once this notification has been posted, the late reply before it
    // has already been handled. Without it the test could pass merely by looking too early.
    ASSERT_TRUE(conn->Notify(555, "barrier")); // arrives after the late reply
    ASSERT_TRUE(PumpUntil([&] { return inbox.Count(555) == 1; }));
    ASSERT_TRUE(s->SendQbrMessage(&wait, &three, &reply, &timedOut, kWaitMs));
    EXPECT_EQ(Body(reply), "own 4");
    EXPECT_EQ(timedOut, 0);
    queue->DispatchPending();
    EXPECT_EQ(inbox.items.size(), 1u); // the barrier only: no error, no stray reply
}

TEST_F(QbrSocketTest, CloseFromAnotherThreadEndsTheWait) {
    auto s = MakeSocket();
    auto conn = Connect(*s); // answers nothing
    bool sent = true;
    int timedOut = 0;
    std::chrono::steady_clock::duration took{};
    std::thread sender([&] {
        const QBR_SOCKET_INFO wait = Waited(true);
        QBR_MESSAGE req = Request(7, "wait");
        QBR_MESSAGE reply;
        const auto start = std::chrono::steady_clock::now();
        // The limit of two minutes is far above the 60 seconds checked below, so a quick return
        // can only come from Close.
        sent = s->SendQbrMessage(&wait, &req, &reply, &timedOut, 120000);
        took = std::chrono::steady_clock::now() - start;
    });
    QbrRecvEvent got;
    ASSERT_TRUE(conn->WaitMessage(got, kWaitMs)); // the request is out, the sender waits
    s->Close();
    // The sender's results are plain variables, so they may be read only after the join.
    sender.join();
    EXPECT_FALSE(sent);
    // A wait cut short by Close also sets the flag, unlike a send that is refused from the start,
    // which leaves it at 0 below.
    EXPECT_EQ(timedOut, 1);
    EXPECT_LT(took, std::chrono::seconds(60)); // woken, not timed out
    // Sending after Close fails without a time-out.
    QBR_MESSAGE req = Request(8, "");
    const QBR_SOCKET_INFO wait = Waited(true);
    EXPECT_FALSE(s->SendQbrMessage(&wait, &req, nullptr, &timedOut, 1000));
    EXPECT_EQ(timedOut, 0);
}

TEST_F(QbrSocketTest, ServerCloseGivesOneClosedReport) {
    auto s = MakeSocket();
    auto conn = Connect(*s);
    const uint32_t id = s->GetConnectionId();
    std::vector<uint8_t> greeting;
    ASSERT_TRUE(conn->WaitGreeting(greeting, kWaitMs));
    conn->Close();
    ASSERT_TRUE(PumpUntil([&] { return !inbox.items.empty(); }));
    // Whatever else might come would come right behind it.
    queue->DispatchOne(200);
    queue->DispatchPending();
    ASSERT_EQ(inbox.items.size(), 1u);
    const auto& item = inbox.items[0];
    EXPECT_EQ(item.msg->head.nCode, QBR_MSG_CLOSED);
    EXPECT_EQ(item.msg->nBodyLen, 0u);
    EXPECT_EQ(item.msg->pBody, nullptr);
    EXPECT_EQ(item.info->nMsgId, 0);
    EXPECT_EQ(item.info->nConnectionId, id);
    EXPECT_EQ(item.info->hSocket, s->GetSocket());
}

TEST_F(QbrSocketTest, CrcErrorGivesOneErrorReportAndTheSocketStaysOpen) {
    auto s = MakeSocket();
    auto conn = Connect(*s);
    auto frames = conn->BuildFrames(QBR_PACKET_MESSAGE, conn->NextMessageId(), 201200, "bad", 3);
    ASSERT_EQ(frames.size(), 1u);
    // Flips one bit in the last byte. The length prefix stays right, so the receiver still knows
    // where the next frame begins and can go on after the report.
    frames[0].back() ^= 0x01;
    ASSERT_TRUE(conn->SendBytes(frames[0]));
    ASSERT_TRUE(PumpUntil([&] { return inbox.Count(QBR_MSG_ERROR) == 1; }));
    EXPECT_TRUE(s->IsConnected());
    EXPECT_EQ(inbox.items[0].info->nConnectionId, s->GetConnectionId());
    // The stream is still in step: the next notification arrives.
    ASSERT_TRUE(conn->Notify(201201, "good"));
    ASSERT_TRUE(PumpUntil([&] { return inbox.Count(201201) == 1; }));
    EXPECT_EQ(inbox.Count(QBR_MSG_ERROR), 1u);
    EXPECT_EQ(inbox.items.size(), 2u);
    EXPECT_EQ(inbox.items[1].Body(), "good");
}

TEST_F(QbrSocketTest, MalformedPacketsFromTheServer) {
    // Each case: what the server sends, and whether the client reports a connection error.
    // A good notification follows; the stream stays in step in every case here.
    auto frame = [](CQbrPeerConnection& c, uint32_t kind, int32_t id) {
        // A one-byte body fits one frame, so the first entry is the whole message. Its id 50 is
        // chosen by the case and is no request this client has sent.
        return c.BuildFrames(kind, id, 201600, "x", 1)[0];
    };
    auto with = [](std::vector<uint8_t> f, size_t off, uint32_t value) {
        // Offsets count from behind the length prefix, hence the extra 4.
        QbrStoreU32(&f[4 + off], value);
        QbrStoreU32(&f[4 + QBR_OFF_HAS_CRC], 0); // unchecked, so the change itself is judged
        return f;
    };
    auto headOnly = [](uint32_t kind) {
        std::vector<uint8_t> f(28);
        // The length counts what follows it: 28 bytes in all, less the four of the prefix, is 24.
        QbrStoreU32(&f[0], 24);
        QbrStoreU32(&f[4], kind);
        return f;
    };
    // The error column separates packets that are reported from those passed over in silence. The
    // unawaited reply keeps a valid CRC and is reported because id 50 was never asked for; the
    // late reply to a timed-out request in LateReplyReachesNobody gives no such report.
    const struct {
        const char* name;
        std::function<std::vector<uint8_t>(CQbrPeerConnection&)> bytes;
        bool error;
        bool dropsNext; // the next message is lost with it
    } cases[] = {
        {"head-only kind 1", [&](CQbrPeerConnection&) { return headOnly(1); }, true, false},
        {"head-only kind 2", [&](CQbrPeerConnection&) { return headOnly(2); }, true, false},
        {"kind 3", [&](CQbrPeerConnection& c) { return with(frame(c, 1, 50), 0, 3); }, true, false},
        {"id 0", [&](CQbrPeerConnection& c) { return with(frame(c, 1, 50), 24, 0); }, true, false},
        {"fragment 0", [&](CQbrPeerConnection& c) { return with(frame(c, 1, 50), 28, 0); }, true,
         false},
        {"chunk beyond packet",
         [&](CQbrPeerConnection& c) { return with(frame(c, 1, 50), 52, 4000); }, true, false},
        {"reply nobody awaits", [&](CQbrPeerConnection& c) { return frame(c, 2, 50); }, true,
         false},
        {"stray fragment 2", [&](CQbrPeerConnection& c) { return with(frame(c, 1, 50), 28, 2); },
         false, false},
        {"unknown cipher method",
         [&](CQbrPeerConnection& c) { return with(frame(c, 1, 50), 56, 0x200); }, false, false},
        // A message left unfinished is abandoned by the next one, which is dropped too.
        {"message never finished",
         [&](CQbrPeerConnection& c) { return with(frame(c, 1, 50), 32, 0); }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        queue->DispatchPending();
        // Each case counts from zero on a new connection, so neither reports nor an unfinished
        // message of one case can leak into the next.
        inbox.items.clear();
        auto s = MakeSocket();
        auto conn = Connect(*s);
        ASSERT_TRUE(conn->SendBytes(c.bytes(*conn)));
        if (c.error) {
            // Waited for before the notifications are sent, so the report is known to come from
            // the bad packet itself.
            ASSERT_TRUE(PumpUntil([&] { return inbox.Count(QBR_MSG_ERROR) == 1; }));
        }
        ASSERT_TRUE(conn->Notify(201601, "after"));
        ASSERT_TRUE(conn->Notify(201602, "after that"));
        // Waits for the second notification because the first is lost in the last case. Once the
        // second is in, whatever the earlier bytes caused has been posted before it, so the zero
        // counts below are final.
        ASSERT_TRUE(PumpUntil([&] { return inbox.Count(201602) == 1; }));
        EXPECT_EQ(inbox.Count(201601), c.dropsNext ? 0u : 1u);
        EXPECT_EQ(inbox.Count(QBR_MSG_ERROR), c.error ? 1u : 0u);
        EXPECT_EQ(inbox.Count(201600), 0u);
        EXPECT_TRUE(s->IsConnected());
        s->Close(); // before the server side goes, so this socket reports nothing more
    }
}

TEST_F(QbrSocketTest, BadLengthIsAnErrorReport) {
    auto s = MakeSocket();
    auto conn = Connect(*s);
    // Only the four length bytes are sent and no body follows, so the report must come from the
    // length alone.
    const uint8_t bad[] = {0x38, 0, 0, 0}; // L = 56
    ASSERT_TRUE(conn->SendBytes(bad, sizeof bad));
    ASSERT_TRUE(PumpUntil([&] { return inbox.Count(QBR_MSG_ERROR) == 1; }));
    EXPECT_TRUE(s->IsConnected());
}

TEST_F(QbrSocketTest, NotificationsCarryTheConnectionId) {
    auto s = MakeSocket();
    auto conn = Connect(*s);
    const std::string big = Repeat(9000);
    // The options are changed between sends, so one connection carries a compressed and enciphered
    // message, a plain one, and one cut into many fragments.
    conn->Options().compress = QBR_COMPRESS_ZLIB;
    ASSERT_TRUE(conn->Notify(201300, big));
    conn->Options().compress = 0;
    conn->Options().cipher = 0;
    ASSERT_TRUE(conn->Notify(201301, "plain"));
    conn->Options().maxFragment = 100;
    ASSERT_TRUE(conn->Notify(201302, Repeat(1000)));
    // Exactly three records: the 1000-byte body sent with maxFragment 100 has to be put together
    // again and posted once.
    ASSERT_TRUE(PumpUntil([&] { return inbox.items.size() == 3; }));
    const uint32_t codes[] = {201300, 201301, 201302};
    const std::string bodies[] = {big, "plain", Repeat(1000)};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& item = inbox.items[i];
        EXPECT_EQ(item.msg->head.nCode, codes[i]);
        EXPECT_EQ(item.Body(), bodies[i]);
        EXPECT_EQ(item.info->nConnectionId, s->GetConnectionId());
        EXPECT_EQ(item.info->hSocket, s->GetSocket());
        // The server numbers its own messages from 1 on each connection, and these numbers arrive
        // unchanged.
        EXPECT_EQ(item.info->nMsgId, static_cast<int32_t>(i + 1));
        EXPECT_EQ(item.info->bNeedReply, 0u);
    }
}

TEST_F(QbrSocketTest, EachTargetGetsRecordsOfItsOwn) {
    Inbox window;
    const krel::MessageTarget wnd = krel::RegisterTarget(window, queue);
    auto s = MakeSocket();
    ASSERT_TRUE(OpenTo(*s, wnd));
    auto conn = server.Accept(kWaitMs, options);
    ASSERT_NE(conn, nullptr);
    conn->Start();
    ASSERT_TRUE(conn->Notify(201400, "both"));
    ASSERT_TRUE(PumpUntil([&] { return inbox.items.size() == 1 && window.items.size() == 1; }));
    // Each inbox deletes what it receives, so one record, or one body shared by two records, would
    // be freed twice.
    EXPECT_NE(inbox.items[0].msg.get(), window.items[0].msg.get());
    EXPECT_NE(inbox.items[0].msg->pBody, window.items[0].msg->pBody);
    EXPECT_EQ(inbox.items[0].Body(), "both");
    EXPECT_EQ(window.items[0].Body(), "both");
    // The socket is closed before its target is unregistered, so nothing is posted to window once
    // it is no longer a receiver.
    s->Close();
    krel::UnregisterTarget(wnd);
}

TEST_F(QbrSocketTest, RefusedPostsFreeTheirRecords) {
    auto s = MakeSocket();
    auto conn = Connect(*s);
    // From here on no post can be delivered, so the records never reach an Inbox that would delete
    // them and the sending side has to do it.
    queue->Close(); // a receiver that is gone
    const std::string body = Repeat(5000);
    uint64_t sent = 0;
    for (int i = 0; i < 20; ++i) {
        for (const auto& f : conn->BuildFrames(QBR_PACKET_MESSAGE, conn->NextMessageId(), 9,
                                               body.data(), body.size())) {
            ASSERT_TRUE(conn->SendBytes(f));
            sent += f.size();
        }
    }
    conn->Close(); // and a closed report that cannot be posted either
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    // With the queue closed there is no post to wait for, so the byte counter shows when the
    // socket has read everything. Closing earlier would leave part of the messages unread and
    // their records untested.
    while (s->GetBytesReceived() < sent && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(s->GetBytesReceived(), sent);
    s->Close(); // the leak check of the sanitizer build does the rest
}

TEST_F(QbrSocketTest, OpenFailsForBadTargets) {
    auto s = MakeSocket();
    // Cleared so that the EINVAL checked below is known to come from this Open.
    SetQbrSocketError(0);
    const auto start = std::chrono::steady_clock::now();
    // The .invalid domain is reserved and never resolves, so the failure doesn't depend on the
    // network.
    EXPECT_FALSE(s->Open("nonexistent.invalid", 21355, 10, krel::kNoTarget, target, false,
                         QBR_HELLO_TEXT, QBR_HELLO_SIZE, 0));
    EXPECT_EQ(GetQbrSocketError(), EINVAL);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(s->GetSocket(), -1);
    EXPECT_EQ(s->GetConnectionId(), 0u);

    // A port nobody listens on.
    CQbrPeerServer gone;
    ASSERT_TRUE(gone.Listen());
    // Listening and stopping at once yields a port number that was just in use and now has no
    // listener, so the connect is refused instead of running into a time limit.
    const int port = gone.GetPort();
    gone.Stop();
    EXPECT_FALSE(s->Open("127.0.0.1", port, 10, krel::kNoTarget, target, false, QBR_HELLO_TEXT,
                         QBR_HELLO_SIZE, 0));
    EXPECT_EQ(GetQbrSocketError(), ECONNREFUSED);
    EXPECT_EQ(s->GetSocket(), -1);
    // Still usable afterwards.
    auto conn = Connect(*s, Echo);
    QBR_MESSAGE req = Request(1, "x");
    QBR_MESSAGE reply;
    const QBR_SOCKET_INFO wait = Waited(true);
    EXPECT_TRUE(s->SendQbrMessage(&wait, &req, &reply, nullptr, kWaitMs));
}

// A socket whose worker never gets its loop running.
class DeadWorkerSocket : public CQbrSocket {
public:
    DeadWorkerSocket() : CQbrSocket(nullptr, 0, 0, 0, true, 4000) {}
    // Close runs while this part of the object still exists, because a virtual call made after it
    // would reach the base class's version.
    ~DeadWorkerSocket() override { Close(); }

protected:
    // Returns at once, so the worker ends without ever serving the connection, and Open has to
    // notice that and undo itself.
    void ThreadMain(Connection&) override {}
};

TEST_F(QbrSocketTest, AWorkerThatDoesNotRunIsNotReady) {
    DeadWorkerSocket s;
    EXPECT_FALSE(OpenTo(s));
    EXPECT_EQ(s.GetSocket(), -1);
    EXPECT_EQ(s.GetConnectionId(), 0u);
    QBR_MESSAGE req = Request(1, "");
    EXPECT_FALSE(s.SendQbrMessage(nullptr, &req, nullptr, nullptr, 0));
}

// A socket whose sends stop after a budget of bytes, in the middle of a frame.
class ChokingSocket : public CQbrSocket {
public:
    ChokingSocket() : CQbrSocket(kKey.data(), 128, QBR_CIPHER_AES, 0, true, 4000) {}
    // The worker stops before this part of the object goes.
    ~ChokingSocket() override { Close(); }
    // Atomic because the test thread changes it while the socket may be sending on a thread of its
    // own. The start value is large enough never to limit a test until it is lowered.
    std::atomic<long> budget{1 << 30};

protected:
    long Send(int socket, const void* data, size_t n) override {
        // With a budget of 30 and a longer frame, 30 bytes go out and the budget drops to 0; the
        // attempt to send the rest then fails with ECONNRESET, as if the peer had gone.
        const long allowed = std::min<long>(static_cast<long>(n), budget.load());
        if (allowed <= 0) {
            errno = ECONNRESET;
            return -1;
        }
        budget -= allowed;
        return CQbrSocket::Send(socket, data, static_cast<size_t>(allowed));
    }
};

TEST_F(QbrSocketTest, APartlySentFrameLosesTheConnection) {
    ChokingSocket s;
    auto conn = Connect(s, Echo);
    QBR_MESSAGE req = Request(1, "first");
    const QBR_SOCKET_INFO nowait = Waited(false);
    ASSERT_TRUE(s.SendQbrMessage(&nowait, &req, nullptr, nullptr, 0));
    s.budget = 30; // the next frame gets 30 of its bytes out
    int timedOut = -1;
    // The server now holds the beginning of a frame whose rest can't follow, so the send fails
    // without a time-out and the loss is reported once.
    EXPECT_FALSE(s.SendQbrMessage(&nowait, &req, nullptr, &timedOut, 0));
    EXPECT_EQ(timedOut, 0);
    ASSERT_TRUE(PumpUntil([&] { return inbox.Count(QBR_MSG_ERROR) == 1; }));
    // Nothing more goes out on a stream that is out of step.
    s.budget = 1 << 30;
    // The budget is ample again, so this refusal comes from the socket's own state and not from
    // Send.
    EXPECT_FALSE(s.SendQbrMessage(&nowait, &req, nullptr, nullptr, 0));
    queue->DispatchPending();
    EXPECT_EQ(inbox.Count(QBR_MSG_ERROR), 1u);

    // A frame that could not start at all only fails the send.
    ChokingSocket t;
    auto conn2 = Connect(t, Echo);
    t.budget = 0;
    // With no byte out, the stream is still in step. The same connection must therefore carry the
    // waited request below once the budget is restored.
    EXPECT_FALSE(t.SendQbrMessage(&nowait, &req, nullptr, nullptr, 0));
    t.budget = 1 << 30;
    QBR_MESSAGE reply;
    const QBR_SOCKET_INFO wait = Waited(true);
    EXPECT_TRUE(t.SendQbrMessage(&wait, &req, &reply, nullptr, kWaitMs));
    EXPECT_EQ(Body(reply), "ok:first");
}

// A socket that closes itself from its worker when a message arrives.
class SelfClosingSocket : public CQbrSocket {
public:
    SelfClosingSocket() : CQbrSocket(kKey.data(), 128, QBR_CIPHER_AES, 0, true, 4000) {}
    ~SelfClosingSocket() override { Close(); }

protected:
    void OnMessage(QbrRecvEvent& event) override {
        // The base class posts the record first; the test waits for that post before it looks at
        // the effects of Close.
        CQbrSocket::OnMessage(event);
        Close();
    }
};

TEST_F(QbrSocketTest, CloseOnTheWorkerStopsItWithoutWaitingForItself) {
    SelfClosingSocket s;
    auto conn = Connect(s);
    ASSERT_TRUE(conn->Notify(201700, "last"));
    ASSERT_TRUE(PumpUntil([&] { return inbox.Count(201700) == 1; }));
    // The worker has stopped: sends are refused until the owner closes and opens again.
    QBR_MESSAGE req = Request(1, "");
    const QBR_SOCKET_INFO nowait = Waited(false);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    // The post can be seen before the worker reaches its Close, so a send may still succeed for a
    // moment. The loop repeats until one is refused or the limit passes.
    while (s.SendQbrMessage(&nowait, &req, nullptr, nullptr, 0) &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(s.SendQbrMessage(&nowait, &req, nullptr, nullptr, 0));
    // The close on the worker does not replace the owner's: this call completes it, and only then
    // are the descriptor and the next Open checked.
    s.Close();
    EXPECT_EQ(s.GetSocket(), -1);
    EXPECT_TRUE(conn->WaitClosed(kWaitMs));
    auto again = Connect(s);
    EXPECT_TRUE(s.SendQbrMessage(&nowait, &req, nullptr, nullptr, 0));
}

TEST_F(QbrSocketTest, WaitHelloDropsThePeersFirstData) {
    auto s = MakeSocket();
    std::unique_ptr<CQbrPeerConnection> conn;
    // Open blocks here until the peer has sent something, so the accepting side needs a thread of
    // its own.
    std::thread peer([&] {
        conn = server.Accept(kWaitMs, options);
        ASSERT_NE(conn, nullptr);
        // Started with false to match an Open that sends no greeting; Connect passes true because
        // its client sends one.
        conn->Start(false);
        const char hello[] = "server hello";
        conn->SendBytes(hello, sizeof hello);
    });
    const bool opened = s->Open("127.0.0.1", server.GetPort(), 10, krel::kNoTarget, target, true,
                                nullptr, 0, kWaitMs);
    // The join comes before any fatal assertion, since leaving the test with a joinable thread
    // would end the process. It also makes conn, which that thread sets, ready to read.
    peer.join();
    ASSERT_TRUE(opened);
    ASSERT_TRUE(conn->Notify(201500, "after hello"));
    ASSERT_TRUE(PumpUntil([&] { return inbox.items.size() == 1; }));
    // The hello has no frame around it, so if it were not dropped, its first four letters would be
    // read as a length.
    EXPECT_EQ(inbox.items[0].Body(), "after hello");
    // The client sent no greeting of its own.
    EXPECT_EQ(conn->GetBytesReceived(), 0u);
    EXPECT_EQ(s->GetReadEvents(), 2u);
}

TEST_F(QbrSocketTest, AttachTakesAConnectedSocket) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server.GetPort()));
    // Port and address must be in network byte order, hence htons and htonl.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    auto s = MakeSocket();
    ASSERT_TRUE(s->Attach(fd, krel::kNoTarget, target, false, QBR_HELLO_TEXT, QBR_HELLO_SIZE, 0,
                          nullptr, 0, 10));
    // The socket works on the very descriptor it was given, and the test does not close it itself
    // after this.
    EXPECT_EQ(s->GetSocket(), fd);
    auto conn = server.Accept(kWaitMs, options);
    ASSERT_NE(conn, nullptr);
    conn->Start(true, Echo);
    std::vector<uint8_t> greeting;
    ASSERT_TRUE(conn->WaitGreeting(greeting, kWaitMs));
    // Four length bytes and 21 of text, as in the first test.
    EXPECT_EQ(greeting.size(), 25u);
    // Compressed as well as enciphered, by the socket's codec settings.
    ASSERT_TRUE(s->SetCodec(kKey.data(), 128, QBR_CIPHER_AES, QBR_COMPRESS_ZLIB));
    QBR_MESSAGE req = Request(3, Repeat(20000));
    QBR_MESSAGE reply;
    const QBR_SOCKET_INFO wait = Waited(true);
    ASSERT_TRUE(s->SendQbrMessage(&wait, &req, &reply, nullptr, kWaitMs));
    EXPECT_EQ(Body(reply), "ok:" + Repeat(20000));
    // The body alone has 20000 bytes, so a smaller total, heads included, is possible only if it
    // was compressed.
    EXPECT_LT(conn->GetBytesReceived(), 20000u); // it did travel compressed
}

} // namespace
