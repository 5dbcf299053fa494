// The player details dialog: a player's name, wealth, level, score, record
// and rates with his portrait; "刷新" asks the hall for fresh details and
// "关闭" hides it (it is kept for the next showing).
#pragma once

#include "framework/app/PlayerRecords.h"

#include <QDialog>
#include <QImage>

#include <map>
#include <string>
#include <vector>

class CLinkLabel;
class QLabel;

class CPlayerInfoDlg : public QDialog {
public:
    static constexpr int kTemplateId = 146;
    static constexpr int IDC_CLOSE = 1034;
    static constexpr int IDC_REFRESH = 1035;
    static constexpr int IDC_PORTRAIT = 1033;
    static constexpr int IDC_NAME = 1040;
    static constexpr int IDC_NICKNAME = 1042;
    static constexpr int IDC_WEALTH = 1043;
    static constexpr int IDC_SILVER = 1044;
    static constexpr int IDC_EXPERIENCE = 1045;
    static constexpr int IDC_NETSPEED = 1046;
    static constexpr int IDC_LEVEL = 1047;
    static constexpr int IDC_BREAKOFF = 1048;
    static constexpr int IDC_SCORE = 1049;
    static constexpr int IDC_WIN = 1050;
    static constexpr int IDC_LOSS = 1051;
    static constexpr int IDC_DRAW = 1052;
    static constexpr int IDC_WINRATE = 1053;
    static constexpr int IDC_FRIEND = 1054;
    static constexpr int IDC_UNWELCOME = 1055;
    static constexpr int IDC_WATCH = 1056;
    static constexpr int kClickSound = 29010;
    static constexpr int kPortraitX = 10;
    static constexpr int kPortraitY = 4;
    static constexpr int kPortraitSize = 32;
    static constexpr std::uint32_t kPortraitMask = 0x808000;

    explicit CPlayerInfoDlg(QWidget* parent = nullptr);
    ~CPlayerInfoDlg() override;

    bool OnInitDialog();
    // Copies the record and fills the fields.
    void ShowPlayer(const PLAYERINFO* record);
    void OnRefresh();
    void OnClose();

    // The rates as the dialog writes them: the disconnection rate ("0.00%"
    // without games) and the win rate ("100%" without games).
    static std::string BreakOffRate(const PLAYERINFO& record);
    static std::string WinRate(const PLAYERINFO& record);

    const PLAYERINFO& Shown() const { return m_Player; }
    std::string FieldText(int id) const;
    const QImage& Portrait() const { return m_Portrait; }
    CLinkLabel* RefreshLink() const { return m_pRefresh; }
    CLinkLabel* CloseLink() const { return m_pClose; }

protected:
    void reject() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void SetField(int id, const std::string& text);

    PLAYERINFO m_Player{};
    QImage m_Portrait; // the image list's one image
    CLinkLabel* m_pRefresh = nullptr;
    CLinkLabel* m_pClose = nullptr;
    std::map<int, QLabel*> m_fields;
};
