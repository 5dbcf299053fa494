/*
 * Shows four check boxes over a private copy of the settings. The caller hands values in with
 * SetSettings, runs DoModal and reads GetSettings after a result of 1. The first show copies the
 * values into the boxes and OnOK copies them back, so cancelling leaves the stored settings as
 * they were.
 */
#include "game/dialogs/SetupDlg.h"

#include "framework/ui/SkinLibrary.h"
#include "platform/qt/Fonts.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPainter>
#include <QPushButton>

CSetupDlg::CSetupDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SetupDlg%1").arg(kTemplateId));
    setWindowTitle(QStringLiteral("设置"));
    setModal(true);
    setFont(krel::MakeLogicalFont("宋体", -12));
    m_pGroup = new QGroupBox(QStringLiteral("打牌设置"), this);
    m_pGroup->setGeometry(10, 8, 200, 112);
    // Rows are 22 pixels apart inside the group: row 0 is at 22, row 3 at 88. The control id
    // becomes the object name.
    const auto box = [this](int id, const char* text, int row) {
        auto* check = new QCheckBox(QString::fromUtf8(text), m_pGroup);
        check->setObjectName(QString::number(id));
        check->setGeometry(14, 22 + 22 * row, 176, 18);
        return check;
    };
    m_pSelectSame = box(IDC_SELECT_SAME, "单击选中相同牌", 0);
    m_pSilence = box(IDC_SILENCE, "打牌时保持安静", 1);
    m_pSilenceForPass = box(IDC_SILENCE_FOR_PASS, "屏蔽放弃敲桌声", 2);
    m_pRejectKanPai = box(IDC_REJECT_KANPAI, "不接受看牌请求", 3);
    m_pOk = new QPushButton(QStringLiteral("确定"), this);
    m_pOk->setObjectName(QStringLiteral("1"));
    m_pOk->setGeometry(40, 130, 70, 24);
    m_pOk->setDefault(true);
    m_pCancel = new QPushButton(QStringLiteral("取消"), this);
    m_pCancel->setObjectName(QStringLiteral("2"));
    m_pCancel->setGeometry(120, 130, 70, 24);
    connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_pCancel, &QPushButton::clicked, this, [this] { done(2); });
    setFixedSize(220, 164);
    // Comes last so that the controls above already exist as children.
    GetSkinLibrary().SkinChildren(this);
}

CSetupDlg::~CSetupDlg() = default;

// An unknown id gives null, which callers must check.
QCheckBox* CSetupDlg::CheckBox(int id) const {
    switch (id) {
    case IDC_SELECT_SAME:
        return m_pSelectSame;
    case IDC_SILENCE:
        return m_pSilence;
    case IDC_SILENCE_FOR_PASS:
        return m_pSilenceForPass;
    case IDC_REJECT_KANPAI:
        return m_pRejectKanPai;
    default:
        return nullptr;
    }
}

bool CSetupDlg::OnInitDialog() {
    // Marks the boxes as filled, so an explicit call before showing is not repeated by showEvent.
    m_bInitDone = true;
    m_pSilence->setChecked(m_Settings.nSilence != 0);
    m_pRejectKanPai->setChecked(m_Settings.nRejectKanPaiAsk != 0);
    m_pSilenceForPass->setChecked(m_Settings.nSilenceForPass != 0);
    m_pSelectSame->setChecked(m_Settings.nSelectSame != 0);
    return true;
}

void CSetupDlg::OnOK() {
    m_Settings.nSilence = m_pSilence->isChecked() ? 1 : 0;
    m_Settings.nRejectKanPaiAsk = m_pRejectKanPai->isChecked() ? 1 : 0;
    m_Settings.nSilenceForPass = m_pSilenceForPass->isChecked() ? 1 : 0;
    m_Settings.nSelectSame = m_pSelectSame->isChecked() ? 1 : 0;
    done(1);
}

int CSetupDlg::DoModal() {
    const int result = exec();
    // Escape ends a QDialog with 0; everything but 1 is folded into 2 here, so callers see two
    // outcomes.
    return result == 1 ? 1 : 2;
}

void CSetupDlg::showEvent(QShowEvent* event) {
    // Filling happens before the base class handles the event, and later shows leave the boxes
    // alone.
    if (!m_bInitDone) {
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

void CSetupDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    GetSkinLibrary().PaintDialogBackground(painter, rect());
}
