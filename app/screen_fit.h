// The window's layout has a fixed geometry, 1189 x 659 at 100 %. Scaled for
// a high-density screen (150 % on a small laptop, 200 % on a 1080p screen)
// it can be larger than the screen: controls would sit under the taskbar
// or off-screen. There the layout is shown inside a scrolling window that
// fits the screen's available area; everywhere else it is shown as it is.
#pragma once

#include <QMargins>
#include <QRect>
#include <QScrollArea>
#include <QSize>
#include <memory>

// Where a window for `content` goes on a screen whose free area (taskbar
// left out) is `available`, with `frame` the title bar and borders the
// window system adds. `scroll` when the content does not fit and must
// scroll; `size` is the window's inner size, `top_left` the position of
// its frame. `scroll_bar` is the width of a scroll bar.
struct ScreenFit {
    bool scroll = false;
    QSize size;
    QPoint top_left;
};
ScreenFit fit_to_screen(QSize content, QRect available, QMargins frame, int scroll_bar);

// Title bar and borders assumed before the window system has shown its
// frame (typical of Windows 10 and of the common X11 desktops).
inline constexpr QMargins kAssumedFrame{8, 31, 8, 8};

// A scrolling window around a fixed-size widget it does not own: the
// widget outlives the window (it is handed back on destruction).
class ScrollingWindow : public QScrollArea {
public:
    explicit ScrollingWindow(QWidget* content);
    ~ScrollingWindow() override;
};

// Shows `form` on its screen: by itself when it fits, else inside
// `holder` (created here), sized and placed by fit_to_screen. Returns the
// window shown.
QWidget* show_fitted(QWidget* form, std::unique_ptr<ScrollingWindow>& holder);
