/*
 * Keeps six cell colours as a ring and moves them on by one cell per step, so the peak runs along
 * the bar. SetColors fills the cells outwards from the current peak cell; Rotate shifts cells and
 * peak index together and copies them to the brushes that paintEvent reads. Steps come from the
 * timer or from Advance, which compares the clock with the time of the last step and does nothing
 * until Start has run.
 */
#include "framework/ui/WaitBar.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

int Channel(CWaitBar::Colour c, int channel) {
    return static_cast<int>((c >> (8 * channel)) & 0xFF);
}

CWaitBar::Colour Compose(const std::array<int, 3>& rgb) {
    return static_cast<CWaitBar::Colour>(rgb[0]) | (static_cast<CWaitBar::Colour>(rgb[1]) << 8) |
           (static_cast<CWaitBar::Colour>(rgb[2]) << 16);
}

QColor ToQColor(CWaitBar::Colour c) {
    return QColor(Channel(c, 0), Channel(c, 1), Channel(c, 2));
}

// Division by 3, rounded to the nearest integer with halves away from zero.
int RoundedThird(int v) {
    const int q = v / 3;
    // For 5 the quotient is 1 and the remainder 2, so the result is 2; for -5 it is -2. A
    // remainder of 1 leaves the quotient as it is, so 4 gives 1.
    const int r = v % 3; // same sign as v
    if (r * 2 >= 3) {
        return q + 1;
    }
    if (r * 2 <= -3) {
        return q - 1;
    }
    return q;
}

} // namespace

CWaitBar::CWaitBar(QWidget* parent)
    : QWidget(parent), m_timers([this](int id) {
          if (id == kTimerId) {
              Tick();
          }
      }) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CWaitBar::~CWaitBar() {
    Stop();
}

void CWaitBar::SetColors(Colour peak, Colour background) {
    m_peak = peak & 0xFFFFFF;
    m_background = background & 0xFFFFFF;
    for (int ch = 0; ch < 3; ++ch) {
        // A third of the distance lets the three cells before the starting peak cell 3 end at the
        // background: peak 0 and background 255 give step -85 and the values 85, 170 and 255.
        m_steps[static_cast<std::size_t>(ch)] =
            RoundedThird(Channel(m_peak, ch) - Channel(m_background, ch));
    }
    m_cells[static_cast<std::size_t>(m_peakCell)] = m_peak;
    // Moves one step from the neighbour towards the background, never past it.
    auto fade = [this](Colour from) {
        std::array<int, 3> rgb{};
        for (int ch = 0; ch < 3; ++ch) {
            const int bg = Channel(m_background, ch);
            const int step = m_steps[static_cast<std::size_t>(ch)];
            int v = Channel(from, ch) - step;
            // A step that was rounded up can overshoot: from 5 to 0 the step is 2, giving 3, 1 and
            // then -1. The clamp makes that 0, so Compose gets only values that fit a byte.
            if (step > 0) {
                v = std::max(v, bg);
            } else if (step < 0) {
                v = std::min(v, bg);
            }
            rgb[static_cast<std::size_t>(ch)] = v;
        }
        return Compose(rgb);
    };
    for (int i = m_peakCell - 1; i >= 0; --i) {
        m_cells[static_cast<std::size_t>(i)] = fade(m_cells[static_cast<std::size_t>(i + 1)]);
    }
    for (int i = m_peakCell + 1; i < kCells; ++i) {
        m_cells[static_cast<std::size_t>(i)] = fade(m_cells[static_cast<std::size_t>(i - 1)]);
    }
    m_brushes = m_cells;
}

void CWaitBar::Start(int intervalMs) {
    m_interval = std::max(intervalMs, krel::kMinTimerPeriodMs);
    m_timers.SetTimer(kTimerId, m_interval);
    m_lastTick = m_timers.Backend().NowMs();
    m_running = true;
}

void CWaitBar::Stop() {
    m_timers.KillTimer(kTimerId);
    m_running = false;
}

void CWaitBar::Advance() {
    if (!m_running) {
        return;
    }
    if (m_timers.Backend().NowMs() - m_lastTick >= m_interval) {
        Tick();
        // Restarting the period keeps the timer from adding a second step right after this one. A
        // delay of several periods still gives one step.
        m_timers.SetTimer(kTimerId, m_interval);
    }
}

void CWaitBar::Rotate() {
    if (m_forward != 0) {
        // Through reverse iterators the last cell moves to the front and the others go up by one;
        // a peak at 5 wraps to 0.
        std::rotate(m_cells.rbegin(), m_cells.rbegin() + 1, m_cells.rend());
        m_peakCell = (m_peakCell + 1) % kCells;
    } else {
        std::rotate(m_cells.begin(), m_cells.begin() + 1, m_cells.end());
        m_peakCell = (m_peakCell + kCells - 1) % kCells;
    }
    m_brushes = m_cells;
}

void CWaitBar::Tick() {
    m_lastTick = m_timers.Backend().NowMs();
    Rotate();
    Draw();
}

void CWaitBar::Draw() {
    if (isVisible()) {
        repaint();
    }
}

void CWaitBar::CellSpan(int length, int i, int& start, int& extent) {
    const int cell = length / kCells;
    start = i * cell;
    // The last cell takes the remainder: a length of 100 gives cells of 16 and a last one that
    // starts at 80 and is 20 long.
    extent = (i == kCells - 1) ? length - start : cell;
}

void CWaitBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, ToQColor(m_background));
    for (int i = 0; i < kCells; ++i) {
        int start = 0;
        int extent = 0;
        const QColor fill = ToQColor(m_brushes[static_cast<std::size_t>(i)]);
        if (m_horizontal != 0) {
            CellSpan(r.width(), i, start, extent);
            p.fillRect(QRect(r.left() + start, r.top(), extent, r.height()), fill);
        } else {
            CellSpan(r.height(), i, start, extent);
            p.fillRect(QRect(r.left(), r.top() + start, r.width(), extent), fill);
        }
    }
}
