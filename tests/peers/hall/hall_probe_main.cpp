// A minimal hall client for the test hall's tests: it reads the hall command
// line, opens its hall endpoints, announces its window, answers enter data by
// posting WM_HALL_SERVER_NOTIFY (1 accepted, 0 refused; nothing for a payload
// that does not decode), asks for a signature
// when told to (kind 13 with the text "sign"), reports the signature in a
// second notify (its length), and ends when the hall window disappears.

#include "framework/app/HallLink.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/Timers.h"

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>

namespace {

class Probe : public krel::MessageReceiver {
public:
    HALLCOMMANDLINE launch;
    CHallLink link;
    HALLROOMINFO room{};
    HALLTABLEINFO table{};
    PLAYERINFO seats[kSeatCount] = {};
    PLAYERINFO lookOns[kLookOnCount] = {};
    std::map<int, std::string> levels;

    krel::LResult OnMessage(std::uint32_t msg, krel::WParam, krel::LParam lParam) override {
        if (msg != krel::kWmCopyData)
            return 0;
        std::unique_ptr<HallCopyData> data(reinterpret_cast<HallCopyData*>(lParam));
        const auto hall = static_cast<krel::HallHandle>(launch.hHallWnd);
        if (data->kind == COPYDATA_ENTER_INFO) {
            // A payload that does not decode is ignored: no answer at all.
            const auto info = DecodeEnterInfo(data->data.data(), data->data.size());
            if (!info)
                return 0;
            HallEnterTarget target{&room,   &table,         seats,          lookOns,
                                   &levels, launch.nUserID, launch.bLookOn, launch.nChairNo};
            PostHallServerNotify(hall, link.MainWindowHandle(),
                                 SetEnterInfo(*info, target) ? 1 : 0);
        } else if (data->kind == COPYDATA_CUSTOM && data->data.size() >= 4 &&
                   std::memcmp(data->data.data(), "sign", 4) == 0) {
            // KREL_PROBE_SIGN_MS shortens the wait for tests of an unanswered request.
            const char* wait = std::getenv("KREL_PROBE_SIGN_MS");
            const int waitMs = wait ? std::atoi(wait) : kSignatureWaitMs;
            const std::string sign = RequestSignature(hall, link.WaitWindowHandle(), launch.nUserID,
                                                      link.SignRequests(), waitMs);
            PostHallServerNotify(hall, link.MainWindowHandle(),
                                 100 + static_cast<int>(sign.size()));
        }
        return 0;
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto dispatcher = krel::InstallQtDispatcher();
    Probe probe;
    if (!ParseHallCommandLine(JoinProcessArguments(argc, argv), kDefaultServerPort, probe.launch))
        return 3;
    const krel::MessageTarget target = krel::RegisterTarget(probe);
    if (!probe.link.Open(target))
        return 4;
    const auto hall = static_cast<krel::HallHandle>(probe.launch.hHallWnd);
    AnnounceGameWindow(hall, probe.link.MainWindowHandle(), probe.launch.nTableNo);
    krel::TimerTable timers([&](int) { CheckHallAlive(hall); });
    timers.SetTimer(1, 1000);
    const int code = app.exec();
    timers.KillAllTimers();
    probe.link.Close();
    krel::UnregisterTarget(target);
    dispatcher->Close();
    return code;
}
