#include "wave/segment_stamp.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cstdlib>

#include "wave/plot.h"

SegmentStamps::SegmentStamps() : by_rise_(2 * kMaxRise + 1) {}
SegmentStamps::~SegmentStamps() = default;

const SegmentStamps::Stamp& SegmentStamps::stamp_for(int rise) {
    std::unique_ptr<Stamp>& slot = by_rise_[static_cast<std::size_t>(rise + kMaxRise)];
    if (slot) return *slot;
    // The segment drawn once by QPainter on white, with room on every side
    // for the pen and its square caps; every pixel it set is the stamp.
    constexpr int kMargin = 8;
    const int height = std::abs(rise) + 2 * kMargin + 1;
    QImage scratch(2 * kMargin + 2, height, QImage::Format_RGB32);
    scratch.fill(Qt::white);
    const int ox = kMargin;
    const int oy = kMargin + std::max(0, -rise);
    {
        QPainter g(&scratch);
        g.setPen(QPen(Qt::black, kPlotPenWidth));
        g.drawLine(ox, oy, ox + 1, oy + rise);
    }
    auto s = std::make_unique<Stamp>();
    const QRgb white = qRgb(255, 255, 255);
    for (int y = 0; y < scratch.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
        for (int x = 0; x < scratch.width();) {
            if (row[x] == white) {
                ++x;
                continue;
            }
            const int first = x;
            while (x < scratch.width() && row[x] != white) ++x;
            s->spans.push_back({static_cast<std::int16_t>(y - oy), static_cast<std::int16_t>(first - ox),
                                static_cast<std::int16_t>(x - first)});
            s->box |= QRect(first - ox, y - oy, x - first, 1);
        }
    }
    slot = std::move(s);
    return *slot;
}

bool SegmentStamps::stamp(QImage& img, int x, int y0, int y1, QRgb colour) {
    const long long rise = static_cast<long long>(y1) - y0;
    if (rise < -kMaxRise || rise > kMaxRise) return false;
    // Far off the image (and clear of overflow in the box arithmetic).
    constexpr int kFar = 1 << 20;
    if (std::abs(x) > kFar || std::abs(y0) > kFar) return false;
    const Stamp& s = stamp_for(static_cast<int>(rise));
    // Only whole stamps: where the image's edge cuts a segment off, the
    // rasteriser steps the clipped outline from the edge, and a pixel of
    // what is left can differ from the uncut segment's.
    if (!img.rect().contains(s.box.translated(x, y0))) return false;
    const QRgb pixel = colour | 0xff000000u;
    uchar* const bits = img.bits();
    const qsizetype stride = img.bytesPerLine();
    for (const Span& sp : s.spans) {
        auto* row = reinterpret_cast<QRgb*>(bits + (y0 + sp.dy) * stride);
        std::fill(row + x + sp.dx, row + x + sp.dx + sp.count, pixel);
    }
    return true;
}
