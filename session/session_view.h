// What the session shows and what it reads of the user's input. The window
// implements it with its controls; the command-line tool and the tests with
// plain records. Every call is made on the session's thread.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <string>

#include "device/general_params.h"
#include "device/loop_params.h"
#include "session/param_pages.h"

// Texts the session sets.
enum class ShownText {
    rx_count,     // "Rx: N"
    tx_count,     // "Tx: N"
    wave_button,  // "Start" / "Stop"
    query_memo,   // version or loop frequencies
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
    // and whether it is watched for); empty: nothing to say.
    virtual void show_port_note(const QString& note) { (void)note; }
    // The session now uses the port `name` (a lost adapter came back under a
    // new name): the port selector shows it, without a port change.
    virtual void show_port_name(const QString& name) { (void)name; }

    // Channel boxes: enabled or locked; ticked after the mask of the stream.
    virtual void show_channels_enabled(bool enabled) = 0;
    virtual void show_channel_mask(std::uint8_t mask) = 0;
    // The channels the user ticked (bit 0 = channel 1).
    virtual std::uint8_t channel_selection() const = 0;

    // The live sweep starts on an empty framed plot, at its left edge.
    virtual void wave_restart() = 0;
    // One more column of the live sweep: the latest sample of the store.
    virtual void wave_column() = 0;
    // The history holds `max` full pages behind the live one.
    virtual void wave_pages(int max) = 0;

    virtual void log_append(const QString& line) = 0;
    virtual void log_clear() = 0;

    virtual LoopPairInput loop_pair_input() const = 0;
    virtual void show_loop_pairs(const LoopPairs& pairs) = 0;
    // The edit at `index` (see LoopPairInput) held an invalid value: it is
    // emptied and gets the focus.
    virtual void loop_edit_rejected(int index) = 0;
    virtual GeneralParams general_input() const = 0;
    virtual void show_general(const GeneralParams& p) = 0;
};

// A view that shows nothing and reads the start values: a base for tools
// and harnesses that need only some of it.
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
    std::uint8_t channel_selection() const override { return 0xFF; }
    void wave_restart() override {}
    void wave_column() override {}
    void wave_pages(int) override {}
    void log_append(const QString&) override {}
    void log_clear() override {}
    LoopPairInput loop_pair_input() const override;
    void show_loop_pairs(const LoopPairs&) override {}
    void loop_edit_rejected(int) override {}
    GeneralParams general_input() const override { return {}; }
    void show_general(const GeneralParams&) override {}
};
