/*
 * Opens web addresses in the desktop's browser through a replaceable launcher. OpenInBrowser
 * checks the string with IsWebAddress, then hands it to the installed launcher or, if none is set,
 * to DefaultLaunch.
 */
#include "platform/qt/Browser.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <mutex>

namespace krel {

namespace {

std::mutex g_mutex;
BrowserLauncher g_launcher;

bool DefaultLaunch(const std::string& url) {
    // The address is one argument of its own; no shell sees it.
    return QProcess::startDetached(QStringLiteral("xdg-open"),
                                   QStringList{QString::fromStdString(url)});
}

} // namespace

bool IsWebAddress(const std::string& url) {
    // The length 5 keeps the embedded NUL and the space after it in the set.
    if (url.empty() || url.find_first_of(std::string("\r\n\t\0 ", 5)) != std::string::npos)
        return false;
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return !parsed.host().isEmpty();
}

void SetBrowserLauncher(BrowserLauncher launcher) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_launcher = std::move(launcher);
}

bool OpenInBrowser(const std::string& url) {
    if (!IsWebAddress(url))
        return false;
    // Copied under the lock and called outside it, so a launcher may itself call
    // SetBrowserLauncher without deadlocking.
    BrowserLauncher launcher;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        launcher = g_launcher;
    }
    return launcher ? launcher(url) : DefaultLaunch(url);
}

} // namespace krel
