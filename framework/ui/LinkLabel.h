// A static text shown as a clickable link: drawn in a link colour (another
// while the pointer is over it) on its parent's background, with a hand
// cursor and a tooltip. A press reports (id, STN_CLICKED) to the owner's
// command handler, as a static control that notifies its parent.
#pragma once

#include "platform/qt/Color.h"

#include <QCursor>
#include <QFont>
#include <QLabel>

#include <functional>
#include <optional>
#include <string>

class CLinkLabel : public QLabel {
public:
    // Notification codes of a static control.
    static constexpr int STN_CLICKED = 0;
    static constexpr int STN_DBLCLK = 1;
    static constexpr krel::ColorRef kDefaultLink = 0xEE0000;    // blue
    static constexpr krel::ColorRef kDefaultVisited = 0x8B1A55; // purple
    // SetColours' hover colour for the desktop's highlight colour.
    static constexpr krel::ColorRef kHighlightHover = static_cast<krel::ColorRef>(-1);

    explicit CLinkLabel(QWidget* parent = nullptr);
    ~CLinkLabel() override;

    // The set-up when the label takes over a template's static text: the
    // tip defaults to the text, the font gets the underline setting, the
    // hand cursor (unless one was set) and the tooltip are installed.
    void PreSubclassWindow();

    void SetColours(krel::ColorRef link, krel::ColorRef visited,
                    krel::ColorRef hover = kHighlightHover);
    // The cursor shown over the label; null leaves it to the parent (the
    // ordinary arrow).
    void SetLinkCursor(const QCursor* cursor);
    bool HasLinkCursor() const { return m_hHandCursor.has_value(); }

    // The colour the text is drawn in right now.
    krel::ColorRef GetTextColour() const;
    bool IsHovering() const { return m_bHover; }

    void SetDlgCtrlID(int id) { m_nId = id; }
    int GetDlgCtrlID() const { return m_nId; }
    // Receives (control id, notification code) for every press.
    using CommandHandler = std::function<void(int id, int code)>;
    void SetCommandHandler(CommandHandler handler) { m_onCommand = std::move(handler); }

    // Members in declaration order.
    krel::ColorRef m_crLink = kDefaultLink;
    krel::ColorRef m_crVisited = kDefaultVisited;
    krel::ColorRef m_crHover;
    bool m_bHover = false;
    bool m_bFollowed = false;
    bool m_bUnderlined = false;
    std::string m_strTip; // UTF-8
    QFont m_font;
    std::optional<QCursor> m_hHandCursor;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void SetHover(bool hover);
    void Notify(int code);

    int m_nId = 0;
    CommandHandler m_onCommand;
};
