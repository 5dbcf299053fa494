#pragma once
// The primary screen's size and dots per inch, overridable so tests can run
// as a large and as a small screen.

#include <QRect>

#include <optional>

namespace krel {

struct ScreenInfo {
    int width = 1024;
    int height = 768;
    int dpiX = 96;
    int dpiY = 96;
    // The work area (screen less panels); the whole screen when unknown.
    QRect workArea;
};

// The override when one is set, else the primary screen (logical DPI).
ScreenInfo GetScreenInfo();
// Sets (or with std::nullopt clears) the override.
void SetScreenOverride(std::optional<ScreenInfo> info);

} // namespace krel
