/*
 * Turns a skin folder into colours and pictures and paints windows and buttons with them. Reading
 * a skin.ini sets the colours and indexes the folder's images by lower-case name; a picture is
 * decoded when first asked for and then kept until the next load or unload. Controls are painted
 * through one shared event filter, which asks the current library to draw and lets the control
 * paint itself when the library answers false. Settings for single windows and controls are stored
 * on them as dynamic properties, so they disappear with the widget and need no clean-up here.
 */
#include "framework/ui/SkinLibrary.h"

#include "framework/app/FrameworkHelpers.h"
#include "platform/core/Paths.h"
#include "platform/core/Profile.h"
#include "platform/qt/Drawing.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QPushButton>

#include <algorithm>
#include <cctype>

namespace {

// Starting value of the frame and dialog colours, the fallback when skin.ini does not give them,
// and what unloading returns to.
const krel::ColorRef kFace = krel::Rgb(212, 208, 200);
const char* const kNoDrawText = "krelSkinNoDrawText";
const char* const kEraseDialog = "krelSkinEraseDialog";
const char* const kBackground = "krelSkinBackground";
const char* const kOption = "krelSkinOption";

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values other than EOF, which a plain char above 127 can be. File names and requested
// names both pass through here, so their keys agree.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const char* const kSkinned = "krelSkinControl";
const char* const kButtonPictureName = "krelSkinButtonPicture";
constexpr int kCorner = 4;

// Not owned: SetSkinLibrary stores the pointer without deleting the previous one, so an installed
// library must outlive its use here.
CSkinLibrary* g_library = nullptr;

// Paints the skinned controls and repaints them when the pointer comes and goes.
class SkinControlFilter : public QObject {
public:
    // Returning true for a paint event stops it, so the control's own paintEvent does not run;
    // false lets the control draw its normal look.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* control = qobject_cast<QAbstractButton*>(watched);
        if (control == nullptr)
            return false;
        switch (event->type()) {
        case QEvent::Paint: {
            QPainter painter(control);
            // Looked up at each paint, so a library installed later also paints controls that were
            // skinned before.
            CSkinLibrary& library = GetSkinLibrary();
            const bool done = qobject_cast<QCheckBox*>(control) != nullptr
                                  ? library.PaintCheckBox(painter, *control)
                                  : library.PaintButton(painter, *control);
            // The local painter ends as this block is left, before the control's own paintEvent
            // can open another painter on the same widget.
            return done;
        }
        case QEvent::Enter:
        case QEvent::Leave:
            // update() merely schedules a paint; that later paint reads the hover state afresh
            // through StateOf. The event itself goes on to the control.
            control->update();
            return false;
        default:
            return false;
        }
    }
};

// One filter without state serves all skinned controls and is never deleted. Qt requires a filter
// to live in the same thread as the objects it watches, so the first call belongs in the GUI
// thread.
SkinControlFilter& Filter() {
    static SkinControlFilter* filter = new SkinControlFilter;
    return *filter;
}

// Draws `cell` over `rect` keeping its corners, stretching the edges and middle.
void DrawNineSlice(QPainter& painter, const QImage& cell, const QRect& rect) {
    // The corner shrinks to half of the smallest side, so opposite corners cannot overlap. A
    // target 5 pixels wide gets corners of at most 2, leaving 1 pixel for the middle.
    const int c = std::min(
        {kCorner, cell.width() / 2, cell.height() / 2, rect.width() / 2, rect.height() / 2});
    const int sw = cell.width(), sh = cell.height();
    const int dw = rect.width(), dh = rect.height();
    // Cut positions in the source and the target. A cell 20 wide drawn over 100 pixels at left 0
    // with c = 4 is cut at 0, 4, 16, 20 and placed at 0, 4, 96, 100: the corners keep their size
    // while the middle 12 pixels stretch to 92.
    const int xs[4] = {0, c, sw - c, sw};
    const int ys[4] = {0, c, sh - c, sh};
    const int xd[4] = {rect.left(), rect.left() + c, rect.left() + dw - c, rect.left() + dw};
    const int yd[4] = {rect.top(), rect.top() + c, rect.top() + dh - c, rect.top() + dh};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            const QRect from(xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]);
            const QRect to(xd[i], yd[j], xd[i + 1] - xd[i], yd[j + 1] - yd[j]);
            // Middle strips are empty when the corners use up the whole side, and with c = 0 the
            // corner pieces are empty.
            if (from.isEmpty() || to.isEmpty())
                continue;
            painter.drawImage(to, cell, from);
        }
    }
}

// The mnemonic mark is taken out because the captions are drawn without Qt::TextShowMnemonic,
// which would show it as a character: "&Save" becomes "Save".
QString Caption(const QAbstractButton& control) {
    QString text = control.text();
    text.remove(QLatin1Char('&'));
    return text;
}

// A window's background picture as a property: two are the same when they hold the same
// picture, so replacing one never compares their pixels.
struct BackgroundPicture {
    QImage image;
    bool operator==(const BackgroundPicture& other) const {
        // Copies of a QImage share the cache key until one of them is changed, and null images all
        // have key 0, so two empty backgrounds compare equal.
        return image.cacheKey() == other.image.cacheKey();
    }
};

} // namespace

CSkinLibrary::CSkinLibrary()
    : m_frameColor(kFace), m_dialogColor(kFace), m_textColor(0),
      m_lineColor(krel::Rgb(128, 128, 128)) {}

CSkinLibrary::~CSkinLibrary() = default;

// Members change only after the file has loaded into a local object, so a failed read leaves the
// previous skin complete and in use.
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
    // Both maps belong to the previous folder. A cached picture left here would be served under
    // the same name in the new skin.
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
            // The first file to claim a key keeps it. With Button.bmp and button.png both keys are
            // "button"; the png pass runs first, so the bmp is passed over.
            const std::string key = Lower(info.completeBaseName().toStdString());
            // No separator is added between folder and entry, so m_folder has to end with one.
            if (!m_files.count(key))
                m_files[key] = m_folder + entry.toStdString();
        }
    }
    m_loaded = true;
    return true;
}

// On failure the frames are not touched and keep the look they have.
int CSkinLibrary::LoadSkin(const std::string& skinIni, int /*flag*/) {
    if (!ReadSkin(skinIni))
        return 0;
    ApplyToFrames();
    return 1;
}

// The list of attached frames is kept, so a skin loaded later still reaches them.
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

// No unload is needed first, since a successful read replaces the colours, the index and the
// cache.
int CSkinLibrary::SwitchSkin(const std::string& skinIni, int flag) {
    return LoadSkin(skinIni, flag);
}

void CSkinLibrary::AttachFrame(QWidget* frame, int /*resourceId*/) {
    if (!frame)
        return;
    // Held as a QPointer, which turns null when the frame is destroyed, so frames need not be
    // detached. Attaching works before a skin is loaded too; the frame then gets the current frame
    // colour.
    m_frames.emplace_back(frame);
    ApplyToFrames();
}

void CSkinLibrary::ApplyToFrames() {
    for (auto it = m_frames.begin(); it != m_frames.end();) {
        if (!*it) {
            // erase returns the next element, hence the continue that skips the increment below.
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
        // Makes Qt fill the widget with the palette's Window brush before its paint event, which a
        // child widget does not do by default.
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

// Gives a null image when no skin is loaded or the name is unknown. The result shares its pixels
// with the cache, but QImage copies on write, so a caller that draws into it leaves the cached
// picture unchanged.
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
    // Callers get RGB32 or ARGB32 whatever the file holds; an 8-bit palette picture without
    // transparency, for instance, becomes RGB32.
    if (!image.isNull() && image.format() != QImage::Format_ARGB32 &&
        image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                              : QImage::Format_RGB32);
    // A failed read is cached as a null image as well, so a broken file is not opened again at
    // each paint.
    m_cache[key] = image;
    return image;
}

// Either output pointer may be null. For a null bitmap the outputs are left as they were.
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

// ---- skinned controls ----

void CSkinLibrary::SkinControl(QAbstractButton* control) {
    // The property marks the control as skinned, so a second call does nothing, and it is what
    // IsSkinned reports.
    if (control == nullptr || control->property(kSkinned).toBool())
        return;
    control->setProperty(kSkinned, true);
    control->installEventFilter(&Filter());
    control->update();
}

void CSkinLibrary::SkinChildren(QWidget* window) {
    if (window == nullptr)
        return;
    // findChildren searches the whole tree below the window, not just its direct children.
    // Controls created after this call are not covered.
    for (QAbstractButton* control : window->findChildren<QAbstractButton*>()) {
        // Owner-drawn buttons (the panes' icon buttons) keep their own look.
        if (control->metaObject() == &QPushButton::staticMetaObject ||
            control->metaObject() == &QCheckBox::staticMetaObject)
            SkinControl(control);
    }
}

void CSkinLibrary::SetButtonPicture(QAbstractButton* button, const std::string& name) {
    if (button != nullptr)
        button->setProperty(kButtonPictureName, QString::fromStdString(name));
}

std::string CSkinLibrary::ButtonPictureOf(const QAbstractButton* button) {
    return button != nullptr ? button->property(kButtonPictureName).toString().toStdString()
                             : std::string();
}

bool CSkinLibrary::IsSkinned(const QAbstractButton* control) {
    return control != nullptr && control->property(kSkinned).toBool();
}

// The order of the tests sets the priority: disabled wins over pressed, and pressed over hot,
// since a pressed button normally has the pointer on it too.
int CSkinLibrary::StateOf(const QAbstractButton& control) {
    if (!control.isEnabled())
        return kStateDisabled;
    if (control.isDown())
        return kStatePressed;
    if (control.underMouse())
        return kStateHot;
    return kStateNormal;
}

QImage CSkinLibrary::StateCell(const QImage& picture, int state) {
    // Integer division drops leftover columns at the right: a picture 83 wide has cells of 20, and
    // state 2 starts at x = 40. Below 4 pixels a cell would have no width, so the result is null.
    const int w = picture.width() / 4;
    if (w <= 0 || state < 0 || state > 3)
        return QImage();
    return picture.copy(w * state, 0, w, picture.height());
}

bool CSkinLibrary::PaintButton(QPainter& painter, const QAbstractButton& button) {
    std::string own = ButtonPictureOf(&button);
    QImage picture = own.empty() ? QImage() : GetBitmapRes(own);
    // Four pixels is the least width that gives StateCell a non-empty cell; a missing picture has
    // width 0 and lands here too. Clearing the name also selects the nine-part drawing below.
    if (picture.width() < 4) {
        own.clear(); // a skin without the button's own picture: the generic one
        picture = GetBitmapRes("Button");
    }
    // Nothing has been drawn yet, so on false the control paints itself on an untouched area.
    if (picture.width() < 4)
        return false;
    const int state = StateOf(button);
    const QImage cell = StateCell(picture, state);
    const QRect area = button.rect();
    if (!own.empty()) {
        painter.drawImage(area, cell);
    } else {
        DrawNineSlice(painter, cell, area);
    }
    const QString caption = Caption(button);
    if (!caption.isEmpty()) {
        painter.setFont(button.font());
        painter.setPen(krel::ToQColor(state == kStateDisabled ? m_lineColor : m_textColor));
        // The caption moves one pixel right and down while pressed, to follow the pushed look.
        const QRect text = state == kStatePressed ? area.translated(1, 1) : area;
        painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, caption);
    }
    return true;
}

bool CSkinLibrary::PaintCheckBox(QPainter& painter, const QAbstractButton& box) {
    const QImage picture = GetBitmapRes("CheckBox");
    // Cells are square, so the picture's height is also the cell's width; a picture too narrow for
    // four of them is refused before anything is drawn.
    const int side = picture.height();
    if (side <= 0 || picture.width() < 4 * side)
        return false;
    const bool disabled = !box.isEnabled();
    // Checked adds 1 and disabled adds 2, so a checked, disabled box uses cell 3; with a picture
    // 13 high that cell starts at x = 39.
    const int cell = (box.isChecked() ? 1 : 0) + (disabled ? 2 : 0);
    const int top = (box.height() - side) / 2;
    painter.drawImage(QPoint(0, top), picture, QRect(cell * side, 0, side, side));
    const QString caption = Caption(box);
    if (!caption.isEmpty()) {
        painter.setFont(box.font());
        painter.setPen(krel::ToQColor(disabled ? m_lineColor : m_textColor));
        // The text begins 4 pixels after the cell. With side 13 and a box 100 wide it starts at 17
        // and has 83 pixels; the max keeps the width from going negative in a very narrow box.
        painter.drawText(QRect(side + 4, 0, std::max(0, box.width() - side - 4), box.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
    }
    return true;
}

bool CSkinLibrary::IsNoDrawText(const QWidget* window) {
    return window && window->property(kNoDrawText).toBool();
}

bool CSkinLibrary::ErasesDialogBackground(const QWidget* window) {
    return window && window->property(kEraseDialog).toBool();
}

// A window without the property yields a default BackgroundPicture, and so a null image.
QImage CSkinLibrary::BackgroundOf(const QWidget* window) {
    return window ? window->property(kBackground).value<BackgroundPicture>().image : QImage();
}

// An option that was never set reads as 0, the same as one set to 0.
int CSkinLibrary::WindowOption(const QWidget* window) {
    return window ? window->property(kOption).toInt() : 0;
}

// The built-in library is created on the first call and never destroyed, so references to it stay
// valid until the process ends.
CSkinLibrary& GetSkinLibrary() {
    static CSkinLibrary* builtIn = new CSkinLibrary;
    return g_library ? *g_library : *builtIn;
}

// Nothing is carried over: the loaded skin, the cache and the attached frames stay with the
// library they were given to.
void SetSkinLibrary(CSkinLibrary* library) {
    g_library = library;
}
