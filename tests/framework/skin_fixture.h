/*
 * Builds throwaway skin folders on disk and offers a library that logs its calls. TempFolder owns
 * a directory for as long as the object lives, and the two writers fill it, making missing parent
 * folders on the way.
 */
#pragma once
// Temporary skin trees for the skin tests.

#include "framework/ui/SkinLibrary.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdlib>
#include <string>

namespace skintest {

inline std::string MakeTempFolder() {
    // A writable array, because mkdtemp overwrites the X characters with the name it picks. On
    // failure it returns null and the result is an empty string.
    char pattern[] = "/tmp/krel-skin-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? std::string(made) + "/" : std::string();
}

struct TempFolder {
    std::string path = MakeTempFolder();
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

inline void WriteFile(const std::string& path, const std::string& text) {
    QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text.data(), static_cast<qint64>(text.size()));
}

inline void WritePicture(const std::string& path, int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
    image.save(QString::fromStdString(path), "PNG");
}

// A skin library that records the calls of the skin manager.
class RecordingSkinLibrary : public CSkinLibrary {
public:
    int LoadSkin(const std::string& skinIni, int flag) override {
        // Logged before the call is passed on, so a load that fails is counted too.
        loads.push_back(skinIni);
        return CSkinLibrary::LoadSkin(skinIni, flag);
    }
    void UnloadSkin() override {
        ++unloads;
        CSkinLibrary::UnloadSkin();
    }
    std::vector<std::string> loads;
    int unloads = 0;
};

} // namespace skintest
