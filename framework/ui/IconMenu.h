// Popup menus with an icon column: built from a menu template or item by
// item, every item drawn by the menu in a classic 3-D look or a flat look
// with a tinted icon column, and item operations by command id that search
// all submenus. Texts are UTF-8 at the interface, wide inside.
#pragma once

#include "platform/qt/Color.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CIconMenu;

// The data of one item, owned by the menu that holds the item.
struct CIconMenuData {
    QString pwszText;                // may hold a tab and an accelerator text
    int nImage = -1;                 // the item's icon in pImages, -1 none
    unsigned uFlags = 0;             // the item's menu flags
    unsigned uCommand = 0;           // command id (0 for separators and popups)
    std::unique_ptr<QImage> pImages; // the item's own copy of its icon
    CIconMenu* pSubMenu = nullptr;   // a popup item's submenu (owned by the menu)
};

// What DrawItem draws: one item in its rectangle.
struct MenuDrawItem {
    QPainter* dc = nullptr;
    QRect rcItem;
    const CIconMenuData* data = nullptr;
    unsigned itemState = 0; // ODS_* bits
};

// What MeasureItem answers for one item.
struct MenuMeasureItem {
    const CIconMenuData* data = nullptr;
    int itemWidth = 0;
    int itemHeight = 0;
};

// One entry of a menu template (see MakeMenuTemplate).
struct MenuTemplateEntry {
    std::string text; // UTF-8; empty with id 0 and no popup: a separator
    unsigned id = 0;
    unsigned flags = 0;                   // state flags (grayed, checked, ...)
    std::vector<MenuTemplateEntry> popup; // non-empty: a popup with these items
};

// A standard menu template in memory: a version and offset header, then
// items of a flags word, a command word (not for popups) and a wide text
// ended by a zero; popups open a level and the end flag closes one.
std::vector<std::uint8_t> MakeMenuTemplate(const std::vector<MenuTemplateEntry>& items);
// The program's menu resources, by id or by name.
void RegisterMenuResource(unsigned id, std::vector<std::uint8_t> bytes);
void RegisterMenuResource(const std::string& name, std::vector<std::uint8_t> bytes);

// An off-screen picture of one rectangle: drawing goes there in the target's
// coordinates, and the destructor copies it to the target at once.
class CMenuMemDC {
public:
    CMenuMemDC(QPainter& target, const QRect& rect);
    ~CMenuMemDC();
    CMenuMemDC(const CMenuMemDC&) = delete;
    CMenuMemDC& operator=(const CMenuMemDC&) = delete;
    QPainter& dc() { return m_painter; }

private:
    QPainter& m_target;
    QRect m_rect;
    QImage m_image;
    QPainter m_painter;
};

class CIconMenuPopup;

class CIconMenu {
public:
    // Menu flags.
    static constexpr unsigned MF_STRING = 0x0;
    static constexpr unsigned MF_ENABLED = 0x0;
    static constexpr unsigned MF_UNCHECKED = 0x0;
    static constexpr unsigned MF_BYCOMMAND = 0x0;
    static constexpr unsigned MF_GRAYED = 0x1;
    static constexpr unsigned MF_DISABLED = 0x2;
    static constexpr unsigned MF_CHECKED = 0x8;
    static constexpr unsigned MF_POPUP = 0x10;
    static constexpr unsigned MF_END = 0x80;
    static constexpr unsigned MF_OWNERDRAW = 0x100;
    static constexpr unsigned MF_BYPOSITION = 0x400;
    static constexpr unsigned MF_SEPARATOR = 0x800;
    static constexpr unsigned kStateMask = MF_GRAYED | MF_DISABLED | MF_CHECKED;
    // Drawing states of an item.
    static constexpr unsigned ODS_SELECTED = 0x1;
    static constexpr unsigned ODS_GRAYED = 0x2;
    static constexpr unsigned ODS_DISABLED = 0x4;
    static constexpr unsigned ODS_CHECKED = 0x8;
    // Placement flags of TrackPopupMenu.
    static constexpr unsigned TPM_LEFTALIGN = 0x0;
    static constexpr unsigned TPM_RIGHTBUTTON = 0x2;
    static constexpr unsigned TPM_CENTERALIGN = 0x4;
    static constexpr unsigned TPM_RIGHTALIGN = 0x8;
    static constexpr unsigned TPM_VCENTERALIGN = 0x10;
    static constexpr unsigned TPM_BOTTOMALIGN = 0x20;
    static constexpr unsigned TPM_RETURNCMD = 0x100;
    // The answer of GetMenuState for a missing item.
    static constexpr unsigned kNoItem = 0xFFFFFFFFu;
    // Looks.
    static constexpr int kLookClassic = 0;
    static constexpr int kLookFlat = 1;

    CIconMenu();
    virtual ~CIconMenu();
    CIconMenu(const CIconMenu&) = delete;
    CIconMenu& operator=(const CIconMenu&) = delete;

    virtual void DrawItem(const MenuDrawItem& item);
    virtual void MeasureItem(MenuMeasureItem& item);
    // Builds the menu from a registered menu template; false when there is none
    // or it cannot be read.
    virtual bool LoadMenu(unsigned id);
    virtual bool LoadMenu(const char* name);
    // Frees all item data and owned submenus.
    virtual void DestroyMenu();

    // Builds the menu from a template in memory.
    bool LoadMenuIndirect(const std::uint8_t* data, std::size_t size);

    // An owner-drawn item; id 0 makes a separator.
    bool AppendItem(unsigned flags, unsigned id, const char* text, int image = -1);
    bool InsertItem(unsigned position, unsigned flags, unsigned id, const char* text,
                    int image = -1);
    // A popup item with a submenu that this menu then owns.
    CIconMenu* AppendPopup(unsigned flags, const char* text,
                           std::unique_ptr<CIconMenu> sub = nullptr);
    // For every item with command `id` in the whole tree: a new text (when
    // given) and the icon `index` of `images` (no icon without the list).
    // False when no item has the id.
    bool ModifyItem(const char* text, unsigned id, const std::vector<QImage>* images, int index);
    bool GetMenuText(unsigned idOrPos, std::string& text, unsigned flags) const;
    bool SetMenuText(unsigned idOrPos, const char* text, unsigned flags);
    // Both remove the item with its data; a popup's submenu goes with it.
    bool RemoveMenu(unsigned idOrPos, unsigned flags);
    bool DeleteMenu(unsigned idOrPos, unsigned flags);
    CIconMenu* GetSubMenu(int pos) const;
    void SetDefaultItem(unsigned id) { m_nDefaultItem = id; }
    unsigned GetDefaultItem() const { return m_nDefaultItem; }

    // The menu operations of the panes.
    int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
    // The command of an item; 0 for a separator, kNoItem for a popup or none.
    unsigned GetMenuItemID(int pos) const;
    // The item's state flags (MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP,
    // MF_SEPARATOR); kNoItem when there is none.
    unsigned GetMenuState(unsigned idOrPos, unsigned flags) const;
    // Previous check / enable state, or kNoItem.
    unsigned CheckMenuItem(unsigned idOrPos, unsigned flags);
    unsigned EnableMenuItem(unsigned idOrPos, unsigned flags);
    const CIconMenuData* GetItemData(int pos) const;
    int GetOwnedPopupCount() const { return static_cast<int>(m_ownedPopups.size()); }

    // Shows the menu at a screen point and waits for the choice: the chosen
    // command, 0 when the menu is dismissed.
    int TrackPopupMenu(unsigned flags, int x, int y, QWidget* owner);
    // The popup window of this menu, not yet shown (tests drive it directly).
    CIconMenuPopup* CreatePopup(QWidget* owner);

    // Icon cell size.
    QSize m_sizeIcon{16, 15};
    unsigned m_nDefaultItem = 0;
    krel::ColorRef m_crDisabled = 0x808080;

    // Process-wide settings: the look when the menu colour and the icon
    // column's colour differ / are equal, and whether a disabled item may be
    // highlighted in a look.
    static void SetLook(bool equalColours, int look);
    static int GetLook(bool equalColours);
    static void SetDisabledHighlight(int look, bool allowed);
    static bool IsDisabledHighlightAllowed(int look);
    // The look drawn now, by the colours.
    static int CurrentLook();

    // The desktop values the menus use (tests may replace them).
    static krel::ColorRef SysColor(int index);
    static void SetSysColorOverride(std::function<krel::ColorRef(int)> colours);
    static int MenuHeight();                       // the system menu height
    static void SetMenuHeightOverride(int height); // 0 restores
    static QFont MenuFont(bool bold = false);
    static int TextWidth(const QString& text, bool bold = false);

    // c + f * (255 - c) per channel (truncated) for 0 < f <= 1; else c.
    static krel::ColorRef LightenColor(krel::ColorRef colour, double factor);

private:
    friend class CIconMenuPopup;
    CIconMenuData* FindByCommand(unsigned id, CIconMenu** owner = nullptr, int* pos = nullptr);
    const CIconMenuData* FindByCommand(unsigned id, const CIconMenu** owner = nullptr,
                                       int* pos = nullptr) const;
    void ForEachCommand(unsigned id, const std::function<void(CIconMenuData&)>& fn);
    CIconMenuData* Locate(unsigned idOrPos, unsigned flags, CIconMenu** owner, int* pos);
    bool RemoveAt(int pos);
    bool ParseLevel(const std::uint8_t* data, std::size_t size, std::size_t& at, int depth);
    void AlignAccelerators();
    void DrawClassic(const MenuDrawItem& item);
    void DrawFlat(const MenuDrawItem& item);
    void DrawItemText(QPainter& dc, const QRect& rc, const CIconMenuData& data,
                      const QColor& colour) const;
    void DrawCheckMark(QPainter& dc, int x, int y) const;
    void DrawIconImage(QPainter& dc, const QImage& icon, int x, int y, bool disabled) const;

    // Members in declaration order.
    std::vector<std::unique_ptr<CIconMenuData>> m_items;
    std::vector<std::unique_ptr<CIconMenu>> m_ownedPopups;
};

// The window of a shown menu: items laid out by MeasureItem and drawn by
// DrawItem; a submenu opens in a popup of its own.
class CIconMenuPopup : public QWidget {
public:
    // The menu frame around the items.
    static constexpr int kFrame = 3;
    // The desktop adds a check mark's width to an owner-drawn item.
    static constexpr int kCheckAllowance = 12;

    CIconMenuPopup(CIconMenu* menu, CIconMenuPopup* parentPopup, QWidget* owner);
    ~CIconMenuPopup() override;

    // Places the popup at a screen point by the placement flags and shows it.
    void Popup(int x, int y, unsigned flags);
    // Called once with the chosen command (0: dismissed) when the menu closes.
    void SetDoneHandler(std::function<void(int)> done) { m_onDone = std::move(done); }
    bool IsDone() const { return m_bDone; }
    int GetResult() const { return m_nResult; }
    int GetSelected() const { return m_nSelected; }
    CIconMenuPopup* GetOpenSubmenu() const { return m_pChild; }
    // The item rectangle in the popup, and the item under a popup point (-1).
    QRect ItemRect(int pos) const;
    int ItemAt(const QPoint& pt) const;
    // Closes this popup and everything above it with a result.
    void Finish(int command);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Layout();
    void Select(int pos);
    void OpenSubmenu(int pos, bool selectFirst);
    void CloseSubmenu();
    void Choose(int pos);
    void MoveSelection(int step);
    bool IsSelectable(int pos) const;
    CIconMenuPopup* Root();
    // Mouse positions outside this popup go to the popup below it.
    bool ForwardToParent(QMouseEvent* event);

    CIconMenu* m_pMenu;
    CIconMenuPopup* m_pParent;
    QPointer<QWidget> m_owner;
    CIconMenuPopup* m_pChild = nullptr;
    std::vector<QRect> m_rects;
    int m_nSelected = -1;
    int m_nResult = 0;
    bool m_bDone = false;
    bool m_bFinishing = false;
    std::function<void(int)> m_onDone;
};
