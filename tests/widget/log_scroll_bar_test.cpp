// The event log's scroll bar leaves out the repaints of changes it would
// draw the same, and paints itself in bands: what the window holds must
// still be what a plain scroll bar shows after every line a log takes, and
// a long log's new lines must not repaint it at all.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>
#include <QWidget>

#include "app/log_scroll_bar.h"
#include "support/wait.h"

namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

TEST(LogScrollBar, ShowsWhatAWholeRepaintShowsAndLeavesALongLogsLinesAlone) {
    constexpr int kPage = 31;  // lines the log shows at once
    QWidget host;
    host.resize(70, 560);
    LogScrollBar bar(Qt::Vertical, &host);
    bar.setGeometry(10, 0, 17, 560);
    bar.setPageStep(kPage);
    // A plain scroll bar with the same values beside it, painted as Qt
    // paints one.
    QScrollBar plain(Qt::Vertical, &host);
    plain.setGeometry(40, 0, 17, 560);
    plain.setPageStep(kPage);
    host.show();
    ASSERT_TRUE(run_until([&] { return host.windowHandle() != nullptr && host.windowHandle()->isExposed(); }));
    PaintCounter counter;
    bar.installEventFilter(&counter);
    QScreen* screen = host.screen();
    // The log follows its newest line, as the editor does: range and value
    // grow together. Short logs move the handle with nearly every line, long
    // ones leave it at its least size at the bottom; scrolling back up and
    // down again moves it whatever the length.
    struct Step {
        int lines;
        int value;           // -1: the newest line
        bool quiet = false;  // a new line of a long log: no repaint
    };
    std::vector<Step> steps;
    for (int lines = kPage + 1; lines <= 90; ++lines) steps.push_back({lines, -1});
    for (int lines = 300; lines <= 320; ++lines) steps.push_back({lines, -1});
    steps.push_back({320, 0});
    steps.push_back({320, 150});
    steps.push_back({320, -1});
    steps.push_back({900, -1});
    for (int lines = 904; lines <= 1000; lines += 4) steps.push_back({lines, -1, true});
    // A line off either end and back, in a long log.
    for (int value : {1000 - kPage - 1, -1, 0, 1, 0}) steps.push_back({1000, value});
    int long_log_paints = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << s.lines << " lines, value " << s.value);
        const int before = counter.paints;
        bar.setRange(0, s.lines - kPage);
        bar.setValue(s.value < 0 ? bar.maximum() : s.value);
        plain.setRange(0, s.lines - kPage);
        plain.setValue(bar.value());
        // The event loop's next turns: the bar looks at the change in one,
        // the repaint it asks for comes in the next.
        for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
        if (s.quiet) long_log_paints += counter.paints - before;
        const QImage on_screen = screen->grabWindow(host.winId(), 10, 0, 17, 560).toImage();
        const QImage plain_on_screen = screen->grabWindow(host.winId(), 40, 0, 17, 560).toImage();
        ASSERT_EQ(on_screen.convertToFormat(QImage::Format_RGB32), plain_on_screen.convertToFormat(QImage::Format_RGB32));
    }
    EXPECT_EQ(long_log_paints, 0);
}
