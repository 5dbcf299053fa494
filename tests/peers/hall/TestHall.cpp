/*
 * Plays the hall's side of the hall channel for a game client under test. Open must come first,
 * because MakeLaunch puts the endpoint's handle into the launch data and Launch passes it to the
 * client on its command line. The client's messages arrive in OnMessage, which records them,
 * answers them and remembers the announced game window, to which SendKind sends by default. Tests
 * follow the exchange through WaitFor, Messages and Reports. m_mutex guards the message list, the
 * game window and the worker threads.
 */
#include "TestHall.h"

#include "platform/core/TextCodec.h"

#include <chrono>
#include <cstring>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

CTestHall::CTestHall() = default;

CTestHall::~CTestHall() {
    Disappear();
    std::vector<std::thread> workers;
    {
        // The threads are joined without the lock: a worker sending to window 0 takes m_mutex in
        // GameWindow, and a join under the lock would then never end.
        std::lock_guard<std::mutex> lock(m_mutex);
        workers.swap(m_workers);
    }
    for (std::thread& t : workers)
        t.join();
}

bool CTestHall::Open() {
    return Open(Options{});
}

bool CTestHall::Open(Options options) {
    // Set before the endpoint opens, since OnMessage reads the options without a lock.
    m_options = std::move(options);
    return m_endpoint.Open(krel::AllocateHallHandle(),
                           [this](const krel::HallMessage& m) { return OnMessage(m); });
}

void CTestHall::Disappear() {
    m_endpoint.Close();
}

krel::LResult CTestHall::OnMessage(const krel::HallMessage& message) {
    krel::LResult result = 0;
    if (message.msg == WM_HALL_GAME_WINDOW) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_gameWindow = static_cast<krel::HallHandle>(message.wParam);
        }
        result = m_options.answerGameWindow ? 1 : 0;
    }
    {
        // The window is stored before the message is listed, so a test that has waited for the
        // announcement finds it in GameWindow.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(message);
    }
    m_cv.notify_all();
    if (message.msg == WM_HALL_GAME_WINDOW && !m_options.enterOnAnnounce.empty()) {
        // The hall sends its enter data after the announcement; from another
        // thread, since the client waits for this answer first.
        const auto window = static_cast<krel::HallHandle>(message.wParam);
        // Copied into the thread, as neither the message reference nor this frame outlives the
        // handler's return.
        std::vector<std::uint8_t> enter = m_options.enterOnAnnounce;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_workers.emplace_back([this, window, enter] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            SendKind(COPYDATA_ENTER_INFO, enter, window);
        });
    }
    if (message.msg == WM_HALL_GET_SIGN && m_options.answerSignature) {
        SIGNREPLY reply{};
        // A signatureUser of 0 means the launched user: after a launch with nUserID 1001 the reply
        // names 1001. The request's lParam goes back as the token, and its wParam is the window
        // that gets the reply.
        reply.nUserID = m_options.signatureUser ? m_options.signatureUser : m_launchUser;
        std::strncpy(reply.szSign, m_options.signature.c_str(), sizeof reply.szSign - 1);
        reply.nRequestToken = static_cast<std::uint32_t>(message.lParam);
        std::vector<std::uint8_t> bytes(sizeof reply);
        std::memcpy(bytes.data(), &reply, sizeof reply);
        SendKind(COPYDATA_SIGN_REPLY, bytes, static_cast<krel::HallHandle>(message.wParam));
    }
    return result;
}

HALLCOMMANDLINE CTestHall::MakeLaunch(int gameId, const std::string& server, int port, int roomId,
                                      int userId, int tableNo, int chairNo, int lookOn) const {
    HALLCOMMANDLINE launch;
    launch.nGameID = gameId;
    std::strncpy(launch.szServerAddr, server.c_str(), sizeof launch.szServerAddr - 1);
    launch.nRoomID = roomId;
    launch.hHallWnd = static_cast<int>(Handle());
    launch.nUserID = userId;
    launch.nTableNo = tableNo;
    launch.nChairNo = chairNo;
    launch.bLookOn = lookOn;
    launch.nServerPort = port;
    return launch;
}

// Joins 15 fields by position, so their order matters. The option words are printed as signed
// numbers: 0xFFFFFFFF becomes -1.
std::string CTestHall::CommandLine(const HALLCOMMANDLINE& l) {
    auto n = [](long long v) { return std::to_string(v); };
    return "\"" + n(l.nGameID) + "|" + l.szServerAddr + "|" + n(l.nRoomID) + "|" + n(l.hHallWnd) +
           "|" + n(l.nHallValue) + "|" + n(l.nUserID) + "|" + n(l.nTableNo) + "|" + n(l.nChairNo) +
           "|" + n(l.bLookOn) + "|" + n(l.bRelaunched) + "|" + l.szTitle + "|" + n(l.nServerPort) +
           "|" + n(static_cast<std::int32_t>(l.dwRoomOptions)) + "|" +
           n(static_cast<std::int32_t>(l.dwGameOptions)) + "|" + n(l.nRoomValue) + "\"";
}

pid_t CTestHall::Launch(const std::string& program, const HALLCOMMANDLINE& launch) {
    // Set before the spawn, because the client may ask for its signature as soon as it runs.
    m_launchUser = launch.nUserID;
    const std::string line = CommandLine(launch);
    std::vector<std::string> env;
    // Drops an inherited KREL_HALL_DIR (14 characters with the '='), so that the client sees just
    // the folder this hall uses.
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "KREL_HALL_DIR=", 14) != 0)
            env.emplace_back(*e);
    env.push_back("KREL_HALL_DIR=" + krel::HallChannelFolder());
    // The pointers are taken once env is complete; a later push_back could move the strings and
    // leave them dangling.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string prog = program;
    std::string arg = line;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    return pid;
}

// Returns the exit code, -1 if the process still runs at the timeout, or -2 if a signal ended it
// or waitpid failed. A successful wait reaps the child, so a second call for it gives -2; after -1
// it can be waited for again.
int CTestHall::WaitExit(pid_t pid, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        if (r < 0)
            return -2;
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<std::uint8_t> CTestHall::BuildEnterInfo(const HALLROOMINFO& room,
                                                    const HALLTABLEINFO& table,
                                                    const std::vector<PLAYERINFO>& players,
                                                    const std::vector<PLAYERINFO>& lookOns,
                                                    const std::string& levelsGbk) {
    HALLROOMINFO r = room;
    HALLTABLEINFO t = table;
    // The flag and counts come from the arguments, whatever the caller's structures hold. With two
    // players and one looker-on they are 2 and 1, and the level list, if present, follows three
    // PLAYERINFO records.
    r.bLevelNames = levelsGbk.empty() ? 0 : 1;
    t.nPlayerCount = static_cast<std::int32_t>(players.size());
    t.nLookOnCount = static_cast<std::int32_t>(lookOns.size());
    std::vector<std::uint8_t> out;
    auto append = [&](const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    append(&r, sizeof r);
    append(&t, sizeof t);
    for (const PLAYERINFO& p : players)
        append(&p, sizeof p);
    for (const PLAYERINFO& p : lookOns)
        append(&p, sizeof p);
    if (!levelsGbk.empty()) {
        char list[kHallLevelListSize] = {};
        // The list has a fixed size; longer names are cut so that its last byte stays zero.
        std::memcpy(list, levelsGbk.data(), std::min(levelsGbk.size(), sizeof list - 1));
        append(list, sizeof list);
    }
    return out;
}

PLAYERINFO CTestHall::MakePlayer(int userId, int chair, int lookOn, const std::string& nameUtf8) {
    PLAYERINFO p{};
    p.nUserID = userId;
    p.nChairNo = chair;
    p.bLookOn = lookOn;
    krel::Utf8ToGbkField(nameUtf8, p.szUserName, sizeof p.szUserName);
    return p;
}

krel::HallHandle CTestHall::GameWindow() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_gameWindow;
}

bool CTestHall::SendKind(int kind, const std::vector<std::uint8_t>& payload,
                         krel::HallHandle window, bool plain) {
    if (window == 0)
        window = GameWindow();
    std::vector<std::uint8_t> bytes = payload;
    if (!plain) {
        // Encrypted payloads are zero-padded to whole 16-byte blocks: 20 bytes become 32, 16 stay
        // 16. An empty one stays empty and is refused, while a plain one goes out as it is.
        bytes.resize((bytes.size() + 15) / 16 * 16, 0);
        if (bytes.empty() ||
            !EncryptCopyData(static_cast<int>(bytes.size()), bytes.data(), bytes.data()))
            return false;
    }
    return krel::HallSendCopyData(window, Handle(), static_cast<std::uint32_t>(kind), bytes.data(),
                                  bytes.size(), kHallSendTimeoutMs);
}

std::vector<krel::HallMessage> CTestHall::Messages() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

// Checks the whole record, so a message that came before the call counts too. The test runs with
// m_mutex held and must not call Messages, GameWindow or other methods that lock it.
bool CTestHall::WaitFor(const std::function<bool(const krel::HallMessage&)>& test,
                        int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const krel::HallMessage& m : m_messages)
            if (test(m))
                return true;
        return false;
    });
}

std::vector<krel::HallMessage> CTestHall::Reports() const {
    std::vector<krel::HallMessage> reports;
    for (const krel::HallMessage& m : Messages())
        if (m.msg == krel::kWmCopyData &&
            (m.dwData == COPYDATA_GAME_EXIT || m.dwData == COPYDATA_GAME_EXIT_OFFLINE))
            reports.push_back(m);
    return reports;
}
