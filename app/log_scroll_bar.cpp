#include "app/log_scroll_bar.h"

#include <QStyle>
#include <QStyleOptionSlider>

LogScrollBar::LogScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

LogScrollBar::Look LogScrollBar::look() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this),
            value() <= minimum(), value() >= maximum()};
}

void LogScrollBar::sliderChange(SliderChange change) {
    // A style whose bars flash or fade on a change wants every change.
    if (change == SliderOrientationChange || style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) {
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

void LogScrollBar::paintEvent(QPaintEvent* e) {
    QScrollBar::paintEvent(e);
    painted_ = look();
    have_painted_ = true;
}
