/*
 * Turns marked-up chat text into runs at the end of a text document, and clicks on those runs back
 * into text. AppendMarkup parses the markup, AppendSegment puts in the picture and then the text,
 * and AppendRun stores the text of a link in m_linkRuns and writes its index into the anchor. A
 * click goes the other way: anchor, index, text, handler. m_mapLinks is a second record, keyed by
 * text, from which LookupLink answers the target.
 */
#include "framework/ui/ChatRichEdit.h"

#include "platform/core/Paths.h"
#include "platform/qt/Color.h"
#include "platform/qt/Fonts.h"

#include <QApplication>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include <string_view>

bool LoadRichEditLibrary() {
    // A plain QCoreApplication fails the cast, so a program without widgets gets false here.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

namespace {

// Line ends as the document wants them: "\r\n" and a lone '\r' become '\n'.
QString ToDocumentText(const std::string& text) {
    // Working byte by byte is fine for UTF-8, as '\r' and '\n' do not occur inside a multi-byte
    // character. "a\r\nb\rc" becomes "a\nb\nc".
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
}

} // namespace

CChatRichEdit::CChatRichEdit(QWidget* parent) : QTextBrowser(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    // Both settings keep QTextBrowser from following an anchor itself; a click then only arrives
    // as anchorClicked.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { ClickLinkRun(url.toString()); });
}

CChatRichEdit::~CChatRichEdit() = default;

void CChatRichEdit::EnableAutoUrlDetect(bool on) {
    m_bAutoUrlDetect = on;
}

bool CChatRichEdit::Create(std::uint32_t style, const QRect& rect, QWidget* parent, int id) {
    if (!LoadRichEditLibrary())
        return false;
    // setParent hides the widget, so the visibility must be set after it.
    setParent(parent);
    setGeometry(rect);
    m_nId = id;
    setVisible((style & WS_VISIBLE) != 0);
    return true;
}

void CChatRichEdit::SetDefaultFont() {
    m_font = krel::MakeLogicalFont(krel::kChatDefaultFace, -12, 400);
    setFont(m_font);
    // Runs take face and size from their format, not from the widget, so m_defaultFormat has to
    // follow the font.
    document()->setDefaultFont(m_font);
    // 12 pixels on the 96-dpi desktop are 9 points.
    m_defaultFormat.szFaceName = krel::kChatDefaultFace;
    m_defaultFormat.yHeight = krel::kChatDefaultHeight;
}

std::uint32_t CChatRichEdit::SetEventMask(std::uint32_t mask) {
    const std::uint32_t old = m_eventMask;
    m_eventMask = mask;
    return old;
}

QTextCharFormat CChatRichEdit::ToTextFormat(const CHATFORMAT& format) {
    const krel::ChatCharFormat& cf = format.cf;
    QTextCharFormat out;
    out.setFontFamilies({krel::MapFontFace(cf.szFaceName)});
    // A twip is a twentieth of a point: 180 gives 9 points. Anything below 20 is raised to 1
    // point, because Qt wants a size above zero.
    const int height = cf.yHeight < kMinShownHeight ? kMinShownHeight : cf.yHeight;
    out.setFontPointSize(height / 20.0);
    out.setForeground(krel::ToQColor(cf.crTextColor & 0xFFFFFF));
    // These tests need the bit in both dwMask and dwEffects, so an effect without its mask bit has
    // no influence.
    out.setFontWeight(cf.IsBold() ? QFont::Bold : QFont::Normal);
    out.setFontItalic(cf.IsItalic());
    // Link runs are shown underlined in their own colour.
    out.setFontUnderline(cf.IsUnderline() || cf.IsLink());
    return out;
}

QString CChatRichEdit::LinkAnchor(std::size_t run) {
    return QStringLiteral("%1:%2").arg(QLatin1String(kLinkScheme)).arg(run);
}

std::string CChatRichEdit::LinkRunText(const QString& anchorHref) const {
    const QString prefix = QLatin1String(kLinkScheme) + QLatin1Char(':');
    if (!anchorHref.startsWith(prefix))
        return {};
    bool ok = false;
    // The number is an index into m_linkRuns: "krel-link:3" names the fourth text. A number that
    // does not parse or lies past the end counts as no run.
    const qulonglong run = anchorHref.mid(prefix.size()).toULongLong(&ok);
    if (!ok || run >= m_linkRuns.size())
        return {};
    return m_linkRuns[static_cast<std::size_t>(run)];
}

void CChatRichEdit::ClickLinkRun(const QString& anchorHref) {
    // The mask starts at 0, so clicks are dropped until the owner has set both ENM_LINK and a
    // handler.
    if ((m_eventMask & ENM_LINK) == 0 || !m_linkHandler)
        return;
    // Link runs are never empty, so an empty text means no run.
    const std::string text = LinkRunText(anchorHref);
    // A copy runs, so the handler may destroy the control.
    const LinkHandler handler = m_linkHandler;
    if (!text.empty())
        handler(text);
}

std::string CChatRichEdit::LookupLink(const std::string& text, int* signedFlag) const {
    // AppendSegment records marked link runs only. An address found by the automatic detection has
    // no entry and gives an empty target, unless a marked run had the same text.
    const auto found = m_mapLinks.find(text);
    if (found == m_mapLinks.end())
        return {};
    if (signedFlag)
        *signedFlag = found->second.bSigned;
    return found->second.szLink;
}

void CChatRichEdit::AppendMarkup(const std::string& text) {
    // The default format, the height limit and the link switch are read at each call, so changing
    // them affects later text only.
    for (const krel::ChatSegment& segment :
         krel::ParseChatMarkup(text, m_defaultFormat, m_nMaxFontHeight, m_bLinks))
        AppendSegment(segment);
    ScrollToEnd();
}

void CChatRichEdit::AppendSegment(const krel::ChatSegment& segment) {
    // The picture stands before the segment's text.
    if (segment.hasFace)
        InsertFace(segment.face);
    const bool link = segment.format.cf.IsLink();
    AppendRun(segment.text, segment.format, link);
    if (link)
        m_mapLinks[segment.text] = segment.format;
}

void CChatRichEdit::AppendRun(const std::string& text, const CHATFORMAT& format, bool link) {
    if (text.empty())
        return;
    // A cursor of its own writes at the end, wherever the user's caret or selection is.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    const QTextCharFormat plain = ToTextFormat(format);
    auto insertLink = [&](const std::string& runText) {
        QTextCharFormat anchor = plain;
        anchor.setFontUnderline(true);
        anchor.setAnchor(true);
        // The index is taken before push_back, so it names the slot that the text is about to
        // fill; the first link gets 0.
        anchor.setAnchorHref(LinkAnchor(m_linkRuns.size()));
        m_linkRuns.push_back(runText);
        cursor.insertText(ToDocumentText(runText), anchor);
    };
    if (link) {
        insertLink(text);
        return;
    }
    if (!m_bAutoUrlDetect) {
        cursor.insertText(ToDocumentText(text), plain);
        return;
    }
    std::size_t at = 0;
    for (const krel::TextRange& address : krel::FindWebAddresses(text)) {
        if (address.begin > at)
            cursor.insertText(ToDocumentText(text.substr(at, address.begin - at)), plain);
        insertLink(text.substr(address.begin, address.end - address.begin));
        at = address.end;
    }
    if (at < text.size())
        cursor.insertText(ToDocumentText(text.substr(at)), plain);
}

void CChatRichEdit::InsertFace(int n) {
    const std::string path = krel::NativePath(m_strFacePath + std::to_string(n) + ".bmp");
    if (path.size() > krel::kMaxPathLength || !krel::FileExists(path))
        return;
    QImage picture(QString::fromStdString(krel::ResolvePathCase(path)));
    if (picture.isNull())
        return;
    // InsertBitmap writes at the widget's caret, so the caret has to be moved to the end first.
    QTextCursor caret = textCursor();
    caret.movePosition(QTextCursor::End);
    setTextCursor(caret);
    InsertBitmap(picture);
}

void CChatRichEdit::InsertBitmap(const QImage& bitmap) {
    if (bitmap.isNull())
        return;
    // A fresh name for each picture keeps a new one from replacing the image that an earlier run
    // shows. The document finds the image by this name, so resource and format must carry the same
    // one.
    const QString name = QStringLiteral("krel-picture:%1").arg(m_nextPicture++);
    document()->addResource(QTextDocument::ImageResource, QUrl(name), QVariant(bitmap));
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(bitmap.width());
    format.setHeight(bitmap.height());
    QTextCursor caret = textCursor();
    caret.insertImage(format);
    setTextCursor(caret);
}

void CChatRichEdit::ScrollToEnd() {
    QTextCursor caret = textCursor();
    caret.movePosition(QTextCursor::End);
    setTextCursor(caret);
    ensureCursorVisible();
    // A visible caret does not yet mean that the bar is at its very end, so it is set there
    // explicitly.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}
