#include "app/log_scroll_bar.h"

#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>

LogScrollBar::LogScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

LogScrollBar::Look LogScrollBar::look() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this),
            value() <= minimum(), value() >= maximum()};
}

bool LogScrollBar::transient() const { return style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this); }

void LogScrollBar::sliderChange(SliderChange change) {
    // A style whose bars flash or fade on a change wants every change.
    if (change == SliderOrientationChange || transient()) {
        QScrollBar::sliderChange(change);
        return;
    }
    // The editor sets the range first and the value after it, and in
    // between the bar is briefly off its end: only what stands once both
    // are done is compared with what was painted.
    if (look_due_) return;
    look_due_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            look_due_ = false;
            if (!have_painted_ || look() != painted_) update();
        },
        Qt::QueuedConnection);
}

void LogScrollBar::mousePressEvent(QMouseEvent* e) {
    pressed_ = true;
    QScrollBar::mousePressEvent(e);
}

void LogScrollBar::mouseReleaseEvent(QMouseEvent* e) {
    pressed_ = false;
    QScrollBar::mouseReleaseEvent(e);
}

void LogScrollBar::paintEvent(QPaintEvent* e) {
    painted_ = look();
    have_painted_ = true;
    // Under the mouse or held, the bar shows which part is hovered or
    // pressed, which only the scroll bar itself knows: it paints itself. So
    // it does at a fractional scale (150 %), where the style's edges and
    // cached pieces do not fall the same way in bands.
    const qreal dpr = devicePixelRatioF();
    if (underMouse() || pressed_ || isSliderDown() || dpr != std::floor(dpr) || transient()) {
        QScrollBar::paintEvent(e);
        return;
    }
    // Otherwise it is painted as the scroll bar paints itself untouched, in
    // bands: the raster engine hands a blend of 96 rows or more to Qt's
    // thread pool and waits for it, waking two threads for a fill of
    // microseconds, and a log's bar is a few hundred rows of gradient. Each
    // band is the whole bar drawn into an image of the band's size (the
    // style may set clips of its own; the image's edges hold whatever it
    // draws), so the pixels are those of the bar drawn at once.
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_All;
    opt.activeSubControls = QStyle::SC_None;
    const QRect all = e->rect();
    const int rows = std::max(1, static_cast<int>(kBandDeviceRows / dpr));
    QPainter p(this);
    for (int y = all.top(); y <= all.bottom(); y += rows) {
        const QRect band(all.left(), y, all.width(), std::min(rows, all.bottom() + 1 - y));
        const QSize px = (QSizeF(band.size()) * dpr).toSize();
        if (band_.size() != px) band_ = QImage(px, QImage::Format_ARGB32_Premultiplied);
        band_.setDevicePixelRatio(dpr);
        band_.fill(Qt::transparent);
        {
            QPainter bp(&band_);
            bp.translate(-band.topLeft());
            style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &bp, this);
        }
        p.drawImage(band.topLeft(), band_);
    }
}
