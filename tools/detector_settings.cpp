/*
 * Turns option names and values into a DetectorSettings. One table says which options exist and
 * whether they take a value; apply_detector_option gives each its effect, with helpers for the
 * values that have parts. Errors travel as strings, and an empty one means success.
 * detector_settings runs a whole argument list through these steps and stops at the first error.
 */
#include "tools/detector_settings.h"

#include <algorithm>

#include "text/numbers.h"

namespace {

// NAME=N with NAME from name_lo to name_hi and N from n_lo to n_hi.
std::optional<std::pair<std::int64_t, std::int64_t>> pair_of(const std::string& text, std::int64_t name_lo,
                                                            std::int64_t name_hi, std::int64_t n_lo,
                                                            std::int64_t n_hi) {
    // Splits at the first '='. A second one lands in the N part, which the strict number parser
    // refuses, as it does an empty half.
    const auto eq = text.find('=');
    if (eq == std::string::npos) return std::nullopt;
    const auto name = parse_decimal_in(text.substr(0, eq), name_lo, name_hi);
    const auto n = parse_decimal_in(text.substr(eq + 1), n_lo, n_hi);
    if (!name || !n) return std::nullopt;
    return std::pair{*name, *n};
}

// Channels count from 1 and slots from 0: "3=0" puts 0 in loop_count[2]. A stored 0 still fills
// the optional, so a later "3=5" is refused as a repeat.
std::string loop_count(const std::string& text, DetectorSettings& s) {
    const auto v = pair_of(text, 1, 8, 0, 65535);
    if (!v) return "--loop-count needs CH=N: a channel from 1 to 8 and a count from 0 to 65535";
    auto& slot = s.loop_count[static_cast<std::size_t>(v->first - 1)];
    // Twice for one channel is a mistake in the caller's list, not a wish.
    if (slot) return "--loop-count gives channel " + std::to_string(v->first) + " twice";
    slot = static_cast<std::uint16_t>(v->second);
    return {};
}

// A code may appear once, since a second count would otherwise silently replace the first. Nothing
// is stored unless both numbers are in range.
std::string drop_answer(const std::string& text, DetectorSettings& s) {
    const auto v = pair_of(text, 0, 255, 1, 1000000);
    if (!v) return "--drop-answer needs CODE=N: a command code from 0 to 255 and a count from 1 to 1000000";
    const auto code = static_cast<std::uint8_t>(v->first);
    if (s.drop_answers.count(code)) return "--drop-answer gives code " + std::to_string(v->first) + " twice";
    s.drop_answers[code] = static_cast<int>(v->second);
    return {};
}

// For "36,40" the first comma is at 2, so 36 is read and `from` becomes 3; the next search finds
// none, and 40 is the last. An empty piece, as in "36,", is refused. Codes ahead of a bad one are
// already in the set by then, and a repeated code changes nothing.
std::string no_answer_to(const std::string& text, DetectorSettings& s) {
    std::size_t from = 0;
    while (true) {
        const auto comma = text.find(',', from);
        const auto code = parse_decimal_in(text.substr(from, comma == std::string::npos ? comma : comma - from), 0, 255);
        if (!code) return "--no-answer-to needs command codes from 0 to 255, comma separated (36,40)";
        s.no_answer_to.insert(static_cast<std::uint8_t>(*code));
        if (comma == std::string::npos) return {};
        from = comma + 1;
    }
}

}  // namespace

// Built on the first call and kept, so the reference stays valid. A new option needs a row here
// and a branch in apply_detector_option; with the row alone it is recognised but ends as "unknown
// option". The indent in the help of --drop-answer matches print_help, which puts help text after
// 2 + 20 + 1 = 23 columns.
const std::vector<DetectorOption>& detector_options() {
    static const std::vector<DetectorOption> options = {
        {"--no-events", "", "send no event frames"},
        {"--incompatible", "", "report version 24.3.13.2.130.162 (a detector of another kind)"},
        {"--silent", "", "ignore every command: no answers, no start or stop"},
        {"--no-answer-to", "CODES", "ignore the commands of these codes (e.g. 36,40: the parameter reads)"},
        {"--bad-crc", "", "corrupt the check value of every answer, sample and event"},
        {"--refuse-e1", "", "acknowledge parameter writes with status 0xE1 (verification error)"},
        {"--refuse-e5", "", "acknowledge parameter writes with status 0xE5 (flash error)"},
        {"--seed", "N", "seed of the waveforms and the traffic (default 1)"},
        {"--loop-count", "CH=N", "loop CH (1 to 8) reports count N (0 to 65535; 0: no oscillation)"},
        {"--loop-jitter", "PCT", "vary each non-zero loop count by up to PCT % (0 to 50) on every query"},
        {"--drop-answer", "CODE=N",
         "the first N requests of code CODE (0 to 255) get no answer; each is\n"
         "                       still acted on, as if its answer were lost on the line"},
    };
    return options;
}

bool is_detector_option(const std::string& name) {
    const auto& o = detector_options();
    return std::any_of(o.begin(), o.end(), [&](const DetectorOption& d) { return name == d.name; });
}

// False for a flag and for an unknown name alike, so a caller that must tell them apart also asks
// is_detector_option.
bool detector_option_takes_value(const std::string& name) {
    for (const DetectorOption& d : detector_options())
        if (name == d.name) return *d.value != '\0';
    return false;
}

// Options that set a single field may be repeated and the last one wins: --refuse-e1 followed by
// --refuse-e5 leaves flash_error. On an error in a number, the field keeps its earlier value.
std::string apply_detector_option(const std::string& name, const std::string& value, DetectorSettings& s) {
    if (name == "--no-events") s.events = false;
    else if (name == "--incompatible") s.incompatible = true;
    else if (name == "--silent") s.silent = true;
    else if (name == "--bad-crc") s.bad_crc = true;
    else if (name == "--refuse-e1") s.write_ack = WriteAck::verify_error;
    else if (name == "--refuse-e5") s.write_ack = WriteAck::flash_error;
    else if (name == "--no-answer-to") return no_answer_to(value, s);
    else if (name == "--loop-count") return loop_count(value, s);
    else if (name == "--drop-answer") return drop_answer(value, s);
    else if (name == "--seed") {
        // The upper bound is 2^32 - 1, so the cast to a 32-bit unsigned loses nothing.
        const auto v = parse_decimal_in(value, 0, 4294967295);
        if (!v) return "--seed needs a whole number from 0 to 4294967295";
        s.seed = static_cast<unsigned>(*v);
    } else if (name == "--loop-jitter") {
        const auto pct = parse_number_in(value, 0, 50);
        if (!pct) return "--loop-jitter needs a percentage from 0 to 50";
        s.loop_jitter_pct = *pct;
    } else {
        return "unknown option " + name;
    }
    return {};
}

DetectorSettings detector_settings(const std::vector<std::string>& args, std::string& error) {
    DetectorSettings s;
    // The loop runs only while `error` is empty, so a message left from an earlier call would skip
    // every argument.
    error.clear();
    for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
        const std::string& a = args[i];
        if (!is_detector_option(a)) {
            error = "unknown option " + a;
        } else if (!detector_option_takes_value(a)) {
            error = apply_detector_option(a, {}, s);
        } else if (i + 1 >= args.size()) {
            error = a + " needs a value";
        } else {
            // Takes the next argument as the value whatever it looks like: "--seed" followed by
            // "--silent" is a bad seed, not two options. The increment also keeps the loop from
            // reading the value as an option.
            error = apply_detector_option(a, args[++i], s);
        }
    }
    // After an error this holds what was applied before it, so the caller has to look at `error`
    // first.
    return s;
}
