// The framework's timed message boxes: an icon, a message, one or two buttons
// with the caller's texts and a countdown that answers the box by itself.
// CMessageDlg is shown modally; CModelessMessageDlg is shown modelessly,
// deletes itself when it goes, may open a web page from its OK button, and
// always asks the main window to close afterwards.
#pragma once

#include "platform/qt/Color.h"
#include "platform/qt/Timers.h"

#include <QDialog>

#include <map>
#include <string>

class QLabel;
class QPushButton;

class CMessageDlg : public QDialog {
public:
    static constexpr int kTemplateId = 143;
    static constexpr int kIconId = 1012;
    static constexpr int kTextId = 1010;
    static constexpr int kCountdownId = 1011;
    static constexpr int kOkId = 1;     // IDOK
    static constexpr int kCancelId = 2; // IDCANCEL
    static constexpr int kCountdownTimer = 1;
    static constexpr int kTickMs = 1000;
    static constexpr int kDefaultCountdown = 10;
    static constexpr int kOpenSound = 29014;
    // The width of the box's modal frame on each side, in pixels.
    static constexpr int kDialogFrame = 3;

    explicit CMessageDlg(QWidget* parent = nullptr);
    ~CMessageDlg() override;

    void SetText(const std::string& text) { m_strText = text; }
    void SetButtonTexts(const std::string& ok, const std::string& cancel) {
        m_strOK = ok;
        m_strCancel = cancel;
    }
    void SetType(int type) { m_nType = type; }
    virtual void SetCountdown(int seconds) { m_nCountdown = seconds; }
    void SetExtraHeight(int pixels) { m_nExtraHeight = pixels; }
    void SetExtraWidth(int pixels) { m_nExtraWidth = pixels; }
    void SetSingleButton(bool single) { m_bSingleButton = single; }
    void SetFocusOK(bool focus) { m_bFocusOK = focus; }
    void SetTextColor(krel::ColorRef color) { m_crText = color; }
    int GetCountdown() const { return m_nCountdown; }
    int GetExtraHeight() const { return m_nExtraHeight; }
    int GetExtraWidth() const { return m_nExtraWidth; }
    int GetType() const { return m_nType; }
    const std::string& GetText() const { return m_strText; }

    // Shows the box modally; IDOK (1) or IDCANCEL (2).
    int DoModal();

    // A control of the template by id (null when there is none).
    QWidget* GetDlgItem(int id) const;
    bool IsCancelEnabled() const;
    // Whether the system menu's Close is available.
    bool IsCloseEnabled() const { return m_bCloseEnabled; }
    bool IsTimerRunning() const { return m_nTimerId != 0; }

    // The height DrawText needs for the text in a rectangle of that width, in
    // the font of a fresh device context of the box.
    static int MeasureTextHeight(const std::string& text, int width);

    virtual void DisableCancel();
    virtual void FitText();
    virtual void GrowHeight();
    virtual void GrowWidth();
    virtual void CenterSingleButton();

protected:
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnTimer(int id);
    void KillCountdown();

    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void accept() override;
    void done(int result) override;

    // Members in declaration order.
    std::string m_strOK;
    std::string m_strCancel;
    std::string m_strText;
    bool m_bFocusOK = false;
    bool m_bSingleButton = false;
    int m_nExtraHeight = 0;
    int m_nExtraWidth = 0;
    int m_nCountdown = kDefaultCountdown;
    krel::ColorRef m_crText = 0;
    int m_nTimerId = 0;
    int m_nType = 0;

    // True while a template id's control may answer; the box answers once.
    bool m_bAnswered = false;
    bool m_bCloseEnabled = true;
    bool m_bInitialised = false;

private:
    void BuildTemplate();
    void MoveControl(int id, int dx, int dy, int dw, int dh);

    krel::TimerTable m_timers;
    QLabel* m_icon = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_countdown = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    std::map<int, QWidget*> m_controls;
};

class CModelessMessageDlg : public CMessageDlg {
public:
    explicit CModelessMessageDlg(QWidget* parent = nullptr);
    ~CModelessMessageDlg() override;

    // Takes the value only when it is positive.
    void SetCountdown(int seconds) override;
    void SetUrl(const std::string& url, bool sign) {
        m_strUrl = url;
        m_bSignUrl = sign;
    }
    const std::string& GetUrl() const { return m_strUrl; }

    // Initialises the box, centres it on the main window and shows it. The
    // box deletes itself when it goes; the caller keeps no pointer.
    bool Create();

    // How many modeless boxes exist right now.
    static int LiveCount();

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    // After the window is gone: asks the main window to close, then deletes the box.
    virtual void PostNcDestroy();

private:
    void DestroyWindow();

    std::string m_strUrl;
    bool m_bSignUrl = false;
    bool m_bDestroyed = false;
};

// Makes the application's box service (DoMessageDialog, ShowMessageDialog,
// ShowMessageDialogEx) show these boxes.
void InstallMessageDialogService();
