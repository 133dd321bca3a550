/*
 * Decides whether a form fits on its screen and shows it directly or inside a scrolling window.
 * The geometry is plain arithmetic on sizes, so it needs no window; show_fitted feeds it the real
 * form, the free screen area and the style's scroll bar width, then applies the result. The holder
 * stays untouched when the form fits.
 */
#include "app/screen_fit.h"

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <memory>

ScreenFit fit_to_screen(QSize content, QRect available, QMargins frame, int scroll_bar) {
    ScreenFit f;
    const int max_w = available.width() - frame.left() - frame.right();
    const int max_h = available.height() - frame.top() - frame.bottom();
    f.scroll = content.width() > max_w || content.height() > max_h;
    if (!f.scroll) {
        f.size = content;
    } else {
        // A scroll bar in one direction takes room from the other, which
        // may then need its own.
        bool need_h = content.width() > max_w;
        // Example: content 1189 x 659, free area 1280 x 680 at (0, 0), frame 8, 31, 8, 8 and a
        // 17-pixel bar leave 1264 x 641. Only the height overflows, and 1189 + 17 still fits, so
        // the size is 1206 x 641 and the frame starts at (29, 0).
        bool need_v = content.height() > max_h;
        need_h = need_h || (need_v && content.width() + scroll_bar > max_w);
        need_v = need_v || (need_h && content.height() + scroll_bar > max_h);
        f.size = QSize(std::min(content.width() + (need_v ? scroll_bar : 0), max_w),
                       std::min(content.height() + (need_h ? scroll_bar : 0), max_h));
    }
    const int outer_w = f.size.width() + frame.left() + frame.right();
    const int outer_h = f.size.height() + frame.top() + frame.bottom();
    f.top_left = QPoint(available.left() + std::max(0, (available.width() - outer_w) / 2),
                        available.top() + std::max(0, (available.height() - outer_h) / 2));
    return f;
}

ScrollingWindow::ScrollingWindow(QWidget* content) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    // setWidget makes the scroll area the content's parent, which is why the destructor has to
    // take it out again.
    setWidget(content);
    setWindowTitle(content->windowTitle());
}

ScrollingWindow::~ScrollingWindow() {
    // The content belongs to the caller.
    takeWidget();
}

QWidget* show_fitted(QWidget* form, std::unique_ptr<ScrollingWindow>& holder) {
    const QScreen* screen = form->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    const int bar = form->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const ScreenFit fit = fit_to_screen(form->size(), screen->availableGeometry(), kAssumedFrame, bar);
    if (!fit.scroll) {
        form->show();
        return form;
    }
    holder = std::make_unique<ScrollingWindow>(form);
    holder->setWindowIcon(form->windowIcon());
    // Never larger than the layout: a maximised window shows no empty band.
    holder->setMaximumSize(form->width() + bar, form->height() + bar);
    holder->resize(fit.size);
    // For a top-level window move() places the frame's corner while resize() sets the inner size,
    // matching the two values of the fit.
    holder->move(fit.top_left);
    holder->show();
    return holder.get();
}
