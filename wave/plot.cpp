#include "wave/plot.h"

#include <QPainter>
#include <QPen>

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

void plot_frame(QImage& img, const PlotState& p) {
    if (img.isNull()) return;
    QPainter g(&img);
    g.setPen(QPen(Qt::black, kPlotPenWidth));
    const int w = p.wave_plot_width;
    const int h = p.wave_plot_height;
    g.drawLine(0, 0, 0, h);
    g.drawLine(0, h, w, h);
    g.drawLine(w, h, w, 0);
    g.drawLine(w, 0, 0, 0);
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
