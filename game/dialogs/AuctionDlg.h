// The modeless banker-auction window: the bids in a list, four bid choices and
// a pass for the own seat, the own countdown, and the auction request.
#pragma once

#include "platform/qt/Timers.h"

#include <QDialog>
#include <QFont>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class CCardGameApp;
class CSkinButton;
class QButtonGroup;
class QLabel;
class QRadioButton;
class CReportListCtrl;

namespace krel {

class CTableCards;

inline constexpr int kAuctionDlgTemplate = 234;
inline constexpr int kAuctionList = 1031;
inline constexpr int kAuctionPassButton = 1034;
inline constexpr int kAuctionOkButton = 1;
inline constexpr int kAuctionFirstRadio = 1036; // bid indices 0..3: 1036..1039
inline constexpr int kAuctionSecondsStatic = 1043;
inline constexpr int kAuctionBidChoices = 4;
inline constexpr int kAuctionCountdownTimer = 1;
inline constexpr int kAuctionSoundOpen = 2002;
inline constexpr int kAuctionSoundBid = 2029;
inline constexpr int kAuctionSoundPass = 2030;
inline constexpr std::uint32_t kAuctionButtonColour = 0x7F00;
inline constexpr int kAuctionBidSize = 32;

// Body of a bid notification (also built for the own bid).
struct AuctionBidNote {
    int userId = 0;
    int chair = 0;
    int pass = 0; // 1 pass
    int bidIndex = 0;
};
// Reads a bid body; false when it is shorter than 32 bytes.
bool ReadAuctionBid(const void* body, std::size_t length, AuctionBidNote& out);

// What the window needs from the table around it.
class CAuctionHost {
public:
    virtual ~CAuctionHost() = default;
    virtual int GetOwnChair() const = 0;
    virtual int GetOwnUserId() const = 0;
    virtual bool IsLookOn() const = 0;
    virtual std::string GetSeatUserName(int chair) const = 0;
    // The table's auction seconds (0 = the default 15).
    virtual int GetAuctionSeconds() const = 0;
    // Cards of a value (15, 16: the jokers) in the own hand.
    virtual int CountOwnCardsOfValue(int value) const = 0;
    // The auction request; true only when the server accepted it.
    virtual bool SendAuctionBanker(int pass, int bidIndex) = 0;
    virtual void PlaySound(int id, int flags) = 0;
    virtual void ShowInfoMessage(const std::string& text) = 0;
};

// The host as the game application and the table's cards give it. The request
// goes through `send` (the game connection's REQ_AuctionBanker).
class CAppAuctionHost : public CAuctionHost {
public:
    CAppAuctionHost(CCardGameApp& app, const CTableCards& cards,
                    std::function<bool(int pass, int bidIndex)> send);
    int GetOwnChair() const override;
    int GetOwnUserId() const override;
    bool IsLookOn() const override;
    std::string GetSeatUserName(int chair) const override;
    int GetAuctionSeconds() const override;
    int CountOwnCardsOfValue(int value) const override;
    bool SendAuctionBanker(int pass, int bidIndex) override;
    void PlaySound(int id, int flags) override;
    void ShowInfoMessage(const std::string& text) override;

private:
    CCardGameApp& m_app;
    const CTableCards& m_cards;
    std::function<bool(int, int)> m_send;
};

} // namespace krel

class CAuctionDlg : public QDialog {
public:
    // The window deletes itself when it is closed.
    CAuctionDlg(krel::CAuctionHost& host, QWidget* parent = nullptr);
    ~CAuctionDlg() override;

    // Set by the table view before Reset.
    void SetCountdownSeconds(int seconds) { m_nSeconds = seconds; }
    void SetFirstBidder(int chair) { m_nFirstBidder = chair; }
    void SetLowestAtStart(int index) { m_nLowestAtStart = index; }

    void OnInitDialog();
    void Reset();
    void AddBid(const krel::AuctionBidNote& bid);
    // A bid notification's body as it came; a short body is ignored.
    void AddBid(const void* body, std::size_t length);
    void StartCountdown();
    void StopCountdown();
    void OnTimer(int id);
    void OnOK();
    void OnPass();

    // State for the table view and tests.
    int GetSeconds() const { return m_nSeconds; }
    int GetCurrentLowest() const { return m_nCurrentLowest; }
    bool IsCountdownRunning() const { return m_nTimerId != 0; }
    bool HasPassed(int chair) const { return m_mapPassed.count(chair) != 0; }
    int CheckedBidIndex() const; // -1 when none
    void CheckBidIndex(int index);
    // The list's cell text (UTF-8); "" outside the list.
    std::string CellText(int row, int chair) const;
    int RowCount() const;
    std::string SecondsText() const;
    CSkinButton* OkButton() const { return m_pOk; }
    CSkinButton* PassButton() const { return m_pPass; }
    krel::TimerTable& Timers() { return m_timers; }

protected:
    // Escape does not end the auction window; the table view closes it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SetCell(int chair, const std::string& text);
    void AppendRow();
    void UncheckAll();
    void SetButtonColours(bool active);

    krel::CAuctionHost& m_host;
    int m_nSeconds = 30;
    int m_nFirstBidder = 0;
    int m_nLowestAtStart = 40;
    [[maybe_unused]] int m_nUnused = 120;
    int m_nCurrentLowest = 0;
    std::array<int, 6> m_nBidPoints{1, 2, 3, 4, 5, 6}; // points shown for a bid index
    std::map<int, int> m_mapPassed;                    // chair -> user id
    QFont m_listFont;
    std::array<CSkinButton*, 4> m_buttons{}; // pass, OK, two spare
    CSkinButton* m_pPass = nullptr;
    CSkinButton* m_pOk = nullptr;
    CReportListCtrl* m_pList = nullptr;
    int m_nTimerId = 0;

    std::array<QRadioButton*, krel::kAuctionBidChoices> m_radios{};
    QButtonGroup* m_pGroup = nullptr;
    QLabel* m_pSeconds = nullptr;
    krel::TimerTable m_timers;
};
