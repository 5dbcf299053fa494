/*
 * Neutralises Qt's scaling settings before the application object is built and installs the font
 * substitutes afterwards.
 */
#include "platform/qt/QtSetup.h"

#include "platform/qt/Fonts.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QtGlobal>

namespace krel {

void PrepareQtEnvironment() {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", QByteArray("0"));
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    // Floor rounds a fractional factor down, so 1.75 becomes 1.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Floor);
}

void InitQtPlatform() {
    InstallFontSubstitutes();
}

} // namespace krel
