// A static control that shows a picture held in memory: a GIF of several
// frames is animated by a thread of its own, anything else (a GIF of one
// frame, a PNG, a BMP) is shown still. The control walks the GIF's blocks
// itself, cuts every frame out into a GIF of its own and lets the image
// reader decode each one; the animation thread renders the frames into the
// control's memory picture and the user-interface thread paints from it.
#pragma once

#include "platform/qt/Color.h"
#include "platform/qt/Wait.h"

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One frame of an animation.
struct GIF_FRAME {
    std::shared_ptr<const QImage> pPicture; // the decoded frame
    int nWidth = 0;
    int nHeight = 0;
    int nLeft = 0;
    int nTop = 0;
    int nDelay = -1;   // hundredths of a second; -1 without a graphic control extension
    int nDisposal = 0; // what happens to the frame's rectangle after it
};

class CGifPicture : public QWidget {
public:
    // The GIF blocks the walk knows.
    enum class Block { Application, Comment, GraphicControl, PlainText, Image, Trailer, Unknown };
    // The wait between frames: up to `ms` on the stop signal; true when a
    // stop was asked for. Tests replace it.
    using FrameWaiter = std::function<bool(const krel::WaitSignal& stop, int ms)>;
    // How long Stop waits for the thread.
    static constexpr int kStopWaitMs = 5000;

    explicit CGifPicture(QWidget* parent = nullptr);
    ~CGifPicture() override;

    // The program resource ":/<type>/<name>" through Load; false when missing.
    bool LoadFromResource(const char* name, const char* type);
    // Loads a picture; false when nothing could be shown.
    bool Load(const void* data, std::size_t size);
    // Starts the animation (0) or renders a still picture (1); nothing before a Load.
    int Draw();
    // Ends the animation thread.
    void Stop();
    // Stops, then releases every picture and the memory picture.
    void Unload();

    void SetFrameWaiter(FrameWaiter waiter);

    // The walk, open for tests: the length of the block at `pos` (its kind in
    // `kind`), -1 when it ends beyond the data or is not known.
    static int BlockLength(const std::uint8_t* data, std::size_t size, std::size_t pos,
                           Block* kind);
    // The length of the sub-block chain at `pos`, -1 when it ends beyond the data.
    static int ChainLength(const std::uint8_t* data, std::size_t size, std::size_t pos);
    // How long a frame with this delay stays, in milliseconds.
    static int FrameDelayMs(int delay) { return delay >= 5 ? delay * 10 : 100; }

    bool IsGif() const { return m_bIsGif != 0; }
    bool IsReady() const { return m_bReady != 0; }
    bool IsRunning() const;
    int GetColourTableSize() const { return m_nColourTableSize; }
    int GetWalkStart() const { return 13 + m_nColourTableSize; }
    krel::ColorRef GetBackColour() const { return m_crBack; }
    QSize GetPictureSize() const { return QSize(m_nWidth, m_nHeight); }
    const std::vector<GIF_FRAME>& GetFrames() const { return m_Frames; }
    // The memory picture as it stands now.
    QImage GetCanvas() const;
    // The index of the frame being shown.
    int GetFrame() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Animation;
    // The next frame from the walking position; false at the end or on a fault.
    bool NextFrame();
    // A GIF of its own for the frame at the walking position.
    QByteArray CutFrame(GIF_FRAME& frame);
    bool PrepareCanvas();
    static void AnimateFrames(const std::shared_ptr<Animation>& animation);

    // Members in declaration order.
    int m_nWidth = 0;
    int m_nHeight = 0;
    krel::ColorRef m_crBack = 0xFFFFFF;
    int m_nDataSize = 0;
    int m_nPos = 0;
    int m_nColourTableSize = 0;
    int m_bReady = 0;
    std::shared_ptr<Animation>
        m_anim; // memory picture, frames and stop signal, shared with the thread
    std::thread m_hThread;
    std::shared_ptr<const QImage> m_pPicture; // a still picture
    QByteArray m_pData;                       // the data while it is walked
    int m_bIsGif = 0;
    std::vector<GIF_FRAME> m_Frames;
    FrameWaiter m_waiter;
};
