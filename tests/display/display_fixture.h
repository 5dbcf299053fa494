/*
 * Gives a display test a throw-away X server and a throw-away program folder, both cleaned up by
 * their destructors. The server object has to be started first, because its display name goes into
 * the environment that the folder object builds for the program. Captures go the other way: xwd
 * dumps the root window into a file, and the dump is decoded into an image whose pixels the test
 * can inspect. Setup failures come back as false with a reason, so that the caller can choose
 * between skipping and failing. Child processes are started with posix_spawn and reaped by
 * polling, with -1 standing for no process throughout.
 */
#pragma once
// Tests of the real krel program on a real X server: a private Xvfb (with or
// without a window manager), screen captures through xwd, the program run
// from a folder of its own (its ini and daily log live beside it) and launched
// by the test hall.

#include "TestHall.h"
#include "platform/core/Profile.h"

#include <gtest/gtest.h>

#include <QImage>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace display {

namespace fs = std::filesystem;

inline std::string RepoRoot() {
    const std::string file = __FILE__;
    // Cuts the path the compiler was given, so /src/k/tests/display/display_fixture.h gives
    // /src/k/. The header has to be compiled under a path that contains /tests/display/ after some
    // leading folder.
    return file.substr(0, file.rfind("/tests/display/")) + "/";
}

// The build folder: $KREL_TEST_BIN, else the folder above this test program's.
inline fs::path BuildFolder() {
    // A variable that is set but empty counts as unset.
    if (const char* bin = std::getenv("KREL_TEST_BIN"); bin != nullptr && *bin != '\0') {
        return bin;
    }
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // Two steps up from the binary: /b/tests/prog gives /b. An unreadable link gives an empty
    // path.
    return ec ? fs::path() : self.parent_path().parent_path();
}

inline bool OnPath(const std::string& program) {
    // The shell's exit status is the answer. The name is pasted in unquoted, so it must be a
    // single plain word.
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A file that can't be opened reads as "", the same as an empty one, so callers can poll for a
// file that doesn't exist yet.
inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts a program with arguments and extra environment; its pid or -1.
inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                   const std::string& output = "/dev/null", int keepFd = -1) {
    // The extra entries go in first, and an inherited variable is added only when none of them has
    // its name, so no name from extraEnv appears twice.
    std::vector<std::string> env = extraEnv;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string s = *e;
        bool replaced = false;
        for (const std::string& x : extraEnv) {
            // The comparison includes the '=', so DISPLAY=:5 replaces DISPLAY but leaves DISPLAY_X
            // alone. An entry without '=' would compare zero characters, match everything and drop
            // the whole inherited environment.
            if (s.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) {
                replaced = true;
            }
        }
        if (!replaced) {
            env.push_back(s);
        }
    }
    // These pointers refer into the strings of env, which must not change or go away before the
    // spawn call. The same holds for argv and store below.
    std::vector<char*> envp;
    for (std::string& s : env) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> store = args;
    std::vector<char*> argv;
    for (std::string& s : store) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Appending keeps what the file already holds, and lets a test read the output while the child
    // is still writing.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // Has to follow the open of descriptor 1, since it makes stderr a duplicate of it; both
    // streams then land in the same file in order.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (keepFd < 0) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    pid_t pid = -1;
    // The result is an error number, not -1 with errno. args needs at least one element, because
    // the first is the program looked up on PATH.
    const int rc =
        posix_spawnp(&pid, store[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Polls every 10 ms and looks at least once, so a timeout of 0 is a quick check for "still
// running". A normal exit gives its code and a signal gives 128 plus its number, so SIGTERM gives
// 143. Success reaps the child: asking again for the same pid gives -1, just like a timeout.
inline int WaitStatus(pid_t pid, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    return -1;
}

inline void Stop(pid_t& pid) {
    // The guard matters: kill with -1 would signal every process the user may reach, and 0 the
    // test's own group.
    if (pid > 0) {
        kill(pid, SIGTERM);
        // Three seconds to end by itself, then SIGKILL and a blocking wait so that no zombie stays
        // behind.
        if (WaitStatus(pid, 3000) == -1) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // Resetting the caller's variable makes a second call do nothing.
        pid = -1;
    }
}

// A private X server, optionally with a window manager.
class XServer {
public:
    enum class Wm { None, Openbox };

    // On false, why holds the reason. Whatever was already started stays in the members, and the
    // destructor stops it.
    bool Start(Wm wm, std::string& why) {
        if (!OnPath("Xvfb") || !OnPath("xwd")) {
            why = "Xvfb or xwd is not installed";
            return false;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            why = "no pipe";
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 3 in the child is the pipe's write end, matching the -displayfd argument
        // below.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // With -displayfd the server picks a free display itself and reports it, so tests running
        // side by side don't collide. -noreset keeps the server from resetting when its last
        // client leaves, as happens after a lone xwd or xprop.
        std::vector<std::string> args = {"Xvfb",        "-displayfd", "3",   "-screen", "0",
                                         "1024x768x24", "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (std::string& s : args) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);
        const int rc = posix_spawnp(&m_xvfb, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its write end; otherwise the read below would never see end of file
        // if Xvfb died early.
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            why = "Xvfb did not start";
            return false;
        }
        std::string number;
        char c = 0;
        // This read is also the wait for start-up: it blocks until the number and its newline
        // arrive, or the pipe closes. "12" and a newline make display ":12".
        while (read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            why = "Xvfb gave no display number";
            return false;
        }
        m_display = ":" + number;
        if (wm == Wm::Openbox) {
            if (!OnPath("openbox") || !OnPath("xprop")) {
                why = "openbox or xprop is not installed";
                return false;
            }
            m_wm = Spawn({"openbox", "--sm-disable"}, {"DISPLAY=" + m_display});
            // The manager is there once it names its check window on the root.
            bool up = false;
            // Up to 200 tries with 50 ms pauses, so about 10 seconds plus the time xprop takes.
            for (int i = 0; i < 200 && !up; ++i) {
                const std::string cmd = "DISPLAY=" + m_display +
                                        " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | "
                                        "grep -q 'window id'";
                // The status of the pipeline is that of grep, so it is 0 only once the property
                // holds a window.
                up = std::system(cmd.c_str()) == 0;
                if (!up) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            }
            if (!up) {
                why = "openbox did not come up";
                return false;
            }
        }
        return true;
    }
    ~XServer() {
        // The manager is a client of the server, so it goes first.
        Stop(m_wm);
        Stop(m_xvfb);
    }
    const std::string& Display() const { return m_display; }

    // The whole screen as xwd captures it; a null image when it failed.
    QImage Capture(const fs::path& file) const {
        // The path stands in single quotes and must not contain one itself.
        const std::string cmd =
            "xwd -root -silent -display " + m_display + " -out '" + file.string() + "' 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) {
            return {};
        }
        return ReadXwd(ReadFile(file));
    }

    // Reads an xwd file of a true-colour screen (24 or 32 bits a pixel).
    static QImage ReadXwd(const std::string& data) {
        // Header fields are big-endian whatever the pixel order. A read past the end gives 0, so a
        // short or empty file ends up with zero sizes and is turned away by the check below.
        auto u32 = [&data](std::size_t at) -> std::uint32_t {
            if (at + 4 > data.size()) {
                return 0;
            }
            const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
            return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                   (std::uint32_t(p[2]) << 8) | p[3];
        };
        const std::uint32_t headerSize = u32(0);
        const std::uint32_t width = u32(16), height = u32(20);
        const std::uint32_t byteOrder = u32(28), bitsPerPixel = u32(44);
        const std::uint32_t bytesPerLine = u32(48);
        const std::uint32_t redMask = u32(56), greenMask = u32(60), blueMask = u32(64);
        const std::uint32_t colours = u32(76);
        // Pixels follow the header and a colour map of 12-byte entries: a 107-byte header with 256
        // colours puts them at 107 + 3072 = 3179.
        const std::size_t start = std::size_t(headerSize) + std::size_t(colours) * 12;
        const std::uint32_t bytes = bitsPerPixel / 8;
        // Sizes are checked before the image is allocated. A 1024x768 screen with 4096 bytes a
        // line needs 3145728 bytes after start.
        if ((bytes != 3 && bytes != 4) || width == 0 || height == 0 || width > 8192 ||
            height > 8192 || start + std::size_t(bytesPerLine) * height > data.size()) {
            return {};
        }
        auto shift = [](std::uint32_t mask) {
            int s = 0;
            // Counts the zero bits below the mask: 0xFF0000 gives 16. The test for 0 keeps an
            // empty mask from looping forever.
            while (mask != 0 && (mask & 1) == 0) {
                mask >>= 1;
                ++s;
            }
            return s;
        };
        QImage image(int(width), int(height), QImage::Format_RGB32);
        for (std::uint32_t y = 0; y < height; ++y) {
            // Steps by the file's line length, not width times bytes, because lines may be padded.
            const auto* line =
                reinterpret_cast<const unsigned char*>(data.data() + start + y * bytesPerLine);
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
            for (std::uint32_t x = 0; x < width; ++x) {
                const unsigned char* p = line + x * bytes;
                std::uint32_t v = 0;
                for (std::uint32_t i = 0; i < bytes; ++i) {
                    // Byte order 0 means least significant first: bytes 10 20 30 00 (hex) become
                    // 0x00302010, and a red mask of 0xFF0000 then yields 0x30. Any other order
                    // reads the same bytes as 0x10203000.
                    v |= std::uint32_t(p[i]) << (8 * (byteOrder == 0 ? i : bytes - 1 - i));
                }
                out[x] = qRgb(int((v & redMask) >> shift(redMask)),
                              int((v & greenMask) >> shift(greenMask)),
                              int((v & blueMask) >> shift(blueMask)));
            }
        }
        return image;
    }

private:
    pid_t m_xvfb = -1;
    pid_t m_wm = -1;
    std::string m_display;
};

// The krel program copied into a folder of its own, with the default skin
// beside it, its system and hall folders, and a test hall to start it.
class ProgramFolder {
public:
    bool Make(std::string& why) {
        const fs::path bin = BuildFolder();
        if (!fs::exists(bin / "app" / "krel")) {
            why = "the krel program is not built";
            return false;
        }
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/krel-display-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            why = "no temporary folder";
            return false;
        }
        // From here on the destructor removes the folder, even if a later step throws.
        folder = pattern;
        fs::copy_file(bin / "app" / "krel", folder / "krel");
        // Only a link, so removing the folder deletes the link and leaves the repository's skins
        // in place.
        fs::create_symlink(RepoRoot() + "res/skins", folder / "skins");
        fs::create_directories(folder / "system");
        fs::create_directories(folder / "hall");
        fs::create_directories(folder / "channel");
        krel::WriteProfileString("SYSTEM", "ExePath", (folder / "hall" / "hall").string(),
                                 (folder / "system" / "rowk.ini").string());
        // The hall program only leaves a mark that it was started.
        {
            // The inner block closes the stream before anyone runs the script; the text is then
            // written out, and the system refuses to execute a file still open for writing.
            std::ofstream hall(folder / "hall" / "hall");
            hall << "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n";
        }
        // A file made by ofstream has no execute bit.
        fs::permissions(folder / "hall" / "hall", fs::perms::owner_all);
        return true;
    }
    ~ProgramFolder() {
        // With an error code remove_all doesn't throw on a failed delete, which in a destructor
        // would end the test program.
        std::error_code ec;
        if (!folder.empty()) {
            fs::remove_all(folder, ec);
        }
    }
    // The environment the program runs in.
    std::vector<std::string> Environment(const std::string& display) const {
        // Entries have the NAME=value form that Spawn expects. The folders named here lie inside
        // the temporary one, so runs don't share state or touch the user's settings.
        return {"DISPLAY=" + display,
                "QT_QPA_PLATFORM=xcb",
                "KREL_SYSTEM_DIR=" + (folder / "system").string(),
                "KREL_HALL_DIR=" + (folder / "channel").string(),
                "XDG_RUNTIME_DIR=" + folder.string(),
                "XDG_CONFIG_HOME=" + (folder / "config").string()};
    }
    // The hall's ini file, where the proxy settings are.
    fs::path HallIni() const { return folder / "hall" / "VuduZoza.ini"; }
    // The text of today's daily log ("" when there is none).
    std::string DailyLog() const {
        // The name follows the local date at the moment of the call, for example Game20240305.log.
        const std::time_t now = std::time(nullptr);
        std::tm date{};
        localtime_r(&now, &date);
        char name[32];
        std::strftime(name, sizeof name, "Game%Y%m%d.log", &date);
        return ReadFile(folder / name);
    }

    // Empty until Make has created it. Tests also put their captures here, and these vanish with
    // the object.
    fs::path folder;
};

} // namespace display
