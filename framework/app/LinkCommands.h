// The client's own link schemes that an HTML page may use: "vqrold:" reloads
// the page's view with a signed address, "vqrnew:" opens the browser with one.
// A view makes a command for each navigation; a claimed command travels to the
// view as WM_LINK_COMMAND and runs there.
#pragma once

#include "platform/core/MessageCore.h"

#include <cstdint>
#include <string>

class CGameHtmlCtrl;

// wParam = the CLinkCommand*, owned by the message.
inline constexpr std::uint32_t WM_LINK_COMMAND = 0x85B9;

class CLinkCommand {
public:
    CLinkCommand(std::string url, CGameHtmlCtrl* view);
    CLinkCommand(const CLinkCommand&) = delete;
    CLinkCommand& operator=(const CLinkCommand&) = delete;

    // Operations in their order.
    virtual ~CLinkCommand();
    virtual bool IsOldScheme() const; // "vqrold:", any case
    virtual bool IsNewScheme() const; // "vqrnew:", any case
    virtual bool IsBlank() const;     // "about:blank", any case
    virtual bool IsHttp() const;      // "http:", any case
    virtual bool IsAppScheme() const; // "vqrapp:", any case
    // For the two own schemes: posts WM_LINK_COMMAND with this command to the
    // view and answers true; the message owns the command from then on (a post
    // that is refused frees it). False for any other address.
    virtual bool Claim();
    // Carries the command out (on the view's thread).
    virtual void Run();
    // "http" followed by the address from its first ':'; "http" without one.
    virtual std::string GetHttpUrl() const;

    const std::string& GetUrl() const { return m_strUrl; }
    CGameHtmlCtrl* GetView() const { return m_pView; }

    // Frees a command that a WM_LINK_COMMAND still owns.
    static void Release(krel::WParam wParam, krel::LParam lParam);

private:
    bool HasPrefix(const char* prefix) const;

    std::string m_strUrl;
    CGameHtmlCtrl* m_pView;
};

// Lets CGameApp::MakeSignedUrl sign only addresses whose host the white-list
// file allows (the hall's advert domain file unless a path is given). Until it
// is called no address is signed.
void InstallWhiteListSignFilter(const std::string& whiteListFile = std::string());
