#include "present/presenter.h"

#include "present/outcome_text.h"
#include "session/client_core.h"
#include "wave/wave_file.h"

Presenter::Presenter(ClientCore& core, SessionView& view, QObject* parent)
    : QObject(parent), core_(core), view_(view) {
    SessionView* v = &view_;
    connect(&core, &ClientCore::outcome_to_show, this, &Presenter::ended);
    connect(&core, &ClientCore::confirmation_needed, this, [this](const Outcome& q) {
        if (view_.question_box(overwrite_question(q.changes)))
            core_.confirm_write();
        else
            core_.cancel_write();
    });
    connect(&core, &ClientCore::connected_changed, this, [v](bool c) { v->show_connected(c); });
    connect(&core, &ClientCore::port_note, this, [v](const QString& name, const QString& reason, bool watching) {
        v->show_port_note(PortNote{name, reason, watching});
    });
    connect(&core, &ClientCore::port_renamed, this, [v](const QString& name) { v->show_port_name(name); });
    connect(&core, &ClientCore::rx_count, this,
            [v](std::int64_t n) { v->show_text(ShownText::rx_count, QStringLiteral("Rx: %1").arg(n)); });
    connect(&core, &ClientCore::tx_count, this,
            [v](std::int64_t n) { v->show_text(ShownText::tx_count, QStringLiteral("Tx: %1").arg(n)); });
    connect(&core, &ClientCore::counts_cleared, this, [v] {
        v->show_text(ShownText::rx_count, QStringLiteral("Rx: 0"));
        v->show_text(ShownText::tx_count, QStringLiteral("Tx: 0"));
    });
    connect(&core, &ClientCore::wave_running_changed, this, [v](bool running) {
        v->show_text(ShownText::wave_button, running ? QStringLiteral("Stop") : QStringLiteral("Start"));
    });
    connect(&core, &ClientCore::channels_free, this, &Presenter::channels_free);
    connect(&core, &ClientCore::stream_mask, this, &Presenter::stream_mask);
    connect(&core, &ClientCore::wave_restarted, this, [v] { v->wave_restart(); });
    connect(&core, &ClientCore::wave_history_reset, this, [this] {
        pages_shown_ = 0;
        view_.wave_pages(0);
    });
    connect(&core, &ClientCore::memo, this, [v](const QString& t) { v->show_text(ShownText::query_memo, t); });
    connect(&core, &ClientCore::loop_pairs_answered, this, [v](const LoopPairs& p) { v->show_loop_pairs(p); });
    connect(&core, &ClientCore::general_answered, this, [v](const GeneralParams& p) { v->show_general(p); });
    connect(&core, &ClientCore::log_line, this, [v](const QString& l) { v->log_append(l); });
    connect(&core, &ClientCore::log_cleared, this, [v] { v->log_clear(); });
    core.add_sample_listener(this);
}

Presenter::~Presenter() { core_.remove_sample_listener(this); }

void Presenter::samples_added(const SampleBatch& batch, int pages_now) {
    pages(pages_now);
    for (int k = 0; k < batch.count; ++k) view_.wave_column(batch[k]);
    view_.wave_burst_end();
}

void Presenter::ended(const Outcome& o) {
    if (o.command == Command::autosave) {
        autosave_ended(o);
        return;
    }
    show_box(o);
    // The rejected edit is emptied and takes the focus once its box is
    // closed.
    if (o.result == Result::invalid_input) view_.loop_edit_rejected(o.field);
}

void Presenter::show_box(const Outcome& o) {
    const OutcomeBox box = outcome_box(o);
    if (box.kind == BoxKind::error)
        view_.error_box(box.text);
    else if (box.kind == BoxKind::message)
        view_.message_box(box.text);
}

void Presenter::autosave_ended(const Outcome& o) {
    if (o.ok()) return;
    // One box for a failing disk: the ticks go on while it is open, and a
    // box for every further snapshot would pile up inside it. Those are
    // counted instead and named in the log once the box is closed, so that
    // none is lost without a word.
    if (autosave_box_open_) {
        ++autosave_lost_unshown_;
        return;
    }
    autosave_box_open_ = true;
    show_box(o);
    autosave_box_open_ = false;
    if (autosave_lost_unshown_ == 0) return;
    const std::uint64_t more = autosave_lost_unshown_;
    autosave_lost_unshown_ = 0;
    core_.log_note(QStringLiteral("%1 more autosave snapshot%2 not written to %3 while the error box was open")
                       .arg(more)
                       .arg(more == 1 ? "" : "s")
                       .arg(QLatin1String(kAutosaveFileName)));
}

void Presenter::channels_free(bool free) {
    if (free == channels_enabled_shown_) return;
    channels_enabled_shown_ = free;
    // Unlocked boxes are the user's again: the next mask shown must be set
    // whatever was shown before.
    if (free) channel_mask_shown_ = -1;
    view_.show_channels_enabled(free);
}

void Presenter::stream_mask(std::uint8_t mask) {
    // All eight boxes follow the mask, so they show every channel the
    // detector actually sends.
    if (mask == channel_mask_shown_) return;
    channel_mask_shown_ = mask;
    view_.show_channel_mask(mask);
}

void Presenter::pages(int n) {
    if (n == pages_shown_) return;
    pages_shown_ = n;
    view_.wave_pages(n);
}
