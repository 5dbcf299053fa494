/*
 * Paints a gradient through several colours as a row of solid strips in one of four directions.
 * MakeLinearBands divides one pair of colours, MakeBands joins the pairs by their percentages,
 * GetBands adds a rotation, and DrawFor paints the result through BandRect. A band holds a colour
 * and a length but no position, so its place follows from the order and the sum of the lengths
 * before it. On a palette display the colours may be swapped for the nearest in m_palette, which
 * is built on first use.
 */
#include "framework/ui/GradientPainter.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

using krel::ColorRef;

GradientDisplay GradientDisplay::Of(const QPaintDevice* device) {
    GradientDisplay display;
    if (device)
        display.bitsPerPixel = device->depth();
    return display;
}

CGradientFill::~CGradientFill() = default;

void CGradientFill::SetColours(const std::vector<ColorRef>& colours) {
    m_colours = colours;
    m_percents.clear();
    if (m_colours.size() > 1) {
        // There is one share fewer than colours: three colours give two shares of 50 percent.
        const double share = 100.0 / static_cast<double>(m_colours.size() - 1);
        m_percents.assign(m_colours.size() - 1, share);
    }
    // The palette was made from the old colours; emptying it makes the next palette drawing build
    // a new one.
    m_palette.clear();
}

// Appends the part of a two-colour ramp that lies between start and end, both counted from the
// start of the ramp. Steps and colours come from the whole length, so a partial repaint matches a
// full one.
void CGradientFill::MakeLinearBands(std::vector<GRADIENTBAND>& bands, ColorRef colour1,
                                    ColorRef colour2, int length, int start, int end,
                                    unsigned maxSteps) {
    if (end == -1)
        end = length;
    const int dr = krel::RedOf(colour2) - krel::RedOf(colour1);
    const int dg = krel::GreenOf(colour2) - krel::GreenOf(colour1);
    const int db = krel::BlueOf(colour2) - krel::BlueOf(colour1);
    // The steps are limited by the largest channel difference, by maxSteps and by the length. From
    // black to red 100 over 50 pixels, 100 steps are cut to 50, each 1 pixel long and 2 levels
    // apart.
    unsigned steps = static_cast<unsigned>(std::max({std::abs(dr), std::abs(dg), std::abs(db)}));
    if (maxSteps < steps)
        steps = maxSteps;
    if (length >= 0 && static_cast<unsigned>(length) < steps)
        steps = static_cast<unsigned>(length);
    // Equal colours give 0 steps; one step avoids the division by zero and fills the length with
    // colour1.
    if (steps < 1)
        steps = 1;
    const int m = static_cast<int>(steps);
    const float stepLength = static_cast<float>(length) / static_cast<float>(m);
    const float stepRed = static_cast<float>(dr) / static_cast<float>(m);
    const float stepGreen = static_cast<float>(dg) / static_cast<float>(m);
    const float stepBlue = static_cast<float>(db) / static_cast<float>(m);
    for (int u = 0; u < m; ++u) {
        const float fu = static_cast<float>(u);
        // Neighbouring bands compute their common edge in the same way, so they meet without a
        // gap. Length 10 in 3 steps has the edges 0, 3, 6 and 10; the last is set to the length
        // itself so that rounding cannot shorten it.
        const int stepBegin = static_cast<int>(fu * stepLength);
        const int stepEnd =
            u == m - 1 ? length : static_cast<int>(static_cast<float>(u + 1) * stepLength);
        if (stepEnd <= start)
            continue;
        const int from = std::max(stepBegin, start);
        const int to = std::min(stepEnd, end);
        if (to > from) {
            // A band takes the colour at its beginning, so the ramp stops one step short of
            // colour2: the example above ends at red 98.
            const ColorRef colour =
                krel::Rgb(krel::RedOf(colour1) + static_cast<int>(fu * stepRed),
                          krel::GreenOf(colour1) + static_cast<int>(fu * stepGreen),
                          krel::BlueOf(colour1) + static_cast<int>(fu * stepBlue));
            bands.push_back({colour, to - from});
        }
        if (stepEnd >= end)
            break;
    }
}

void CGradientFill::MakeBands(std::vector<GRADIENTBAND>& bands, int total, int start, int end,
                              unsigned maxColours) {
    if (end == -1)
        end = total;
    if (m_colours.empty())
        return;
    if (m_colours.size() == 1) {
        bands.push_back({m_colours[0], end - start});
        return;
    }
    const std::size_t segments = m_colours.size() - 1;
    // The colour limit is shared evenly by the pairs: 200 for three colours allows 100 each. If
    // the division gives 0, MakeLinearBands still makes one step.
    const unsigned steps =
        maxColours == kUnlimited ? kUnlimited : maxColours / static_cast<unsigned>(segments);
    double sum = 0;
    int segmentBegin = 0;
    for (std::size_t i = 0; i < segments; ++i) {
        sum += i < m_percents.size() ? m_percents[i] : 0.0;
        // The last pair runs to total whatever the percentages add up to. A total of 101 with two
        // halves gives 0 to 50 and 50 to 101.
        const int segmentEnd =
            i + 1 == segments ? total : static_cast<int>(static_cast<double>(total) * sum / 100.0);
        if (segmentEnd > start) {
            // The range is clipped to the pair and made relative to its start: for the pair 50 to
            // 101, a range of 60 to 80 becomes 10 to 30.
            MakeLinearBands(bands, m_colours[i], m_colours[i + 1], segmentEnd - segmentBegin,
                            std::max(segmentBegin, start) - segmentBegin,
                            std::min(segmentEnd, end) - segmentBegin, steps);
        }
        if (end <= segmentEnd)
            break;
        segmentBegin = segmentEnd;
    }
}

void CGradientFill::GetBands(std::vector<GRADIENTBAND>& bands, int shift, int total, int start,
                             int end, unsigned maxColours) {
    // The remainder keeps the sign in C++, so total is added before the second one: -30 of 100
    // becomes 70.
    if (total != 0)
        shift = ((shift % total) + total) % total;
    if (shift == 0 || m_colours.size() <= 1) {
        MakeBands(bands, total, start, end, maxColours);
        return;
    }
    if (end == -1)
        end = total;
    std::vector<GRADIENTBAND> whole;
    // The rotation needs all bands, because those outside start and end can move into view.
    MakeBands(whole, total, 0, -1, maxColours);
    if (whole.size() < 2) {
        bands.push_back({m_colours[0], end - start});
        return;
    }
    // The whole gradient rotated so that position `shift` comes first.
    std::vector<GRADIENTBAND> rotated;
    rotated.reserve(whole.size() + 1);
    // Finds the band that holds position shift and cuts it in two. With A 40 and B 60 long and a
    // shift of 50, the cut is 10 into B, and the result is B 50, A 40, B 10.
    int position = 0;
    std::size_t split = whole.size();
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (shift < position + whole[i].nLength) {
            split = i;
            break;
        }
        position += whole[i].nLength;
    }
    if (split == whole.size()) {
        rotated = whole;
    } else {
        const int into = shift - position;
        rotated.push_back({whole[split].crColour, whole[split].nLength - into});
        for (std::size_t i = split + 1; i < whole.size(); ++i)
            rotated.push_back(whole[i]);
        for (std::size_t i = 0; i < split; ++i)
            rotated.push_back(whole[i]);
        if (into > 0)
            rotated.push_back({whole[split].crColour, into});
    }
    position = 0;
    for (const GRADIENTBAND& band : rotated) {
        // Clips the rotated bands to the wanted range, which MakeBands does itself when there is
        // no shift.
        const int from = std::max(position, start);
        const int to = std::min(position + band.nLength, end);
        if (to > from)
            bands.push_back({band.crColour, to - from});
        position += band.nLength;
        if (position >= end)
            break;
    }
}

// The range from s to e excludes e, while a QRect made from two points includes both corners,
// hence the - 1. In a width of 100 starting at 0, the range 0 to 10 covers columns 0 to 9, or 90
// to 99 from right to left.
QRect CGradientFill::BandRect(const QRect& rc, int s, int e) const {
    const int left = rc.x();
    const int top = rc.y();
    const int right = rc.x() + rc.width();
    const int bottom = rc.y() + rc.height();
    switch (m_nDirection) {
    case kRightToLeft:
        return QRect(QPoint(right - e, top), QPoint(right - s - 1, bottom - 1));
    case kTopToBottom:
        return QRect(QPoint(left, top + s), QPoint(right - 1, top + e - 1));
    case kBottomToTop:
        return QRect(QPoint(left, bottom - e), QPoint(right - 1, bottom - s - 1));
    default:
        return QRect(QPoint(left + s, top), QPoint(left + e - 1, bottom - 1));
    }
}

void CGradientFill::Draw(QPainter& painter, const QRect& rc, int start, int end, int shift) {
    DrawFor(GradientDisplay::Of(painter.device()), painter, rc, start, end, shift);
}

void CGradientFill::DrawFor(const GradientDisplay& display, QPainter& painter, const QRect& rc,
                            int start, int end, int shift) {
    const bool vertical = m_nDirection == kTopToBottom || m_nDirection == kBottomToTop;
    const int extent = vertical ? rc.height() : rc.width();
    if (end == -1)
        end = extent;
    // With so few colours and no palette the whole range is filled with the first colour.
    if (!display.palette && display.bitsPerPixel < 8) {
        if (!m_colours.empty() && end > start)
            painter.fillRect(BandRect(rc, start, end), krel::ToQColor(m_colours[0]));
        return;
    }
    // The scale stretches the gradient but not the painted range: at scale 2, 100 pixels show the
    // first half of a gradient 200 long, if it is not shifted.
    const int total = static_cast<int>(static_cast<float>(extent) * m_fScale);
    std::vector<GRADIENTBAND> bands;
    GetBands(bands, shift, total, start, end, display.palette ? kPaletteColours : kUnlimited);
    const bool ownPalette = display.palette && m_bUsePalette;
    if (ownPalette && m_palette.empty())
        BuildPalette();
    // The first band already begins at start, so the painting position must do so too.
    int position = start;
    for (const GRADIENTBAND& band : bands) {
        if (band.nLength > 0) {
            const ColorRef colour =
                ownPalette ? NearestPaletteColour(band.crColour) : band.crColour;
            painter.fillRect(BandRect(rc, position, position + band.nLength),
                             krel::ToQColor(colour));
        }
        position += band.nLength;
    }
}

void CGradientFill::BuildPalette() {
    std::vector<GRADIENTBAND> bands;
    // A band is at least one position long, so there cannot be more than kPaletteColours entries.
    MakeBands(bands, static_cast<int>(kPaletteColours), 0, -1, kPaletteColours);
    m_palette.clear();
    for (const GRADIENTBAND& band : bands)
        m_palette.push_back(band.crColour);
}

// A palette-relative colour shows as the nearest entry of the selected palette.
ColorRef CGradientFill::NearestPaletteColour(ColorRef colour) const {
    ColorRef best = colour;
    // A negative value means that no entry has been compared yet. An empty palette returns the
    // colour unchanged, and of equally near entries the first wins. Squared distances are enough
    // for comparing; the largest is 3 * 255 * 255 = 195075.
    long bestDistance = -1;
    for (ColorRef entry : m_palette) {
        const long dr = krel::RedOf(entry) - krel::RedOf(colour);
        const long dg = krel::GreenOf(entry) - krel::GreenOf(colour);
        const long db = krel::BlueOf(entry) - krel::BlueOf(colour);
        const long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = entry;
        }
    }
    return best;
}
