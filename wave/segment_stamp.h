// Trace segments of the live sweep without a painter per segment.
//
// A segment of the sweep always runs from (x, y0) to (x + 1, y1) with the
// plot's pen, so which pixels it sets depends only on y1 - y0: the rasteriser
// works in whole-pixel steps, and moving a segment by whole pixels moves its
// pixels with it. The pixels of each height difference are taken once from
// QPainter itself, on a scratch image, and copied afterwards. Stroking a
// 2-pixel pen as a polygon eight times per sample was the largest single
// cost of the live plot.
#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>
#include <cstdint>
#include <memory>
#include <vector>

class SegmentStamps {
public:
    SegmentStamps();
    ~SegmentStamps();
    SegmentStamps(const SegmentStamps&) = delete;
    SegmentStamps& operator=(const SegmentStamps&) = delete;

    // Height differences beyond this are left to a painter: they only come
    // from values far off the plot, and each would want a stamp of its own.
    static constexpr int kMaxRise = 2048;

    // Whether stamp() can draw onto `img` at all: it writes 32-bit pixels.
    static bool suits(const QImage& img) { return img.format() == QImage::Format_RGB32; }

    // Sets the pixels QPainter would set for the segment (x, y0)-(x + 1, y1)
    // drawn with QPen(colour, kPlotPenWidth) on `img` (which suits()).
    // Returns false, drawing nothing, when the segment is one to draw with a
    // painter instead: too steep, or not wholly inside the image.
    bool stamp(QImage& img, int x, int y0, int y1, QRgb colour);

private:
    struct Span {
        std::int16_t dy;    // row, from y0
        std::int16_t dx;    // first column, from x
        std::int16_t count;  // pixels in the row
    };
    struct Stamp {
        std::vector<Span> spans;
        QRect box;  // around the spans, relative to (x, y0)
    };
    const Stamp& stamp_for(int rise);

    std::vector<std::unique_ptr<Stamp>> by_rise_;  // index rise + kMaxRise
};
