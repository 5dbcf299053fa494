#pragma once

// The named regions of the card table. A layout template holds one invisible placeholder
// per region, its caption the region's code ("100" .. "150") and its rectangle the region.
// CLayoutDlg keeps the placeholders of one template (without any window), moves them when the
// table view changes size according to per-region anchors, and answers which rectangle the
// region of a given code has.
//
// Template 269 serves screens wider than 800 pixels, 275 the others. Both are 370 x 351
// dialog units in the font "System" 10, whose base units are 8 x 16 pixels, so one dialog
// unit is two pixels both ways and the base size is 740 x 702.

#include "game/table/Geometry.h"

#include <map>
#include <span>
#include <string>
#include <vector>

namespace krel {

// One placeholder of a template: its caption and its rectangle in dialog units.
struct LayoutRegion {
    const char* code;
    int x;
    int y;
    int cx;
    int cy;
};

inline constexpr int kLayoutTemplateWide = 269;
inline constexpr int kLayoutTemplateNarrow = 275;
inline constexpr int kLayoutTemplateWidthDlu = 370;
inline constexpr int kLayoutTemplateHeightDlu = 351;
inline constexpr int kLayoutBaseUnitX = 8;  // "System" 10: average character width
inline constexpr int kLayoutBaseUnitY = 16; // and character height in pixels

// The placeholders of a template in child order; empty for an unknown id.
std::span<const LayoutRegion> LayoutTemplateRegions(int templateId);

// The template for a screen of this width: 269 above 800 pixels, else 275.
int LayoutTemplateForScreen(int screenWidth);

// Dialog units of a template to pixels (the platform's rounding: a * units / 4 or 8,
// rounded half away from zero).
int LayoutDluToPixelsX(int dlu);
int LayoutDluToPixelsY(int dlu);

// Anchors and base rectangle of one placeholder.
struct LAYOUT_ITEM {
    int bScaleX = 0;    // x of the centre scales with the width
    int bScaleY = 0;    // y of the centre scales with the height
    int bRight = 0;     // x follows the right edge
    int bBottom = 0;    // y follows the bottom edge
    int bFixY = 0;      // y is the stored top
    int bFixX = 0;      // x is the stored left
    int bCentreX = 0;   // x follows the horizontal centre
    int bCentreY = 0;   // y follows the vertical centre
    TableRect rcStored; // base rectangle in the dialog's client coordinates
    int hWnd = -1;      // the placeholder (its index in child order)
};

class CLayoutDlg {
public:
    static constexpr int kNoControl = -1;

    CLayoutDlg();
    virtual ~CLayoutDlg() = default;

    // Builds the placeholders of template 269 or 275 and records them (OnInitDialog).
    // False, and nothing built, for another id or when the placeholders exist already.
    bool Create(int templateId);
    bool IsCreated() const { return m_bCreated; }
    int GetTemplateId() const { return m_nTemplateId; }

    int GetBaseWidth() const { return m_nBaseWidth; }
    int GetBaseHeight() const { return m_nBaseHeight; }

    // The placeholder whose caption is the code; kNoControl for an empty code or a code that
    // no placeholder has.
    int FindControl(const std::string& code) const;

    // The placeholder's current rectangle; rect unchanged and false when no placeholder has
    // the code.
    bool GetControlRect(const std::string& code, TableRect& rect) const;

    // The placeholder's base rectangle; rect unchanged and false when none.
    bool GetStoredRect(const std::string& code, TableRect& rect) const;

    // Moves a placeholder (the table view's own moves of the hand and seat regions).
    bool MoveControl(const std::string& code, const TableRect& rect);

    // Makes the placeholder's current rectangle its base rectangle. The rectangle is taken
    // back through the anchors of the last Relayout first, so that laying out again for the
    // same size leaves it where it is now; at the base size the two are the same.
    void UpdateControlRect(const std::string& code);

    void SetScaleY(const std::string& code, int on);
    void SetAnchorBottom(const std::string& code, int on);
    void SetAnchorRight(const std::string& code, int on);
    void SetCentreX(const std::string& code, int on);
    void SetCentreY(const std::string& code, int on);

    // Moves every anchored placeholder for a table view of this client area.
    void Relayout(int left, int top, int right, int bottom);

    const std::vector<LAYOUT_ITEM>& Items() const { return m_Layout; }

protected:
    virtual void OnInitDialog();

private:
    struct Control {
        std::string caption;
        TableRect rect;
    };

    LAYOUT_ITEM* FirstItemOf(int control);
    const LAYOUT_ITEM* LastItemOf(int control) const;
    void SetFlag(const std::string& code, int LAYOUT_ITEM::*flag, int on);
    int LaidX(const LAYOUT_ITEM& item, int left, int width) const;
    int LaidY(const LAYOUT_ITEM& item, int top, int height) const;

    int m_nBaseWidth = 0;
    int m_nBaseHeight = 0;
    std::map<std::string, int> m_Captions;
    std::vector<LAYOUT_ITEM> m_Layout;

    std::vector<Control> m_Controls;
    int m_nTemplateId = kLayoutTemplateWide;
    bool m_bCreated = false;
    int m_nLaidWidth = 0; // size of the last Relayout (the base size before the first)
    int m_nLaidHeight = 0;
};

} // namespace krel
