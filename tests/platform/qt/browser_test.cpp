/*
 * Checks which addresses are accepted for opening in a browser, with a recording launcher in place
 * of a real one. An accepted address must reach the launcher once and unchanged, and a refused one
 * not at all.
 */
#include "platform/qt/Browser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace krel;

TEST(Browser, OnlyWebAddressesReachTheLauncher) {
    std::vector<std::string> launched;
    SetBrowserLauncher([&](const std::string& url) {
        launched.push_back(url);
        return true;
    });
    struct Case {
        const char* url;
        bool accepted;
    };
    const Case cases[] = {
        {"http://a.test/p?x=1", true},
        {"HTTPS://A.test/", true},
        {"https://h.test:8080/x#y", true},
        {"file:///etc/passwd", false},
        {"/usr/share/applications/x.desktop", false},
        {"javascript:alert(1)", false},
        {"ftp://h.test/", false},
        {"http:///x", false},
        {"http://", false},
        {"", false},
        {"www.x.com", false},
        {"http://a.test/x;rm$(id)&y='z'", true}, // one argument: nothing runs it
        {"http://a b.test/", false},
        {"http://a.test/\nfile:///x", false},
        {"-http://a.test/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsWebAddress(c.url), c.accepted) << c.url;
        launched.clear();
        EXPECT_EQ(OpenInBrowser(c.url), c.accepted) << c.url;
        // Asserted rather than expected, because launched[0] below needs an element.
        ASSERT_EQ(launched.size(), c.accepted ? 1u : 0u) << c.url;
        if (c.accepted) {
            EXPECT_EQ(launched[0], c.url);
        }
    }
    // The launcher's own failure is passed back, even for an accepted address.
    SetBrowserLauncher([](const std::string&) { return false; });
    EXPECT_FALSE(OpenInBrowser("http://a.test/"));
    // Leaves no test launcher in place for later tests in the same process.
    SetBrowserLauncher(nullptr);
}
