/*
 * Checks the message channel between processes, which runs over Unix sockets in a private folder.
 * An endpoint opens under a handle, and other code probes, posts, sends or copies data to that
 * handle; sends wait for the handler's result up to a time limit. The handler runs on a thread
 * other than the caller's, so the tests collect messages in a locked inbox. Some tests work on the
 * socket directly, to play a broken sender, a dead owner or a receiver that accepts nothing.
 */
#include "platform/qt/HallChannel.h"
#include "platform/qt/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace krel;

namespace {

class HallChannel : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/krel-hallch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = pattern;
        // The ch subfolder is not made here, so the channel has to create it and set its
        // permissions itself.
        SetHallChannelFolder(base + "/ch");
    }
    void TearDown() override {
        SetHallChannelFolder("");
        std::system(("rm -rf '" + base + "'").c_str());
    }

    // Messages the endpoint received, in order.
    struct Inbox {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<HallMessage> messages;
        void Add(const HallMessage& m) {
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back(m);
            cv.notify_all();
        }
        bool WaitFor(std::size_t n) {
            // The predicate is checked before sleeping, so messages that arrived before the call
            // count. False means fewer than n came within 20 seconds.
            std::unique_lock<std::mutex> lock(mutex);
            return cv.wait_for(lock, std::chrono::seconds(20),
                               [&] { return messages.size() >= n; });
        }
    };

    std::string base;
};

} // namespace

TEST_F(HallChannel, FolderIsPrivateAndHandlesAreDistinct) {
    const std::string folder = HallChannelFolder();
    ASSERT_EQ(folder, base + "/ch");
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // Only the owner may enter, read or write. The check is on the exact mode, so extra group or
    // other bits fail it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A folder others may enter is closed up again.
    chmod(folder.c_str(), 0777);
    EXPECT_EQ(HallChannelFolder(), folder);
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A file in place of the folder is refused.
    const std::string notDir = base + "/file";
    fclose(fopen(notDir.c_str(), "w"));
    SetHallChannelFolder(notDir);
    EXPECT_EQ(HallChannelFolder(), "");
    EXPECT_EQ(HallEndpointPath(7), "");
    SetHallChannelFolder(base + "/ch");

    const HallHandle a = AllocateHallHandle();
    const HallHandle b = AllocateHallHandle();
    EXPECT_NE(a, b);
    // Handles stay positive when read as signed 32-bit numbers, so zero is not handed out and the
    // top bit stays clear.
    EXPECT_GT(static_cast<std::int32_t>(a), 0);
    EXPECT_GT(static_cast<std::int32_t>(b), 0);
}

TEST_F(HallChannel, PostSendAndCopyDataReachTheEndpoint) {
    Inbox inbox;
    HallEndpoint endpoint;
    const HallHandle handle = AllocateHallHandle();
    ASSERT_TRUE(endpoint.Open(handle, [&](const HallMessage& m) {
        inbox.Add(m);
        // Answers with the message number plus one, so a result can be traced to its own request:
        // 0x9105 gives 0x9106.
        return static_cast<LResult>(m.msg + 1);
    }));
    EXPECT_TRUE(HallWindowExists(handle));

    EXPECT_TRUE(HallPostMessage(handle, 0x9107, 1234, -7));
    LResult result = 0;
    EXPECT_TRUE(HallSendMessage(handle, 0x9105, 1234, 12, 5000, &result));
    EXPECT_EQ(result, 0x9106);
    // The zero in the middle shows that the data is carried by length and not cut like a C string.
    const std::vector<std::uint8_t> payload = {1, 2, 3, 0, 255};
    EXPECT_TRUE(HallSendCopyData(handle, 99, 2, payload.data(), payload.size(), 5000, &result));
    EXPECT_EQ(result, static_cast<LResult>(kWmCopyData + 1));

    ASSERT_TRUE(inbox.WaitFor(3));
    // The probe of HallWindowExists delivers nothing.
    ASSERT_EQ(inbox.messages.size(), 3u);
    const HallMessage& post = inbox.messages[0];
    EXPECT_EQ(post.msg, 0x9107u);
    EXPECT_EQ(post.wParam, 1234u);
    EXPECT_EQ(post.lParam, -7);
    // A post does not wait for an answer, and the receiver can tell it from a send by this flag.
    EXPECT_FALSE(post.sent);
    EXPECT_TRUE(inbox.messages[1].sent);
    EXPECT_EQ(inbox.messages[1].lParam, 12);
    const HallMessage& copy = inbox.messages[2];
    EXPECT_EQ(copy.msg, kWmCopyData);
    EXPECT_EQ(copy.dwData, 2u);
    EXPECT_EQ(copy.wParam, 99u);
    EXPECT_EQ(copy.data, payload);

    endpoint.Close();
    // Once closed, the handle is gone for probes, posts and sends alike, and each reports that by
    // returning false.
    EXPECT_FALSE(HallWindowExists(handle));
    EXPECT_FALSE(HallPostMessage(handle, 1, 0, 0));
    EXPECT_FALSE(HallSendMessage(handle, 1, 0, 0, 100));
}

TEST_F(HallChannel, SendTimesOutWhenTheReceiverDoesNotAnswer) {
    WaitSignal release;
    HallEndpoint endpoint;
    const HallHandle handle = AllocateHallHandle();
    ASSERT_TRUE(endpoint.Open(handle, [&](const HallMessage&) {
        // Holds the handler well past the sender's 200 ms limit; the 30 seconds only keep a failed
        // test from hanging.
        release.WaitFor(30000);
        return LResult{5};
    }));
    LResult result = -1;
    EXPECT_FALSE(HallSendMessage(handle, 0x9105, 0, 0, 200, &result));
    // A send that times out leaves the caller's result variable untouched.
    EXPECT_EQ(result, -1);
    // Lets the handler return before the endpoint closes, instead of holding it for the rest of
    // its 30 seconds.
    release.Set();
    endpoint.Close();
}

TEST_F(HallChannel, OversizedAndMalformedFramesAreRefused) {
    Inbox inbox;
    HallEndpoint endpoint;
    const HallHandle handle = AllocateHallHandle();
    ASSERT_TRUE(endpoint.Open(handle, [&](const HallMessage& m) {
        inbox.Add(m);
        return LResult{0};
    }));
    std::vector<std::uint8_t> big(kMaxHallCopyData + 1, 0x41);
    // One byte over the cap is refused by the return value, as is a null pointer with a length
    // other than zero.
    EXPECT_FALSE(HallSendCopyData(handle, 0, 1, big.data(), big.size(), 1000));
    EXPECT_FALSE(HallSendCopyData(handle, 0, 1, nullptr, 4, 1000));

    // Raw frames: bad magic, a length over the cap, a cut frame.
    auto rawSend = [&](const std::vector<std::uint8_t>& bytes) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = HallEndpointPath(handle);
        std::memcpy(addr.sun_path, path.c_str(), path.size());
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // The receiver may hang up early on a bad frame. MSG_NOSIGNAL turns the resulting SIGPIPE
        // into an error return, which would otherwise end the test program.
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
        close(fd);
    };
    std::vector<std::uint8_t> header(36, 0);
    rawSend(header); // no magic
    std::vector<std::uint8_t> huge = header;
    huge[0] = 'K', huge[1] = 'H', huge[2] = 'A', huge[3] = 'L';
    // The length field is the last four bytes of the 36-byte header, lowest byte first, so this
    // claims 0x7FFFFFFF bytes.
    huge[32] = 0xFF, huge[33] = 0xFF, huge[34] = 0xFF, huge[35] = 0x7F;
    rawSend(huge);
    std::vector<std::uint8_t> cut = huge;
    // Now the length is a modest 10, but the connection closes after one byte, so the reader must
    // give up on the rest.
    cut[32] = 10, cut[33] = 0, cut[34] = 0, cut[35] = 0;
    cut.push_back(1); // 1 of 10 bytes
    rawSend(cut);
    // A good frame afterwards still arrives, and alone.
    EXPECT_TRUE(HallPostMessage(handle, 0x9108, 1, 2));
    ASSERT_TRUE(inbox.WaitFor(1));
    // A count of one shows that the three bad frames reached no handler and did not stop the
    // endpoint.
    EXPECT_EQ(inbox.messages.size(), 1u);
    EXPECT_EQ(inbox.messages[0].msg, 0x9108u);
}

TEST_F(HallChannel, LiveHandleIsNotTakenTwiceAndStaleFileIsReplaced) {
    const HallHandle handle = AllocateHallHandle();
    HallEndpoint first;
    ASSERT_TRUE(first.Open(handle, [](const HallMessage&) { return LResult{1}; }));
    HallEndpoint second;
    EXPECT_FALSE(second.Open(handle, [](const HallMessage&) { return LResult{2}; }));
    LResult result = 0;
    // The answer 1 comes from the first endpoint, so the refused Open did not disturb its socket.
    EXPECT_TRUE(HallSendMessage(handle, 1, 0, 0, 5000, &result));
    EXPECT_EQ(result, 1);
    first.Close();

    // A socket file left behind by an ended process.
    const std::string path = HallEndpointPath(handle);
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size());
        // bind fails if the path exists, so this also shows that first.Close removed its socket
        // file.
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        close(fd); // never listened: connections are refused
    }
    // A socket file alone is not a window; something must be listening behind it.
    EXPECT_FALSE(HallWindowExists(handle));
    ASSERT_TRUE(second.Open(handle, [](const HallMessage&) { return LResult{2}; }));
    EXPECT_TRUE(HallSendMessage(handle, 1, 0, 0, 5000, &result));
    EXPECT_EQ(result, 2);
}

// A hall that stopped (or hangs) keeps its endpoint but accepts nothing: its backlog
// fills with the watchdog's probes. Probing and posting must then answer at once
// instead of blocking in connect until the hall resumes.
TEST_F(HallChannel, AStoppedHallFillsItsBacklogAndNothingBlocks) {
    const HallHandle handle = AllocateHallHandle();
    const std::string path = HallEndpointPath(handle);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less, which leaves room for the terminating zero that addr{} already put there.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.data(), path.size());
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 2), 0); // never accepted from

    // Far more probes than the backlog holds; a blocking connect would hang at the
    // third or so, so the calls run on a thread the test can give up on.
    std::atomic<int> done{0};
    std::atomic<int> existing{0};
    std::thread prober([&] {
        for (int i = 0; i < 200; ++i) {
            existing += HallWindowExists(handle) ? 1 : 0;
            // The result is ignored, because a full backlog may refuse the post; what matters is
            // that the call returns.
            HallPostMessage(handle, 0x9107, 0, i);
            ++done;
        }
        LResult result = 0;
        HallSendMessage(handle, 0x9105, 0, 0, 100, &result);
        ++done;
    });
    // Waits up to 600 * 50 ms = 30 seconds for 201 steps: 200 rounds and the final send.
    for (int i = 0; i < 600 && done.load() < 201; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const int finished = done.load();
    if (finished < 201) {
        close(listener); // frees the prober: the connects fail at once
    }
    prober.join();
    EXPECT_EQ(finished, 201) << "a probe of the stopped hall blocked";
    // A full backlog still proves a listener, so each of the 200 probes must count the window as
    // existing.
    EXPECT_EQ(existing.load(), 200) << "a window that does not answer still exists";
    // Closes the listener only if the branch above has not; a second close could hit a descriptor
    // reused meanwhile.
    if (finished == 201) {
        close(listener);
    }
    // The socket was bound by hand, so no endpoint removes its file.
    unlink(path.c_str());
}
