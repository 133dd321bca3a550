// The live sweep drawn a hand-over at a time, and not at all while its page
// is hidden: what the plot shows must not depend on either.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPaintEvent>
#include <QTabWidget>

#include "app/plot_view.h"
#include "support/wait.h"
#include "support/wave_fixture.h"

namespace {

// Samples of all eight channels that wander over the whole range, with
// channels that drop to 0 and out of the mask now and then: the cases in
// which a trace keeps its last value.
SampleRecord record(int i) {
    SampleRecord r;
    r.mask = (i / 37) % 5 == 4 ? 0x5A : 0xFF;
    if (i % 97 == 13) r.mask = 0;
    for (int c = 0; c < 8; ++c) {
        const int v = (i * (3 + 2 * c) + 131 * c + (i / 50) * 17) % 1024;
        r.v[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>((i + c) % 23 == 0 ? 0 : v);
    }
    return r;
}

// Sends samples [from, to) in hand-overs of 1 to 31 frames.
void feed(WaveFixture& f, int from, int to) {
    for (int i = from; i < to;) {
        const int n = std::min(to - i, 1 + (i * 7) % 31);
        std::vector<std::uint8_t> burst;
        for (int k = i; k < i + n; ++k) {
            const SampleRecord r = record(k);
            const auto frame = WaveFixture::sample(r.mask, r.v);
            burst.insert(burst.end(), frame.begin(), frame.end());
        }
        f.port.inject(burst);
        i += n;
    }
}

// The plot as it was drawn before hand-overs were drawn whole: one sample
// at a time, at the scale of the selector when it came.
struct Reference {
    QImage img{926, 522, QImage::Format_RGB32};
    PlotState p;
    Reference() {
        p.wave_plot_width = img.width();
        p.wave_plot_height = img.height();
        plot_clear(img);
        plot_frame(img, p);
    }
    void show(int from, int to, int scale) {
        for (int i = from; i < to; ++i) {
            const SampleRecord r = record(i);
            std::array<std::int32_t, 9> v{};
            for (std::size_t c = 0; c < 8; ++c) v[c + 1] = r.v[c];
            plot_show_sample(img, p, r.mask, v, scale);
        }
    }
};

TEST(WaveSweep, AHiddenPlotShowsOnReturnWhatItWouldHaveShownAllAlong) {
    struct Case {
        const char* what;
        int before;  // samples while both plots are seen
        int away;    // then, while one of them is hidden
        int after;   // then, both seen again
        bool rescale_away;  // the Y scale changes in the middle of the absence
    };
    const std::vector<Case> cases = {
        {"a short absence", 120, 60, 40, false},
        {"hidden from the first sample", 0, 300, 20, false},
        {"the sweep wraps meanwhile", 880, 100, 60, false},
        {"back on the sample before the wrap", 0, 925, 3, false},
        {"several sweeps meanwhile", 50, 3000, 30, false},
        {"the Y scale changes meanwhile", 200, 400, 50, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WaveFixture seen_f, away_f;
        TForm1& seen = *seen_f.form;
        TForm1& away = *away_f.form;
        Reference ref;
        for (TForm1* w : {&seen, &away}) w->PageControl1->setCurrentWidget(w->TabSheet3);
        ASSERT_TRUE(seen.Image1->isVisible());

        feed(seen_f, 0, c.before);
        feed(away_f, 0, c.before);
        ref.show(0, c.before, 10);
        away.PageControl1->setCurrentWidget(away.TabSheet2);
        ASSERT_FALSE(away.Image1->isVisible());

        const int half = c.before + c.away / 2, back = c.before + c.away;
        feed(seen_f, c.before, half);
        feed(away_f, c.before, half);
        ref.show(c.before, half, 10);
        // Nothing is drawn while nobody looks.
        EXPECT_GT(away.plot_sweep().pending() + int(away.plot_sweep().wrapped()), 0);
        const int scale = c.rescale_away ? 4 : 10;
        if (c.rescale_away)
            for (TForm1* w : {&seen, &away}) w->ComboBox6->setCurrentIndex(1);
        feed(seen_f, half, back);
        feed(away_f, half, back);
        ref.show(half, back, scale);
        EXPECT_EQ(away.plot.wave_plot_x, seen.plot.wave_plot_x);

        away.PageControl1->setCurrentWidget(away.TabSheet3);
        EXPECT_EQ(away.plot_sweep().pending(), 0);
        EXPECT_TRUE(away.image1_canvas == seen.image1_canvas) << "on return";
        EXPECT_TRUE(seen.image1_canvas == ref.img) << "seen all along";

        feed(seen_f, back, back + c.after);
        feed(away_f, back, back + c.after);
        ref.show(back, back + c.after, scale);
        EXPECT_TRUE(away.image1_canvas == seen.image1_canvas) << "going on live";
        EXPECT_TRUE(seen.image1_canvas == ref.img) << "going on live, seen all along";
    }
}

// Repaints of the plot and the regions they covered.
struct PaintCounter : QObject {
    std::vector<QRegion> regions;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(e)->region());
        return false;
    }
};

TEST(WaveSweep, AHandOverIsDrawnInOnePassAndReachesTheScreenInOnePaint) {
    WaveFixture f;
    TForm1& w = *f.form;
    w.PageControl1->setCurrentWidget(w.TabSheet3);
    feed(f, 0, 100);
    // Whatever the first hand-overs left to paint is painted.
    PaintCounter paints;
    w.Image1->installEventFilter(&paints);
    ASSERT_TRUE(run_until([&] { return !paints.regions.empty(); }));
    QCoreApplication::processEvents();
    paints.regions.clear();

    struct Case {
        const char* what;
        int samples;
        bool whole;  // the whole plot is sent
    };
    // The sweep stands at column 100 when the first case starts; the last
    // two cases wrap it. The image was cleared by other means before the
    // first wrap, which therefore sends everything; the next one sends only
    // where the sweep before it had drawn.
    const std::vector<Case> cases = {{"one sample", 1, false},
                                     {"a burst", 24, false},
                                     {"a long burst", 300, false},
                                     {"a wrap", 600, true},
                                     {"the next wrap", 900, false}};
    int next = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage before = w.image1_canvas.copy();
        const std::uint64_t draws = w.plot_sweep().draws();
        std::vector<std::uint8_t> burst;
        for (int i = next; i < next + c.samples; ++i) {
            const SampleRecord r = record(i);
            const auto frame = WaveFixture::sample(r.mask, r.v);
            burst.insert(burst.end(), frame.begin(), frame.end());
        }
        next += c.samples;
        f.port.inject(burst);
        EXPECT_EQ(w.plot_sweep().draws(), draws + 1);
        EXPECT_EQ(w.plot_sweep().pending(), 0);

        ASSERT_TRUE(run_until([&] { return !paints.regions.empty(); }));
        QCoreApplication::processEvents();
        ASSERT_EQ(paints.regions.size(), 1u);
        // Every pixel the hand-over changed reaches the screen.
        const QRegion sent = paints.regions.front();
        int changed = 0, missed = 0;
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x)
                if (before.pixel(x, y) != w.image1_canvas.pixel(x, y)) {
                    ++changed;
                    if (!sent.contains(QPoint(x, y))) ++missed;
                }
        EXPECT_GT(changed, 0);
        EXPECT_EQ(missed, 0) << "of " << changed << " changed pixels";
        EXPECT_EQ(QRegion(w.image1_canvas.rect()).subtracted(sent).isEmpty(), c.whole);
        paints.regions.clear();
    }
}

}  // namespace
