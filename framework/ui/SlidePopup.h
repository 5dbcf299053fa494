// A small borderless popup that rises out of the bottom of the work area,
// stays a while, slides back down and deletes itself, on a vertical colour
// gradient; it never takes the focus from the window that has it. Subclasses
// build their template's controls on the popup's client area: the
// see-cards request popup below, and the game's leave-request reply popup.
#pragma once

#include "framework/ui/GradientPainter.h"
#include "platform/core/MessageCore.h"
#include "platform/qt/Color.h"
#include "platform/qt/Timers.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>

class CLinkLabel;
class QLabel;

// wParam the requester's user id, lParam 1 agree or 0 refuse.
inline constexpr std::uint32_t WM_LOOKCARD_ANSWER = 0x867A;

// A rectangle in screen pixels, right and bottom excluded.
struct SLIDERECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

class CSlideMsgDlg : public QWidget {
public:
    // Timers: the movement and the stay time.
    static constexpr int kMoveTimer = 10;
    static constexpr int kMovePeriodMs = 20;
    static constexpr int kStayTimer = 100;
    static constexpr int kStepPixels = 5;
    // The dialog frame around the client area.
    static constexpr int kFrame = 3;

    CSlideMsgDlg();
    ~CSlideMsgDlg() override;

    void SetMainColor(krel::ColorRef colour) { m_crMain = colour; }
    void SetBottomColor(krel::ColorRef colour) { m_crBottom = colour; }
    void SetSize(int width, int height);
    void SetShowTime(int seconds) { m_nShowTime = seconds * 1000; }
    void SetLeft(int x) { m_nLeft = x; }
    // Moves the line the popup rises from up by `pixels`.
    void RaiseBottom(int pixels) { m_nRaised += pixels; }
    // Creates the popup from its template and starts the rise; false when the
    // template cannot be made (the popup then stays the caller's).
    bool ShowPopup(unsigned templateId, QWidget* foreground);
    // Ends the stay at once and slides down (also while still rising).
    void BeginHide();

    virtual void OnFallTwoThirds();
    virtual void OnRiseHalf();
    virtual void OnRiseComplete();
    virtual void OnFallHalf();

    // Popups shown and not yet destroyed, in this process.
    static int GetOpenCount();
    const SLIDERECT& GetWindowRect() const { return m_rcWindow; }
    const SLIDERECT& GetWorkArea() const { return m_rcWorkArea; }
    int GetLeft() const { return m_nLeft; }
    int GetShowTime() const { return m_nShowTime; }
    bool IsRising() const { return m_bRising; }
    bool IsTimerRunning(int id) const { return m_timers.IsTimerRunning(id); }
    // The area the template's controls live on.
    QWidget* GetClient() const { return m_client; }
    // The line the popup rises from.
    int BottomLine() const { return m_rcWorkArea.bottom - m_nRaised; }

    // Paints the gradient over the client's current size.
    void PaintBackground(QPainter& painter);

protected:
    // Builds the controls of template `templateId` on the client; false when
    // this popup has no such template.
    virtual bool CreateTemplate(unsigned templateId);
    virtual bool OnInitDialog();
    virtual void OnTimer(int id);
    // Deletes the popup once its window is gone.
    virtual void PostNcDestroy();
    void paintEvent(QPaintEvent* event) override;

    // Members in declaration order.
    krel::ColorRef m_crBottom = 0xFFFFFF;
    krel::ColorRef m_crMain = 0;
    SLIDERECT m_rcWindow;
    SLIDERECT m_rcWorkArea;
    int m_nLeft = 0;
    int m_nWidth = 240;
    int m_nHeight = 120;
    int m_nShowTime = 3000;
    bool m_bRising = true;
    CGradientFill m_gradient;

private:
    void MoveAndShow();
    void DestroyWindow();

    QWidget* m_client = nullptr;
    krel::TimerTable m_timers;
    int m_nRaised = 0;
    bool m_bCounted = false;
    bool m_bDestroying = false;
    // Each hook runs once in a popup's life.
    bool m_bRiseHalfDone = false;
    bool m_bFallTwoThirdsDone = false;
    bool m_bFallHalfDone = false;
};

// The see-cards request popup: another player asks to see this player's
// cards; agree or refuse goes back to the owner as WM_LOOKCARD_ANSWER.
class CLookCardDlg : public CSlideMsgDlg {
public:
    static constexpr unsigned kTemplateId = 148;
    static constexpr int IDC_NAME = 1015;
    static constexpr int IDC_PORTRAIT = 1016;
    static constexpr int IDC_AGREE = 1017;
    static constexpr int IDC_REFUSE = 1018;
    static constexpr int kDefaultPortrait = 162;
    static constexpr int kClickSound = 29010;

    explicit CLookCardDlg(krel::MessageTarget owner);
    ~CLookCardDlg() override;

    // Bitmap 162: the portrait shown when the requester has none.
    static QImage DefaultPortrait();

    QWidget* GetDlgItem(int id) const;
    CLinkLabel* GetNameLabel() const { return m_stName; }
    CLinkLabel* GetAgreeLabel() const { return m_stAgree; }
    CLinkLabel* GetRefuseLabel() const { return m_stRefuse; }
    const QImage& GetPortrait() const { return m_portraitImage; }

    void OnAgree();
    void OnRefuse();

    // Members in declaration order.
    krel::MessageTarget m_pOwner;
    QImage m_bmpDefault;
    int m_nUserId = 0;

protected:
    bool CreateTemplate(unsigned templateId) override;
    bool OnInitDialog() override;

private:
    void Answer(int allow);

    CLinkLabel* m_stName = nullptr;
    CLinkLabel* m_stRefuse = nullptr;
    CLinkLabel* m_stAgree = nullptr;
    QLabel* m_portrait = nullptr;
    QLabel* m_label = nullptr;
    QImage m_portraitImage;
    bool m_bAnswered = false;
};
