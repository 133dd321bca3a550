// What loopctl shows instead of a window: the form values the session reads
// (what the window's controls would hold), and what the session showed that
// a command prints or waits for. How a command ended comes from its Outcome,
// not from here.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "session/session_view.h"
#include "wave/sample_store.h"

class ClientCore;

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
    QString memo;
    std::optional<LoopPairs> loop_pairs_read;
    std::optional<GeneralParams> general_read;
    int rejected_edit = -1;
    // Every sample record since the last start, in arrival order; unlike the
    // session's save-now list this does not restart when the history wraps,
    // so a capture of any length is kept whole.
    std::vector<SampleRecord> samples;
    // Told when the memo, the waveform button or the port note changes, and
    // on each sample frame.
    std::function<void()> changed;

    void show_text(ShownText which, const QString& text) override;
    void show_port_note(const QString& note) override {
        (void)note;
        notify();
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
    void notify() {
        if (changed) changed();
    }
};
