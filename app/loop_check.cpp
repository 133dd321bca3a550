#include "app/loop_check.h"

#include "present/outcome_text.h"
#include "session/client_core.h"

namespace {

// The outcomes of the window's parameter-tab commands: one of them ending
// while a read of the check waits means the user's command took the
// detector's answer over.
bool is_tab_command(Command c) {
    switch (c) {
    case Command::version:
    case Command::loop_info:
    case Command::read_loop_pairs:
    case Command::write_loop_pairs:
    case Command::read_general:
    case Command::write_general: return true;
    default: return false;
    }
}

// A command refused before it went out: the check never began.
bool refused(Result r) {
    return r == Result::not_connected || r == Result::refused_while_streaming || r == Result::send_failed ||
           r == Result::port_lost;
}

std::string why_of(const Outcome& o) {
    QString text = outcome_box(o).text;
    if (text.isEmpty()) text = QString::fromLatin1(result_name(o.result));
    return text.simplified().toStdString();
}

}  // namespace

LoopCheckRun::LoopCheckRun(ClientCore& core) : core_(core) {
    pause_.setSingleShot(true);
    QObject::connect(&pause_, &QTimer::timeout, &context_, [this] {
        if (!check_) return;
        check_->paused();
        advance();
    });
    QObject::connect(&core_, &ClientCore::command_ended, &context_, [this](const Outcome& o) { ended(o); });
    QObject::connect(&core_, &ClientCore::connected_changed, &context_, [this](bool connected) {
        if (connected || !check_ || (waiting_ && first_)) return;
        // A read under way ends with the port; a pause would wait for nothing.
        if (!waiting_) {
            pause_.stop();
            check_->stop("the port was closed");
            finish();
        }
    });
}

void LoopCheckRun::start(std::function<void(std::optional<DetectorReading>)> done) {
    if (check_) return;
    check_.emplace();
    done_ = std::move(done);
    first_ = true;
    refused_ = false;
    advance();
}

bool LoopCheckRun::takes_box() {
    const bool drop = drop_box_;
    drop_box_ = false;
    return drop;
}

void LoopCheckRun::ended(const Outcome& o) {
    if (!check_ || !waiting_ || !is_tab_command(o.command)) return;
    if (o.command != asked_) {
        // The user's own command replaced the read: its box is the user's.
        waiting_ = false;
        check_->stop("another command was started in the window");
        QTimer::singleShot(0, &context_, [this] { finish(); });
        return;
    }
    waiting_ = false;
    const bool first = first_;
    first_ = false;
    // The first read's failure says what the window's commands say; the
    // rest is the check's to show.
    drop_box_ = !(first && !o.ok()) && outcome_box(o).kind != BoxKind::none;
    if (first && refused(o.result)) {
        refused_ = true;
        QTimer::singleShot(0, &context_, [this] { finish(); });
        return;
    }
    check_->ended(o, o.ok() ? std::string() : why_of(o));
    if (!core_.connected()) check_->stop("the port was closed");
    // Not from inside the core's signal: the box of this outcome comes
    // after it.
    QTimer::singleShot(0, &context_, [this] { advance(); });
}

void LoopCheckRun::advance() {
    if (!check_ || waiting_) return;
    const DetectorCheck::Step step = check_->next();
    switch (step.kind) {
    case DetectorCheck::Step::done: finish(); return;
    case DetectorCheck::Step::pause: pause_.start(step.pause_ms); return;
    case DetectorCheck::Step::ask:
        asked_ = step.command;
        waiting_ = true;
        ask_read(core_, step.command);
        return;
    }
}

void LoopCheckRun::finish() {
    if (!check_) return;
    std::optional<DetectorReading> r;
    if (!refused_) {
        r = check_->reading(core_.pairs_read(), core_.general_read());
        r->link = core_.link_figures();
    }
    check_.reset();
    waiting_ = false;
    pause_.stop();
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(std::move(r));
}
