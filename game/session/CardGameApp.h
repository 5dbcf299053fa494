// The game's application object: the game's settings (GAMESET of the program
// ini), the sound policy, the main window's creation, two timed questions
// centred over the table, and the space-key filter while one is open.
#pragma once

#include "framework/app/GameApp.h"
#include "game/session/CardGameConnection.h"
#include "game/session/CardGameNotifyHandler.h"
#include "game/session/GameSkinSettings.h"
#include "game/session/TableState.h"

#include <QImage>
#include <QPainter>

#include <functional>
#include <memory>
#include <string>

class QWidget;

// The six settings, consecutive and in this order (the settings dialog takes
// and returns them together).
struct GAMESETTINGS {
    int nSilence = 0;
    int nSilenceForPass = 0;
    int nBankerColor = 0;
    int nRejectKanPaiAsk = 0;
    int nSortFlag = 0;
    int nSelectSame = 0;
};
static_assert(sizeof(GAMESETTINGS) == 6 * sizeof(int));

class CCardGameApp : public CGameApp, public krel::CTableStateHost {
public:
    static constexpr int kPassSound = 2012;
    static constexpr int kQuestionSound = 2024;
    static constexpr int kDefaultBankerColor = 16512;
    static constexpr int kBoxOffsetY = 130;

    // Creates the main frame (the frame's unit installs it); null when it fails.
    using MainFrameFactory = std::function<CMainWindowAccess*(CCardGameApp& app)>;

    CCardGameApp();
    ~CCardGameApp() override;

    bool InitInstance() override;
    int ExitInstance() override;
    bool PreTranslateMessage(QObject* receiver, QEvent* event) override;

    int GetClockTimerId() override;
    CGameNotifyHandler* GetNotifyHandler() override;
    CGameSkin* GetSkin() override;
    CGameSkinSettings& GetSkinSettings() { return m_Skin; }
    CGameConnection* GetConnection() override;
    int GetEnterParam() override;
    std::span<std::uint8_t> GetTableDataBuffer() override;
    int PlaySound(int id, int flags) override;

    bool CreateMainWindow();
    static void SetMainFrameFactory(MainFrameFactory factory);

    void ReadSettings();
    void WriteSettings();
    GAMESETTINGS& Settings() { return m_Settings; }

    int TimedMessageBox(const char* text, int* seconds, int type);
    void ShowControl(QWidget* window, bool show);

    // The 宣点 question; answers 1 (是), 2 (否) or the countdown's answer.
    int AskDeclareOppositeNoOpen();
    // The warning before a throw that gives up opening points.
    int ConfirmThrowWithoutOpen(int seconds, int count);

    // The 宣点 question is on screen: space keys are swallowed meanwhile.
    krel::CTableState& GetTableState() { return m_TableState; }

    // What the table state asks of the application.
    bool IsOnlooker() const override { return IsLookOn() != 0; }
    void ShowTimedMessage(const std::string& text, int seconds) override;
    void LeaveGame() override { CGameApp::LeaveGame(); }
    void CloseMainWindow() override;
    void SetTakeOverClock() override;
    void RestartAutoPlay() override;
    void RepaintTableRect(const krel::TableRect& rect) override;

    static bool IsQuestionOpen();
    static void SetQuestionOpen(bool open);

    // Moves the first top-level window shown while installed to the middle of
    // the table view, 130 pixels lower (screen coordinates, the view's own
    // origin not added). Installed only around the two questions.
    void InstallBoxHook();
    void RemoveBoxHook();
    bool IsBoxHookInstalled() const { return m_boxHook != nullptr; }

private:
    class BoxHook;

    // Members in declaration order.
    CGameSkinSettings m_Skin;
    GAMESETTINGS m_Settings;
    CCardGameConnection m_Connection;
    CCardGameNotifyHandler m_NotifyHandler;
    krel::CTableState m_TableState;
    std::unique_ptr<BoxHook> m_boxHook;
};

// Copies the path and cuts everything after its last separator ('\' or '/'),
// which stays; a path without one becomes empty.
std::string GetFolderOfPath(const std::string& path);

// Draws the bitmap at (x, y); where the mask is white (or, without a mask, where
// the bitmap has the key colour 0xFFFF00) the destination shows through.
// Width and height 0 mean the bitmap's own size.
void DrawMaskedBitmap(QPainter& dc, const QImage& bitmap, const QImage* mask, int x, int y,
                      int width = 0, int height = 0);
