// Starts one of the installed proxy servers (microsocks, danted, tinyproxy)
// on loopback for a test, through realproxy.sh beside this file, and stops it
// again. A missing proxy program is reported so that the test can skip.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace peers {

class RealProxy {
public:
    enum class Kind { Microsocks, Dante, Tinyproxy };
    enum class Outcome { Running, Missing, Failed };

    RealProxy(Kind kind, std::string user = "", std::string password = "") {
        char pattern[] = "/tmp/krel-proxy-XXXXXX";
        if (!mkdtemp(pattern)) {
            outcome_ = Outcome::Failed;
            message_ = "no temporary folder";
            return;
        }
        dir_ = pattern;
        const char* name = kind == Kind::Microsocks ? "microsocks"
                           : kind == Kind::Dante    ? "dante"
                                                    : "tinyproxy";
        std::string cmd =
            "bash '" + Script() + "' start " + name + " '" + dir_ + "' " + std::to_string(getpid());
        if (!user.empty())
            cmd += " '" + user + "' '" + password + "'";
        cmd += " 2>&1";
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, p))
                out += buf;
            pclose(p);
        }
        if (out.rfind("PORT ", 0) == 0) {
            port_ = static_cast<std::uint16_t>(std::atoi(out.c_str() + 5));
            outcome_ = port_ ? Outcome::Running : Outcome::Failed;
        } else if (out.rfind("MISSING ", 0) == 0) {
            outcome_ = Outcome::Missing;
        } else {
            outcome_ = Outcome::Failed;
        }
        message_ = out;
    }

    ~RealProxy() {
        if (dir_.empty())
            return;
        std::string cmd = "bash '" + Script() + "' stop '" + dir_ + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) {
            // Nothing more to do: the script's watcher ends the proxy with this process.
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    RealProxy(const RealProxy&) = delete;
    RealProxy& operator=(const RealProxy&) = delete;

    Outcome GetOutcome() const { return outcome_; }
    std::uint16_t Port() const { return port_; }
    // The script's output: "MISSING <program>", or why it failed.
    const std::string& Message() const { return message_; }

private:
    static std::string Script() {
        return (std::filesystem::path(__FILE__).parent_path() / "realproxy.sh").string();
    }

    Outcome outcome_ = Outcome::Failed;
    std::uint16_t port_ = 0;
    std::string dir_;
    std::string message_;
};

} // namespace peers

// Skips the test when the proxy program is not installed; fails it when the
// proxy would not start.
#define KREL_START_REAL_PROXY(var, ...)                                                            \
    ::peers::RealProxy var(__VA_ARGS__);                                                           \
    if (var.GetOutcome() == ::peers::RealProxy::Outcome::Missing)                                  \
        GTEST_SKIP() << "proxy program not installed (" << var.Message()                           \
                     << "); scripts/setup.sh installs it";                                         \
    ASSERT_EQ(var.GetOutcome(), ::peers::RealProxy::Outcome::Running) << var.Message()
