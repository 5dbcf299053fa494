// Multi-colour linear gradients painted as solid bands: a list of colour
// stops with a share of the length between each pair, in one of four
// directions, optionally rotated cyclically.
#pragma once

#include "platform/qt/Color.h"

#include <QRect>

#include <climits>
#include <vector>

class QPainter;
class QPaintDevice;

// One solid band of a gradient: its colour and its length along the direction.
struct GRADIENTBAND {
    krel::ColorRef crColour = 0;
    int nLength = 0;
};

// What the painting depends on in the device painted on.
struct GradientDisplay {
    bool palette = false;  // a palette-based display
    int bitsPerPixel = 32; // colour bits per pixel (all planes)

    // The display of a paint device: its depth, never palette-based.
    static GradientDisplay Of(const QPaintDevice* device);
};

class CGradientFill {
public:
    // Directions.
    static constexpr int kLeftToRight = 0;
    static constexpr int kRightToLeft = 1;
    static constexpr int kTopToBottom = 2;
    static constexpr int kBottomToTop = 3;
    // No limit on the number of colours or steps.
    static constexpr unsigned kUnlimited = UINT_MAX;
    // Colours a palette display offers to one gradient.
    static constexpr unsigned kPaletteColours = 236;

    CGradientFill() = default;
    virtual ~CGradientFill();

    // Paints [start, end) of the gradient (pixels along the direction from the
    // starting edge of `rc`; end -1 = the whole extent), rotated by `shift`.
    virtual void Draw(QPainter& painter, const QRect& rc, int start, int end, int shift);
    // The bands covering [start, end) of a gradient `total` pixels long,
    // rotated by `shift` (end -1 = total).
    virtual void GetBands(std::vector<GRADIENTBAND>& bands, int shift, int total, int start,
                          int end, unsigned maxColours);
    // The bands of the unrotated gradient over [start, end).
    virtual void MakeBands(std::vector<GRADIENTBAND>& bands, int total, int start, int end,
                           unsigned maxColours);
    // The bands of one segment from colour1 to colour2, `length` pixels long,
    // clipped to [start, end) (end -1 = length).
    virtual void MakeLinearBands(std::vector<GRADIENTBAND>& bands, krel::ColorRef colour1,
                                 krel::ColorRef colour2, int length, int start, int end,
                                 unsigned maxSteps);

    // Replaces the stops; every segment gets an equal share of the length.
    void SetColours(const std::vector<krel::ColorRef>& colours);
    const std::vector<krel::ColorRef>& GetColours() const { return m_colours; }
    const std::vector<double>& GetPercents() const { return m_percents; }

    // Draw for a given display (Draw uses the painter's device).
    void DrawFor(const GradientDisplay& display, QPainter& painter, const QRect& rc, int start,
                 int end, int shift);

    // The gradient's own palette (built on first use on a palette display).
    const std::vector<krel::ColorRef>& GetPalette() const { return m_palette; }

    // The rectangle of [s, e) along the direction inside rc.
    QRect BandRect(const QRect& rc, int s, int e) const;

    // Members in declaration order.
    std::vector<krel::ColorRef> m_colours;
    bool m_bUsePalette = false;
    std::vector<krel::ColorRef> m_palette;
    std::vector<double> m_percents;
    int m_nDirection = kLeftToRight;
    float m_fScale = 1.0f;

private:
    void BuildPalette();
    krel::ColorRef NearestPaletteColour(krel::ColorRef colour) const;
};
