// What a session shows. The Presenter makes these calls from the core's
// signals; the window implements them with its controls, the command-line
// tool and the tests with plain records. Every call is made on the
// session's thread.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <string>

#include "device/general_params.h"
#include "device/loop_params.h"
#include "session/param_pages.h"
#include "wave/sample_store.h"

// Texts the session sets.
enum class ShownText {
    rx_count,     // "Rx: N"
    tx_count,     // "Tx: N"
    wave_button,  // "Start" / "Stop"
    query_memo,   // version or loop frequencies
};

// A port that was lost: its name, why, and whether it is watched for. No
// reason: nothing to say (the port is connected, or the user took over).
struct PortNote {
    QString name;
    QString reason;
    bool watching = false;

    bool empty() const { return reason.isEmpty(); }
    // The whole note: for the log-like places (title, tooltip).
    QString text() const {
        if (empty()) return {};
        // A reason that asks a question ends with its own mark.
        const QString end = reason.endsWith(QLatin1Char('?')) ? QString() : QStringLiteral(".");
        return QStringLiteral("Serial port %1 lost: %2").arg(name, reason) + end +
               (watching ? QStringLiteral(" Reconnecting when it returns.") : QString());
    }
    // The short form, two lines under the connect button.
    QString label() const {
        return QStringLiteral("Port lost: ") + reason +
               (watching ? QStringLiteral("\nreconnecting when it returns") : QString());
    }
};

class SessionView {
public:
    virtual ~SessionView() = default;

    // Error icon, a single Cancel button: refusals and rejected input.
    virtual void error_box(const QString& text) = 0;
    // OK button: results, time-outs, the compatibility refusal.
    virtual void message_box(const QString& text) = 0;
    // Question icon, Yes and No buttons (No the default): true for Yes.
    virtual bool question_box(const QString& text) = 0;

    virtual void show_text(ShownText which, const QString& text) = 0;
    virtual void show_connected(bool connected) = 0;
    // A note on the connection the user must not miss (the port was lost,
    // and whether it is watched for).
    virtual void show_port_note(const PortNote& note) { (void)note; }
    // The session now uses the port `name` (a lost adapter came back under a
    // new name): the port selector shows it, without a port change.
    virtual void show_port_name(const QString& name) { (void)name; }

    // Channel boxes: enabled or locked; ticked after the mask of the stream.
    virtual void show_channels_enabled(bool enabled) = 0;
    virtual void show_channel_mask(std::uint8_t mask) = 0;

    // The live sweep starts on an empty framed plot, at its left edge.
    virtual void wave_restart() = 0;
    // One more column of the live sweep: `latest`, the newest sample of the
    // store.
    virtual void wave_column(const SampleRecord& latest) = 0;
    // The columns of one hand-over from the port have all been told: a view
    // that draws them may do so now, all at once.
    virtual void wave_burst_end() {}
    // The history holds `max` full pages behind the live one.
    virtual void wave_pages(int max) = 0;

    virtual void log_append(const QString& line) = 0;
    virtual void log_clear() = 0;

    virtual void show_loop_pairs(const LoopPairs& pairs) = 0;
    // The edit at `index` (see LoopPairInput) held an invalid value: it is
    // emptied and gets the focus.
    virtual void loop_edit_rejected(int index) = 0;
    virtual void show_general(const GeneralParams& p) = 0;
};

// A view that shows nothing: a base for tools and harnesses that need only
// some of it.
class NullView : public SessionView {
public:
    void error_box(const QString&) override {}
    void message_box(const QString&) override {}
    // Nobody to ask: the answer that sends nothing.
    bool question_box(const QString&) override { return false; }
    void show_text(ShownText, const QString&) override {}
    void show_connected(bool) override {}
    void show_channels_enabled(bool) override {}
    void show_channel_mask(std::uint8_t) override {}
    void wave_restart() override {}
    void wave_column(const SampleRecord&) override {}
    void wave_pages(int) override {}
    void log_append(const QString&) override {}
    void log_clear() override {}
    void show_loop_pairs(const LoopPairs&) override {}
    void loop_edit_rejected(int) override {}
    void show_general(const GeneralParams&) override {}
};
