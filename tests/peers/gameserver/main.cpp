// krel_gameserver [port] [--tables SEED] [--deal FILE]: the test game server
// as a program. Listens on 127.0.0.1 (port 0 or none: an ephemeral one) and
// prints "PORT <n>". --tables starts with real tables (as the command below),
// with the robots sitting down for each client that enters, and each round
// that ends is printed as "ROUND <table> <rounds> complete";
// --deal names the deal harness's file: each deal is recorded into it, or,
// with "Made=1" in its section [Card], the recorded deal is dealt again. Each
// request it receives is printed as "REQ <client> <id> <body in hex>".
// Commands on standard input, one a line, each answered "OK" (or "ERR"):
//   version <major> <minor>       the version it reports
//   silence <id>                  no answer to the id
//   refuse <id> <code>            answer the id with a result code
//   reply <id> <code> [hex]       answer the id with a code and body
//   delay <id> <ms>               answer the id normally after a delay
//   close <id>                    close the client's connection on the id
//   normal <id>                   the server's own answer again
//   running <0|1> [roomOptions]   whether the own game runs (201130)
//   askleave <code> [seconds]     the answer to 201125
//   enterdata <hex>               200500's body (empty: none)
//   notify <id> [hex]             a notification to every client
//   closeall                      close every client connection
//   tables <seed> [tribute 0|1]   real tables with robots (ROUND.md)
//   quit                          stop (also at the end of the input)
#include "gameserver/GameServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

namespace {

std::mutex g_out;
std::string g_dealFile; // --deal, also for the tables command

void Print(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_out);
    std::cout << line << std::endl;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

bool FromHex(const std::string& hex, std::vector<std::uint8_t>& out) {
    out.clear();
    if (hex.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        if (std::sscanf(hex.c_str() + i, "%2x", &v) != 1)
            return false;
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

void RoundEnded(int table, int rounds) {
    Print("ROUND " + std::to_string(table) + " " + std::to_string(rounds) + " complete");
}

bool Run(CTestGameServer& server, const std::string& line) {
    std::istringstream in(line);
    std::string cmd, hex;
    in >> cmd;
    int id = 0, a = 0, b = 0;
    CTestGameServer::Script script;
    std::vector<std::uint8_t> body;
    if (cmd == "version" && in >> a >> b) {
        server.SetVersion(a, b);
    } else if (cmd == "silence" && in >> id) {
        script.mode = CTestGameServer::Script::Silent;
        server.SetScript(id, script);
    } else if (cmd == "refuse" && in >> id >> a) {
        script.mode = CTestGameServer::Script::Refuse;
        script.code = a;
        server.SetScript(id, script);
    } else if (cmd == "reply" && in >> id >> a) {
        in >> hex;
        if (!FromHex(hex, script.body))
            return false;
        script.mode = CTestGameServer::Script::Reply;
        script.code = a;
        server.SetScript(id, script);
    } else if (cmd == "delay" && in >> id >> a) {
        script.delayMs = a;
        server.SetScript(id, script);
    } else if (cmd == "close" && in >> id) {
        script.mode = CTestGameServer::Script::Close;
        server.SetScript(id, script);
    } else if (cmd == "normal" && in >> id) {
        server.ClearScript(id);
    } else if (cmd == "running" && in >> a) {
        b = -1;
        in >> b;
        server.SetGameRunning(a != 0, b);
    } else if (cmd == "askleave" && in >> a) {
        b = 0;
        in >> b;
        server.SetAskLeaveAnswer(a, b);
    } else if (cmd == "enterdata") {
        in >> hex;
        if (!FromHex(hex, body))
            return false;
        server.SetEnterTableData(body);
    } else if (cmd == "notify" && in >> id) {
        in >> hex;
        if (!FromHex(hex, body))
            return false;
        server.Notify(id, body);
    } else if (cmd == "closeall") {
        server.CloseClients();
    } else if (cmd == "tables" && in >> a) {
        CTestGameServer::TableOptions options;
        options.dealFile = g_dealFile;
        options.roundEnded = RoundEnded;
        options.seed = static_cast<std::uint32_t>(a);
        if (in >> b)
            options.tribute = b != 0;
        server.EnableTables(options);
    } else {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    int port = 0;
    bool tables = false;
    CTestGameServer::TableOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--tables" && i + 1 < argc) {
            tables = true;
            options.seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--deal" && i + 1 < argc) {
            options.dealFile = argv[++i];
            g_dealFile = options.dealFile;
        } else if (i == 1) {
            port = std::atoi(argv[i]);
        } else {
            std::cerr << "usage: krel_gameserver [port] [--tables SEED] [--deal FILE]\n";
            return 2;
        }
    }
    CTestGameServer server;
    server.SetRequestObserver([](const CTestGameServer::Request& r) {
        Print("REQ " + std::to_string(r.client) + " " + std::to_string(r.id) + " " + Hex(r.body));
    });
    if (!server.Start(port)) {
        std::cerr << "cannot listen on port " << port << "\n";
        return 1;
    }
    if (tables) {
        options.roundEnded = RoundEnded;
        options.seatRobots = true;
        server.EnableTables(options);
    }
    Print("PORT " + std::to_string(server.GetPort()));
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit")
            break;
        if (line.empty())
            continue;
        Print(Run(server, line) ? "OK" : "ERR " + line);
    }
    server.Stop();
    return 0;
}
