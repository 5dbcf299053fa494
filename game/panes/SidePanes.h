// The game's side panes over the framework's: the chat with the round header
// and the see-cards permission lines, the blank pane that takes the chat's
// place when the chat cannot be made, and the player list that lets a
// looker-on see the own cards or forbids it.
#pragma once

#include "framework/views/ChatView.h"
#include "framework/views/PlayerView.h"
#include "platform/qt/Color.h"

#include <cstdint>

// The see-cards permission record (NTF_KanPaiAllow, or built here): +0 the
// player whose cards are concerned, +16 the looker-on, +20 allow (nonzero).
inline constexpr int kLookOnPermissionSize = 24;

class CChatView : public CGameChatPane {
public:
    static constexpr int kTemplateId = 147;
    static constexpr int kFaceIcon = 152;
    static constexpr krel::ColorRef kLogBackground = 0xFFFFF0;
    static constexpr krel::ColorRef kPermissionColour = 2906200;

    explicit CChatView(QWidget* parent = nullptr);
    ~CChatView() override;

    void OnInitialUpdate() override;
    // "【第%d局】基础分..." of the table state's round and base score.
    void ShowRoundHeader();
    void ShowRoundHeader(int round, int baseScore);
    // The permission line of a record of `length` bytes (at least 24).
    void ShowLookOnPermission(const void* record, int length);
};

class CChatView2 : public CGameFormView {
public:
    static constexpr int kTemplateId = 259;

    explicit CChatView2(QWidget* parent = nullptr);
    ~CChatView2() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CPlayerView : public CGamePlayerPane {
public:
    static constexpr int kTemplateId = 144;
    static constexpr krel::ColorRef kListBackground = 0xFFFFF0;
    // The allow/forbid entry is offered while this view position holds cards.
    static constexpr int kCardsSeat = 5;

    explicit CPlayerView(QWidget* parent = nullptr);
    ~CPlayerView() override;

    void OnInitialUpdate() override;
    void OnBuildUserMenu(int row, CIconMenu* menu) override;
    void OnCommand(int id) override;
    // Command 32782: the clicked looker-on's permission turned round.
    void OnMenuAllowWatch();
    // WM_LOOKCARD_ANSWER: the permission sent to the server, kept and written
    // into the chat.
    void OnLookCardAnswer(int userId, int allow);

    krel::LResult OnMessage(std::uint32_t msg, krel::WParam wParam, krel::LParam lParam) override;

private:
    bool SeatHoldsCards() const;
};
