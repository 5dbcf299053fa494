// Shared pieces of the frame and dispatcher tests: an application with a
// real connection and dispatcher, recording panes, a frame that holds them,
// and a stand-in for the hall that records what reaches it.
#pragma once

#include "framework/app/GameApp.h"
#include "framework/app/HallLink.h"
#include "framework/frame/GameFrameWnd.h"
#include "framework/net/FrameworkRequests.h"
#include "framework/net/GameConnection.h"
#include "framework/net/NotifyHandler.h"
#include "framework/views/GameChatView.h"
#include "framework/views/GamePlayerView.h"
#include "framework/views/GameTableView.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/HallChannel.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace frametest {

// The condition is tested before the deadline and before any event is handled, so one that already
// holds returns true without touching the event loop. False means the time ran out. The deadline
// is real time from the steady clock, so waiting works even while the timers under test run on
// virtual time. The condition runs again after each round and should be cheap.
template <class Pred> bool PumpUntil(Pred pred, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Qt's processEvents leaves DeferredDelete events alone when no event loop is running.
        // Without this call, objects released with deleteLater would stay alive for as long as a
        // test pumps.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

inline std::string Gbk(const std::string& utf8) {
    return krel::Utf8ToGbk(utf8);
}

// One call a recording pane received, with what it was given.
struct PaneCall {
    std::string pane; // "chat", "players", "table"
    std::string what;
    // Stays 0 for calls that carry no user.
    int userId = 0;
    std::string text; // texts in UTF-8
    // Filled by the calls that hand over a raw block with its length, OnSystemText and
    // UpdatePlayers; 0 for the others.
    int length = 0;
    // Calls are the same when they reach the same operation of the same pane.
    friend bool operator==(const PaneCall& a, const PaneCall& b) {
        // User, text and length are left out, so a test can search or count with just
        // PaneCall{"table", "ResetTable"}. A test that cares about the arguments has to look at
        // the fields itself.
        return a.pane == b.pane && a.what == b.what;
    }
};

// One list that the three panes share by reference, so the order of calls across panes is kept as
// well as the order within one. It has to outlive the panes, and as it takes no lock, they must
// record from one thread.
class Journal {
public:
    void Add(PaneCall call) { calls.push_back(std::move(call)); }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const PaneCall& c : calls) {
            // Joins pane and operation and drops the arguments: {"players", "AddLooker"} becomes
            // "players.AddLooker".
            out.push_back(c.pane + "." + c.what);
        }
        return out;
    }
    std::vector<PaneCall> calls;
};

// The overrides record and do not call the base class, so the journal shows what the frame or the
// dispatcher asked of the pane while the pane's own handling stays out of the test.
class RecordingChat : public CGameChatView {
public:
    explicit RecordingChat(Journal& j) : CGameChatView(1001), journal(j) {}
    void ShowNotice(const char* text) override { Note("ShowNotice", 0, text); }
    void OnLookerEnter(const PLAYERINFO* p) override { Note("OnLookerEnter", p->nUserID); }
    void OnLookerLeave(const PLAYERINFO* p) override { Note("OnLookerLeave", p->nUserID); }
    void OnUserChat(const CHATREQ* r) override {
        // The request holds GBK; the journal holds UTF-8, so tests can compare with plain literals
        // from the source.
        Note("OnUserChat", r->head.nUserID, krel::GbkToUtf8(r->szText));
    }
    void OnSystemText(const void*, int length) override { Note("OnSystemText", 0, "", length); }
    void OnCallPlayer(const CALLPLAYERREQ* r) override { Note("OnCallPlayer", r->nCalledUserID); }
    void OnPlayerEnter(const PLAYERINFO* p) override {
        Note("OnPlayerEnter", p->nUserID, krel::GbkFieldToUtf8(p->szUserName, 32));
    }
    void OnPlayerLeave(const PLAYERINFO* p) override { Note("OnPlayerLeave", p->nUserID); }
    void OnRandomTable() override { Note("OnRandomTable"); }
    krel::LResult OnMessage(std::uint32_t msg, krel::WParam w, krel::LParam) override {
        if (msg == WM_GAME_ENTERED) {
            Note("WM_GAME_ENTERED");
        } else if (msg == WM_CHAT_APPEND) {
            // Here w is the address of a std::string. Note takes its text by value, so the journal
            // keeps a copy and the address is not needed after this call.
            Note("WM_CHAT_APPEND", 0, *reinterpret_cast<const std::string*>(w));
        }
        return 0;
    }

private:
    // The order is user, text, length, while RecordingPlayers::Note has no text and takes the
    // length third. A call with a length must therefore pass the empty text here, as OnSystemText
    // does.
    void Note(const char* what, int user = 0, std::string text = "", int length = 0) {
        journal.Add({"chat", what, user, std::move(text), length});
    }
    Journal& journal;
};

class RecordingPlayers : public CGamePlayerView {
public:
    explicit RecordingPlayers(Journal& j) : CGamePlayerView(1002), journal(j) {}
    void AddLooker(const PLAYERINFO* p) override { Note("AddLooker", p->nUserID); }
    void AddPlayer(const PLAYERINFO* p) override { Note("AddPlayer", p->nUserID); }
    void RemovePlayer(const PLAYERINFO* p) override { Note("RemovePlayer", p->nUserID); }
    void UpdatePlayers(const void*, int length) override { Note("UpdatePlayers", 0, length); }
    void ReloadSeatedPlayers() override { Note("ReloadSeatedPlayers"); }
    krel::LResult OnMessage(std::uint32_t msg, krel::WParam, krel::LParam) override {
        if (msg == WM_GAME_ENTERED) {
            Note("WM_GAME_ENTERED");
        }
        return 0;
    }

private:
    void Note(const char* what, int user = 0, int length = 0) {
        journal.Add({"players", what, user, "", length});
    }
    Journal& journal;
};

// A table pane that paints its background, as the game's drawing does.
class RecordingTable : public CGameTableView {
public:
    explicit RecordingTable(Journal& j) : CGameTableView(1003), journal(j) {}
    void OnPlayerEnter(const PLAYERINFO* p) override { Note("OnPlayerEnter", p->nUserID); }
    void OnPlayerLeave(const PLAYERINFO* p) override { Note("OnPlayerLeave", p->nUserID); }
    void OnRandomTable() override { Note("OnRandomTable"); }
    void ResetTable() override { Note("ResetTable"); }
    krel::LResult OnMessage(std::uint32_t msg, krel::WParam, krel::LParam) override {
        if (msg == WM_GAME_ENTERED) {
            Note("WM_GAME_ENTERED");
        }
        return 0;
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        const QRect r = event->rect();
        // Draws just the part Qt asks to repaint, and through the view's own DrawBackground, so a
        // grab of the frame tests that drawing.
        DrawBackground(&painter, &r);
    }

private:
    void Note(const char* what, int user = 0) { journal.Add({"table", what, user, "", 0}); }
    Journal& journal;
};

// A frame with the three recording panes side by side; it passes
// WM_GAME_ENTERED to each, as the game's frame does.
class TestFrame : public CGameFrameWnd {
public:
    explicit TestFrame(Journal& j) : journal(j) {}
    CGameTableView* GetTableView() override { return table; }
    CGameChatView* GetChatView() override { return chat; }
    CGamePlayerView* GetPlayerView() override { return players; }
    krel::LResult OnMessage(std::uint32_t msg, krel::WParam w, krel::LParam l) override {
        if (msg == WM_GAME_ENTERED) {
            // Panes() fixes the order in which the panes hear of it: table, chat, players. The
            // entering test compares exactly this order.
            for (CGameFormView* pane : Panes()) {
                krel::SendMessageTo(pane->GetTarget(), msg, w, l);
            }
            return 0;
        }
        if (msg == WM_SHOW_PLAYER_INFO) {
            // w is the address of a PLAYERINFO. The id is copied out at once, so the record need
            // not outlive the call.
            shownPlayers.push_back(reinterpret_cast<const PLAYERINFO*>(w)->nUserID);
            return 0;
        }
        return CGameFrameWnd::OnMessage(msg, w, l);
    }
    void OnSkinChanged() override { ++skinChanges; }
    void OnHallCustomData(const void*, int length) override { customData.push_back(length); }
    // The three pointers are null until OnCreateClient has run, so this is of use once the frame
    // is created.
    std::vector<CGameFormView*> Panes() const { return {table, chat, players}; }

    Journal& journal;
    RecordingTable* table = nullptr;
    RecordingChat* chat = nullptr;
    RecordingPlayers* players = nullptr;
    int skinChanges = 0;
    std::vector<int> shownPlayers;
    std::vector<int> customData;

protected:
    // Each pane becomes a child of client, and client becomes the central widget, so Qt deletes
    // them together with the frame. The members table, chat and players are plain pointers that
    // own nothing.
    bool OnCreateClient() override {
        auto* client = new QWidget(this);
        table = new RecordingTable(journal);
        chat = new RecordingChat(journal);
        players = new RecordingPlayers(journal);
        table->setParent(client);
        chat->setParent(client);
        players->setParent(client);
        // The panes cover 400 by 200: the table 300 wide on the left, players above chat in the
        // remaining 100. The grab test relies on the frame being bare below y = 200.
        table->MoveWindow(0, 0, 300, 200);
        players->MoveWindow(300, 0, 100, 100);
        chat->MoveWindow(300, 100, 100, 100);
        setCentralWidget(client);
        return true;
    }
};

// A connection that counts how often it was closed.
class TestConnection : public CGameConnection {
public:
    explicit TestConnection(CGameConnectionApp* app) : CGameConnection(app) {}
    // The socket's worker calls its virtuals: it stops before this part goes.
    ~TestConnection() override { Close(); }
    void Disconnect() override {
        // Raised before the base class runs, so it counts calls and not links that were really
        // closed. Tests compare it with an earlier value.
        ++disconnects;
        CGameConnection::Disconnect();
    }
    int disconnects = 0;
};

// The framework's application with what a game supplies: a connection and
// the dispatcher. Sounds are recorded.
class TestApp : public CGameApp {
public:
    TestApp() : CGameApp("krel", 21355, 4, 0), connection(this) {}
    CGameConnection* GetConnection() override { return &connection; }
    CGameNotifyHandler* GetNotifyHandler() override { return handler; }
    CGameSkin* GetSkin() override { return skin; }
    int PlaySound(int id, int flags) override {
        sounds.emplace_back(id, flags);
        return 1;
    }
    std::string MakeSignedUrl(const char* url, bool sign) override {
        signRequests.push_back(sign);
        // The address comes back unchanged, so an opened page can be compared with the one asked
        // for; the wish to sign it is kept in signRequests.
        return url;
    }
    TestConnection connection;
    // Neither handler nor skin is owned. A test that points them at a local object must set them
    // back to null before that object goes.
    CGameNotifyHandler* handler = nullptr;
    CGameSkin* skin = nullptr;
    std::vector<std::pair<int, int>> sounds;
    std::vector<bool> signRequests;
};

// The hall as the client sees it: an endpoint that records what arrives.
class FakeHall {
public:
    FakeHall() {
        handle = krel::AllocateHallHandle();
        // The callback runs on the endpoint's thread, hence the lock. Opening in the constructor's
        // body matters: mutex, cv and messages are declared after endpoint, and by now they exist.
        endpoint.Open(handle, [this](const krel::HallMessage& m) {
            std::lock_guard lock(mutex);
            messages.push_back(m);
            cv.notify_all();
            return krel::LResult{1};
        });
    }
    // The endpoint's thread pushes into the members below: it ends first.
    ~FakeHall() { endpoint.Close(); }
    std::vector<krel::HallMessage> Messages() {
        std::lock_guard lock(mutex);
        // Returns a copy made under the lock, so callers can walk it while more messages arrive.
        return messages;
    }
    bool WaitFor(std::uint32_t msg, int ms = 10000) {
        return PumpUntil(
            [&] {
                // Looks through what has arrived since the hall was opened, so an older message of
                // the same number also counts. To wait for a new one, compare counts as
                // FrameTest::ClosesAfter does.
                for (const krel::HallMessage& m : Messages()) {
                    if (m.msg == msg) {
                        return true;
                    }
                }
                return false;
            },
            ms);
    }
    // Sends copy data to a window of the client, enciphered as the hall does.
    bool SendKind(krel::HallHandle window, int kind, std::vector<std::uint8_t> payload) {
        // Rounds up to whole blocks of 16 with zeros: 20 bytes become (20 + 15) / 16 * 16 = 32,
        // and 32 stay 32. The receiver sees the padded length.
        payload.resize((payload.size() + 15) / 16 * 16, 0);
        if (!EncryptCopyData(static_cast<int>(payload.size()), payload.data(), payload.data())) {
            return false;
        }
        return krel::HallSendCopyData(window, handle, static_cast<std::uint32_t>(kind),
                                      payload.data(), payload.size(), 5000);
    }
    krel::HallHandle handle = 0;
    krel::HallEndpoint endpoint;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<krel::HallMessage> messages;
};

inline PLAYERINFO MakePlayer(int userId, int table, int chair, const std::string& name,
                             const std::string& nick = "", int lookOn = 0) {
    // Starts from zeros, so fields not set here are 0. The names come in as UTF-8 and are stored
    // as GBK.
    PLAYERINFO p{};
    p.nUserID = userId;
    p.nTableNo = table;
    p.nChairNo = chair;
    p.bLookOn = lookOn;
    krel::Utf8ToGbkField(name, p.szUserName, sizeof p.szUserName);
    krel::Utf8ToGbkField(nick, p.szNickName, sizeof p.szNickName);
    return p;
}

// A little-endian body built field by field.
class Body {
public:
    // The size is fixed here, and the writers do not grow it or check it: offset plus length must
    // stay within it. Bytes that are not written stay 0. The writers return the body itself, so
    // calls chain: Body(40).Int(8, 2).bytes.
    explicit Body(std::size_t size) : bytes(size, 0) {}
    Body& Int(std::size_t offset, std::int32_t value) {
        std::memcpy(bytes.data() + offset, &value, sizeof value);
        return *this;
    }
    Body& Text(std::size_t offset, const std::string& gbk) {
        std::memcpy(bytes.data() + offset, gbk.data(), gbk.size());
        return *this;
    }
    Body& Raw(std::size_t offset, const void* data, std::size_t n) {
        std::memcpy(bytes.data() + offset, data, n);
        return *this;
    }
    std::vector<std::uint8_t> bytes;
};

} // namespace frametest
