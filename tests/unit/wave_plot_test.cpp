// The plot's drawing checked on the image's pixels, and the text operations
// with which records are parsed.
#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "wave/plot.h"

namespace {

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kRed = qRgb(255, 0, 0);

struct PlotTest : ::testing::Test {
    QImage img{926, 522, QImage::Format_RGB32};
    PlotState p;
    PlotTest() {
        p.wave_plot_width = 926;
        p.wave_plot_height = 522;
        plot_clear(img);
        plot_frame(img, p);
    }
    QRgb at(int x, int y) const { return img.pixel(x, y); }
    // True when the column x holds colour c anywhere.
    bool column_has(int x, QRgb c) const {
        for (int y = 0; y < img.height(); ++y)
            if (img.pixel(x, y) == c) return true;
        return false;
    }
    void show(std::uint8_t mask, std::array<std::int32_t, 9> v, int scale = 10) {
        plot_show_sample(img, p, mask, v, scale);
    }
};

TEST(YScale, FromSelectorText) {
    const std::vector<std::pair<QString, int>> cases = {
        {"Y-axis 0.2x", 2}, {"Y-axis 0.4x", 4}, {"Y-axis 0.6x", 6}, {"Y-axis 0.8x", 8},
        {"Y-axis 1x", 10},  {"", 10},           {"0.8 0.2", 2},
    };
    for (const auto& [text, scale] : cases) EXPECT_EQ(y_scale_from_text(text), scale) << text.toStdString();
    ASSERT_EQ(kYScaleItems.size(), 5u);
    EXPECT_STREQ(kYScaleItems[kYScaleDefaultIndex], "Y-axis 1x");
}

TEST_F(PlotTest, LevelSegmentsLandAtTheScaledY) {
    struct Case {
        int value;
        int scale;
        int y;
    };
    // The 2-pixel pen covers the row of the line and the one above it.
    for (const Case& c : std::vector<Case>{{500, 10, 22}, {500, 2, 422}, {1023, 2, 318}, {100, 6, 462}, {1, 10, 521}}) {
        SCOPED_TRACE(testing::Message() << c.value << " at scale " << c.scale);
        plot_clear(img);
        p.wave_plot_x = 10;
        p.wave_plot_prev[1] = c.value;
        show(0x01, {0, c.value}, c.scale);
        EXPECT_EQ(plot_y(p, c.value, c.scale), c.y);
        EXPECT_EQ(at(11, c.y), kRed);
        EXPECT_EQ(at(11, c.y - 1), kRed);
        if (c.y + 1 < img.height()) {
            EXPECT_EQ(at(11, c.y + 1), kWhite);
        }
        EXPECT_EQ(at(11, c.y - 2), kWhite);
    }
    EXPECT_EQ(plot_y(p, 1023, 10), -501);
    EXPECT_EQ(plot_y(p, 0, 10), 522);
}

TEST_F(PlotTest, ChannelColoursInOrderAndAbsentOrZeroChannelsKeepTheirTrace) {
    std::array<std::int32_t, 9> v{};
    for (int c = 1; c <= 8; ++c) {
        v[static_cast<std::size_t>(c)] = 60 * c;
        p.wave_plot_prev[static_cast<std::size_t>(c)] = 60 * c;
    }
    p.wave_plot_x = 20;
    show(0xFF, v);
    for (int c = 1; c <= 8; ++c)
        EXPECT_EQ(at(21, 522 - 60 * c), kChannelColours[static_cast<std::size_t>(c - 1)].rgb()) << c;

    // Channel 3 absent from the mask, channel 2 at 0: neither is drawn and
    // both keep the value at which their trace ended.
    v[2] = 0;
    v[3] = 999;
    show(0xFF & ~0x04, v);
    EXPECT_FALSE(column_has(22, kChannelColours[1].rgb()));
    EXPECT_FALSE(column_has(22, kChannelColours[2].rgb()));
    EXPECT_EQ(p.wave_plot_prev[2], 120);
    EXPECT_EQ(p.wave_plot_prev[3], 180);
    EXPECT_EQ(p.wave_plot_x, 22);
}

TEST_F(PlotTest, SweepClearsAtThe926thSample) {
    std::array<std::int32_t, 9> v{};
    v[1] = 500;
    for (int i = 0; i < 925; ++i) EXPECT_FALSE(plot_show_sample(img, p, 0x01, v, 10)) << i;
    EXPECT_EQ(p.wave_plot_x, 925);
    EXPECT_EQ(at(923, 22), kRed);

    EXPECT_TRUE(plot_show_sample(img, p, 0x01, v, 10));
    EXPECT_EQ(p.wave_plot_x, 1);
    EXPECT_EQ(at(923, 22), kWhite);
    EXPECT_EQ(at(1, 22), kRed);
    EXPECT_EQ(at(0, 300), qRgb(0, 0, 0));  // framed again
}

TEST_F(PlotTest, HistoryPagesOf1000Records) {
    std::vector<SampleRecord> hist(kHistSlots);
    for (int j = 1; j <= 1000; ++j) hist[static_cast<std::size_t>(j)] = SampleRecord{0x01, {500}};

    plot_preview(img, p, hist.data(), 1000, 0, 10);
    for (int x : {2, 500, 924}) EXPECT_EQ(at(x, 22), kRed) << x;
    // The frame is drawn over the traces at both edges.
    EXPECT_EQ(at(0, 22), qRgb(0, 0, 0));
    EXPECT_EQ(at(925, 22), qRgb(0, 0, 0));

    // Page 1 joins slots 927 to 995: 68 segments, x = 1 to 69.
    plot_preview(img, p, hist.data(), 1000, 1, 10);
    EXPECT_EQ(at(68, 22), kRed);
    EXPECT_EQ(at(69, 22), kRed);
    EXPECT_FALSE(column_has(72, kRed));
    EXPECT_FALSE(column_has(500, kRed));

    // Too few records: only cleared and framed.
    plot_preview(img, p, hist.data(), 6, 0, 10);
    EXPECT_FALSE(column_has(2, kRed));
}

TEST_F(PlotTest, HistorySegmentsRunDownToZeroButNeverStartAtZero) {
    std::vector<SampleRecord> hist(kHistSlots);
    // Slots 1..20: 400, then 0 at slot 11; mask set throughout.
    for (int j = 1; j <= 20; ++j) hist[static_cast<std::size_t>(j)] = SampleRecord{0x01, {400}};
    hist[11].v[0] = 0;
    plot_preview(img, p, hist.data(), 20, 0, 10);
    // Segment 10 -> 11 runs from y 122 down to the bottom edge.
    bool reaches_bottom = false;
    for (int y = 510; y < 522; ++y) reaches_bottom |= at(11, y) == kRed;
    EXPECT_TRUE(reaches_bottom);
    // Segment 11 -> 12 starts at 0 and is not drawn: column 12 stays white
    // between the bottom and the level of 400.
    for (int y = 125; y < 516; ++y) EXPECT_EQ(at(12, y), kWhite) << y;
    EXPECT_EQ(at(13, 122), kRed);  // 12 -> 13 is drawn again
}

}  // namespace
