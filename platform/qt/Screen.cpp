/*
 * Reports the screen from the override if one is set, else from Qt's primary screen, else from the
 * defaults of ScreenInfo.
 */
#include "platform/qt/Screen.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace krel {

namespace {
std::optional<ScreenInfo> g_override;
}

ScreenInfo GetScreenInfo() {
    ScreenInfo info;
    if (g_override) {
        info = *g_override;
    } else if (QGuiApplication::instance() && QGuiApplication::primaryScreen()) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        info.width = screen->geometry().width();
        info.height = screen->geometry().height();
        // Rounds to the nearest whole number, so 95.6 gives 96 where a plain cast would give 95.
        info.dpiX = static_cast<int>(std::lround(screen->logicalDotsPerInchX()));
        info.dpiY = static_cast<int>(std::lround(screen->logicalDotsPerInchY()));
        info.workArea = screen->availableGeometry();
    }
    // Also covers an override without a work area.
    if (info.workArea.isEmpty())
        info.workArea = QRect(0, 0, info.width, info.height);
    return info;
}

void SetScreenOverride(std::optional<ScreenInfo> info) {
    g_override = std::move(info);
}

} // namespace krel
