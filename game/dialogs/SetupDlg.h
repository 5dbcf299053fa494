// The settings dialog: four check boxes over the game's settings; the banker
// colour and the sort order pass through unchanged.
#pragma once

#include "game/session/CardGameApp.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QPushButton;

class CSetupDlg : public QDialog {
public:
    static constexpr int kTemplateId = 145;
    static constexpr int IDC_SELECT_SAME = 1033;
    static constexpr int IDC_SILENCE = 1032;
    static constexpr int IDC_SILENCE_FOR_PASS = 1069;
    static constexpr int IDC_REJECT_KANPAI = 1067;

    explicit CSetupDlg(QWidget* parent = nullptr);
    ~CSetupDlg() override;

    // The six values in the order of the GAMESET block.
    void SetSettings(const GAMESETTINGS& settings) { m_Settings = settings; }
    const GAMESETTINGS& GetSettings() const { return m_Settings; }

    // The check boxes take their values.
    bool OnInitDialog();
    // The values are read back; the dialog ends with 1.
    void OnOK();
    // Runs the dialog: 1 for OK, 2 for cancel.
    int DoModal();

    QCheckBox* CheckBox(int id) const;
    QPushButton* OkButton() const { return m_pOk; }
    QPushButton* CancelButton() const { return m_pCancel; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    GAMESETTINGS m_Settings;
    QGroupBox* m_pGroup = nullptr;
    QCheckBox* m_pSelectSame = nullptr;
    QCheckBox* m_pSilence = nullptr;
    QCheckBox* m_pSilenceForPass = nullptr;
    QCheckBox* m_pRejectKanPai = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pCancel = nullptr;
    bool m_bInitDone = false;
};
