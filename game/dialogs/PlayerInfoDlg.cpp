/*
 * Shows one player's record in a small window: names, wealth, score, game counts, rates and a
 * portrait. The constructor lays out the labels and stores each value label under its control id.
 * ShowPlayer copies a record, loads the portrait and fills the labels through that map, and
 * paintEvent draws the portrait. The refresh link asks the hall for the same user's data again,
 * using the id in the copied record. Closing just hides the window, so the same object can be
 * filled and shown again.
 */
#include "game/dialogs/PlayerInfoDlg.h"

#include "framework/app/FrameworkHelpers.h"
#include "framework/app/GameApp.h"
#include "framework/app/HallLink.h"
#include "framework/ui/LinkLabel.h"
#include "framework/ui/SkinLibrary.h"
#include "platform/core/Paths.h"
#include "platform/core/StringFormat.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/Fonts.h"

#include <QLabel>
#include <QPainter>

#include <cstdint>

namespace {

std::string Field(const char* field, std::size_t size) {
    return krel::GbkFieldToUtf8(field, size);
}

// Games counted for the rates; 0 when there are none (or the counts are bad).
std::int64_t TotalGames(const PLAYERINFO& p) {
    // The first count is widened before adding, so the sum is made in 64 bits and large counts do
    // not overflow an int. Callers test for 0 before dividing.
    const std::int64_t total = static_cast<std::int64_t>(p.nWin) + p.nLoss + p.nDraw;
    return total > 0 ? total : 0;
}

// The portrait of a record: the hall's file when it loads, else icon 151.
QImage LoadPortrait(int number) {
    CGameApp* app = GetGameApp();
    if (app != nullptr) {
        // Number 12, for example, gives the file 12_0.bmp in the portrait folder.
        const std::string file = app->GetPortraitFolder() + std::to_string(number) + "_0.bmp";
        if (krel::FileExists(file)) {
            QImage loaded(QString::fromStdString(krel::ResolvePathCase(file)));
            if (!loaded.isNull()) {
                // ARGB32 gives each pixel the QRgb layout the loop below relies on. Qt's default
                // scaling does not blend neighbouring pixels, so the mask colour stays exact and
                // can still be matched.
                loaded = loaded.convertToFormat(QImage::Format_ARGB32)
                             .scaled(CPlayerInfoDlg::kPortraitSize, CPlayerInfoDlg::kPortraitSize);
                // The mask colour 0x808000 (teal) shows through.
                for (int y = 0; y < loaded.height(); ++y) {
                    auto* line = reinterpret_cast<QRgb*>(loaded.scanLine(y));
                    for (int x = 0; x < loaded.width(); ++x) {
                        // The mask 0x808000 has its blue byte first, while QRgb has red first, so
                        // here it reads 0x008080. Alpha is left out of the comparison.
                        if ((line[x] & 0xFFFFFF) == 0x008080) {
                            // Opaque white matches the background painted by paintEvent, which
                            // makes the masked area look transparent.
                            line[x] = qRgba(255, 255, 255, 255);
                        }
                    }
                }
                return loaded;
            }
        }
    }
    // Reached when there is no application object, no file, or a file that Qt cannot decode.
    return CGameApp::PortraitIconImage(CPlayerInfoDlg::kPortraitSize);
}

} // namespace

CPlayerInfoDlg::CPlayerInfoDlg(QWidget* parent) : QDialog(parent, Qt::Dialog) {
    setObjectName(QStringLiteral("PlayerInfoDlg%1").arg(kTemplateId));
    setWindowTitle(QStringLiteral("详细信息"));
    setFont(krel::MakeLogicalFont("宋体", -12));
    // Two columns of label and value, in the order of the fields.
    struct Row {
        const char* label;
        int id;
    };
    const Row rows[] = {{"昵称", IDC_NICKNAME},   {"财富等级", IDC_WEALTH},
                        {"银子", IDC_SILVER},     {"级别", IDC_LEVEL},
                        {"积分", IDC_SCORE},      {"经验", IDC_EXPERIENCE},
                        {"断线率", IDC_BREAKOFF}, {"网速", IDC_NETSPEED},
                        {"赢", IDC_WIN},          {"输", IDC_LOSS},
                        {"和", IDC_DRAW},         {"胜率", IDC_WINRATE},
                        {"我的好友", IDC_FRIEND}, {"不受欢迎", IDC_UNWELCOME},
                        {"正在旁观", IDC_WATCH}};
    // The label gets no picture of its own. It marks the rectangle in which paintEvent draws the
    // portrait.
    auto* portrait = new QLabel(this);
    portrait->setObjectName(QString::number(IDC_PORTRAIT));
    portrait->setGeometry(kPortraitX, kPortraitY, kPortraitSize, kPortraitSize);
    auto* name = new QLabel(this);
    name->setObjectName(QString::number(IDC_NAME));
    name->setGeometry(50, 12, 180, 16);
    m_fields[IDC_NAME] = name;
    int index = 0;
    for (const Row& row : rows) {
        const bool wide = row.id == IDC_WATCH;
        const int column = wide ? 0 : index % 2;
        const int line = wide ? (index + 1) / 2 : index / 2;
        const int x = 10 + column * 115;
        const int y = 44 + line * 20;
        auto* label = new QLabel(QString::fromUtf8(row.label) + QStringLiteral("："), this);
        label->setGeometry(x, y, 58, 16);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* value = new QLabel(this);
        value->setObjectName(QString::number(row.id));
        value->setGeometry(x + 60, y, wide ? 160 : 52, 16);
        m_fields[row.id] = value;
        ++index;
    }
    m_pRefresh = new CLinkLabel(this);
    m_pRefresh->setObjectName(QString::number(IDC_REFRESH));
    m_pRefresh->SetDlgCtrlID(IDC_REFRESH);
    m_pRefresh->setText(QStringLiteral("刷新"));
    m_pRefresh->setGeometry(130, 216, 40, 16);
    m_pClose = new CLinkLabel(this);
    m_pClose->setObjectName(QString::number(IDC_CLOSE));
    m_pClose->SetDlgCtrlID(IDC_CLOSE);
    m_pClose->setText(QStringLiteral("关闭"));
    m_pClose->setGeometry(180, 216, 40, 16);
    const auto command = [this](int id, int code) {
        if (code != CLinkLabel::STN_CLICKED) {
            return;
        }
        if (id == IDC_REFRESH) {
            OnRefresh();
        } else if (id == IDC_CLOSE) {
            OnClose();
        }
    };
    m_pRefresh->SetCommandHandler(command);
    m_pClose->SetCommandHandler(command);
    m_pRefresh->PreSubclassWindow();
    m_pClose->PreSubclassWindow();
    setFixedSize(240, 240);
    // Runs last because the controls have to exist before the window is initialised.
    OnInitDialog();
}

CPlayerInfoDlg::~CPlayerInfoDlg() = default;

bool CPlayerInfoDlg::OnInitDialog() {
    GetSkinLibrary().SetDialogEraseBkgnd(this, 1);
    // A null portrait makes paintEvent draw just the white background until ShowPlayer supplies
    // one.
    m_Portrait = QImage();
    return true;
}

std::string CPlayerInfoDlg::BreakOffRate(const PLAYERINFO& record) {
    const std::int64_t total = TotalGames(record);
    if (total == 0) {
        return "0.00%";
    }
    // One break-off in 8 games gives 12.50%. The doubled percent sign prints a single one.
    return krel::StringFormat("%.2f%%", static_cast<double>(record.nBreakOff) /
                                            static_cast<double>(total) * 100.0);
}

std::string CPlayerInfoDlg::WinRate(const PLAYERINFO& record) {
    const std::int64_t total = TotalGames(record);
    if (total == 0) {
        // A player without games is shown with a full win rate, while the break-off rate above
        // starts at zero.
        return "100%";
    }
    // Draws are part of the total, so they lower the rate: 3 wins, 1 loss and 1 draw give 60.00%.
    return krel::StringFormat("%.2f%%", static_cast<double>(record.nWin) /
                                            static_cast<double>(total) * 100.0);
}

void CPlayerInfoDlg::SetField(int id, const std::string& text) {
    auto it = m_fields.find(id);
    // An id without a value label is ignored. The lookup uses find because operator[] would insert
    // a null label.
    if (it != m_fields.end()) {
        it->second->setText(QString::fromStdString(text));
    }
}

std::string CPlayerInfoDlg::FieldText(int id) const {
    auto it = m_fields.find(id);
    return it != m_fields.end() ? it->second->text().toStdString() : std::string();
}

// Replaces everything on display with the given record. A null record leaves the previous player
// in place. The window is not shown from here, just filled and repainted.
void CPlayerInfoDlg::ShowPlayer(const PLAYERINFO* record) {
    if (record == nullptr) {
        return;
    }
    // The copy frees the window from the caller's record and keeps the user id for OnRefresh.
    m_Player = *record;
    m_Portrait = LoadPortrait(m_Player.nPortrait);
    const PLAYERINFO& p = m_Player;
    // The text fields are GBK arrays in the record, so their full size is passed along and they
    // are converted to UTF-8 for Qt.
    SetField(IDC_NAME, Field(p.szUserName, sizeof p.szUserName));
    SetField(IDC_NICKNAME, Field(p.szNickName, sizeof p.szNickName));
    SetField(IDC_WEALTH, GetWealthTitle(p.nSilver));
    SetField(IDC_SILVER, krel::StringFormat("%d两", p.nSilver));
    SetField(IDC_LEVEL, Field(p.szLevelName, sizeof p.szLevelName));
    SetField(IDC_SCORE, std::to_string(p.nScore));
    SetField(IDC_EXPERIENCE, std::to_string(p.nExperience));
    SetField(IDC_BREAKOFF, BreakOffRate(p));
    SetField(IDC_NETSPEED, std::to_string(p.nNetSpeed));
    SetField(IDC_WIN, std::to_string(p.nWin));
    SetField(IDC_LOSS, std::to_string(p.nLoss));
    SetField(IDC_DRAW, std::to_string(p.nDraw));
    SetField(IDC_WINRATE, WinRate(p));
    // A flag that is not set clears the label, which removes a mark left by the player shown
    // before.
    SetField(IDC_FRIEND, p.bFriend != 0 ? "是" : "");
    SetField(IDC_UNWELCOME, p.bUnwelcome != 0 ? "是" : "");
    SetField(IDC_WATCH, Field(p.szWatchText, sizeof p.szWatchText));
    update();
}

void CPlayerInfoDlg::OnRefresh() {
    // Releases a mouse grab still held by the clicked link, so that it does not go on receiving
    // the mouse.
    if (QWidget* grabber = QWidget::mouseGrabber()) {
        grabber->releaseMouse();
    }
    PlaySoundRes(kClickSound);
    CGameApp* app = GetGameApp();
    if (app != nullptr) {
        // This just posts the request. The labels keep their old values until ShowPlayer is called
        // with a new record.
        PostHallUserInfo(static_cast<krel::HallHandle>(app->GetHallWnd()),
                         app->GetMainWindowHallHandle(), m_Player.nUserID);
    }
}

void CPlayerInfoDlg::OnClose() {
    if (QWidget* grabber = QWidget::mouseGrabber()) {
        grabber->releaseMouse();
    }
    PlaySoundRes(kClickSound);
    hide();
}

void CPlayerInfoDlg::reject() {
    // Qt leads Escape and the title bar's close button here. QDialog::reject is not called, so no
    // result is set and no rejected signal is emitted.
    hide(); // kept for the next showing
}

void CPlayerInfoDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The background has to be filled first, or it would cover the portrait.
    painter.fillRect(rect(), Qt::white);
    if (!m_Portrait.isNull()) {
        painter.drawImage(QRect(kPortraitX, kPortraitY, kPortraitSize, kPortraitSize), m_Portrait);
    }
}
