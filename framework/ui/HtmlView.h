// HTML views: pages shown in a text browser and fetched by our own loader.
// Every navigation (a call, a clicked link, a redirect) passes one hook that
// may cancel it; a restricted view goes only to hosts of an enciphered white
// list. Only http and https pages are fetched; nothing local is ever read, and
// scripts never run.
#pragma once

#include "platform/core/MessageCore.h"

#include <QPointer>
#include <QTextBrowser>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

class CFixHtmlView : public QTextBrowser, public krel::MessageReceiver {
public:
    // Each white-list host is one block of this size.
    static constexpr std::size_t kWhiteListBlock = 64;
    // The white-list key's default, used unless the setting replaces it.
    static constexpr std::array<std::uint8_t, 16> kDefaultWhiteListKey = {
        0x3C, 0x91, 0x5A, 0xE7, 0x08, 0xD4, 0x6B, 0x2F,
        0xB3, 0x70, 0x1E, 0xC5, 0x99, 0x42, 0xFA, 0x6D};
    // Pages and pictures larger than this are not shown.
    static constexpr qint64 kMaxDownloadBytes = 4 * 1024 * 1024;
    static constexpr int kMaxRedirects = 10;
    static constexpr int kMaxPictures = 64;

    explicit CFixHtmlView(QWidget* parent = nullptr);
    ~CFixHtmlView() override;
    CFixHtmlView(const CFixHtmlView&) = delete;
    CFixHtmlView& operator=(const CFixHtmlView&) = delete;

    // Operations in their order.
    // Before each navigation; setting cancel stops it. Here: a restricted view
    // cancels every address IsUrlAllowed refuses.
    virtual void OnBeforeNavigate2(const std::string& url, bool& cancel);
    virtual bool IsUrlAllowed(const char* url);
    // Appends the white list's hosts, lower-cased; answers their number.
    virtual int LoadWhiteList(std::vector<std::string>& hosts);
    // A page (or about:blank) is shown; a fetch failed (status 0: no answer).
    virtual void OnDocumentComplete(const std::string& url);
    virtual void OnNavigateError(const std::string& url, int status);

    // Navigates; with post data the page is fetched with POST (postLength 0:
    // the text's length). Headers are "Name: value" lines.
    void NavigatePost(const char* url, int flags = 0, const char* targetFrame = nullptr,
                      const char* headers = nullptr, const char* postData = nullptr,
                      int postLength = 0);
    void SetRestricted(bool restricted) { m_bRestricted = restricted ? 1 : 0; }
    bool IsRestricted() const { return m_bRestricted != 0; }
    void SetWhiteListFile(const char* path) { m_strWhiteListFile = path != nullptr ? path : ""; }
    const std::string& GetWhiteListFile() const { return m_strWhiteListFile; }

    // The address of the page shown (empty before the first).
    const std::string& GetLocationUrl() const { return m_strLocation; }
    bool IsBusy() const { return !m_reply.isNull(); }
    krel::MessageTarget GetTarget() const { return m_target; }
    krel::LResult OnMessage(std::uint32_t msg, krel::WParam wParam, krel::LParam lParam) override;

    // The host test on its parts. HostOfUrl: without a leading "http://" (any
    // case) and from the first '/' on; the port stays.
    static std::string HostOfUrl(const std::string& url);
    // The white-list rule for a host: in the list, or its part after the first
    // '.', or its last two labels.
    static bool IsHostListed(const std::string& host, const std::vector<std::string>& hosts);
    // Reads the enciphered list file: one host per full block; -1 when the file
    // cannot be opened, else the number of hosts appended.
    static int ReadWhiteList(const std::string& file, std::vector<std::string>& hosts);
    // IsUrlAllowed with the given list file.
    static bool IsUrlAllowedBy(const std::string& url, const std::string& file);
    // The host of the address as the loader would contact it, when that can
    // differ from the text's host ('#', '?', '\\', '@', blanks and the like):
    // such addresses are refused.
    static bool IsPlainHostText(const std::string& host);

    // The key setting: 32 hex digits; false (key unchanged) otherwise.
    static bool SetWhiteListKey(const std::string& hex);
    static void ResetWhiteListKey();
    // Enciphers one host into a list block with the current key (for whatever
    // writes the list file).
    static std::array<std::uint8_t, kWhiteListBlock> EncipherHost(const std::string& host);

protected:
    // What a navigation that nobody cancelled does.
    virtual void DoNavigate(const std::string& url, const std::string& headers,
                            const QByteArray& postData, bool post);
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;
    QVariant loadResource(int type, const QUrl& name) override;
    // A clicked link: resolved against the page's address, then navigated.
    void OnAnchorClicked(const QUrl& link);

private:
    void OnPageFinished(QNetworkReply* reply);
    void OnPictureFinished(QNetworkReply* reply, const QUrl& name);
    void ShowPage(const QByteArray& body, const QByteArray& contentType);
    QUrl Resolve(const QUrl& link) const;

    int m_bRestricted = 0;
    std::string m_strWhiteListFile;
    std::string m_strLocation;
    std::string m_strLoading;
    int m_nRedirects = 0;
    QNetworkAccessManager* m_network;
    QPointer<QNetworkReply> m_reply;
    std::map<QString, QImage> m_pictures;
    std::set<QString> m_pictureFetches;
    krel::MessageTarget m_target = krel::kNoTarget;
};

// The view as a child control of a form, in place of one of its static
// controls. The owning pane deletes it.
class CHtmlCtrl : public CFixHtmlView {
public:
    explicit CHtmlCtrl(QWidget* parent = nullptr) : CFixHtmlView(parent) {}
    // Takes the place of the parent's static control `id` (a QLabel child
    // whose object name is the id): same rectangle, same id, visible; false
    // when there is no such static.
    bool CreateFromStatic(int id, QWidget* parent);
};

// The game's HTML control: pages may use the client's own link schemes.
class CGameHtmlCtrl : public CHtmlCtrl {
public:
    explicit CGameHtmlCtrl(QWidget* parent = nullptr) : CHtmlCtrl(parent) {}
    // Clicks every link of the page whose text equals `text` exactly.
    virtual void ClickLinkByText(const char* text);
    void OnBeforeNavigate2(const std::string& url, bool& cancel) override;
    krel::LResult OnMessage(std::uint32_t msg, krel::WParam wParam, krel::LParam lParam) override;
};
