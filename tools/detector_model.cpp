#include "tools/detector_model.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

void put_escaped(Bytes& out, std::uint8_t b) {
    if (needs_escape(b)) {
        out.push_back(kEscapeByte);
        out.push_back(static_cast<std::uint8_t>(b ^ kEscapeMask));
    } else {
        out.push_back(b);
    }
}

}  // namespace

DetectorModel::DetectorModel(const DetectorSettings& o)
    : opt_(o), rng_(o.seed), jitter_rng_(o.seed ^ 0x9E3779B9u) {
    // Loop pair g: direction g+1, lane g+1, loops of 20+g dm, 40+g dm apart,
    // speeding threshold 100+10g km/h.
    for (int g = 0; g < 4; ++g) {
        const auto u = static_cast<std::uint8_t>(g);
        const std::uint8_t row[6] = {static_cast<std::uint8_t>(1 + u), static_cast<std::uint8_t>(1 + u),
                                     static_cast<std::uint8_t>(20 + u), static_cast<std::uint8_t>(20 + u),
                                     static_cast<std::uint8_t>(40 + u), static_cast<std::uint8_t>(100 + 10 * u)};
        std::copy(row, row + 6, loop_pairs.begin() + 6 * g);
    }
    // General block: speeding detection off, normally open, delay 5, RS485
    // on, offset 30, dual loops, pulse width 2, normal presence, leave
    // interval 4, range 15, amplitude 6, ratio 9.
    const std::uint8_t gen[21] = {0, 5, 0, 0, 0, 10, 5, 1, 30, 5, 1, 1, 16, 10, 2, 0, 0, 4, 15, 6, 9};
    std::copy(gen, gen + 21, general.begin());
    // Loop ch oscillates at 40 kHz + 2 kHz per channel.
    for (int ch = 0; ch < 8; ++ch) loop_counts[ch] = static_cast<std::uint16_t>(144000000 / (40000 + 2000 * ch));
    for (int ch = 0; ch < 8; ++ch)
        if (o.loop_count[ch]) loop_counts[ch] = *o.loop_count[ch];
    // Resting levels and vehicle bumps stay below kPlotLevelLimit, so that
    // all eight traces show on the window's plot at "Y-axis 1x".
    for (int ch = 0; ch < 8; ++ch) base_[ch] = 40 + 40 * ch;
    // The first vehicles come soon after start, one pair after the other.
    for (int p = 0; p < 4; ++p) pair_[p] = Vehicle{0.5 + 0.7 * p, 0.5, 0.15, 150};
}

Bytes sim_command_frame(std::uint8_t code, const Bytes& payload, bool corrupt_crc) {
    // The body goes into a fixed buffer, and the length byte holds no more
    // than that either: a longer payload builds nothing.
    if (payload.size() > kMaxPayload) return {};
    std::uint8_t body[kMaxBody];
    body[0] = code;
    body[1] = static_cast<std::uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), body + 2);
    std::uint16_t crc = frame_crc16(body, payload.size() + 2);
    if (corrupt_crc) crc ^= 0x5A5A;
    body[payload.size() + 2] = static_cast<std::uint8_t>(crc >> 8);
    body[payload.size() + 3] = static_cast<std::uint8_t>(crc);
    Bytes out{kStartByte};
    for (std::size_t i = 0; i < payload.size() + 4; ++i) put_escaped(out, body[i]);
    out.push_back(kEndByte);
    return out;
}

Bytes DetectorModel::command_frame(std::uint8_t code, const Bytes& payload) {
    return sim_command_frame(code, payload, opt_.bad_crc);
}

Bytes DetectorModel::ack(std::uint8_t code, std::uint8_t status) { return command_frame(0xAC, {code, status}); }

Bytes DetectorModel::handle_command(const CommandAssembler& a) {
    if (opt_.silent || opt_.no_answer_to.count(a.code)) return {};
    const std::uint8_t* p = a.buf.data();
    const std::size_t n = a.payload_count;
    Bytes reply;
    switch (a.code) {
        case 17: {
            const Bytes v = opt_.incompatible ? Bytes{24, 3, 13, 2, 130, 162} : Bytes{24, 5, 13, 2, 130, 162};
            reply = command_frame(17, v);
            break;
        }
        case 36:
            reply = command_frame(36, Bytes(loop_pairs.begin(), loop_pairs.end()));
            break;
        case 37: {
            // 0x00, 20-byte block (direction<<4 | lane, front, rear, distance,
            // speed per pair), block check value.
            std::uint8_t status = static_cast<std::uint8_t>(opt_.write_ack);
            if (!status) {
                const bool good = n >= 23 && frame_crc16(p + 1, 20) == ((p[21] << 8) | p[22]);
                status = good ? 0x00 : 0xE1;
                if (good) {
                    for (int g = 0; g < 4; ++g) {
                        const std::uint8_t* b = p + 1 + 5 * g;
                        std::uint8_t* row = loop_pairs.data() + 6 * g;
                        row[0] = b[0] >> 4;
                        row[1] = b[0] & 0x0F;
                        std::copy(b + 1, b + 5, row + 2);
                    }
                }
            }
            reply = ack(37, status);
            break;
        }
        case 40:
            reply = command_frame(40, Bytes(general.begin(), general.end()));
            break;
        case 41: {
            std::uint8_t status = static_cast<std::uint8_t>(opt_.write_ack);
            if (!status) {
                const bool good = n >= 35 && frame_crc16(p + 1, 32) == ((p[33] << 8) | p[34]);
                status = good ? 0x00 : 0xE1;
                if (good) std::copy(p + 1, p + 33, general.begin());
            }
            reply = ack(41, status);
            break;
        }
        case 51: {
            Bytes counts;
            for (std::uint16_t c : jittered_counts()) {
                counts.push_back(static_cast<std::uint8_t>(c >> 8));
                counts.push_back(static_cast<std::uint8_t>(c));
            }
            reply = command_frame(51, counts);
            break;
        }
        case 80:
            streaming = true;
            stream_mask = n >= 2 ? p[1] : 0;
            reply = ack(80, 0x00);
            break;
        case 81:
            streaming = false;
            reply = ack(81, 0x00);
            break;
        default:
            break;
    }
    if (const auto drop = opt_.drop_answers.find(a.code); drop != opt_.drop_answers.end() && drop->second > 0) {
        --drop->second;
        return {};
    }
    return reply;
}

std::array<std::uint16_t, 8> DetectorModel::jittered_counts() {
    std::array<std::uint16_t, 8> out = loop_counts;
    if (opt_.loop_jitter_pct <= 0) return out;
    std::uniform_real_distribution<double> factor(-opt_.loop_jitter_pct / 100.0, opt_.loop_jitter_pct / 100.0);
    for (std::uint16_t& c : out) {
        if (c == 0) continue;  // a loop that does not oscillate stays silent
        // Never 0 either: a jittered loop still oscillates.
        const double v = std::round(c * (1.0 + factor(jitter_rng_)));
        c = static_cast<std::uint16_t>(std::clamp(v, 1.0, 65535.0));
    }
    return out;
}

int DetectorModel::channel_value(int ch, double t) {
    const Vehicle& v = pair_[ch / 2];
    const double start = v.arrive + (ch % 2 ? v.lag : 0.0);
    double level = base_[ch];
    if (t >= start && t < start + v.dwell) {
        const double s = std::sin(kPi * (t - start) / v.dwell);
        level += v.amp * s * s;
    }
    level += std::uniform_int_distribution<int>(-2, 2)(rng_);
    return std::clamp(static_cast<int>(std::lround(level)), 0, 1023);
}

Bytes DetectorModel::sample_frame(double t, std::string& record) {
    // Content: type, mask, spare, hi(1-4), lo1-lo4, hi(5-8), lo5-lo8.
    Bytes c(13, 0);
    c[0] = 0xB2;
    c[1] = stream_mask;
    std::array<int, 8> v{};
    for (int ch = 0; ch < 8; ++ch) {
        if (!(stream_mask & (1u << ch))) continue;
        v[ch] = channel_value(ch, t);
        const int hi_at = ch < 4 ? 3 : 8;
        c[hi_at] = static_cast<std::uint8_t>(c[hi_at] | ((v[ch] >> 8) << (2 * (ch % 4))));
        c[hi_at + 1 + ch % 4] = static_cast<std::uint8_t>(v[ch]);
    }
    // The client keeps its last good sample when the check value is wrong.
    if (!opt_.bad_crc) {
        client_mask_ = stream_mask;
        for (int ch = 0; ch < 8; ++ch)
            if (stream_mask & (1u << ch)) client_value_[ch] = v[ch];
    }
    record = std::to_string(client_mask_);
    for (int x : client_value_) record += "&" + std::to_string(x);
    return stream_frame(c);
}

Bytes DetectorModel::stream_frame(const Bytes& content) {
    std::uint16_t crc = frame_crc16(content.data(), content.size());
    if (opt_.bad_crc) crc ^= 0x5A5A;
    Bytes out{kStartByte};
    for (std::uint8_t b : content) put_escaped(out, b);
    put_escaped(out, static_cast<std::uint8_t>(crc >> 8));
    put_escaped(out, static_cast<std::uint8_t>(crc));
    out.push_back(kEndByte);
    return out;
}

void DetectorModel::poll_events(double t, std::vector<Bytes>& frames) {
    for (int p = 0; p < 4; ++p) {
        Vehicle& v = pair_[p];
        if (t < v.arrive + v.lag + v.dwell) continue;
        if (v.dwell > 0 && opt_.events) {
            // Vehicle record: lane, speed (km/h), length (dm), sequence number.
            const auto speed = static_cast<std::uint8_t>(std::clamp(v.lag > 0 ? 18.0 / v.lag : 0.0, 0.0, 250.0));
            const auto length = static_cast<std::uint8_t>(std::clamp(v.dwell * 100.0, 0.0, 255.0));
            frames.push_back(stream_frame({0xF9, static_cast<std::uint8_t>(p + 1), speed, length, event_seq_++}));
        }
        // Next vehicle: a few seconds later, over the loops for 0.3-0.8 s.
        std::exponential_distribution<double> gap(1.0 / 3.0);
        v.arrive = t + 0.5 + gap(rng_);
        v.dwell = std::uniform_real_distribution<double>(0.3, 0.8)(rng_);
        v.lag = std::uniform_real_distribution<double>(0.1, 0.3)(rng_);
        v.amp = std::uniform_int_distribution<int>(80, 180)(rng_);
    }
}

std::uint8_t DetectorModel::noise_byte() {
    std::uint8_t b;
    do {
        b = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng_));
    } while (b == kStartByte || b == kEndByte || b == kEscapeByte);
    return b;
}
