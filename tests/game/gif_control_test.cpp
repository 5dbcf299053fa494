// The animated GIF control: the block walk and its bounds, still pictures
// (one-frame GIFs, PNG, BMP), and the animation thread's frame delays,
// rendering and disposal, stopped and restarted. The GIFs are written here
// by a small encoder; the thread's waits are handed to the test, so nothing
// depends on how fast the machine is.

#include "framework/ui/SkinButton.h"
#include "game/table/AnimatedGif.h"
#include "platform/qt/qt_test_app.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using Block = CGifPicture::Block;

// Palette of the test GIFs: black, red, green, blue.
const QRgb kPalette[4] = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};

// The tests fill this by position, so the order of the fields matters: {1, 1, 2, 2, 2, 10, 2} is a
// 2 x 2 frame at (1, 1) in green, shown for 10 hundredths, with disposal 2. Trailing fields left
// out take their defaults.
struct FrameSpec {
    int left, top, width, height;
    int colour;     // palette index
    int delay = 10; // hundredths of a second
    int disposal = 0;
    bool control = true; // with a graphic control extension
};

// GIF numbers are stored low byte first: 300 goes out as 0x2C 0x01.
void Put16(QByteArray& out, int v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

// LZW data of a solid frame with 2-bit codes: a clear code before every two
// pixels keeps every code 3 bits wide.
QByteArray SolidLzw(int pixels, int colour) {
    // Codes 0 to 3 are the colours, 4 clears the table and 5 ends the data. Four pixels of colour
    // 1 become 4 1 1 4 1 1 5; an odd count ends with a group of one pixel.
    std::vector<int> codes;
    for (int i = 0; i < pixels; i += 2) {
        codes.push_back(4);
        codes.push_back(colour);
        if (i + 1 < pixels)
            codes.push_back(colour);
    }
    codes.push_back(5);
    QByteArray bytes;
    // Codes are packed from the lowest bit up and may straddle two bytes, so the rest waits in
    // acc. The seven codes above make 21 bits: two whole bytes and 5 bits over.
    unsigned acc = 0;
    int bits = 0;
    for (int code : codes) {
        acc |= static_cast<unsigned>(code) << bits;
        bits += 3;
        while (bits >= 8) {
            bytes += char(acc & 0xFF);
            acc >>= 8;
            bits -= 8;
        }
    }
    // Without this last, zero-padded byte the end code could be lost; in the example it lies in
    // the 5 bits left over.
    if (bits > 0)
        bytes += char(acc & 0xFF);
    // A sub-block's length is one byte, so the data is cut into pieces of at most 255. The three
    // bytes of the example become a 3, the data and a 0, five bytes in all.
    QByteArray blocks;
    for (int at = 0; at < bytes.size(); at += 255) {
        const QByteArray part = bytes.mid(at, 255);
        blocks += char(part.size());
        blocks += part;
    }
    blocks += char(0);
    return blocks;
}

// The signature takes 6 bytes, the screen descriptor 7 and the colour table 12, so the first block
// starts at offset 25. Tests below cut and insert at that offset and must follow a change of this
// layout.
QByteArray MakeGif(int w, int h, const std::vector<FrameSpec>& frames,
                   const QByteArray& beforeFrames = {}) {
    QByteArray gif("GIF89a");
    Put16(gif, w);
    Put16(gif, h);
    // The top bit announces the table and the low three bits hold 1, which means 2^(1+1) entries
    // of 3 bytes.
    gif += char(0x81); // a global table of 4 colours
    // Background index 1 is red in the palette. The disposal test expects the button face instead,
    // so a frame cleared to this index would show up there.
    gif += char(1);
    gif += char(0);
    for (QRgb c : kPalette) {
        gif += char(qRed(c));
        gif += char(qGreen(c));
        gif += char(qBlue(c));
    }
    gif += beforeFrames;
    for (const FrameSpec& f : frames) {
        if (f.control) {
            gif += QByteArray("\x21\xF9\x04", 3);
            // The disposal sits above the two lowest bits of the flags: disposal 3 is written as
            // 0x0C. The transparency bit stays clear, so the index written below has no effect.
            gif += char(f.disposal << 2);
            Put16(gif, f.delay);
            // The transparent index, then the zero that closes the extension.
            gif += QByteArray(2, '\0');
        }
        gif += char(0x2C);
        Put16(gif, f.left);
        Put16(gif, f.top);
        Put16(gif, f.width);
        Put16(gif, f.height);
        // No local table and no interlacing: the colours come from the global table and the rows
        // run in order.
        gif += char(0);
        gif += char(2); // LZW minimum code size
        gif += SolidLzw(f.width * f.height, f.colour);
    }
    gif += char(0x3B);
    return gif;
}

QByteArray Encode(const QImage& img, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format);
    return bytes;
}

bool Load(CGifPicture& gif, const QByteArray& bytes) {
    return gif.Load(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The count takes in the length bytes and the closing zero, so a chain of 3, abc, 0 measures 1 + 3
// + 1 = 5. Data that ends too early gives -1. The functions are static and no widget is made, so
// this test needs no Qt application.
TEST(GifWalkTest, ChainsAndBlocksAreMeasuredInsideTheData) {
    const auto len = [](const QByteArray& b, std::size_t pos = 0) {
        return CGifPicture::ChainLength(reinterpret_cast<const std::uint8_t*>(b.constData()),
                                        static_cast<std::size_t>(b.size()), pos);
    };
    // The literal is in two parts because a, b and c are hex digits and would otherwise be read
    // into the escape. The explicit size keeps the closing zero in the array.
    EXPECT_EQ(len(QByteArray("\x03"
                             "abc\x00",
                             5)),
              5);
    EXPECT_EQ(len(QByteArray("\x00", 1)), 1);
    EXPECT_EQ(len(QByteArray("\x02"
                             "ab\x01"
                             "c\x00",
                             6)),
              6);
    // Three bytes are promised and two are there.
    EXPECT_EQ(len(QByteArray("\x03"
                             "ab",
                             3)),
              -1);
    EXPECT_EQ(len(QByteArray("\x03"
                             "abc",
                             4)),
              -1); // no end byte

    // One block starting at offset 0. The length is -1 when the block is cut short or unknown; a
    // cut block must still report its kind.
    struct Case {
        const char* what;
        QByteArray bytes;
        Block kind;
        int length;
    };
    const QByteArray lzw = SolidLzw(4, 1);
    const QByteArray image = QByteArray("\x2C\0\0\0\0\x02\0\x02\0\0\x02", 11) + lzw;
    // The size of 10 leaves off the literal's last byte, the LZW code size, because that has to
    // follow the local table. The block is 10 + 12 + 1 + 5 = 28 bytes.
    const QByteArray localTable =
        QByteArray("\x2C\0\0\0\0\x02\0\x02\0\x81\x02", 10) + QByteArray(12, '\x7F') + "\x02" + lzw;
    const std::vector<Case> cases = {
        {"control", QByteArray("\x21\xF9\x04\0\x0A\0\0\0", 8), Block::GraphicControl, 8},
        {"trailer", QByteArray("\x3B", 1), Block::Trailer, 1},
        {"comment", QByteArray("\x21\xFE\x02hi\x00", 6), Block::Comment, 6},
        {"application", QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\0\0\x00", 19),
         Block::Application, 19},
        {"plain text",
         QByteArray("\x21\x01\x0C", 3) + QByteArray(12, 'x') + QByteArray("\x01z\x00", 3),
         Block::PlainText, 18},
        {"image", image, Block::Image, static_cast<int>(image.size())},
        {"image with a local table", localTable, Block::Image, static_cast<int>(localTable.size())},
        {"image cut short", image.left(image.size() - 1), Block::Image, -1},
        {"control cut short", QByteArray("\x21\xF9\x04\0", 4), Block::GraphicControl, -1},
        {"unknown extension", QByteArray("\x21\x99\x00", 3), Block::Unknown, -1},
        {"unknown block", QByteArray("\x99", 1), Block::Unknown, -1},
    };
    for (const Case& c : cases) {
        // A call that failed to set the kind would leave Trailer here and fail the other rows.
        Block kind = Block::Trailer;
        const int length =
            CGifPicture::BlockLength(reinterpret_cast<const std::uint8_t*>(c.bytes.constData()),
                                     static_cast<std::size_t>(c.bytes.size()), 0, &kind);
        EXPECT_EQ(kind, c.kind) << c.what;
        EXPECT_EQ(length, c.length) << c.what;
    }
}

class GifTest : public ::testing::Test {
protected:
    // The control is a widget, and Qt needs its application object before the first widget is
    // made.
    void SetUp() override { krel::test::EnsureQtApp(); }
};

// The flags 0x80 announce a table of 2^(0+1) = 2 colours, 6 bytes, so the walk over the blocks
// starts at 13 + 6 = 19.
TEST_F(GifTest, TheScreenDescriptorGivesSizeAndColourTable) {
    // 2 x 1, a global table of two colours, background index 1.
    QByteArray gif("GIF89a\x02\0\x01\0\x80\x01\0", 13);
    gif += QByteArray("\x10\x20\x30\x40\x50\x60", 6);
    gif += QByteArray("\x2C\0\0\0\0\x02\0\x01\0\0\x02", 11) + SolidLzw(2, 1) + "\x3B";
    CGifPicture control;
    ASSERT_TRUE(Load(control, gif));
    EXPECT_EQ(control.GetColourTableSize(), 6);
    EXPECT_EQ(control.GetWalkStart(), 19);
    EXPECT_EQ(control.GetPictureSize(), QSize(2, 1));
    EXPECT_EQ(control.size(), QSize(2, 1));
    // The memory picture clears with the button face once it is made.
    EXPECT_EQ(control.GetBackColour(), krel::GetSysColor(krel::COLOR_BTNFACE));
}

// An unknown block has no length to step over, so the load fails although a sound image follows
// it.
TEST_F(GifTest, AnUnknownBlockBeforeTheFirstImageLoadsNothing) {
    QByteArray gif = MakeGif(4, 4, {{0, 0, 4, 4, 1}});
    const int at = 13 + 12;
    gif.insert(at, QByteArray("\x99\x01\x02", 3));
    CGifPicture control;
    EXPECT_FALSE(Load(control, gif));
    EXPECT_FALSE(control.IsReady());
    EXPECT_EQ(control.Draw(), 0);
    // A trailer before any image, or a GIF cut inside its first image.
    EXPECT_FALSE(Load(control, MakeGif(4, 4, {}).left(13 + 12) + "\x3B"));
    // The control extension fills offsets 25 to 32, so a cut at 40 falls inside the 11 bytes that
    // precede the image data.
    EXPECT_FALSE(Load(control, MakeGif(4, 4, {{0, 0, 4, 4, 1}}).left(40)));
    EXPECT_FALSE(Load(control, QByteArray("GIF8", 4)));
    EXPECT_FALSE(control.Load(nullptr, 10));
}

// Draw returns 1 for a still picture, but 0 both when nothing is loaded and when an animation
// starts; IsRunning tells those two apart. A one-frame GIF keeps no frame list and counts as
// still.
TEST_F(GifTest, StillPicturesStartNoThread) {
    QImage picture(7, 5, QImage::Format_RGB32);
    picture.fill(qRgb(10, 200, 30));
    // One odd pixel in the far corner shows that the picture arrives whole and the right way
    // round.
    picture.setPixel(6, 4, qRgb(250, 1, 2));
    struct Case {
        const char* what;
        QByteArray bytes;
        QSize size;
        QPoint at;
        QRgb colour;
    };
    const std::vector<Case> cases = {
        {"one-frame GIF", MakeGif(6, 4, {{2, 1, 3, 2, 3}}), QSize(6, 4), QPoint(3, 2), kPalette[3]},
        {"PNG", Encode(picture, "PNG"), QSize(7, 5), QPoint(6, 4), qRgb(250, 1, 2)},
        {"BMP", Encode(picture, "BMP"), QSize(7, 5), QPoint(0, 0), qRgb(10, 200, 30)},
    };
    for (const Case& c : cases) {
        CGifPicture control;
        ASSERT_TRUE(Load(control, c.bytes)) << c.what;
        EXPECT_TRUE(control.GetFrames().empty()) << c.what;
        EXPECT_EQ(control.GetPictureSize(), c.size) << c.what;
        EXPECT_EQ(control.Draw(), 1) << c.what;
        EXPECT_FALSE(control.IsRunning()) << c.what;
        EXPECT_EQ(control.GetCanvas().pixel(c.at), c.colour) << c.what;
        // Grabbing paints the widget, so this checks what is shown as well as the canvas behind
        // it.
        EXPECT_EQ(control.grab().toImage().pixel(c.at), c.colour) << c.what;
        control.Stop(); // nothing runs: it only signals
        // A stop signalled earlier must not keep a later Draw from working.
        EXPECT_EQ(control.Draw(), 1) << c.what;
    }
}

// Hands every wait of the animation thread to the test: the thread records
// the delay and the picture, then waits until the test lets it go on.
class Gate {
public:
    // The returned function holds plain pointers to the gate and the control, so both must outlive
    // the thread. The tests declare the gate after the control, which destroys it first; the
    // thread therefore has to be ended before the gate goes.
    CGifPicture::FrameWaiter Waiter(CGifPicture* control) {
        return [this, control](const krel::WaitSignal& stop, int ms) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_delays.push_back(ms);
            m_pictures.push_back(control->GetCanvas());
            m_frames.push_back(control->GetFrame());
            m_cv.notify_all();
            // This wait's number, counted from 1. It passes once m_released reaches that number,
            // so Release(1) lets the first wait go and holds the thread in the second.
            const std::size_t mine = m_delays.size();
            while (m_released < mine && !stop.IsSet()) {
                // The lock is given up while waiting, or the test could neither release the thread
                // nor read the records. The short wait is on the stop signal, so a stop ends it
                // early and a release is noticed on the next round.
                lock.unlock();
                const bool stopped = stop.WaitFor(5);
                lock.lock();
                if (stopped)
                    break;
            }
            // True means that a stop was asked for, false that the delay is over.
            return stop.IsSet();
        };
    }
    // Waits (generously) until the thread has made `n` waits.
    bool WaitFor(std::size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Waits already made count too, so a call that comes late returns at once. On a timeout it
        // gives false and the test fails instead of hanging.
        return m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return m_delays.size() >= n; });
    }
    // Takes a total, not a step, and may run ahead of the thread. Nobody is notified, because the
    // waiter looks at the count again after each short wait.
    void Release(std::size_t upTo) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = upTo;
    }
    std::vector<int> Delays() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_delays;
    }
    // Counts from 0: Picture(0) is the canvas as it stood at the first wait. An index not yet
    // recorded throws, so call WaitFor first.
    QImage Picture(std::size_t i) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pictures.at(i);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<int> m_delays;
    std::vector<QImage> m_pictures;
    std::vector<int> m_frames;
    std::size_t m_released = 0;
};

// Delays under 5 become 100 ms and the others are multiplied by ten, so 5 gives 50 and 25 gives
// 250. A frame without a control extension has delay -1 and falls under the same rule.
TEST_F(GifTest, FrameDelaysBelowFiveHundredthsShowForATenthOfASecond) {
    EXPECT_EQ(CGifPicture::FrameDelayMs(3), 100);
    EXPECT_EQ(CGifPicture::FrameDelayMs(5), 50);
    EXPECT_EQ(CGifPicture::FrameDelayMs(0), 100);
    EXPECT_EQ(CGifPicture::FrameDelayMs(-1), 100);
    CGifPicture control;
    Gate gate;
    control.SetFrameWaiter(gate.Waiter(&control));
    FrameSpec bare{0, 0, 2, 2, 2};
    bare.control = false;
    ASSERT_TRUE(Load(control, MakeGif(2, 2,
                                      {{0, 0, 2, 2, 1, 3},
                                       {0, 0, 2, 2, 2, 5},
                                       {0, 0, 2, 2, 3, 0},
                                       bare,
                                       {0, 0, 2, 2, 1, 25}})));
    ASSERT_EQ(control.GetFrames().size(), 5u);
    EXPECT_EQ(control.GetFrames()[3].nDelay, -1);
    EXPECT_EQ(control.Draw(), 0);
    EXPECT_TRUE(control.IsRunning());
    // Five waits pass, one for each frame; the sixth is the first frame come round again, which
    // gives the final 100 in the list.
    gate.Release(5);
    ASSERT_TRUE(gate.WaitFor(6));
    control.Stop();
    EXPECT_FALSE(control.IsRunning());
    const std::vector<int> delays = gate.Delays();
    ASSERT_GE(delays.size(), 6u);
    EXPECT_EQ(std::vector<int>(delays.begin(), delays.begin() + 6),
              (std::vector<int>{100, 50, 100, 100, 250, 100}));
}

// The thread is stepped one wait at a time, so each recorded picture shows one frame just after it
// was drawn. A frame's disposal shows in the next picture, not in its own.
TEST_F(GifTest, FramesAreRenderedAndDisposedOf) {
    CGifPicture control;
    Gate gate;
    control.SetFrameWaiter(gate.Waiter(&control));
    const QByteArray gif = MakeGif(4, 4,
                                   {{0, 0, 4, 4, 1, 10, 0},   // all red
                                    {1, 1, 2, 2, 2, 10, 2},   // green centre, then background
                                    {0, 0, 1, 1, 3, 10, 3},   // blue corner, then what was there
                                    {3, 3, 1, 1, 2, 10, 0}}); // green corner
    // Extensions before the first frame are walked over.
    const QByteArray withExtras =
        gif.left(25) + QByteArray("\x21\xFE\x02hi\x00\x21\xFF\x0BNETSCAPE2.0\x03\x01\0\0\x00", 25) +
        gif.mid(25);
    ASSERT_TRUE(Load(control, withExtras));
    ASSERT_EQ(control.GetFrames().size(), 4u);
    // Disposal clears or restores this rectangle, so its position and size matter as much as the
    // mode.
    const GIF_FRAME& centre = control.GetFrames()[1];
    EXPECT_EQ(QRect(centre.nLeft, centre.nTop, centre.nWidth, centre.nHeight), QRect(1, 1, 2, 2));
    EXPECT_EQ(centre.nDisposal, 2);
    const QRgb back = krel::ToQColor(krel::GetSysColor(krel::COLOR_BTNFACE)).rgb();
    control.Draw();
    ASSERT_TRUE(gate.WaitFor(1));
    EXPECT_EQ(gate.Picture(0).pixel(2, 2), kPalette[1]);
    gate.Release(1);
    ASSERT_TRUE(gate.WaitFor(2));
    EXPECT_EQ(gate.Picture(1).pixel(1, 1), kPalette[2]);
    // The corner lies outside the 2 x 2 frame and keeps the red of the first one: frames are drawn
    // over what is there.
    EXPECT_EQ(gate.Picture(1).pixel(0, 0), kPalette[1]);
    gate.Release(2);
    ASSERT_TRUE(gate.WaitFor(3));
    EXPECT_EQ(gate.Picture(2).pixel(1, 1), back); // disposal 2
    EXPECT_EQ(gate.Picture(2).pixel(0, 0), kPalette[3]);
    gate.Release(3);
    ASSERT_TRUE(gate.WaitFor(4));
    EXPECT_EQ(gate.Picture(3).pixel(0, 0), kPalette[1]); // disposal 3 put the red back
    EXPECT_EQ(gate.Picture(3).pixel(3, 3), kPalette[2]);
    EXPECT_EQ(gate.Picture(3).pixel(2, 2), back);
    gate.Release(4);
    // After the last frame the picture starts again from the background.
    ASSERT_TRUE(gate.WaitFor(5));
    // This pixel was green in the fourth picture; the first frame covers the whole canvas and
    // makes it red again.
    EXPECT_EQ(gate.Picture(4).pixel(3, 3), kPalette[1]);
    control.Stop();
}

// The control is on the heap so that it can be destroyed while the gate still exists.
TEST_F(GifTest, StopEndsTheThreadAndDrawGoesOnFromTheSameFrame) {
    auto control = std::make_unique<CGifPicture>();
    Gate gate;
    control->SetFrameWaiter(gate.Waiter(control.get()));
    ASSERT_TRUE(Load(*control, MakeGif(2, 2, {{0, 0, 2, 2, 1, 7}, {0, 0, 2, 2, 2, 8}})));
    control->Draw();
    // The first wait passes and the second frame is held in its wait, so Stop arrives at a known
    // frame, number 1.
    gate.Release(1);
    ASSERT_TRUE(gate.WaitFor(2));
    control->Stop();
    EXPECT_FALSE(control->IsRunning());
    EXPECT_EQ(control->GetFrame(), 1);
    EXPECT_EQ(control->Draw(), 0);
    // The gate's counts run on over a restart: this is the third wait overall and, with one
    // released, it holds.
    ASSERT_TRUE(gate.WaitFor(3));
    EXPECT_EQ(gate.Delays()[2], 80); // the second frame again
    EXPECT_EQ(gate.Picture(2).pixel(0, 0), kPalette[2]);
    // Unloading while it runs stops it first; so does destruction.
    control->Unload();
    EXPECT_FALSE(control->IsRunning());
    EXPECT_FALSE(control->IsReady());
    EXPECT_TRUE(control->GetCanvas().isNull());
    ASSERT_TRUE(Load(*control, MakeGif(2, 2, {{0, 0, 2, 2, 1, 7}, {0, 0, 2, 2, 2, 8}})));
    control->Draw();
    // The fourth wait comes from the newly loaded animation, so the thread is known to be running
    // when the control is destroyed.
    ASSERT_TRUE(gate.WaitFor(4));
    control.reset();
}

// A name with no resource behind it and a null name are both refused with false.
TEST_F(GifTest, AMissingResourceLoadsNothing) {
    CGifPicture control;
    EXPECT_FALSE(control.LoadFromResource("313", "GIF"));
    EXPECT_FALSE(control.LoadFromResource(nullptr, "GIF"));
}

} // namespace
