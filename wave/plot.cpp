#include "wave/plot.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <climits>
#include <optional>

const std::array<QColor, 8> kChannelColours = {
    QColor(255, 0, 0),    // red
    QColor(0, 0, 255),    // blue
    QColor(128, 0, 128),  // purple
    QColor(0, 128, 0),    // green
    QColor(0, 255, 255),  // aqua
    QColor(128, 128, 0),  // olive
    QColor(255, 0, 255),  // fuchsia
    QColor(0, 255, 0),    // lime
};

const std::array<const char*, 5> kYScaleItems = {"Y-axis 0.2x", "Y-axis 0.4x", "Y-axis 0.6x", "Y-axis 0.8x",
                                                 "Y-axis 1x"};

int y_scale_from_text(const QString& text) {
    if (text.contains(QLatin1StringView("0.2"))) return 2;
    if (text.contains(QLatin1StringView("0.4"))) return 4;
    if (text.contains(QLatin1StringView("0.6"))) return 6;
    if (text.contains(QLatin1StringView("0.8"))) return 8;
    return 10;
}

void plot_clear(QImage& img) {
    if (img.isNull()) return;
    img.fill(Qt::white);
}

namespace {

void draw_frame(QPainter& g, const QPen& pen, const PlotState& p) {
    g.setPen(pen);
    const int w = p.wave_plot_width;
    const int h = p.wave_plot_height;
    g.drawLine(0, 0, 0, h);
    g.drawLine(0, h, w, h);
    g.drawLine(w, h, w, 0);
    g.drawLine(w, 0, 0, 0);
}

}  // namespace

void plot_frame(QImage& img, const PlotState& p) {
    if (img.isNull()) return;
    QPainter g(&img);
    draw_frame(g, QPen(Qt::black, kPlotPenWidth), p);
}

bool plot_show_sample(QImage& img, PlotState& p, std::uint8_t mask, const std::array<std::int32_t, 9>& value,
                      int scale) {
    if (img.isNull() || p.wave_plot_width <= 0) return false;
    bool cleared = false;
    if ((p.wave_plot_x + 1) % p.wave_plot_width == 0) {
        p.wave_plot_x = 0;
        plot_clear(img);
        plot_frame(img, p);
        cleared = true;
    }
    if (mask != 0) {
        QPainter g(&img);
        QPen pen(Qt::black, kPlotPenWidth);
        for (int c = 1; c <= 8; ++c) {
            const auto ci = static_cast<std::size_t>(c);
            if (!(mask & (1u << (c - 1))) || value[ci] <= 0) continue;
            pen.setColor(kChannelColours[ci - 1]);
            g.setPen(pen);
            g.drawLine(p.wave_plot_x, plot_y(p, p.wave_plot_prev[ci], scale), p.wave_plot_x + 1,
                       plot_y(p, value[ci], scale));
            p.wave_plot_prev[ci] = value[ci];
        }
    }
    ++p.wave_plot_x;
    return cleared;
}

void PlotSweep::add(PlotState& p, const SampleRecord& r) {
    if (p.wave_plot_width <= 0) return;
    if (pending_ == 0) drawn_ = p;
    if ((p.wave_plot_x + 1) % p.wave_plot_width == 0) {
        // What was drawn before the wrap is cleared away: only the samples
        // from here on are drawn, onto a fresh frame.
        p.wave_plot_x = 0;
        drawn_ = p;
        pending_ = 0;
        clear_first_ = true;
    }
    if (r.mask != 0)
        for (std::size_t c = 0; c < 8; ++c)
            if ((r.mask & (1u << c)) && r.v[c] > 0) p.wave_plot_prev[c + 1] = r.v[c];
    ++p.wave_plot_x;
    ++pending_;
}

void PlotSweep::drop(const PlotState& p) {
    settle(p);
    // Whatever drew the image instead may have drawn anywhere.
    traced_known_ = false;
}

void PlotSweep::settle(const PlotState& p) {
    drawn_ = p;
    pending_ = 0;
    clear_first_ = false;
}

QRegion PlotSweep::draw(QImage& img, const PlotState& p, const SampleStore& s, int scale) {
    if (pending_ == 0 && !clear_first_) return {};
    if (img.isNull()) {
        drop(p);
        return {};
    }
    // What a wrap clears away: the traces of the sweep before it.
    QRegion cleared;
    // Made once: a pen per channel and the frame's, for what a painter
    // still draws (the frame, and segments too steep for a stamp).
    static const std::array<QPen, 8> pens = [] {
        std::array<QPen, 8> a;
        for (std::size_t c = 0; c < 8; ++c) a[c] = QPen(kChannelColours[c], kPlotPenWidth);
        return a;
    }();
    static const QPen frame_pen(Qt::black, kPlotPenWidth);
    static const std::array<QRgb, 8> colours = [] {
        std::array<QRgb, 8> a;
        for (std::size_t c = 0; c < 8; ++c) a[c] = kChannelColours[c].rgb();
        return a;
    }();

    ++draws_;
    const bool stamps = SegmentStamps::suits(img);
    // Begun only when something needs it; it paints into the same pixels
    // the stamps write, in the order the segments come.
    std::optional<QPainter> g;
    int current = -1;  // channel whose pen the painter has
    // The box of each channel's segments: a segment from column x to x + 1
    // with the 2-pixel pen and its square caps stays within a pixel or two
    // of its end points; two are allowed on every side.
    std::array<Box, 8> boxes;
    if (clear_first_) {
        if (traced_known_) {
            for (const Box& t : traced_) cleared += t.rect(img.rect());
        } else {
            cleared = QRegion(img.rect());
        }
        traced_ = {};
        traced_known_ = true;
        // As plot_clear and plot_frame.
        img.fill(Qt::white);
        g.emplace(&img);
        draw_frame(*g, frame_pen, drawn_);
        g.reset();
    }
    PlotState& d = drawn_;
    for (int back = pending_ - 1; back >= 0; --back) {
        const SampleRecord& r = sample_store_recent(s, back);
        if (r.mask != 0) {
            for (std::size_t c = 0; c < 8; ++c) {
                if (!(r.mask & (1u << c)) || r.v[c] == 0) continue;
                const int y0 = plot_y(d, d.wave_plot_prev[c + 1], scale);
                const int y1 = plot_y(d, r.v[c], scale);
                if (!stamps || !stamps_.stamp(img, d.wave_plot_x, y0, y1, colours[c])) {
                    if (!g) {
                        g.emplace(&img);
                        current = -1;
                    }
                    if (current != static_cast<int>(c)) {
                        g->setPen(pens[c]);
                        current = static_cast<int>(c);
                    }
                    g->drawLine(d.wave_plot_x, y0, d.wave_plot_x + 1, y1);
                }
                d.wave_plot_prev[c + 1] = r.v[c];
                boxes[c].cover(d.wave_plot_x - 2, std::min(y0, y1) - 2, d.wave_plot_x + 3, std::max(y0, y1) + 2);
            }
        }
        ++d.wave_plot_x;
    }
    g.reset();
    settle(p);
    QRegion touched = cleared;
    for (std::size_t c = 0; c < 8; ++c) {
        touched += boxes[c].rect(img.rect());
        traced_[c].cover(boxes[c]);
    }
    return touched;
}

void plot_preview(QImage& img, const PlotState& p, const SampleRecord* hist, int count, int position, int scale) {
    if (img.isNull()) return;
    plot_clear(img);
    {
        QPainter g(&img);
        QPen pen(Qt::black, kPlotPenWidth);
        int current = -1;  // channel whose colour the pen has
        const long long offset = static_cast<long long>(position) * p.wave_plot_width;
        long long j = offset + 1;
        for (int i = 0; j < count - 5 && i < p.wave_plot_width; ++j, ++i) {
            const SampleRecord& a = hist[j];
            const SampleRecord& b = hist[j + 1];
            const int x = static_cast<int>(j - offset);
            for (int c = 0; c < 8; ++c) {
                const auto ci = static_cast<std::size_t>(c);
                if (!(a.mask & (1u << c)) || a.v[ci] == 0) continue;
                if (current != c) {
                    pen.setColor(kChannelColours[ci]);
                    g.setPen(pen);
                    current = c;
                }
                g.drawLine(x, plot_y(p, a.v[ci], scale), x + 1, plot_y(p, b.v[ci], scale));
            }
        }
    }
    plot_frame(img, p);
}
