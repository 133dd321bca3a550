// The event log's vertical scroll bar. A log that follows its newest line
// changes the bar's range and value with every line, and a scroll bar
// repaints itself for each such change: with the log shown that repaint was
// most of what an event line cost the window (the groove is a gradient as
// tall as the log, and the raster engine hands fills that tall out to Qt's
// thread pool, waking its threads). This bar repaints on such a change only
// when what it draws changes: the handle's place and size, and whether it
// stands at either end. Once the log is long the handle sits at its least
// size at the bottom, and a new line leaves the bar alone. While the log is
// short and the handle moves with each line, the bar is painted in bands
// low enough for the raster engine to fill on the window's thread.
#pragma once

#include <QImage>
#include <QRect>
#include <QScrollBar>

class LogScrollBar : public QScrollBar {
public:
    explicit LogScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    // Rows of the screen per band: under the 96 at which the raster engine
    // fills on its thread pool.
    static constexpr int kBandDeviceRows = 64;
    struct Look {
        QRect handle;
        bool at_min = false;
        bool at_max = false;
        bool operator==(const Look&) const = default;
    };
    Look look() const;
    // A style whose bars flash or fade on a change (not Fusion, not Windows).
    bool transient() const;

    Look painted_;
    bool have_painted_ = false;
    bool look_due_ = false;  // a comparison is posted
    bool pressed_ = false;   // a mouse button went down on the bar
    QImage band_;            // one band of the bar, drawn then copied
};
