// Leaving a running game: the modal request window (ask the others with a
// reason, keep playing, or force the quit) and the popup that shows another
// player's request and sends the answer.
#pragma once

#include "framework/ui/ChatMarkup.h"
#include "framework/ui/SlidePopup.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

class CLinkLabel;
class QLabel;
class QLineEdit;
class QPushButton;

namespace krel {

inline constexpr int kExitRequestTemplate = 272;
inline constexpr int kExitReasonEdit = 1087;
inline constexpr int kExitForceQuit = 1088;
inline constexpr int kExitReasonMaxBytes = 60; // GBK bytes: 30 double-byte characters
inline constexpr int kExitReplyTemplate = 276;
inline constexpr int kExitReplyAgree = 1111;
inline constexpr int kExitReplyRefuse = 1112;
inline constexpr int kExitReplyIcon = 1113;
inline constexpr int kExitReplyText = 1114;
inline constexpr int kExitReplySound = 29010;
// The popup of another player's leave request.
inline constexpr int kLeaveAskSound = 29015;
inline constexpr krel::ColorRef kLeaveAskColour = 0x808000;
inline constexpr int kLeaveAskSeconds = 30;
inline constexpr int kLeaveAskWidth = 200;
inline constexpr int kLeaveAskHeight = 150;
// NTF_LeaveAsk: +0 the asking user, +12 his chair, +16 the request's value,
// +20 the reason (char[256]).
inline constexpr int kLeaveAskBodySize = 276;
// Answers of the leave reply.
inline constexpr int kLeaveRefuse = 0;
inline constexpr int kLeaveAgree = 1;
inline constexpr int kLeaveShown = 2;

// Leave requests still allowed in this game (1 after start, 0 once used).
int GetExitRequestsLeft();
void SetExitRequestsLeft(int count);

// Reasons are cut with CutToGbkBytes of the chat markup (longest prefix whose GBK
// form fits, never splitting a character).

// The popup's text for a leave request: the asker's name, then the first 64
// bytes (GBK) of his reason.
std::string MakeLeaveAskText(const std::string& userName, const std::string& reason);

} // namespace krel

class CExitRequestDlg : public QDialog {
public:
    // sendLeave: the leave request with the reason (UTF-8); its result does not
    // change what the window does.
    explicit CExitRequestDlg(std::function<bool(std::string_view reason)> sendLeave,
                             QWidget* parent = nullptr);

    // QDialog::exec gives QDialog::Accepted (1), Rejected (0) or kExitForceQuit.
    void OnInitDialog();
    void OnOK();
    void OnForceQuit();

    const std::string& Reason() const { return m_strReason; }
    QLineEdit* ReasonEdit() const { return m_pEdit; }
    QPushButton* RequestButton() const { return m_pRequest; }
    QPushButton* ContinueButton() const { return m_pContinue; }
    QPushButton* ForceQuitButton() const { return m_pForce; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnReasonEdited();

    std::string m_strReason; // UTF-8
    std::function<bool(std::string_view)> m_sendLeave;
    QLineEdit* m_pEdit = nullptr;
    QPushButton* m_pRequest = nullptr;
    QPushButton* m_pContinue = nullptr;
    QPushButton* m_pForce = nullptr;
    bool m_bInitDone = false;
};

class CExitReplyDlg : public CSlideMsgDlg {
public:
    struct Actions {
        // The leave reply (user id, value, answer).
        std::function<bool(int userId, int value, int answer)> sendReply;
        // The resource sound player (default: the framework's).
        std::function<void(int id)> playSound;
        // Starts the popup going away (default: it slides down and deletes itself).
        std::function<void(CExitReplyDlg&)> beginHide;
    };

    // owner: the table view. The popup deletes itself once gone.
    CExitReplyDlg(QWidget* owner, Actions actions);

    bool OnInitDialog() override;
    void SetText(const std::string& text);
    void OnAgree();
    void OnRefuse();

    // Members in order.
    QWidget* m_pOwner;
    int m_nUserId = 0;
    int m_nValue = 0;
    int m_nReplyMode = 1; // 1 the links answer the request; 0 a plain notice
    CLinkLabel* m_pText = nullptr;
    CLinkLabel* m_pRefuse = nullptr;
    CLinkLabel* m_pAgree = nullptr;

protected:
    bool CreateTemplate(unsigned templateId) override;

private:
    void Answer(int answer);

    Actions m_actions;
    QLabel* m_pIcon = nullptr;
};

// Another player asks to leave (the NTF_LeaveAsk body of `length` bytes): a new
// reply popup slides in for 30 seconds, and the server is told at once that the
// request is on screen (answer 2). The popup, or null when the body is short.
CExitReplyDlg* ShowLeaveAskPopup(QWidget* owner, const void* body, int length,
                                 CExitReplyDlg::Actions actions);
