// The framework's connection to the game server: connecting directly or
// through the hall's proxy, the packet key, one blocking request method with
// a time-out per request id, the texts of the server's result codes, the
// latency statistics of waited requests, and the framework's own requests.
#pragma once

#include "base/ProxySocket.h"
#include "base/QbrSocket.h"
#include "framework/app/PlayerRecords.h"
#include "framework/net/FrameworkRequests.h"
#include "platform/core/MessageCore.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

constexpr int QBR_FRAGMENT_SIZE = 4000;

// What the connection needs of the application object. The application
// implements it (the connection holds it, never owns it).
class CGameConnectionApp {
public:
    virtual ~CGameConnectionApp() = default;
    virtual int GetUserID() const = 0;
    virtual int GetRoomID() const = 0;
    virtual int GetTableNo() const = 0;
    virtual int GetChairNo() const = 0;
    virtual int GetGameID() const = 0;
    virtual int IsLookOn() const = 0;
    virtual int GetVersionMajor() const = 0;
    virtual int GetVersionMinor() const = 0;
    // The room block's enter value and option bits; the game's option bits.
    virtual int GetRoomEnterParam() const = 0;
    virtual int GetRoomOptions() const = 0;
    virtual void SetRoomOptions(int options) = 0;
    virtual int GetGameOptions() const = 0;
    virtual int GetEnterParam() = 0;
    virtual const PLAYERINFO* FindUser(int userId) const = 0;
    virtual void SetGameRestored(int restored) = 0;
    virtual std::span<std::uint8_t> GetTableDataBuffer() = 0;
    // The machine id text (at most 31 characters).
    virtual std::string GetMachineId() = 0;
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
};

// Game option bit of rooms with random seats: the enter body carries the own SERVERUSER.
constexpr int GAME_OPTION_RANDOM_SEAT = 0x40;

class CGameConnection : public CQbrSocket {
public:
    static constexpr int kConnectTimeoutSec = 10;
    static constexpr int kProxyTimeoutSec = 10;
    static constexpr std::uint32_t kHelloTimeoutMs = 10000;
    static constexpr std::uint32_t kLatencyCapMs = 60000;
    // The packet key's default; the game server must use the same key.
    static constexpr std::uint8_t kDefaultPacketKey[16] = {0x5E, 0x1A, 0x93, 0xC0, 0x7B, 0x2D,
                                                           0x46, 0xF8, 0xA1, 0xC9, 0xE0, 0x3B,
                                                           0x7D, 0x2F, 0x6A, 0x45};

    explicit CGameConnection(CGameConnectionApp* app);
    ~CGameConnection() override;

    // The packet key setting: 32 hex digits; false (key unchanged) for anything else.
    bool SetPacketKey(const std::string& hex);
    void SetPacketKey(const std::uint8_t (&key)[16]);

    // Every sent message is enciphered with the packet key, none compressed.
    virtual bool SetCryptKey();
    virtual void Disconnect();
    // *proxyFailed (when given) becomes 1 when the proxy tunnel could not be opened.
    virtual bool Connect(const char* name, const char* host, int port, int* proxyFailed);
    virtual std::string GetProxyHost() const;
    virtual void SetNotifyThread(krel::MessageTarget thread);
    // Section PROXY of the hall's ini file.
    virtual void ReadProxySettings(const std::string& iniPath);
    // Sends request id with `length` bytes of data and, with wait, blocks for the
    // reply up to GetRequestTimeout(id) seconds. On success length, result and
    // *reply (when given) describe the reply and text gets GetResultText; with
    // wait = false they are 0, 0 and empty. On failure: result 1031 when not
    // connected, 1030 when no reply came in time (with their texts), or the
    // text "请求发送失败。" when the message could not be sent.
    virtual bool SendRequest(std::string& text, int id, int& length, const void* data, int& result,
                             std::vector<std::uint8_t>* reply, bool wait);
    virtual int GetRequestTimeout(int id);
    // Sets text for a code that has one; other codes leave it unchanged.
    virtual void GetResultText(std::string& text, int code);
    virtual CGameConnectionApp* GetApp() const { return m_pApp; }

    // The framework's requests.
    virtual bool QueryGameRunning();
    virtual bool FetchTableData();
    virtual bool CheckVersion(std::string& text, int* newMajor, int* newMinor);
    virtual bool EnterGame(std::string& text);
    virtual bool SendReady(std::string& text);
    virtual bool LeaveTable(int userId, int chair);
    virtual bool AskLeave(std::string& text, int userId, int chair);
    virtual bool SendChat(const std::string& text);
    virtual bool SendChatNoEcho(const std::string& text);
    virtual bool CallPlayer(int userId);
    virtual bool SendValue(int value);
    virtual bool SendLatencyStats();
    virtual bool FillEnterRecord(ENTERGAMEREQ* record);
    virtual bool FillOwnUserRecord(SERVERUSER* record);
    virtual void StoreTableData(const void* data, int length);

    // The proxy settings as read.
    int NeedsProxy() const { return m_bNeedProxy; }
    int GetProxyPort() const { return m_nProxyPort; }
    int GetProxyType() const { return m_nProxyType; }
    const std::string& GetProxyUser() const { return m_strProxyUser; }
    const std::string& GetProxyPassword() const { return m_strProxyPassword; }
    // What Connect remembered.
    int GetConnectedPort() const { return m_nPort; }
    const std::string& GetConnectedHost() const { return m_strHost; }
    const std::string& GetConnectionName() const { return m_strName; }
    // The tunnel opener (the application may give it a message pump).
    CProxyConnectSocket& GetProxySocket() { return m_proxySocket; }

    // Latency statistics of waited requests since the last report.
    std::uint32_t GetLatencyTotal() const { return m_nLatencyTotal; }
    std::uint32_t GetLatencyCount() const { return m_nLatencyCount; }
    std::uint32_t GetLatencyMax() const { return m_nLatencyMax; }
    // Milliseconds of a monotonic clock (tests give their own).
    void SetTickSource(std::function<std::uint64_t()> ticks) { m_ticks = std::move(ticks); }

protected:
    // The application's wait cursor for the length of a call.
    class WaitCursor {
    public:
        explicit WaitCursor(CGameConnectionApp* app) : app_(app) {
            if (app_)
                app_->BeginWaitCursor();
        }
        ~WaitCursor() {
            if (app_)
                app_->EndWaitCursor();
        }
        WaitCursor(const WaitCursor&) = delete;
        WaitCursor& operator=(const WaitCursor&) = delete;

    private:
        CGameConnectionApp* app_;
    };

    REQUESTHEAD MakeRequestHead() const;
    // Sends a body built by the request methods.
    template <class Body>
    bool Request(std::string& text, int id, const Body& body, int& result,
                 std::vector<std::uint8_t>* reply, bool wait) {
        int length = static_cast<int>(sizeof body);
        return SendRequest(text, id, length, &body, result, reply, wait);
    }
    bool SendChatLine(int id, const std::string& text);
    void FillLeaveRecord(LEAVETABLEREQ* record, int userId, int chair);
    std::uint64_t Now() const;

private:
    // Texts of at most 31 bytes (counted in GBK).
    int m_nPort = 0;
    std::string m_strName;
    std::string m_strHost;
    int m_bNeedProxy = 0;
    int m_nProxyPort = 1080;
    int m_nProxyType = PROXY_SOCKS5;
    std::string m_strProxyHost;
    std::string m_strProxyUser;
    std::string m_strProxyPassword; // never logged
    krel::MessageTarget m_nNotifyThread = krel::kNoTarget;
    CProxyConnectSocket m_proxySocket;
    std::uint32_t m_nLatencyTotal = 0;
    std::uint32_t m_nLatencyCount = 0;
    std::uint32_t m_nLatencyMax = 0;

    CGameConnectionApp* m_pApp;
    std::uint8_t m_packetKey[16];
    std::function<std::uint64_t()> m_ticks;
};
