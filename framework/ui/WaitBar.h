// Animated six-cell bar of the wait dialog: a peak colour fading towards the
// background on both sides, rotated one cell per tick.
#pragma once

#include "platform/qt/Timers.h"

#include <QWidget>

#include <array>
#include <cstdint>

class CWaitBar : public QWidget {
public:
    using Colour = std::uint32_t; // COLORREF, 0x00BBGGRR

    static constexpr int kCells = 6;
    static constexpr int kTimerId = 1;

    explicit CWaitBar(QWidget* parent = nullptr);
    ~CWaitBar() override;

    void SetColors(Colour peak, Colour background);
    // Starts the rotation timer with the given period; a running timer restarts.
    void Start(int intervalMs);
    void Stop();
    // One rotation step (the timer's effect), then an immediate repaint.
    void Tick();
    // Steps the bar when a period has passed since the last step and restarts
    // the timer; the blocking wait's slices call it while timers wait.
    void Advance();
    // Paints the bar now, without waiting for the event loop.
    void Draw();

    bool IsRunning() const { return m_running; }
    int GetInterval() const { return m_interval; }
    Colour GetCell(int i) const { return m_cells[static_cast<std::size_t>(i)]; }
    Colour GetPeak() const { return m_peak; }
    Colour GetBackground() const { return m_background; }
    int GetPeakCell() const { return m_peakCell; }
    int GetStep(int channel) const { return m_steps[static_cast<std::size_t>(channel)]; }
    bool IsHorizontal() const { return m_horizontal != 0; }
    void SetHorizontal(bool horizontal) { m_horizontal = horizontal ? 1 : 0; }
    bool IsForward() const { return m_forward != 0; }
    void SetForward(bool forward) { m_forward = forward ? 1 : 0; }

    // Left edge and width of cell i in a bar of the given length.
    static void CellSpan(int length, int i, int& start, int& extent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Rotate();

    std::array<Colour, kCells> m_cells{};
    Colour m_peak = 0;
    Colour m_background = 0xFFFFFF;
    std::array<Colour, kCells> m_brushes{}; // one solid fill per cell
    int m_horizontal = 1;
    int m_forward = 1;
    int m_peakCell = 3;
    std::array<int, 3> m_steps{}; // red, green, blue

    bool m_running = false;
    int m_interval = 0;
    std::int64_t m_lastTick = 0;
    krel::TimerTable m_timers;
};
