// The operation bar: the strip at the top of the main window's right column
// with four skinned buttons spread evenly across it (rules, settings, one
// without an action, close).
#pragma once

#include "framework/views/GameFormView.h"
#include "platform/qt/Color.h"

#include <QImage>
#include <QRect>

#include <array>

class QPushButton;

class COperateView : public CGameFormView {
public:
    static constexpr int kTemplateId = 257;
    static constexpr int kButtonRules = 1001;
    static constexpr int kButtonSettings = 1002;
    static constexpr int kButtonNone = 1003;
    static constexpr int kButtonClose = 1004;
    static constexpr int kButtonCount = 4;
    static constexpr krel::ColorRef kCornerKey = 0xFF00FF;
    // The corner picture's left edge stands this far left of the right edge.
    static constexpr int kCornerInset = 5;
    // The least gap between the buttons and at the bar's edges.
    static constexpr int kMinGap = 2;

    explicit COperateView(QWidget* parent = nullptr);
    ~COperateView() override;

    // Binds the controls 1001 to 1004 to the four buttons.
    void DoDataExchange();
    void OnInitialUpdate() override;
    // The skin's background and corner pictures and its button size.
    void LoadSkin();
    // Takes those pictures and that button size and lays the buttons out.
    void SetSkin(const QImage& background, const QImage& corner, int buttonWidth, int buttonHeight);
    // A command of one of the buttons.
    void OnCommand(int id);

    // The places of the four buttons in a client area of width x height: the
    // skin's size spread evenly, narrowed to fit when the bar is too narrow.
    static std::array<QRect, kButtonCount> LayoutButtons(int width, int height, int buttonWidth,
                                                         int buttonHeight);
    // Paints the background of the client area.
    void OnEraseBkgnd(QPainter& dc);

    QPushButton* Button(int id) const;
    int ButtonWidth() const { return m_nButtonWidth; }
    int ButtonHeight() const { return m_nButtonHeight; }

    krel::LResult OnMessage(std::uint32_t msg, krel::WParam wParam, krel::LParam lParam) override;

protected:
    bool OnSize(int cx, int cy) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void PlaceButtons();
    // The table view's background colour, the fill without a background picture.
    krel::ColorRef FallbackColor() const;

    // Members in declaration order.
    QImage m_hBackground;
    QImage m_hCorner;
    int m_nButtonWidth = 0;
    int m_nButtonHeight = 0;
    std::array<QPushButton*, kButtonCount> m_Buttons{};
};
