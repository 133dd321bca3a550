// A window larger than the screen scrolls inside one that fits; one that
// fits is shown as it is.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

#include "app/screen_fit.h"
#include "app/tform1.h"
#include "link/memory_port.h"
#include "support/dialog_recorder.h"
#include "app/plot_view.h"

namespace {

const QSize kLayout(1189, 659);
constexpr int kBar = 16;

// The screens of the report, in the logical pixels Qt works in: the
// physical size divided by the scale, less a 40-pixel taskbar (physical).
QRect available(int w, int h, double scale) {
    return QRect(0, 0, static_cast<int>(w / scale), static_cast<int>((h - 40) / scale));
}

TEST(ScreenFit, ScrollsExactlyWhereTheLayoutAndItsFrameDoNotFit) {
    const struct {
        const char* screen;
        QRect available;
        bool scroll;
        QSize size;
    } cases[] = {
        {"1920x1080 at 100 %", available(1920, 1080, 1.0), false, kLayout},
        {"1920x1080 at 125 %", available(1920, 1080, 1.25), false, kLayout},
        // 693 high: the frame's 39 leave 654 for 659; the vertical bar fits beside.
        {"1920x1080 at 150 %", available(1920, 1080, 1.5), true, QSize(1189 + kBar, 654)},
        {"1920x1080 at 200 %", available(1920, 1080, 2.0), true, QSize(944, 481)},
        {"1366x768 at 100 %", available(1366, 768, 1.0), false, kLayout},
        {"1280x720 at 100 %", available(1280, 720, 1.0), true, QSize(1189 + kBar, 641)},
        // Just wide enough for the layout, not for the layout and a bar.
        {"width of layout and frame only", QRect(0, 0, 1205, 600), true, QSize(1189, 561)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        const ScreenFit f = fit_to_screen(kLayout, c.available, kAssumedFrame, kBar);
        EXPECT_EQ(f.scroll, c.scroll);
        EXPECT_EQ(f.size, c.size);
        // Frame included, the window lies on the free area.
        const QRect outer(f.top_left, f.size.grownBy(kAssumedFrame));
        EXPECT_TRUE(c.available.contains(outer)) << outer.x() << "," << outer.y() << " " << outer.width() << "x"
                                                 << outer.height();
    }
}

// The offscreen platform's screen is 800 x 600: the window must scroll, and
// every control can be brought into view.
TEST(ScreenFit, OnASmallScreenEveryControlCanBeScrolledIntoView) {
    MemoryPort port;
    DialogRecorder dialogs;
    TForm1 form(&port, &dialogs);
    std::unique_ptr<ScrollingWindow> holder;
    QWidget* shown = show_fitted(&form, holder);
    QApplication::processEvents();
    ASSERT_TRUE(holder);
    EXPECT_EQ(shown, holder.get());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.size(), kLayout);  // the layout is not squeezed
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(holder->geometry()));

    // It opens at the top left, where the port settings are.
    EXPECT_EQ(form.mapTo(holder->viewport(), QPoint(0, 0)), QPoint(0, 0))
        << form.x() << "," << form.y();

    const QRect plot = form.Image1->geometry();
    struct Target {
        const char* what;
        QWidget* widget;
        QPoint point;  // in the widget
    };
    const Target targets[] = {
        {"connect button", form.BitBtn1, form.BitBtn1->rect().center()},
        {"last tab", form.PageControl1->tabBar(),
         form.PageControl1->tabBar()->tabRect(form.PageControl1->count() - 1).center()},
        {"bottom of the plot", form.Image1, QPoint(plot.width() / 2, plot.height() - 1)},
        {"bottom right corner", &form, QPoint(kLayout.width() - 1, kLayout.height() - 1)},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.what);
        const QPoint in_form = t.widget->mapTo(&form, t.point);
        holder->ensureVisible(in_form.x(), in_form.y(), 1, 1);
        const QPoint in_view = t.widget->mapTo(holder->viewport(), t.point);
        EXPECT_TRUE(holder->viewport()->rect().contains(in_view)) << in_view.x() << "," << in_view.y();
    }
    holder.reset();
    // The form is handed back whole.
    EXPECT_EQ(form.parentWidget(), nullptr);
}

// The window centres itself on the screen when first shown; placed inside
// another window it must stay where that window puts it. (The scroll area
// above happens to move it back on the offscreen platform; on X11 it did not.)
TEST(ScreenFit, TheLayoutInsideAnotherWindowIsNotCentredOnTheScreen) {
    QWidget outer;
    MemoryPort port;
    DialogRecorder dialogs;
    TForm1 form(&port, &dialogs);
    form.setParent(&outer);
    outer.resize(kLayout);
    outer.show();
    QApplication::processEvents();
    EXPECT_EQ(form.pos(), QPoint(0, 0));
}

}  // namespace
