// The test hall as a program, for trying the client out by hand and for
// scripts:
//   krel_test_hall [--game N] [--server ADDR] [--port N] [--room N] [--user N]
//                  [--table N] [--chair N] [--lookon] [--title TEXT] [--no-enter]
//                  -- PROGRAM
// It launches PROGRAM with a hall command line, sends the enter data (the own
// user seated at the chair, or looking on) when the game window announces
// itself, answers signature requests, prints every message it receives, and
// ends with the program's exit code. A line "disappear" on its input closes
// the hall window; "quit" too, and then it ends without waiting.

#include "TestHall.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    int game = 7, port = 21355, room = 1, user = 777, table = 0, chair = 0, lookOn = 0;
    std::string server = "127.0.0.1", title, program;
    bool enter = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--game")
            game = std::atoi(next().c_str());
        else if (a == "--server")
            server = next();
        else if (a == "--port")
            port = std::atoi(next().c_str());
        else if (a == "--room")
            room = std::atoi(next().c_str());
        else if (a == "--user")
            user = std::atoi(next().c_str());
        else if (a == "--table")
            table = std::atoi(next().c_str());
        else if (a == "--chair")
            chair = std::atoi(next().c_str());
        else if (a == "--lookon")
            lookOn = 1;
        else if (a == "--title")
            title = next();
        else if (a == "--no-enter")
            enter = false;
        else if (a == "--" && i + 1 < argc) {
            program = argv[i + 1];
            break;
        }
    }
    if (program.empty()) {
        std::fprintf(stderr, "usage: krel_test_hall [options] -- PROGRAM\n");
        return 2;
    }
    CTestHall hall;
    CTestHall::Options options;
    if (enter) {
        HALLROOMINFO roomInfo{};
        std::strcpy(roomInfo.szAreaName, "Test");
        std::strcpy(roomInfo.szRoomName, "Room");
        roomInfo.nNoticeInterval = 0;
        HALLTABLEINFO tableInfo{};
        tableInfo.nTableNo = table;
        std::vector<PLAYERINFO> players;
        std::vector<PLAYERINFO> lookOns;
        PLAYERINFO me = CTestHall::MakePlayer(user, chair, lookOn, "tester");
        me.nTableNo = table;
        (lookOn ? lookOns : players).push_back(me);
        options.enterOnAnnounce = CTestHall::BuildEnterInfo(roomInfo, tableInfo, players, lookOns);
    }
    if (!hall.Open(options)) {
        std::fprintf(stderr, "krel_test_hall: cannot open the hall channel\n");
        return 2;
    }
    HALLCOMMANDLINE launch = hall.MakeLaunch(game, server, port, room, user, table, chair, lookOn);
    std::strncpy(launch.szTitle, title.c_str(), sizeof launch.szTitle - 1);
    const pid_t pid = hall.Launch(program, launch);
    if (pid < 0) {
        std::fprintf(stderr, "krel_test_hall: cannot start %s\n", program.c_str());
        return 2;
    }
    std::printf("hall %u launched %d: %s\n", hall.Handle(), static_cast<int>(pid),
                CTestHall::CommandLine(launch).c_str());
    std::fflush(stdout);
    std::thread input([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "disappear" || line == "quit")
                hall.Disappear();
            if (line == "quit")
                std::_Exit(0);
        }
    });
    input.detach();
    std::size_t shown = 0;
    int code = -1;
    while ((code = CTestHall::WaitExit(pid, 100)) == -1) {
        const auto messages = hall.Messages();
        for (; shown < messages.size(); ++shown) {
            const krel::HallMessage& m = messages[shown];
            std::printf("message 0x%X wParam %llu lParam %lld kind %u bytes %zu\n", m.msg,
                        static_cast<unsigned long long>(m.wParam), static_cast<long long>(m.lParam),
                        m.dwData, m.data.size());
        }
        std::fflush(stdout);
    }
    std::printf("program ended with %d\n", code);
    return code < 0 ? 1 : code;
}
