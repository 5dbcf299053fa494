// The game's views over the game's main window as it stands: the table view's state,
// card table, timers and repaints, the tribute bodies it keeps, its controls, the player
// list's scores and the advert pane. Operations the panes do not offer yet stay the
// defaults (nothing). FindCardGameViews uses it when the main window does not implement
// CCardGameViews itself.
#pragma once

#include "game/session/CardGameViews.h"

class CMainFrame;

class CCardGameFrameViews : public CCardGameViews {
public:
    explicit CCardGameFrameViews(CMainFrame* frame = nullptr) : m_pFrame(frame) {}
    void Attach(CMainFrame* frame) { m_pFrame = frame; }

    bool HasTableView() override;
    CARDVIEWSTATE GetViewState() override;
    krel::CTableCards* GetTableCards() override;
    void SetViewTimer(int id, int milliseconds) override;
    void KillViewTimer(int id) override;
    void Invalidate(bool erase) override;
    void UpdateWindow() override;
    void SetJinGongInfo(const void* body, int length) override;
    void SetHuanGongInfo(const void* body, int length) override;
    void ShowControl(int id, bool show) override;
    void ResetTable() override;
    void StopPlaying() override;
    void LayoutSeatPanels() override;
    void RedrawClockArea() override;
    void RedrawSeatCards(int view) override;
    krel::TablePoint GetTableSlotPosition(int slot) override;
    void UpdatePlayerScores(const void* body, int length) override;
    krel::MessageTarget GetAdvertPaneTarget() override;

private:
    CMainFrame* m_pFrame;
};
