// A connected window on the simulated detector, for the tests of the
// parameter tab: the detector's answers are handed over and the polls run by
// hand.
#pragma once

#include <vector>

#include "device/general_params.h"
#include "device/loop_params.h"
#include "link/frame_codec.h"
#include "wave/sample_store.h"
#include "support/answers.h"
#include "support/form_fixture.h"
#include "support/sent_frames.h"

using Bytes = std::vector<std::uint8_t>;

inline Bytes frame(std::uint8_t code, const Bytes& payload) {
    std::uint8_t out[kMaxWireFrame];
    const std::size_t n = build_command_frame(code, payload.data(), payload.size(), out);
    return Bytes(out, out + n);
}

// A connected window on the simulated detector. Both panels have been read
// in this connection (the detector holds what they show at start), so a
// write goes straight out; the tests of the guard that reads first start
// from a fresh connection instead. Counters, written bytes and boxes start
// empty.
struct Device : FormFixture {
    explicit Device(const DetectorSettings& detector = {}) : FormFixture(detector) {
        hold(port.detector(), loop_pairs_at_start());
        hold(port.detector(), GeneralParams{});
        form->core.select_port("COM3");
        form->core.connect_port();
        read_panel(cmd_get_dual_loop_param);
        read_panel(cmd_get_others_param);
        form->core.clear_counts();
        port.written.clear();
        dialogs.clear();
    }
    void read_panel(std::uint8_t code) {
        click_command(*form, code);
        serve();  // the version
        serve();  // the panel
    }
    // What the detector has answered so far handed over, then a poll.
    void serve() {
        port.answer();
        poll();
    }
    // A frame built by hand, received: for answers the detector never gives
    // (short, malformed or unasked for).
    void answer(std::uint8_t code, const Bytes& payload) { port.inject(frame(code, payload)); }
    void poll(int n = 1) {
        for (int i = 0; i < n; ++i) form->Timer1Timer();
    }
    // Command frames the client has written since the last call: code, then payload.
    std::vector<Bytes> take_sent() {
        return take_command_frames(port.written);
    }
    std::vector<std::uint8_t> sent_codes() {
        std::vector<std::uint8_t> codes;
        for (const Bytes& f : take_sent()) codes.push_back(f[0]);
        return codes;
    }
    // Starts a user command and lets the detector's version answer through,
    // so that the second step goes out; returns the codes written.
    std::vector<std::uint8_t> start(std::uint8_t user_cmd) {
        click_command(*form, user_cmd);
        take_sent();
        serve();
        return sent_codes();
    }
    // Runs a user command through the version check; returns the bytes
    // written after the version query.
    Bytes run(std::uint8_t user_cmd) {
        click_command(*form, user_cmd);
        port.written.clear();
        serve();
        return port.written;
    }
    bool idle() const {
        return !form->core.transactions().any_waiting();
    }
};
