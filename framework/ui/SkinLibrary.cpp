#include "framework/ui/SkinLibrary.h"

#include "framework/app/FrameworkHelpers.h"
#include "platform/core/Paths.h"
#include "platform/core/Profile.h"
#include "platform/qt/Drawing.h"

#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QPalette>

#include <cctype>

namespace {

const krel::ColorRef kFace = krel::Rgb(212, 208, 200);
const char* const kNoDrawText = "krelSkinNoDrawText";
const char* const kEraseDialog = "krelSkinEraseDialog";
const char* const kBackground = "krelSkinBackground";
const char* const kOption = "krelSkinOption";

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

CSkinLibrary* g_library = nullptr;

} // namespace

CSkinLibrary::CSkinLibrary()
    : m_frameColor(kFace), m_dialogColor(kFace), m_textColor(0),
      m_lineColor(krel::Rgb(128, 128, 128)) {}

CSkinLibrary::~CSkinLibrary() = default;

bool CSkinLibrary::ReadSkin(const std::string& skinIni) {
    const std::string path = krel::NativePath(skinIni);
    if (!krel::FileExists(path))
        return false;
    krel::ProfileFile ini;
    if (!ini.Load(path))
        return false;
    m_path = path;
    m_folder = krel::FolderOf(path);
    m_frameColor = ParseRGB(ini.GetString("SkinLibrary", "FrameColor", "", 258).c_str(), kFace);
    m_dialogColor = ParseRGB(ini.GetString("SkinLibrary", "DialogColor", "", 258).c_str(), kFace);
    m_textColor = ParseRGB(ini.GetString("SkinLibrary", "TextColor", "", 258).c_str(), 0);
    m_lineColor = ParseRGB(ini.GetString("SkinLibrary", "LineColor", "", 258).c_str(),
                           krel::Rgb(128, 128, 128));
    m_files.clear();
    m_cache.clear();
    const QDir dir(QString::fromStdString(m_folder));
    const QStringList entries =
        dir.entryList(QStringList{QStringLiteral("*.png"), QStringLiteral("*.bmp")},
                      QDir::Files | QDir::Readable, QDir::Name);
    // PNG first, then BMP; an exact spelling is kept over another case.
    for (const QString& suffix : {QStringLiteral("png"), QStringLiteral("bmp")}) {
        for (const QString& entry : entries) {
            const QFileInfo info(entry);
            if (info.suffix().toLower() != suffix)
                continue;
            const std::string key = Lower(info.completeBaseName().toStdString());
            if (!m_files.count(key))
                m_files[key] = m_folder + entry.toStdString();
        }
    }
    m_loaded = true;
    return true;
}

int CSkinLibrary::LoadSkin(const std::string& skinIni, int /*flag*/) {
    if (!ReadSkin(skinIni))
        return 0;
    ApplyToFrames();
    return 1;
}

void CSkinLibrary::UnloadSkin() {
    if (!m_loaded)
        return;
    m_loaded = false;
    m_path.clear();
    m_folder.clear();
    m_files.clear();
    m_cache.clear();
    m_frameColor = kFace;
    m_dialogColor = kFace;
    m_textColor = 0;
    m_lineColor = krel::Rgb(128, 128, 128);
}

int CSkinLibrary::SwitchSkin(const std::string& skinIni, int flag) {
    return LoadSkin(skinIni, flag);
}

void CSkinLibrary::AttachFrame(QWidget* frame, int /*resourceId*/) {
    if (!frame)
        return;
    m_frames.emplace_back(frame);
    ApplyToFrames();
}

void CSkinLibrary::ApplyToFrames() {
    for (auto it = m_frames.begin(); it != m_frames.end();) {
        if (!*it) {
            it = m_frames.erase(it);
            continue;
        }
        QWidget* frame = *it;
        QPalette palette = frame->palette();
        const QImage picture = GetBitmapRes("FrameBK");
        if (!picture.isNull())
            palette.setBrush(QPalette::Window, QBrush(picture));
        else
            palette.setColor(QPalette::Window, krel::ToQColor(m_frameColor));
        frame->setPalette(palette);
        frame->setAutoFillBackground(true);
        frame->update();
        ++it;
    }
}

void CSkinLibrary::PrepareHide(QWidget*) {}

void CSkinLibrary::SetWindowOption(QWidget* window, int flag) {
    if (window)
        window->setProperty(kOption, flag);
}

krel::ColorRef CSkinLibrary::GetSkinColor(int index) const {
    return index == 2 ? m_lineColor : m_textColor;
}

QImage CSkinLibrary::GetBitmapRes(const std::string& name) {
    if (!m_loaded || name.empty())
        return QImage();
    const std::string key = Lower(name);
    if (auto cached = m_cache.find(key); cached != m_cache.end())
        return cached->second;
    auto file = m_files.find(key);
    if (file == m_files.end())
        return QImage();
    QImageReader reader(QString::fromStdString(file->second));
    QImage image = reader.read();
    if (!image.isNull() && image.format() != QImage::Format_ARGB32 &&
        image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                              : QImage::Format_RGB32);
    m_cache[key] = image;
    return image;
}

bool CSkinLibrary::GetBitmapSize(const QImage& bitmap, int* width, int* height) const {
    if (bitmap.isNull())
        return false;
    if (width)
        *width = bitmap.width();
    if (height)
        *height = bitmap.height();
    return true;
}

QRegion CSkinLibrary::CreateRgnFromFile(const QImage& bitmap, krel::ColorRef key) const {
    return krel::RegionFromKeyColor(bitmap, key);
}

void CSkinLibrary::SetNoDrawText(QWidget* window, int on) {
    if (window)
        window->setProperty(kNoDrawText, on != 0);
}

namespace {

// A window's background picture as a property: two are the same when they hold the same
// picture, so replacing one never compares their pixels.
struct BackgroundPicture {
    QImage image;
    bool operator==(const BackgroundPicture& other) const {
        return image.cacheKey() == other.image.cacheKey();
    }
};

} // namespace

void CSkinLibrary::SetBackgroundDC(QWidget* window, const QImage& background) {
    if (window)
        window->setProperty(kBackground, QVariant::fromValue(BackgroundPicture{background}));
}

void CSkinLibrary::SetDialogEraseBkgnd(QWidget* dialog, int on) {
    if (dialog)
        dialog->setProperty(kEraseDialog, on != 0);
}

void CSkinLibrary::PaintFrameBackground(QPainter& painter, const QRect& rect) {
    const QImage picture = GetBitmapRes("FrameBK");
    TileBitmap(painter, rect, picture.isNull() ? nullptr : &picture, m_frameColor);
}

void CSkinLibrary::PaintDialogBackground(QPainter& painter, const QRect& rect) {
    const QImage picture = GetBitmapRes("DialogBK");
    TileBitmap(painter, rect, picture.isNull() ? nullptr : &picture, m_dialogColor);
}

bool CSkinLibrary::IsNoDrawText(const QWidget* window) {
    return window && window->property(kNoDrawText).toBool();
}

bool CSkinLibrary::ErasesDialogBackground(const QWidget* window) {
    return window && window->property(kEraseDialog).toBool();
}

QImage CSkinLibrary::BackgroundOf(const QWidget* window) {
    return window ? window->property(kBackground).value<BackgroundPicture>().image : QImage();
}

int CSkinLibrary::WindowOption(const QWidget* window) {
    return window ? window->property(kOption).toInt() : 0;
}

CSkinLibrary& GetSkinLibrary() {
    static CSkinLibrary* builtIn = new CSkinLibrary;
    return g_library ? *g_library : *builtIn;
}

void SetSkinLibrary(CSkinLibrary* library) {
    g_library = library;
}
