// The "Rx: N" and "Tx: N" panels. While data flows the received count
// changes ten times a second; a QLabel lays out and shapes its text anew
// for every change and every paint, which was most of what the window did
// between two samples on a page without the plot. This one looks the same
// (sunken panel, text centred) but places the glyphs of its few characters
// straight from the font: the text is digits and a short prefix, with
// nothing to shape.
//
// Drawn by hand, it would be blank to a screen reader or a UI-automation
// script; it tells them its text as a label does (the same role, name and
// change events), and only when one of them is listening, so that the
// receive path and the paint pay nothing for it otherwise.
#pragma once

#include <QFrame>
#include <QRawFont>
#include <QString>

class CountLabel : public QFrame {
public:
    explicit CountLabel(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QString text_;
    QRawFont raw_;
};
