/*
 * Carries a game client from start to exit: it takes over the launch data given by the hall,
 * starts a communication thread, connects to the server, and later leaves, relaunches or shuts
 * down. InitInstance drives the start in a fixed order; ExitInstance and the destructor take the
 * thread down again. Status texts and the main window's target reach that thread as posted
 * messages, so they have an effect only once StartCommThread has succeeded. The launch fields are
 * the shared state: ParseHallCommandLine fills them, and connecting, reporting to the hall and
 * relaunching read them. Process starts and message boxes go through replaceable runners.
 */
#include "framework/app/GameApp.h"

#include "base/DailyLog.h"
#include "base/QbrWire.h"
#include "framework/app/FrameworkHelpers.h"
#include "framework/app/LinkCommands.h"
#include "framework/frame/GameSkin.h"
#include "framework/net/CommThread.h"
#include "framework/ui/HtmlView.h"
#include "framework/ui/WaitDialog.h"
#include "platform/core/Paths.h"
#include "platform/core/Profile.h"
#include "platform/core/StringFormat.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/Browser.h"
#include "platform/qt/Screen.h"
#include "platform/qt/Wait.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QMessageBox>
#include <QPainter>
#include <QThread>

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

// Set by the constructor and cleared by the destructor only while it still points to the object
// being destroyed, so the end of an older instance does not wipe out a newer one.
CGameApp* g_theApp = nullptr;

// A function-local static is built on first use, so a launcher can be set during another file's
// static initialisation without depending on the order. While it is empty, StartProcess spawns the
// program itself.
CGameApp::ProcessLauncher& Launcher() {
    static CGameApp::ProcessLauncher launcher;
    return launcher;
}
CGameApp::MessageBoxRunner& BoxRunner() {
    static CGameApp::MessageBoxRunner runner;
    return runner;
}
// There is no built-in dialog behind this runner: while it is empty, DoMessageDialog answers
// IDCANCEL and the modeless calls show nothing.
CGameApp::MessageDialogRunner& DialogRunner() {
    static CGameApp::MessageDialogRunner runner;
    return runner;
}
// While this is empty no host is approved, and MakeSignedUrl returns its address unsigned.
std::function<bool(const std::string&)>& SignedHostFilter() {
    static std::function<bool(const std::string&)> filter;
    return filter;
}

// The socket's two records of a WM_QBR_MESSAGE that reaches nobody.
void ReleaseSocketRecords(krel::WParam wParam, krel::LParam lParam) {
    delete reinterpret_cast<QBR_SOCKET_INFO*>(wParam);
    delete reinterpret_cast<QBR_MESSAGE*>(lParam);
}

// Handed along with WM_URL_OPENED so that the record is still freed when the message reaches
// nobody.
void ReleaseUrlParam(krel::WParam wParam, krel::LParam) {
    delete reinterpret_cast<URLOPENPARAM*>(wParam);
}

// Starts a program detached from us (its own child is reaped by a second
// fork level), with an argument vector and no shell.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argvStore;
    argvStore.push_back(program);
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers are taken only after argvStore is complete, because growing the vector would
    // move its strings and leave earlier pointers dangling.
    for (std::string& a : argvStore) {
        argv.push_back(a.data());
    }
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno, and takes the program
    // as a path without searching PATH.
    const int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        return false;
    }
    // Reap it in the background so it never stays a zombie of ours.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

// Follows the Linux /proc link to the running binary. readlink writes no terminator, hence the
// byte kept back in the buffer and the explicit zero; the result is empty when the link cannot be
// read.
std::string OwnExecutable() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) {
        return {};
    }
    buf[n] = '\0';
    return buf;
}

// The program's portrait icon: a plain head-and-shoulders figure drawn here.
QImage PortraitIcon(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 110, 160));
    // The figure is laid out on a 32 by 32 grid and scaled from there. At size 16 the factor is
    // 0.5, so the head is 6 pixels wide with its corner at (5, 2).
    const double s = size / 32.0;
    p.drawEllipse(QRectF(10 * s, 4 * s, 12 * s, 12 * s));
    p.drawRoundedRect(QRectF(5 * s, 17 * s, 22 * s, 13 * s), 6 * s, 6 * s);
    return img;
}

// The first n characters of a UTF-8 text, never cutting inside one.
std::string FirstCharacters(const std::string& text, std::size_t n) {
    std::size_t i = 0;
    std::size_t count = 0;
    while (i < text.size() && count < n) {
        // The lead byte gives the length: 0xE6 lies between 0xE0 and 0xF0, so three bytes are
        // taken as one character. A stray continuation byte (0x80 to 0xBF) counts as a character
        // of one byte, so the loop advances even on malformed text.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t len = 1;
        if (c >= 0xF0) {
            len = 4;
        } else if (c >= 0xE0) {
            len = 3;
        } else if (c >= 0xC0) {
            len = 2;
        }
        // Limiting the step to the text's size keeps i in range when the last sequence is
        // incomplete.
        i = std::min(text.size(), i + len);
        ++count;
    }
    return text.substr(0, i);
}

} // namespace

// Moves the send to a helper thread when a reply is awaited on the Qt application's own thread,
// which sits in krel::BlockingWait meanwhile. Sends that need no reply, calls from other threads
// and calls without a Qt application go straight to the base class.
bool CBlockingWaitConnection::SendQbrMessage(const QBR_SOCKET_INFO* info,
                                             const QBR_MESSAGE* request, QBR_MESSAGE* reply,
                                             int* timedOut, std::uint32_t timeoutMs,
                                             std::uint32_t cipherFlags, std::uint32_t compressFlags,
                                             bool forceCrc, const char* host, int port) {
    const bool waits = info != nullptr && info->bNeedReply != 0;
    QCoreApplication* qt = QCoreApplication::instance();
    if (!waits || qt == nullptr || QThread::currentThread() != qt->thread()) {
        return CGameConnection::SendQbrMessage(info, request, reply, timedOut, timeoutMs,
                                               cipherFlags, compressFlags, forceCrc, host, port);
    }
    // The helper writes to these locals by reference, so they must outlive it. The join below
    // ensures that, and also makes its writes visible before they are read.
    krel::WaitSignal finished;
    bool sent = false;
    int late = 0;
    std::thread helper([&] {
        sent = CGameConnection::SendQbrMessage(info, request, reply, &late, timeoutMs, cipherFlags,
                                               compressFlags, forceCrc, host, port);
        finished.Set();
    });
    const int slack = 1000; // the helper ends by its own time-out at the latest
    // Adding the slack must not overflow an int. A time-out of 5000 gives a limit of 6000, while
    // 2147482647 and above, such as 0xFFFFFFFF for an endless wait, gives INT_MAX.
    const int limit = timeoutMs >= static_cast<std::uint32_t>(INT_MAX - slack)
                          ? INT_MAX
                          : static_cast<int>(timeoutMs) + slack;
    krel::BlockingWait(limit, finished);
    // If the wait runs out first, this still holds the call until the base send has returned, so
    // sent and late are final afterwards. Leaving out the join would end the program, since
    // destroying a joinable std::thread calls std::terminate.
    helper.join();
    if (timedOut != nullptr) {
        *timedOut = late;
    }
    return sent;
}

// Connects Qt's application-wide event filter to PreTranslateMessage; a true result from there
// keeps the event from its receiver. It holds a plain reference to the app, so it must not stay
// installed longer than the app lives.
class CGameApp::EventFilter : public QObject {
public:
    explicit EventFilter(CGameApp& app) : m_app(app) {}
    bool eventFilter(QObject* receiver, QEvent* event) override {
        return m_app.PreTranslateMessage(receiver, event);
    }

private:
    CGameApp& m_app;
};

CGameApp* GetGameApp() {
    return g_theApp;
}

void CGameApp::SetProcessLauncher(ProcessLauncher launcher) {
    Launcher() = std::move(launcher);
}
void CGameApp::SetMessageBoxRunner(MessageBoxRunner runner) {
    BoxRunner() = std::move(runner);
}
void CGameApp::SetMessageDialogRunner(MessageDialogRunner runner) {
    DialogRunner() = std::move(runner);
}
void CGameApp::SetSignedHostFilter(std::function<bool(const std::string&)> filter) {
    SignedHostFilter() = std::move(filter);
}

// The Qt application has to exist before this object is built, because the event filter is
// installed only here; otherwise PreTranslateMessage gets no events from Qt. A null name becomes
// an empty one.
CGameApp::CGameApp(const char* appName, int defaultPort, int versionMajor, int versionMinor)
    : m_nVersionMajor(versionMajor), m_nVersionMinor(versionMinor), m_nDefaultPort(defaultPort),
      m_strAppName(appName != nullptr ? appName : "") {
    g_theApp = this;
    // The limit is inclusive: a screen of 800 by 600 counts as small, one of 1024 by 768 does not.
    m_bSmallScreen = krel::GetScreenInfo().height <= 600 ? 1 : 0;
    m_strProgramPath = OwnExecutable();
    m_hallLink = std::make_unique<CHallLink>();
    if (QCoreApplication::instance() != nullptr) {
        m_eventFilter = std::make_unique<EventFilter>(*this);
        QCoreApplication::instance()->installEventFilter(m_eventFilter.get());
    }
}

// A relaunch requested through m_bRelaunch happens here, so the new process starts only when this
// object is on its way out. StopCommThread returns at once if ExitInstance has already stopped the
// thread.
CGameApp::~CGameApp() {
    if (m_bRelaunch != 0) {
        Relaunch();
    }
    if (m_eventFilter && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(m_eventFilter.get());
    }
    StopCommThread();
    if (g_theApp == this) {
        g_theApp = nullptr;
    }
}

// False lets the event go on to its receiver; true would consume it.
bool CGameApp::PreTranslateMessage(QObject*, QEvent*) {
    return false;
}

int CGameApp::GetClockTimerId() {
    return m_pMainWnd != nullptr ? m_pMainWnd->GetTableClockTimerId() : 0;
}
CGameNotifyHandler* CGameApp::GetNotifyHandler() {
    return nullptr;
}
CGameSkin* CGameApp::GetSkin() {
    return nullptr;
}
// While this yields null, ConnectServer takes its failure path, and LeaveGame and CloseConnection
// skip their network steps.
CGameConnection* CGameApp::GetConnection() {
    return nullptr;
}
int CGameApp::GetEnterParam() {
    return 0;
}
std::span<std::uint8_t> CGameApp::GetTableDataBuffer() {
    return {};
}
int CGameApp::PlaySound(int, int) {
    return 0;
}
int CGameApp::ReservedHook() {
    return 0;
}

// The built-in way reports whether the program could be started, not how it ended. With a launcher
// set nothing is spawned here and the launcher's answer is returned.
bool CGameApp::StartProcess(const std::string& program, const std::vector<std::string>& args) {
    if (Launcher()) {
        return Launcher()(program, args);
    }
    return SpawnDetached(program, args);
}

// The whole text travels as a single argument, blanks included, because no shell splits it; null
// or empty text gives no argument at all. Unlike Relaunch, this passes the caller's text rather
// than the launch block.
void CGameApp::LaunchSelf(const char* args) {
    m_bRelaunched = 1;
    m_bLookOn = 0;
    std::vector<std::string> argv;
    if (args != nullptr && *args != '\0') {
        argv.emplace_back(args);
    }
    StartProcess(m_strProgramPath, argv);
}

// Sorts the subfolders of "Sound" by their first character: "0abc" goes to the first list, "1abc"
// to the second, and other names are skipped. Results are appended in name order, so whatever the
// lists held before stays.
void CGameApp::ListSoundFolders(std::vector<std::string>& first, std::vector<std::string>& second) {
    const QDir dir(QString::fromStdString(GetExeFolder() + "Sound"));
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const std::string n = name.toStdString();
        if (n.empty()) {
            continue;
        }
        if (n[0] == '0') {
            first.push_back(n);
        } else if (n[0] == '1') {
            second.push_back(n);
        }
    }
}

// The members are set only after the thread has begun, so a failure leaves the app as if the call
// had not been made. A second call while the thread exists returns true and changes nothing.
bool CGameApp::StartCommThread() {
    if (m_commThread) {
        return true;
    }
    // Ownership is shared because the wait dialog and the communication thread both use the
    // mailbox, and either may end first.
    auto mailbox = std::make_shared<CWaitTextMailbox>();
    auto dialog = std::make_unique<CWaitDlg>(mailbox);
    auto thread = CGameCommThread::Begin(mailbox, ReleaseSocketRecords);
    if (!thread) {
        return false;
    }
    m_mailbox = std::move(mailbox);
    m_waitDlg = std::move(dialog);
    m_commThread = std::move(thread);
    // A plain pointer beside the owning m_commThread; StopCommThread sets it back to null.
    g_pCommThread = m_commThread.get();
    m_waitDlg->InitDialog(GetSkinPath());
    return true;
}

// Asks the thread to quit, waits at most kStopWaitMs, then drops the app's hold on the thread,
// dialog and mailbox. A repeated call finds no thread and returns, which is why both ExitInstance
// and the destructor may call it.
void CGameApp::StopCommThread() {
    if (!m_commThread) {
        return;
    }
    krel::PostMessageTo(m_commThread->GetThreadTarget(), WM_COMM_QUIT, 0, 0);
    // A thread that does not end in time is left to itself: it holds its own
    // reference and frees its object when it ends.
    m_commThread->WaitForExit(kStopWaitMs);
    m_commThread.reset();
    g_pCommThread = nullptr;
    m_waitDlg.reset();
    m_mailbox.reset();
}

// The thread handles the message later, when the caller's text may be gone, so it gets a heap
// copy, with ReleaseWaitText passed along to free it. Hiding, or a null text, travels as a zero
// pointer. The call is silently ignored while there is no thread.
void CGameApp::ShowStatus(const char* text, bool show) {
    if (!m_commThread) {
        return;
    }
    if (show && text != nullptr) {
        krel::PostMessageTo(m_commThread->GetThreadTarget(), WM_COMM_WAITTEXT,
                            reinterpret_cast<krel::WParam>(new std::string(text)), 0,
                            CGameCommThread::ReleaseWaitText);
    } else {
        krel::PostMessageTo(m_commThread->GetThreadTarget(), WM_COMM_WAITTEXT, 0, 0);
    }
}

void CGameApp::ShowStatusFor(const char* text, int seconds) {
    if (!m_commThread || text == nullptr) {
        return;
    }
    // This is the same message ShowStatus posts, with the last value now carrying the duration in
    // seconds instead of 0.
    krel::PostMessageTo(m_commThread->GetThreadTarget(), WM_COMM_WAITTEXT,
                        reinterpret_cast<krel::WParam>(new std::string(text)), seconds,
                        CGameCommThread::ReleaseWaitText);
}

void CGameApp::AddChatMessage(const char* markup) {
    if (m_pMainWnd == nullptr || markup == nullptr) {
        return;
    }
    const krel::MessageTarget chat = m_pMainWnd->GetChatViewTarget();
    if (chat == krel::kNoTarget) {
        return;
    }
    std::string text(markup);
    // Sent and not posted, because the pointer refers to a local string that is gone once this
    // function returns. The receiver must copy what it wants to keep.
    krel::SendMessageTo(chat, WM_CHAT_APPEND, reinterpret_cast<krel::WParam>(&text), 0);
}

// Calls nest, and only the outermost pair touches the cursor: in Begin, Begin, End, End it is set
// as the count goes from 0 to 1 and restored as it goes from 1 to 0. The cast skips the change
// when the running application has no GUI.
void CGameApp::BeginWaitCursor() {
    if (m_waitCursor++ == 0 && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
}

void CGameApp::EndWaitCursor() {
    // An End without a matching Begin is ignored, so the count stays at 0 and the next Begin still
    // sets the cursor.
    if (m_waitCursor > 0 && --m_waitCursor == 0 &&
        qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QApplication::restoreOverrideCursor();
    }
}

// The type packs the buttons into its low four bits and the icon into the next four, as in the
// Win32 MessageBox. MB_YESNO with MB_ICONQUESTION is 0x24, which the masks split into 0x04 and
// 0x20. A yes/no box gives IDNO for every result but Yes; other button sets show a lone OK button
// and return IDOK.
int CGameApp::ShowSystemMessageBox(const std::string& text, int type) {
    if (BoxRunner()) {
        return BoxRunner()(text, type);
    }
    QMessageBox box;
    // The title comes with the launch data, so the short program name stands in while m_szTitle is
    // still empty, as when the command line was refused.
    box.setWindowTitle(QString::fromStdString(m_szTitle[0] != '\0' ? m_szTitle : m_strAppName));
    box.setText(QString::fromStdString(text));
    if ((type & 0xF0) == MB_ICONSTOP) {
        box.setIcon(QMessageBox::Critical);
    } else if ((type & 0xF0) == MB_ICONQUESTION) {
        box.setIcon(QMessageBox::Question);
    }
    if ((type & 0x0F) == MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return IDOK;
}

// The box's parameters from the callers' arguments; no countdown given means 10 seconds.
static MessageDialogParams MakeDialogParams(const char* text, const char* okText,
                                            const char* cancelText, const int* seconds, int type,
                                            int extraHeight, int extraWidth, bool singleButton,
                                            bool focusOK) {
    MessageDialogParams params;
    params.text = text != nullptr ? text : "";
    params.okText = okText != nullptr ? okText : "";
    params.cancelText = cancelText != nullptr ? cancelText : "";
    params.seconds = seconds != nullptr ? *seconds : 10;
    params.type = type;
    params.extraHeight = extraHeight;
    params.extraWidth = extraWidth;
    params.singleButton = singleButton;
    params.focusOK = focusOK;
    return params;
}

// The seconds work both ways: *seconds goes in as the countdown, and whatever the runner leaves in
// params.seconds is written back. A caller passing null gets the default countdown and learns
// nothing about the time left.
int CGameApp::DoMessageDialog(const char* text, const char* okText, const char* cancelText,
                              int* seconds, int type, int extraHeight, int extraWidth,
                              bool singleButton, bool focusOK) {
    MessageDialogParams params = MakeDialogParams(text, okText, cancelText, seconds, type,
                                                  extraHeight, extraWidth, singleButton, focusOK);
    int answer = IDCANCEL;
    if (DialogRunner()) {
        answer = DialogRunner()(params);
    }
    if (seconds != nullptr) {
        *seconds = params.seconds;
    }
    return answer;
}

void CGameApp::ShowMessageDialog(const char* text, const char* okText, const char* cancelText,
                                 int* seconds, int type, int extraHeight, int extraWidth,
                                 bool singleButton, bool focusOK) {
    ShowMessageDialogEx(text, okText, cancelText, nullptr, false, seconds, type, extraHeight,
                        extraWidth, singleButton, focusOK);
}

void CGameApp::ShowMessageDialogEx(const char* text, const char* okText, const char* cancelText,
                                   const char* url, bool sign, int* seconds, int type,
                                   int extraHeight, int extraWidth, bool singleButton,
                                   bool focusOK) {
    MessageDialogParams params = MakeDialogParams(text, okText, cancelText, seconds, type,
                                                  extraHeight, extraWidth, singleButton, focusOK);
    params.url = url != nullptr ? url : "";
    params.signUrl = sign;
    // A modeless box has no answer to wait for, so the runner's result is dropped and, unlike in
    // DoMessageDialog, *seconds is not written back.
    params.modeless = true;
    if (DialogRunner()) {
        DialogRunner()(params);
    }
}

// Prepares the address on the calling thread and starts the browser on a detached one, which then
// hands the record to the main window with WM_URL_OPENED. A null address, or one that IsWebAddress
// refuses, is dropped without a message.
void CGameApp::OpenUrl(const char* given, bool sign) {
    if (given == nullptr) {
        return;
    }
    std::string address = given;
    if (!HasUrlScheme(address) && !address.empty()) {
        EnsureHttpPrefix(address); // "www.x.com/a" is a web page
    }
    // Points into address, which must not be changed from here on.
    const char* url = address.c_str();
    if (!krel::IsWebAddress(address)) {
        return; // only web pages are opened
    }
    // The wait cursor covers only the preparation, which may include asking the hall for a
    // signature; the browser start goes on after it is restored.
    BeginWaitCursor();
    // Taken from the address before signing, so the signature does not show up in the status text.
    const std::string shown = FirstCharacters(url, 32);
    const std::string status = "正在打开" + shown + "...";
    ShowStatusFor(status.c_str(), 15);
    auto param = std::make_unique<URLOPENPARAM>();
    // The window target is read now, on the calling thread. The helper then works with the record
    // alone and never touches the app, which may be gone by the time the browser has started.
    param->hWnd = m_pMainWnd != nullptr ? m_pMainWnd->GetWindowTarget() : krel::kNoTarget;
    param->url = MakeSignedUrl(url, sign);
    if (param->url.size() > kMaxUrlLength) {
        // Cut to the record's size, never inside a UTF-8 character.
        std::size_t cut = kMaxUrlLength;
        // Continuation bytes have the form 10xxxxxx. If a three-byte character starts at
        // kMaxUrlLength - 1, the byte at the cut is its second one; the cut moves back by one to
        // the lead byte, and the resize drops the whole character.
        while (cut > 0 && (static_cast<unsigned char>(param->url[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        param->url.resize(cut);
    }
    std::thread([p = param.release()] {
        std::unique_ptr<URLOPENPARAM> record(p);
        krel::OpenInBrowser(record->url);
        // Read before the call because the order in which arguments are evaluated is not fixed:
        // record->hWnd inside the call could be evaluated after release() had emptied the pointer.
        const krel::MessageTarget to = record->hWnd;
        krel::PostMessageTo(to, WM_URL_OPENED, reinterpret_cast<krel::WParam>(record.release()), 0,
                            ReleaseUrlParam);
    }).detach();
    EndWaitCursor();
}

QImage CGameApp::PortraitIconImage(int size) {
    return PortraitIcon(size);
}

// Each number is loaded once. A missing or unreadable file gives the drawn figure instead, and
// that is kept under the number too, so the file is not tried again.
void CGameApp::LoadPortrait(int number) {
    if (m_mapPortraitIndex.count(number) != 0) {
        return;
    }
    QImage large;
    const std::string file = GetPortraitFolder() + std::to_string(number) + "_0.bmp";
    if (krel::FileExists(file)) {
        QImage loaded(QString::fromStdString(krel::ResolvePathCase(file)));
        if (!loaded.isNull()) {
            // ARGB32 allows the scan lines to be edited as QRgb values. The fast transformation
            // copies pixels without mixing them, so the exact key colour survives scaling;
            // smoothing would leave half-teal edges that the comparison misses.
            loaded = loaded.convertToFormat(QImage::Format_ARGB32)
                         .scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            // Teal pixels are the mask: they show through.
            const QRgb key = qRgb(0x00, 0x80, 0x80);
            for (int y = 0; y < loaded.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(loaded.scanLine(y));
                for (int x = 0; x < loaded.width(); ++x) {
                    // The alpha byte is masked off on both sides, so only the 24 colour bits are
                    // compared.
                    if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) {
                        line[x] = qRgba(0, 0, 0, 0);
                    }
                }
            }
            large = loaded;
        }
    }
    if (large.isNull()) {
        large = PortraitIcon(32);
    }
    // Both lists must grow together, because one index serves the large and the small image: with
    // three portraits loaded, the next gets index 3 in each.
    const int index = static_cast<int>(m_ilPortraitsLarge.size());
    m_ilPortraitsLarge.push_back(large);
    m_ilPortraitsSmall.push_back(
        large.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    m_mapPortraitIndex[number] = index;
}

void CGameApp::LoadSeatPortraits() {
    for (const PLAYERINFO& seat : m_Seats) {
        // A user id of 0 marks an empty seat, whose portrait number is not to be used.
        if (seat.nUserID != 0) {
            LoadPortrait(seat.nPortrait);
        }
    }
}

// A result of -1 means that LoadPortrait has not yet run for this number.
int CGameApp::GetPortraitIndex(int number) const {
    auto it = m_mapPortraitIndex.find(number);
    return it == m_mapPortraitIndex.end() ? -1 : it->second;
}

std::string CGameApp::GetLevelName(int levelId) const {
    auto it = m_mapLevelNames.find(levelId);
    return it == m_mapLevelNames.end() ? std::string() : it->second;
}

void CGameApp::FromServerUser(PLAYERINFO* out, const SERVERUSER* in) const {
    ::FromServerUser(out, in, [this](int level) { return GetLevelName(level); });
}

int CGameApp::GetUserPortrait(int userId) const {
    return Players().GetUserPortrait(userId);
}

// The leading :: in these wrappers picks the free function of the same name. Without it the name
// would mean the member itself, and this one would call itself without end.
std::string CGameApp::GetExeFolder() const {
    return ::GetExeFolder();
}
std::string CGameApp::GetIniPath() const {
    return ::GetIniPath(m_strAppName);
}
std::string CGameApp::GetSkinPath() const {
    return ::GetSkinPath(m_strAppName);
}
std::string CGameApp::GetTempFolder() const {
    return ::GetTempFolder();
}
std::string CGameApp::GetHallIniPath() const {
    return ::GetHallIniPath();
}
std::string CGameApp::GetPortraitFolder() const {
    return ::GetPortraitFolder();
}
std::string CGameApp::GetSkinUrl() const {
    return ::GetSkinUrl(m_strAppName);
}

// A key setting from the environment, if it is set; a value that is not 32 hex
// digits keeps the built-in key. The value itself is never logged.
static void ApplyKeySetting(const char* name, const std::function<bool(const std::string&)>& set) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0' && !set(value)) {
        QbrLog("%s is not 32 hex digits; the built-in key is used", name);
    }
}

// The text goes through "%s" because it may hold a percent sign, for instance from a proxy name,
// which the log would otherwise take for a format.
void CGameApp::NoteFailure(const std::string& text) {
    m_bFailed = true;
    QbrLog("%s", text.c_str());
}

// The order matters: the log opens first so that later failures are recorded, the launch data must
// be known before connecting, and the communication thread must run before ConnectServer, which
// shows its status through it. A false result means the start was given up, with the reason logged
// by NoteFailure.
bool CGameApp::InitInstance() {
    QbrLogInit("Game", 0xA001D);
    if (CGameSkin* skin = GetSkin()) {
        skin->Load();
    }
    // Only logged here, because ParseHallCommandLine has already put its question to the user.
    if (!ParseHallCommandLine()) {
        NoteFailure("该程序必须从游戏大厅中启动");
        return false;
    }
    ApplyKeySetting("KREL_WHITELIST_KEY", CFixHtmlView::SetWhiteListKey);
    InstallWhiteListSignFilter();
    // The control container, 3-D controls, the socket window class, the
    // sockets and the rich-edit library need no set-up on this platform.
    if (!StartCommThread()) {
        // This failure needs a box of its own: ShowStatus does nothing without the thread.
        NoteFailure("通讯线程创建失败。");
        ShowSystemMessageBox("通讯线程创建失败。", MB_ICONSTOP);
        return false;
    }
    return ConnectServer();
}

int CGameApp::ExitInstance() {
    if (CGameSkin* skin = GetSkin()) {
        skin->Unload();
    }
    // An exception while closing the log is swallowed so that the thread is still stopped and an
    // exit code returned.
    try {
        QbrLogTerm();
    } catch (...) {
    }
    StopCommThread();
    // An exit code set explicitly wins; only a 0 is replaced, and only when NoteFailure ran at
    // some point.
    if (m_nExitCode == 0 && m_bFailed) {
        return kFailureExitCode;
    }
    return m_nExitCode;
}

// Serves two callers: ParseHallCommandLine starts from it, and Relaunch turns it into the next
// process's command line. Table and chair are the current members, which SetTablePlayers may have
// updated since the launch.
HALLCOMMANDLINE CGameApp::GetLaunchBlock() const {
    HALLCOMMANDLINE launch;
    launch.nGameID = m_nGameID;
    // The size is that of the destination, and ParseHallCommandLine copies the other way with the
    // member's size, so the two arrays must keep the same length. The same goes for the title.
    std::memcpy(launch.szServerAddr, m_szServerAddr, sizeof launch.szServerAddr);
    launch.nRoomID = m_nRoomID;
    launch.hHallWnd = m_hHallWnd;
    launch.nHallValue = m_nHallValue;
    launch.nUserID = m_nUserID;
    launch.nTableNo = m_nTableNo;
    launch.nChairNo = m_nChairNo;
    launch.bLookOn = m_bLookOn;
    launch.bRelaunched = m_bRelaunched;
    std::memcpy(launch.szTitle, m_szTitle, sizeof launch.szTitle);
    launch.nServerPort = m_nServerPort;
    launch.dwRoomOptions = m_RoomInfo.dwRoomOptions;
    launch.dwGameOptions = m_RoomInfo.dwGameOptions;
    launch.nRoomValue = m_RoomInfo.nRoomValue;
    return launch;
}

// Parsing works on a copy filled with the present values, and the members are assigned only after
// it succeeds, so a refused command line changes none of them. The user may then start the hall,
// but the result is false whatever the answer.
bool CGameApp::ParseHallCommandLine() {
    HALLCOMMANDLINE launch = GetLaunchBlock();
    if (!::ParseHallCommandLine(m_strCommandLine, m_nDefaultPort, launch)) {
        if (ShowSystemMessageBox("该程序必须从游戏大厅中启动,是否启动游戏大厅？",
                                 MB_YESNO | MB_ICONQUESTION) == IDYES) {
            StartHall();
        }
        return false;
    }
    m_nGameID = launch.nGameID;
    std::memcpy(m_szServerAddr, launch.szServerAddr, sizeof m_szServerAddr);
    m_nRoomID = launch.nRoomID;
    m_hHallWnd = launch.hHallWnd;
    m_nHallValue = launch.nHallValue;
    m_nUserID = launch.nUserID;
    m_nTableNo = launch.nTableNo;
    m_nChairNo = launch.nChairNo;
    m_bLookOn = launch.bLookOn;
    m_bRelaunched = launch.bRelaunched;
    std::memcpy(m_szTitle, launch.szTitle, sizeof m_szTitle);
    m_nServerPort = launch.nServerPort;
    m_RoomInfo.dwRoomOptions = launch.dwRoomOptions;
    m_RoomInfo.dwGameOptions = launch.dwGameOptions;
    m_RoomInfo.nRoomValue = launch.nRoomValue;
    return true;
}

// Data that DecodeEnterInfo rejects leaves the room, table and seats untouched. Otherwise the
// target lends the app's own members to the free function that fills them.
bool CGameApp::SetEnterInfo(const void* enterInfo, std::size_t length) {
    const std::optional<HALLENTERINFO> info = DecodeEnterInfo(enterInfo, length);
    if (!info) {
        return false;
    }
    const HallEnterTarget target{&m_RoomInfo,      &m_TableInfo, m_Seats,   m_LookOns,
                                 &m_mapLevelNames, m_nUserID,    m_bLookOn, m_nChairNo};
    return ::SetEnterInfo(*info, target);
}

// The link must be opened before the announcement, because the handle sent to the hall is taken
// from it.
void CGameApp::RegisterMainWindow(krel::MessageTarget window) {
    if (m_commThread) {
        krel::PostMessageTo(m_commThread->GetThreadTarget(), WM_COMM_SETTARGET, window, 0);
    }
    m_hallLink->Open(window);
    AnnounceGameWindow(static_cast<krel::HallHandle>(m_hHallWnd), m_hallLink->MainWindowHandle(),
                       m_nTableNo);
}

krel::HallHandle CGameApp::GetMainWindowHallHandle() const {
    return m_hallLink->MainWindowHandle();
}

// Gathers the app's state at the moment of the call, including the version numbers from
// CheckVersion. The window is 0 when there is none, as after a failed connection, and the last
// argument tells whether a relaunch is pending.
void CGameApp::ReportToHall(krel::HallHandle window) {
    HallReportValues values;
    values.mainWindow = static_cast<int>(window);
    values.userId = m_nUserID;
    values.tableNo = m_nTableNo;
    values.chairNo = m_nChairNo;
    values.newVersionMajor = m_nNewVersionMajor;
    values.lookOn = m_bLookOn;
    values.offlineInGame = m_bOfflineInGame;
    values.gameId = m_nGameID;
    values.newVersionMinor = m_nNewVersionMinor;
    ::ReportToHall(static_cast<krel::HallHandle>(m_hHallWnd), values, m_bRelaunch != 0);
}

std::string CGameApp::RequestSignature() {
    return ::RequestSignature(static_cast<krel::HallHandle>(m_hHallWnd),
                              m_hallLink->WaitWindowHandle(), m_nUserID,
                              m_hallLink->SignRequests());
}

std::string CGameApp::ConnectFailureText(bool proxyFailed, const std::string& proxyHost) const {
    if (proxyFailed) {
        return krel::StringFormat("无法连接代理服务器【%s】，请检查设置是否正确。",
                                  proxyHost.c_str());
    }
    return "无法连接游戏服务器，请稍后再试。";
}

// The proxy, keys and notify target are set before Connect. Two kinds of failure meet in the
// common end: a connection that was not made takes its text from ConnectFailureText, a refused
// version takes the one CheckVersion wrote.
bool CGameApp::ConnectServer() {
    ShowStatus("正在连接游戏服务器......", true);
    CGameConnection* connection = GetConnection();
    std::string text;
    int proxyFailed = 0;
    if (connection != nullptr) {
        connection->ReadProxySettings(GetHallIniPath());
        ApplyKeySetting("KREL_PACKET_KEY", [connection](const std::string& hex) {
            return connection->SetPacketKey(hex);
        });
        connection->SetCryptKey();
        connection->SetNotifyThread(m_commThread ? m_commThread->GetThreadTarget()
                                                 : krel::kNoTarget);
    }
    if (connection != nullptr &&
        connection->Connect("", m_szServerAddr, m_nServerPort, &proxyFailed)) {
        if (connection->CheckVersion(text, &m_nNewVersionMajor, &m_nNewVersionMinor)) {
            ShowStatus(nullptr, false);
            return true;
        }
    } else {
        text = ConnectFailureText(proxyFailed == 1,
                                  connection != nullptr ? connection->GetProxyHost() : "");
    }
    NoteFailure(text);
    ShowStatus(text.c_str(), true);
    // The wait dialog keeps painting the text meanwhile.
    krel::BlockingPause(kFailurePauseMs);
    // Comes after the pause, so the user has had time to read the text. The report also carries
    // any new version numbers CheckVersion stored.
    ReportToHall(0);
    return false;
}

void CGameApp::CloseConnection() {
    if (CGameConnection* connection = GetConnection()) {
        connection->Disconnect();
    }
}

// The flags are set before GetLaunchBlock reads them, so the new process is told that it is a
// relaunch and not a looker-on. The command line is passed as one argument.
void CGameApp::Relaunch() {
    m_bRelaunched = 1;
    m_bLookOn = 0;
    const std::string commandLine =
        BuildRelaunchCommandLine(GetLaunchBlock(), m_nServerPort, m_RoomInfo.dwRoomOptions,
                                 m_RoomInfo.dwGameOptions, m_RoomInfo.nRoomValue);
    StartProcess(m_strProgramPath, {commandLine});
}

void CGameApp::StartHall() {
    const std::string hall = GetHallExePath();
    if (!hall.empty()) {
        StartProcess(hall, {});
    }
}

// The leave request needs a live connection, so it has to go out before CloseConnection.
void CGameApp::LeaveGame() {
    if (CGameConnection* connection = GetConnection()) {
        connection->LeaveTable(m_nUserID, m_nChairNo);
    }
    if (m_pMainWnd != nullptr) {
        m_pMainWnd->ResetTableView();
    }
    CloseConnection();
}

void CGameApp::SetTablePlayers(const TABLEPLAYERS* table) {
    if (table == nullptr) {
        return;
    }
    // Chair and table are passed by address so that the user's own place can be updated along with
    // the seats.
    ApplyTablePlayers(*table, m_nUserID, &m_nChairNo, &m_nTableNo, m_Seats,
                      [this](int level) { return GetLevelName(level); });
    m_TableInfo.nTableNo = table->nTableNo;
    m_TableInfo.nPlayerCount = table->nPlayerCount;
}

// The room texts are fixed-size GBK fields; passing the size keeps the conversion inside the
// array.
std::string CGameApp::GetNoticeHost() const {
    return krel::GbkFieldToUtf8(m_RoomInfo.szNoticeHost, sizeof m_RoomInfo.szNoticeHost);
}
std::string CGameApp::GetAreaName() const {
    return krel::GbkFieldToUtf8(m_RoomInfo.szAreaName, sizeof m_RoomInfo.szAreaName);
}
std::string CGameApp::GetRoomName() const {
    return krel::GbkFieldToUtf8(m_RoomInfo.szRoomName, sizeof m_RoomInfo.szRoomName);
}
std::string CGameApp::GetMachineId() {
    return ::GetMachineId();
}

std::string CGameApp::GetAdvertUrl() const {
    return ::GetAdvertUrl(
        m_strAppName, krel::GbkFieldToUtf8(m_RoomInfo.szAdvertWeb, sizeof m_RoomInfo.szAdvertWeb),
        m_nGameID);
}

// Returns the plain address when no signature is asked for, no filter is installed or the filter
// refuses the address. The hall is asked for a signature only after these checks.
std::string CGameApp::MakeSignedUrl(const char* url, bool sign) {
    std::string text = url != nullptr ? url : "";
    if (!sign) {
        return text;
    }
    // The signature is a credential: only hosts the white list allows get it.
    if (!SignedHostFilter() || !SignedHostFilter()(text)) {
        return text;
    }
    const std::string signature = RequestSignature();
    return AppendUrlQuery(text, krel::StringFormat("uid=%d&sign=%s", m_nUserID, signature.c_str()));
}
