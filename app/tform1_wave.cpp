// Waveform capture, plot and files of the window. The data work lives in
// wave/; these handlers bind it to the controls.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <algorithm>

#include "app/plot_view.h"
#include "app/tform1.h"

std::array<QCheckBox*, 8> TForm1::channel_boxes() const {
    return {CheckBox3, CheckBox4, CheckBox5, CheckBox6, CheckBox8, CheckBox9, CheckBox10, CheckBox11};
}

// ---- what the session shows ---------------------------------------------------

void TForm1::show_channels_enabled(bool enabled) {
    for (QCheckBox* b : channel_boxes()) b->setEnabled(enabled);
}

void TForm1::show_channel_mask(std::uint8_t mask) {
    const auto boxes = channel_boxes();
    for (std::size_t n = 0; n < boxes.size(); ++n) boxes[n]->setChecked((mask >> n) & 1u);
}

std::uint8_t TForm1::channel_selection() const {
    std::uint8_t mask = 0;
    const auto boxes = channel_boxes();
    for (std::size_t n = 0; n < boxes.size(); ++n)
        if (boxes[n]->isChecked()) mask = static_cast<std::uint8_t>(mask | (1u << n));
    return mask;
}

void TForm1::wave_restart() {
    plot.wave_plot_x = 0;
    wave_plot_clear();
    wave_plot_frame();
}

void TForm1::wave_column(const SampleRecord& latest) { sweep_.add(plot, latest); }

void TForm1::wave_burst_end() {
    // Nothing is drawn that nobody sees: a hidden plot is brought up to
    // date when it is shown again.
    if (Image1 != nullptr && Image1->isVisible()) ShowData();
}

void TForm1::wave_pages(int max) { wave_slider_max(max); }

void TForm1::wave_slider_max(int max) {
    // A range change alone never redraws the page, so the clamp of the
    // position it may cause must not reach TrackBar1Change either.
    if (TrackBar1->maximum() == max) return;
    const QSignalBlocker quiet(TrackBar1);
    TrackBar1->setMaximum(max);
}

// ---- plot -------------------------------------------------------------------

void TForm1::wave_plot_refresh(const QRect& r) {
    wave_plot_refresh(QRegion(r.isNull() ? image1_canvas.rect() : r));
}

void TForm1::wave_plot_refresh(const QRegion& area) {
    if (Image1 == nullptr) return;
    // A hidden plot is painted whole when it is shown again: nothing to
    // schedule meanwhile.
    if (!Image1->isVisible()) return;
    // A refresh asked for and not painted yet (more of the same hand-over,
    // drawn in the same wake-up) takes this area too: one paint for both.
    if (plot_paint_pending_) {
        Image1->update(area);
        return;
    }
    plot_dirty_ |= area;
    if (plot_flush_timer_->isActive()) return;
    // One screen refresh per frame time at most: the samples of a burst are
    // drawn into the image at once and reach the screen together. Received
    // data comes in bursts about this far apart, so a burst is normally
    // shown at once, in the same wake-up that received it.
    constexpr qint64 kFrameMs = 20;
    const qint64 since = since_flush_.elapsed();
    if (since >= kFrameMs)
        flush_plot();
    else
        plot_flush_timer_->start(static_cast<int>(kFrameMs - since));
}

void TForm1::flush_plot() {
    if (plot_dirty_.isEmpty()) return;
    if (Image1->isVisible()) {
        Image1->update(plot_dirty_);
        plot_paint_pending_ = true;
    }
    plot_dirty_ = QRegion();
    since_flush_.restart();
}

void TForm1::ShowData() {
    // Every drawn segment goes to the screen with its burst, in one paint.
    // Only the boxes around the channels' new segments are sent, not the
    // plot's full height: each row of a refresh is copied into the window's
    // backing store and on to the X server, so the cost follows the rows.
    const QRegion drawn = sweep_.draw(image1_canvas, plot, core.store(), y_scale);
    if (!drawn.isEmpty()) wave_plot_refresh(drawn);
}

void TForm1::PreviewData() {
    // The page replaces the whole image: live samples not drawn yet would
    // be drawn only to be cleared.
    sweep_.drop(plot);
    const SampleStore& store = core.store();
    const int count = std::min<int>(store.wave_hist_count, kHistWrap);
    plot_preview(image1_canvas, plot, store.wave_hist.data(), count, TrackBar1->value(), y_scale);
    wave_plot_refresh();
}

void TForm1::wave_plot_clear() {
    sweep_.drop(plot);
    plot_clear(image1_canvas);
    wave_plot_refresh();
}

void TForm1::wave_plot_frame() {
    // The frame goes over the traces.
    sweep_.draw(image1_canvas, plot, core.store(), y_scale);
    plot_frame(image1_canvas, plot);
    wave_plot_refresh();
}

void TForm1::fill_y_scale_selector() {
    ComboBox6->clear();
    for (const char* item : kYScaleItems) ComboBox6->addItem(QString::fromLatin1(item));
    ComboBox6->setCurrentIndex(kYScaleDefaultIndex);
}

void TForm1::ComboBox6Change() {
    // Samples that came at the old scale are drawn at it.
    ShowData();
    y_scale = y_scale_from_text(ComboBox6->currentText());
}

void TForm1::TrackBar1Change() { PreviewData(); }

void TForm1::TrackBar1MouseWheelDown() {
    if (TrackBar1->value() < TrackBar1->maximum()) TrackBar1->setValue(TrackBar1->value() + 1);
}

void TForm1::TrackBar1MouseWheelUp() {
    if (TrackBar1->value() > 0) TrackBar1->setValue(TrackBar1->value() - 1);
}

void TForm1::Image1MouseDown(int x, int y) {
    const int image_left = Image1->x();
    const int label_width = Label13->width();  // that of the previous caption
    int left = x + image_left;
    if (x + image_left + label_width - 4 > plot.wave_plot_width) left = x + image_left - label_width + 4;
    const int top = y + Image1->y() - Label1->height();
    Label13->move(left, top);
    Label13->setText(QStringLiteral("X: %1   Y: %2    ").arg(x).arg(plot.wave_plot_height - y));
    Label13->adjustSize();
    if (Label13->isHidden()) {
        Label13->raise();
        Label13->show();
    }
}

void TForm1::Image1MouseUp() { Label13->hide(); }

// ---- capture control and files ---------------------------------------------------

void TForm1::BitBtn12Click() {
    if (core.wave_running())
        core.wave_stop();
    else
        core.wave_start(channel_selection());
}

void TForm1::BitBtn15Click() { core.wave_save_now_write(); }
