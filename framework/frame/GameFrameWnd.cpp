/*
 * Runs the main window of a table game. OnMessage receives what arrives at m_target and passes it
 * on: server messages go through a queue to the notify handler, hall copy data to the views and
 * the connection, while OnTimer serves the timers. Entering is a chain of posted messages from the
 * enter info to EnterGame, and OnClose ends in DestroyWindow, whose m_bDestroyed flag stops later
 * work. Notices are fetched by DownloadNotice on a worker thread, which shares a NOTIFYJOB with
 * the frame and reports back by WM_NOTICE_READY.
 */
#include "framework/frame/GameFrameWnd.h"

#include "base/DailyLog.h"
#include "base/QbrWire.h"
#include "framework/app/FrameworkHelpers.h"
#include "framework/app/HallLink.h"
#include "framework/frame/GameSkin.h"
#include "framework/net/GameConnection.h"
#include "framework/net/NotifyHandler.h"
#include "framework/ui/MessageDlg.h"
#include "framework/ui/SkinLibrary.h"
#include "framework/ui/WaitDialog.h"
#include "framework/views/GameChatView.h"
#include "framework/views/GamePlayerView.h"
#include "framework/views/GameTableView.h"
#include "framework/views/GameView.h"
#include "platform/core/Paths.h"
#include "platform/core/StringFormat.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/Screen.h"
#include "platform/qt/Wait.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QResizeEvent>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

namespace {

constexpr char kNoticeTag[] = "<notify>";
// Must stay the length of kNoticeTag without its terminator; the comparison in DownloadNotice
// covers this many bytes.
constexpr std::size_t kNoticeTagLength = 8;
constexpr int kNoticeChunk = 1023;
// Limits a single wait and starts anew with the next one, whereas the job's deadline covers the
// whole transfer.
constexpr int kNoticeTransferTimeoutMs = 30000;
// How often a waiting download looks at its cancel flag.
constexpr int kNoticeSliceMs = 100;
constexpr int kMaxNoticeRedirects = 5;
constexpr qsizetype kMaxNoticeHead = 16 * 1024;

// Reads a file descriptor whole (at most `limit` bytes).
bool ReadWhole(int fd, std::string& out, std::size_t limit) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        // The bytes are appended before the limit is tested, so on false `out` may hold up to one
        // buffer more than `limit`. Exactly `limit` bytes still succeed.
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > limit) {
            return false;
        }
    }
}

// write may take fewer bytes than offered, so the rest is offered again. A result of 0 counts as
// failure, which keeps the loop from spinning without progress.
bool WriteAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, data, n);
        if (w <= 0) {
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool IsLoopbackHost(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The access the platform is configured for: the system's proxy for this
// address, none for the machine itself.
QNetworkProxy ConfiguredProxy(const QUrl& url) {
    if (IsLoopbackHost(url.host())) {
        return QNetworkProxy(QNetworkProxy::NoProxy);
    }
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
    // The system lists proxies in order of preference. The first one is taken and the others are
    // not tried when it fails.
    return proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
}

} // namespace

// ---- notices ----

std::string MakeNoticeUrl(const char* host, const char* path) {
    // The slash is put in even when the path brings its own: host "h" and path
    // "/notify/game/7.txt" join to "h//notify/game/7.txt". The double slash is later sent as it
    // stands.
    std::string url =
        krel::StringFormat("%s/%s", host != nullptr ? host : "", path != nullptr ? path : "");
    EnsureHttpPrefix(url);
    return url;
}

// Creates the folder or takes an existing one, which must be a directory owned by the effective
// user. An empty string reports failure. The result ends in a slash, and StartNoticeDownload
// appends the file name directly.
std::string GetNoticeFolder() {
    const std::string folder = GetTempFolder() + "notify/";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        return {};
    }
    // Takes group and other rights away from a folder made earlier: mode 0755 & 077 leaves 055, so
    // it is set to 0700.
    if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
        return {};
    }
    return folder;
}

namespace {

// One address of a notice: http only, the path kept exactly as joined.
struct NoticeAddress {
    QString host;
    quint16 port = 80;
    // Keeps the port as written in the address, for the Host line and for redirects within the
    // same server; `host` is the part used to connect.
    QByteArray authority;
    QByteArray path;
};

bool ParseNoticeAddress(const std::string& url, NoticeAddress& out) {
    static const std::string scheme = "http://";
    // The scheme alone is refused as well, since nothing would be left for a host. An https
    // address fails the comparison.
    if (url.size() <= scheme.size() ||
        strncasecmp(url.c_str(), scheme.c_str(), scheme.size()) != 0) {
        return false;
    }
    const std::string rest = url.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    out.path = slash == std::string::npos ? QByteArray("/")
                                          : QByteArray::fromStdString(rest.substr(slash));
    // Both parts are copied into the request text. A blank or line break in them would split the
    // request line or add header lines, and user data before an '@' is not supported.
    if (authority.empty() || authority.find_first_of("@ \r\n\t") != std::string::npos ||
        out.path.contains('\r') || out.path.contains('\n') || out.path.contains(' ')) {
        return false;
    }
    out.authority = QByteArray::fromStdString(authority);
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']') == std::string::npos) {
        bool ok = false;
        const int port = QString::fromStdString(authority.substr(colon + 1)).toInt(&ok);
        // An empty port, as in "h:", fails the conversion; 0 and numbers above 65535 do not fit a
        // TCP port.
        if (!ok || port <= 0 || port > 65535) {
            return false;
        }
        out.port = static_cast<quint16>(port);
        authority.resize(colon);
    }
    out.host = QString::fromStdString(authority);
    return !out.host.isEmpty();
}

using NoticeClock = std::chrono::steady_clock;

// One download's limits: its cancel flag and the deadline of the whole transfer.
struct NoticeTransfer {
    // Held by reference, so the job must outlive the transfer. The flag in it is set from the
    // frame's thread, hence the atomic load.
    const NOTIFYJOB& job;
    NoticeClock::time_point deadline;

    // The next wait's end: the transfer time-out from now, never past the deadline.
    NoticeClock::time_point WaitEnd() const {
        // With 50 seconds left until the deadline the wait ends in 30 seconds; with 10 seconds
        // left it ends in 10.
        return std::min(deadline,
                        NoticeClock::now() + std::chrono::milliseconds(kNoticeTransferTimeoutMs));
    }
    bool Over(NoticeClock::time_point end) const {
        return job.bCancel.load() || NoticeClock::now() > end;
    }
};

// Waits in short slices for the socket to connect or to send what it holds; false
// on an error, the job's cancelling or the time-out.
template <typename Step> bool WaitInSlices(const NoticeTransfer& transfer, Step step) {
    const auto end = transfer.WaitEnd();
    while (!transfer.Over(end)) {
        // The step answers 1 for done, -1 for failed and 0 for try again. It has to block for
        // about a slice itself, as this loop does not pause.
        const int r = step();
        if (r != 0) {
            return r > 0;
        }
    }
    return false;
}

// Waits for the connection (name look-up included) in an event loop of the download's
// thread that looks at the cancel flag and the time-out every slice. (A sliced
// waitForConnected would abort a connection that takes longer than one slice.)
bool WaitConnected(QTcpSocket& socket, QEventLoop& loop, const NoticeTransfer& transfer) {
    const auto end = transfer.WaitEnd();
    // The connections end when `loop` is destroyed, which happens on return from RequestNotice, so
    // later socket signals cannot reach a dead loop.
    QObject::connect(&socket, &QAbstractSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (transfer.Over(end)) {
            loop.quit();
        }
    });
    tick.start(kNoticeSliceMs);
    // The state is tested before the loop is entered, because an attempt may have ended before the
    // signals were connected and no quit would follow. Without the tick a cancel would go
    // unnoticed until the socket reported something.
    while (socket.state() != QAbstractSocket::ConnectedState &&
           socket.state() != QAbstractSocket::UnconnectedState && !transfer.Over(end)) {
        loop.exec();
    }
    return socket.state() == QAbstractSocket::ConnectedState;
}

// Waits for more bytes; false on an error, a close with nothing new, the
// job's cancelling or the time-out.
bool WaitForBytes(QTcpSocket& socket, const NoticeTransfer& transfer) {
    const auto end = transfer.WaitEnd();
    while (!transfer.Over(end)) {
        // Bytes already buffered count as new, so callers must take them with readAll before the
        // next call; otherwise it returns at once.
        if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(kNoticeSliceMs)) {
            return true;
        }
        // The peer may send its last bytes and close at once. What is still buffered then has to
        // be delivered before the close is reported.
        if (socket.state() != QAbstractSocket::ConnectedState) {
            return socket.bytesAvailable() > 0;
        }
    }
    return false;
}

// The end of the answer's head: the empty line after the status line and the
// header lines (there may be none); bare line feeds are taken too. Sets the
// separator's length.
qsizetype HeadEnd(const QByteArray& received, qsizetype& separator) {
    const qsizetype lineEnd = received.indexOf('\n');
    if (lineEnd < 0) {
        return -1;
    }
    // The search starts one byte before the first line feed so that a head without header lines is
    // found. In "HTTP/1.0 200 OK\r\n\r\nX" the line feed is at 16, the separator is found at 15,
    // and the body begins at 19.
    const qsizetype crlf = received.indexOf("\r\n\r\n", std::max<qsizetype>(lineEnd - 1, 0));
    const qsizetype lf = received.indexOf("\n\n", lineEnd);
    // When both separators occur, the earlier one ends the head and the other belongs to the body.
    // crlf + 1 is the position of the first line feed in the CRLF form, which makes the two
    // comparable.
    if (crlf >= 0 && (lf < 0 || crlf + 1 <= lf)) {
        separator = 4;
        return crlf;
    }
    if (lf >= 0) {
        separator = 2;
        return lf;
    }
    return -1;
}

// Sends the GET and reads the answer's head; the body's first bytes stay in
// `body`. The status code, or -1 when the exchange failed.
int RequestNotice(QTcpSocket& socket, const NoticeAddress& address, const NoticeTransfer& transfer,
                  QByteArray& head, QByteArray& body) {
    // This URL serves only the proxy query; the connection itself uses the host and port of
    // `address`.
    QUrl proxyUrl;
    proxyUrl.setScheme(QStringLiteral("http"));
    proxyUrl.setHost(address.host);
    proxyUrl.setPort(address.port);
    socket.setProxy(ConfiguredProxy(proxyUrl));
    // Made first: the socket's notifiers need the thread's event dispatcher.
    QEventLoop loop;
    socket.connectToHost(address.host, address.port);
    if (!WaitConnected(socket, loop, transfer)) {
        return -1;
    }
    // An HTTP/1.0 request keeps the server from using chunked transfer coding, which the reader
    // does not decode. Closing the connection marks the end of a body that has no stated length.
    const QByteArray request = "GET " + address.path + " HTTP/1.0\r\nHost: " + address.authority +
                               "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    socket.write(request);
    const bool sent = WaitInSlices(transfer, [&socket] {
        // Tested before the socket's state: once the request has left completely, a server that
        // closes early is no failure, as its answer may already be buffered.
        if (socket.bytesToWrite() == 0) {
            return 1;
        }
        socket.waitForBytesWritten(kNoticeSliceMs);
        return socket.state() == QAbstractSocket::ConnectedState ? 0 : -1;
    });
    if (!sent) {
        return -1;
    }
    QByteArray received;
    qsizetype end = -1;
    qsizetype separator = 0;
    // The whole text is searched again after each read, because the separator can be split between
    // two reads.
    while ((end = HeadEnd(received, separator)) < 0) {
        // The size is tested before the next read, so a head that completes within the last read
        // is accepted even if it is a little over the limit.
        if (received.size() > kMaxNoticeHead || !WaitForBytes(socket, transfer)) {
            return -1;
        }
        received += socket.readAll();
    }
    head = received.left(end);
    body = received.mid(end + separator);
    // "HTTP/1.x 200 ..."
    const qsizetype statusEnd = head.indexOf('\n');
    // "HTTP/1.0 200 OK" splits into three parts, of which the second gives 200. The reason phrase
    // may be missing, but the version and the code may not.
    const QList<QByteArray> status =
        head.left(statusEnd < 0 ? head.size() : statusEnd).trimmed().split(' ');
    if (status.size() < 2 || !status[0].startsWith("HTTP/")) {
        return -1;
    }
    bool ok = false;
    const int code = status[1].toInt(&ok);
    return ok ? code : -1;
}

QByteArray HeaderValue(const QByteArray& head, const QByteArray& name) {
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            return line.mid(colon + 1).trimmed();
        }
    }
    return {};
}

} // namespace

// Runs on a worker thread: follows redirects to a 2xx answer, checks the tag at the start of the
// body and writes the body to job.szFile. True and bDone = 1 go together and mean a complete,
// closed file.
bool DownloadNotice(NOTIFYJOB& job) {
    // The deadline is fixed once, so all redirects share it. A negative time counts as 0 and lets
    // the first wait fail.
    const NoticeTransfer transfer{job, NoticeClock::now() +
                                           std::chrono::milliseconds(std::max(job.nDeadlineMs, 0))};
    try {
        std::string url = MakeNoticeUrl(job.szHost, job.szPath);
        NoticeAddress address;
        QTcpSocket socket;
        QByteArray head;
        QByteArray pending;
        int status = -1;
        // Moved pages are followed, as the platform's internet session does.
        for (int hop = 0; hop <= kMaxNoticeRedirects; ++hop) {
            if (!ParseNoticeAddress(url, address)) {
                return false;
            }
            // Drops the previous hop's connection and buffered bytes, so the socket can connect
            // again.
            socket.abort();
            status = RequestNotice(socket, address, transfer, head, pending);
            if (status < 300 || status > 399) {
                break;
            }
            // A redirect without a Location leaves the URL empty, and ParseNoticeAddress then ends
            // the download on the next turn.
            QByteArray location = HeaderValue(head, "Location");
            if (location.startsWith('/')) {
                location = "http://" + address.authority + location;
            }
            url = location.toStdString();
        }
        if (status < 200 || status > 299) {
            return false;
        }
        bool ok = false;
        const QByteArray lengthText = HeaderValue(head, "Content-Length");
        const qint64 contentLength = lengthText.isEmpty() ? -1 : lengthText.toLongLong(&ok);
        // A missing or unreadable length leaves `ok` false. The body then runs until the server
        // closes the connection.
        const bool sized = ok && contentLength >= 0;

        int fd = -1;
        std::size_t written = 0;
        // Bytes past a promised length are not the notice's.
        auto clip = [&] {
            // With a length of 1500, 1023 bytes written and 1000 pending, 477 are kept.
            if (sized && static_cast<qint64>(written) + pending.size() > contentLength) {
                pending.truncate(
                    static_cast<qsizetype>(contentLength - static_cast<qint64>(written)));
            }
        };
        auto complete = [&] {
            // Pending bytes count too: the body has arrived completely even if its last piece is
            // not written yet.
            return sized && static_cast<qint64>(written) + pending.size() >= contentLength;
        };
        // Writes whole chunks of at most 1,023 bytes; the first chunk decides.
        auto writeChunks = [&](bool finished) {
            // With 2500 bytes pending, writeChunks(false) writes two chunks of 1023 and holds back
            // 454; writeChunks(true) writes those as well.
            while (pending.size() >= kNoticeChunk || (finished && !pending.isEmpty())) {
                const qsizetype n = std::min<qsizetype>(pending.size(), kNoticeChunk);
                // A negative fd marks the first chunk. The tag is tested before the file is
                // opened, so a body that is not a notice creates no file. A chunk shorter than the
                // tag can occur here only when the whole body is that short.
                if (fd < 0) {
                    if (static_cast<std::size_t>(n) < kNoticeTagLength ||
                        strncasecmp(pending.constData(), kNoticeTag, kNoticeTagLength) != 0) {
                        return false;
                    }
                    // The file is opened without truncation: an older, longer one keeps its tail
                    // until the ftruncate at the end. A symbolic link as the file name is refused,
                    // and so is anything but a regular file.
                    fd = open(job.szFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
                    struct stat st {};
                    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                        return false;
                    }
                }
                // Tested before writing, so the file never grows beyond kMaxNoticeBytes through
                // this loop.
                if (written + static_cast<std::size_t>(n) > kMaxNoticeBytes ||
                    !WriteAll(fd, pending.constData(), static_cast<std::size_t>(n))) {
                    return false;
                }
                written += static_cast<std::size_t>(n);
                pending.remove(0, n);
            }
            return true;
        };

        bool good = true;
        // Needed before the first wait, because the read that ended the head may already have
        // brought body bytes.
        clip();
        while (good && !complete()) {
            good = writeChunks(false);
            if (!good) {
                break;
            }
            if (!WaitForBytes(socket, transfer)) {
                // A closed connection ends a body of no promised length;
                // anything else is a failed transfer.
                good = !job.bCancel.load() && !sized &&
                       socket.state() != QAbstractSocket::ConnectedState;
                break;
            }
            pending += socket.readAll();
            clip();
        }
        // The order matters: the held-back rest is written first, then the file is cut to the
        // bytes written. An empty body never opens the file and therefore fails at the fd test.
        bool done =
            good && writeChunks(true) && fd >= 0 && ftruncate(fd, static_cast<off_t>(written)) == 0;
        if (fd >= 0) {
            ::close(fd);
            if (!done) {
                unlink(job.szFile); // nothing of a failed notice stays behind
            }
        }
        socket.abort();
        // Set after the file is closed, because OnNoticeReady takes a non-zero value as leave to
        // read it.
        if (done) {
            job.bDone.store(1);
        }
        return done;
    } catch (...) {
        // An exception leaving a thread function would end the process, so it becomes an ordinary
        // failure with bDone left at 0.
        return false;
    }
}

// ---- the frame ----

CGameFrameWnd::CGameFrameWnd(QWidget* parent)
    : QMainWindow(parent), m_timers([this](int id) { OnTimer(id); }) {
    m_target = krel::RegisterTarget(*this);
    InstallMessageDialogService();
}

CGameFrameWnd::~CGameFrameWnd() {
    // Unregistered first, since the workers joined further down may still post to this target
    // while the frame is being taken apart.
    krel::UnregisterTarget(m_target);
    m_target = krel::kNoTarget;
    m_timers.KillAllTimers();
    FreeNoticeJobs();
    if (CGameApp* app = GetGameApp()) {
        // The application may already have another main window, which must stay registered.
        if (app->GetMainWnd() == this) {
            app->SetMainWindow(nullptr);
        }
    }
}

bool CGameFrameWnd::Create() {
    return OnCreate() != -1;
}

int CGameFrameWnd::OnCreate() {
    if (!OnCreateClient()) {
        return -1;
    }
    // Reached only with the client area in place; after a failure neither the skin nor the
    // watchdog timer is set up.
    GetSkinLibrary().AttachFrame(this, kFrameResourceId);
    SetTimer(kWatchdogTimer, kWatchdogPeriodMs);
    return 0;
}

bool CGameFrameWnd::OnCreateClient() {
    // setCentralWidget takes ownership, so Qt deletes the view together with the frame.
    setCentralWidget(new CGameView(this));
    return true;
}

QWidget* CGameFrameWnd::GetDialogBar() {
    return nullptr;
}
// This getter and the two below answer null here, which is why their callers in this code test the
// result before use.
CGameTableView* CGameFrameWnd::GetTableView() {
    return nullptr;
}
CGameChatView* CGameFrameWnd::GetChatView() {
    return nullptr;
}
CGamePlayerView* CGameFrameWnd::GetPlayerView() {
    return nullptr;
}
void CGameFrameWnd::OnHallCustomData(const void*, int) {}
void CGameFrameWnd::OnSkinChanged() {}

int CGameFrameWnd::GetTableClockTimerId() {
    CGameTableView* view = GetTableView();
    return view != nullptr ? view->GetClockTimerId() : 0;
}

void CGameFrameWnd::GetTableViewSize(int& width, int& height) {
    CGameTableView* view = GetTableView();
    // -1 in both values means that there is no table view, which a size of 0 would not tell.
    width = view != nullptr ? view->GetViewWidth() : -1;
    height = view != nullptr ? view->GetViewHeight() : -1;
}

void CGameFrameWnd::ResetTableView() {
    if (CGameTableView* view = GetTableView()) {
        view->ResetTable();
    }
}

krel::MessageTarget CGameFrameWnd::GetChatViewTarget() {
    CGameChatView* chat = GetChatView();
    return chat != nullptr ? chat->GetTarget() : krel::kNoTarget;
}

int CGameFrameWnd::PlayTableSound(int) {
    return 0;
}

// The pointers in the parameters follow different rules. Socket messages, HallCopyData and
// URLOPENPARAM pass into the frame's ownership and are deleted here; the QRect is only read, and
// the NOTIFYJOB pointer merely identifies a job in the list. Unknown messages answer 0.
krel::LResult CGameFrameWnd::OnMessage(std::uint32_t msg, krel::WParam wParam,
                                       krel::LParam lParam) {
    switch (msg) {
    case WM_QBR_MESSAGE:
        return OnSocketMessage(reinterpret_cast<QBR_SOCKET_INFO*>(wParam),
                               reinterpret_cast<QBR_MESSAGE*>(lParam));
    case krel::kWmCopyData: {
        // Takes ownership before anything else, so the record is freed however OnCopyData returns.
        // It must come from new and must not be freed by the sender.
        std::unique_ptr<HallCopyData> data(reinterpret_cast<HallCopyData*>(lParam));
        if (data) {
            OnCopyData(data->kind, data->data.data(), static_cast<int>(data->data.size()));
        }
        return 0;
    }
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_ENTER_INFO_READY:
        OnEnterInfoReady();
        return 0;
    case WM_SEND_ENTER_GAME:
        OnSendEnterGame();
        return 0;
    case WM_SKIN_MENU:
        OnSkinMenu(reinterpret_cast<const QRect*>(wParam));
        return 0;
    case WM_SKIN_COMMAND:
        OnSkinCommand(static_cast<int>(wParam));
        return 0;
    case WM_NOTICE_READY:
        OnNoticeReady(reinterpret_cast<NOTIFYJOB*>(wParam));
        return 0;
    case WM_URL_OPENED:
        OnUrlOpened(reinterpret_cast<URLOPENPARAM*>(wParam));
        return 0;
    default:
        return 0;
    }
}

// ---- server messages ----

krel::LResult CGameFrameWnd::OnSocketMessage(QBR_SOCKET_INFO* info, QBR_MESSAGE* message) {
    // Handles one server message at a time, although a handler may open a box whose event loop
    // delivers more. Nested calls only queue their message, and the outermost call works the queue
    // off. Both records are owned from the first line, including on early returns.
    PendingSocketMessage item{std::unique_ptr<QBR_SOCKET_INFO>(info),
                              std::unique_ptr<QBR_MESSAGE>(message)};
    if (m_nSocketDepth > 0) {
        const std::uint32_t type = message != nullptr ? message->head.nCode : 0;
        if (info != nullptr && (type == QBR_MSG_CLOSED || type == QBR_MSG_ERROR)) {
            // The connection is gone: what it sent and is still queued answers nothing
            // any more, and the loss comes next, not behind every queued box.
            const std::uint32_t gone = info->nConnectionId;
            // If A is being handled while B and C of the same connection wait, a close removes B
            // and C and is next after A. Entries without info are dropped too, since they would be
            // ignored anyway.
            std::erase_if(m_pendingSocket, [gone](const PendingSocketMessage& m) {
                return m.info == nullptr || m.info->nConnectionId == gone;
            });
            m_pendingSocket.push_front(std::move(item));
            return 0;
        }
        // One at a time: this one waits until the running handler is done.
        m_pendingSocket.push_back(std::move(item));
        return 0;
    }
    HandleSocketMessage(item.info.get(), item.message.get());
    // A handler may have closed the window, so the flag is tested before each message. Each one is
    // moved out of the queue first, because handling it can change or clear the queue.
    while (!m_pendingSocket.empty() && !m_bDestroyed) {
        PendingSocketMessage next = std::move(m_pendingSocket.front());
        m_pendingSocket.pop_front();
        HandleSocketMessage(next.info.get(), next.message.get());
    }
    return 0;
}

void CGameFrameWnd::HandleSocketMessage(QBR_SOCKET_INFO* info, QBR_MESSAGE* message) {
    if (info == nullptr || message == nullptr) {
        return;
    }
    CGameApp* app = GetGameApp();
    CGameConnection* connection = app != nullptr ? app->GetConnection() : nullptr;
    if (connection == nullptr || info->nConnectionId != connection->GetConnectionId()) {
        return; // an older connection's message
    }
    // Raised only after the checks above, so ignored messages leave the count untouched. It must
    // come down again below, or all later messages would stay queued.
    ++m_nSocketDepth;
    const std::uint32_t type = message->head.nCode;
    if (type == QBR_MSG_CLOSED || type == QBR_MSG_ERROR) {
        OnDisconnected();
    } else if (CGameNotifyHandler* handler = app->GetNotifyHandler()) {
        // The length is unsigned and the handler takes an int: more than 2147483647 would turn
        // negative. The body is freed after the call, so the handler must copy what it wants to
        // keep.
        handler->OnNotify(static_cast<int>(type), message->pBody,
                          static_cast<int>(std::min<std::uint32_t>(message->nBodyLen, INT_MAX)));
    }
    --m_nSocketDepth;
}

// ---- hall copy data ----

void CGameFrameWnd::OnCopyData(int kind, const void* data, int length) {
    CGameApp* app = GetGameApp();
    if (app == nullptr || data == nullptr || length <= 0) {
        return;
    }
    const std::size_t size = static_cast<std::size_t>(length);
    switch (kind) {
    case COPYDATA_ENTER_INFO:
        if (app->SetEnterInfo(data, size)) {
            krel::PostMessageTo(m_target, WM_ENTER_INFO_READY, 0, 0);
        }
        break;
    case COPYDATA_LOOKON_JOIN: {
        std::optional<PLAYERINFO> player = DecodePlayerInfo(data, size);
        if (!player) {
            break;
        }
        // A negative slot means the looker-on was not added. The views are given the address of
        // the stored record, not of `player`, which ends with this block.
        const int slot = AddLookOn(*player, app->m_LookOns);
        if (slot < 0) {
            break;
        }
        if (CGamePlayerView* view = GetPlayerView()) {
            view->AddLooker(&app->m_LookOns[slot]);
        }
        if (CGameChatView* chat = GetChatView()) {
            chat->OnLookerEnter(&app->m_LookOns[slot]);
        }
        break;
    }
    case COPYDATA_PLAYER_EXIT: {
        std::optional<HALLPLAYEREXIT> exit = DecodePlayerExit(data, size);
        // The report is ignored unless automatic closing is on and it concerns this table and this
        // hall window.
        if (!exit || m_bAutoClose == 0 ||
            !IsPlayerExitForTable(*exit, app->GetTableNo(), app->GetHallWnd())) {
            break;
        }
        // A looker-on holds no place in the game, so only a player's client reports the leaving,
        // with the id and chair of the one who left.
        if (app->IsLookOn() == 0) {
            if (CGameConnection* connection = app->GetConnection()) {
                connection->LeaveTable(exit->nUserID, exit->nChairNo);
            }
        }
        ResetTableView();
        OnPlayerExit(&*exit);
        break;
    }
    case COPYDATA_SHOW_PLAYER: {
        std::optional<PLAYERINFO> player = DecodePlayerInfo(data, size);
        if (player) {
            // Sent rather than posted: the record is a local variable and its address is valid
            // only during the call.
            krel::SendMessageTo(m_target, WM_SHOW_PLAYER_INFO,
                                reinterpret_cast<krel::WParam>(&*player), 0);
        }
        break;
    }
    case COPYDATA_CUSTOM:
        OnHallCustomData(data, length);
        break;
    default:
        break;
    }
}

// ---- entering the table ----

void CGameFrameWnd::OnEnterInfoReady() {
    CGameApp* app = GetGameApp();
    if (app == nullptr) {
        return;
    }
    // An interval of 0 or less means no notices.
    const int interval = app->m_RoomInfo.nNoticeInterval;
    // Seconds become milliseconds. The cap of 2147483 seconds keeps the product at 2147483000,
    // within an int.
    if (interval > 0) {
        SetTimer(kNoticeTimer, std::min(interval, INT_MAX / 1000) * 1000);
    }
    app->LoadSeatPortraits();
    krel::PostMessageTo(m_target, WM_SEND_ENTER_GAME, 0, 0);
}

// Enters the game over the connection and starts the latency timer on success. On failure it shows
// the error, holds the thread for kEnterFailurePauseMs so that the text stays visible, and then
// posts the close.
void CGameFrameWnd::OnSendEnterGame() {
    CGameApp* app = GetGameApp();
    CGameConnection* connection = app != nullptr ? app->GetConnection() : nullptr;
    if (connection == nullptr) {
        return;
    }
    std::string error;
    if (connection->EnterGame(error)) {
        krel::SendMessageTo(m_target, WM_GAME_ENTERED, 0, 0);
        StartLatencyTimer();
        return;
    }
    app->NoteFailure(error);
    app->ShowStatus(error.c_str(), true);
    krel::BlockingPause(kEnterFailurePauseMs);
    krel::PostMessageTo(m_target, WM_CLOSE, 0, 0);
}

void CGameFrameWnd::SetLatencyTimer(int seconds) {
    // `seconds` must not exceed 2147483, or the product overflows an int.
    SetTimer(kLatencyTimer, seconds * 1000);
}

void CGameFrameWnd::StartLatencyTimer() {
    SetLatencyTimer(60);
}

// ---- timers ----

void CGameFrameWnd::OnTimer(int id) {
    CGameApp* app = GetGameApp();
    switch (id) {
    case kWatchdogTimer:
        CheckHallAlive();
        break;
    case kNoticeTimer:
        StartNoticeDownload();
        break;
    case kAutoCloseTimer:
        // This timer and the skin timer are meant to fire once, so each is stopped before its work
        // is done.
        KillTimer(kAutoCloseTimer);
        // Tested again on expiry, since the setting or the main window may have changed after
        // OnPlayerExit armed the timer.
        if (m_bAutoClose != 0 && app != nullptr && app->GetMainWnd() != nullptr) {
            krel::PostMessageTo(m_target, WM_CLOSE, 0, 0);
        }
        break;
    case kSkinTimer:
        KillTimer(kSkinTimer);
        if (app != nullptr && app->GetSkin() != nullptr) {
            // A copy, because ApplySkin changes the skin object that holds the pending path.
            const std::string path = app->GetSkin()->m_strPendingPath;
            ApplySkin(path.c_str());
        }
        break;
    case kLatencyTimer:
        if (app != nullptr && app->GetConnection() != nullptr) {
            app->GetConnection()->SendLatencyStats();
        }
        break;
    default:
        break;
    }
}

void CGameFrameWnd::CheckHallAlive() {
    CGameApp* app = GetGameApp();
    // The leading :: selects the free function. The bare name would find this method, which takes
    // no argument.
    if (app != nullptr) {
        ::CheckHallAlive(static_cast<krel::HallHandle>(app->GetHallWnd()));
    }
}

// ---- lost connection and a player's exit ----

void CGameFrameWnd::OnDisconnected() {
    CGameApp* app = GetGameApp();
    if (app == nullptr) {
        return;
    }
    // Read before the connection is closed and the table reset. A non-zero id is taken as a game
    // in progress: it is kept in m_bOfflineInGame and gives a player, but not a looker-on, the
    // text with the place to return to.
    const int clock = app->GetClockTimerId();
    app->m_bOfflineInGame = clock;
    app->CloseConnection();
    std::string text = "与服务器连接断开。";
    int extraHeight = 0;
    if (clock != 0 && app->IsLookOn() == 0) {
        text = krel::StringFormat("断线了！请尽快重入房间续玩。\r\n\r\n您的位置【%s_%s】。",
                                  app->GetAreaName().c_str(), app->GetRoomName().c_str());
        extraHeight = 16;
    }
    app->NoteFailure(text);
    ResetTableView();
    if (app->GetMainWnd() != nullptr) {
        int seconds = 30;
        app->ShowMessageDialog(text.c_str(), "确定", "取消", &seconds, 65, extraHeight, 0, false,
                               false);
    }
}

void CGameFrameWnd::OnPlayerExit(const HALLPLAYEREXIT* exit) {
    CGameApp* app = GetGameApp();
    if (app == nullptr || exit == nullptr) {
        return;
    }
    const std::string name = app->GetSeatDisplayName(exit->nChairNo);
    app->ShowStatusFor(krel::StringFormat("%s已经退出,游戏结束。", name.c_str()).c_str(), 3);
    // The close comes from OnTimer, not from here, so the status text has kAutoCloseMs to be seen.
    SetTimer(kAutoCloseTimer, kAutoCloseMs);
}

// ---- closing ----

bool CGameFrameWnd::ConfirmExit() {
    CGameApp* app = GetGameApp();
    if (app == nullptr) {
        return true;
    }
    int seconds = 5;
    if (app->IsExitForbidden()) {
        app->DoMessageDialog(kTextKeepPlaying, "确定", "取消", &seconds, 0);
        return false;
    }
    const int answer =
        app->DoMessageDialog("游戏还没有结束，现在退出要扣你分，还要扣你银子。确定退出吗？", "确定",
                             "取消", &seconds, 33);
    return answer != IDCANCEL;
}

void CGameFrameWnd::OnClose() {
    // The boxes below run event loops in which another close can arrive; m_bClosing drops it. Each
    // later way out of this method has to reset the flag, or the window could never be closed.
    if (m_bDestroyed || m_bClosing) {
        return;
    }
    CGameApp* app = GetGameApp();
    if (app == nullptr) {
        DestroyWindow();
        return;
    }
    m_bClosing = true;
    CGameConnection* connection = app->GetConnection();
    // Only a player is asked, and only while a game is running. A looker-on goes straight on.
    if (app->IsLookOn() == 0 && connection != nullptr) {
        if (connection->QueryGameRunning() && !ConfirmExit()) {
            m_bClosing = false;
            return;
        }
    }
    if (connection != nullptr) {
        if (app->IsRandomSeatRoom()) {
            std::string text;
            // In a room with random seats the server is asked first. True means that the leave is
            // refused: its text is shown and the window stays open.
            if (connection->AskLeave(text, app->GetUserID(), app->GetChairNo())) {
                int seconds = 5;
                app->DoMessageDialog(text.c_str(), "确定", "取消", &seconds, 0);
                m_bClosing = false;
                return;
            }
        } else {
            connection->LeaveTable(app->GetUserID(), app->GetChairNo());
        }
    }
    // Reporting needs the main window's hall handle, so it comes before DestroyWindow, which
    // unsets the main window.
    app->ReportToHall(app->GetMainWindowHallHandle());
    app->StopCommThread();
    m_bClosing = false;
    DestroyWindow();
}

// Ignoring the event keeps Qt from hiding the window by itself. OnClose may still refuse, and
// DestroyWindow hides it otherwise.
void CGameFrameWnd::closeEvent(QCloseEvent* event) {
    // The window's own Close goes through the frame's closing.
    event->ignore();
    OnClose();
}

void CGameFrameWnd::OnDestroy() {
    for (int id : {kWatchdogTimer, kNoticeTimer, kAutoCloseTimer, kLatencyTimer}) {
        if (m_timers.IsTimerRunning(id)) {
            KillTimer(id);
        }
    }
}

// Ends the window's work but does not delete the object; the destructor still cleans up later. A
// second call does nothing.
void CGameFrameWnd::DestroyWindow() {
    if (m_bDestroyed) {
        return;
    }
    // Set before the clean-up, as OnClose, StartNoticeDownload and the message queue loop stop on
    // it.
    m_bDestroyed = true;
    OnDestroy();
    m_timers.KillAllTimers();
    // Frees the waiting messages only. One being handled is held by OnSocketMessage and stays
    // valid until its handler returns.
    m_pendingSocket.clear();
    if (CGameApp* app = GetGameApp()) {
        if (app->GetMainWnd() == this) {
            app->SetMainWindow(nullptr);
        }
    }
    hide();
    // The message loop ends with the main window.
    if (QThread::currentThread()->loopLevel() > 0) {
        QCoreApplication::exit(0);
    }
}

// ---- notices ----

void CGameFrameWnd::StartNoticeDownload() {
    CGameApp* app = GetGameApp();
    if (app == nullptr || m_bDestroyed) {
        return;
    }
    const std::string folder = GetNoticeFolder();
    if (folder.empty()) {
        QbrLog("notice folder unavailable");
        return;
    }
    // A thread stays joinable until OnNoticeReady joins it. Finished entries remain in the list
    // with their thread joined and do not block a new download.
    for (const NoticeDownload& d : m_listNoticeJobs) {
        if (d.thread.joinable()) {
            return; // one download at a time: the last one has not reported yet
        }
    }
    auto job = std::make_shared<NOTIFYJOB>();
    job->hWnd = m_target;
    // The field takes GBK bytes, so the text is converted and fitted to the field's size.
    krel::Utf8ToGbkField(app->GetNoticeHost(), job->szHost, sizeof job->szHost);
    std::snprintf(job->szPath, sizeof job->szPath, "/notify/game/%d.txt", app->GetGameID());
    // Notice number 12 of game 7 is stored as "12_7.txt" in the notice folder.
    std::snprintf(job->szFile, sizeof job->szFile, "%s%d_%d.txt", folder.c_str(),
                  app->GetNoticeNo(), app->GetGameID());
    NoticeDownload download;
    download.job = job;
    // The lambda holds its own reference to the job. The message is posted after a failed download
    // too: without it the thread would never be joined and no further download would start.
    download.thread = std::thread([job] {
        DownloadNotice(*job);
        // Reaches the frame only while it exists.
        krel::PostMessageTo(job->hWnd, WM_NOTICE_READY, reinterpret_cast<krel::WParam>(job.get()),
                            0);
    });
    m_listNoticeJobs.push_back(std::move(download));
}

void CGameFrameWnd::OnNoticeReady(NOTIFYJOB* job) {
    // Only the address is compared; the job is not touched until it is found in the list, so a
    // pointer that is no longer listed does no harm.
    auto it = std::find_if(m_listNoticeJobs.begin(), m_listNoticeJobs.end(),
                           [job](const NoticeDownload& d) { return d.job.get() == job; });
    if (it == m_listNoticeJobs.end()) {
        return; // not one of ours
    }
    // The thread has posted its last message and is ending.
    if (it->thread.joinable()) {
        it->thread.join();
    }
    // Counts failed downloads as well, since it comes before the test of bDone.
    ++m_nNoticesFinished;
    if (job->bDone.load() == 0) {
        return;
    }
    const int fd = open(job->szFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    std::string text;
    const bool read = ReadWhole(fd, text, kMaxNoticeBytes);
    ::close(fd);
    // Removed once read, whether or not the reading succeeded, so no notice file is left over from
    // this job.
    unlink(job->szFile);
    job->bDone.store(0);
    if (!read) {
        return;
    }
    // The file's encoding is not stated. Text that is valid UTF-8 is shown as it is, which
    // includes plain ASCII; the rest is taken as GBK.
    const std::string shown = krel::IsValidUtf8(text) ? text : krel::GbkToUtf8(text);
    ShowNotice(shown.c_str());
}

void CGameFrameWnd::ShowNotice(const char* text) {
    if (CGameChatView* chat = GetChatView()) {
        chat->ShowNotice(text);
    }
}

// Cancels all jobs before joining the first, so that their endings overlap. A waiting download
// sees the flag after about one slice of 100 ms. The joins are required: destroying a joinable
// std::thread ends the process.
void CGameFrameWnd::FreeNoticeJobs() {
    for (NoticeDownload& d : m_listNoticeJobs) {
        d.job->bCancel.store(true);
    }
    for (NoticeDownload& d : m_listNoticeJobs) {
        if (d.thread.joinable()) {
            d.thread.join();
        }
    }
    m_listNoticeJobs.clear();
}

void CGameFrameWnd::OnUrlOpened(URLOPENPARAM* param) {
    // The frame owns the parameter block by now; deleting null is harmless.
    delete param;
    if (CGameApp* app = GetGameApp()) {
        app->ShowStatus(nullptr, false);
    }
}

// ---- skins ----

void CGameFrameWnd::OnSkinMenu(const QRect* rect) {
    CGameApp* app = GetGameApp();
    CGameSkin* skin = app != nullptr ? app->GetSkin() : nullptr;
    if (skin == nullptr || rect == nullptr) {
        return;
    }
    const QRect frame = frameGeometry();
    // Keeps the menu's corner on the screen: a frame at x 1000 with width 800 on a 1280 wide
    // screen gives 1280, not 1800.
    const int x = std::min(frame.x() + frame.width(), krel::GetScreenInfo().width);
    // bottom() is the last row inside the rectangle, so one more gives the row below it. For top 0
    // and height 30 that is 29 + 1 = 30 below the frame's top.
    const int y = frame.y() + rect->bottom() + 1;
    const int command = skin->TrackMenu(x, y, GetDialogBar());
    // 0 or less means that nothing was chosen. The command is posted, so it runs after this
    // handler has returned.
    if (command > 0) {
        krel::PostMessageTo(m_target, WM_SKIN_COMMAND, static_cast<krel::WParam>(command), 0);
    }
}

void CGameFrameWnd::OnSkinCommand(int command) {
    CGameApp* app = GetGameApp();
    CGameSkin* skin = app != nullptr ? app->GetSkin() : nullptr;
    if (app == nullptr) {
        return;
    }
    app->BeginWaitCursor();
    if (command == kSkinCommandMore) {
        app->OpenUrl(app->GetSkinUrl().c_str(), false);
    } else if (skin != nullptr && command >= kSkinCommandFirst && command <= kSkinCommandLast) {
        // Command numbers follow the order of the skins: kSkinCommandFirst + 2 stands for index 2.
        const std::string path = skin->GetSkinIni(command - kSkinCommandFirst);
        if (!path.empty() && krel::FileExists(path) && !skin->IsCurrent(path.c_str())) {
            // The window stays minimised until the timer calls ApplySkin, which shows it again.
            // The path must be stored before the timer starts, because OnTimer reads it from
            // there.
            showMinimized();
            skin->m_strPendingPath = path;
            SetTimer(kSkinTimer, 1);
        }
    }
    app->EndWaitCursor();
}

void CGameFrameWnd::ApplySkin(const char* skinIni) {
    CGameApp* app = GetGameApp();
    try {
        const std::string path = skinIni != nullptr ? skinIni : "";
        if (app != nullptr && app->GetSkin() != nullptr) {
            app->GetSkin()->SetPath(path.c_str());
        }
        if (app != nullptr && app->GetWaitDialog() != nullptr) {
            auto* copy = new std::string(path);
            // A true result means that the receiver has taken over the copy; otherwise it is
            // deleted here.
            if (!krel::SendMessageTo(app->GetWaitDialog()->GetTarget(), WM_SKIN_COMMAND,
                                     reinterpret_cast<krel::WParam>(copy), 0)) {
                delete copy;
            }
        }
        GetSkinLibrary().SwitchSkin(path, 1);
        OnSkinChanged();
    } catch (...) {
    }
    // Stands after the catch, so a window minimised by OnSkinCommand comes back even when the
    // switch fails.
    showNormal();
    // Qt sends no resize event while the size is unchanged. This one, with equal old and new
    // sizes, makes the frame lay itself out for the new skin.
    QResizeEvent resize(frameGeometry().size(), frameGeometry().size());
    QCoreApplication::sendEvent(this, &resize);
}
