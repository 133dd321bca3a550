/*
 * Runs a roadside loop check from button press to stored round. check_loops() freezes the
 * detector's name, the port and the start time, then hands over to the asynchronous reads, whose
 * result comes back through checked(). The raw reading stays in reading_, so judge() can turn it
 * into round_ again without asking the detector, and show_check() draws the tab from round_ and
 * trend_. Recording and rebaselining both end in kept(), which reads the trend again and redraws.
 * The history is optional: without it a check is still judged and shown, but the two keeping
 * buttons stay disabled.
 */
#include "app/loop_check_tab.h"

#include <QComboBox>
#include <QCompleter>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "app/check_history.h"
#include "app/dialogs.h"
#include "loopclient_version.h"
#include "session/client_core.h"
#include "survey/report.h"
#include "survey/verdict.h"

namespace {

// A loop's trend as the round's page draws it: the band within the change
// limit shaded, the baseline dashed, the frequencies a line, this check a
// dot in its verdict's colour.
class TrendChartView : public QWidget {
public:
    // The tooltip reads chart_, not the parameter, which has already been moved from. A chart with
    // a message in its `instead` text shows that message as its tooltip too, in place of the
    // frequency range.
    explicit TrendChartView(LoopTrendChart chart, QWidget* parent = nullptr)
        : QWidget(parent), chart_(std::move(chart)) {
        setToolTip(chart_.instead.empty() ? QStringLiteral("%1 to %2 kHz")
                                                .arg(chart_.low_hz / 1000, 0, 'f', 1)
                                                .arg(chart_.high_hz / 1000, 0, 'f', 1)
                                          : QString::fromStdString(chart_.instead));
    }

protected:
    // The chart arrives laid out in its own units: the horizontal place is a round's index, the
    // vertical one a height from 0 at the top to kTrendChartHeight at the bottom. Both are scaled
    // to the widget here, so the drawing follows the size of the cell.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The right margin leaves room for the last round's dot, which is 6 wide and centred on
        // the right edge of this rectangle.
        const QRectF r = QRectF(rect()).adjusted(4, 3, -6, -3);
        if (!chart_.instead.empty()) {
            p.setPen(QColor(verdict_colour(LoopVerdict::unused)));
            p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(chart_.instead));
            return;
        }
        // With five rounds w is 4, so index 2 falls in the middle of the width. With a single
        // round w is 0, and x() then returns the left edge instead of dividing by zero.
        const double w = static_cast<double>(chart_.rounds - 1);
        auto x = [&](double i) { return r.left() + (w > 0 ? i / w : 0) * r.width(); };
        auto y = [&](double v) { return r.top() + v / kTrendChartHeight * r.height(); };
        if (chart_.band) {
            p.fillRect(QRectF(QPointF(r.left(), y(chart_.band->first)), QPointF(r.right(), y(chart_.band->second))),
                       QColor(chart_colour(ChartInk::band)));
        }
        if (chart_.baseline_marked) {
            QPen dashed(QColor(chart_colour(ChartInk::baseline)), 1, Qt::CustomDashLine);
            // Dash lengths count in pen widths, so with a pen of width 1 this is three units drawn
            // and three left out.
            dashed.setDashPattern({3, 3});
            p.setPen(dashed);
            for (const std::size_t i : chart_.baseline_rounds) p.drawLine(QPointF(x(i), r.top()), QPointF(x(i), r.bottom()));
            if (chart_.baseline_y)
                p.drawLine(QPointF(r.left(), y(*chart_.baseline_y)), QPointF(r.right(), y(*chart_.baseline_y)));
        }
        QPainterPath line;
        bool drawing = false;
        for (std::size_t i = 0; i < chart_.y.size(); ++i) {
            // A round without a value breaks the line instead of being bridged. For values 10,
            // none, 12, 14 the path moves to 10, then starts again at 12 and draws to 14; the lone
            // 10 leaves no stroke.
            if (!chart_.y[i]) {
                drawing = false;
                continue;
            }
            const QPointF at(x(static_cast<double>(i)), y(*chart_.y[i]));
            if (drawing)
                line.lineTo(at);
            else
                line.moveTo(at);
            drawing = true;
        }
        p.setPen(QPen(QColor(chart_colour(ChartInk::line)), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(line);
        // The dot comes last so that it lies over the line, and is left out when the newest round
        // has no value. It is placed by the round count while the line goes by index, so the two
        // meet only if y holds one entry per round.
        if (!chart_.y.empty() && chart_.y.back()) {
            p.setPen(QPen(QColor(verdict_colour(chart_.verdict)), 6, Qt::SolidLine, Qt::RoundCap));
            p.drawPoint(QPointF(x(w), y(*chart_.y.back())));
        }
    }

private:
    LoopTrendChart chart_;
};

// Three decimals keep whole hertz exactly: 45678 becomes "45.678". The divisor is a double because
// an integer division would drop the fraction.
QString khz(std::int32_t hz) { return QString::number(hz / 1000.0, 'f', 3); }

QString signed_percent(double p) {
    if (!std::isfinite(p)) return QStringLiteral("\u2014");
    const double r = std::round(p * 10) / 10;
    return (r > 0 ? QStringLiteral("+") : QString()) + QString::number(r == 0 ? 0.0 : r, 'f', 1) + QStringLiteral(" %");
}

// For figures shown without a plus sign, to two decimals: 0.126 gives "0.13 %".
QString percent(double p) {
    if (!std::isfinite(p)) return QStringLiteral("\u2014");
    return QString::number(std::round(p * 100) / 100, 'f', 2) + QStringLiteral(" %");
}

// Takes plain text and escapes it here, so callers must not escape it first. Both arguments go
// into one arg() call, which keeps a "%1" inside the text from being taken for a placeholder.
QString coloured(const QString& text, const char* colour) {
    return QStringLiteral("<span style=\"color:%1;font-weight:600\">%2</span>")
        .arg(QLatin1String(colour), text.toHtmlEscaped());
}

// The order must match the header labels set in the constructor, and c_columns must stay last
// because it serves as the column count. show_check() also loops from c_now to c_verdict, so the
// columns between them have to stay together.
enum Column { c_loop, c_now, c_baseline, c_change, c_spread, c_verdict, c_trend, c_columns };

}  // namespace

LoopCheckTab::LoopCheckTab(ClientCore& core, Dialogs& dialogs, std::function<QString()> port_name, QWidget* parent)
    : QWidget(parent), core_(core), dialogs_(dialogs), port_name_(std::move(port_name)), run_(core) {
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Detector in the history:"), this));
    name_box = new QComboBox(this);
    name_box->setObjectName("CheckName");
    name_box->setEditable(true);
    // Pressing Enter must not add the typed text to the list: the entries are the names
    // fill_names() reads from the history.
    name_box->setInsertPolicy(QComboBox::NoInsert);
    name_box->setMinimumWidth(220);
    name_box->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    name_box->completer()->setCompletionMode(QCompleter::PopupCompletion);
    name_box->lineEdit()->setPlaceholderText(QStringLiteral("the port's name when empty"));
    top->addWidget(name_box, 1);
    check_button = new QPushButton(QStringLiteral("Check Loops"), this);
    check_button->setObjectName("CheckLoops");
    record_button = new QPushButton(QStringLiteral("Record Check"), this);
    record_button->setObjectName("RecordCheck");
    baseline_button = new QPushButton(QStringLiteral("Make Baseline\u2026"), this);
    baseline_button->setObjectName("MakeBaseline");
    // There is nothing to keep until a check has been judged; show_check() enables these two when
    // a history is open.
    record_button->setEnabled(false);
    baseline_button->setEnabled(false);
    top->addWidget(check_button);
    top->addWidget(record_button);
    top->addWidget(baseline_button);

    history_label = new QLabel(this);
    history_label->setObjectName("CheckHistory");
    history_label->setWordWrap(true);
    history_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_label = new QLabel(this);
    status_label->setObjectName("CheckStatus");
    status_label->setWordWrap(true);
    // Status text is read as HTML, so whatever is put into this label has to be escaped first, as
    // say() and show_check() do.
    status_label->setTextFormat(Qt::RichText);

    table = new QTableWidget(kSurveyLoops, c_columns, this);
    table->setObjectName("CheckTable");
    table->setHorizontalHeaderLabels({QStringLiteral("Loop"), QStringLiteral("Now, kHz"), QStringLiteral("Baseline, kHz"),
                                      QStringLiteral("Inductance"), QStringLiteral("Spread"), QStringLiteral("Verdict"),
                                      QStringLiteral("Trend")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(c_trend, QHeaderView::Stretch);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Names the rows before the first check. Row 0 is loop 1, the same shift show_check() uses
    // when it replaces these items.
    for (int c = 0; c < kSurveyLoops; ++c) {
        auto* item = new QTableWidgetItem(QStringLiteral("L%1").arg(c + 1));
        table->setItem(c, c_loop, item);
    }

    changes_label = new QLabel(this);
    changes_label->setObjectName("CheckChanges");
    changes_label->setWordWrap(true);
    changes_label->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addWidget(history_label);
    page->addWidget(status_label);
    page->addWidget(table, 1);
    page->addWidget(changes_label);

    connect(check_button, &QPushButton::clicked, this, [this] { check_loops(); });
    // Enter on the name checks, as the button does.
    connect(name_box->lineEdit(), &QLineEdit::returnPressed, this, [this] { check_loops(); });
    connect(record_button, &QPushButton::clicked, this, [this] { record_check(); });
    connect(baseline_button, &QPushButton::clicked, this, [this] { make_baseline(); });
}

// Defined here because the header only forward-declares CheckHistory, and the unique_ptr holding
// it needs the complete type to destroy it.
LoopCheckTab::~LoopCheckTab() = default;

// Opens nothing itself. Clearing history_tried_ makes the next open_history() try the new place,
// even if the former one had failed.
void LoopCheckTab::set_history_location(const QString& where) {
    location_ = where;
    history_tried_ = false;
    history_.reset();
}

void LoopCheckTab::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    open_history();
    // The name is what the installer gives first.
    if (!run_.running()) name_box->setFocus();
}

// Tries once per location and remembers a failure as well: later calls return false without
// another attempt until set_history_location() is called. This lets showEvent() and check_loops()
// both call it freely.
bool LoopCheckTab::open_history() {
    if (history_tried_) return history_ != nullptr;
    history_tried_ = true;
    std::string error;
    history_ = CheckHistory::open(location_.toLocal8Bit().toStdString(), error);
    if (!history_) {
        history_error_ = QString::fromLocal8Bit(error.c_str());
        history_label->setStyleSheet(QStringLiteral("color:%1").arg(QLatin1String(status_colour(DetectorStatus::fault))));
        history_label->setText(QStringLiteral("The history cannot be opened: %1. Loops can be checked, but not "
                                              "against their history, and a check cannot be kept.")
                                   .arg(history_error_));
        return false;
    }
    // Removes the fault colour that a failed attempt at another location may have left on the
    // label.
    history_label->setStyleSheet(QString());
    history_label->setText(QStringLiteral("History: %1").arg(QString::fromLocal8Bit(history_->where().c_str())));
    fill_names();
    return true;
}

void LoopCheckTab::fill_names() {
    if (!history_) return;
    std::vector<std::string> names;
    std::string error;
    if (!history_->names(names, error)) {
        say(QString::fromStdString(error), true);
        return;
    }
    // Clearing the box also wipes the text being edited, which detector_id() reads, so it is saved
    // here and put back after the list is rebuilt.
    const QString typed = name_box->currentText();
    name_box->clear();
    for (const std::string& n : names) name_box->addItem(QString::fromStdString(n));
    name_box->setEditText(typed);
}

// A name of blanks counts as empty and falls back to the port's name.
std::string LoopCheckTab::detector_id() const {
    const QString typed = name_box->currentText().trimmed();
    return (typed.isEmpty() ? port_name_() : typed).toStdString();
}

// Replaces the whole status, including a verdict shown there. Text is escaped on both paths, so
// callers pass it plain.
void LoopCheckTab::say(const QString& text, bool error) {
    status_label->setText(error ? coloured(text, status_colour(DetectorStatus::fault)) : text.toHtmlEscaped());
}

void LoopCheckTab::check_loops() {
    // The disabled button is not enough of a guard, because Enter in the name box calls this
    // method directly.
    if (run_.running()) return;
    // Another command waits for the detector: the check would take its
    // answers over.
    if (core_.transactions().any_waiting()) {
        say(QStringLiteral("A command is waiting for the detector's answer: check the loops when it has ended."));
        return;
    }
    open_history();
    // Copies are taken now because the name can be edited while the reads run. Judging, recording
    // and the messages use id_, not the box, and the round's time is the start of the check, not
    // the moment it is judged or kept.
    id_ = detector_id();
    port_ = port_name_().toStdString();
    started_utc_ = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    check_button->setEnabled(false);
    record_button->setEnabled(false);
    baseline_button->setEnabled(false);
    say(QStringLiteral("Checking the loops of %1\u2026").arg(QString::fromStdString(id_)));
    run_.start([this](std::optional<DetectorReading> r) { checked(std::move(r)); });
}

void LoopCheckTab::checked(std::optional<DetectorReading> r) {
    check_button->setEnabled(true);
    if (!r) {
        // Refused before any read; the window's box said why.
        say(round_ ? QStringLiteral("The check was refused; the table shows the one before.")
                   : QStringLiteral("The check was refused."));
        // Puts the buttons back to suit the earlier check that is still shown. One already
        // recorded cannot be recorded twice, but it can still be made the baseline.
        record_button->setEnabled(round_ && !recorded_ && history_);
        baseline_button->setEnabled(round_ && history_);
        return;
    }
    // Kept unjudged, since record_check() and make_baseline() may need to judge the same reading
    // again.
    reading_ = std::move(r);
    recorded_ = false;
    judge(false);
    show_check({});
}

// Builds a new round holding just this detector and replaces round_ with it. Needs reading_ to be
// set. Without a history the reference stays empty and the trend has no points, and the loops are
// judged on the reading alone.
void LoopCheckTab::judge(bool rebaseline) {
    Reference ref;
    trend_ = DetectorHistory{id_, {}};
    QString trouble;
    if (history_) {
        std::string error;
        // The trend is not read if looking up the reference fails, so the error text belongs to
        // the first call that failed.
        if (!history_->reference(id_, ref, judged_against_, error) || !history_->history(id_, trend_, error))
            trouble = QString::fromStdString(error);
    }
    Round round;
    round.started_utc = started_utc_;
    round.tool_version = LOOPCLIENT_VERSION;
    // Noted before the judgement, because show_check() needs it to tell a detector's first
    // baseline from one that replaces another.
    had_baseline_ = ref.baseline_hz.has_value();
    round.detectors.push_back(judge_detector(id_, port_, *reading_, ref, rebaseline, round.thresholds));
    round_ = std::move(round);
    if (!trouble.isEmpty()) say(trouble, true);
}

// Needs round_ to hold a detector: checked() and make_baseline() judge first, and record_check()
// returns early without a round. The note is plain text and is escaped here.
void LoopCheckTab::show_check(const QString& note) {
    const Round& round = *round_;
    const DetectorSurvey& d = round.detectors.front();
    QString status = QStringLiteral("<b>%1</b>: %2")
                         .arg(QString::fromStdString(d.id).toHtmlEscaped(),
                              coloured(QString::fromLatin1(status_name(d.status)), status_colour(d.status)));
    if (!d.version.empty()) status += QStringLiteral(", version %1").arg(QString::fromStdString(d.version).toHtmlEscaped());
    if (!d.error.empty()) status += QStringLiteral("<br>") + QString::fromStdString(d.error).toHtmlEscaped();
    // A detector with no earlier baseline gets its first from this check, with "once recorded"
    // added until kept() sets recorded_. If it had one before, the other branch speaks, and only
    // after the new baseline is stored.
    if (history_ && d.baseline && !had_baseline_)
        status += QStringLiteral("<br>No history of this detector yet: this check is its first baseline%1.")
                      .arg(recorded_ ? QString() : QStringLiteral(" once recorded"));
    else if (history_ && d.baseline && recorded_)
        status += QStringLiteral("<br>This check is now the detector's baseline.");
    if (!note.isEmpty()) status += QStringLiteral("<br>") + note.toHtmlEscaped();
    status_label->setText(status);

    // Channels count from 1 and rows from 0. A channel the reading does not contain leaves the
    // pointer null, and its row is filled with dashes.
    for (int c = 1; c <= kSurveyLoops; ++c) {
        const LoopResult* l = nullptr;
        for (const LoopResult& x : d.loops)
            if (x.channel == c) l = &x;
        const int row = c - 1;
        const QString dash = QStringLiteral("\u2014");
        // The table owns the items and deletes the one it replaces, so each redraw can set new
        // ones without clearing the table.
        auto set = [&](int col, const QString& text, const char* colour = nullptr) {
            auto* item = new QTableWidgetItem(text);
            item->setTextAlignment(col == c_verdict || col == c_loop ? Qt::AlignLeft | Qt::AlignVCenter
                                                                     : Qt::AlignRight | Qt::AlignVCenter);
            if (colour != nullptr) item->setForeground(QColor(colour));
            table->setItem(row, col, item);
        };
        const LoopVerdict v = l != nullptr ? l->verdict : LoopVerdict::unused;
        // Only what needs a look stands out; unused loops are greyed.
        const char* row_colour = v == LoopVerdict::unused && l != nullptr ? verdict_colour(v) : nullptr;
        set(c_loop, QStringLiteral("L%1").arg(c), row_colour);
        if (l != nullptr) {
            set(c_now, khz(l->frequency_hz), row_colour);
            set(c_baseline, l->baseline_hz ? khz(*l->baseline_hz) : dash, row_colour);
            set(c_change, l->baseline_hz && l->frequency_hz > 0 ? signed_percent(l->inductance_change_percent) : dash,
                row_colour);
            set(c_spread, l->frequency_hz > 0 ? percent(l->spread_percent) : dash, row_colour);
            set(c_verdict, QString::fromLatin1(verdict_name(v)), verdict_colour(v));
        } else {
            for (int col = c_now; col <= c_verdict; ++col) set(col, dash);
        }
        // A loop that never oscillated in any round has no trend to draw,
        // as the page names such loops once instead of charting them.
        bool ever = l != nullptr && l->frequency_hz != 0;
        // The size is compared before indexing, so a past round that holds another number of loops
        // is passed over instead of being read out of range.
        for (const HistoryPoint& p : trend_.points)
            ever = ever || (p.frequency_hz.size() == kSurveyLoops && p.frequency_hz[static_cast<std::size_t>(row)] != 0);
        LoopTrendChart chart = loop_trend_chart(round, 0, &trend_, c);
        // Setting this text makes TrendChartView write it in place of a chart. A loop unused now
        // but with a frequency in some past round keeps its chart.
        if (!ever && v == LoopVerdict::unused) chart.instead = "unused in every round";
        // The table takes ownership of the view and disposes of the one from the previous redraw.
        table->setCellWidget(row, c_trend, new TrendChartView(std::move(chart)));
    }

    QStringList changes;
    for (const ParameterChange& p : d.parameter_changes)
        changes << QStringLiteral("%1: %2 \u2192 %3")
                       .arg(QString::fromStdString(p.field), QString::fromStdString(p.from), QString::fromStdString(p.to));
    // Unread parameters join the same list, so the "no change" text below appears only when
    // nothing changed and nothing was left unread.
    if (!d.not_read.empty()) {
        QStringList names;
        for (const std::string& n : d.not_read) names << QString::fromStdString(n);
        changes << QStringLiteral("Not read: %1").arg(names.join(QStringLiteral(", ")));
    }
    changes_label->setText(changes.isEmpty() ? QStringLiteral("Parameters: no change against the baseline.")
                                             : QStringLiteral("Parameter changes against the baseline: ") +
                                                   changes.join(QStringLiteral("; ")));
    record_button->setEnabled(history_ != nullptr && !recorded_);
    baseline_button->setEnabled(history_ != nullptr);
}

void LoopCheckTab::record_check() {
    if (!round_ || !history_ || recorded_) return;
    std::string error;
    // Another machine may have made this detector's baseline since the
    // check was judged: then it is judged again, against that one.
    const SurveyHistory::Rejudge rejudge = [this](DetectorSurvey& d, const std::optional<SurveyHistory::Baseline>& b) {
        // A missing baseline compares as an empty string, which is also how judged_against_ says
        // "none". So no baseline then and none now counts as unchanged, while one that has
        // appeared since leads to a new judgement.
        if ((b ? b->round_uuid : std::string()) == judged_against_) return;
        Reference ref;
        if (b) take_baseline(ref, *b);
        // Uses the stored reading and the thresholds the round already carries, so the detector is
        // not asked again and the limits stay the same.
        d = judge_detector(id_, port_, *reading_, ref, false, round_->thresholds);
    };
    // On failure recorded_ stays false and the button stays enabled, so the user can try again
    // with the same check.
    if (!history_->record(*round_, rejudge, error)) {
        say(QString::fromStdString(error), true);
        return;
    }
    kept(QStringLiteral("Recorded in the history as a round of this detector."));
}

void LoopCheckTab::kept(const QString& said) {
    // Set before show_check(), which takes both its baseline wording and the state of the record
    // button from it.
    recorded_ = true;
    // The trend now ends in the round kept.
    std::string error;
    // A failure here does not undo the record: the check is kept already, so the error is added
    // after the success message.
    const bool read = history_->history(id_, trend_, error);
    fill_names();
    show_check(read ? said : said + QLatin1Char(' ') + QString::fromStdString(error));
}

void LoopCheckTab::make_baseline() {
    if (!round_ || !history_ || !reading_) return;
    // Later checks are compared with the baseline, so a reading with gaps is turned away before
    // the note is asked for.
    if (!reading_->complete()) {
        say(QStringLiteral("Only a check that read everything can become the baseline: check the loops again."), true);
        return;
    }
    const std::optional<QString> note = dialogs_.text_box(
        QStringLiteral("The new baseline of %1: why (kept with it)").arg(QString::fromStdString(id_)));
    // No note returned means nothing happens: the round on show is untouched, because judging as a
    // baseline comes only after this. An empty note is still a note and goes through.
    if (!note) return;
    // Judged anew because round_ holds the comparison with the old baseline. The same reading now
    // becomes the reference, and that round is what gets stored.
    judge(true);
    std::string error;
    if (!history_->rebaseline(*round_, note->toStdString(), error)) {
        say(QString::fromStdString(error), true);
        return;
    }
    kept(QStringLiteral("Recorded as the new baseline, with its note."));
}
