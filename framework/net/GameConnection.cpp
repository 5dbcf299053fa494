/*
 * Connects to the game server and carries each request as one message with an optional blocking
 * wait for its reply. Connect first drops the old link, then either opens the message socket
 * directly or gives it the handle of a tunnel opened by the proxy socket. Proxy settings and the
 * notify target are used when Connect runs, so they must be set before it. SendRequest turns
 * failures into result codes and texts, and for answered requests adds the round trip to the
 * latency counters.
 */
#include "framework/net/GameConnection.h"

#include "base/QbrCodec.h"
#include "base/QbrWire.h"
#include "base/Utilities.h"
#include "platform/core/Profile.h"
#include "platform/core/TextCodec.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// At most 31 bytes as the platform's 32-byte fields held it (counted in GBK,
// never cutting a character).
std::string Cut31(const std::string& utf8) {
    // The limit counts GBK bytes, where a Chinese character takes two, so the text is converted,
    // cut and converted back. Twenty such characters are 40 bytes; 15 of them (30 bytes) remain,
    // as the 31st byte would be half a character.
    return krel::GbkToUtf8(krel::GbkCut(krel::Utf8ToGbk(utf8), 31));
}

} // namespace

CGameConnection::CGameConnection(CGameConnectionApp* app)
    : CQbrSocket(nullptr, 0, 0, 0, true, QBR_FRAGMENT_SIZE), m_pApp(app) {
    std::memcpy(m_packetKey, kDefaultPacketKey, sizeof m_packetKey);
}

// In a destructor the virtual call reaches this class's Disconnect, not an override in a derived
// class.
CGameConnection::~CGameConnection() {
    Disconnect();
}

bool CGameConnection::SetPacketKey(const std::string& hex) {
    if (hex.size() != 2 * sizeof m_packetKey)
        return false;
    // Decoded into a local array first, so a bad digit halfway through leaves the current key
    // whole.
    std::uint8_t key[16];
    if (!HexToBytes(hex, key, sizeof key))
        return false;
    SetPacketKey(key);
    return true;
}

void CGameConnection::SetPacketKey(const std::uint8_t (&key)[16]) {
    std::memcpy(m_packetKey, key, sizeof m_packetKey);
}

// The SetPacketKey methods only store the key; this call hands it to the codec. 128 is the length
// of the 16-byte key in bits.
bool CGameConnection::SetCryptKey() {
    return SetCodec(m_packetKey, 128, QBR_CIPHER_AES, 0);
}

void CGameConnection::Disconnect() {
    // A tunnel's handle went to the message socket, which closes it; the proxy
    // socket holds none by then.
    m_proxySocket.Close();
    Close();
}

// On failure the old connection is already closed, while the remembered port, name and host still
// describe the last successful one. *proxyFailed stays 0 when the tunnel opened but the hello over
// it failed.
bool CGameConnection::Connect(const char* name, const char* host, int port, int* proxyFailed) {
    WaitCursor cursor(m_pApp);
    if (proxyFailed)
        *proxyFailed = 0;
    Disconnect();
    const std::string target = host ? host : "";
    bool ok;
    if (m_bNeedProxy) {
        // The range checks must come before the casts to 16 bits, which would turn port 65616 into
        // 80. A port out of range counts as a failed tunnel.
        const bool tunnel = port > 0 && port <= 0xFFFF && m_nProxyPort > 0 &&
                            m_nProxyPort <= 0xFFFF &&
                            m_proxySocket.ConnectThroughProxy(
                                target, static_cast<std::uint16_t>(port), m_nProxyType,
                                m_strProxyHost, static_cast<std::uint16_t>(m_nProxyPort),
                                &m_strProxyUser, m_strProxyPassword, kProxyTimeoutSec);
        if (!tunnel) {
            m_proxySocket.Close();
            if (proxyFailed)
                *proxyFailed = 1;
            return false;
        }
        const int fd = m_proxySocket.Detach();
        ok = Attach(fd, krel::kNoTarget, m_nNotifyThread, false, QBR_HELLO_TEXT, QBR_HELLO_SIZE,
                    kHelloTimeoutMs, nullptr, 0, 5);
    } else {
        ok = Open(target.c_str(), port, kConnectTimeoutSec, krel::kNoTarget, m_nNotifyThread, false,
                  QBR_HELLO_TEXT, QBR_HELLO_SIZE, kHelloTimeoutMs);
    }
    if (ok) {
        m_nPort = port;
        m_strName = Cut31(name ? name : "");
        m_strHost = Cut31(target);
    }
    return ok;
}

std::string CGameConnection::GetProxyHost() const {
    return m_strProxyHost;
}

void CGameConnection::SetNotifyThread(krel::MessageTarget thread) {
    m_nNotifyThread = thread;
}

// Without entries the result is no proxy, port 1080 and SOCKS5. The port is stored as read;
// Connect checks its range.
void CGameConnection::ReadProxySettings(const std::string& iniPath) {
    krel::ProfileFile ini;
    ini.Load(iniPath); // a missing file reads as the defaults
    m_bNeedProxy = ini.GetInt("PROXY", "Need", 0);
    m_nProxyPort = ini.GetInt("PROXY", "Port", 1080);
    m_nProxyType = ini.GetInt("PROXY", "Sock", PROXY_SOCKS5);
    m_strProxyHost = ini.GetString("PROXY", "Host", "", 32);
    m_strProxyUser = ini.GetString("PROXY", "User", "", 32);
    m_strProxyPassword = ini.GetString("PROXY", "pwd", "", 32);
}

std::uint64_t CGameConnection::Now() const {
    if (m_ticks)
        return m_ticks();
    // A steady clock, so a change of the system time during a wait can't distort the measured
    // latency.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// length is the body size on entry and the reply size on return; on failure it keeps the caller's
// value. A plain send failure leaves result untouched too, so check the return value before
// reading result.
bool CGameConnection::SendRequest(std::string& text, int id, int& length, const void* data,
                                  int& result, std::vector<std::uint8_t>* reply, bool wait) {
    WaitCursor cursor(m_pApp);
    if (reply)
        reply->clear();
    if (!IsConnected() || IsConnectionLost()) {
        result = GR_ERR_DISCONNECTED;
        text = kTextDisconnected;
        return false;
    }
    QBR_SOCKET_INFO info;
    info.hSocket = GetSocket();
    info.bNeedReply = wait ? 1 : 0;
    QBR_MESSAGE request;
    request.head.nCode = static_cast<std::uint32_t>(id);
    if (length > 0 && data)
        SetQbrMessageBody(request, data, static_cast<std::size_t>(length));
    QBR_MESSAGE answer;
    int timedOut = 0;
    // Seconds become milliseconds, 30 giving 30000; a negative value from an override counts as 0.
    const std::uint64_t timeoutMs =
        static_cast<std::uint64_t>(std::max(GetRequestTimeout(id), 0)) * 1000;
    const std::uint64_t start = Now();
    const bool sent = SendQbrMessage(&info, &request, &answer, &timedOut,
                                     static_cast<std::uint32_t>(timeoutMs), 0, 0, true, nullptr, 0);
    if (!sent) {
        // Tested before timedOut, so a lost connection is reported as such even if the wait also
        // ran out.
        if (IsConnectionLost()) {
            // The server went away during the wait: the wait ended at once.
            result = GR_ERR_DISCONNECTED;
            text = kTextDisconnected;
        } else if (timedOut) {
            result = GR_ERR_TIMEOUT;
            text = kTextTimeout;
        } else {
            text = kTextSendFailed;
        }
        return false;
    }
    // There is no reply to describe, so text keeps the caller's value and no latency sample is
    // taken.
    if (!wait) {
        length = 0;
        result = 0;
        return true;
    }
    const std::uint64_t elapsed64 = Now() - start;
    // Only answered requests get here; time-outs don't enter the statistics.
    const auto elapsed = static_cast<std::uint32_t>(std::min<std::uint64_t>(elapsed64, 0xFFFFFFFF));
    m_nLatencyTotal += elapsed;
    ++m_nLatencyCount;
    m_nLatencyMax = std::max(m_nLatencyMax, elapsed);
    length = static_cast<int>(answer.nBodyLen);
    result = static_cast<int>(answer.head.nCode);
    if (reply && answer.pBody && answer.nBodyLen > 0)
        reply->assign(answer.pBody, answer.pBody + answer.nBodyLen);
    // A reply with an error code still returns true. Callers must compare result with the code
    // they expect.
    GetResultText(text, result);
    return true;
}

// In seconds. An id without a case waits up to 10.
int CGameConnection::GetRequestTimeout(int id) {
    switch (id) {
    case GR_REQ_ENTER_GAME:
        return 30;
    case GR_REQ_CHECK_VERSION:
        return 15;
    case GR_REQ_ASK_LEAVE:
    case GR_REQ_QUERY_PLAYING:
        return 5;
    default:
        return 10;
    }
}

// Runs for every waited reply, successful ones included. Codes such as GR_RES_OK and
// GR_RES_ENTER_OK have no case, so whatever the caller had in text remains.
void CGameConnection::GetResultText(std::string& text, int code) {
    switch (code) {
    case GR_ERR_OBJECT_NOT_EXIST:
        text = "对象不存在。";
        break;
    case GR_ERR_OBJECT_EXIST:
        text = "对象已存在。";
        break;
    case GR_ERR_REQUEST_FAILED:
        text = "请求处理失败。";
        break;
    case GR_ERR_TIMEOUT:
        text = kTextTimeout;
        break;
    case GR_ERR_DISCONNECTED:
        text = kTextDisconnected;
        break;
    case GR_ERR_UNSUPPORTED:
        text = "不支持的请求。";
        break;
    case GR_ERR_AUTH_FAILED:
        text = "用户认证失败。";
        break;
    case GR_ERR_GAME_NOT_READY:
        text = "游戏还没有准备好,请稍候再旁观。";
        break;
    case GR_ERR_NO_LOOKON_SEAT:
        text = "没有空余的旁观位置。";
        break;
    case GR_ERR_ENTER_FAILED:
    case GR_ERR_ENTER_FAILED2:
    case GR_ERR_ENTER_FAILED3:
        text = "进入游戏失败，请重新开始。";
        break;
    default:
        break;
    }
}

void CGameConnection::StoreTableData(const void* data, int length) {
    if (!m_pApp || !data || length <= 0)
        return;
    std::span<std::uint8_t> buffer = m_pApp->GetTableDataBuffer();
    // Data beyond the buffer is dropped: 1000 bytes for a 600-byte buffer store the first 600.
    // Shorter data leaves the rest of the buffer unchanged.
    const std::size_t n = std::min(buffer.size(), static_cast<std::size_t>(length));
    if (n > 0)
        std::memcpy(buffer.data(), data, n);
}
