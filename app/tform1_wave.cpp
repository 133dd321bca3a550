// Waveform capture, plot and files of the window. The data work lives in
// wave/; these handlers bind it to the controls.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>

#include "app/plot_view.h"
#include "app/tform1.h"

namespace {

const QLatin1StringView kCaptionStart("Start");
const QLatin1StringView kCaptionStop("Stop");

// Lets the window handle pending events while a file write waits.
void pump_events() { QCoreApplication::processEvents(); }

}  // namespace

std::array<QCheckBox*, 8> TForm1::channel_boxes() const {
    return {CheckBox3, CheckBox4, CheckBox5, CheckBox6, CheckBox8, CheckBox9, CheckBox10, CheckBox11};
}

// ---- stream frames ----------------------------------------------------------

void TForm1::vds_com_receive_handle() {
    switch (stream_frame_kind(st.stream_rx.buf[1])) {
        case StreamFrameKind::event:
            event_log_frame();
            break;
        case StreamFrameKind::sample:
            wave_sample_frame();
            break;
        case StreamFrameKind::quiet:
        case StreamFrameKind::other:
            break;
    }
    event_log_limit();
}

void TForm1::wave_sample_frame() {
    sample_frame_handle(st.store, st.stream_rx, CheckBox7->isChecked());
    st.wave_active = true;
    wave_sel_param_dis();
    if (BitBtn12->text() == kCaptionStart) BitBtn12->setText(kCaptionStop);

    const int width = st.plot.wave_plot_width;
    wave_slider_max(width > 0 ? st.store.wave_hist_count / width : 0);
    ShowData();
}

void TForm1::wave_slider_max(int max) {
    // A range change alone never redraws the page, so the clamp of the
    // position it may cause must not reach TrackBar1Change either.
    if (TrackBar1->maximum() == max) return;
    const QSignalBlocker quiet(TrackBar1);
    TrackBar1->setMaximum(max);
}

// ---- plot -------------------------------------------------------------------

int TForm1::wave_y_scale() const { return y_scale_from_text(ComboBox6->currentText()); }

void TForm1::wave_plot_refresh(const QRect& r) {
    if (Image1 == nullptr) return;
    if (r.isNull())
        Image1->update();
    else
        Image1->update(r);
}

void TForm1::ShowData() {
    const int x0 = st.plot.wave_plot_x;
    if (plot_show_sample(image1_canvas, st.plot, st.store.wave_mask, st.store.wave_value, wave_y_scale()))
        wave_plot_refresh();
    else
        // Only the column just drawn: a 2-pixel pen reaches one pixel either
        // side of the segment.
        wave_plot_refresh(QRect(x0 - 2, 0, 6, image1_canvas.height()));
}

void TForm1::PreviewData() {
    const int count = std::min<int>(st.store.wave_hist_count, kHistWrap);
    plot_preview(image1_canvas, st.plot, st.store.wave_hist.data(), count, TrackBar1->value(), wave_y_scale());
    wave_plot_refresh();
}

void TForm1::wave_plot_clear() {
    plot_clear(image1_canvas);
    wave_plot_refresh();
}

void TForm1::wave_plot_frame() {
    plot_frame(image1_canvas, st.plot);
    wave_plot_refresh();
}

void TForm1::fill_y_scale_selector() {
    ComboBox6->clear();
    for (const char* item : kYScaleItems) ComboBox6->addItem(QString::fromLatin1(item));
    ComboBox6->setCurrentIndex(kYScaleDefaultIndex);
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
    if (x + image_left + label_width - 4 > st.plot.wave_plot_width) left = x + image_left - label_width + 4;
    const int top = y + Image1->y() - Label1->height();
    Label13->move(left, top);
    Label13->setText(QStringLiteral("X: %1   Y: %2    ").arg(x).arg(st.plot.wave_plot_height - y));
    Label13->adjustSize();
    if (Label13->isHidden()) {
        Label13->raise();
        Label13->show();
    }
}

void TForm1::Image1MouseUp() { Label13->hide(); }

// ---- capture control ----------------------------------------------------------

void TForm1::BitBtn12Click() {
    if (!st.connected) {
        dialogs->error_box(QStringLiteral("Serial port is not connected yet\r\n\r\nCommand execution failed!"));
        return;
    }
    if (BitBtn12->text() == kCaptionStart) {
        std::uint8_t mask = 0;
        const auto boxes = channel_boxes();
        for (std::size_t n = 0; n < boxes.size(); ++n)
            if (boxes[n]->isChecked()) mask = static_cast<std::uint8_t>(mask | (1u << n));
        st.plot.wave_plot_x = 0;
        wave_plot_clear();
        wave_plot_frame();
        const std::uint8_t payload[3] = {0x00, mask, 0x01};
        send_request(slot_wave_start, cmd_wave_start, payload, 3);
        sample_store_start(st.store);
        return;
    }
    if (st.wave_active) {
        dialogs->error_box(QStringLiteral("Please try again after stopping the waveform display!"));
        return;
    }
    const std::uint8_t payload[1] = {0x00};
    send_request(slot_wave_stop, cmd_wave_stop, payload, 1);
}

void TForm1::wave_sel_param_en() {
    for (QCheckBox* b : channel_boxes()) b->setEnabled(true);
}

void TForm1::wave_sel_param_dis() {
    for (QCheckBox* b : channel_boxes()) b->setEnabled(false);
}

void TForm1::wave_ch_dev_chg() {
    // All eight boxes follow the mask, so they show every channel the
    // detector actually sends.
    const auto boxes = channel_boxes();
    for (std::size_t n = 0; n < boxes.size(); ++n) boxes[n]->setChecked((st.store.wave_mask >> n) & 1u);
}

void TForm1::Timer2Timer() {
    if (++st.store.wave_idle_ticks > 10) {
        st.store.wave_idle_ticks = 0;
        st.wave_active = false;
    }
    if (st.store.wave_autosave_req) {
        // Cleared first: a tick that runs while the write waits must not
        // write the same snapshot again.
        st.store.wave_autosave_req = false;
        wave_autosave_write();
    }
}

// ---- files ----------------------------------------------------------------------

void TForm1::BitBtn15Click() { wave_save_now_write(); }

void TForm1::wave_file_error(const std::string& err) { dialogs->error_box(QString::fromStdString(err)); }

void TForm1::wave_autosave_write() {
    // The line (about 1.3 MB) reuses the buffer of the previous snapshot: a
    // fresh one each time leaves the heap holding a freed block of that size
    // for good, once the allocator serves such blocks from the heap. It is
    // taken out while in use, so a snapshot written meanwhile (the write
    // lets events run) builds its own.
    std::string line = std::move(wave_autosave_line);
    line.clear();
    append_record_line(line, st.store.wave_autosave_buf.data() + 1, kHistWrap);
    const std::string err = write_wave_file(st.base_dir, wave_clock(), kAutosaveFileName, line, pump_events);
    wave_autosave_line = std::move(line);
    if (!err.empty()) wave_file_error(err);
}

void TForm1::wave_save_now_write() {
    SampleStore& s = st.store;
    const int n = s.wave_save_count;
    if (n <= 0) return;
    // Samples keep arriving while the write waits and while the box is
    // open; only the records in this line may leave the list afterwards.
    const std::uint32_t gen = s.save_generation;
    std::string line;
    append_record_line(line, s.wave_save_list.data() + 1, n);
    const std::string err = write_wave_file(st.base_dir, wave_clock(), kSaveNowFileName, line, pump_events);
    if (!err.empty()) {
        wave_file_error(err);
        return;
    }
    dialogs->message_box(QStringLiteral("The wareform file has been saved!"));
    sample_store_drop_saved(s, n, gen);
}
