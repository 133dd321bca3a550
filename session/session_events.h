// What a session tells its front end: how each command ended, and what
// changed for the user to see. The units emit here themselves, so nothing
// is passed on from one signal to another; the facade is one of these, and
// front ends connect to it. (The samples go to the capture's listeners.)
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

#include "device/general_params.h"
#include "device/loop_params.h"
#include "session/outcome.h"

class SessionEvents : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // A command ended: needs_confirmation asks the question, anything else
    // goes to command_ended and then outcome_to_show.
    void tell_end(const Outcome& o) {
        if (o.result == Result::needs_confirmation) {
            emit confirmation_needed(o);
            return;
        }
        emit command_ended(o);
        emit outcome_to_show(o);
    }

signals:
    // A command ended (see outcome.h): exactly once per command.
    void command_ended(const Outcome& outcome);
    // The same outcome once every listener of command_ended has it: what a
    // front end opens its box for, so that a box never holds up the news.
    void outcome_to_show(const Outcome& outcome);
    // A write would change the fields in `question.changes` (its result is
    // needs_confirmation): the facade's confirm_write() or cancel_write()
    // answers it.
    void confirmation_needed(const Outcome& question);
    // The port was lost; the session is disconnected by now.
    void port_lost(const QString& reason);
    // The lost port was back and is connected again, under `name`.
    void port_reconnected(const QString& name);

    // ---- state, for the front end to show ------------------------------------
    void connected_changed(bool connected);
    // The lost port: its name, why, and whether it is watched for; an empty
    // reason when there is nothing (more) to say.
    void port_note(const QString& name, const QString& reason, bool watching);
    // The session now uses the port `name` (an adapter came back under a
    // new name).
    void port_renamed(const QString& name);
    // What the port itself has to say (a device server's refusal, a wrong
    // scheme), as the event log shows it after the port's name.
    void server_note(const QString& note);
    void rx_count(std::int64_t bytes);
    void tx_count(std::int64_t bytes);
    void counts_cleared();
    // The monitor runs (the detector was told to stream) or not.
    void wave_running_changed(bool running);
    // The channel boxes are the user's (true) or follow the stream.
    void channels_free(bool free);
    // The channels the stream carries.
    void stream_mask(std::uint8_t mask);
    // A new run of the store: the live sweep starts afresh.
    void wave_restarted();
    // The start was acknowledged: no full page of the new run yet.
    void wave_history_reset();
    // The version or the frequencies, as text.
    void memo(const QString& text);
    void loop_pairs_answered(const LoopPairs& pairs);
    void general_answered(const GeneralParams& p);
    void log_line(const QString& line);
    void log_cleared();
};
