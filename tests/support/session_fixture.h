// The session core on the simulated detector (an in-memory port with the
// detector model behind it; its answers handed over by hand), with its
// timers stopped (tests tick them by hand) and a recording view: what the
// session tests drive.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "link/frame_codec.h"
#include "present/presenter.h"
#include "session/client_core.h"
#include "support/core_probe.h"
#include "support/recording_view.h"
#include "tools/model_port.h"

using Bytes = std::vector<std::uint8_t>;

inline Bytes command_wire(std::uint8_t code, const Bytes& payload) {
    std::uint8_t out[kMaxWireFrame];
    const std::size_t n = build_command_frame(code, payload.data(), payload.size(), out);
    return Bytes(out, out + n);
}

inline Bytes sample_wire(std::uint8_t mask, std::uint16_t v) {
    std::uint8_t out[kSampleWireMax];
    std::array<std::uint16_t, 8> values{};
    values.fill(v);
    const std::size_t n = build_sample_frame(mask, values, out);
    return Bytes(out, out + n);
}

struct Session {
    ModelPort port;
    RecordingView view;
    ClientCore core{&port};
    Presenter presenter{core, view};
    // Serial numbers of the ports in port.existing, where they have one.
    std::map<std::string, std::string> serials;

    explicit Session(const DetectorSettings& detector = {}) : port(detector) {
        core.drive_timers_by_hand();
        core.set_page_width(926);
        // The ports present are those the in-memory port lets open.
        core.port_watch().lister = [this](const std::string&) {
            std::vector<PortId> out;
            for (const std::string& n : port.existing) out.push_back(PortId{n, serials[n], 0, 0});
            return out;
        };
        port.existing = {"COM3"};
        port.settings.name = "COM3";
        core.connect_port();
        view.calls.clear();
    }
};
