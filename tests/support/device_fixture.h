// A connected window on the in-memory port, for the tests of the parameter
// tab: answers go in as wire frames, the polls are run by hand.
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

inline const Bytes kGoodVersion{24, 5, 13, 2, 130, 162};

inline Bytes frame(std::uint8_t code, const Bytes& payload) {
    std::uint8_t out[kMaxWireFrame];
    const std::size_t n = build_command_frame(code, payload.data(), payload.size(), out);
    return Bytes(out, out + n);
}

// One sample frame of a detector that streams.
inline Bytes sample_frame() {
    std::uint8_t out[kSampleWireMax];
    return Bytes(out, out + build_sample_frame(0xFF, {}, out));
}


// A connected window on the in-memory port. Both panels have been read in
// this connection (the detector holds what they show at start), so a write
// goes straight out; the tests of the guard that reads first start from a
// fresh connection instead. Counters, written bytes and boxes start empty.
struct Device : FormFixture {
    Device() {
        form->core.select_port("COM3");
        form->core.connect_port();
        read_panel(cmd_get_dual_loop_param, loop_answer(loop_pairs_at_start()));
        const auto general = pack_others_block(GeneralParams{});
        read_panel(cmd_get_others_param, Bytes(general.begin(), general.end()));
        form->core.clear_counts();
        port.written.clear();
        dialogs.clear();
    }
    void read_panel(std::uint8_t code, const Bytes& answer_payload) {
        click_command(*form, code);
        answer(cmd_get_version, kGoodVersion);
        poll();
        answer(code, answer_payload);
        poll();
    }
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
    // Starts a user command and lets a good version answer through, so that
    // the second step goes out; returns the codes written.
    std::vector<std::uint8_t> start(std::uint8_t user_cmd, const Bytes& version = kGoodVersion) {
        click_command(*form, user_cmd);
        take_sent();
        answer(cmd_get_version, version);
        poll();
        return sent_codes();
    }
    // Runs a user command through a good version check; returns the bytes
    // written after the version query.
    Bytes run(std::uint8_t user_cmd) {
        click_command(*form, user_cmd);
        port.written.clear();
        answer(cmd_get_version, kGoodVersion);
        poll();
        return port.written;
    }
    bool idle() const {
        return !form->core.transactions().any_waiting();
    }
};
