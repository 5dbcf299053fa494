// The notice download against a scripted HTTP host: answers without header lines, a
// host that trickles bytes for ever, one that never accepts, a notice past the limit.
#include "framework/app/FrameworkHelpers.h"
#include "framework/frame/GameFrameWnd.h"
#include "platform/qt/qt_test_app.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One loopback listener. Each connection reads the request's head, then sends the
// chunks of the script with their pauses, then closes (or holds the connection until
// the host goes).
class ScriptedHost {
public:
    // The pause comes before the bytes, so a pause on the first chunk would delay the start of the
    // answer.
    struct Chunk {
        std::string bytes;
        int pauseMs = 0;
    };
    // Any step that fails leaves the port at 0, which Port() then returns; tests can check for
    // that before they start.
    explicit ScriptedHost(int backlog = 8) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port field stays zero, so the system picks a free port and getsockname reads it
        // back. Fixed ports could clash between test runs.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_fd, backlog) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &len) == 0) {
            m_port = ntohs(address.sin_port);
        }
    }
    ~ScriptedHost() {
        // The order matters: the flag ends the pauses and the hold, the shutdown wakes a thread
        // blocked in accept4, and the listener is closed only after the join, so the thread never
        // works on a reused descriptor.
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable()) {
            m_thread.join();
        }
        ::close(m_fd);
    }
    int Port() const { return m_port; }
    void Serve(std::vector<Chunk> script, bool hold = false) {
        // Takes a single connection and may be called once per host, since assigning to a
        // std::thread that is still joinable ends the program. The script is moved into the
        // lambda, so the caller's copy need not outlive the call.
        m_thread = std::thread([this, script = std::move(script), hold] {
            const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            std::string head;
            char c = 0;
            // Reads one byte at a time up to the empty line that ends a request, or until the
            // client closes the connection.
            while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) {
                head += c;
            }
            for (const Chunk& chunk : script) {
                // Sleeps in slices of 10 ms so that the destructor does not wait for a whole
                // pause: 100 ms takes ten slices, each preceded by a look at the stop flag.
                for (int waited = 0; waited < chunk.pauseMs && !m_stop; waited += 10) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                // A client that has given up makes send fail and ends the script; MSG_NOSIGNAL
                // keeps that from raising SIGPIPE, which would kill the test program.
                if (m_stop ||
                    ::send(fd, chunk.bytes.data(), chunk.bytes.size(), MSG_NOSIGNAL) < 0) {
                    break;
                }
            }
            // While held, the client gets neither data nor an end of stream, so only its own
            // deadline or cancel can free it.
            while (hold && !m_stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ::close(fd);
        });
    }

private:
    int m_fd = -1;
    int m_port = 0;
    // Set by the thread that destroys the host and read by the serving thread, hence atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class NoticeDownload : public ::testing::Test {
protected:
    void SetUp() override {
        krel::test::EnsureQtApp();
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/krel-notice-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = std::string(pattern) + "/";
        SetExeFolderOverride(folder);
        file = GetNoticeFolder() + "3_7.txt";
        ASSERT_FALSE(GetNoticeFolder().empty());
    }
    void TearDown() override {
        SetExeFolderOverride("");
        fs::remove_all(folder);
    }
    void Aim(NOTIFYJOB& job, int port) {
        // Host and port share one field, and snprintf cuts each string to its buffer and always
        // terminates it.
        std::snprintf(job.szHost, sizeof job.szHost, "127.0.0.1:%d", port);
        std::snprintf(job.szPath, sizeof job.szPath, "/notify/game/7.txt");
        std::snprintf(job.szFile, sizeof job.szFile, "%s", file.c_str());
    }
    std::string Saved() {
        // A missing file gives an empty string, not an error.
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The download on a thread of its own; false when it is still running after `ms`.
    bool RunsOutWithin(NOTIFYJOB& job, int ms, bool& result) {
        auto done = std::async(std::launch::async, [&job] { return DownloadNotice(job); });
        // On a timeout the job is cancelled and waited for, because the thread works on the
        // caller's job by reference. result is written only when true is returned.
        if (done.wait_for(std::chrono::milliseconds(ms)) != std::future_status::ready) {
            job.bCancel = true; // let the thread end before the job goes
            done.wait();
            return false;
        }
        result = done.get();
        return true;
    }

    std::string folder;
    std::string file;
};

TEST_F(NoticeDownload, AnswersAsHttp10AllowsThemAreRead) {
    struct Case {
        const char* what;
        std::vector<ScriptedHost::Chunk> script;
        bool ok;
        std::string notice;
    };
    // In the case with a length, 11 covers the 8 characters of the tag and "abc", so what follows
    // is dropped. The head in pieces is cut inside the status code and again between a carriage
    // return and its line feed, so the reader has to keep what it has between reads.
    const Case cases[] = {
        {"a status line and no header lines",
         {{"HTTP/1.0 200 OK\r\n\r\n<notify>just the body"}},
         true,
         "<notify>just the body"},
        {"bare line feeds", {{"HTTP/1.0 200 OK\nServer: x\n\n<notify>lf"}}, true, "<notify>lf"},
        {"the head in pieces",
         {{"HTTP/1.0 2"}, {"00 OK\r", 20}, {"\n\r\n<notify>", 20}, {"late", 20}},
         true,
         "<notify>late"},
        {"a length that ends the body early",
         {{"HTTP/1.0 200 OK\r\nContent-Length: 11\r\n\r\n<notify>abcTRAILING"}},
         true,
         "<notify>abc"},
        {"no status code", {{"HTTP/1.0\r\n\r\n<notify>x"}}, false, ""},
        {"not found", {{"HTTP/1.0 404 Not Found\r\n\r\n<notify>x"}}, false, ""},
        {"a body without the tag", {{"HTTP/1.0 200 OK\r\n\r\nhello"}}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHost host;
        ASSERT_NE(host.Port(), 0);
        host.Serve(c.script);
        NOTIFYJOB job;
        Aim(job, host.Port());
        bool ok = false;
        ASSERT_TRUE(RunsOutWithin(job, 20000, ok));
        EXPECT_EQ(ok, c.ok);
        // bDone goes to 1 for a saved notice only; a failed download leaves it at 0.
        EXPECT_EQ(job.bDone.load(), c.ok ? 1 : 0);
        if (c.ok) {
            EXPECT_EQ(Saved(), c.notice);
            // The cases share one file name, so a notice left here would make the next failing
            // case find a file.
            fs::remove(file);
        } else {
            EXPECT_FALSE(fs::exists(file)) << "nothing of a failed notice stays";
        }
    }
}

// A notice past the limit fails, and the part already written is removed.
TEST_F(NoticeDownload, ANoticeTooLargeLeavesNoFile) {
    ScriptedHost host;
    // The tag makes the body 8 bytes longer than the limit, and since it is valid otherwise, size
    // is the only reason to refuse it.
    const std::string body = "<notify>" + std::string(kMaxNoticeBytes, 'x');
    host.Serve({{"HTTP/1.0 200 OK\r\n\r\n"}, {body}});
    NOTIFYJOB job;
    Aim(job, host.Port());
    // Starts as true so that the check below shows the download itself reported the failure.
    bool ok = true;
    ASSERT_TRUE(RunsOutWithin(job, 30000, ok));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(fs::exists(file));
}

// A host that sends a byte now and then never lets any single wait run out; the
// download's own deadline ends it.
TEST_F(NoticeDownload, AHostThatTricklesIsCutOffByTheDeadline) {
    ScriptedHost host;
    std::vector<ScriptedHost::Chunk> script = {{"HTTP/1.0 200 OK\r\n\r\n<notify>"}};
    // 400 bytes at 100 ms each last about 40 seconds, well past the 20 second limit of the wait,
    // so a download without a working deadline cannot pass by reaching the end.
    for (int i = 0; i < 400; ++i) {
        script.push_back({std::string(1, 'a'), 100});
    }
    host.Serve(script, true);
    NOTIFYJOB job;
    job.nDeadlineMs = 1500;
    Aim(job, host.Port());
    bool ok = true;
    ASSERT_TRUE(RunsOutWithin(job, 20000, ok)) << "the deadline did not end the download";
    EXPECT_FALSE(ok);
    EXPECT_FALSE(fs::exists(file));
}

// Cancelled at each stage: while the connection is not yet taken (a host whose backlog
// is full), while the head is awaited, while the body comes.
TEST_F(NoticeDownload, ACancelEndsEveryStage) {
    struct Case {
        const char* what;
        std::vector<ScriptedHost::Chunk> script;
        bool fillBacklog;
    };
    const Case cases[] = {
        {"connecting", {}, true},
        {"waiting for the head", {{"HTTP/1.0 200", 0}}, false},
        {"reading the body", {{"HTTP/1.0 200 OK\r\n\r\n<notify>", 0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The smallest backlog, so that a few unaccepted connections fill the queue.
        ScriptedHost host(0);
        std::vector<int> fillers;
        if (c.fillBacklog) {
            // Nobody accepts: once the backlog is full a connect waits for ever.
            for (int i = 0; i < 8; ++i) {
                // Non-blocking, so connect returns at once even for the fillers that no longer fit
                // into the queue.
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(static_cast<std::uint16_t>(host.Port()));
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
                // Kept open until the case is over, since a closed filler might give its place to
                // the download.
                fillers.push_back(fd);
            }
        } else {
            // Held open after the last chunk: an end of stream would finish the download before it
            // could be cancelled.
            host.Serve(c.script, true);
        }
        NOTIFYJOB job;
        Aim(job, host.Port());
        auto done = std::async(std::launch::async, [&job] { return DownloadNotice(job); });
        // Proves that the download is really stuck at this stage; if it had already ended, the
        // cancel below would test nothing.
        EXPECT_EQ(done.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
            << "the download should still wait";
        job.bCancel = true;
        // Five seconds is only the upper bound for noticing the flag, whichever wait the download
        // is in.
        EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready)
            << "the cancel was not seen";
        EXPECT_FALSE(done.get());
        // Holds for the body stage too, where the tag had already arrived when the cancel came.
        EXPECT_FALSE(fs::exists(file));
        for (int fd : fillers) {
            ::close(fd);
        }
    }
}

} // namespace
