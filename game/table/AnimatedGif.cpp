/*
 * Turns a picture in memory into one canvas image, which paintEvent copies to the widget. Load
 * walks the GIF blocks, decodes the frames one by one and ends in PrepareCanvas, which builds the
 * Animation object; Draw then renders a still picture at once or starts a thread that runs
 * AnimateFrames. Control and thread share their state in that Animation, held by both through a
 * shared pointer, with a mutex around the canvas and the frame index. Load must succeed before
 * Draw has any effect, and it begins with Unload, which stops a running thread before the old
 * pictures go.
 */
#include "game/table/AnimatedGif.h"

#include "framework/ui/SkinButton.h"

#include <QFile>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>

#include <atomic>

namespace {

// Larger pictures than this are refused rather than allocated.
constexpr int kMaxSide = 8192;

// Joins two bytes with the low one first, so 2C 01 gives 44 + 256 = 300. The caller must know that
// both bytes exist.
int ReadU16(const std::uint8_t* p) {
    return p[0] | (p[1] << 8);
}

QImage Decode(const QByteArray& bytes, const char* format = nullptr) {
    QImage image = QImage::fromData(bytes, format);
    if (image.isNull())
        return image;
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// What the control and its animation thread share. The frames do not change
// while a thread runs; the memory picture and the frame index are guarded.
struct CGifPicture::Animation {
    mutable std::mutex lock;
    QImage canvas;
    QImage saved; // background kept for a frame with disposal 3
    QRect savedRect;
    bool hasSaved = false;
    int frame = 0;
    QWidget* notify = nullptr; // the control, while it lives
    // The thread reads this vector, not m_Frames, and the images are shared by pointer. Clearing
    // m_Frames in the control therefore takes nothing from a thread still at work.
    std::vector<GIF_FRAME> frames;
    krel::ColorRef back = 0;
    FrameWaiter waiter;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    krel::WaitSignal stopEvent;
    krel::WaitSignal done;
};

CGifPicture::CGifPicture(QWidget* parent) : QWidget(parent) {}

// Unload has to run here because destroying a std::thread that is still joinable ends the program.
CGifPicture::~CGifPicture() {
    Unload();
}

bool CGifPicture::IsRunning() const {
    return m_anim != nullptr && m_anim->running.load();
}

// The thread reads its waiter without the lock, so a running animation keeps the one it has. The
// new one is then remembered in m_waiter and reaches an Animation through PrepareCanvas at the
// next Load.
void CGifPicture::SetFrameWaiter(FrameWaiter waiter) {
    m_waiter = std::move(waiter);
    if (m_anim != nullptr && !m_anim->running.load())
        m_anim->waiter = m_waiter;
}

bool CGifPicture::LoadFromResource(const char* name, const char* type) {
    if (name == nullptr || type == nullptr)
        return false;
    QFile file(QStringLiteral(":/%1/%2").arg(QString::fromUtf8(type), QString::fromUtf8(name)));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    return Load(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Each sub-block is a length byte and that many bytes, and a zero length closes the chain. The
// result counts the length bytes and the closing zero: 02 AA BB 00 moves `at` by 3, then by 1, and
// gives 4.
int CGifPicture::ChainLength(const std::uint8_t* data, std::size_t size, std::size_t pos) {
    std::size_t at = pos;
    for (;;) {
        if (at >= size)
            return -1;
        const std::size_t n = data[at];
        at += n + 1;
        if (n == 0)
            break;
    }
    if (at > size || at - pos > static_cast<std::size_t>(INT32_MAX))
        return -1;
    return static_cast<int>(at - pos);
}

// Adds a block's fixed part to its sub-block chain. `kind` is written on failure too, so an image
// that is cut short reports Image together with -1, and callers must test the length first.
int CGifPicture::BlockLength(const std::uint8_t* data, std::size_t size, std::size_t pos,
                             Block* kind) {
    Block found = Block::Unknown;
    long long length = -1;
    if (pos < size) {
        const std::uint8_t b = data[pos];
        if (b == 0x3B) {
            found = Block::Trailer;
            length = 1;
        } else if (b == 0x2C) {
            found = Block::Image;
            if (pos + 10 <= size) {
                const std::uint8_t packed = data[pos + 9];
                // A local colour table takes three bytes a colour: low bits of 7 give 3 << 8 = 768
                // bytes for 256 colours. The other 11 bytes are the separator, the nine-byte
                // descriptor and the code-size byte before the chain.
                const long long table = (packed & 0x80) ? 3LL << ((packed & 7) + 1) : 0;
                const int chain =
                    ChainLength(data, size, pos + 11 + static_cast<std::size_t>(table));
                if (chain >= 0)
                    length = 11 + table + chain;
            }
        } else if (b == 0x21 && pos + 1 < size) {
            switch (data[pos + 1]) {
            case 0xFF: {
                found = Block::Application;
                const int chain = ChainLength(data, size, pos + 14);
                if (chain >= 0)
                    length = 14 + chain;
                break;
            }
            case 0xFE: {
                found = Block::Comment;
                const int chain = ChainLength(data, size, pos + 2);
                if (chain >= 0)
                    length = 2 + chain;
                break;
            }
            case 0xF9:
                found = Block::GraphicControl;
                length = 8;
                break;
            case 0x01: {
                found = Block::PlainText;
                const int chain = ChainLength(data, size, pos + 15);
                if (chain >= 0)
                    length = 15 + chain;
                break;
            }
            default:
                break;
            }
        }
    }
    if (kind != nullptr)
        *kind = found;
    // Unknown is tested first because `size - pos` would wrap around for a position beyond the
    // data, and such a position leaves `found` at Unknown.
    if (found == Block::Unknown || length < 0 ||
        static_cast<unsigned long long>(length) > static_cast<unsigned long long>(size - pos))
        return -1;
    return static_cast<int>(length);
}

namespace {

// Walks one frame from `pos`: its blocks up to and with its image (or plain
// text); the frame's delay, disposal and rectangle go to `frame`.
bool WalkFrame(const std::uint8_t* data, std::size_t size, std::size_t& pos, GIF_FRAME* frame) {
    if (frame != nullptr) {
        frame->nDelay = -1;
        frame->nDisposal = 0;
    }
    for (;;) {
        CGifPicture::Block kind = CGifPicture::Block::Unknown;
        const int length = CGifPicture::BlockLength(data, size, pos, &kind);
        // The trailer and a damaged block end the walk alike. `pos` may already have passed
        // earlier blocks, so callers hand in a local copy and store it only on success.
        if (length < 0 || kind == CGifPicture::Block::Trailer)
            return false;
        if (frame != nullptr && kind == CGifPicture::Block::GraphicControl) {
            frame->nDisposal = (data[pos + 3] >> 2) & 7;
            frame->nDelay = ReadU16(data + pos + 4);
        }
        if (frame != nullptr && kind == CGifPicture::Block::Image) {
            frame->nLeft = ReadU16(data + pos + 1);
            frame->nTop = ReadU16(data + pos + 3);
            frame->nWidth = ReadU16(data + pos + 5);
            frame->nHeight = ReadU16(data + pos + 7);
        }
        pos += static_cast<std::size_t>(length);
        // Plain text ends a frame too, but sets no rectangle, so Load finds a width and height of
        // 0 and leaves that frame out.
        if (kind == CGifPicture::Block::Image || kind == CGifPicture::Block::PlainText)
            return true;
    }
}

} // namespace

bool CGifPicture::NextFrame() {
    const auto* data = reinterpret_cast<const std::uint8_t*>(m_pData.constData());
    std::size_t pos = static_cast<std::size_t>(m_nPos);
    if (!WalkFrame(data, static_cast<std::size_t>(m_pData.size()), pos, nullptr))
        return false;
    m_nPos = static_cast<int>(pos);
    return true;
}

// Joins the file's header and global colour table, the frame's own blocks and a trailer byte. With
// a table of 256 colours the shared head is 13 + 768 = 781 bytes.
QByteArray CGifPicture::CutFrame(GIF_FRAME& frame) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(m_pData.constData());
    const std::size_t start = static_cast<std::size_t>(m_nPos);
    std::size_t pos = start;
    if (!WalkFrame(data, static_cast<std::size_t>(m_pData.size()), pos, &frame))
        return {};
    m_nPos = static_cast<int>(pos);
    QByteArray out = m_pData.left(GetWalkStart());
    out += m_pData.mid(static_cast<int>(start), static_cast<int>(pos - start));
    out += char(0x3B);
    return out;
}

bool CGifPicture::Load(const void* data, std::size_t size) {
    Unload();
    if (data == nullptr || size == 0 || size > static_cast<std::size_t>(INT32_MAX))
        return false;
    m_pData = QByteArray(static_cast<const char*>(data), static_cast<int>(size));
    m_nDataSize = static_cast<int>(size);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(m_pData.constData());
    bool ok = false;
    if (!m_pData.startsWith("GIF")) {
        const QImage still = Decode(m_pData);
        if (!still.isNull()) {
            m_pPicture = std::make_shared<const QImage>(still);
            m_nWidth = still.width();
            m_nHeight = still.height();
            ok = PrepareCanvas();
        }
    } else if (size >= 13) {
        m_bIsGif = 1;
        m_nWidth = ReadU16(bytes + 6);
        m_nHeight = ReadU16(bytes + 8);
        if (bytes[10] & 0x80) {
            m_nColourTableSize = 3 << ((bytes[10] & 7) + 1);
            const std::size_t entry = 13 + 3 * static_cast<std::size_t>(bytes[11]);
            if (entry + 3 <= size)
                m_crBack = krel::Rgb(bytes[entry], bytes[entry + 1], bytes[entry + 2]);
        }
        if (static_cast<std::size_t>(GetWalkStart()) <= size) {
            m_nPos = GetWalkStart();
            int count = 0;
            while (count < 2 && NextFrame())
                ++count;
            if (count == 1) {
                const QImage still = Decode(m_pData, "GIF");
                if (!still.isNull()) {
                    m_pPicture = std::make_shared<const QImage>(still);
                    ok = PrepareCanvas();
                }
            } else if (count > 1) {
                m_nPos = GetWalkStart();
                for (;;) {
                    GIF_FRAME frame;
                    // CutFrame moves m_nPos before the tests below, so `continue` goes on to the
                    // next frame instead of meeting the same one again.
                    const QByteArray cut = CutFrame(frame);
                    if (cut.isEmpty())
                        break;
                    QImage image = Decode(cut, "GIF");
                    if (image.isNull() || frame.nWidth <= 0 || frame.nHeight <= 0)
                        continue; // a frame that does not decode is left out
                    // The reader gives the whole logical screen: keep the frame's part.
                    if (image.size() == QSize(m_nWidth, m_nHeight) &&
                        image.size() != QSize(frame.nWidth, frame.nHeight))
                        image = image.copy(frame.nLeft, frame.nTop, frame.nWidth, frame.nHeight);
                    frame.pPicture = std::make_shared<const QImage>(image);
                    m_Frames.push_back(frame);
                }
                ok = !m_Frames.empty() && PrepareCanvas();
            }
        }
    }
    m_pData.clear();
    if (!ok)
        Unload();
    return ok;
}

// Has to follow the decoding, since it copies m_Frames. The shared state is complete before m_anim
// and m_bReady are set, so Draw finds a usable canvas or nothing.
bool CGifPicture::PrepareCanvas() {
    if (m_nWidth <= 0 || m_nHeight <= 0 || m_nWidth > kMaxSide || m_nHeight > kMaxSide)
        return false;
    resize(m_nWidth, m_nHeight);
    auto anim = std::make_shared<Animation>();
    anim->canvas = QImage(m_nWidth, m_nHeight, QImage::Format_ARGB32_Premultiplied);
    if (anim->canvas.isNull())
        return false;
    m_crBack = krel::GetSysColor(krel::COLOR_BTNFACE);
    anim->canvas.fill(krel::ToQColor(krel::GetSysColor(krel::COLOR_MENU)));
    anim->back = m_crBack;
    anim->frames = m_Frames;
    anim->notify = this;
    anim->waiter = m_waiter;
    m_anim = anim;
    m_bReady = 1;
    return true;
}

int CGifPicture::Draw() {
    if (!m_bReady || m_anim == nullptr)
        return 0;
    if (m_bIsGif && m_pPicture == nullptr && !m_Frames.empty()) {
        if (m_anim->running.load())
            return 0;
        // Assigning to a std::thread that is still joinable would end the program.
        if (m_hThread.joinable())
            m_hThread.join(); // an animation that ended by itself
        // Signals from the last run are cleared before the new thread can see them. `running` is
        // set here and not in the thread, which leaves no gap for a second Draw to start another.
        m_anim->stop = false;
        m_anim->stopEvent.Reset();
        m_anim->done.Reset();
        m_anim->running = true;
        // The lambda holds its own shared pointer, so the Animation outlives the control if the
        // thread has to be left behind. `running` is cleared before `done` is signalled, so
        // whoever waited for `done` finds it false.
        m_hThread = std::thread([anim = m_anim] {
            AnimateFrames(anim);
            anim->running = false;
            anim->done.Set();
        });
        return 0;
    }
    if (m_pPicture != nullptr) {
        std::lock_guard<std::mutex> guard(m_anim->lock);
        QPainter p(&m_anim->canvas);
        p.drawImage(QRect(0, 0, m_nWidth, m_nHeight), *m_pPicture);
    }
    update();
    return 1;
}

void CGifPicture::AnimateFrames(const std::shared_ptr<Animation>& a) {
    const std::vector<GIF_FRAME>& frames = a->frames;
    const int count = static_cast<int>(frames.size());
    int frame = 0;
    {
        std::lock_guard<std::mutex> guard(a->lock);
        frame = a->frame < count ? a->frame : 0;
    }
    const QColor back = krel::ToQColor(a->back);
    auto rectOf = [](const GIF_FRAME& f) { return QRect(f.nLeft, f.nTop, f.nWidth, f.nHeight); };
    // Clears up after a frame before the next is drawn: 2 fills its rectangle with the background,
    // 3 puts back what it covered, and other values leave it standing.
    auto dispose = [&](int i) {
        const GIF_FRAME& f = frames[static_cast<std::size_t>(i)];
        std::lock_guard<std::mutex> guard(a->lock);
        QPainter p(&a->canvas);
        if (f.nDisposal == 2) {
            p.fillRect(rectOf(f), back);
        } else if (f.nDisposal == 3 && a->hasSaved) {
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(a->savedRect.topLeft(), a->saved);
            a->saved = QImage();
            a->hasSaved = false;
        }
    };
    // Widgets may be touched only in their own thread, so the update is queued. The lock keeps
    // Stop and Unload from clearing `notify` between the test and the call.
    auto repaint = [&] {
        std::lock_guard<std::mutex> guard(a->lock);
        if (QWidget* w = a->notify)
            QMetaObject::invokeMethod(
                w, [w] { w->update(); }, Qt::QueuedConnection);
    };

    // After a Stop the canvas still shows this frame. It is disposed of before being drawn again,
    // or a frame with disposal 3 would save itself as its own background.
    dispose(frame);
    while (!a->stop.load()) {
        const GIF_FRAME& f = frames[static_cast<std::size_t>(frame)];
        if (f.pPicture != nullptr) {
            {
                std::lock_guard<std::mutex> guard(a->lock);
                if (f.nDisposal == 3) {
                    a->saved = a->canvas.copy(rectOf(f));
                    a->savedRect = rectOf(f);
                    a->hasSaved = true;
                }
                QPainter p(&a->canvas);
                p.drawImage(rectOf(f), *f.pPicture);
            }
            repaint();
        }
        if (a->stop.load())
            break;
        const int ms = FrameDelayMs(f.nDelay);
        // A stop request can end the wait early. Leaving here skips dispose and the index step, so
        // canvas and index still belong to the same frame when Draw resumes.
        const bool stopped = a->waiter ? a->waiter(a->stopEvent, ms) : a->stopEvent.WaitFor(ms);
        if (stopped || a->stop.load())
            break;
        dispose(frame);
        if (++frame >= count) {
            frame = 0;
            std::lock_guard<std::mutex> guard(a->lock);
            a->canvas.fill(back);
        }
        // The guard above has ended with its block; taking the same mutex while holding it would
        // lock up the thread.
        std::lock_guard<std::mutex> guard(a->lock);
        a->frame = frame;
    }
}

// The flag is set before the event, so a thread woken by the event finds it. Waiting on `done`
// with a limit, rather than joining directly, keeps a stuck waiter from holding up the control for
// good.
void CGifPicture::Stop() {
    if (m_anim == nullptr)
        return;
    m_anim->stop = true;
    m_anim->stopEvent.Set();
    if (m_hThread.joinable()) {
        if (krel::BlockingWait(kStopWaitMs, m_anim->done)) {
            m_hThread.join();
        } else {
            // A thread that does not end keeps its own share of the pictures
            // and no longer reaches the control; the control goes on with a copy.
            m_hThread.detach();
            auto fresh = std::make_shared<Animation>();
            {
                std::lock_guard<std::mutex> guard(m_anim->lock);
                fresh->canvas = m_anim->canvas.copy();
                fresh->frame = m_anim->frame;
                m_anim->notify = nullptr;
            }
            fresh->frames = m_anim->frames;
            fresh->back = m_anim->back;
            fresh->waiter = m_anim->waiter;
            fresh->notify = this;
            m_anim = fresh;
        }
    }
    // After a timeout m_anim is already the new object, so the thread left behind keeps its own
    // stop request. Otherwise this readies the Animation for another Draw.
    m_anim->stopEvent.Reset();
    m_anim->stop = false;
}

void CGifPicture::Unload() {
    Stop();
    if (m_anim != nullptr) {
        // The inner block releases the guard before reset(), which may destroy the mutex along
        // with the Animation.
        std::lock_guard<std::mutex> guard(m_anim->lock);
        m_anim->notify = nullptr;
    }
    m_anim.reset();
    m_pPicture.reset();
    m_Frames.clear();
    m_pData.clear();
    m_nWidth = m_nHeight = 0;
    m_crBack = 0xFFFFFF;
    m_nDataSize = m_nPos = m_nColourTableSize = 0;
    m_bReady = m_bIsGif = 0;
}

QImage CGifPicture::GetCanvas() const {
    if (m_anim == nullptr)
        return {};
    std::lock_guard<std::mutex> guard(m_anim->lock);
    return m_anim->canvas.copy();
}

int CGifPicture::GetFrame() const {
    if (m_anim == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(m_anim->lock);
    return m_anim->frame;
}

// Holding the lock keeps the thread from changing the canvas halfway through the painting. The
// thread merely queues its updates, so it does not wait for this method while holding the lock.
void CGifPicture::paintEvent(QPaintEvent*) {
    if (m_anim == nullptr)
        return;
    QPainter p(this);
    std::lock_guard<std::mutex> guard(m_anim->lock);
    p.drawImage(QPoint(0, 0), m_anim->canvas, QRect(0, 0, m_nWidth, m_nHeight));
}
