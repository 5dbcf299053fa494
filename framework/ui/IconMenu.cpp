/*
 * Builds menu trees, from binary templates or item by item, and shows them as popup windows.
 * CIconMenu holds the items and owns its submenus; a CIconMenuPopup only refers to a menu, asks it
 * to measure and draw the owner-drawn items, and opens a child popup for a submenu. Input in any
 * popup of the chain ends in Finish on the root, which reports one command, or 0 when dismissed;
 * TrackPopupMenu waits for that in a local event loop. Looks, colours and height are process-wide
 * settings, and only the resource maps are locked.
 */
#include "framework/ui/IconMenu.h"

#include "framework/ui/SkinButton.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/Screen.h"

#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>

#include <algorithm>
#include <map>
#include <mutex>

using krel::ColorRef;

namespace {

// The system menu height of the classic desktop at 96 dots per inch.
constexpr int kClassicMenuHeight = 19;
// The top level is depth 0 and depth 16 is still accepted. The limit keeps a malformed template
// from driving ParseLevel's recursion without end.
constexpr int kMaxMenuDepth = 16;

// Empty by default, in which case SysColor asks the platform. The drawing code takes its desktop
// colours through SysColor, so setting this changes the menus as a whole.
std::function<ColorRef(int)> g_colourOverride;
int g_menuHeightOverride = 0;
// Two looks are kept because CurrentLook chooses by the desktop colours: this one applies when
// menu and button face colours differ, the next when they are equal.
int g_lookDistinct = CIconMenu::kLookFlat;
int g_lookEqual = CIconMenu::kLookClassic;
// Indexed by look: 0 is classic, 1 is flat.
bool g_disabledHighlight[2] = {true, false};

// Guards the two maps below. LoadMenu copies the bytes out under it and parses after releasing it.
std::mutex g_resourceLock;
std::map<unsigned, std::vector<std::uint8_t>> g_menusById;
std::map<std::string, std::vector<std::uint8_t>> g_menusByName;

QColor Q(ColorRef c) {
    return krel::ToQColor(c);
}

// A rectangle given by its edges, right and bottom excluded.
QRect Edges(int left, int top, int right, int bottom) {
    // Qt's right() and bottom() name the last pixel inside, so drawing code here adds 1 to them to
    // get the excluded edges used with this function. Reversed edges give an empty rectangle.
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

void Fill(QPainter& dc, const QRect& r, ColorRef c) {
    if (r.width() > 0 && r.height() > 0)
        dc.fillRect(r, Q(c));
}

// The top and left lines stop one pixel short, and the right and bottom lines run the full length.
// The top-right and bottom-left corners therefore belong to the second colour; swapping the
// colours turns a raised frame into a sunken one.
void Draw3dRect(QPainter& dc, const QRect& r, ColorRef topLeft, ColorRef bottomRight) {
    if (r.width() <= 0 || r.height() <= 0)
        return;
    dc.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), Q(topLeft));
    dc.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), Q(topLeft));
    dc.fillRect(QRect(r.right(), r.top(), 1, r.height()), Q(bottomRight));
    dc.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), Q(bottomRight));
}

void Frame(QPainter& dc, const QRect& r, ColorRef c) {
    Draw3dRect(dc, r, c, c);
}

ColorRef Sys(int index) {
    return CIconMenu::SysColor(index);
}

// The etched line of a separator, from x1 to x2 (excluded) at y.
void EtchedLine(QPainter& dc, int x1, int x2, int y) {
    // A dark line with a light one directly below it, so two pixel rows from y on are used.
    Fill(dc, Edges(x1, y, x2, y + 1), Sys(krel::COLOR_BTNSHADOW));
    Fill(dc, Edges(x1, y + 1, x2, y + 2), Sys(krel::COLOR_BTNHIGHLIGHT));
}

// Low byte first, the order PutU16 writes: the bytes 0x34 0x12 read as 0x1234. The caller must
// have checked that two bytes are there.
int ReadU16(const std::uint8_t* p) {
    return p[0] | (p[1] << 8);
}

void PutU16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void PutText(std::vector<std::uint8_t>& out, const std::string& utf8) {
    // Written as UTF-16 units with a zero unit at the end; a character outside the basic plane
    // takes two units.
    for (QChar ch : QString::fromStdString(utf8))
        PutU16(out, ch.unicode());
    PutU16(out, 0);
}

// Writes one level depth first: an item's flags, its id unless it is a popup, its text, then
// directly the popup's own level. ParseLevel reads in exactly this order, so the two must change
// together.
void PutLevel(std::vector<std::uint8_t>& out, const std::vector<MenuTemplateEntry>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuTemplateEntry& e = items[i];
        const bool popup = !e.popup.empty() || (e.flags & CIconMenu::MF_POPUP) != 0;
        // The end and popup bits are recomputed from the structure and those given by the caller
        // ignored, because a stray end bit would cut the level short when it is read.
        unsigned flags = e.flags & ~(CIconMenu::MF_END | CIconMenu::MF_POPUP);
        if (popup)
            flags |= CIconMenu::MF_POPUP;
        if (i + 1 == items.size())
            flags |= CIconMenu::MF_END;
        PutU16(out, flags);
        if (!popup)
            PutU16(out, e.id);
        PutText(out, e.text);
        if (popup)
            PutLevel(out, e.popup);
    }
}

bool IsSeparator(const CIconMenuData& d) {
    return (d.uFlags & CIconMenu::MF_SEPARATOR) != 0;
}

bool IsPopupItem(const CIconMenuData& d) {
    return (d.uFlags & CIconMenu::MF_POPUP) != 0;
}

bool HasIcon(const CIconMenuData& d) {
    return d.pImages != nullptr && !d.pImages->isNull();
}

// The text before the tab, and the accelerator after it (empty without a tab).
QString BeforeTab(const QString& text) {
    // Splits at the first tab while AfterTab uses the last, so in "Open\tx\tCtrl+O" the middle
    // part is shown by neither.
    const int tab = text.indexOf(QChar('\t'));
    return tab < 0 ? text : text.left(tab);
}

QString AfterTab(const QString& text) {
    const int tab = text.lastIndexOf(QChar('\t'));
    return tab < 0 ? QString() : text.mid(tab + 1);
}

// A copy of an icon in one colour, its transparency kept.
QImage Silhouette(const QImage& icon, ColorRef colour) {
    // ARGB32 is not premultiplied, so the colour bits can be replaced while the alpha byte stays.
    // In a premultiplied format half-transparent pixels would come out wrong.
    QImage out = icon.convertToFormat(QImage::Format_ARGB32);
    const QRgb rgb = Q(colour).rgb() & 0xFFFFFF;
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = (line[x] & 0xFF000000u) | rgb;
    }
    return out;
}

// The desktop's arrow at the right end of an item that opens a submenu.
void DrawSubmenuArrow(QPainter& dc, const QRect& rc, bool highlighted) {
    const QColor ink = Q(Sys(highlighted ? krel::COLOR_HIGHLIGHTTEXT : krel::COLOR_MENUTEXT));
    const int x = rc.right() - 8;
    const int y = rc.top() + rc.height() / 2;
    // Four columns of 7, 5, 3 and 1 pixels, each starting one pixel lower than the one before,
    // form a triangle pointing right.
    for (int i = 0; i < 4; ++i)
        dc.fillRect(QRect(x + i, y - 3 + i, 1, 7 - 2 * i), ink);
}

} // namespace

// ---- templates and resources ----

std::vector<std::uint8_t> MakeMenuTemplate(const std::vector<MenuTemplateEntry>& items) {
    // An empty list gives just the four header bytes, which LoadMenuIndirect rejects because a
    // level needs at least one item.
    std::vector<std::uint8_t> out;
    PutU16(out, 0); // version
    PutU16(out, 0); // offset of the items after the header
    PutLevel(out, items);
    return out;
}

void RegisterMenuResource(unsigned id, std::vector<std::uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(g_resourceLock);
    // A later registration under the same id replaces the earlier bytes; menus already loaded keep
    // their own items.
    g_menusById[id] = std::move(bytes);
}

void RegisterMenuResource(const std::string& name, std::vector<std::uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(g_resourceLock);
    // Names are stored in upper case and LoadMenu raises its argument the same way, so the lookup
    // ignores case.
    g_menusByName[QString::fromStdString(name).toUpper().toStdString()] = std::move(bytes);
}

// ---- off-screen drawing ----

CMenuMemDC::CMenuMemDC(QPainter& target, const QRect& rect)
    : m_target(target), m_rect(rect),
      m_image(std::max(1, rect.width()), std::max(1, rect.height()), QImage::Format_ARGB32) {
    // The image has at least one pixel each way, since a painter cannot begin on an empty image.
    // The translation lets callers draw in the target's coordinates: with rect at (10, 40), a
    // point drawn at (10, 40) lands at (0, 0) of the image.
    m_image.fill(Qt::transparent);
    m_painter.begin(&m_image);
    m_painter.translate(-rect.topLeft());
    m_painter.setFont(target.font());
}

CMenuMemDC::~CMenuMemDC() {
    // Painting must end before the image is read. Source mode then replaces the target's pixels,
    // transparent ones included, rather than blending, and the target's own mode is put back
    // afterwards.
    m_painter.end();
    const QPainter::CompositionMode mode = m_target.compositionMode();
    m_target.setCompositionMode(QPainter::CompositionMode_Source);
    m_target.drawImage(m_rect.topLeft(), m_image, QRect(0, 0, m_rect.width(), m_rect.height()));
    m_target.setCompositionMode(mode);
}

// ---- settings and desktop values ----

void CIconMenu::SetLook(bool equalColours, int look) {
    (equalColours ? g_lookEqual : g_lookDistinct) = look == kLookFlat ? kLookFlat : kLookClassic;
}

int CIconMenu::GetLook(bool equalColours) {
    return equalColours ? g_lookEqual : g_lookDistinct;
}

void CIconMenu::SetDisabledHighlight(int look, bool allowed) {
    g_disabledHighlight[look == kLookFlat ? 1 : 0] = allowed;
}

bool CIconMenu::IsDisabledHighlightAllowed(int look) {
    return g_disabledHighlight[look == kLookFlat ? 1 : 0];
}

// Decided anew at each call, so a change of desktop colours or of the settings shows at the next
// paint.
int CIconMenu::CurrentLook() {
    return GetLook(SysColor(krel::COLOR_MENU) == SysColor(krel::COLOR_BTNFACE));
}

ColorRef CIconMenu::SysColor(int index) {
    return g_colourOverride ? g_colourOverride(index) : krel::GetSysColor(index);
}

void CIconMenu::SetSysColorOverride(std::function<ColorRef(int)> colours) {
    g_colourOverride = std::move(colours);
}

int CIconMenu::MenuHeight() {
    return g_menuHeightOverride > 0 ? g_menuHeightOverride : kClassicMenuHeight;
}

void CIconMenu::SetMenuHeightOverride(int height) {
    g_menuHeightOverride = height;
}

QFont CIconMenu::MenuFont(bool bold) {
    return krel::MakeLogicalFont("宋体", -12, bold ? 700 : 400);
}

int CIconMenu::TextWidth(const QString& text, bool bold) {
    QString shown = text;
    // The tab is measured as a single blank, so the width covers label and accelerator in one run
    // of text.
    shown.replace(QChar('\t'), QChar(' '));
    return QFontMetrics(MenuFont(bold)).horizontalAdvance(shown);
}

ColorRef CIconMenu::LightenColor(ColorRef colour, double factor) {
    // Written as a negated range test so that NaN also leaves the colour unchanged.
    if (!(factor > 0.0 && factor <= 1.0))
        return colour;
    // Moves a channel the given part of its way to 255, dropping fractions: 100 with factor 0.7
    // becomes 100 + 108.5, that is 208.
    auto up = [factor](int c) { return static_cast<int>(c + factor * (255 - c)); };
    return krel::Rgb(up(krel::RedOf(colour)), up(krel::GreenOf(colour)), up(krel::BlueOf(colour)));
}

// ---- the menu ----

CIconMenu::CIconMenu() = default;

CIconMenu::~CIconMenu() {
    DestroyMenu();
}

// Items hold plain pointers to the submenus in m_ownedPopups, so both lists are emptied together.
// Pointers got earlier from GetSubMenu or GetItemData are dead afterwards.
void CIconMenu::DestroyMenu() {
    m_items.clear();
    m_ownedPopups.clear();
}

bool CIconMenu::LoadMenu(unsigned id) {
    std::vector<std::uint8_t> bytes;
    {
        std::lock_guard<std::mutex> lock(g_resourceLock);
        auto it = g_menusById.find(id);
        if (it == g_menusById.end())
            return false;
        // A copy, so a registration on another thread cannot change the bytes while they are
        // parsed.
        bytes = it->second;
    }
    return LoadMenuIndirect(bytes.data(), bytes.size());
}

bool CIconMenu::LoadMenu(const char* name) {
    if (name == nullptr)
        return false;
    std::vector<std::uint8_t> bytes;
    {
        std::lock_guard<std::mutex> lock(g_resourceLock);
        auto it = g_menusByName.find(QString::fromUtf8(name).toUpper().toStdString());
        if (it == g_menusByName.end())
            return false;
        bytes = it->second;
    }
    return LoadMenuIndirect(bytes.data(), bytes.size());
}

bool CIconMenu::LoadMenuIndirect(const std::uint8_t* data, std::size_t size) {
    // The old content goes first, so a failed load leaves an empty menu and not the previous one.
    DestroyMenu();
    if (data == nullptr || size < 4)
        return false;
    // The header's second word counts extra bytes between the four-byte header and the first item:
    // 0 starts at byte 4, 6 at byte 10.
    std::size_t at = 4 + static_cast<std::size_t>(ReadU16(data + 2));
    if (at > size || !ParseLevel(data, size, at, 0)) {
        DestroyMenu();
        return false;
    }
    AlignAccelerators();
    // Only the popups are drawn by the menu; the top level is plain text.
    for (auto& item : m_items)
        item->uFlags &= ~MF_OWNERDRAW;
    return true;
}

// Reads items from `at` until one carries MF_END. The position is shared with the recursive calls,
// so after a submenu it stands at the parent's next item. On false the level may be half filled;
// LoadMenuIndirect then clears the tree.
bool CIconMenu::ParseLevel(const std::uint8_t* data, std::size_t size, std::size_t& at, int depth) {
    if (depth > kMaxMenuDepth)
        return false;
    for (;;) {
        // Tested before each two-byte read, so a template that ends in mid-item fails instead of
        // being read past its end.
        if (at + 2 > size)
            return false;
        const unsigned flags = static_cast<unsigned>(ReadU16(data + at));
        at += 2;
        const bool popup = (flags & MF_POPUP) != 0;
        unsigned id = 0;
        if (!popup) {
            if (at + 2 > size)
                return false;
            id = static_cast<unsigned>(ReadU16(data + at));
            at += 2;
        }
        QString text;
        for (;;) {
            if (at + 2 > size)
                return false;
            const int ch = ReadU16(data + at);
            at += 2;
            if (ch == 0)
                break;
            text.append(QChar(static_cast<char16_t>(ch)));
        }
        const unsigned state = flags & kStateMask;
        if (popup) {
            auto sub = std::make_unique<CIconMenu>();
            // Icon size and disabled colour are handed down before the submenu is parsed, so
            // deeper levels inherit them as well. Changing them on the parent afterwards is not
            // passed on here.
            sub->m_sizeIcon = m_sizeIcon;
            sub->m_crDisabled = m_crDisabled;
            if (!sub->ParseLevel(data, size, at, depth + 1))
                return false;
            sub->AlignAccelerators();
            auto item = std::make_unique<CIconMenuData>();
            item->pwszText = text;
            item->uFlags = state | MF_POPUP | MF_OWNERDRAW;
            item->pSubMenu = sub.get();
            m_ownedPopups.push_back(std::move(sub));
            m_items.push_back(std::move(item));
        } else {
            auto item = std::make_unique<CIconMenuData>();
            item->pwszText = text;
            item->uCommand = id;
            item->uFlags = state | MF_OWNERDRAW;
            // Classic templates write a separator as id 0 with no text, so that form is recognised
            // beside the explicit flag.
            if ((id == 0 && text.isEmpty()) || (flags & MF_SEPARATOR) != 0)
                item->uFlags |= MF_SEPARATOR;
            m_items.push_back(std::move(item));
        }
        // The flags are those of this item, not of the submenu read in between, so a popup can
        // itself be the last item of its level.
        if (flags & MF_END)
            return true;
    }
}

// Pads each label with blanks before its tab until it is about as wide as the widest label plus
// one blank. The blanks become part of the stored text, so GetMenuText returns them too. Items
// without a tab count for the width but are not padded.
void CIconMenu::AlignAccelerators() {
    int widest = 0;
    for (const auto& item : m_items) {
        if (!IsSeparator(*item))
            widest = std::max(widest, TextWidth(BeforeTab(item->pwszText) + QChar(' ')));
    }
    for (auto& item : m_items) {
        const int tab = item->pwszText.indexOf(QChar('\t'));
        if (IsSeparator(*item) || tab < 0)
            continue;
        QString before = item->pwszText.left(tab);
        // The guard ends the loop even if a font gives blanks no width.
        for (int guard = 0; guard < 512 && TextWidth(before) < widest; ++guard)
            before.append(QChar(' '));
        item->pwszText = before + item->pwszText.mid(tab);
    }
}

bool CIconMenu::AppendItem(unsigned flags, unsigned id, const char* text, int image) {
    return InsertItem(static_cast<unsigned>(m_items.size()), flags | MF_BYPOSITION, id, text,
                      image);
}

bool CIconMenu::InsertItem(unsigned position, unsigned flags, unsigned id, const char* text,
                           int image) {
    CIconMenu* owner = this;
    int pos = 0;
    // By position, a number beyond the end is cut to an append. Otherwise `position` is a command
    // id, and the new item goes in front of the first item with that id, in whichever submenu
    // holds it.
    if (flags & MF_BYPOSITION) {
        pos = static_cast<int>(std::min<std::size_t>(position, m_items.size()));
    } else if (FindByCommand(position, &owner, &pos) == nullptr) {
        return false;
    }
    auto item = std::make_unique<CIconMenuData>();
    item->pwszText = QString::fromUtf8(text != nullptr ? text : "");
    item->uCommand = id;
    item->nImage = image;
    // Only state bits are taken from the caller. An item with id 0 becomes a separator even when
    // it has text.
    item->uFlags = (flags & kStateMask) | MF_OWNERDRAW;
    if (id == 0 || (flags & MF_SEPARATOR) != 0)
        item->uFlags |= MF_SEPARATOR;
    owner->m_items.insert(owner->m_items.begin() + pos, std::move(item));
    return true;
}

CIconMenu* CIconMenu::AppendPopup(unsigned flags, const char* text,
                                  std::unique_ptr<CIconMenu> sub) {
    // A null submenu is replaced by an empty one with this menu's icon size and disabled colour,
    // for the caller to fill through the result.
    if (sub == nullptr) {
        sub = std::make_unique<CIconMenu>();
        sub->m_sizeIcon = m_sizeIcon;
        sub->m_crDisabled = m_crDisabled;
    }
    auto item = std::make_unique<CIconMenuData>();
    item->pwszText = QString::fromUtf8(text != nullptr ? text : "");
    item->uFlags = (flags & kStateMask) | MF_POPUP | MF_OWNERDRAW;
    item->pSubMenu = sub.get();
    // Taken before the ownership moves into m_ownedPopups. The object stays where it is, so the
    // pointer holds until the item is removed or the menu destroyed.
    CIconMenu* result = sub.get();
    m_ownedPopups.push_back(std::move(sub));
    m_items.push_back(std::move(item));
    return result;
}

// Visits every item with the id in the whole tree, where FindByCommand stops at the first. Popup
// items are entered but not matched themselves, as they carry no command.
void CIconMenu::ForEachCommand(unsigned id, const std::function<void(CIconMenuData&)>& fn) {
    for (auto& item : m_items) {
        if (IsPopupItem(*item)) {
            if (item->pSubMenu != nullptr)
                item->pSubMenu->ForEachCommand(id, fn);
        } else if (item->uCommand == id) {
            fn(*item);
        }
    }
}

// Searches depth first in display order. `owner` and `pos` are written only on success and name
// the menu that directly holds the item, which is what inserting and removing need.
CIconMenuData* CIconMenu::FindByCommand(unsigned id, CIconMenu** owner, int* pos) {
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        CIconMenuData& item = *m_items[i];
        if (IsPopupItem(item)) {
            if (item.pSubMenu != nullptr) {
                if (CIconMenuData* found = item.pSubMenu->FindByCommand(id, owner, pos))
                    return found;
            }
        } else if (item.uCommand == id) {
            if (owner != nullptr)
                *owner = this;
            if (pos != nullptr)
                *pos = static_cast<int>(i);
            return &item;
        }
    }
    return nullptr;
}

const CIconMenuData* CIconMenu::FindByCommand(unsigned id, const CIconMenu** owner,
                                              int* pos) const {
    // Unlike the non-const form, this one sets *owner to null when nothing is found.
    CIconMenu* found = nullptr;
    const CIconMenuData* data = const_cast<CIconMenu*>(this)->FindByCommand(id, &found, pos);
    if (owner != nullptr)
        *owner = found;
    return data;
}

// By position only this level is looked at; by command the submenus are searched too.
CIconMenuData* CIconMenu::Locate(unsigned idOrPos, unsigned flags, CIconMenu** owner, int* pos) {
    if (flags & MF_BYPOSITION) {
        if (idOrPos >= m_items.size())
            return nullptr;
        if (owner != nullptr)
            *owner = this;
        if (pos != nullptr)
            *pos = static_cast<int>(idOrPos);
        return m_items[idOrPos].get();
    }
    return FindByCommand(idOrPos, owner, pos);
}

bool CIconMenu::ModifyItem(const char* text, unsigned id, const std::vector<QImage>* images,
                           int index) {
    bool found = false;
    ForEachCommand(id, [&](CIconMenuData& item) {
        found = true;
        // A null text keeps the old one, but the icon is always dropped first, so a call without a
        // usable image removes it. Each matching item gets its own image object.
        if (text != nullptr)
            item.pwszText = QString::fromUtf8(text);
        item.pImages.reset();
        item.nImage = -1;
        if (images != nullptr && index >= 0 && index < static_cast<int>(images->size()) &&
            !(*images)[static_cast<std::size_t>(index)].isNull()) {
            item.pImages = std::make_unique<QImage>((*images)[static_cast<std::size_t>(index)]);
            item.nImage = 0;
        }
        item.uFlags |= MF_OWNERDRAW;
    });
    return found;
}

bool CIconMenu::GetMenuText(unsigned idOrPos, std::string& text, unsigned flags) const {
    CIconMenu* self = const_cast<CIconMenu*>(this);
    const CIconMenuData* item = self->Locate(idOrPos, flags, nullptr, nullptr);
    if (item == nullptr)
        return false;
    text = item->pwszText.toStdString();
    return true;
}

bool CIconMenu::SetMenuText(unsigned idOrPos, const char* text, unsigned flags) {
    CIconMenuData* item = Locate(idOrPos, flags, nullptr, nullptr);
    if (item == nullptr)
        return false;
    item->pwszText = QString::fromUtf8(text != nullptr ? text : "");
    return true;
}

bool CIconMenu::RemoveAt(int pos) {
    if (pos < 0 || pos >= static_cast<int>(m_items.size()))
        return false;
    CIconMenuData& item = *m_items[static_cast<std::size_t>(pos)];
    if (item.pSubMenu != nullptr) {
        // The submenu has one owner: it goes, with everything below it.
        auto it = std::find_if(m_ownedPopups.begin(), m_ownedPopups.end(),
                               [&](const auto& p) { return p.get() == item.pSubMenu; });
        if (it != m_ownedPopups.end())
            m_ownedPopups.erase(it);
        item.pSubMenu = nullptr;
    }
    m_items.erase(m_items.begin() + pos);
    return true;
}

bool CIconMenu::RemoveMenu(unsigned idOrPos, unsigned flags) {
    CIconMenu* owner = nullptr;
    int pos = -1;
    if (Locate(idOrPos, flags, &owner, &pos) == nullptr)
        return false;
    // Removal is done by the menu that holds the item, which may be a submenu of this one.
    return owner->RemoveAt(pos);
}

bool CIconMenu::DeleteMenu(unsigned idOrPos, unsigned flags) {
    // The same as RemoveMenu: here both destroy an attached submenu, whereas the Win32 RemoveMenu
    // only detaches it.
    return RemoveMenu(idOrPos, flags);
}

CIconMenu* CIconMenu::GetSubMenu(int pos) const {
    if (pos < 0 || pos >= static_cast<int>(m_items.size()))
        return nullptr;
    return m_items[static_cast<std::size_t>(pos)]->pSubMenu;
}

unsigned CIconMenu::GetMenuItemID(int pos) const {
    if (pos < 0 || pos >= static_cast<int>(m_items.size()))
        return kNoItem;
    const CIconMenuData& item = *m_items[static_cast<std::size_t>(pos)];
    // A popup has no id and answers kNoItem like a bad position, while a separator answers 0
    // whatever id it was given.
    if (IsPopupItem(item))
        return kNoItem;
    return IsSeparator(item) ? 0 : item.uCommand;
}

unsigned CIconMenu::GetMenuState(unsigned idOrPos, unsigned flags) const {
    const CIconMenuData* item =
        const_cast<CIconMenu*>(this)->Locate(idOrPos, flags, nullptr, nullptr);
    if (item == nullptr)
        return kNoItem;
    return item->uFlags & (kStateMask | MF_POPUP | MF_SEPARATOR);
}

unsigned CIconMenu::CheckMenuItem(unsigned idOrPos, unsigned flags) {
    CIconMenuData* item = Locate(idOrPos, flags, nullptr, nullptr);
    if (item == nullptr)
        return kNoItem;
    const unsigned previous = item->uFlags & MF_CHECKED;
    // Replaces just the check bit and answers its former value. A zero answer means unchecked, and
    // kNoItem means no such item.
    item->uFlags = (item->uFlags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return previous;
}

unsigned CIconMenu::EnableMenuItem(unsigned idOrPos, unsigned flags) {
    CIconMenuData* item = Locate(idOrPos, flags, nullptr, nullptr);
    if (item == nullptr)
        return kNoItem;
    // Both bits are replaced together, so flags with neither of them enable the item again.
    const unsigned mask = MF_GRAYED | MF_DISABLED;
    const unsigned previous = item->uFlags & mask;
    item->uFlags = (item->uFlags & ~mask) | (flags & mask);
    return previous;
}

const CIconMenuData* CIconMenu::GetItemData(int pos) const {
    if (pos < 0 || pos >= static_cast<int>(m_items.size()))
        return nullptr;
    return m_items[static_cast<std::size_t>(pos)].get();
}

// ---- measuring and drawing ----

void CIconMenu::MeasureItem(MenuMeasureItem& item) {
    if (item.data == nullptr)
        return;
    if (IsSeparator(*item.data)) {
        item.itemWidth = 0;
        item.itemHeight = MenuHeight() / 2;
        return;
    }
    item.itemWidth = TextWidth(item.data->pwszText) + 2 * m_sizeIcon.width() + 1;
    item.itemHeight = std::max(MenuHeight(), m_sizeIcon.height() + 4);
}

void CIconMenu::DrawItem(const MenuDrawItem& item) {
    if (item.dc == nullptr || item.data == nullptr)
        return;
    // The drawing code changes font and pen; saving here keeps one item's settings from reaching
    // the next, or the submenu arrow drawn afterwards.
    item.dc->save();
    if (CurrentLook() == kLookFlat)
        DrawFlat(item);
    else
        DrawClassic(item);
    item.dc->restore();
}

void CIconMenu::DrawItemText(QPainter& dc, const QRect& rc, const CIconMenuData& data,
                             const QColor& colour) const {
    const int iw = m_sizeIcon.width();
    // A default item of 0 means there is none. Popups are excluded because their command field
    // does not name a command.
    const bool bold = m_nDefaultItem != 0 && !IsPopupItem(data) && data.uCommand == m_nDefaultItem;
    dc.setFont(MenuFont(bold));
    dc.setPen(colour);
    const int x = rc.left() + iw + 9;
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    dc.drawText(Edges(x, rc.top(), rc.right() + 1, rc.bottom() + 1), flags | Qt::AlignLeft,
                BeforeTab(data.pwszText));
    const QString accel = AfterTab(data.pwszText);
    if (!accel.isEmpty())
        dc.drawText(Edges(x, rc.top(), rc.right() + 1 - iw, rc.bottom() + 1),
                    flags | Qt::AlignRight, accel);
}

void CIconMenu::DrawCheckMark(QPainter& dc, int x, int y) const {
    // Top offsets of seven columns, each three pixels high: the stroke goes down for three columns
    // and then up for four.
    static constexpr int kStart[7] = {2, 3, 4, 3, 2, 1, 0};
    const QColor ink = Q(Sys(krel::COLOR_MENUTEXT));
    for (int i = 0; i < 7; ++i)
        dc.fillRect(QRect(x + i, y + kStart[i], 1, 3), ink);
}

void CIconMenu::DrawIconImage(QPainter& dc, const QImage& icon, int x, int y, bool disabled) const {
    if (!disabled) {
        dc.drawImage(QPoint(x, y), icon);
        return;
    }
    // Embossed: a light copy one pixel down and right, then a dark one.
    dc.drawImage(QPoint(x + 1, y + 1), Silhouette(icon, Sys(krel::COLOR_BTNHIGHLIGHT)));
    dc.drawImage(QPoint(x, y), Silhouette(icon, Sys(krel::COLOR_BTNSHADOW)));
}

void CIconMenu::DrawClassic(const MenuDrawItem& item) {
    QPainter& dc = *item.dc;
    const CIconMenuData& data = *item.data;
    const QRect rc = item.rcItem;
    const int L = rc.left(), T = rc.top(), R = rc.right() + 1, B = rc.bottom() + 1;
    const int iw = m_sizeIcon.width(), ih = m_sizeIcon.height();
    const ColorRef bg = Sys(krel::COLOR_BTNFACE); // the icon column's colour
    const bool disabled = (item.itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
    const bool checked = (item.itemState & ODS_CHECKED) != 0;
    bool selected = (item.itemState & ODS_SELECTED) != 0;
    // A disabled item under the cursor is painted as unselected unless the setting allows the
    // highlight; the popup's own selection is not affected.
    if (disabled && !IsDisabledHighlightAllowed(kLookClassic))
        selected = false;

    Fill(dc, rc, bg);
    if (IsSeparator(data)) {
        EtchedLine(dc, L, R, T + rc.height() / 2);
        return;
    }
    const bool icon = HasIcon(data);
    // A checked item with an icon gets no tick; its icon cell is drawn sunken instead.
    const bool check = checked && !icon;
    // Centres the cell of icon height plus 4 in the item: 16-pixel icons give 0 in a 20-pixel item
    // and 5 in one of 30.
    const int m = std::max(0, (rc.height() - ih - 4) / 2);
    if (selected)
        Fill(dc, Edges(icon || check ? L + iw + 5 : L, T, R, B), Sys(krel::COLOR_HIGHLIGHT));
    else
        Frame(dc, rc, bg);

    if (icon) {
        Frame(dc, Edges(L + 1, T + m + 1, L + iw + 3, T + m + ih + 3), bg);
        const QRect cell = Edges(L, T + m, L + iw + 4, T + m + ih + 4);
        const ColorRef light = Sys(krel::COLOR_BTNHIGHLIGHT);
        const ColorRef shadow = Sys(krel::COLOR_BTNSHADOW);
        // Light above and shadow below looks raised, for a selected icon; the reverse looks
        // sunken, for a checked one. An icon that is neither gets a flat cell in the background
        // colour.
        if (selected) {
            Fill(dc, cell, bg);
            if (checked)
                Draw3dRect(dc, cell, shadow, light);
            else
                Draw3dRect(dc, cell, light, shadow);
        } else if (checked) {
            Fill(dc, cell, Sys(krel::COLOR_3DLIGHT));
            Draw3dRect(dc, cell, shadow, light);
        } else {
            Fill(dc, cell, bg);
            Frame(dc, cell, bg);
        }
        DrawIconImage(dc, *data.pImages, L + 2, T + m + 2, disabled);
    } else if (check) {
        const QRect cell = Edges(L + 1, T + m + 2, L + iw + 1, T + m + ih + 2);
        Fill(dc, cell, selected ? Sys(krel::COLOR_MENU) : Sys(krel::COLOR_3DLIGHT));
        Draw3dRect(dc, cell, Sys(krel::COLOR_BTNSHADOW), Sys(krel::COLOR_BTNHIGHLIGHT));
        DrawCheckMark(dc, cell.left() + 4, cell.top() + 4);
    }

    if (disabled) {
        if (selected) {
            DrawItemText(dc, rc, data, Q(bg));
        } else {
            // The light copy must come first, one pixel down and right, so the text in the
            // disabled colour covers it and only an edge shows. On the highlight bar the text is
            // drawn once instead, in the background colour.
            DrawItemText(dc, rc.translated(1, 1), data, Q(Sys(krel::COLOR_BTNHIGHLIGHT)));
            DrawItemText(dc, rc, data, Q(m_crDisabled));
        }
    } else {
        DrawItemText(dc, rc, data,
                     Q(Sys(selected ? krel::COLOR_HIGHLIGHTTEXT : krel::COLOR_MENUTEXT)));
    }
}

void CIconMenu::DrawFlat(const MenuDrawItem& item) {
    const bool disabled = (item.itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
    // Disabled items are drawn off screen. Declared outside the block so that it lives to the end
    // of the method, on the early return too, where its destructor copies the finished item to the
    // target.
    std::unique_ptr<CMenuMemDC> mem;
    if (disabled)
        mem = std::make_unique<CMenuMemDC>(*item.dc, item.rcItem);
    QPainter& dc = mem ? mem->dc() : *item.dc;
    const CIconMenuData& data = *item.data;
    const QRect rc = item.rcItem;
    const int L = rc.left(), T = rc.top(), R = rc.right() + 1, B = rc.bottom() + 1;
    const int iw = m_sizeIcon.width(), ih = m_sizeIcon.height();
    const ColorRef crIcon = Sys(krel::COLOR_BTNFACE);
    const ColorRef crMenu = Sys(krel::COLOR_MENU);
    // With equal desktop colours the icon column would not stand out from the menu, so the column
    // is lightened and the body becomes white. The paler fills and the lighter disabled text below
    // follow from the same test.
    const bool equal = crIcon == crMenu;
    const ColorRef column = equal ? LightenColor(crIcon, 0.35) : crIcon;
    const ColorRef body = equal ? krel::Rgb(255, 255, 255) : crMenu;
    const ColorRef highlight = Sys(krel::COLOR_HIGHLIGHT);
    const ColorRef fill = LightenColor(highlight, equal ? 0.85 : 0.7);
    const ColorRef checkFill = LightenColor(highlight, 0.85);
    const bool checked = (item.itemState & ODS_CHECKED) != 0;
    bool selected = (item.itemState & ODS_SELECTED) != 0;
    if (disabled && !IsDisabledHighlightAllowed(kLookFlat))
        selected = false;
    const int columnRight = L + iw + 5;

    if (IsSeparator(data)) {
        Fill(dc, rc, body);
        Fill(dc, Edges(L, T, columnRight, B), column);
        EtchedLine(dc, columnRight + 4, R, T + rc.height() / 2);
        return;
    }
    if (selected) {
        Fill(dc, rc, fill);
        Frame(dc, rc, highlight);
    } else {
        Fill(dc, rc, body);
        Fill(dc, Edges(L, T, columnRight, B), column);
    }
    const bool icon = HasIcon(data);
    // The box spans the icon size plus 2 in each direction and is centred as in the classic look.
    const int m = std::max(0, (rc.height() - ih - 4) / 2);
    const QRect box = Edges(L + 1, T + m + 1, L + iw + 3, T + m + ih + 3);
    if (icon) {
        Frame(dc, box, column);
        if (selected) {
            Fill(dc, box, fill);
            if (checked)
                Frame(dc, Edges(L, T, L + iw + 4, B), highlight);
        } else if (checked) {
            // This strip uses the item's full height rather than the icon's box. Without equal
            // colours it ends one pixel earlier, leaving a gap to the item below.
            const QRect strip = Edges(L + 1, T, L + iw + 4, equal ? B : B - 1);
            Fill(dc, strip, checkFill);
            Frame(dc, strip, highlight);
        } else {
            Fill(dc, box, column);
            Frame(dc, Edges(L, T + m, L + iw + 4, T + m + ih + 4), column);
        }
        DrawIconImage(dc, *data.pImages, L + 3, T + m + 2, disabled);
    } else if (checked) {
        const QRect cell = Edges(L + 2, T + m + 2, L + iw + 2, T + m + ih + 2 + (equal ? 0 : 1));
        Fill(dc, cell, checkFill);
        Frame(dc, cell, highlight);
        DrawCheckMark(dc, cell.left() + 5, cell.top() + 4);
    }
    if (disabled)
        DrawItemText(dc, rc, data, Q(equal ? LightenColor(m_crDisabled, 0.55) : m_crDisabled));
    else
        DrawItemText(dc, rc, data, Q(Sys(krel::COLOR_MENUTEXT)));
}

// ---- tracking ----

CIconMenuPopup* CIconMenu::CreatePopup(QWidget* owner) {
    // The popup has no parent widget, as `owner` is only remembered, so the caller must delete it.
    return new CIconMenuPopup(this, nullptr, owner);
}

int CIconMenu::TrackPopupMenu(unsigned flags, int x, int y, QWidget* owner) {
    if (m_items.empty())
        return 0;
    CIconMenuPopup popup(this, nullptr, owner);
    QEventLoop loop;
    int result = 0;
    // The handler refers to locals of this method. That holds because the root calls it at most
    // once, and its destructor sets m_bFinishing before closing the rest.
    popup.SetDoneHandler([&](int command) {
        result = command;
        loop.quit();
    });
    popup.Popup(x, y, flags);
    // A popup can be done before the loop runs, for example when it is hidden at once. A quit()
    // before exec() has no effect, so waiting then would never end.
    if (!popup.IsDone())
        loop.exec();
    return result;
}

CIconMenuPopup::CIconMenuPopup(CIconMenu* menu, CIconMenuPopup* parentPopup, QWidget* owner)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), m_pMenu(menu), m_pParent(parentPopup),
      m_owner(owner) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    Layout();
}

CIconMenuPopup::~CIconMenuPopup() {
    // Set first so that closing down is not taken for a dismissal from outside. The open child is
    // deleted here because popups are not Qt children of each other.
    m_bFinishing = true;
    delete m_pChild;
}

// Stacks the items below the frame, collecting the widest on the way, then gives every row that
// width. Positions are fixed at this point; items added to the menu later have no rectangle.
void CIconMenuPopup::Layout() {
    m_rects.clear();
    int y = kFrame;
    int width = 0;
    for (int i = 0; i < m_pMenu->GetMenuItemCount(); ++i) {
        const CIconMenuData& data = *m_pMenu->GetItemData(i);
        int w = 0;
        int h = 0;
        if (data.uFlags & CIconMenu::MF_OWNERDRAW) {
            MenuMeasureItem measure;
            measure.data = &data;
            m_pMenu->MeasureItem(measure);
            // The menu's own measure leaves out the check mark allowance, so it is added here
            // once; plain items add it on both sides.
            w = measure.itemWidth + kCheckAllowance;
            h = measure.itemHeight;
        } else if (IsSeparator(data)) {
            h = CIconMenu::MenuHeight() / 2;
        } else {
            w = CIconMenu::TextWidth(data.pwszText) + 2 * kCheckAllowance;
            h = CIconMenu::MenuHeight();
        }
        m_rects.emplace_back(kFrame, y, 0, h);
        y += h;
        width = std::max(width, w);
    }
    for (QRect& r : m_rects)
        r.setWidth(width);
    resize(width + 2 * kFrame, y + kFrame);
}

QRect CIconMenuPopup::ItemRect(int pos) const {
    if (pos < 0 || pos >= static_cast<int>(m_rects.size()))
        return {};
    return m_rects[static_cast<std::size_t>(pos)];
}

int CIconMenuPopup::ItemAt(const QPoint& pt) const {
    for (std::size_t i = 0; i < m_rects.size(); ++i) {
        if (m_rects[i].contains(pt))
            return static_cast<int>(i);
    }
    return -1;
}

void CIconMenuPopup::Popup(int x, int y, unsigned flags) {
    const int w = width();
    const int h = height();
    // The flags say which point of the popup lies at (x, y); with none of them it is the top left
    // corner.
    if (flags & CIconMenu::TPM_RIGHTALIGN)
        x -= w;
    else if (flags & CIconMenu::TPM_CENTERALIGN)
        x -= w / 2;
    if (flags & CIconMenu::TPM_BOTTOMALIGN)
        y -= h;
    else if (flags & CIconMenu::TPM_VCENTERALIGN)
        y -= h / 2;
    // Kept on the screen.
    const QRect area = krel::GetScreenInfo().workArea;
    if (area.isValid()) {
        // The outer max wins when the popup is larger than the screen, so its top left stays
        // visible. On an area from 0 to 1920, a 200-pixel popup asked for at 1800 moves to 1720.
        x = std::max(area.left(), std::min(x, area.left() + area.width() - w));
        y = std::max(area.top(), std::min(y, area.top() + area.height() - h));
    }
    move(x, y);
    show();
    setFocus();
}

CIconMenuPopup* CIconMenuPopup::Root() {
    CIconMenuPopup* p = this;
    while (p->m_pParent != nullptr)
        p = p->m_pParent;
    return p;
}

bool CIconMenuPopup::IsSelectable(int pos) const {
    const CIconMenuData* data = m_pMenu->GetItemData(pos);
    // Greyed items can be selected, so the cursor moves over them; Choose is what refuses them.
    return data != nullptr && !IsSeparator(*data);
}

void CIconMenuPopup::Select(int pos) {
    // A position that cannot be selected clears the selection, which is how moving onto a
    // separator or the frame removes the highlight.
    if (!IsSelectable(pos))
        pos = -1;
    if (pos == m_nSelected)
        return;
    m_nSelected = pos;
    update();
}

void CIconMenuPopup::OpenSubmenu(int pos, bool selectFirst) {
    const CIconMenuData* data = m_pMenu->GetItemData(pos);
    if (data == nullptr || data->pSubMenu == nullptr ||
        (data->uFlags & (CIconMenu::MF_GRAYED | CIconMenu::MF_DISABLED)) != 0)
        return;
    // If this submenu is already open it is kept, so moving the mouse along its item does not make
    // it flicker.
    if (m_pChild != nullptr && m_pChild->m_pMenu == data->pSubMenu) {
        if (selectFirst)
            m_pChild->MoveSelection(1);
        return;
    }
    CloseSubmenu();
    if (data->pSubMenu->GetMenuItemCount() == 0)
        return;
    m_pChild = new CIconMenuPopup(data->pSubMenu, this, m_owner);
    const QRect r = ItemRect(pos);
    // Both popups have the same frame, so raising the child by kFrame puts its first row level
    // with the parent item. Horizontally it overlaps the parent's right frame.
    const QPoint at = mapToGlobal(QPoint(width() - kFrame, r.top() - kFrame));
    m_pChild->Popup(at.x(), at.y(), CIconMenu::TPM_LEFTALIGN);
    if (selectFirst)
        m_pChild->MoveSelection(1);
}

void CIconMenuPopup::CloseSubmenu() {
    if (m_pChild == nullptr)
        return;
    CIconMenuPopup* child = m_pChild;
    // Cleared before the child is hidden, so events raised by hiding or the focus change find no
    // open child. The recursion closes deeper levels first.
    m_pChild = nullptr;
    child->m_bFinishing = true;
    child->CloseSubmenu();
    child->hide();
    // The child may be in one of its own handlers right now.
    child->deleteLater();
    setFocus();
}

void CIconMenuPopup::MoveSelection(int step) {
    const int n = m_pMenu->GetMenuItemCount();
    if (n == 0)
        return;
    int pos = m_nSelected;
    // Each item is tried at most once, so a menu of separators leaves the selection alone instead
    // of looping.
    for (int tries = 0; tries < n; ++tries) {
        // With nothing selected, a step down starts at the first item and a step up at the last.
        // Adding n keeps the remainder from going negative: from 0 with step -1 and 5 items the
        // result is 4.
        pos = pos < 0 ? (step > 0 ? 0 : n - 1) : (pos + step + n) % n;
        if (IsSelectable(pos)) {
            Select(pos);
            return;
        }
    }
}

void CIconMenuPopup::Choose(int pos) {
    const CIconMenuData* data = m_pMenu->GetItemData(pos);
    if (data == nullptr || IsSeparator(*data) ||
        (data->uFlags & (CIconMenu::MF_GRAYED | CIconMenu::MF_DISABLED)) != 0)
        return;
    if (IsPopupItem(*data)) {
        OpenSubmenu(pos, true);
        return;
    }
    // Commands are reported through the root because only it carries the done handler; finishing
    // it also closes the popups in between.
    Root()->Finish(static_cast<int>(data->uCommand));
}

void CIconMenuPopup::Finish(int command) {
    if (m_pParent != nullptr) {
        Root()->Finish(command);
        return;
    }
    if (m_bDone)
        return;
    // Both flags must be set before hide(), whose hideEvent would otherwise finish the menu again
    // with 0.
    m_bDone = true;
    m_nResult = command;
    m_bFinishing = true;
    CloseSubmenu();
    hide();
    if (m_onDone) {
        // A copy is called, since the handler may replace m_onDone or destroy this popup. Nothing
        // of the popup is used after the call.
        const std::function<void(int)> done = m_onDone;
        done(command);
    }
}

// Qt sends mouse events to the popup opened last even when the pointer is over one of its parents.
// This finds the parent under the pointer and acts for it; true means the event is used up, also
// on a frame or separator.
bool CIconMenuPopup::ForwardToParent(QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    if (rect().contains(mapFromGlobal(global)))
        return false;
    for (CIconMenuPopup* p = m_pParent; p != nullptr; p = p->m_pParent) {
        const QPoint local = p->mapFromGlobal(global);
        if (!p->rect().contains(local))
            continue;
        const int pos = p->ItemAt(local);
        if (event->type() == QEvent::MouseMove) {
            if (pos >= 0 && pos != p->m_nSelected) {
                p->Select(pos);
                // Closing the parent's child can close this very popup, so it relies on
                // CloseSubmenu deferring the deletion.
                if (p->m_pChild != nullptr && p->m_pChild->m_pMenu != p->m_pMenu->GetSubMenu(pos))
                    p->CloseSubmenu();
                p->OpenSubmenu(pos, false);
            }
        } else if (event->type() == QEvent::MouseButtonRelease && pos >= 0) {
            p->Choose(pos);
        }
        return true;
    }
    return false;
}

void CIconMenuPopup::mouseMoveEvent(QMouseEvent* event) {
    if (ForwardToParent(event))
        return;
    const QPoint pt = event->position().toPoint();
    if (!rect().contains(pt))
        return;
    const int pos = ItemAt(pt);
    if (pos == m_nSelected)
        return;
    // A position of -1 clears the selection and, having no item data, also closes an open submenu.
    Select(pos);
    const CIconMenuData* data = m_pMenu->GetItemData(pos);
    if (data != nullptr && IsPopupItem(*data))
        OpenSubmenu(pos, false);
    else
        CloseSubmenu();
}

void CIconMenuPopup::mousePressEvent(QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    // The whole chain is checked because a press over a parent popup arrives here as well.
    for (CIconMenuPopup* p = this; p != nullptr; p = p->m_pParent) {
        if (p->rect().contains(p->mapFromGlobal(global)))
            return; // the choice is made on the release
    }
    // Outside every popup: the menu is dismissed.
    Root()->Finish(0);
}

void CIconMenuPopup::mouseReleaseEvent(QMouseEvent* event) {
    if (ForwardToParent(event))
        return;
    const QPoint pt = event->position().toPoint();
    if (rect().contains(pt))
        Choose(ItemAt(pt));
}

void CIconMenuPopup::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
        MoveSelection(-1);
        break;
    case Qt::Key_Down:
        MoveSelection(1);
        break;
    case Qt::Key_Right:
        OpenSubmenu(m_nSelected, true);
        break;
    case Qt::Key_Left:
        // Asks the parent to close this popup, which also returns the focus to the parent. In the
        // root the key does nothing but is still accepted.
        if (m_pParent != nullptr)
            m_pParent->CloseSubmenu();
        break;
    case Qt::Key_Escape:
        if (m_pParent != nullptr)
            m_pParent->CloseSubmenu();
        else
            Finish(0);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        Choose(m_nSelected);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CIconMenuPopup::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Closed from outside (the desktop took it down): dismissed.
    if (m_pParent == nullptr && !m_bDone && !m_bFinishing)
        Finish(0);
}

void CIconMenuPopup::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    const QRect r = rect();
    // The menu's raised frame.
    Draw3dRect(dc, r, Sys(krel::COLOR_3DLIGHT), Sys(krel::COLOR_3DDKSHADOW));
    Draw3dRect(dc, r.adjusted(1, 1, -1, -1), Sys(krel::COLOR_BTNHIGHLIGHT),
               Sys(krel::COLOR_BTNSHADOW));
    Frame(dc, r.adjusted(2, 2, -2, -2), Sys(krel::COLOR_MENU));
    for (int i = 0; i < m_pMenu->GetMenuItemCount(); ++i) {
        const CIconMenuData& data = *m_pMenu->GetItemData(i);
        // Drawing states are derived from the item's flags at each paint, so a changed check or
        // enable flag needs only a repaint. A greyed item counts as disabled too.
        unsigned state = 0;
        if (i == m_nSelected)
            state |= CIconMenu::ODS_SELECTED;
        if (data.uFlags & CIconMenu::MF_GRAYED)
            state |= CIconMenu::ODS_GRAYED;
        if (data.uFlags & (CIconMenu::MF_GRAYED | CIconMenu::MF_DISABLED))
            state |= CIconMenu::ODS_DISABLED;
        if (data.uFlags & CIconMenu::MF_CHECKED)
            state |= CIconMenu::ODS_CHECKED;
        const QRect rc = ItemRect(i);
        const bool selected = (state & CIconMenu::ODS_SELECTED) != 0;
        if (data.uFlags & CIconMenu::MF_OWNERDRAW) {
            MenuDrawItem item;
            item.dc = &dc;
            item.rcItem = rc;
            item.data = &data;
            item.itemState = state;
            m_pMenu->DrawItem(item);
            if (IsPopupItem(data))
                DrawSubmenuArrow(dc, rc,
                                 selected && CIconMenu::CurrentLook() == CIconMenu::kLookClassic);
            continue;
        }
        // A plain item, drawn as the desktop draws one.
        Fill(dc, rc, Sys(selected ? krel::COLOR_HIGHLIGHT : krel::COLOR_MENU));
        if (IsSeparator(data)) {
            EtchedLine(dc, rc.left(), rc.right() + 1, rc.top() + rc.height() / 2);
            continue;
        }
        dc.setFont(CIconMenu::MenuFont());
        dc.setPen(Q(Sys((state & CIconMenu::ODS_DISABLED) ? krel::COLOR_GRAYTEXT
                        : selected                        ? krel::COLOR_HIGHLIGHTTEXT
                                                          : krel::COLOR_MENUTEXT)));
        // Only the label is drawn for plain items; an accelerator after the tab is left out,
        // though TextWidth counted it.
        dc.drawText(rc.adjusted(kCheckAllowance, 0, 0, 0),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                    BeforeTab(data.pwszText));
        if (IsPopupItem(data))
            DrawSubmenuArrow(dc, rc, selected);
    }
}
