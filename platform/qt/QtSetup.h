#pragma once
// What must happen around the Qt application object: high-DPI scaling off
// (the program scales by itself) before it is built, font substitutes after.

namespace krel {

// Call before constructing the QApplication.
void PrepareQtEnvironment();
// Call once the QApplication exists.
void InitQtPlatform();

} // namespace krel
