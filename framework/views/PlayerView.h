// The player list pane: everybody at the table, seated players and
// lookers-on, one row each with portrait, name, level, score, silver and, for
// a looker-on, the player watched. A click puts the name into the chat input,
// a double click asks the hall for the user's details, and the context menu
// offers the same and a call to the player.
#pragma once

#include "framework/views/GamePlayerView.h"
#include "platform/qt/Color.h"

#include <QFont>
#include <QPoint>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CIconMenu;
class CReportListCtrl;
class QTreeWidgetItem;

inline constexpr int IDM_USER_NAME = 1900;
inline constexpr int IDM_USER_INFO = 1901;
inline constexpr int IDM_USER_LEVEL = 1902;
inline constexpr int IDM_USER_SCORE = 1903;
inline constexpr int IDM_USER_SILVER = 1904;
inline constexpr int IDM_USER_CALL = 1905;
// The user menu (resource 130); its first popup is shown.
inline constexpr unsigned kUserMenuId = 130;
// The game's entry of the user menu: allow or forbid a looker-on to see the cards.
inline constexpr int IDM_ALLOW_WATCH = 32782;

class CGamePlayerPane : public CGamePlayerView {
public:
    static constexpr int kListId = 1;
    static constexpr int kCallSound = 29013;
    static constexpr const char* kOrdinaryColumns =
        "用户名|140|0|级别|60|0|积分|80|0|银子|60|0|旁观对象|100|0|";
    static constexpr const char* kSilverColumns =
        "用户名|140|0|银子|80|0|级别|60|0|积分|60|0|旁观对象|100|0|";
    // Offsets of the game-end body.
    static constexpr std::size_t kEndCountAt = 8;
    static constexpr std::size_t kEndScoreAt = 160;
    static constexpr std::size_t kEndSilverAt = 192;
    static constexpr std::size_t kEndScoreAddAt = 288;
    static constexpr std::size_t kEndSilverAddAt = 320;
    static constexpr std::size_t kEndLevelAt = 384;
    static constexpr std::size_t kEndLevelNameAt = 416;
    static constexpr std::size_t kEndLevelNameSize = 16;
    static constexpr int kEndChairsMax = 8;
    // Records of the players-update body: count at 0, then 52-byte records.
    static constexpr std::size_t kUpdateRecordSize = 52;
    static constexpr std::size_t kUpdateUserAt = 16;
    // The see-cards request popup.
    static constexpr int kLookCardSound = 29015;
    static constexpr unsigned kLookCardTemplate = 148;
    static constexpr krel::ColorRef kLookCardColour = 0x808000;
    static constexpr int kLookCardWidth = 160;
    static constexpr int kLookCardHeight = 80;
    static constexpr int kLookCardMargin = 10;
    static constexpr int kLookCardSeconds = 30;

    explicit CGamePlayerPane(int templateId, QWidget* parent = nullptr);
    ~CGamePlayerPane() override;

    // Operations in their order (the first ones come from the base).
    void RemoveLooker(PLAYERINFO* player) override;
    // After a game: the game-end body of `length` bytes.
    virtual void UpdateScores(const void* gameEnd, int length);
    void AddPlayer(const PLAYERINFO* player) override;
    void RemovePlayer(const PLAYERINFO* player) override;
    void UpdatePlayers(const void* body, int length) override;
    void ReloadSeatedPlayers() override;
    virtual void CreateFonts();
    virtual void OnUserClick(int row);
    virtual void OnUserDblClick(int row);
    virtual void ShowUserMenu(int row, const QPoint& screenPoint);
    // The game adds its entries here (`menu` is the popup that is shown).
    virtual void OnBuildUserMenu(int row, CIconMenu* menu);
    virtual bool CreateList();
    virtual void SetColumns();

    bool IsWatchAllowed(int userId) const { return m_setWatchAllowed.count(userId) != 0; }
    // A looker-on asks to see the own cards: the slide-in request popup,
    // answered to this pane with WM_LOOKCARD_ANSWER.
    void ShowLookCardRequest(int userId);

    krel::LResult OnMessage(std::uint32_t msg, krel::WParam wParam, krel::LParam lParam) override;
    // The menu's commands (1900, 1901, 1905).
    virtual void OnCommand(int id);
    // The table was entered: columns for the room, then every seat and looker-on.
    void OnGameEntered();
    // A context menu asked for at a screen point; (-1, -1) from the keyboard.
    void OnContextMenu(const QPoint& screenPoint, bool fromKeyboard);

    // The menu of a row, built as ShowUserMenu shows it: menu 130, whose
    // first popup (GetSubMenu(0)) is shown.
    std::unique_ptr<CIconMenu> BuildUserMenu(int row);

    CReportListCtrl* GetList() const { return m_ctlList; }
    int GetRowCount() const;
    int FindRow(int userId) const;
    int FindColumn(const char* title) const;
    std::string GetCellText(int row, int column) const;
    int GetRowUserId(int row) const;
    int GetMenuRow() const { return m_nMenuRow; }
    int GetMenuUserId() const { return m_nMenuUserID; }
    const QFont& GetBoldFont() const { return m_fontBold; }

protected:
    // Shows the menu and answers the chosen command (0: none).
    virtual int TrackMenu(CIconMenu* menu, const QPoint& screenPoint);
    bool OnSize(int cx, int cy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    // Members in declaration order.
    QFont m_fontNormal;
    QFont m_fontBold;
    int m_nMenuRow = 0;
    int m_nMenuUserID = 0;
    CReportListCtrl* m_ctlList = nullptr;
    std::set<int> m_setWatchAllowed;

private:
    void ShowRowValues(int row, const PLAYERINFO& player);
    void SetNameToChat(const std::string& name);
    QTreeWidgetItem* Row(int row) const;
};
