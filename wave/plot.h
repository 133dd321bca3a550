// Geometry and drawing of the waveform plot on a QImage.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QString>
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#include "wave/plot_state.h"
#include "wave/sample_store.h"
#include "wave/segment_stamp.h"

// Trace colours of channels 1 to 8 (index 0 is channel 1).
extern const std::array<QColor, 8> kChannelColours;
inline constexpr int kPlotPenWidth = 2;

// Items of the Y-scale selector, in order; the last one is selected at start.
extern const std::array<const char*, 5> kYScaleItems;
inline constexpr int kYScaleDefaultIndex = 4;

// Scale in tenths from the selector's text: 2, 4, 6, 8, or 10 when the text
// names none of the smaller scales.
int y_scale_from_text(const QString& text);

// y of a channel value: the value 0 lies on the bottom edge. Not clipped.
inline int plot_y(const PlotState& p, int value, int scale) { return p.wave_plot_height - (value * scale) / 10; }

// Fills the whole image white.
void plot_clear(QImage& img);
// The black frame: (0,0)-(0,H), (0,H)-(W,H), (W,H)-(W,0), (W,0)-(0,0).
void plot_frame(QImage& img, const PlotState& p);

// One step of the live sweep for the sample (mask, value[1..8]). Returns true
// when the sweep reached the right edge and the image was cleared and framed.
// The columns touched are wave_plot_x (before the step) and the one after.
bool plot_show_sample(QImage& img, PlotState& p, std::uint8_t mask, const std::array<std::int32_t, 9>& value,
                      int scale);

// The history page `position`: clears the image, joins consecutive records
// of hist[1 .. count - 5] belonging to that page, then frames it.
void plot_preview(QImage& img, const PlotState& p, const SampleRecord* hist, int count, int position, int scale);

// The live sweep as the window draws it: a sample moves the sweep on at
// once, and its segments are drawn later, all those of a burst in one pass
// (stamped, not stroked), or not at all while nobody looks. draw() brings
// the image up to date from the store's history; after a wrap only what
// follows the last wrap is drawn. The pixels are those plot_show_sample gives sample by
// sample.
class PlotSweep {
public:
    // One more sample, `r`, the newest record of the store: moves `p` on as
    // plot_show_sample would, without drawing.
    void add(PlotState& p, const SampleRecord& r);
    // Draws the samples added since the last draw onto `img`, which must
    // hold what was drawn up to then, and leaves the drawing at `p`. Returns
    // where pixels may have changed (empty: nowhere): for each channel, the
    // box around its segments; after a wrap also the box around each
    // channel's trace of the sweep before, which the wrap cleared (the whole
    // image if something else drew on it since).
    QRegion draw(QImage& img, const PlotState& p, const SampleStore& s, int scale);
    // The image was redrawn by other means (cleared, a history page): the
    // samples not drawn yet are no longer wanted, and drawing goes on from
    // `p`.
    void drop(const PlotState& p);
    // Samples added and not drawn yet.
    int pending() const { return pending_; }
    bool wrapped() const { return clear_first_; }
    // Draws that had anything to do: one per hand-over while shown.
    std::uint64_t draws() const { return draws_; }

private:
    struct Box {
        int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
        bool empty() const { return left > right; }
        // Grows to take in the given box.
        void cover(int l, int t, int r, int b) {
            left = std::min(left, l);
            top = std::min(top, t);
            right = std::max(right, r);
            bottom = std::max(bottom, b);
        }
        void cover(const Box& o) { cover(o.left, o.top, o.right, o.bottom); }
        // The box's part of `within` (empty boxes give nothing).
        QRect rect(const QRect& within) const {
            return empty() ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom)) & within;
        }
    };
    void settle(const PlotState& p);

    // Where the drawing stands: the sweep as the image shows it.
    PlotState drawn_;
    int pending_ = 0;
    // The sweep wrapped since the last draw: the image is cleared and framed
    // before the samples are drawn (drawn_ is then the state at the wrap).
    bool clear_first_ = false;
    std::uint64_t draws_ = 0;
    // Around each channel's segments since the image was last cleared: what
    // a wrap must send to the screen. A whole-plot upload at every wrap was
    // most of the bytes sent while streaming. Not known after the image was
    // drawn by other means (a history page, a clear).
    std::array<Box, 8> traced_;
    bool traced_known_ = false;
    // Segments are stamped, not stroked: see segment_stamp.h.
    SegmentStamps stamps_;
};
