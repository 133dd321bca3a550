// The waveform plot: shows an image the window draws into, pixel for pixel,
// and reports mouse presses and releases in image pixels.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

class PlotView : public QWidget {
public:
    explicit PlotView(QWidget* parent = nullptr);

    // The image stays owned by the caller and must outlive the view; the
    // caller repaints with update() after drawing into it.
    void set_image(const QImage* image);
    const QImage* image() const { return image_; }

    // Any button; x and y are image pixels (the image sits at the view's
    // top-left corner, unscaled).
    std::function<void(int x, int y)> on_press;
    std::function<void()> on_release;
    // After every repaint.
    std::function<void()> on_painted;
    // When the view is shown (its page comes up), before it is painted.
    std::function<void()> on_shown;

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    const QImage* image_ = nullptr;
};
