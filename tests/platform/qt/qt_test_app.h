#pragma once
// A QApplication for tests, created once per test program on first use, with
// the platform's set-up (no high-DPI scaling, font substitutes).

#include "platform/qt/QtSetup.h"

#include <QApplication>

#include <cstdlib>

namespace krel::test {

inline QApplication& EnsureQtApp() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *app;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    PrepareQtEnvironment();
    static int argc = 1;
    static char name[] = "krel-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    InitQtPlatform();
    return *app;
}

} // namespace krel::test
