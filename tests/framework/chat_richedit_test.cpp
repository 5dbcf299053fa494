/*
 * Feeds tagged chat markup to a CChatRichEdit and checks the text, formats, links and pictures
 * that end up in its document. Markup goes in through AppendMarkup; Runs then flattens the blocks
 * and fragments into a list that can be compared, with Texts as its text-only form. Links are
 * checked two ways: LookupLink gives the stored target, and ClickAt sends mouse events whose
 * reports collect in clicked. Switches such as EnableLinks, SetEventMask and SetFacePath have to
 * be set before the append or click they are meant to affect.
 */
#include "framework/ui/ChatRichEdit.h"

#include "platform/qt/Fonts.h"
#include "platform/qt/qt_test_app.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A stretch of equally formatted text, one picture, or a block end. Block ends carry a default
// format, so only the formats of the other runs say anything about the markup.
struct DocRun {
    std::string text; // "[picture WxH]" for a picture
    QTextCharFormat format;
};

// The document as runs in order; block ends as "\n" runs.
std::vector<DocRun> Runs(const QTextDocument& doc) {
    std::vector<DocRun> runs;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        // The break goes in front of every block but the first, so text that ends in a line end
        // shows as a last "\n" run with nothing after it.
        if (block != doc.begin())
            runs.push_back({"\n", {}});
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isImageFormat()) {
                const QTextImageFormat image = fragment.charFormat().toImageFormat();
                // The size comes from the image stored in the document, not from the format, so a
                // picture whose resource is missing would read as "[picture 0x0]".
                const QImage picture =
                    doc.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
                runs.push_back({"[picture " + std::to_string(picture.width()) + "x" +
                                    std::to_string(picture.height()) + "]",
                                fragment.charFormat()});
            } else {
                // Qt joins neighbouring text of the same format into one fragment, so the number
                // of runs tells how often the format changes, not how many tags or appends there
                // were.
                runs.push_back({fragment.text().toStdString(), fragment.charFormat()});
            }
        }
    }
    return runs;
}

std::vector<std::string> Texts(const QTextDocument& doc) {
    std::vector<std::string> out;
    for (const DocRun& run : Runs(doc))
        out.push_back(run.text);
    return out;
}

// A format without a foreground gives black here as well, so a comparison with qRgb(0, 0, 0) holds
// for both unset and explicit black.
QRgb Colour(const QTextCharFormat& f) {
    return f.foreground().color().rgb();
}

class ChatRichEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is made.
        krel::test::EnsureQtApp();
        edit = std::make_unique<CChatRichEdit>();
        edit->SetDefaultFont();
        edit->SetLinkHandler([this](const std::string& text) { clicked.push_back(text); });
    }

    // The format is named outright, so the suffix in `name` can have any case. A failed ASSERT
    // leaves only this helper: the test is marked as failed but its body carries on.
    void WriteFace(const QString& name, int w, int h) {
        QImage picture(w, h, QImage::Format_RGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(faces.filePath(name), "BMP"));
    }

    // A press and release at the middle of the character at `position`.
    void ClickAt(int position) {
        // The widget is shown and its events are run first, so that the text is laid out at its
        // final width before positions are asked for.
        edit->resize(400, 200);
        edit->show();
        QCoreApplication::processEvents();
        QTextCursor cursor(edit->document());
        cursor.setPosition(position);
        const QRect left = edit->cursorRect(cursor);
        // The caret places before and after the character give its left and right edges. Both must
        // lie on the same line, so `position` must not be the last place of a line.
        cursor.setPosition(position + 1);
        const QRect right = edit->cursorRect(cursor);
        const QPointF at((left.x() + right.x()) / 2.0, left.center().y());
        const QPointF global = edit->viewport()->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(edit->viewport(), &press);
        // On a release the left button is the one that changed but is no longer held, hence
        // NoButton for the held buttons.
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(edit->viewport(), &release);
        QCoreApplication::processEvents();
    }

    // Gives the first match, or -1 without one. The index serves as a document position because
    // toPlainText has one character for each block end.
    int PositionOf(const QString& text) const {
        return static_cast<int>(edit->document()->toPlainText().indexOf(text));
    }

    std::unique_ptr<CChatRichEdit> edit;
    // Texts passed to the link handler, in the order of the clicks.
    std::vector<std::string> clicked;
    QTemporaryDir faces;
};

} // namespace

TEST_F(ChatRichEditTest, RunsGetTheirOwnFormatsAndNothingCarriesOver) {
    edit->AppendMarkup("abc<c=255>red<>plain<c=255>a<s=300>b");
    const std::vector<DocRun> runs = Runs(*edit->document());
    ASSERT_EQ(Texts(*edit->document()),
              (std::vector<std::string>{"abc", "red", "plain", "a", "b"}));
    // The face is compared after mapping, since the family set on a run is the mapped one.
    const QString song = krel::MapFontFace("宋体");
    for (const DocRun& run : runs) {
        ASSERT_FALSE(run.format.fontFamilies().toStringList().isEmpty()) << run.text;
        EXPECT_EQ(run.format.fontFamilies().toStringList().front(), song) << run.text;
        EXPECT_FALSE(run.format.isAnchor()) << run.text;
        EXPECT_FALSE(run.format.fontUnderline()) << run.text;
    }
    EXPECT_EQ(Colour(runs[0].format), qRgb(0, 0, 0));
    // Colours keep red in the low byte, so 255 is pure red.
    EXPECT_EQ(Colour(runs[1].format), qRgb(255, 0, 0));
    EXPECT_EQ(Colour(runs[2].format), qRgb(0, 0, 0));
    EXPECT_DOUBLE_EQ(runs[1].format.fontPointSize(), 9.0);
    // The tag before "b" names only a size, and the red of "a" is gone: a tag starts again from
    // the defaults instead of adding to the tag before it.
    EXPECT_EQ(Colour(runs[4].format), qRgb(0, 0, 0));
    EXPECT_DOUBLE_EQ(runs[4].format.fontPointSize(), 15.0);
}

TEST_F(ChatRichEditTest, SizesAreCappedAndFlooredFacesAndEffectsApplied) {
    struct Case {
        std::string markup;
        int cap;
        double points;
    };
    // Heights are in twentieths of a point. 5000 under a cap of 2000 gives 2000 / 20 = 100 points,
    // under a cap of 300 it gives 15; zero and negative heights are raised to kMinShownHeight.
    const std::vector<Case> cases = {
        {"<s=5000>x", 2000, 100.0},
        {"<s=5000>x", 300, 15.0},
        {"<s=0>x", 2000, CChatRichEdit::kMinShownHeight / 20.0},
        {"<s=-40>x", 2000, CChatRichEdit::kMinShownHeight / 20.0},
    };
    for (const Case& c : cases) {
        edit->clear();
        edit->SetMaxFontHeight(c.cap);
        edit->AppendMarkup(c.markup);
        const std::vector<DocRun> runs = Runs(*edit->document());
        ASSERT_EQ(runs.size(), 1u) << c.markup;
        EXPECT_DOUBLE_EQ(runs[0].format.fontPointSize(), c.points) << c.markup << " " << c.cap;
    }

    edit->clear();
    edit->AppendMarkup("<f=Arial,c=16711680,e=bui>x");
    const std::vector<DocRun> runs = Runs(*edit->document());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].format.fontFamilies().toStringList().front(), QString("Arial"));
    // 16711680 is 0xFF0000, and the high byte is blue.
    EXPECT_EQ(Colour(runs[0].format), qRgb(0, 0, 255));
    EXPECT_EQ(runs[0].format.fontWeight(), QFont::Bold);
    EXPECT_TRUE(runs[0].format.fontItalic());
    EXPECT_TRUE(runs[0].format.fontUnderline());
}

TEST_F(ChatRichEditTest, PlainTextAndLineEnds) {
    edit->AppendMarkup("x<y\r\n<c=255>a>b\r\n");
    // A "<" that opens no tag stays as text, and each "\r\n" becomes a single block end.
    EXPECT_EQ(edit->document()->toPlainText().toStdString(), "x<y\na>b\n");
    edit->AppendMarkup("");
    EXPECT_EQ(edit->document()->toPlainText().toStdString(), "x<y\na>b\n");
    // The closing line end opens an empty third block; the empty append adds none.
    EXPECT_EQ(edit->document()->blockCount(), 3);
}

TEST_F(ChatRichEditTest, LinkRunsOnlyWhileLinksAreEnabled) {
    edit->EnableLinks(false);
    edit->AppendMarkup("<e=l,l=p1>go");
    int flag = 7;
    EXPECT_EQ(edit->LookupLink("go", &flag), "");
    // A failed lookup leaves the flag as it was.
    EXPECT_EQ(flag, 7);
    ASSERT_EQ(Runs(*edit->document()).size(), 1u);
    EXPECT_FALSE(Runs(*edit->document())[0].format.isAnchor());

    edit->EnableLinks(true);
    edit->AppendMarkup("<e=l,l=p1>go<e=lp,l=http://h/s>signed");
    EXPECT_EQ(edit->LookupLink("go", &flag), "p1");
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(edit->LookupLink("signed", &flag), "http://h/s");
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(edit->LookupLink("g", nullptr), "");
    // The plain "go" from before is still the first run, so the links are runs 1 and 2.
    const std::vector<DocRun> runs = Runs(*edit->document());
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_TRUE(runs[1].format.isAnchor());
    EXPECT_TRUE(runs[1].format.fontUnderline());
    EXPECT_TRUE(runs[2].format.isAnchor());
    // Different anchors also keep touching links from being joined into one fragment.
    EXPECT_NE(runs[1].format.anchorHref(), runs[2].format.anchorHref());
}

TEST_F(ChatRichEditTest, TheLaterRunWithTheSameTextWinsAndEntriesOutliveTheLog) {
    edit->AppendMarkup("<e=l,l=first>go<> and <e=l,l=other>gone");
    EXPECT_EQ(edit->LookupLink("go", nullptr), "first");
    edit->AppendMarkup("<e=l,l=third>go");
    EXPECT_EQ(edit->LookupLink("go", nullptr), "third");
    EXPECT_EQ(edit->LookupLink("gone", nullptr), "other");
    edit->clear();
    // Stored targets are keyed by text and survive clear(), which empties only the document.
    EXPECT_EQ(edit->LookupLink("go", nullptr), "third");
}

TEST_F(ChatRichEditTest, ClickReportsTheRunTextOnlyWithTheLinkEvent) {
    edit->AppendMarkup("pre <e=l,l=a>go<e=l,l=b>to\r\n<>tail");
    ClickAt(PositionOf("go"));
    EXPECT_TRUE(clicked.empty());

    edit->SetEventMask(CChatRichEdit::ENM_LINK);
    ClickAt(PositionOf("go"));
    // A click on the second character still reports the whole run.
    ClickAt(PositionOf("to") + 1);
    ClickAt(PositionOf("tail"));
    ClickAt(PositionOf("pre"));
    // Adjacent runs stay apart, and the text is the one the link was stored
    // under, line end included.
    ASSERT_EQ(clicked, (std::vector<std::string>{"go", "to\r\n"}));
    EXPECT_EQ(edit->LookupLink(clicked[0], nullptr), "a");
    EXPECT_EQ(edit->LookupLink(clicked[1], nullptr), "b");
}

TEST_F(ChatRichEditTest, DetectedAddressesAreLinksWithoutTargets) {
    edit->AppendMarkup("see www.x.com now");
    EXPECT_EQ(Runs(*edit->document()).size(), 1u);

    edit->EnableAutoUrlDetect(true);
    edit->SetEventMask(CChatRichEdit::ENM_LINK);
    // Detection works on text appended after it is switched on: the first line stays one plain
    // run.
    edit->AppendMarkup("\r\n<c=255>see www.x.com now");
    std::vector<DocRun> runs = Runs(*edit->document());
    ASSERT_EQ(Texts(*edit->document()),
              (std::vector<std::string>{"see www.x.com now", "\n", "see ", "www.x.com", " now"}));
    EXPECT_TRUE(runs[3].format.isAnchor());
    EXPECT_EQ(Colour(runs[3].format), qRgb(255, 0, 0));
    EXPECT_FALSE(runs[4].format.isAnchor());
    // The address occurs twice, and only the last one is a link.
    ClickAt(static_cast<int>(edit->document()->toPlainText().lastIndexOf("www.x.com")) + 2);
    ASSERT_EQ(clicked, (std::vector<std::string>{"www.x.com"}));
    EXPECT_EQ(edit->LookupLink("www.x.com", nullptr), "");
}

TEST_F(ChatRichEditTest, FacePicturesStandBeforeTheirText) {
    ASSERT_TRUE(faces.isValid());
    WriteFace("12.bmp", 20, 18);
    WriteFace("123.bmp", 7, 5);
    WriteFace("9.BMP", 4, 4);
    edit->SetFacePath(faces.path().toStdString() + "/");
    edit->AppendMarkup("<><z=12>hi<z=1234><z=55>missing<z=9>");
    // 1234 shows 123.bmp, so the number is cut to three digits; 55 has no file and leaves just its
    // text; 9 finds "9.BMP" whatever the case of the suffix.
    EXPECT_EQ(Texts(*edit->document()),
              (std::vector<std::string>{"[picture 20x18]", "hi", "[picture 7x5]", "missing",
                                        "[picture 4x4]"}));

    edit->clear();
    edit->SetFacePath(faces.path().toStdString() + "/none/");
    edit->InsertFace(12);
    EXPECT_TRUE(edit->document()->isEmpty());

    // A file that is no picture inserts nothing.
    QFile bad(faces.filePath("3.bmp"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a bitmap");
    // Closing writes the bytes out before the control reads the file.
    bad.close();
    edit->SetFacePath(faces.path().toStdString() + "/");
    edit->AppendMarkup("<z=3>text");
    EXPECT_EQ(Texts(*edit->document()), (std::vector<std::string>{"text"}));
}

TEST_F(ChatRichEditTest, ScrollsToTheEndAfterEachAppend) {
    edit->resize(200, 100);
    edit->show();
    for (int i = 0; i < 60; ++i)
        edit->AppendMarkup("line " + std::to_string(i) + "\r\n");
    QCoreApplication::processEvents();
    QScrollBar* bar = edit->verticalScrollBar();
    // Without something to scroll, the next check would pass with both values at 0.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(ChatRichEditTest, RedTextShowsRedPixelsAndBlackTextNone) {
    edit->resize(300, 80);
    edit->show();
    edit->AppendMarkup("<s=400,c=255,e=b>WWWW");
    QCoreApplication::processEvents();
    auto countRed = [](const QImage& image) {
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The limits let through nearly pure red and leave out the paler pixels at the
                // edges of the letters.
                if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                    ++red;
            }
        return red;
    };
    EXPECT_GT(countRed(edit->viewport()->grab().toImage()), 30);
    edit->clear();
    edit->AppendMarkup("<s=400,e=b>WWWW");
    QCoreApplication::processEvents();
    EXPECT_EQ(countRed(edit->viewport()->grab().toImage()), 0);
}

TEST_F(ChatRichEditTest, CreatePlacesTheControlAndTheDefaultFontIsSong12Pixels) {
    EXPECT_TRUE(LoadRichEditLibrary());
    QWidget parent;
    // Declared after `parent` so that it is destroyed first; the other way round the parent would
    // delete a child that lives on the stack.
    CChatRichEdit log;
    ASSERT_TRUE(log.Create(CChatRichEdit::WS_VISIBLE, QRect(5, 6, 120, 90), &parent, 1005));
    EXPECT_EQ(log.parentWidget(), &parent);
    EXPECT_EQ(log.geometry(), QRect(5, 6, 120, 90));
    EXPECT_EQ(log.GetDlgCtrlID(), 1005);
    // The parent is never shown, so isVisible would be false here; isHidden tells the control's
    // own state.
    EXPECT_FALSE(log.isHidden());
    EXPECT_TRUE(log.isReadOnly());
    EXPECT_EQ(log.GetMaxFontHeight(), 2000);
    EXPECT_TRUE(log.AreLinksEnabled());

    EXPECT_EQ(edit->GetDefaultFont().pixelSize(), 12);
    EXPECT_EQ(edit->GetDefaultFont().family(), krel::MapFontFace("宋体"));
    // 180 twentieths are 9 points, which is 12 pixels at 96 dots per inch.
    EXPECT_EQ(edit->GetDefaultCharFormat().yHeight, 180);
}
