#pragma once
// The CJK faces that the templates and panes name, mapped to installed fonts:
// 宋体 (Song) to WenQuanYi Micro Hei, 楷体_GB2312 (Kai) to AR PL UKai CN.

#include <QFont>
#include <QString>

#include <string>

namespace krel {

// The installed family that stands for a face name (UTF-8); other names pass.
QString MapFontFace(const std::string& face);

// Registers the substitutions with Qt so QFont("宋体") finds the mapped font.
void InstallFontSubstitutes();

// A font in the platform's logical-font terms: height < 0 is a pixel size
// (character height), > 0 a cell height; weight 700 and above is bold.
QFont MakeLogicalFont(const std::string& face, int height, int weight = 400, bool italic = false,
                      bool underline = false);

} // namespace krel
