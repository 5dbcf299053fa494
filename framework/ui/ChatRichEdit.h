// The read-only chat log: renders texts written in the chat markup (see
// ChatMarkup.h) into a text document, with link runs and face pictures. A
// click on a link run reports the run's text to the owner (while the link
// event is in the event mask); the owner looks up its target with LookupLink
// and opens it through the framework's link handling. The control itself
// opens nothing.
#pragma once

#include "framework/ui/ChatMarkup.h"

#include <QFont>
#include <QImage>
#include <QTextBrowser>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QTextCharFormat;

// Whether the rich text control can be made (a GUI application exists).
bool LoadRichEditLibrary();

class CChatRichEdit : public QTextBrowser {
public:
    // The event-mask bit that lets link clicks through to the owner.
    static constexpr std::uint32_t ENM_LINK = 0x04000000;
    // Window style bit of Create: show the control.
    static constexpr std::uint32_t WS_VISIBLE = 0x10000000;
    // Smallest size a run is shown at, in twips (a height of 0 or below
    // cannot be drawn).
    static constexpr int kMinShownHeight = 20;
    // URL scheme of the document's anchors: "krel-link:<run number>".
    static constexpr const char* kLinkScheme = "krel-link";

    explicit CChatRichEdit(QWidget* parent = nullptr);
    ~CChatRichEdit() override;

    // Added operations, in this order.
    // Shows web addresses in newly appended text as link runs.
    virtual void EnableAutoUrlDetect(bool on);
    // Places the control in `parent` at `rect` with the control id; false
    // when the rich text control cannot be made.
    virtual bool Create(std::uint32_t style, const QRect& rect, QWidget* parent, int id);

    void SetMaxFontHeight(int twips) { m_nMaxFontHeight = twips; }
    int GetMaxFontHeight() const { return m_nMaxFontHeight; }
    // Folder of the face pictures, with its trailing separator.
    void SetFacePath(const std::string& folder) { m_strFacePath = folder; }
    const std::string& GetFacePath() const { return m_strFacePath; }
    // Whether the effect letter l makes link runs.
    void EnableLinks(bool on) { m_bLinks = on; }
    bool AreLinksEnabled() const { return m_bLinks; }
    bool IsAutoUrlDetect() const { return m_bAutoUrlDetect; }
    // 宋体, 12 pixels, normal weight: the log's default font.
    void SetDefaultFont();
    const QFont& GetDefaultFont() const { return m_font; }
    // The format text without a tag is based on.
    const krel::ChatCharFormat& GetDefaultCharFormat() const { return m_defaultFormat; }

    // Appends a marked-up text (UTF-8) at the end and scrolls to the end.
    void AppendMarkup(const std::string& text);
    // The target recorded for the link run whose text is exactly `text`; its
    // signed flag goes through `signedFlag`. Empty, and the flag untouched,
    // when no link run has that text.
    std::string LookupLink(const std::string& text, int* signedFlag) const;
    // Inserts face picture n ("<folder><n>.bmp") at the end; a missing or
    // unreadable file inserts nothing.
    void InsertFace(int n);
    // Inserts a picture at the caret.
    void InsertBitmap(const QImage& bitmap);

    // Link clicks: the handler receives the clicked run's text (UTF-8).
    using LinkHandler = std::function<void(const std::string& runText)>;
    void SetLinkHandler(LinkHandler handler) { m_linkHandler = std::move(handler); }
    std::uint32_t SetEventMask(std::uint32_t mask);
    std::uint32_t GetEventMask() const { return m_eventMask; }
    int GetDlgCtrlID() const { return m_nId; }

    // The text of the link run an anchor of the document names ("" when
    // none), and the anchor of a run number.
    std::string LinkRunText(const QString& anchorHref) const;
    static QString LinkAnchor(std::size_t run);
    // What a link click does: reports the run to the handler when the event
    // mask lets it through.
    void ClickLinkRun(const QString& anchorHref);

    // The Qt format of a run.
    static QTextCharFormat ToTextFormat(const CHATFORMAT& format);

protected:
    // Appends one piece of a marked-up text.
    virtual void AppendSegment(const krel::ChatSegment& segment);
    void AppendRun(const std::string& text, const CHATFORMAT& format, bool link);
    void ScrollToEnd();

    // Members in declaration order.
    int m_nMaxFontHeight = krel::kChatDefaultMaxHeight;
    QFont m_font;
    std::string m_strFacePath;
    bool m_bLinks = true;
    std::map<std::string, CHATFORMAT> m_mapLinks;

private:
    krel::ChatCharFormat m_defaultFormat;
    bool m_bAutoUrlDetect = false;
    std::uint32_t m_eventMask = 0;
    int m_nId = 0;
    LinkHandler m_linkHandler;
    // The text of every link run, by run number (the document's anchors).
    std::vector<std::string> m_linkRuns;
    std::size_t m_nextPicture = 0;
};
