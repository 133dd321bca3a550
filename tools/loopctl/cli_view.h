// What loopctl shows instead of a window: the form values the session reads
// (what the window's controls would hold), and a record of everything the
// session shows, so that a command can tell when its step has ended and
// how.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "session/session_view.h"
#include "wave/sample_store.h"

class ClientCore;

// What ended a step of the session.
enum class ShownKind { error_box, message_box, memo, wave_button, port_lost };

struct Shown {
    ShownKind kind;
    QString text;
};

class CliView : public NullView {
public:
    CliView();

    // Set once the core exists: the sample records are read from its store.
    ClientCore* core = nullptr;

    // ---- what the controls hold ---------------------------------------------
    LoopPairInput loop_form;
    GeneralParams general_form;
    std::uint8_t channel_mask = 0xFF;

    // ---- what the session showed ----------------------------------------------
    std::vector<Shown> shown;  // boxes, memo texts and button captions, in order
    QString memo;
    std::optional<LoopPairs> loop_pairs_read;
    std::optional<GeneralParams> general_read;
    int rejected_edit = -1;
    // Every sample record since the last start, in arrival order; unlike the
    // session's save-now list this does not restart when the history wraps,
    // so a capture of any length is kept whole.
    std::vector<SampleRecord> samples;
    // Told after every entry of `shown`.
    std::function<void()> changed;

    void error_box(const QString& text) override { add(ShownKind::error_box, text); }
    void message_box(const QString& text) override { add(ShownKind::message_box, text); }
    void show_text(ShownText which, const QString& text) override;
    // The port was lost (an empty note only clears what was said).
    void show_port_note(const QString& note) override {
        if (!note.isEmpty()) add(ShownKind::port_lost, note);
    }
    std::uint8_t channel_selection() const override { return channel_mask; }
    void wave_restart() override { samples.clear(); }
    void wave_column() override;
    LoopPairInput loop_pair_input() const override { return loop_form; }
    void show_loop_pairs(const LoopPairs& pairs) override;
    void loop_edit_rejected(int index) override;
    GeneralParams general_input() const override { return general_form; }
    void show_general(const GeneralParams& p) override;

private:
    void add(ShownKind kind, const QString& text);
};
