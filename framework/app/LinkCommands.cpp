/*
 * Sorts a page's address by its scheme prefix and carries out the two own schemes as queued work.
 * Claim hands a matching command to a message for the view; Run later swaps the scheme for http
 * and either opens the address through the application or loads its signed form in the view. The
 * last function supplies the host check for signing.
 */
#include "framework/app/LinkCommands.h"

#include "framework/app/FrameworkHelpers.h"
#include "framework/app/GameApp.h"
#include "framework/ui/HtmlView.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <utility>

CLinkCommand::CLinkCommand(std::string url, CGameHtmlCtrl* view)
    : m_strUrl(std::move(url)), m_pView(view) {}

CLinkCommand::~CLinkCommand() = default;

// Only the address is lowered before comparing, so the prefix must be given in lower case.
bool CLinkCommand::HasPrefix(const char* prefix) const {
    const std::size_t n = std::strlen(prefix);
    if (m_strUrl.size() < n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(m_strUrl[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

bool CLinkCommand::IsOldScheme() const {
    return HasPrefix("vqrold:");
}

bool CLinkCommand::IsNewScheme() const {
    return HasPrefix("vqrnew:");
}

bool CLinkCommand::IsBlank() const {
    // Equal length plus the prefix match compares the whole address, so "about:blank#a" does not
    // count.
    return m_strUrl.size() == std::strlen("about:blank") && HasPrefix("about:blank");
}

bool CLinkCommand::IsHttp() const {
    return HasPrefix("http:");
}

bool CLinkCommand::IsAppScheme() const {
    return HasPrefix("vqrapp:");
}

void CLinkCommand::Release(krel::WParam wParam, krel::LParam) {
    delete reinterpret_cast<CLinkCommand*>(wParam);
}

bool CLinkCommand::Claim() {
    if (!IsOldScheme() && !IsNewScheme()) {
        return false;
    }
    // The target is read before the post, because this command may already be freed when the post
    // returns. A caller that gets true must not touch it again, and it must have been made with
    // new, since Release deletes it.
    const krel::MessageTarget to = m_pView != nullptr ? m_pView->GetTarget() : krel::kNoTarget;
    // From here the message owns this command, also when the post is refused.
    krel::PostMessageTo(to, WM_LINK_COMMAND, reinterpret_cast<krel::WParam>(this), 0, &Release);
    return true;
}

std::string CLinkCommand::GetHttpUrl() const {
    const std::size_t colon = m_strUrl.find(':');
    if (colon == std::string::npos) {
        return "http";
    }
    return "http" + m_strUrl.substr(colon);
}

void CLinkCommand::Run() {
    const std::string address = GetHttpUrl();
    CGameApp* app = GetGameApp();
    if (app == nullptr) {
        return;
    }
    if (IsNewScheme()) {
        app->OpenUrl(address.c_str(), true);
    } else if (IsOldScheme() && m_pView != nullptr) {
        const std::string signedUrl = app->MakeSignedUrl(address.c_str(), true);
        m_pView->NavigatePost(signedUrl.c_str());
    }
}

void InstallWhiteListSignFilter(const std::string& whiteListFile) {
    // The hall folder may become known only later: the default file is found at
    // each check.
    CGameApp::SetSignedHostFilter([whiteListFile](const std::string& url) {
        const std::string file = whiteListFile.empty() ? GetAdvertDomainFile() : whiteListFile;
        return CFixHtmlView::IsUrlAllowedBy(url, file);
    });
}
