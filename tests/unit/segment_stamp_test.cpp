// A segment drawn as the sweep draws it (stamped, or by the painter where a
// stamp will not do) must set exactly the pixels QPainter sets for it, also
// where the image's edges cut it off; and a segment well inside is stamped.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <vector>

#include "wave/plot.h"
#include "wave/segment_stamp.h"

namespace {

// Number of pixels in which two images differ, and the first of them.
struct Diff {
    int count = 0;
    QPoint first;
};
Diff differ(const QImage& a, const QImage& b) {
    Diff d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && d.count++ == 0) d.first = QPoint(x, y);
    return d;
}

TEST(SegmentStamps, SetTheSamePixelsAsThePainterEverywhereOnTheImage) {
    const int w = 60, h = 80;
    // Rises from level to steeper than the image is high, both ways.
    const std::vector<int> rises = {0, 1, -1, 2, -2, 3, -3, 5, -7, 17, -40, 79, -80, 81, -200, 2048, -2048};
    // Columns and start rows in the middle and across every edge.
    const std::vector<int> xs = {-3, -2, -1, 0, 1, 30, w - 3, w - 2, w - 1, w, w + 1};
    const std::vector<int> ys = {-90, -3, -1, 0, 1, 40, h - 2, h - 1, h, h + 1, h + 150};
    SegmentStamps stamps;
    const QColor colour(128, 0, 128);
    for (int rise : rises)
        for (int x : xs)
            for (int y0 : ys) {
                QImage painted(w, h, QImage::Format_RGB32), stamped(w, h, QImage::Format_RGB32);
                // Something under the segment, so that overwriting shows too.
                painted.fill(Qt::white);
                {
                    QPainter g(&painted);
                    g.fillRect(QRect(0, h / 2, w, 3), Qt::green);
                }
                stamped = painted.copy();
                {
                    QPainter g(&painted);
                    g.setPen(QPen(colour, kPlotPenWidth));
                    g.drawLine(x, y0, x + 1, y0 + rise);
                }
                const bool inside = x >= 2 && x + 3 <= w && std::min(y0, y0 + rise) >= 2 &&
                                    std::max(y0, y0 + rise) + 2 <= h;
                if (!stamps.stamp(stamped, x, y0, y0 + rise, colour.rgb())) {
                    EXPECT_FALSE(inside) << "rise " << rise << " from (" << x << ", " << y0 << ") not stamped";
                    QPainter g(&stamped);
                    g.setPen(QPen(colour, kPlotPenWidth));
                    g.drawLine(x, y0, x + 1, y0 + rise);
                }
                const Diff d = differ(painted, stamped);
                EXPECT_EQ(d.count, 0) << "rise " << rise << " from (" << x << ", " << y0 << "), first at ("
                                      << d.first.x() << ", " << d.first.y() << ")";
            }
}

TEST(SegmentStamps, LeaveToThePainterWhatTheyCannotStamp) {
    SegmentStamps stamps;
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(Qt::white);
    const QImage before = img.copy();
    struct Case {
        const char* what;
        int x, y0, y1;
    };
    for (const Case& c : std::vector<Case>{{"too steep", 5, 5, 5 + SegmentStamps::kMaxRise + 1},
                                           {"too steep down", 5, 5, 5 - SegmentStamps::kMaxRise - 1},
                                           {"from a value far off the plot", 5, -65000, 10},
                                           {"far to the left", -(1 << 21), 5, 5},
                                           {"cut by the left edge", 0, 5, 5},
                                           {"cut by the bottom edge", 5, 22, 10}}) {
        EXPECT_FALSE(stamps.stamp(img, c.x, c.y0, c.y1, qRgb(255, 0, 0))) << c.what;
        EXPECT_TRUE(img == before) << c.what;
    }
    EXPECT_FALSE(SegmentStamps::suits(QImage(4, 4, QImage::Format_ARGB32)));
    EXPECT_TRUE(SegmentStamps::suits(img));
}

}  // namespace
