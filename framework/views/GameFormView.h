// The base of every pane of the main window: a form built from a dialog
// template id, that paints its whole area itself (no background erasing),
// overlaps its neighbours by its one-pixel border, and acts on a size change
// only when the size really changed. Panes are message targets, so the frame
// and the application can send them the framework's messages.
#pragma once

#include "platform/core/MessageCore.h"
#include "platform/qt/Timers.h"

#include <QImage>
#include <QWidget>

#include <cstdint>

class CGameApp;

// Show commands of ShowChildWindow.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

class CGameFormView : public QWidget, public krel::MessageReceiver {
public:
    explicit CGameFormView(int templateId, QWidget* parent = nullptr);
    ~CGameFormView() override;
    CGameFormView(const CGameFormView&) = delete;
    CGameFormView& operator=(const CGameFormView&) = delete;

    // Operations a pane may change, in this order.
    // Hides (command 0, after telling the skin library) or shows a child.
    virtual void ShowChildWindow(QWidget* window, int showCommand);
    // Repaints the whole pane at once.
    virtual void Redraw();
    virtual CGameApp* GetApp();

    // Called once after the frame has created the pane and its siblings.
    virtual void OnInitialUpdate();

    // Places the pane (as the splitters do); the pane's own position rule
    // applies first.
    void MoveWindow(const QRect& rect);
    void MoveWindow(int x, int y, int width, int height) { MoveWindow(QRect(x, y, width, height)); }

    int GetTemplateId() const { return m_nTemplateId; }
    krel::MessageTarget GetTarget() const { return m_target; }
    int GetLastWidth() const { return m_nLastWidth; }
    int GetLastHeight() const { return m_nLastHeight; }

    // Messages sent or posted to the pane; the default answers 0.
    krel::LResult OnMessage(std::uint32_t msg, krel::WParam wParam, krel::LParam lParam) override;

    // The pane's timers by id.
    int SetTimer(int id, int periodMs) { return m_timers.SetTimer(id, periodMs); }
    bool KillTimer(int id) { return m_timers.KillTimer(id); }
    bool IsTimerRunning(int id) const { return m_timers.IsTimerRunning(id); }

protected:
    // The pane's position rule: one pixel left and up, two wider and higher,
    // so neighbouring panes overlap by their borders.
    virtual void OnWindowPosChanging(QRect& rect);
    // A size change: false when a side is 0 or the size is the stored one;
    // otherwise stores it and answers true. Derived panes act only on true.
    virtual bool OnSize(int cx, int cy);
    virtual void OnTimer(int id);

    void resizeEvent(QResizeEvent* event) override;

    // Members in declaration order.
    int m_nLastWidth = 0;
    int m_nLastHeight = 0;
    // The memory bitmap derived panes paint into before copying to the screen.
    QImage m_bmMemory;

private:
    int m_nTemplateId;
    krel::TimerTable m_timers;
    krel::MessageTarget m_target = krel::kNoTarget;
};
