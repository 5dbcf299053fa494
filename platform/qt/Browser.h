#pragma once
// Opens web pages in the desktop's browser. Only http and https addresses
// with a host are accepted, and the browser is started with an argument
// vector, never through a shell.

#include <functional>
#include <string>

namespace krel {

// True for an http:// or https:// address that names a host.
bool IsWebAddress(const std::string& url);

// Starts the browser with an accepted address; returns whether it started.
using BrowserLauncher = std::function<bool(const std::string& url)>;
// Replaces the launcher (tests record the calls); an empty one restores the
// default, which runs "xdg-open <url>" detached.
void SetBrowserLauncher(BrowserLauncher launcher);

// Opens the address when IsWebAddress accepts it; false otherwise or when the
// launcher fails.
bool OpenInBrowser(const std::string& url);

} // namespace krel
