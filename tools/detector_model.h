// What the simulated detector says: answers to commands, sample frames and
// event frames as wire bytes. No I/O here; detector_sim.cpp owns the line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "link/frame_codec.h"
#include "tools/detector_settings.h"

using Bytes = std::vector<std::uint8_t>;

// The simulator's own encoder of a command frame (an independent check of
// the client's): 7E, escaped(code, length, payload, check value), 7F; with
// `corrupt_crc` a wrong check value. Empty when the payload is longer than
// a frame carries (kMaxPayload).
Bytes sim_command_frame(std::uint8_t code, const Bytes& payload, bool corrupt_crc = false);

class DetectorModel {
public:
    // The window's plot is 522 pixels high and draws a sample of value v at
    // "Y-axis 1x" v pixels above its bottom edge.
    static constexpr int kPlotLevelLimit = 522;

    explicit DetectorModel(const DetectorSettings& s);

    // How it behaves, changeable on the way (a test turns a fault on after
    // a good start). drop_answers counts down as answers are dropped.
    DetectorSettings& settings() { return opt_; }

    // One good command frame from the client. Returns the wire bytes of the
    // answer (empty when there is none) and updates streaming state.
    Bytes handle_command(const CommandAssembler& a);

    // Streaming state, driven by commands 80/81 or from outside.
    bool streaming = false;
    std::uint8_t stream_mask = 0;

    // Wire bytes of the next sample frame at model time t (seconds), and the
    // sample record the client makes of it ("mask&v1&...&v8").
    Bytes sample_frame(double t, std::string& record);

    // Advances the traffic model to time t; appends the wire bytes of an
    // event frame for each vehicle that has left its loop pair meanwhile.
    void poll_events(double t, std::vector<Bytes>& frames);

    // A random byte that is neither a delimiter nor the escape byte.
    std::uint8_t noise_byte();

    // Stored parameters (visible for the documentation of defaults).
    std::array<std::uint8_t, 24> loop_pairs{};  // 6 per pair: dir, lane, front, rear, distance, speed
    std::array<std::uint8_t, 32> general{};
    // The loops' counts at rest; an answer to the frequency query holds
    // these, varied by the jitter.
    std::array<std::uint16_t, 8> loop_counts{};

private:
    Bytes command_frame(std::uint8_t code, const Bytes& payload);
    Bytes ack(std::uint8_t code, std::uint8_t status);
    // 7E, escaped(content, crc16(content)), 7F.
    Bytes stream_frame(const Bytes& content);
    int channel_value(int ch, double t);

    struct Vehicle {
        double arrive = 0;  // front loop entered
        double dwell = 0;   // time over one loop
        double lag = 0;     // rear loop trails the front one by this much
        int amp = 0;
    };

    // The counts of one answer to the frequency query.
    std::array<std::uint16_t, 8> jittered_counts();

    DetectorSettings opt_;
    std::mt19937 rng_;
    // The jitter draws from its own generator, so that querying the
    // frequency leaves the waveforms and the traffic as they were.
    std::mt19937 jitter_rng_;
    std::array<Vehicle, 4> pair_{};
    std::array<int, 8> base_{};  // resting level of each channel
    // What the client holds: the last good mask and values.
    std::uint8_t client_mask_ = 0;
    std::array<int, 8> client_value_{};
    std::uint8_t event_seq_ = 0;
};
