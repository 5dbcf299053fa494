#pragma once

// The card-table pane: owns the card table, its pictures and painter and the layout of the
// named table regions; lays out its buttons for the pane's size, paints the whole table into
// a memory picture, repaints single regions at once and receives the game's timers.

#include "framework/views/GameTableView.h"
#include "game/session/TableState.h"
#include "game/table/CardPainter.h"
#include "game/table/CardPictures.h"
#include "game/table/PlayHint.h"
#include "game/table/SoundPlayer.h"
#include "game/table/TableCards.h"
#include "game/table/TableCardsHost.h"
#include "game/table/TableLayout.h"
#include "rules/TableLogic.h"

#include <QFont>
#include <QImage>
#include <QPointer>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CCardGameConnection;
class QMouseEvent;
class QPaintEvent;
class QPushButton;
class QLabel;
class CResultDlg;
class CAuctionDlg;
class CCardGameApp;
class CCardGameConnection;
struct PLAYERINFO;

namespace krel {

class CSeatClock;
class CSeatPanels;
class CAppAuctionHost;

// Control ids of form 140.
inline constexpr int IDC_START = 1046;
inline constexpr int IDC_THROW = 1048;
inline constexpr int IDC_PASS = 1049;
inline constexpr int IDC_HINT = 1103;
inline constexpr int IDC_LOOKCARD = 1056;
inline constexpr int IDC_AUTO_ON = 1086;
inline constexpr int IDC_AUTO_OFF = 1091;
inline constexpr int IDC_SELECT_SINGLES = 1068;
inline constexpr int IDC_SELECT_PAIRS = 1069;
inline constexpr int IDC_SELECT_TRIPLES = 1070;
inline constexpr int IDC_SELECT_BOMBS = 1071;
inline constexpr int IDC_SORT_A = 1075;
inline constexpr int IDC_SORT_B = 1076;
inline constexpr int IDC_SORT_C = 1077;
inline constexpr int IDC_SHOW = 1072;
inline constexpr int IDC_NOSHOW = 1073;
inline constexpr int IDC_SHOW_LL = 1078;
inline constexpr int IDC_NOSHOW_LL = 1079;
inline constexpr int IDC_TRIBUTE = 1081;
inline constexpr int IDC_RETURN = 1085;
inline constexpr int IDC_POINTS = 1080;
inline constexpr int IDC_AUTO_MARK = 1092;
inline constexpr int IDC_RETURN_MARK = 1099;

inline constexpr int kTableFormTemplate = 140;
inline constexpr int kLookCardTimer = 7;
inline constexpr int kLookCardPeriod = 15000;
inline constexpr int kShowClockTimer = 12;
inline constexpr int kRepaintTimer = 18;
inline constexpr int kDealOkTimer = 19;
inline constexpr int kAutoPlayTimer = 20;
inline constexpr int kReturnStepTimer = 34;
inline constexpr int kPassEnableTimer = 35;
inline constexpr int kReturnPollTimer = 36;
inline constexpr int kTributeGuardTimer = 37;
inline constexpr int kDecisionClockTimer = 38;
inline constexpr int kOfflineCheckTimer = 39;
inline constexpr int kReturnGuardTimer = 47;
inline constexpr int kDeclareGuardTimer = 57;
inline constexpr int kOfflineTimeoutTimer = 59;
inline constexpr int kPassForNextTimer = 99;
inline constexpr int kWaitingTimer = 100;
inline constexpr int kHoverTimer = 101;
inline constexpr int kHoverNoteTimer = 102;
inline constexpr int kNoBigglerTimer = 103;
inline constexpr int kTurnClockTimer = 1000;
inline constexpr ColorRef kTableKeyColor = 0xFF00FF;
inline constexpr ColorRef kDefaultTableCloth = 0x4000;

// The seat panels with their clock and waiting pictures, which the view paints at their
// places in its own painting.
class CTableSeatPainter {
public:
    virtual ~CTableSeatPainter() = default;
    // The seat clock, when it is shown.
    virtual void DrawClock(QPainter& dc) { (void)dc; }
    virtual void DrawSeat(QPainter& dc, int view) {
        (void)dc;
        (void)view;
    }
    virtual TableRect SeatRect(int view) const {
        (void)view;
        return {};
    }
    // The rectangle of the seat clock where it stands now.
    virtual TableRect ClockRect() const { return {}; }
    // Where the "NoBiggler" notice stands.
    virtual QPoint NoBigglerPosition() const { return {}; }
    // "wait" while tribute runs, "wait2" and the return marks while the return runs.
    virtual void DrawWaitPictures(QPainter& dc) { (void)dc; }
    // The top strip of the panels must be painted again.
    virtual void InvalidateTopStrip() {}
};

// Player input, turn clock and animations
inline constexpr int kFlySteps = 35;
inline constexpr int kFlyPauseMs = 10;

// Cards to fly: from start to end, the slots of the moving group, whether the group is
// drawn at the last step, and whether the hands are painted over it.
struct ANIMATE_INFO {
    int nStartX = 0;
    int nStartY = 0;
    int nEndX = 0;
    int nEndY = 0;
    const CARD_SLOT* pSlots = nullptr; // 54 slots (64 for the tribute-phase form)
    int bDrawLastStep = 1;
    int bHandsOver = 0;
};

class CTableView : public CGameTableView, public CTableCardsHost, public CCardCanvas {
public:
    explicit CTableView(CTableState& state, QWidget* parent = nullptr);
    ~CTableView() override;

    void OnInitialUpdate() override;
    void OnDraw(QPainter* dc);
    void PaintBackground(QPainter* dc, const QRect* rect) override;

    // Table colour, cloth and the skin's pictures, after every skin change.
    void LoadSkinResources();

    int IsGameFinished() const { return m_bGameFinished; }
    void StopPlaying() { m_bPlayAllowed = 0; }

    // The named regions: anchors and a re-layout to the client area; sizes from card counts.
    void SetupLayout();
    void LayoutSeatPanels() override;

    // Repaints of single areas.
    void RedrawPointsArea() override;
    void RedrawClockArea();
    void RedrawHoverNote();

    // Where table slot k is drawn: the top-left of region "150" plus (20 k, 0).
    TablePoint GetTableSlotPosition(int slot) const;

    CTableCards& Cards() { return m_Cards; }
    CCardPainter& Painter() { return m_Painter; }
    CLayoutDlg& Layout() { return m_Layout; }
    QWidget* Control(int id) const;
    QImage Snapshot() const { return m_bmMemory; }

    // The card table's requests of the view.
    void StartTimer(int id, int milliseconds) override {
        m_TimerTurns[id] = CurrentTurn();
        SetTimer(id, milliseconds);
    }
    void KillTimer(int id) override { CGameFormView::KillTimer(id); }
    TableViewFlags* GetViewFlags() override { return &m_Flags; }
    void RemovePlayArea(int view) override { m_Painter.RemovePlayArea(view); }
    void RepaintDeckArea(const TableRect& rect, int topSlot) override;
    void PaintDealtCard(int view, int slot) override;
    void RedrawSeat(int view) override { m_Painter.RedrawSeat(view); }
    void InvalidateTable() override { update(); }

    // The canvas of the painter's repaints at once.
    void PaintNow(const TableRect& rect, const std::function<void(QPainter&)>& layers) override;
    TableRect SeatPanelRect(int view) const override;
    void DrawSeatPanel(QPainter& dc, int view) override;
    void InvalidateSeatPanelStrip() override;

    void SetSeatPainter(CTableSeatPainter* painter) { m_pSeats = painter; }
    // The seat panels the view owns (also its seat painter unless a test sets another).
    CSeatPanels& Seats() { return *m_pSeatPanels; }
    CResultDlg* ResultDialog() { return m_pResultDlg.get(); }
    CAuctionDlg* AuctionDialog() { return m_pAuctionDlg; }

    // ---- framework slots ----
    void OnPlayerEnter(const PLAYERINFO* player) override;
    void OnPlayerLeave(const PLAYERINFO* player) override;
    void OnRandomTable() override;
    void ResetTable() override;

    // ---- the card table's host ----
    bool IsOnlooker() const override;
    int PlaySound(int id, int flags) override;
    int GetSortFlag() const override;
    std::string GetDisplayName(int chair) const override;
    void AppendChat(const std::string& text) override;
    void WritePassMemory(int passed) override;
    int ReadPassMemory() const override;
    void HideStartButton() override;
    void PlaceLeadButtons() override;
    void ShowSortButtons() override { ShowSortButtons(true); }
    void ShowAutoPlayButton() override;
    void RedrawSeatPanel(int view) override;
    void RefreshReadyMarks() override;
    void RestoreSeatValues(int view, const SeatRestoreValues& values) override;
    void HideWaitMarks() override;
    // The restored count of leave requests, which the leave dialog reads.
    void SetExitRequestsLeft(int count) override;
    void ShowDeclareControl() override;
    int AskDeclareOppositeNoOpen() override;
    void SendDealOk(int value) override;
    void SendHuanGongConfirm() override;
    void SendXuanDian(int value) override;

    // ---- round flow ----
    void OnGameEntered();
    void OnPlayerReady(const void* body, int length);
    void OnDealStart();
    void ShowAuctionDialog();
    void AddAuctionBid(const void* body, int length);
    void OnAuctionFinished();
    void ShowBankerHand();
    void StartSeatClock(const void* body, int length);
    void SendHandValues();
    void OnHuanGongPoll(const void* body, int length);
    void StoreHandValues(const void* body, int length);
    void OnGameEnd(const GAME_RESULT_INFO& result);
    void ShowResultDialog(const GAME_RESULT_INFO& result);
    void ContinueNextGame();
    void ResetAfterGame();
    void OnTableReset();
    void OnLeaveAsk(const void* body, int length);
    void OnLeaveReply(const void* body, int length);
    void OnOnlineReply(const void* body, int length);
    void ResyncTable();
    void OnJinGong();
    void OnHuangong();
    void HuanGongStep();
    void StatusSetup();
    void HideChoiceButtons();
    void SetReadyStates(const std::uint8_t (&sides)[6]);
    std::array<std::uint8_t, 6> m_Sides{};
    std::array<int, 17> m_HandValues{}; // the last hand values the server reported

    // ---- trick reactions ----
    void OnCardsThrown(const void* body, int length);
    void OnPlayerPassed(const void* body, int length);
    void OnNewRound();
    void OnShowCards(const void* body, int length);
    void OnScoreUpdate(const void* body, int length);
    void OnKanPaiCards(const void* body, int length);
    void OnKanPaiAllow(const void* body, int length);
    void PrepareOwnTurn();
    void FlushStatusSetup();

    // Player input, turn clock and animations (the names the timers and the round flow use)
    void OnTurnClockTick();
    void OnWaitClockTick(int id);
    void OnDecisionClockTick();
    void OnGuardTimer(int id);
    void OnOfflineCheck();
    void OnOfflineTimeout();
    void OnPassForNext();
    void OnAutoPass();
    void OnPassEnableTimer();
    // One card flying from one place to another (the top-left corners of the rectangles).
    void AnimateGivenCards(CardId card, const TableRect& from, const TableRect& to);
    void AnimateGivenCardsEx(CardId card, const TableRect& from, const TableRect& to);
    void AnimateCardFlight(int view);
    // Everything of the table above its background (the painting order of OnDraw).
    void DrawTableNow(QPainter& dc);
    void StartWaiting() { SetWaiting(1); }
    void StopWaiting() { SetWaiting(0); }
    void OnWaitingTimer();
    void OnNoBigglerTimer();
    void OnHoverTimer(int id);
    CTableLogic& Logic() { return m_Logic; }
    CPlayHint& Hint() { return m_Hint; }

    // Player input, turn clock and animations
    // Buttons and mouse.
    void OnReady();
    void OnThrowButton();
    void OnPassButton();
    void OnHint();
    void OnSelectSingles() { OnSelectGroup(0); }
    void OnSelectPairs() { OnSelectGroup(1); }
    void OnSelectTriples() { OnSelectGroup(2); }
    void OnSelectBombs() { OnSelectGroup(3); }
    void OnSortMode0();
    void OnSortMode1();
    void OnSortMode2();
    void OnJiaoPaiShow() { AnswerShow(IDC_SHOW, 1); }
    void OnJiaoPaiHide() { AnswerShow(IDC_NOSHOW, 0); }
    void OnJiaoPaiLLShow() { AnswerShow(IDC_SHOW_LL, 1); }
    void OnJiaoPaiLLHide() { AnswerShow(IDC_NOSHOW_LL, 0); }
    void OnKanPaiAsk();
    void OnLButtonDown(QPoint at);
    void OnRButtonDown(QPoint at);
    void OnMouseMove(QPoint at);
    // Plays and passes of the own seat.
    void ThrowCards(int kind);
    void PassTurn(int withSound);
    bool CanThrow();
    bool CanPass();
    // The action buttons of the own turn and the sort and select buttons.
    void ShowActionButtons(int show);
    void PlaceActionButtons(int lead);
    void EnableThrowButton();
    void EnablePassButton();
    void ShowSortButtons(int show);
    void ShowPhaseButton(QWidget* button, int show);
    // Clears the own selection (64 slots during tribute and return) and the select
    // toggles; a selection that was there sounds and repaints.
    void ClearOwnSelection(bool slots64);
    void EraseHoverNote();
    void ShowHoverNote();
    // The seat clock of the seat panels; null without them.
    CSeatClock* SeatClock();
    // The turn clock ran out; automatic play.
    void OnTurnTimeout();
    void OnAutoPlayButton();
    void OnAutoPlayOffButton();
    void AutoPlayOn() override;
    void AutoPlayOff() override;
    void AutoPlayStep();
    // After an own action or at the own turn: the take-over think time.
    void ApplyTakeOverTime();
    // The pass memory BITSET0 (".\krel\KrEl.ini" under the current folder).
    static std::string PassMemoryPath();
    // Animations.
    void AnimateGivenCards(const ANIMATE_INFO& info);
    void AnimateGivenCardsEx(const ANIMATE_INFO& info);
    void SetWaiting(int on);
    QRect WaitingRect() const;
    void StartNoBigglerFade();
    CCardBitmaps& FlyingCard() { return m_FlyingCard; }
    CTableSeatPainter* SeatPainter() const { return m_pSeats; }
    CSoundPlayer& SoundPlayer() { return m_SoundPlayer; }
    int m_nFadeStep = 0;
    int m_nHoverNoteCount = 0;
    int m_nThrowCorrections = 0;
    // The request of an own throw or pass is on its way: nothing else is sent meanwhile.
    int m_bAwaitingAnswer = 0;
    // The turn a time-out has fired for (the seat clock's turn number), -1 none.
    int m_nTimedOutTurn = -1;
    // The turn each of the timers 8, 20, 39 and 99 was started in.
    std::map<int, int> m_TimerTurns;

    // State of the view.
    TableViewFlags m_Flags;
    int m_bAutoPlay = 0;
    int m_nOfflineSeat = -1;
    int m_bOppositeOut = 0;
    int m_bPassKind2 = 0;
    int m_nTributeCount = 0;
    int m_nReturnGroupCount = 0;
    int m_nReturnedCount = 0;
    int m_nReturnGroup = 0;
    int m_nDecisionChair = -1;
    int m_bGameFinished = 1;
    int m_bPlayAllowed = 1;
    int m_bWaiting = 0;
    int m_nWaitTimer = 0;
    int m_nWaitFrame = 0;
    int m_nHoverSlot = -1;
    int m_nShownHoverSlot = -1;
    int m_nHoverValue = -1;
    QRect m_rcHoverNote;
    int m_bNoBiggler = 0;
    float m_fNoBigglerAlpha = 0.0F;
    std::array<int, 4> m_bSelectToggle{};
    int m_bRelayoutPending = 0;
    // Copies of the tribute-start and return-start notification bodies.
    std::array<std::uint8_t, 444> m_JinGongInfo{};
    std::array<std::uint8_t, 448> m_HuanGongInfo{};
    // Copies a body; a shorter one leaves the rest zero, a longer one is cut.
    void SetJinGongInfo(const void* body, int length);
    void SetHuanGongInfo(const void* body, int length);

    // Pictures from the skin.
    QImage m_hbmBoutFen;
    QImage m_hbmDigitalFen;
    QImage m_hbmScore;
    QImage m_hbmNote;
    QImage m_hbmNoBiggler;
    QImage m_hbmWait;
    QImage m_hbmWait2;
    QImage m_imgWaitSolo;
    std::array<QImage, 2> m_ScoreDigits; // keys 15 (own team) and 16 (other team)
    QFont m_ButtonFont;

    LResult OnMessage(std::uint32_t msg, WParam wParam, LParam lParam) override;

protected:
    bool OnSize(int cx, int cy) override;
    void OnTimer(int id) override;
    void paintEvent(QPaintEvent* event) override;
    // Player input, turn clock and animations
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // Player input, turn clock and animations
    void OnSelectGroup(int index);
    void AnswerShow(int id, int show);
    void ConnectPlayControls();
    void DrawWaitingPicture(QPainter& dc);
    void DrawFlyingStep(QPainter& dc, const ANIMATE_INFO& info, int slotCount, bool last,
                        const TableRect& area);
    void FlyCards(const ANIMATE_INFO& info, int slotCount);
    void OnHoverRest();
    void DrawHoverNote(QPainter& dc);
    // The whole table painted into the memory picture and the rectangle shown at once.
    void RepaintScene(const QRect& rect);
    int CurrentTurn();
    bool TimerTurnPassed(int id);
    bool IsOnlookerUser() const;
    int OwnChair() const;
    CSoundPlayer m_SoundPlayer;

    void CreateControls();
    void PlaceButtons(int w, int h);
    void DrawPointsBox(QPainter& dc);
    void DrawScoreBox(QPainter& dc);
    void DrawNoBiggler(QPainter& dc);
    void DrawTableSlots(QPainter& dc);
    void MoveRegionWidth(const char* code, int width, int keep); // keep: 0 left, 1 right, 2 centre

    CTableState& m_State;
    CTableCards m_Cards;
    CCardPictures m_Pictures;
    CCardPainter m_Painter;
    CLayoutDlg m_Layout;
    CCardBitmaps m_FlyingCard;
    CTableLogic m_Logic;
    CPlayHint m_Hint;
    CTableSeatPainter* m_pSeats = nullptr;
    std::unique_ptr<CSeatPanels> m_pSeatPanels;
    std::unique_ptr<CResultDlg> m_pResultDlg;
    std::unique_ptr<CAppAuctionHost> m_pAuctionHost;
    CAuctionDlg* m_pAuctionDlg = nullptr; // deletes itself when closed; see DestroyAuctionDialog
    void DestroyAuctionDialog();
    void PrepareAuctionDialog();
    int m_nAuctionBids = 0;
    CCardGameApp* CardApp() const;
    CCardGameConnection* Connection() const;
    int ClockSeat() const;
    int ClockLead() const;
    void RepaintAll() { repaint(); }
    std::map<int, QWidget*> m_Controls;
    bool m_bSmallScreen = false;
    bool m_bCopyOnly = false; // a repaint at once: show the memory picture only
    bool m_bDrawn = false;
};

} // namespace krel
