// The owner-drawn push button of the panes and dialogs: six state colours, a
// 3-D or a flat frame, an optional icon (with a second, possibly grey, icon
// for the idle state), its caption, pointer tracking in the flat look, a
// tooltip and a check-box mode. Clicks reach the owner as the button's
// clicked signal.
//
// The desktop's colours come from the fixed classic table below, so the
// look does not depend on the desktop theme.
#pragma once

#include "platform/qt/Color.h"

#include <QImage>
#include <QPoint>
#include <QPushButton>

#include <cstdint>
#include <functional>
#include <string>

namespace krel {

// Indexes of the desktop's colours.
enum SysColorIndex : int {
    COLOR_SCROLLBAR = 0,
    COLOR_BACKGROUND = 1,
    COLOR_ACTIVECAPTION = 2,
    COLOR_INACTIVECAPTION = 3,
    COLOR_MENU = 4,
    COLOR_WINDOW = 5,
    COLOR_WINDOWFRAME = 6,
    COLOR_MENUTEXT = 7,
    COLOR_WINDOWTEXT = 8,
    COLOR_CAPTIONTEXT = 9,
    COLOR_ACTIVEBORDER = 10,
    COLOR_INACTIVEBORDER = 11,
    COLOR_APPWORKSPACE = 12,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17,
    COLOR_BTNTEXT = 18,
    COLOR_INACTIVECAPTIONTEXT = 19,
    COLOR_BTNHIGHLIGHT = 20,
    COLOR_3DDKSHADOW = 21,
    COLOR_3DLIGHT = 22,
    COLOR_INFOTEXT = 23,
    COLOR_INFOBK = 24,
    COLOR_HOTLIGHT = 26,
    COLOR_GRADIENTACTIVECAPTION = 27,
    COLOR_GRADIENTINACTIVECAPTION = 28,
};

// The classic desktop colour of an index (black for an unknown index).
ColorRef GetSysColor(int index);

} // namespace krel

class CSkinButton : public QPushButton {
public:
    // Colour indexes.
    static constexpr int kColorHotBack = 0;
    static constexpr int kColorHotText = 1;
    static constexpr int kColorIdleBack = 2;
    static constexpr int kColorIdleText = 3;
    static constexpr int kColorFocusBack = 4;
    static constexpr int kColorFocusText = 5;
    static constexpr int kColorCount = 6;
    // Result codes of the setters.
    static constexpr int kResultOk = 0;
    static constexpr int kResultBadIcon = 1;
    static constexpr int kResultBadIndex = 3;
    static constexpr int kResultBadOffset = 5;
    // Icon ids of SetIcon: no idle icon, or a grey copy of the hot one.
    static constexpr unsigned kNoIcon = 0;
    static constexpr unsigned kGreyIcon = static_cast<unsigned>(-2);
    // Button styles and check states.
    static constexpr std::uint32_t BS_PUSHBUTTON = 0x0;
    static constexpr std::uint32_t BS_DEFPUSHBUTTON = 0x1;
    static constexpr std::uint32_t BS_CHECKBOX = 0x2;
    static constexpr std::uint32_t BS_AUTOCHECKBOX = 0x3;
    static constexpr std::uint32_t BS_TYPEMASK = 0xF;
    static constexpr int BST_UNCHECKED = 0;
    static constexpr int BST_CHECKED = 1;
    static constexpr int BST_INDETERMINATE = 2;
    // Dialog codes.
    static constexpr std::uint32_t DLGC_DEFPUSHBUTTON = 0x10;
    static constexpr std::uint32_t DLGC_UNDEFPUSHBUTTON = 0x20;
    static constexpr std::uint32_t DLGC_BUTTON = 0x2000;
    static constexpr int kTipWidth = 400;

    explicit CSkinButton(QWidget* parent = nullptr);
    ~CSkinButton() override;

    // Takes over a button of a template: check-box styles switch on the
    // check-box mode, the default push button style sets the default flag.
    void PreSubclassWindow(std::uint32_t style);

    // Icons from the program's resources: idIdle kNoIcon means none,
    // kGreyIcon a grey copy of the hot icon. kResultBadIcon (and no icons)
    // when a given id cannot be read.
    int SetIcon(unsigned idHot, unsigned idIdle);
    // Icons as pictures with their transparency; a null hot icon means none;
    // greyIdle makes the idle icon a grey copy of the hot one.
    int SetIconHandles(const QImage& hot, const QImage& idle, bool greyIdle = false);
    void SetFlat(bool flat, bool repaint = true);
    int SetColor(int index, krel::ColorRef colour, bool repaint = true);
    int GetColor(int index, krel::ColorRef* colour) const;
    int SetDefaultColors(bool repaint = true);
    // Adds the same amount to red, green and blue, reduced so that every
    // part stays within 0 to 255.
    int OffsetColor(int index, int offset, bool repaint = true);
    void SetTooltipText(const char* text, bool activate = true);
    const std::string& GetTooltipText() const { return m_tipCtrl.text; }
    bool IsTooltipActive() const { return m_tipCtrl.created && m_tipCtrl.active; }

    // Check-box use (in check-box mode only).
    void SetCheck(int state);
    int GetCheck() const;
    bool IsCheckMode() const { return m_bCheckMode; }
    // Push or default push button style; the button stays owner-drawn.
    void SetButtonStyle(std::uint32_t style, bool redraw = true);
    std::uint32_t GetDlgCode() const;
    bool IsDefaultButton() const { return m_bDefaultButton; }
    bool IsHot() const { return m_bHot; }
    bool IsFlat() const { return m_bFlat; }
    const QImage& GetHotIcon() const { return m_icons[0].image; }
    const QImage& GetIdleIcon() const { return m_icons[1].image; }

    // Paints the button in a state into `item`.
    void DrawItem(QPainter& painter, const QRect& item, bool selected, bool focused, bool disabled);

    // A grey copy of an icon: every pixel that is not black gets its grey
    // level 0.299 R + 0.587 G + 0.114 B; black stays black; transparency stays.
    static QImage MakeGreyIcon(const QImage& icon);

    // Icon resources by id (tests and the program's resources).
    using IconLoader = std::function<QImage(unsigned id)>;
    static void SetIconLoader(IconLoader loader);

    // Members that take part in the behaviour, in declaration order.
    QPoint m_ptIconMargin{3, 3};
    QPoint m_ptPressShift{1, 1};
    bool m_bFlat = true;
    bool m_bHot = false;
    bool m_bDown = false;
    bool m_bHasFocus = false;
    bool m_bGreyed = false;
    bool m_bDefaultButton = false;
    bool m_bCheckMode = false;
    bool m_bChecked = false;
    bool m_bHotBorder = true;
    bool m_bFlatFocusRect = false;
    bool m_bTrackInactive = true;
    std::uint32_t m_nOldType = 0x1F;
    krel::ColorRef m_crState[kColorCount] = {};

protected:
    // Added operations, in this order.
    virtual void OnDrawBackground(QPainter& painter, const QRect& area);
    // The flat look's border while hot; draws nothing here.
    virtual void DrawHotBorder(QPainter& painter, const QRect& area);
    virtual void DrawIcon(QPainter& painter, bool hasCaption, const QRect& item, QRect& caption,
                          bool pressed, bool disabled);
    // Draws a picture at a place, embossed when disabled.
    virtual void DrawBitmap(QPainter& painter, const QImage& picture, const QPoint& at,
                            bool disabled);
    virtual void DrawText(QPainter& painter, const QString& caption, QRect captionRect,
                          bool pressed, bool disabled);

    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Icon {
        QImage image;
        int width = 0;
        int height = 0;
    };
    struct Tip {
        bool created = false;
        bool hasTool = false;
        bool active = false;
        std::string text;
    };
    void TrackPointer(const QPoint& position, Qt::MouseButtons buttons);
    void LeaveHot();
    void OnClicked();
    void FreeIcons();

    Icon m_icons[2];
    Tip m_tipCtrl;
};
