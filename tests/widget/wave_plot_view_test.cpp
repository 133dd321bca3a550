// The plot as the window drives it: the Y-scale selector, the history
// slider and its wheel steps, and the pointer readout.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QTabWidget>

#include "app/plot_view.h"
#include "support/wave_fixture.h"

namespace {

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kMark = qRgb(1, 2, 3);

TEST(WavePlotView, SelectorItemsAndScaleOfTheLiveSweep) {
    WaveFixture f;
    TForm1& w = *f.form;
    ASSERT_EQ(w.ComboBox6->count(), 5);
    EXPECT_EQ(w.ComboBox6->itemText(0), "Y-axis 0.2x");
    EXPECT_EQ(w.ComboBox6->itemText(4), "Y-axis 1x");
    EXPECT_EQ(w.ComboBox6->currentIndex(), 4);
    EXPECT_EQ(w.plot.wave_plot_width, 926);
    EXPECT_EQ(w.plot.wave_plot_height, 522);
    // The live sweep is drawn while its page is shown.
    w.PageControl1->setCurrentWidget(w.TabSheet3);

    struct Case {
        int index;
        int value;
        int y;
    };
    for (const Case& c : std::vector<Case>{{4, 500, 22}, {0, 500, 422}, {0, 1023, 318}}) {
        SCOPED_TRACE(c.y);
        w.ComboBox6->setCurrentIndex(c.index);
        // Two equal samples: the second draws a level segment at the value.
        f.port.inject(WaveFixture::sample(0x01, {static_cast<std::uint16_t>(c.value)}));
        f.port.inject(WaveFixture::sample(0x01, {static_cast<std::uint16_t>(c.value)}));
        const int x = w.plot.wave_plot_x;
        EXPECT_EQ(w.image1_canvas.pixel(x, c.y), kRed);
        EXPECT_EQ(w.image1_canvas.pixel(x, c.y + 1), qRgb(255, 255, 255));
    }
}

TEST(WavePlotView, SliderPagesTheHistoryAndTheWheelStepsIt) {
    WaveFixture f;
    TForm1& w = *f.form;
    // 1000 samples at 500: two pages, the second 68 segments long.
    std::vector<std::uint8_t> all;
    for (int i = 0; i < 1000; ++i) {
        const auto s = WaveFixture::sample(0x01, {500});
        all.insert(all.end(), s.begin(), s.end());
    }
    f.port.inject(all);
    ASSERT_EQ(w.TrackBar1->maximum(), 1);

    w.TrackBar1->setValue(1);
    EXPECT_EQ(w.image1_canvas.pixel(60, 22), kRed);
    EXPECT_NE(w.image1_canvas.pixel(80, 22), kRed);

    // Wheel down at the maximum: no change, no redraw.
    w.image1_canvas.setPixel(600, 300, kMark);
    w.TrackBar1MouseWheelDown();
    EXPECT_EQ(w.TrackBar1->value(), 1);
    EXPECT_EQ(w.image1_canvas.pixel(600, 300), kMark);

    w.TrackBar1MouseWheelUp();
    EXPECT_EQ(w.TrackBar1->value(), 0);
    EXPECT_EQ(w.image1_canvas.pixel(600, 300), qRgb(255, 255, 255));
    EXPECT_EQ(w.image1_canvas.pixel(800, 22), kRed);

    w.image1_canvas.setPixel(600, 300, kMark);
    w.TrackBar1MouseWheelUp();
    EXPECT_EQ(w.TrackBar1->value(), 0);
    EXPECT_EQ(w.image1_canvas.pixel(600, 300), kMark);

    w.TrackBar1MouseWheelDown();
    EXPECT_EQ(w.TrackBar1->value(), 1);
    EXPECT_EQ(w.image1_canvas.pixel(800, 22), qRgb(255, 255, 255));
}

TEST(WavePlotView, ReadoutCaptionAndPlacement) {
    WaveFixture f;
    TForm1& w = *f.form;
    ASSERT_TRUE(w.Label13->isHidden());

    const int left = w.Image1->x();
    const int top = w.Image1->y();
    w.Image1MouseDown(100, 22);
    EXPECT_EQ(w.Label13->text(), "X: 100   Y: 500    ");
    EXPECT_FALSE(w.Label13->isHidden());
    EXPECT_EQ(w.Label13->x(), 100 + left);
    EXPECT_EQ(w.Label13->y(), 22 + top - w.Label1->height());
    EXPECT_EQ(w.Label13->size(), w.Label13->sizeHint());
    w.Image1MouseUp();
    EXPECT_TRUE(w.Label13->isHidden());

    // Near the right edge the label goes to the left of the pointer, by the
    // width it had before (that of the previous caption).
    const int width_before = w.Label13->width();
    w.Image1MouseDown(900, 500);
    EXPECT_EQ(w.Label13->x(), 900 + left - width_before + 4);
    EXPECT_EQ(w.Label13->text(), "X: 900   Y: 22    ");
}

TEST(WavePlotView, ThePortHandsDataOverSoonerOnlyWhileTheWaveformPageIsShown) {
    FormFixture f;
    TForm1& w = *f.form;
    EXPECT_EQ(f.port.read_pause_ms, kReadPauseQuietMs);
    w.PageControl1->setCurrentWidget(w.TabSheet3);
    EXPECT_EQ(f.port.read_pause_ms, kReadPauseLiveMs);
    w.PageControl1->setCurrentWidget(w.TabSheet2);
    EXPECT_EQ(f.port.read_pause_ms, kReadPauseQuietMs);
}

}  // namespace
