/*
 * Holds the region tables of two layout templates and works out where each region lies as the
 * table view changes size. Create converts one template from dialog units to pixels, and
 * OnInitDialog then records an item with the base rectangle and anchor flags for each placeholder.
 * Relayout computes current rectangles from those base rectangles, so repeated resizing does not
 * add up rounding. A move made with MoveControl lasts through the next Relayout of an anchored
 * region only if UpdateControlRect has first turned it back into a base rectangle.
 */
#include "game/table/TableLayout.h"

#include <array>
#include <cstdlib>

namespace krel {

namespace {

// Template 269 (screens wider than 800 pixels), in child order.
constexpr std::array<LayoutRegion, 30> kWideRegions{{
    {"100", 0, 155, 13, 103},  {"101", 0, 41, 13, 103},    {"102", 134, 0, 103, 14},
    {"103", 357, 41, 13, 103}, {"104", 357, 155, 13, 103}, {"105", 134, 337, 103, 14},
    {"110", 13, 177, 34, 60},  {"111", 13, 63, 34, 60},    {"112", 155, 14, 60, 37},
    {"113", 323, 63, 34, 60},  {"114", 323, 177, 34, 60},  {"115", 135, 282, 100, 55},
    {"120", 53, 183, 269, 47}, {"121", 53, 68, 271, 52},   {"122", 48, 57, 275, 48},
    {"123", 28, 68, 282, 52},  {"124", 28, 184, 282, 52},  {"125", 38, 217, 293, 55},
    {"130", 51, 202, 18, 15},  {"131", 51, 84, 18, 15},    {"132", 176, 51, 18, 15},
    {"133", 302, 84, 18, 15},  {"134", 302, 202, 18, 15},  {"135", 88, 259, 18, 15},
    {"150", 160, 142, 50, 23}, {"141", 61, 32, 49, 31},    {"142", 159, 29, 49, 31},
    {"143", 263, 40, 50, 23},  {"144", 263, 151, 50, 23},  {"145", 160, 182, 50, 23},
}};

// Template 275 (screens of 800 pixels and less), in child order.
constexpr std::array<LayoutRegion, 31> kNarrowRegions{{
    {"100", 0, 168, 13, 77},   {"101", 0, 54, 13, 77},    {"102", 140, 0, 90, 14},
    {"103", 357, 54, 13, 77},  {"104", 357, 168, 13, 77}, {"105", 140, 337, 90, 14},
    {"110", 13, 177, 34, 60},  {"111", 13, 63, 34, 60},   {"112", 155, 14, 60, 37},
    {"113", 323, 63, 34, 60},  {"114", 323, 177, 34, 60}, {"115", 135, 282, 100, 55},
    {"120", 53, 183, 269, 47}, {"121", 53, 68, 271, 52},  {"122", 48, 57, 275, 48},
    {"123", 29, 68, 282, 52},  {"124", 29, 184, 282, 47}, {"125", 38, 217, 293, 55},
    {"130", 51, 202, 18, 15},  {"131", 51, 84, 18, 15},   {"132", 176, 51, 18, 15},
    {"133", 302, 84, 18, 15},  {"134", 302, 202, 18, 15}, {"135", 88, 259, 18, 15},
    {"150", 160, 141, 50, 23}, {"141", 61, 32, 49, 31},   {"142", 159, 29, 49, 31},
    {"143", 263, 40, 50, 23},  {"144", 263, 151, 50, 23}, {"145", 160, 182, 50, 23},
    {"140", 61, 151, 50, 23},
}};

// a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c) {
    // The product is formed in 64 bits, so two large int factors cannot overflow before the
    // division.
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    // Integer division cuts towards zero, so half the divisor is added with the sign of the
    // product: 5 / 2 becomes (5 + 1) / 2 = 3, and -5 / 2 becomes (-5 - 1) / 2 = -3.
    const long long rounded = product >= 0 ? (product + half) / c : (product - half) / c;
    return static_cast<int>(rounded);
}

} // namespace

// The spans point into constant arrays of static lifetime, so a caller may keep them. The empty
// span for another id is what makes Create refuse it.
std::span<const LayoutRegion> LayoutTemplateRegions(int templateId) {
    if (templateId == kLayoutTemplateWide) {
        return kWideRegions;
    }
    if (templateId == kLayoutTemplateNarrow) {
        return kNarrowRegions;
    }
    return {};
}

int LayoutTemplateForScreen(int screenWidth) {
    return screenWidth > 800 ? kLayoutTemplateWide : kLayoutTemplateNarrow;
}

int LayoutDluToPixelsX(int dlu) {
    // With a base unit of 8 this doubles the value: 134 units give 134 * 8 / 4 = 268 pixels.
    return MulDiv(dlu, kLayoutBaseUnitX, 4);
}

int LayoutDluToPixelsY(int dlu) {
    return MulDiv(dlu, kLayoutBaseUnitY, 8);
}

CLayoutDlg::CLayoutDlg() = default;

bool CLayoutDlg::Create(int templateId) {
    const std::span<const LayoutRegion> regions = LayoutTemplateRegions(templateId);
    // Tested before anything is written, so a refused call leaves the template id and the
    // placeholders as they were.
    if (m_bCreated || regions.empty()) {
        return false;
    }
    m_nTemplateId = templateId;
    for (const LayoutRegion& region : regions) {
        const int left = LayoutDluToPixelsX(region.x);
        const int top = LayoutDluToPixelsY(region.y);
        // Right and bottom are converted from the summed edge, not from the size alone, so regions
        // that touch in dialog units share the same pixel edge. Region "105" (134, 337, 103, 14)
        // becomes 268, 674, 474, 702.
        const TableRect rect{left, top, LayoutDluToPixelsX(region.x + region.cx),
                             LayoutDluToPixelsY(region.y + region.cy)};
        m_Controls.push_back(Control{region.code, rect});
    }
    m_bCreated = true;
    // A virtual call, made once the placeholders exist. An override has to call the base version,
    // which fills the caption map and the items that the lookups depend on.
    OnInitDialog();
    return true;
}

void CLayoutDlg::OnInitDialog() {
    m_nBaseWidth = LayoutDluToPixelsX(kLayoutTemplateWidthDlu);
    m_nBaseHeight = LayoutDluToPixelsY(kLayoutTemplateHeightDlu);
    // Starting with the laid size equal to the base size makes the anchor shifts zero, so
    // UpdateControlRect also works before the first Relayout.
    m_nLaidWidth = m_nBaseWidth;
    m_nLaidHeight = m_nBaseHeight;
    for (std::size_t i = 0; i < m_Controls.size(); ++i) {
        LAYOUT_ITEM item;
        item.rcStored = m_Controls[i].rect;
        // The index is the link between an item and its placeholder. It stays valid because
        // m_Controls grows only in Create, which succeeds once.
        item.hWnd = static_cast<int>(i);
        m_Layout.push_back(item);
        m_Captions[m_Controls[i].caption] = static_cast<int>(i);
    }
}

int CLayoutDlg::FindControl(const std::string& code) const {
    if (code.empty()) {
        return kNoControl;
    }
    const auto it = m_Captions.find(code);
    return it == m_Captions.end() ? kNoControl : it->second;
}

bool CLayoutDlg::GetControlRect(const std::string& code, TableRect& rect) const {
    const int control = FindControl(code);
    if (control == kNoControl) {
        return false;
    }
    rect = m_Controls[static_cast<std::size_t>(control)].rect;
    return true;
}

LAYOUT_ITEM* CLayoutDlg::FirstItemOf(int control) {
    for (LAYOUT_ITEM& item : m_Layout) {
        if (item.hWnd == control) {
            return &item;
        }
    }
    return nullptr;
}

const LAYOUT_ITEM* CLayoutDlg::LastItemOf(int control) const {
    const LAYOUT_ITEM* found = nullptr;
    for (const LAYOUT_ITEM& item : m_Layout) {
        if (item.hWnd == control) {
            found = &item;
        }
    }
    return found;
}

bool CLayoutDlg::GetStoredRect(const std::string& code, TableRect& rect) const {
    const int control = FindControl(code);
    if (control == kNoControl) {
        return false;
    }
    const LAYOUT_ITEM* item = LastItemOf(control);
    if (item == nullptr) {
        return false;
    }
    rect = item->rcStored;
    return true;
}

// Changes the current rectangle only. For an anchored region the next Relayout computes it afresh
// from the stored one and the move is lost unless UpdateControlRect follows.
bool CLayoutDlg::MoveControl(const std::string& code, const TableRect& rect) {
    const int control = FindControl(code);
    if (control == kNoControl) {
        return false;
    }
    m_Controls[static_cast<std::size_t>(control)].rect = rect;
    return true;
}

// Sets one anchor flag, chosen by member pointer, and ignores an unknown code. No rectangle
// changes until the next Relayout.
void CLayoutDlg::SetFlag(const std::string& code, int LAYOUT_ITEM::*flag, int on) {
    const int control = FindControl(code);
    if (control == kNoControl) {
        return;
    }
    if (LAYOUT_ITEM* item = FirstItemOf(control)) {
        item->*flag = on;
    }
}

void CLayoutDlg::SetScaleY(const std::string& code, int on) {
    SetFlag(code, &LAYOUT_ITEM::bScaleY, on);
}

void CLayoutDlg::SetAnchorBottom(const std::string& code, int on) {
    SetFlag(code, &LAYOUT_ITEM::bBottom, on);
}

void CLayoutDlg::SetAnchorRight(const std::string& code, int on) {
    SetFlag(code, &LAYOUT_ITEM::bRight, on);
}

void CLayoutDlg::SetCentreX(const std::string& code, int on) {
    SetFlag(code, &LAYOUT_ITEM::bCentreX, on);
}

void CLayoutDlg::SetCentreY(const std::string& code, int on) {
    SetFlag(code, &LAYOUT_ITEM::bCentreY, on);
}

// x of a placeholder whose base left edge is `left` and whose width is `width`, for the
// size of the last Relayout.
int CLayoutDlg::LaidX(const LAYOUT_ITEM& item, int left, int width) const {
    const int w0 = m_nBaseWidth;
    const int w = m_nLaidWidth;
    int x = left;
    if (item.bScaleX && w0 != 0) {
        // The centre is scaled and the size kept. On the y axis, region "100" has top 310 and
        // height 206, so at a laid height of 1000 against 702 its top becomes 413 * 1000 / 702 -
        // 103 = 485.
        x = (left + width / 2) * w / w0 - width / 2;
    }
    if (item.bCentreX) {
        // Each width is halved on its own, so an odd width loses its half pixel: going from 740 to
        // 741 shifts nothing, and 1000 shifts by 130.
        x += w / 2 - w0 / 2;
    }
    if (item.bRight) {
        x += w - w0;
    }
    // Comes last because it overrides the scaling and the shifts above.
    if (item.bFixX) {
        x = left;
    }
    return x;
}

int CLayoutDlg::LaidY(const LAYOUT_ITEM& item, int top, int height) const {
    const int h0 = m_nBaseHeight;
    const int h = m_nLaidHeight;
    int y = top;
    if (item.bScaleY && h0 != 0) {
        y = (top + height / 2) * h / h0 - height / 2;
    }
    if (item.bCentreY) {
        y += h / 2 - h0 / 2;
    }
    if (item.bBottom) {
        y += h - h0;
    }
    if (item.bFixY) {
        y = top;
    }
    return y;
}

// Only the size of the area counts; its left and top are not added to the results. Before Create
// the call does nothing and the size is not remembered.
void CLayoutDlg::Relayout(int left, int top, int right, int bottom) {
    if (!m_bCreated) {
        return;
    }
    m_nLaidWidth = right - left;
    m_nLaidHeight = bottom - top;
    for (std::size_t i = 0; i < m_Controls.size(); ++i) {
        const LAYOUT_ITEM* item = FirstItemOf(static_cast<int>(i));
        // A region without an anchor keeps its current rectangle, including one set by
        // MoveControl. The two fix flags do not count as anchors here.
        if (item == nullptr || !(item->bScaleX || item->bScaleY || item->bRight || item->bBottom ||
                                 item->bCentreX || item->bCentreY)) {
            continue;
        }
        const TableRect& r = item->rcStored;
        const int x = LaidX(*item, r.left, r.Width());
        const int y = LaidY(*item, r.top, r.Height());
        m_Controls[i].rect = TableRect::FromSize(x, y, r.Width(), r.Height());
    }
}

void CLayoutDlg::UpdateControlRect(const std::string& code) {
    const int control = FindControl(code);
    if (control == kNoControl) {
        return;
    }
    LAYOUT_ITEM* item = FirstItemOf(control);
    if (item == nullptr) {
        return;
    }
    const TableRect current = m_Controls[static_cast<std::size_t>(control)].rect;
    const int w = current.Width();
    const int h = current.Height();

    // Along each axis: keep the stored edge when the anchors still put it where the
    // placeholder stands; otherwise undo the shifts and then the scaling.
    int x = item->rcStored.left;
    // The test avoids drift from truncation. A stored top of 310 with height 206 is laid at 485
    // for a height of 1000, but scaling 485 back gives 588 * 702 / 1000 - 103 = 309, so an unmoved
    // region would creep with each call.
    if (LaidX(*item, x, w) != current.left) {
        x = current.left;
        // LaidX scales first and shifts afterwards, so the shifts come off first here. With a laid
        // width of 1000, a centred region moved to left 450 is stored at 450 - 130 = 320.
        if (item->bCentreX) {
            x -= m_nLaidWidth / 2 - m_nBaseWidth / 2;
        }
        if (item->bRight) {
            x -= m_nLaidWidth - m_nBaseWidth;
        }
        if (item->bScaleX && m_nLaidWidth != 0) {
            x = (x + w / 2) * m_nBaseWidth / m_nLaidWidth - w / 2;
        }
    }
    int y = item->rcStored.top;
    if (LaidY(*item, y, h) != current.top) {
        y = current.top;
        if (item->bCentreY) {
            y -= m_nLaidHeight / 2 - m_nBaseHeight / 2;
        }
        if (item->bBottom) {
            y -= m_nLaidHeight - m_nBaseHeight;
        }
        // A laid height of zero cannot be divided by, so the edge then stays as the shifts left
        // it.
        if (item->bScaleY && m_nLaidHeight != 0) {
            y = (y + h / 2) * m_nBaseHeight / m_nLaidHeight - h / 2;
        }
    }
    item->rcStored = TableRect::FromSize(x, y, w, h);
}

} // namespace krel
