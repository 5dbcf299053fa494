/*
 * Runs the game's application object: it loads the settings, has a factory make the main window,
 * plays sounds, asks the timed questions and saves the settings at the end. InitInstance reads the
 * settings, starts the framework and then creates and registers the window; much of the rest
 * reaches the table through that window and does nothing while there is none. The table state,
 * skin, connection and notification handler are members handed out by pointer or as raw bytes, so
 * they last as long as the application. Questions bracket their dialog with an event filter that
 * places the box.
 */
#include "game/session/CardGameApp.h"

#include "framework/app/FrameworkHelpers.h"
#include "framework/ui/SkinLibrary.h"
#include "game/panes/MainFrame.h"
#include "game/table/SeatPanels.h"
#include "game/table/SoundPlayer.h"
#include "game/table/TableView.h"
#include "platform/core/Profile.h"
#include "platform/core/StringFormat.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>

namespace {

// While this is true, PreTranslateMessage swallows the space key, which would otherwise press the
// focused button of the question.
bool g_questionOpen = false;

// A static inside a function is built at first use, so the factory can be set during start-up
// whatever the order of the static objects.
CCardGameApp::MainFrameFactory& FrameFactory() {
    static CCardGameApp::MainFrameFactory factory;
    return factory;
}

bool IsSpaceKey(QEvent* event) {
    switch (event->type()) {
    // ShortcutOverride is sent ahead of the key press and has to be caught too. All three types
    // arrive as QKeyEvent, which makes the cast valid.
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        return static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
    default:
        return false;
    }
}

} // namespace

// Moves the next top-level window that is shown. The dialog is created inside DoMessageDialog and
// cannot be reached from here, so the filter watches the whole application for its Show event. It
// keeps a reference to the application object and must not outlive it.
class CCardGameApp::BoxHook : public QObject {
public:
    explicit BoxHook(CCardGameApp& app) : m_app(app) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~BoxHook() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (!m_done && event->type() == QEvent::Show) {
            auto* box = qobject_cast<QWidget*>(receiver);
            // Child widgets get Show events as well; they are passed over without using up the
            // single move.
            if (box != nullptr && box->isWindow()) {
                m_done = true;
                int viewWidth = -1;
                int viewHeight = -1;
                if (m_app.GetMainWnd() != nullptr) {
                    m_app.GetMainWnd()->GetTableViewSize(viewWidth, viewHeight);
                }
                // For a table view of 800 x 600 and a box of 300 x 200 this gives x = 250 and y =
                // 200 plus the offset.
                box->move((viewWidth - box->width()) / 2,
                          (viewHeight - box->height()) / 2 + kBoxOffsetY);
            }
        }
        // False lets the event go on to its receiver; the filter only watches.
        return false;
    }

private:
    CCardGameApp& m_app;
    bool m_done = false; // only the first box is moved
};

void CCardGameApp::SetMainFrameFactory(MainFrameFactory factory) {
    FrameFactory() = std::move(factory);
}

bool CCardGameApp::IsQuestionOpen() {
    return g_questionOpen;
}
void CCardGameApp::SetQuestionOpen(bool open) {
    g_questionOpen = open;
}

// The two source functions capture this object and are kept outside it, so the destructor has to
// replace them with empty ones.
CCardGameApp::CCardGameApp() : CGameApp("krel", 21355, 4, 0), m_Skin("krel"), m_Connection(this) {
    m_TableState.SetHost(this);
    InitSoundResources(); // the built-in sounds, also for the framework's resource player
    krel::SetOwnChairSource([this] { return GetChairNo(); });
    krel::SetTableViewSizeSource([this](int& width, int& height) {
        if (GetMainWnd() == nullptr) {
            return false;
        }
        GetMainWnd()->GetTableViewSize(width, height);
        // Negative sizes mean that the view has none to give, and the caller is told so by false.
        return width >= 0 && height >= 0;
    });
}

// The hook, the two sources and the table state's host all refer back to this object, so they are
// released before its members go.
CCardGameApp::~CCardGameApp() {
    RemoveBoxHook();
    krel::SetOwnChairSource({});
    krel::SetTableViewSizeSource({});
    m_TableState.SetHost(nullptr);
}

// The settings are read first, so they hold the saved values when the framework starts and the
// window is built. A failure of the base start ends here without a window.
bool CCardGameApp::InitInstance() {
    ReadSettings();
    if (!CGameApp::InitInstance()) {
        return false;
    }
    if (!CreateMainWindow()) {
        NoteFailure("the main window could not be made");
        return false;
    }
    return true;
}

int CCardGameApp::ExitInstance() {
    WriteSettings();
    return CGameApp::ExitInstance();
}

bool CCardGameApp::PreTranslateMessage(QObject* receiver, QEvent* event) {
    // True marks the event as handled, so no widget sees the key. Other keys still take the
    // framework's way.
    if (g_questionOpen && IsSpaceKey(event)) {
        return true;
    }
    return CGameApp::PreTranslateMessage(receiver, event);
}

int CCardGameApp::GetClockTimerId() {
    return CGameApp::GetClockTimerId();
}
CGameNotifyHandler* CCardGameApp::GetNotifyHandler() {
    return &m_NotifyHandler;
}
CGameSkin* CCardGameApp::GetSkin() {
    return &m_Skin;
}
CGameConnection* CCardGameApp::GetConnection() {
    return &m_Connection;
}
int CCardGameApp::GetEnterParam() {
    return 0;
}
// A view straight onto m_TableInfo, not a copy: bytes written through it change the table state at
// once, and its length is the exact size of the structure.
std::span<std::uint8_t> CCardGameApp::GetTableDataBuffer() {
    return {reinterpret_cast<std::uint8_t*>(&m_TableState.m_TableInfo),
            sizeof(m_TableState.m_TableInfo)};
}

void CCardGameApp::ShowTimedMessage(const std::string& text, int seconds) {
    // The address is that of the local parameter, so the caller's number cannot be changed. The
    // answer of the box is dropped.
    TimedMessageBox(text.c_str(), &seconds, 0);
}

void CCardGameApp::CloseMainWindow() {
    if (GetMainWnd() != nullptr) {
        krel::PostMessageTo(GetMainWnd()->GetWindowTarget(), WM_CLOSE, 0, 0);
    }
}

namespace {

// The cast gives null for a null frame too, so callers may pass GetMainWnd() unchecked.
krel::CTableView* TableViewOf(CMainWindowAccess* frame) {
    auto* main = dynamic_cast<CMainFrame*>(frame);
    return main != nullptr ? main->TableView() : nullptr;
}

} // namespace

void CCardGameApp::SetTakeOverClock() {
    if (krel::CTableView* view = TableViewOf(GetMainWnd())) {
        if (krel::CSeatClock* clock = view->SeatClock()) {
            clock->m_bTakeOver = 1;
        }
    }
}

void CCardGameApp::RestartAutoPlay() {
    if (krel::CTableView* view = TableViewOf(GetMainWnd())) {
        // Switched off before on, so that automatic play starts afresh even if it was already
        // running.
        view->AutoPlayOff();
        view->AutoPlayOn();
    }
}

void CCardGameApp::RepaintTableRect(const krel::TableRect& rect) {
    krel::CTableView* view = TableViewOf(GetMainWnd());
    if (view == nullptr) {
        return;
    }
    // All six seat panels are drawn whatever the rectangle; the painter comes from the view's own
    // PaintNow.
    view->PaintNow(rect, [view](QPainter& dc) {
        for (int v = 0; v < 6; ++v) {
            view->DrawSeatPanel(dc, v);
        }
    });
}

// A nonzero result means played or deliberately silenced, so it is no proof that a sound was
// heard. The table view's player is tried first and the resource player is the fallback, the one
// place where flags counts.
int CCardGameApp::PlaySound(int id, int flags) {
    if (m_Settings.nSilence != 0) {
        return m_Settings.nSilence;
    }
    if (id == kPassSound && m_Settings.nSilenceForPass != 0) {
        return m_Settings.nSilenceForPass;
    }
    if (GetMainWnd() != nullptr) {
        const int played = GetMainWnd()->PlayTableSound(id);
        if (played != 0) {
            return played;
        }
    }
    return PlaySoundResEx(id, flags) ? 1 : 0;
}

bool CCardGameApp::CreateMainWindow() {
    if (!FrameFactory()) {
        return false;
    }
    CMainWindowAccess* frame = FrameFactory()(*this);
    if (frame == nullptr) {
        return false;
    }
    // The window is made known to the application before it is shown, so that code run by the
    // first show and resize events can already find it. The application stores a plain pointer;
    // the window's owner is the holder given to the factory's installer.
    SetMainWindow(frame);
    RegisterMainWindow(frame->GetWindowTarget());
    if (QWidget* w = frame->GetWindowWidget()) {
        // Without a window manager a maximise request does nothing: take the
        // work area first, so the window fills it either way.
        if (QScreen* screen = w->screen()) {
            w->setGeometry(screen->availableGeometry());
        }
        w->showMaximized();
        w->raise();
        w->activateWindow();
        w->setWindowTitle(QString::fromStdString(GetGameTitle()));
    }
    return true;
}

// A missing key gives the default: kDefaultBankerColor for the colour, 0 for the others.
// WriteSettings must use the same section and key names, so a new setting has to be added in both
// places.
void CCardGameApp::ReadSettings() {
    const std::string ini = GetIniPath();
    m_Settings.nBankerColor =
        krel::ReadProfileInt("GAMESET", "BankerColor", kDefaultBankerColor, ini);
    m_Settings.nSilence = krel::ReadProfileInt("GAMESET", "Silence", 0, ini);
    m_Settings.nSilenceForPass = krel::ReadProfileInt("GAMESET", "SilenceForPass", 0, ini);
    m_Settings.nRejectKanPaiAsk = krel::ReadProfileInt("GAMESET", "RejectKanPaiAsk", 0, ini);
    m_Settings.nSortFlag = krel::ReadProfileInt("GAMESET", "SortFlag", 0, ini);
    m_Settings.nSelectSame = krel::ReadProfileInt("GAMESET", "SelectSame", 0, ini);
}

void CCardGameApp::WriteSettings() {
    const std::string ini = GetIniPath();
    const std::pair<const char*, int> keys[] = {{"BankerColor", m_Settings.nBankerColor},
                                                {"Silence", m_Settings.nSilence},
                                                {"SelectSame", m_Settings.nSelectSame},
                                                {"RejectKanPaiAsk", m_Settings.nRejectKanPaiAsk},
                                                {"SilenceForPass", m_Settings.nSilenceForPass},
                                                {"SortFlag", m_Settings.nSortFlag}};
    for (const auto& [key, value] : keys) {
        krel::WriteProfileString("GAMESET", key, krel::StringFormat("%d", value), ini);
    }
}

int CCardGameApp::TimedMessageBox(const char* text, int* seconds, int type) {
    return DoMessageDialog(text, "确定", "取消", seconds, type);
}

void CCardGameApp::ShowControl(QWidget* window, bool show) {
    if (window == nullptr) {
        return;
    }
    // For a looker-on the request to show is overridden, so game controls stay hidden whatever the
    // caller asks.
    if (IsLookOn() != 0) {
        show = false;
    }
    if (!show) {
        // The skin library is told while the window is still in its old state, before setVisible
        // changes it.
        GetSkinLibrary().PrepareHide(window);
    }
    window->setVisible(show);
    // Enabled follows visible, so a hidden control takes no input either.
    window->setEnabled(show);
}

void CCardGameApp::InstallBoxHook() {
    // A second call replaces the hook, and the new one is again good for one box.
    m_boxHook = std::make_unique<BoxHook>(*this);
}

void CCardGameApp::RemoveBoxHook() {
    m_boxHook.reset();
}

int CCardGameApp::AskDeclareOppositeNoOpen() {
    SetQuestionOpen(true);
    // The hook must stand before the dialog opens, or it would miss the Show event; it is removed
    // afterwards so that a later window is not moved.
    InstallBoxHook();
    PlaySound(kQuestionSound, 5);
    int seconds = 15;
    const int answer =
        DoMessageDialog("本局您是否宣布对家不开点？", "是", "否", &seconds, 4, 0, -15);
    RemoveBoxHook();
    return answer;
}

int CCardGameApp::ConfirmThrowWithoutOpen(int seconds, int count) {
    InstallBoxHook();
    PlaySound(kQuestionSound, 5);
    const std::string text =
        krel::StringFormat("提示:您本局还未开点,若不留%d将导致本局不能开点,是否继续?", count);
    // The first button is "否" here, while AskDeclareOppositeNoOpen puts "是" first: the same answer
    // value therefore means the opposite in the two methods.
    const int answer = DoMessageDialog(text.c_str(), "否", "是", &seconds, 4, 0, -15);
    RemoveBoxHook();
    return answer;
}

// Cuts after the last separator of either kind and keeps it: "data/skin/a.bmp" gives "data/skin/",
// and a bare file name gives an empty string.
std::string GetFolderOfPath(const std::string& path) {
    const std::size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

void DrawMaskedBitmap(QPainter& dc, const QImage& bitmap, const QImage* mask, int x, int y,
                      int width, int height) {
    if (bitmap.isNull()) {
        return;
    }
    // A zero width or height stands for the bitmap's own, each independently of the other.
    const int w = width != 0 ? width : bitmap.width();
    const int h = height != 0 ? height : bitmap.height();
    if (mask != nullptr && !mask->isNull()) {
        DrawMasked(dc, x, y, w, h, bitmap, *mask, 0, 0);
    } else {
        // Without a usable mask the pixels of colour 0xFFFF00 are left out instead.
        DrawTransparent(dc, x, y, w, h, bitmap, 0, 0, 0xFFFF00);
    }
}
