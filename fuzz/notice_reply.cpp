// The notice host's reply: any bytes, sent by a loopback host in two pieces and then
// closed, read by the notice download into its file; a failed download leaves no file.
#include "framework/app/FrameworkHelpers.h"
#include "framework/frame/GameFrameWnd.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

struct Host {
    int fd = -1;
    int port = 0;
    std::string file;
};

Host& TheHost() {
    static Host host = [] {
        static int argc = 1;
        static char name[] = "fuzz_notice_reply";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        char pattern[] = "/tmp/krel-fuzz-notice-XXXXXX";
        SetExeFolderOverride(std::string(mkdtemp(pattern)) + "/");
        Host h;
        h.file = GetNoticeFolder() + "3_7.txt";
        h.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof address;
        ::bind(h.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(h.fd, 8);
        ::getsockname(h.fd, reinterpret_cast<sockaddr*>(&address), &len);
        h.port = ntohs(address.sin_port);
        return h;
    }();
    return host;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Host& host = TheHost();
    // Every connection of this input gets the same reply (a moved page comes back here).
    std::atomic<bool> over{false};
    std::thread server([&host, &over, data, size] {
        while (!over.load()) {
            pollfd p{host.fd, POLLIN, 0};
            if (::poll(&p, 1, 1) <= 0) {
                continue;
            }
            const int fd = ::accept4(host.fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            // The request's head first, as a host reads it.
            char c = 0;
            int ends = 0;
            while (ends < 4 && ::recv(fd, &c, 1, 0) == 1) {
                ends = (c == '\r' || c == '\n') ? ends + 1 : 0;
            }
            const std::size_t half = size / 2;
            ::send(fd, data, half, MSG_NOSIGNAL);
            ::send(fd, data + half, size - half, MSG_NOSIGNAL);
            ::close(fd);
        }
    });
    NOTIFYJOB job;
    std::snprintf(job.szHost, sizeof job.szHost, "127.0.0.1:%d", host.port);
    std::snprintf(job.szPath, sizeof job.szPath, "/notify/game/7.txt");
    std::snprintf(job.szFile, sizeof job.szFile, "%s", host.file.c_str());
    job.nDeadlineMs = 5000;
    const bool done = DownloadNotice(job);
    over = true;
    server.join();
    if (!done && std::filesystem::exists(host.file)) {
        __builtin_trap(); // a failed download leaves no file
    }
    std::filesystem::remove(host.file);
    return 0;
}
