#include "app/plot_view.h"

#include <QMouseEvent>
#include <QPainter>

PlotView::PlotView(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted from the image: nothing behind it shows through.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlotView::set_image(const QImage* image) {
    image_ = image;
    update();
}

void PlotView::paintEvent(QPaintEvent* e) {
    struct Told {
        const std::function<void()>& fn;
        ~Told() {
            if (fn) fn();
        }
    } told{on_painted};
    QPainter p(this);
    if (image_ == nullptr || image_->isNull()) {
        p.fillRect(e->rect(), Qt::white);
        return;
    }
    // Only the exposed part, rectangle by rectangle: the live sweep sends
    // small boxes around its new segments, and their bounding rectangle
    // would span most of the plot.
    for (const QRect& r : e->region()) p.drawImage(r.topLeft(), *image_, r);
    for (const QRect& rest : e->region().subtracted(QRegion(image_->rect()))) p.fillRect(rest, palette().window());
}

void PlotView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (on_shown) on_shown();
}

void PlotView::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (on_press) on_press(pos.x(), pos.y());
    e->accept();
}

void PlotView::mouseReleaseEvent(QMouseEvent* e) {
    if (on_release) on_release();
    e->accept();
}
