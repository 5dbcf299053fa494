#pragma once
// Dialog units of the resource templates, converted to pixels with the base
// units of the template's font as the desktop platform computes them at 96
// dots per inch: "System" gives 8 x 16, 宋体 9 gives 6 x 12.

#include <QRect>

#include <string>

namespace krel {

struct DialogBaseUnits {
    int cx; // average character width in pixels (4 horizontal dialog units)
    int cy; // character height in pixels (8 vertical dialog units)
};

// a * b / c rounded half away from zero, as the platform's MulDiv; 0 when c is 0.
int MulDiv(int a, int b, int c);

// Base units of a template font given by face name (UTF-8) and point size.
// The two faces of the templates have fixed values; others are measured.
DialogBaseUnits BaseUnitsForFont(const std::string& face, int pointSize);

int DluToPixelsX(int dlu, const DialogBaseUnits& units);
int DluToPixelsY(int dlu, const DialogBaseUnits& units);
// Converts a template rectangle (x, y, cx, cy in dialog units).
QRect DluRectToPixels(int x, int y, int cx, int cy, const DialogBaseUnits& units);

} // namespace krel
