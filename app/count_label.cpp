#include "app/count_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>
#include <QVarLengthArray>

namespace {

// What a QLabel tells assistive technology: static text whose name is the
// text shown, unless the panel was given a name of its own.
class CountLabelAccessible : public QAccessibleWidget {
public:
    explicit CountLabelAccessible(CountLabel* w) : QAccessibleWidget(w, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString own = widget()->accessibleName();
            if (!own.isEmpty()) return own;
            const QString shown = static_cast<const CountLabel*>(widget())->text();
            if (!shown.isEmpty()) return shown;
        }
        return QAccessibleWidget::text(t);
    }
};

// The panel has no meta-object of its own (it is asked for as a QFrame):
// it is known by its type.
QAccessibleInterface* count_label_accessible(const QString&, QObject* object) {
    auto* label = dynamic_cast<CountLabel*>(object);
    return label != nullptr ? new CountLabelAccessible(label) : nullptr;
}

}  // namespace

CountLabel::CountLabel(QWidget* parent) : QFrame(parent) {
    // Asked for when a client first looks at a panel.
    static const bool factory = (QAccessible::installFactory(count_label_accessible), true);
    (void)factory;
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The window's colour, as behind it: a new count repaints the panel
    // alone, not the window and the frame around it as well.
    setAutoFillBackground(true);
}

void CountLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update(contentsRect());
    // A label tells a new text as a new name; with no client listening
    // there is no one to tell, and nothing is built.
    if (QAccessible::isActive() && accessibleName().isEmpty()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

QSize CountLabel::sizeHint() const {
    const int f = 2 * frameWidth();
    return fontMetrics().size(Qt::TextSingleLine, text_) + QSize(f, f);
}

void CountLabel::changeEvent(QEvent* e) {
    if (e->type() == QEvent::FontChange) raw_ = QRawFont();
    QFrame::changeEvent(e);
}

void CountLabel::paintEvent(QPaintEvent* e) {
    // A new count repaints only inside the frame: the frame is drawn when
    // the panel is exposed, not ten times a second.
    if (!contentsRect().contains(e->rect())) QFrame::paintEvent(e);
    if (text_.isEmpty()) return;
    if (!raw_.isValid()) raw_ = QRawFont::fromFont(font());
    QVarLengthArray<quint32, 32> glyphs(text_.size());
    int count = glyphs.size();
    if (!raw_.glyphIndexesForChars(text_.constData(), text_.size(), glyphs.data(), &count)) return;
    glyphs.resize(count);
    QVarLengthArray<QPointF, 32> advances(count);
    if (!raw_.advancesForGlyphIndexes(glyphs.data(), advances.data(), count, QRawFont::KernedAdvances)) return;
    QVarLengthArray<QPointF, 32> positions(count);
    qreal width = 0;
    for (int i = 0; i < count; ++i) {
        positions[i] = QPointF(width, 0);
        width += advances[i].x();
    }
    // Centred as a QLabel centres one line, the baseline at the font's
    // ascent below a line of the font's height, and cut off at the frame
    // when it does not fit.
    const QFontMetricsF fm(font());
    const QRect r = contentsRect();
    const qreal x = r.x() + (r.width() - width) / 2;
    const qreal y = r.y() + (r.height() - (fm.ascent() + fm.descent())) / 2 + fm.ascent();
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setGlyphIndexes(QList<quint32>(glyphs.begin(), glyphs.end()));
    run.setPositions(QList<QPointF>(positions.begin(), positions.end()));
    QPainter p(this);
    if (width > r.width()) p.setClipRect(r);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawGlyphRun(QPointF(x, y), run);
}
