/*
 * Shows web pages in a text browser and fetches them itself. NavigatePost asks OnBeforeNavigate2,
 * and an address nobody cancels goes to DoNavigate, which starts the request; OnPageFinished then
 * sends a redirect through NavigatePost again, reports a failure, or passes the body to ShowPage.
 * Pictures arrive later: loadResource starts a fetch and answers nothing, and OnPictureFinished
 * puts the result into the document. A restricted view checks hosts against a file decrypted with
 * one process-wide key. m_reply marks the page load that counts, so answers of replaced loads are
 * dropped.
 */
#include "framework/ui/HtmlView.h"

#include "base/QbrAes.h"
#include "base/Utilities.h"
#include "framework/app/LinkCommands.h"
#include "platform/core/TextCodec.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace {

// Guards g_key, which every view and the static list functions share. Readers take a copy through
// CurrentKey, so the lock is not held during file access or deciphering.
std::mutex g_keyMutex;
std::array<std::uint8_t, 16> g_key = CFixHtmlView::kDefaultWhiteListKey;

std::array<std::uint8_t, 16> CurrentKey() {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    return g_key;
}

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which bytes above 0x7F would give where char is signed.
std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Only the text is lowered, so the prefix must be passed in lower case or it can never match.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::char_traits<char>::length(prefix);
    return text.size() >= n && Lower(text.substr(0, n)) == prefix;
}

bool IsWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// The page's character set from its header or its first bytes; GBK pages are
// converted with our own converter.
std::string PageText(const QByteArray& body, const QByteArray& contentType) {
    // The content type header is searched first, and the first 2048 bytes of the body only when it
    // names no charset. The copy in `where` is lowered for the search; `raw` stays as received
    // because it is what gets converted.
    const std::string raw(body.constData(), static_cast<std::size_t>(body.size()));
    std::string where = Lower(contentType.toStdString());
    std::size_t at = where.find("charset=");
    if (at == std::string::npos) {
        where = Lower(raw.substr(0, 2048));
        at = where.find("charset=");
    }
    std::string charset;
    if (at != std::string::npos) {
        // Starts behind the 8 characters of "charset=". A quote before the name is skipped and one
        // after it ends it, so charset="GB2312" and charset=GB2312; both give "gb2312".
        for (std::size_t i = at + 8; i < where.size(); ++i) {
            const char c = where[i];
            if (c == '"' || c == '\'') {
                if (charset.empty()) {
                    continue;
                }
                break;
            }
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') {
                break;
            }
            charset += c;
        }
    }
    // A page that names a GBK family charset is converted even if its bytes would also pass as
    // UTF-8. Any other page is kept when it is valid UTF-8 and otherwise goes through the GBK
    // converter too, whatever charset it named.
    const bool gbk = charset == "gbk" || charset == "gb2312" || charset == "gb18030";
    if (!gbk && krel::IsValidUtf8(raw)) {
        return raw;
    }
    return krel::GbkToUtf8(raw);
}

} // namespace

CFixHtmlView::CFixHtmlView(QWidget* parent)
    : QTextBrowser(parent), m_network(new QNetworkAccessManager(this)) {
    // With both link options off, QTextBrowser opens nothing by itself; a click only emits
    // anchorClicked, which leads to OnAnchorClicked and so through the navigation hook.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    connect(this, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& link) { OnAnchorClicked(link); });
    m_target = krel::RegisterTarget(*this);
}

CFixHtmlView::~CFixHtmlView() {
    krel::UnregisterTarget(m_target);
    if (m_reply) {
        m_reply->abort();
    }
}

krel::LResult CFixHtmlView::OnMessage(std::uint32_t, krel::WParam, krel::LParam) {
    return 0;
}

// ---- the host test ----

std::string CFixHtmlView::HostOfUrl(const std::string& url) {
    std::string host = StartsWithNoCase(url, "http://") ? url.substr(7) : url;
    const std::size_t slash = host.find('/');
    if (slash != std::string::npos) {
        host.resize(slash);
    }
    return host;
}

// Tries three names in turn. For "a.b.example.com" these are the whole host, "b.example.com" and
// "example.com", so one entry for a domain admits hosts at any depth below it. The entries must
// already be lower case, as ReadWhiteList delivers them.
bool CFixHtmlView::IsHostListed(const std::string& host, const std::vector<std::string>& hosts) {
    const auto listed = [&hosts](const std::string& name) {
        return std::find(hosts.begin(), hosts.end(), name) != hosts.end();
    };
    const std::string lower = Lower(host);
    if (listed(lower)) {
        return true;
    }
    const std::size_t first = lower.find('.');
    if (first == std::string::npos) {
        return false;
    }
    if (listed(lower.substr(first + 1))) {
        return true;
    }
    const std::size_t last = lower.rfind('.');
    // When the only dot is the first character, last - 1 would wrap round and rfind would search
    // from the end again, so that case is treated as having no earlier dot.
    const std::size_t before = last == 0 ? std::string::npos : lower.rfind('.', last - 1);
    const std::string lastTwo = before == std::string::npos ? lower : lower.substr(before + 1);
    return listed(lastTwo);
}

bool CFixHtmlView::IsPlainHostText(const std::string& host) {
    // An empty text passes this test, as all_of holds for no characters; IsUrlAllowedBy turns
    // empty hosts away before it asks.
    return std::all_of(host.begin(), host.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return std::isalnum(u) != 0 || c == '.' || c == '-' || c == '_' || c == ':';
    });
}

int CFixHtmlView::ReadWhiteList(const std::string& file, std::vector<std::string>& hosts) {
    QFile in(QString::fromStdString(file));
    if (file.empty() || !in.open(QIODevice::ReadOnly)) {
        return -1;
    }
    CQbrAes aes;
    const std::array<std::uint8_t, 16> key = CurrentKey();
    // The key is a copy taken once per read, so a key changed by another thread meanwhile cannot
    // split one list between two keys.
    aes.SetKey(key.data(), 128);
    int count = 0;
    for (;;) {
        const QByteArray block = in.read(static_cast<qint64>(kWhiteListBlock));
        // A short block ends the list and is not deciphered. A file of 150 bytes gives two hosts
        // from its first 128 bytes, and the last 22 are ignored.
        if (block.size() < static_cast<qsizetype>(kWhiteListBlock)) {
            break;
        }
        std::uint8_t plain[kWhiteListBlock] = {};
        // Each 64-byte record is deciphered as independent cipher blocks with no chaining, so a
        // record does not depend on its place in the file. EncipherHost must keep to the same
        // scheme.
        for (std::size_t i = 0; i < kWhiteListBlock; i += CQbrAes::kBlockSize) {
            aes.DecryptBlock(reinterpret_cast<const std::uint8_t*>(block.constData()) + i,
                             plain + i);
        }
        // The name ends at its NUL, and never beyond its block.
        const auto* text = reinterpret_cast<const char*>(plain);
        // Lowering here is what lets IsHostListed compare exactly, whatever case the list was
        // written in.
        hosts.push_back(Lower(std::string(text, krel::FieldLength(text, kWhiteListBlock))));
        ++count;
    }
    return count;
}

bool CFixHtmlView::IsUrlAllowedBy(const std::string& url, const std::string& file) {
    const std::string host = HostOfUrl(url);
    if (host.empty()) {
        return false;
    }
    // Such an address passes this test but still opens nothing, because DoNavigate accepts only
    // http and https.
    if (StartsWithNoCase(host, "javascript:")) {
        return true;
    }
    // Where the text's host and the host the loader would contact can differ,
    // the address is refused.
    if (!IsPlainHostText(host)) {
        return false;
    }
    // The text is parsed as the loader will parse it, and both readings must name the same host
    // and port. An explicit port has to match digit for digit: "a.com:080" is read as port 80 and
    // refused, since "a.com:80" differs from the text.
    if (StartsWithNoCase(url, "http://")) {
        const QUrl parsed(QString::fromStdString(url));
        QString contacted = parsed.host();
        if (parsed.port() != -1) {
            contacted += QLatin1Char(':') + QString::number(parsed.port());
        }
        if (!parsed.isValid() || contacted.toStdString() != Lower(host)) {
            return false;
        }
    }
    std::vector<std::string> hosts;
    // A list that cannot be opened (-1) and one without entries (0) both refuse the address. The
    // file is read anew at each check, so a changed list counts from the next navigation or
    // picture.
    if (ReadWhiteList(file, hosts) <= 0) {
        return false;
    }
    return IsHostListed(host, hosts);
}

bool CFixHtmlView::IsUrlAllowed(const char* url) {
    return IsUrlAllowedBy(url != nullptr ? url : "", m_strWhiteListFile);
}

int CFixHtmlView::LoadWhiteList(std::vector<std::string>& hosts) {
    // Turns the -1 of an unreadable file into 0, so callers see only a count.
    return std::max(0, ReadWhiteList(m_strWhiteListFile, hosts));
}

bool CFixHtmlView::SetWhiteListKey(const std::string& hex) {
    // The digits are decoded into a local array first; g_key is replaced under the lock only once
    // all of them were accepted.
    std::array<std::uint8_t, 16> key{};
    if (!HexToBytes(hex, key.data(), key.size())) {
        return false;
    }
    std::lock_guard<std::mutex> lock(g_keyMutex);
    g_key = key;
    return true;
}

void CFixHtmlView::ResetWhiteListKey() {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    g_key = kDefaultWhiteListKey;
}

std::array<std::uint8_t, CFixHtmlView::kWhiteListBlock>
CFixHtmlView::EncipherHost(const std::string& host) {
    std::array<std::uint8_t, kWhiteListBlock> plain{};
    // At most 63 characters are copied, so the last byte stays zero and ReadWhiteList finds an
    // end. A longer host is cut, not refused.
    std::copy_n(host.begin(), std::min(host.size(), kWhiteListBlock - 1), plain.begin());
    CQbrAes aes;
    const std::array<std::uint8_t, 16> key = CurrentKey();
    aes.SetKey(key.data(), 128);
    std::array<std::uint8_t, kWhiteListBlock> out{};
    for (std::size_t i = 0; i < kWhiteListBlock; i += CQbrAes::kBlockSize) {
        aes.EncryptBlock(plain.data() + i, out.data() + i);
    }
    return out;
}

// ---- navigation ----

void CFixHtmlView::OnBeforeNavigate2(const std::string& url, bool& cancel) {
    // Only ever sets cancel to true, so a refusal already made by an override that calls this
    // stays in force.
    if (m_bRestricted != 0 && !IsUrlAllowed(url.c_str())) {
        cancel = true;
    }
}

void CFixHtmlView::OnDocumentComplete(const std::string&) {}

void CFixHtmlView::OnNavigateError(const std::string&, int) {}

void CFixHtmlView::NavigatePost(const char* url, int, const char*, const char* headers,
                                const char* postData, int postLength) {
    const std::string address = url != nullptr ? url : "";
    bool cancel = false;
    // The hook runs before anything is touched: a cancelled navigation leaves the shown page and a
    // running load as they are.
    OnBeforeNavigate2(address, cancel);
    if (cancel) {
        return;
    }
    QByteArray body;
    if (postData != nullptr) {
        // A length of zero or less means the data is NUL-terminated text; binary data with zero
        // bytes needs its length given. An empty but non-null postData still makes a POST, with an
        // empty body.
        const int n = postLength > 0 ? postLength
                                     : static_cast<int>(std::char_traits<char>::length(postData));
        body = QByteArray(postData, n);
    }
    DoNavigate(address, headers != nullptr ? headers : "", body, postData != nullptr);
}

void CFixHtmlView::DoNavigate(const std::string& url, const std::string& headers,
                              const QByteArray& postData, bool post) {
    // Handled without the network: the document is cleared and OnDocumentComplete is called before
    // this method returns.
    if (Lower(url) == "about:blank") {
        if (m_reply) {
            m_reply->abort();
        }
        m_pictures.clear();
        m_pictureFetches.clear();
        clear();
        m_strLocation = url;
        OnDocumentComplete(url);
        return;
    }
    const QUrl target(QString::fromStdString(url));
    if (!target.isValid() || !IsWebScheme(target)) {
        return; // scripts, local files and other schemes are never opened
    }
    if (m_reply) {
        QNetworkReply* previous = m_reply;
        // Cleared before the abort because abort() emits finished at once. OnPageFinished then
        // sees that the reply is no longer m_reply and drops it, instead of reporting an error for
        // the page being left.
        m_reply = nullptr;
        previous->abort();
    }
    QNetworkRequest request(target);
    // Qt must not follow redirects by itself, or the new address would bypass OnBeforeNavigate2.
    // OnPageFinished follows them one at a time.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    std::size_t start = 0;
    while (start < headers.size()) {
        // Lines may end in LF or CR LF, and the last needs no end. Those without a colon, or with
        // nothing before it, are skipped.
        std::size_t end = headers.find('\n', start);
        if (end == std::string::npos) {
            end = headers.size();
        }
        std::string line = headers.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && colon > 0) {
            std::string value = line.substr(colon + 1);
            // For a value of blanks only, find_first_not_of answers npos and erase removes the
            // whole value, leaving an empty header.
            value.erase(0, value.find_first_not_of(' '));
            request.setRawHeader(QByteArray::fromStdString(line.substr(0, colon)),
                                 QByteArray::fromStdString(value));
        }
        start = end + 1;
    }
    QNetworkReply* reply = nullptr;
    if (post) {
        // Form encoding is just the default; a content type among the caller's headers is kept.
        if (!request.header(QNetworkRequest::ContentTypeHeader).isValid()) {
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QByteArray("application/x-www-form-urlencoded"));
        }
        reply = m_network->post(request, postData);
    } else {
        reply = m_network->get(request);
    }
    m_reply = reply;
    m_strLoading = url;
    // Stops an oversized page while it is still arriving. The abort finishes the reply with an
    // error, so it ends in OnNavigateError like other failures.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxDownloadBytes) {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { OnPageFinished(reply); });
}

void CFixHtmlView::OnPageFinished(QNetworkReply* reply) {
    // Deletion is deferred because the reply is emitting the signal that led here and is still
    // read below.
    reply->deleteLater();
    if (reply != m_reply) {
        return; // replaced by a later navigation
    }
    m_reply = nullptr;
    // Copied because a redirect, or a hook that navigates, stores a new address in m_strLoading.
    const std::string url = m_strLoading;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400 && reply->hasRawHeader("Location")) {
        // Ten redirects in a row are followed and the eleventh is reported as an error. The count
        // lives across calls because each hop is a new load; the first answer that is not a
        // redirect resets it.
        if (++m_nRedirects > kMaxRedirects) {
            m_nRedirects = 0;
            OnNavigateError(url, status);
            return;
        }
        const QUrl next =
            reply->url().resolved(QUrl(QString::fromUtf8(reply->rawHeader("Location"))));
        // A redirect is a navigation of its own and passes the hook again.
        NavigatePost(next.toString().toStdString().c_str());
        return;
    }
    m_nRedirects = 0;
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        OnNavigateError(url, status);
        return;
    }
    const QByteArray body = reply->readAll();
    if (body.size() > kMaxDownloadBytes) {
        OnNavigateError(url, status);
        return;
    }
    // Must be set before ShowPage: relative picture names met while the new document is built are
    // resolved against it.
    m_strLocation = url;
    ShowPage(body, reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    OnDocumentComplete(url);
}

void CFixHtmlView::ShowPage(const QByteArray& body, const QByteArray& contentType) {
    // Emptying both sets gives the new page its own picture allowance and makes OnPictureFinished
    // drop late answers whose names the new page has not requested.
    m_pictures.clear();
    m_pictureFetches.clear();
    setHtml(QString::fromStdString(PageText(body, contentType)));
}

QUrl CFixHtmlView::Resolve(const QUrl& link) const {
    return QUrl(QString::fromStdString(m_strLocation)).resolved(link);
}

void CFixHtmlView::OnAnchorClicked(const QUrl& link) {
    const QUrl target = link.isRelative() ? Resolve(link) : link;
    NavigatePost(target.toString().toStdString().c_str());
}

void CFixHtmlView::doSetSource(const QUrl& name, QTextDocument::ResourceType) {
    OnAnchorClicked(name);
}

QVariant CFixHtmlView::loadResource(int type, const QUrl& name) {
    if (type != QTextDocument::ImageResource) {
        return QVariant(); // no style sheets or frames from anywhere
    }
    const QString key = name.toString();
    // Pictures are keyed by the name as written in the page, not by the resolved address, because
    // the document asks for them under that name.
    const auto it = m_pictures.find(key);
    if (it != m_pictures.end()) {
        return it->second;
    }
    const QUrl target = name.isRelative() ? Resolve(name) : name;
    const std::string address = target.toString().toStdString();
    // A name stays in m_pictureFetches after its fetch ends, so a failed picture is not asked for
    // again at each repaint, and kMaxPictures limits the fetches started per page, not those
    // running at once.
    if (!IsWebScheme(target) || m_pictureFetches.count(key) != 0 ||
        static_cast<int>(m_pictureFetches.size()) >= kMaxPictures ||
        (m_bRestricted != 0 && !IsUrlAllowed(address.c_str()))) {
        return QVariant();
    }
    m_pictureFetches.insert(key);
    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxDownloadBytes) {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, name] { OnPictureFinished(reply, name); });
    // The document is laid out without the picture for now; OnPictureFinished supplies it.
    return QVariant();
}

void CFixHtmlView::OnPictureFinished(QNetworkReply* reply, const QUrl& name) {
    reply->deleteLater();
    const QString key = name.toString();
    if (m_pictureFetches.count(key) == 0 || reply->error() != QNetworkReply::NoError) {
        return; // the page changed meanwhile, or no picture
    }
    QImage picture;
    if (!picture.loadFromData(reply->readAll())) {
        return;
    }
    m_pictures[key] = picture;
    document()->addResource(QTextDocument::ImageResource, name, picture);
    // Having the resource is not enough: marking the whole text dirty makes the document lay
    // itself out again with the picture's real size.
    document()->markContentsDirty(0, document()->characterCount());
}

// ---- the child control ----

bool CHtmlCtrl::CreateFromStatic(int id, QWidget* parent) {
    if (parent == nullptr) {
        return false;
    }
    // Only direct children are searched, by the id in decimal: id 1005 looks for a QLabel named
    // "1005".
    auto* placeholder = parent->findChild<QLabel*>(QString::number(id), Qt::FindDirectChildrenOnly);
    if (placeholder == nullptr) {
        return false;
    }
    const QRect rect = placeholder->geometry();
    // The rectangle is read before the label goes. Deleting it before this view takes over the
    // name leaves one child with that id.
    delete placeholder;
    setParent(parent);
    setObjectName(QString::number(id));
    setGeometry(rect);
    // Needed even if the view was visible before, since setParent hides a widget.
    show();
    return true;
}

// ---- the game's control ----

void CGameHtmlCtrl::ClickLinkByText(const char* text) {
    // A null text is treated as empty.
    const std::string wanted = text != nullptr ? text : "";
    // The page's links: runs of fragments with the same target.
    std::vector<std::pair<QString, std::string>> links;
    bool open = false;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isAnchor() || format.anchorHref().isEmpty()) {
                open = false;
                continue;
            }
            // One link can be split into fragments by its formatting: "Buy " and a bold "now" with
            // the same target are joined to "Buy now". Plain text between them or the end of the
            // block starts a new link.
            if (open && links.back().first == format.anchorHref()) {
                links.back().second += fragment.text().toStdString();
            } else {
                links.emplace_back(format.anchorHref(), fragment.text().toStdString());
                open = true;
            }
        }
        open = false;
    }
    // Targets are gathered before the first click, because a click can replace or clear the
    // document being walked.
    std::vector<QString> targets;
    for (const auto& [href, inner] : links) {
        if (inner == wanted) {
            targets.push_back(href);
        }
    }
    for (const QString& href : targets) {
        OnAnchorClicked(QUrl(href));
    }
}

// The client's own commands are tried first, so a claimed link runs even in a restricted view.
// Whatever is not claimed faces the base class's host check.
void CGameHtmlCtrl::OnBeforeNavigate2(const std::string& url, bool& cancel) {
    auto command = std::make_unique<CLinkCommand>(url, this);
    if (command->Claim()) {
        command.release(); // the posted message owns it now
        cancel = true;
        return;
    }
    command.reset();
    CFixHtmlView::OnBeforeNavigate2(url, cancel);
}

krel::LResult CGameHtmlCtrl::OnMessage(std::uint32_t msg, krel::WParam wParam,
                                       krel::LParam lParam) {
    if (msg == WM_LINK_COMMAND) {
        // Takes back the ownership released in OnBeforeNavigate2, so the command is deleted after
        // it has run.
        std::unique_ptr<CLinkCommand> command(reinterpret_cast<CLinkCommand*>(wParam));
        if (command) {
            command->Run();
        }
        return 0;
    }
    return CHtmlCtrl::OnMessage(msg, wParam, lParam);
}
