#pragma once
// The skin library: loads a skin folder's skin.ini, serves the skin's named
// bitmaps, switches skins, and skins the frame and the dialogs.
//
// A named bitmap "<name>" is the file "<name>.png" (else "<name>.bmp") in the
// folder of the loaded skin.ini, the name matched ignoring case. The library's
// own colours come from the section "SkinLibrary" of skin.ini, written as
// "r g b": FrameColor (the frame's background, default 212 208 200),
// DialogColor (dialog backgrounds, default 212 208 200), TextColor (default
// 0 0 0) and LineColor (the colour of index 2, default 128 128 128). Optional
// pictures "FrameBK" and "DialogBK" are tiled over those backgrounds.
// A skin folder is outside input: bitmaps that fail to load are absent.
//
// Controls handed to SkinControl are painted by the library from then on:
// a push button from the picture "Button" (four states side by side: normal,
// under the pointer, pressed, disabled; stretched with fixed 4-pixel corners)
// with its caption in the skin's text colour, or from a picture of its own
// (SetButtonPicture, the four states drawn to the button's size); a check
// box from "CheckBox" (four square cells: unchecked, checked, and both
// disabled) with its text. Without the picture the control paints itself.

#include "platform/qt/Color.h"

#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

class QAbstractButton;
class QPainter;

class CSkinLibrary {
public:
    CSkinLibrary();
    virtual ~CSkinLibrary();
    CSkinLibrary(const CSkinLibrary&) = delete;
    CSkinLibrary& operator=(const CSkinLibrary&) = delete;

    // Loads the skin of that skin.ini; 1 on success, 0 when it cannot be read.
    virtual int LoadSkin(const std::string& skinIni, int flag);
    // Forgets the loaded skin; nothing when none is loaded.
    virtual void UnloadSkin();
    // Replaces the loaded skin; the bitmaps now come from the new one.
    virtual int SwitchSkin(const std::string& skinIni, int flag);
    // Skins the main frame: its background follows the skin from now on.
    virtual void AttachFrame(QWidget* frame, int resourceId);
    // Called before a window is hidden; nothing to do here.
    virtual void PrepareHide(QWidget* window);
    // A per-window option (the auction dialog sets 1); kept as a window property.
    virtual void SetWindowOption(QWidget* window, int flag);
    // A colour of the skin: index 2 is the line colour; others the text colour.
    virtual krel::ColorRef GetSkinColor(int index) const;

    // The named bitmap, or a null image when the skin has none by that name.
    // Images are shared copies: fetch them again after a skin switch.
    virtual QImage GetBitmapRes(const std::string& name);
    virtual bool GetBitmapSize(const QImage& bitmap, int* width, int* height) const;
    // The region of the bitmap's pixels that are not of the key colour.
    virtual QRegion CreateRgnFromFile(const QImage& bitmap, krel::ColorRef key) const;
    // The library draws no text on that window (a property read by painters).
    virtual void SetNoDrawText(QWidget* window, int on);
    // Children of the window take their background from this picture.
    virtual void SetBackgroundDC(QWidget* window, const QImage& background);
    // The library erases that dialog's background.
    virtual void SetDialogEraseBkgnd(QWidget* dialog, int on);

    // Buttons and check boxes painted in the skin's look (see above).
    enum ButtonState { kStateNormal = 0, kStateHot = 1, kStatePressed = 2, kStateDisabled = 3 };
    virtual void SkinControl(QAbstractButton* control);
    // Every push button and check box among the window's children.
    virtual void SkinChildren(QWidget* window);
    // The picture a button is painted from instead of "Button".
    static void SetButtonPicture(QAbstractButton* button, const std::string& name);
    static std::string ButtonPictureOf(const QAbstractButton* button);
    static bool IsSkinned(const QAbstractButton* control);
    static int StateOf(const QAbstractButton& control);
    // False when the skin has no picture for the control (it paints itself).
    virtual bool PaintButton(QPainter& painter, const QAbstractButton& button);
    virtual bool PaintCheckBox(QPainter& painter, const QAbstractButton& box);
    // One state cell of a four-state picture.
    static QImage StateCell(const QImage& picture, int state);

    // Painting of skinned backgrounds.
    virtual void PaintFrameBackground(QPainter& painter, const QRect& rect);
    virtual void PaintDialogBackground(QPainter& painter, const QRect& rect);

    bool IsLoaded() const { return m_loaded; }
    std::string LoadedPath() const { return m_path; }
    krel::ColorRef FrameColor() const { return m_frameColor; }
    krel::ColorRef DialogColor() const { return m_dialogColor; }

    // Window properties set through the library.
    static bool IsNoDrawText(const QWidget* window);
    static bool ErasesDialogBackground(const QWidget* window);
    static QImage BackgroundOf(const QWidget* window);
    static int WindowOption(const QWidget* window);

private:
    bool ReadSkin(const std::string& skinIni);
    void ApplyToFrames();

    bool m_loaded = false;
    std::string m_path;
    std::string m_folder;
    krel::ColorRef m_frameColor;
    krel::ColorRef m_dialogColor;
    krel::ColorRef m_textColor;
    krel::ColorRef m_lineColor;
    std::map<std::string, std::string> m_files; // lower-case name -> file
    std::map<std::string, QImage> m_cache;
    std::vector<QPointer<QWidget>> m_frames;
};

// The skin library of the process; tests may install another (nullptr
// restores the built-in one).
CSkinLibrary& GetSkinLibrary();
void SetSkinLibrary(CSkinLibrary* library);
