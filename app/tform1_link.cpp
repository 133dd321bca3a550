// Connection handlers and the per-byte receive path of the window.
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "app/tform1.h"
#include "link/net_port_name.h"

void TForm1::refresh_port_list() {
    // Refilling the list is not the user changing the port: it must neither
    // close the port nor take a name.
    const QSignalBlocker block(ComboBox1);
    ComboBox1->clear();
    ComboBox1->addItems(port_names());
    ComboBox1->addItems(network_ports_used);
    // Adding to an empty list selects its first item; the callers choose.
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->clearEditText();
}

void TForm1::show_connected(bool connected) {
    BitBtn1->setVisible(!connected);
    BitBtn2->setVisible(connected);
}

void TForm1::fit_note_font() {
    // Two lines must fit the label's height whatever font the system gives
    // it (Wine's and some of Windows' are taller): smaller still where they
    // would not. Measured as the label lays out two lines, when the note is
    // shown, so that the font the label has by then is the one measured.
    QFont f = LabelPortNote->font();
    LabelPortNote->setText(QStringLiteral("Xg\nXg"));
    for (int step = 0; step < 12 && LabelPortNote->heightForWidth(LabelPortNote->width()) > LabelPortNote->height();
         ++step) {
        if (f.pointSizeF() > 1) f.setPointSizeF(f.pointSizeF() * 0.92);
        else if (f.pixelSize() > 1) f.setPixelSize(f.pixelSize() - 1);
        else break;
        LabelPortNote->setFont(f);
    }
}

QString TForm1::fitted_note(const PortNote& n) const {
    // The label has room for two lines and no more: a long reason (a
    // device server's refusal) is cut with an ellipsis where it no longer
    // fits, never mid-line out of sight; the whole note is the tooltip.
    const QFontMetrics fm(LabelPortNote->font());
    const int width = LabelPortNote->width();
    const QStringList lines = n.label().split(QLatin1Char('\n'));
    if (lines.size() > 1)
        return fm.elidedText(lines.front(), Qt::ElideRight, width) + QLatin1Char('\n') +
               fm.elidedText(lines.back(), Qt::ElideRight, width);
    // One line of text may wrap onto the second; a little short of two
    // widths, since wrapping breaks between words.
    return fm.elidedText(lines.front(), Qt::ElideRight, width * 2 - fm.averageCharWidth() * 8);
}

void TForm1::show_port_note(const PortNote& n) {
    // Said three times, so that a glance at the window, at the task bar or
    // at the button tells it: the button stays " Disconnected" meanwhile.
    // The label has room for two short lines; the port's name is in the
    // selector above it.
    const QString note = n.text();
    if (!n.empty()) fit_note_font();
    LabelPortNote->setText(fitted_note(n));
    LabelPortNote->setToolTip(note);
    LabelPortNote->setVisible(!n.empty());
    BitBtn1->setToolTip(note);
    // The note goes first: a task bar shows the start of a title.
    setWindowTitle(note.isEmpty() ? QString::fromLatin1(kAppTitle)
                                  : note + QStringLiteral(" - ") + QString::fromLatin1(kAppTitle));
}

void TForm1::show_port_name(const QString& name) {
    // Not a port change of the user's: nothing is closed.
    const QSignalBlocker block(ComboBox1);
    const int listed = ComboBox1->findText(name);
    if (listed >= 0) ComboBox1->setCurrentIndex(listed);
    else ComboBox1->setEditText(name);
    show_port_start();
}

void TForm1::show_port_start() {
    // A network port's name is longer than the box: its start (the scheme
    // and the host) says which it is, where the end would show
    // "7.0.0.1:4601" of "tcp://127.0.0.1:4601". The whole name is the
    // tooltip. Not while the user types in it.
    QLineEdit* edit = ComboBox1->lineEdit();
    ComboBox1->setToolTip(edit->text());
    if (!edit->hasFocus()) edit->setCursorPosition(0);
}

void TForm1::show_text(ShownText which, const QString& text) {
    switch (which) {
    case ShownText::rx_count: Panel2->setText(text); break;
    case ShownText::tx_count: Panel3->setText(text); break;
    case ShownText::wave_button: BitBtn12->setText(text); break;
    case ShownText::query_memo: Memo2->setPlainText(text); break;
    }
}

void TForm1::BitBtn1Click() { core.connect_port(); }

void TForm1::remember_network_port() {
    const QString name = ComboBox1->currentText();
    if (!core.connected() || !parse_net_port(name.toStdString()) || network_ports_used.contains(name)) return;
    // Typed once, picked from the list from then on.
    network_ports_used << name;
    const QSignalBlocker block(ComboBox1);
    ComboBox1->addItem(name);
    ComboBox1->setCurrentIndex(ComboBox1->findText(name));
    show_port_start();
}

void TForm1::BitBtn2Click() { core.disconnect_port(); }

void TForm1::BitBtn3Click() { core.clear_counts(); }

void TForm1::ComboBox1Change() { core.select_port(ComboBox1->currentText().toStdString()); }

void TForm1::ComboBox2Change() { core.select_baud(ComboBox2->currentText().toInt()); }

void TForm1::Label1Click() { select_first_port(); }

void TForm1::select_first_port() {
    refresh_port_list();
    if (ComboBox1->count() > 0) ComboBox1->setCurrentIndex(0);
    core.select_port(ComboBox1->currentText().toStdString());
}

void TForm1::Label1MouseMove() {
    QPalette p = Label1->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    Label1->setPalette(p);
    Label1->setToolTip(QStringLiteral("Refresh serial port"));
}

void TForm1::Label1MouseLeave() {
    QPalette p = Label1->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    Label1->setPalette(p);
    Label1->setToolTip(QString());
}
