/*
 * Runs the banker auction of a six-seat table in a modeless window and passes the own seat's
 * decision to its host. Reset opens the first row and marks the first bidder. From then on a bid
 * or pass, whether read from a notification or made with the own buttons, goes through AddBid,
 * which writes the cell, sets the lowest bid still allowed and looks for the next seat. If that is
 * the own seat the countdown starts and the buttons are enabled, otherwise both are stopped.
 * CAppAuctionHost maps the host interface onto the application, the table's cards and a send
 * callback.
 */
#include "game/dialogs/AuctionDlg.h"

#include "framework/ui/ReportList.h"
#include "framework/ui/SkinButton.h"
#include "framework/ui/SkinLibrary.h"
#include "game/session/CardGameApp.h"
#include "game/table/TableCards.h"
#include "platform/qt/Fonts.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace krel {

bool ReadAuctionBid(const void* body, std::size_t length, AuctionBidNote& out) {
    // The whole 32-byte body must be present although just its first 16 bytes are read. On failure
    // out keeps its old contents.
    if (body == nullptr || length < static_cast<std::size_t>(kAuctionBidSize))
        return false;
    std::int32_t fields[4];
    // Copying instead of casting the pointer keeps this valid for a body at any alignment. The
    // integers are taken in the machine's own byte order.
    std::memcpy(fields, body, sizeof fields);
    out.userId = fields[0];
    out.chair = fields[1];
    out.pass = fields[2];
    out.bidIndex = fields[3];
    return true;
}

CAppAuctionHost::CAppAuctionHost(CCardGameApp& app, const CTableCards& cards,
                                 std::function<bool(int, int)> send)
    : m_app(app), m_cards(cards), m_send(std::move(send)) {}

int CAppAuctionHost::GetOwnChair() const {
    return m_app.GetChairNo();
}
int CAppAuctionHost::GetOwnUserId() const {
    return m_app.GetUserID();
}
bool CAppAuctionHost::IsLookOn() const {
    return m_app.IsLookOn() != 0;
}
std::string CAppAuctionHost::GetSeatUserName(int chair) const {
    return m_app.GetSeatUserName(chair);
}
int CAppAuctionHost::GetAuctionSeconds() const {
    return m_app.GetTableState().m_TableInfo.nAuctionSeconds;
}
int CAppAuctionHost::CountOwnCardsOfValue(int value) const {
    // Cards are stored by view position, so the own chair is converted relative to itself. A
    // negative view counts as no cards.
    const int view = ChairToView(m_app.GetChairNo(), m_app.GetChairNo());
    return view < 0 ? 0 : m_cards.CountValueInSeat(view, CardValue{value});
}
bool CAppAuctionHost::SendAuctionBanker(int pass, int bidIndex) {
    // An empty callback counts as a refused request, so the window does not enter a bid that was
    // not sent.
    return m_send ? m_send(pass, bidIndex) : false;
}
void CAppAuctionHost::PlaySound(int id, int flags) {
    m_app.PlaySound(id, flags);
}
void CAppAuctionHost::ShowInfoMessage(const std::string& text) {
    constexpr int kIconInformation = 0x40;
    m_app.ShowSystemMessageBox(text, kIconInformation);
}

} // namespace krel

using namespace krel;

namespace {
constexpr int kChairs = 6;
constexpr int kColumnWidth = 80;
} // namespace

CAuctionDlg::CAuctionDlg(CAuctionHost& host, QWidget* parent)
    : QDialog(parent), m_host(host), m_timers([this](int id) { OnTimer(id); }) {
    // Qt deletes the window on close, so it has to be created with new and not used after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("AuctionDlg%1").arg(kAuctionDlgTemplate));
    setWindowTitle(QStringLiteral("叫庄"));
    setModal(false);
    m_listFont = MakeLogicalFont("楷体_GB2312", -16, 700);

    m_pList = new CReportListCtrl(this);
    m_pList->setObjectName(QString::number(kAuctionList));
    m_pList->setGeometry(8, 8, kColumnWidth * kChairs + 4, 150);

    auto* group = new QGroupBox(QStringLiteral("选分"), this);
    group->setGeometry(8, 166, 200, 52);
    m_pGroup = new QButtonGroup(this);
    for (int i = 0; i < kAuctionBidChoices; ++i) {
        auto* radio = new QRadioButton(group);
        radio->setObjectName(QString::number(kAuctionFirstRadio + i));
        radio->setGeometry(10 + 46 * i, 22, 40, 20);
        // The group id equals the bid index, which lets CheckedBidIndex use checkedId() directly.
        m_pGroup->addButton(radio, i);
        m_radios[static_cast<std::size_t>(i)] = radio;
    }
    m_pSeconds = new QLabel(this);
    m_pSeconds->setObjectName(QString::number(kAuctionSecondsStatic));
    m_pSeconds->setGeometry(220, 186, 40, 20);

    for (auto*& button : m_buttons)
        button = new CSkinButton(this);
    m_pPass = m_buttons[0];
    m_pOk = m_buttons[1];
    m_buttons[2]->hide();
    m_buttons[3]->hide();
    m_pOk->setObjectName(QString::number(kAuctionOkButton));
    m_pOk->setText(QStringLiteral("确定"));
    m_pOk->setGeometry(290, 180, 90, 30);
    m_pPass->setObjectName(QString::number(kAuctionPassButton));
    m_pPass->setText(QStringLiteral("不叫"));
    m_pPass->setGeometry(390, 180, 90, 30);
    connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_pPass, &QPushButton::clicked, this, [this] { OnPass(); });
    // Both buttons stay disabled until StartCountdown gives the own seat its turn.
    m_pOk->setEnabled(false);
    m_pPass->setEnabled(false);
    resize(kColumnWidth * kChairs + 20, 226);
}

CAuctionDlg::~CAuctionDlg() {
    // The timer callback captures this, so pending timers are dropped before the members go away.
    m_timers.KillAllTimers();
}

void CAuctionDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own handler would reject the dialog on Escape, so the key is consumed before
        // it gets there.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CAuctionDlg::OnInitDialog() {
    GetSkinLibrary().SetWindowOption(this, 1);
    m_host.PlaySound(kAuctionSoundOpen, 5);
    // One column per chair, named by its player: "%s|80|2|" each (centred).
    std::string columns;
    // Columns are built in chair order, so a chair number is also its column index in SetCell and
    // CellText.
    for (int chair = 0; chair < kChairs; ++chair) {
        // A '|' in a name would split the column text.
        std::string name = m_host.GetSeatUserName(chair);
        std::replace(name.begin(), name.end(), '|', '/');
        columns += name + "|" + std::to_string(kColumnWidth) + "|" +
                   std::to_string(CReportListCtrl::LVCFMT_CENTER) + "|";
    }
    m_pList->SetColumnSpec(columns.c_str());
    m_pList->ApplyColumnSpec();
    m_pList->SetExtendedStyle(CReportListCtrl::LVS_EX_FULLROWSELECT);
    m_pOk->setFont(m_listFont);
    m_pPass->setFont(m_listFont);
    m_pOk->update();
    m_pPass->update();
}

// Starts a new auction from the values given to SetFirstBidder and SetLowestAtStart, so both must
// be set beforehand. Earlier rows and passes are dropped.
void CAuctionDlg::Reset() {
    m_nCurrentLowest = m_nLowestAtStart;
    m_mapPassed.clear();
    m_pList->DeleteAllItems();
    // SetCell writes to the last row and does nothing on an empty list, so the row has to exist
    // before the first bidder is marked.
    AppendRow();
    SetCell(m_nFirstBidder, "？");
    if (m_nCurrentLowest == 0)
        CheckBidIndex(0);
    if (m_nFirstBidder == m_host.GetOwnChair())
        StartCountdown();
    else
        StopCountdown();
}

void CAuctionDlg::AddBid(const void* body, std::size_t length) {
    AuctionBidNote bid;
    if (ReadAuctionBid(body, length, bid))
        AddBid(bid);
}

// Enters one bid or pass and moves the turn on. It serves notifications and the own accepted
// requests alike, so the list, the lowest bid and the countdown change in one place.
void CAuctionDlg::AddBid(const AuctionBidNote& bid) {
    // A chair or bid index outside the table's ranges is not from this auction.
    if (bid.chair < 0 || bid.chair >= kChairs)
        return;
    // Just the value 1 is a pass. Anything else is a bid, whose index must then be 0 to 3 because
    // it selects an entry of m_nBidPoints. The index of a pass is not looked at.
    const bool pass = bid.pass == 1;
    if (!pass && (bid.bidIndex < 0 || bid.bidIndex >= kAuctionBidChoices))
        return;

    std::string text;
    int sound = 0;
    if (pass) {
        text = "-";
        sound = kAuctionSoundPass;
        // Keyed by chair, so a repeated pass of the same chair does not raise the count compared
        // with kChairs below.
        m_mapPassed[bid.chair] = bid.userId;
    } else {
        sound = kAuctionSoundBid;
        // A later bid must be strictly higher. After index 1, shown as 2分, the lowest index is 2
        // and that radio is preselected. After index 3 it becomes 4, no radio is checked, and OnOK
        // turns down every choice.
        m_nCurrentLowest = bid.bidIndex + 1;
        UncheckAll();
        CheckBidIndex(bid.bidIndex + 1); // the next higher bid, when there is one
        char cell[32];
        std::snprintf(cell, sizeof cell, "%d分",
                      m_nBidPoints[static_cast<std::size_t>(bid.bidIndex)]);
        text = cell;
    }
    SetCell(bid.chair, text);
    m_host.PlaySound(sound, 5);

    // Every chair has passed: nobody bids any more.
    if (static_cast<int>(m_mapPassed.size()) >= kChairs)
        return;

    // Walks round the table to the next chair that has not passed. Reaching chair 0 starts a new
    // row, and passed chairs on the way get a dash. If chair 4 bids and chair 5 has passed, 5 gets
    // "-", a row is added, and chair 0 gets the question mark. Six steps let the walk come back to
    // the bidder when all others have passed.
    int next = bid.chair;
    for (int step = 0; step < kChairs; ++step) {
        next = (next + 1) % kChairs;
        if (next == 0)
            AppendRow();
        if (HasPassed(next)) {
            SetCell(next, "-");
            continue;
        }
        SetCell(next, "？");
        break;
    }
    m_pList->scrollToBottom();
    if (next == m_host.GetOwnChair())
        StartCountdown();
    else
        StopCountdown();
}

// Opens the own turn: restarts the one-second timer, loads the table's time and enables both
// buttons.
void CAuctionDlg::StartCountdown() {
    m_timers.SetTimer(kAuctionCountdownTimer, 1000);
    // A nonzero id also serves as the running flag for OnTimer, StopCountdown and
    // IsCountdownRunning.
    m_nTimerId = kAuctionCountdownTimer;
    const int seconds = m_host.GetAuctionSeconds();
    m_nSeconds = seconds != 0 ? seconds : 15;
    m_pSeconds->setText(QString::number(m_nSeconds));
    m_pOk->setEnabled(true);
    m_pPass->setEnabled(true);
    SetButtonColours(true);
}

void CAuctionDlg::StopCountdown() {
    if (m_nTimerId != 0)
        m_timers.KillTimer(m_nTimerId);
    m_nTimerId = 0;
    SetButtonColours(false);
    m_pOk->setEnabled(false);
    m_pPass->setEnabled(false);
}

void CAuctionDlg::OnTimer(int id) {
    // The second test ignores a tick that arrives after StopCountdown has cleared the id.
    if (id != kAuctionCountdownTimer || m_nTimerId == 0)
        return;
    --m_nSeconds;
    m_pSeconds->setText(QString::number(m_nSeconds));
    // Running out of time counts as a pass. With 15 seconds this happens on the fifteenth tick.
    if (m_nSeconds <= 0)
        OnPass();
}

// Checks the chosen bid against the rules, sends it, and enters it in the list once it is
// accepted. After a refused choice or a failed request the countdown goes on, so the player can
// try again.
void CAuctionDlg::OnOK() {
    if (m_host.IsLookOn())
        return;
    const int index = CheckedBidIndex();
    const int jokers = m_host.CountOwnCardsOfValue(16) + m_host.CountOwnCardsOfValue(15);
    // Holding both jokers obliges the player to bid at least index 2, which is 3分. With no radio
    // checked the index is -1, so this message comes up then too.
    if (jokers >= 2 && index < 2) {
        m_host.ShowInfoMessage("有两张王必须叫3分以上");
        return;
    }
    if (index < m_nCurrentLowest) {
        m_host.ShowInfoMessage("请选择更大分数");
        return;
    }
    if (m_host.SendAuctionBanker(0, index)) {
        AddBid(AuctionBidNote{m_host.GetOwnUserId(), m_host.GetOwnChair(), 0, index});
        // Needed after AddBid: when all others have passed, its walk ends at the own chair and
        // starts the countdown again.
        StopCountdown();
    }
}

void CAuctionDlg::OnPass() {
    if (m_host.IsLookOn())
        return;
    // Stopped before sending, so the timer cannot trigger a second pass. AddBid will not restart
    // it, as the own chair is then among the passed ones.
    StopCountdown();
    if (m_host.SendAuctionBanker(1, 0))
        AddBid(AuctionBidNote{m_host.GetOwnUserId(), m_host.GetOwnChair(), 1, 0});
}

int CAuctionDlg::CheckedBidIndex() const {
    const int id = m_pGroup->checkedId();
    return id >= 0 && id < kAuctionBidChoices ? id : -1;
}

void CAuctionDlg::CheckBidIndex(int index) {
    // Out-of-range indices are ignored because AddBid passes 4 after the highest bid.
    if (index >= 0 && index < kAuctionBidChoices)
        m_radios[static_cast<std::size_t>(index)]->setChecked(true);
}

void CAuctionDlg::UncheckAll() {
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // for the loop and then restored.
    m_pGroup->setExclusive(false);
    for (QRadioButton* radio : m_radios)
        radio->setChecked(false);
    m_pGroup->setExclusive(true);
}

std::string CAuctionDlg::CellText(int row, int chair) const {
    if (row < 0 || row >= m_pList->GetItemCount() || chair < 0 || chair >= kChairs)
        return {};
    return m_pList->GetItemText(row, chair);
}

int CAuctionDlg::RowCount() const {
    return m_pList->GetItemCount();
}

std::string CAuctionDlg::SecondsText() const {
    return m_pSeconds->text().toStdString();
}

void CAuctionDlg::SetCell(int chair, const std::string& text) {
    // Just the newest row is written. Earlier rounds stay as they were.
    const int row = m_pList->GetItemCount() - 1;
    if (row < 0 || chair < 0 || chair >= kChairs)
        return;
    m_pList->SetItemText(row, chair, text.c_str());
}

void CAuctionDlg::AppendRow() {
    const int row = m_pList->InsertItem(m_pList->GetItemCount(), "");
    // InsertItem has already filled column 0, so the loop covers columns 1 to 5.
    for (int chair = 1; chair < kChairs; ++chair)
        m_pList->SetItemText(row, chair, "");
}

void CAuctionDlg::SetButtonColours(bool active) {
    for (CSkinButton* button : {m_pOk, m_pPass}) {
        if (active) {
            for (int index : {CSkinButton::kColorIdleText, CSkinButton::kColorHotText,
                              CSkinButton::kColorFocusText})
                button->SetColor(index, kAuctionButtonColour);
        } else {
            button->SetDefaultColors();
        }
    }
}
