// The chat pane: the read-only chat log, the input box with the lines sent
// before, and the face button with its picker. It sends the player's lines and
// faces, writes the framework's announcements into the log, and opens the
// links the log shows.
#pragma once

#include "framework/views/GameChatView.h"

#include <QFont>

#include <cstdint>
#include <string>

class CChatRichEdit;
class CSkinButton;
class CFaceWnd;
class QComboBox;

inline constexpr std::uint32_t WM_CHAT_CLEAR = 0x85B3;
// wParam = const std::string* (UTF-8), the caller's.
inline constexpr std::uint32_t WM_CHAT_SETINPUT = 0x85B6;
// wParam = const std::string* (the clicked link run's text), the caller's.
inline constexpr std::uint32_t WM_CHAT_LINK = 0x85B8;

class CGameChatPane : public CGameChatView {
public:
    static constexpr int kInputId = 1;
    static constexpr int kFaceButtonId = 2;
    static constexpr int kDefaultChatLogId = 1005;
    static constexpr int kSendIntervalMs = 2000;
    static constexpr int kInputMaxBytes = 61;
    static constexpr int kLogMaxHeight = 300;
    static constexpr int kNoticeMaxHeight = 3000;
    static constexpr int kDefaultInputHeight = 20;
    static constexpr int kPhraseLineMax = 1023;

    explicit CGameChatPane(int templateId, QWidget* parent = nullptr);
    ~CGameChatPane() override;

    // Operations in their order (the announcements come from the base).
    virtual void SendInput();
    virtual void SendInputNoEcho();
    virtual void SendFace(int face);
    void ShowNotice(const char* text) override;
    void OnLookerEnter(const PLAYERINFO* player) override;
    void OnLookerLeave(const PLAYERINFO* player) override;
    void OnUserChat(const CHATREQ* chat) override;
    void OnSystemText(const void* body, int length) override;
    void OnCallPlayer(const CALLPLAYERREQ* call) override;
    void OnPlayerEnter(const PLAYERINFO* player) override;
    void OnPlayerLeave(const PLAYERINFO* player) override;
    void OnRandomTable() override;
    virtual void SetMaxFontHeight(int twips);
    virtual void SetFaceButtonIcon(int iconId);
    virtual void SetFacePath(const char* folder);
    virtual void LoadPhrases(const char* file);
    virtual void EnableLinks(bool on);
    virtual void ShowFaceButton(bool show);
    virtual void CreateChatFont();
    virtual void CreateInputBox();
    virtual void CreateFaceButton();

    void OnInitialUpdate() override;
    krel::LResult OnMessage(std::uint32_t msg, krel::WParam wParam, krel::LParam lParam) override;

    // Command 2: opens the face picker (made on first use).
    void OpenFacePicker();
    // The welcome line and the first notice, after the table is entered.
    void OnGameEntered();
    // Lays the three controls out in the client area.
    void Layout();

    CChatRichEdit* GetChatLog() const { return m_ctlChatLog; }
    QComboBox* GetInputBox() const { return m_ctlInput; }
    CSkinButton* GetFaceButton() const { return m_btnFace; }
    CFaceWnd* GetFacePicker() const { return m_wndFace; }
    bool IsFaceButtonShown() const { return m_bShowFaceButton != 0; }
    int GetChatLogId() const { return m_nChatLogId; }
    void SetChatLogId(int id) { m_nChatLogId = id; }

protected:
    bool OnSize(int cx, int cy) override;
    void paintEvent(QPaintEvent* event) override;
    // Writes a line into the log, through WM_CHAT_APPEND to the pane itself.
    void AppendLine(const std::string& markup);

    // Members in declaration order.
    std::int64_t m_dwLastSend = 0;
    int m_bShowFaceButton = 1;
    CChatRichEdit* m_ctlChatLog = nullptr;
    int m_nChatLogId = kDefaultChatLogId;
    QComboBox* m_ctlInput = nullptr;
    CSkinButton* m_btnFace = nullptr;
    CFaceWnd* m_wndFace = nullptr;
    QFont m_fontChat;

private:
    // The input, cut to its byte limit; empty or within the interval: nothing.
    bool TakeInput(std::string& text);
    // Empties the input box and adds the sent line to its list.
    void KeepSentLine(const std::string& text);
    bool MaySend() const;
    void OnLinkClicked(const std::string& runText);
    bool m_bEverSent = false;
};
