// A connected window on the in-memory port, for the tests of the parameter
// tab: answers go in as wire frames, the polls are run by hand.
#pragma once

#include <vector>

#include "link/frame_codec.h"
#include "support/form_fixture.h"
#include "support/sent_frames.h"

using Bytes = std::vector<std::uint8_t>;

inline const Bytes kGoodVersion{24, 5, 13, 2, 130, 162};

inline Bytes frame(std::uint8_t code, const Bytes& payload) {
    std::uint8_t out[kMaxWireFrame];
    const std::size_t n = build_command_frame(code, payload.data(), payload.size(), out);
    return Bytes(out, out + n);
}

// A connected window on the in-memory port. Both panels count as read in
// this connection, so a write goes straight out; the tests of the guard
// that reads first start from a fresh connection instead.
struct Device : FormFixture {
    Device() {
        port.open();
        form->st.connected = true;
        form->core.write_guard.panel_read(ParamPanel::loop_pairs);
        form->core.write_guard.panel_read(ParamPanel::general);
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
        form->core.vds_all_cmd_handle(user_cmd);
        take_sent();
        answer(cmd_get_version, version);
        poll();
        return sent_codes();
    }
    // Runs a user command through a good version check; returns the bytes
    // written after the version query.
    Bytes run(std::uint8_t user_cmd) {
        form->core.vds_all_cmd_handle(user_cmd);
        port.written.clear();
        answer(cmd_get_version, kGoodVersion);
        poll();
        return port.written;
    }
    bool idle() const {
        for (const CmdSlot& s : form->st.cmd_state)
            if (s.pending) return false;
        return true;
    }
};
