// The chat pane's operations that the frame and the notification dispatcher
// call: announcements of players and lookers-on, chat lines, calls, server
// texts and notices. The pane's own log, input and face picker build on this.
#pragma once

#include "framework/views/GameFormView.h"

struct PLAYERINFO;
struct CHATREQ;
struct CALLPLAYERREQ;

class CGameChatView : public CGameFormView {
public:
    explicit CGameChatView(int templateId, QWidget* parent = nullptr)
        : CGameFormView(templateId, parent) {}

    // Operations in their order; the bodies here do nothing.
    // A notice text (chat markup, UTF-8).
    virtual void ShowNotice(const char*) {}
    virtual void OnLookerEnter(const PLAYERINFO*) {}
    virtual void OnLookerLeave(const PLAYERINFO*) {}
    // A chat line; the record's text is terminated within its field.
    virtual void OnUserChat(const CHATREQ*) {}
    // A system text body (type at 8, text at 36) of `length` bytes.
    virtual void OnSystemText(const void*, int) {}
    virtual void OnCallPlayer(const CALLPLAYERREQ*) {}
    virtual void OnPlayerEnter(const PLAYERINFO*) {}
    virtual void OnPlayerLeave(const PLAYERINFO*) {}
    virtual void OnRandomTable() {}
};
