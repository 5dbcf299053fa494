/*
 * Maps Song and Kai face names to two fixed font families and builds QFonts from them. MapFontFace
 * translates names for callers that ask, while InstallFontSubstitutes registers the same pairs
 * with Qt for fonts created by name, so both lists must stay in step.
 */
#include "platform/qt/Fonts.h"

#include <cstdlib>

namespace krel {

namespace {
const char* const kSongFamily = "WenQuanYi Micro Hei";
const char* const kKaiFamily = "AR PL UKai CN";
} // namespace

QString MapFontFace(const std::string& face) {
    if (face == "宋体" || face == "新宋体" || face == "SimSun")
        return QString::fromLatin1(kSongFamily);
    if (face == "楷体_GB2312" || face == "楷体" || face == "KaiTi")
        return QString::fromLatin1(kKaiFamily);
    return QString::fromStdString(face);
}

void InstallFontSubstitutes() {
    for (const char* face : {"宋体", "新宋体", "SimSun"})
        QFont::insertSubstitution(QString::fromUtf8(face), QString::fromLatin1(kSongFamily));
    for (const char* face : {"楷体_GB2312", "楷体", "KaiTi"})
        QFont::insertSubstitution(QString::fromUtf8(face), QString::fromLatin1(kKaiFamily));
}

QFont MakeLogicalFont(const std::string& face, int height, int weight, bool italic,
                      bool underline) {
    QFont font(MapFontFace(face));
    // Heights of -12 and 12 both give 12 pixels; 0 keeps Qt's default size.
    if (height != 0)
        font.setPixelSize(std::abs(height));
    font.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    font.setUnderline(underline);
    return font;
}

} // namespace krel
