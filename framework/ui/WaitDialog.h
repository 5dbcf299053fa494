// The wait dialog: a small pop-up with a status text and the animated wait
// bar. It lives on the user-interface thread; the communication thread hands
// it texts through a mailbox. While the user-interface thread blocks, the
// blocking wait runs its slice hook, which applies new texts, advances the
// auto-hide time and the bar, and repaints the dialog at once.
#pragma once

#include "framework/net/CommThread.h"
#include "framework/ui/WaitBar.h"
#include "platform/core/MessageCore.h"
#include "platform/qt/Timers.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QLabel;

inline constexpr std::uint32_t WM_SKIN_COMMAND = 0x85B4;

class CWaitDlg : public QWidget, public krel::MessageReceiver {
public:
    static constexpr int kTemplateId = 142;
    static constexpr int kTextId = 1009;
    static constexpr int kBarId = 1008;
    static constexpr int kHideTimerId = 100;
    static constexpr int kBarPeriodMs = 200;
    static constexpr std::uint32_t kDefaultBarPeak = 1721902;       // 46 70 26
    static constexpr std::uint32_t kDefaultBarBackground = 4363379; // 115 148 66
    // The platform's face colour of dialogs, used without a background picture.
    static constexpr std::uint32_t kButtonFace = 0xF0F0F0;

    explicit CWaitDlg(std::shared_ptr<CWaitTextMailbox> mailbox);
    ~CWaitDlg() override;

    // The dialog's initialisation: the bar starts, the skin given is loaded.
    void InitDialog(const std::string& skinIniPath);

    void ShowText(const std::string& text, int seconds);
    void HideDialog();

    // Applies the mailbox's texts, advances the auto-hide time and the bar by
    // the clock, and repaints at once when visible. The blocking wait runs it
    // between its slices; the event loop runs it when nudged.
    void Pump();

    // Stores a new skin.ini path and reloads the skin (the frame's skin switch).
    void SetSkinPath(const std::string& skinIniPath);
    void LoadSkin();

    std::string GetText() const;
    const std::string& GetSkinPath() const { return m_skinPath; }
    bool HasBackground() const { return !m_background.isNull(); }
    bool IsHideTimerRunning() const { return m_timers.IsTimerRunning(kHideTimerId); }
    CWaitBar& Bar() { return *m_bar; }
    krel::MessageTarget GetTarget() const { return m_target; }

    // Called after every repaint that Pump makes (tests grab the widget there).
    void SetRepaintObserver(std::function<void()> observer) { m_repainted = std::move(observer); }

    krel::LResult OnMessage(std::uint32_t msg, krel::WParam wParam, krel::LParam lParam) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OnTimer(int id);
    void Center();

    std::shared_ptr<CWaitTextMailbox> m_mailbox;
    CWaitBar* m_bar = nullptr;
    QLabel* m_text = nullptr;
    int m_hideTimer = 0; // auto-hide timer's id, 0 = none
    QImage m_background;
    std::string m_skinPath;
    krel::TimerTable m_timers;
    std::int64_t m_hideDue = 0;
    std::int64_t m_lastBarTick = 0;
    krel::MessageTarget m_target = krel::kNoTarget;
    int m_sliceHook = 0;
    std::function<void()> m_repainted;
};
