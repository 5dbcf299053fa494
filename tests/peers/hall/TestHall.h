#pragma once
// The test hall: launches a program with a hall command line, answers its
// window announcement, sends the enter data and the other copy-data kinds on
// cue (enciphered, as the hall does), answers or ignores signature requests,
// records every report and message it receives, and can disappear.

#include "framework/app/HallLink.h"
#include "platform/qt/HallChannel.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

class CTestHall {
public:
    struct Options {
        bool answerGameWindow = true; // answer WM_HALL_GAME_WINDOW with 1
        bool answerSignature = true;  // answer WM_HALL_GET_SIGN with kind 14
        std::string signature = "test-signature";
        int signatureUser = 0; // 0: the user id of the launch
        // Sent (as kind 1) as soon as the game window announces itself.
        std::vector<std::uint8_t> enterOnAnnounce;
    };

    CTestHall();
    ~CTestHall();
    CTestHall(const CTestHall&) = delete;
    CTestHall& operator=(const CTestHall&) = delete;

    bool Open();
    bool Open(Options options);
    krel::HallHandle Handle() const { return m_endpoint.Handle(); }
    // The hall window goes away: its endpoint closes.
    void Disappear();

    // A launch block naming this hall's window.
    HALLCOMMANDLINE MakeLaunch(int gameId, const std::string& server, int port, int roomId,
                               int userId, int tableNo, int chairNo, int lookOn) const;
    // The quoted command line of 15 fields for a launch block.
    static std::string CommandLine(const HALLCOMMANDLINE& launch);
    // Starts the program with the command line as its one argument, with the
    // hall channel's folder in its environment; the child's pid or -1.
    pid_t Launch(const std::string& program, const HALLCOMMANDLINE& launch);
    // Waits for a launched child; its exit code, or -1 on time-out (the child
    // is then left running), -2 when it died of a signal.
    static int WaitExit(pid_t pid, int timeoutMs);

    // Enter data: room and table blocks, seated players, lookers-on, and the
    // level list (GBK, '|'-separated) when levelsGbk is not empty.
    static std::vector<std::uint8_t> BuildEnterInfo(const HALLROOMINFO& room,
                                                    const HALLTABLEINFO& table,
                                                    const std::vector<PLAYERINFO>& players,
                                                    const std::vector<PLAYERINFO>& lookOns,
                                                    const std::string& levelsGbk = "");
    static PLAYERINFO MakePlayer(int userId, int chair, int lookOn, const std::string& nameUtf8);

    // The game window from its announcement (0 before it came).
    krel::HallHandle GameWindow() const;
    // Sends a copy-data kind to a window: padded to 16 bytes and enciphered
    // unless `plain`.
    bool SendKind(int kind, const std::vector<std::uint8_t>& payload, krel::HallHandle window = 0,
                  bool plain = false);

    // Everything received, in order.
    std::vector<krel::HallMessage> Messages() const;
    // Waits until a received message satisfies the test; true when one did.
    bool WaitFor(const std::function<bool(const krel::HallMessage&)>& test, int timeoutMs) const;
    // Reports (kinds 2 and 5) received so far.
    std::vector<krel::HallMessage> Reports() const;

private:
    krel::LResult OnMessage(const krel::HallMessage& message);

    Options m_options;
    int m_launchUser = 0;
    krel::HallHandle m_gameWindow = 0;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::vector<krel::HallMessage> m_messages;
    std::vector<std::thread> m_workers;
    krel::HallEndpoint m_endpoint;
};
