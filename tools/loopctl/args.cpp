/*
 * Turns the text of each option into a checked value. The functions share no state and follow one
 * pattern: a good value returns at once and leaves `error` as it was, anything else falls through
 * to set `error` and return nothing. Most messages spell their limits out by hand, so a changed
 * constant needs its message changed too.
 */
#include "tools/loopctl/args.h"

#include <QString>
#include <cmath>

#include "link/baud_rates.h"
#include "session/answer_timing.h"
#include "text/numbers.h"

std::string baud_list(const char* last_word) {
    std::string s;
    for (std::size_t i = 0; i < kBaudRates.size(); ++i) {
        // The last word takes the place of the final comma; the first rate gets no separator.
        if (i > 0) s += last_word && i + 1 == kBaudRates.size() ? std::string(" ") + last_word + " " : ", ";
        s += std::to_string(kBaudRates[i]);
    }
    return s;
}

std::optional<int> baud_option(const std::string& text, std::string& error) {
    // Taking the last rate as the upper limit relies on the table ending with its largest one.
    if (const auto v = parse_decimal_in(text, 0, kBaudRates.back()))
        for (const int rate : kBaudRates)
            if (*v == rate) return rate;
    error = "must be one of " + baud_list();
    return std::nullopt;
}

std::optional<double> seconds_option(const std::string& text, std::string& error) {
    // The smallest double above 0, so that the lower limit shuts out 0 itself.
    if (const auto v = parse_number_in(text, std::nextafter(0.0, 1.0), kMaxSeconds)) return v;
    error = "must be a number above 0, at most 1000000";
    return std::nullopt;
}

std::optional<double> speed_option(const std::string& text, std::string& error) {
    if (const auto v = parse_number_in(text, kMinSpeed, kMaxSpeed)) return v;
    error = "must be a number from 0.001 to 1000";
    return std::nullopt;
}

std::optional<int> jobs_option(const std::string& text, std::string& error) {
    int v = 0;
    // Seven digits at most keep `v * 10` far from overflowing an int; "0000001" still reads as 1.
    bool ok = !text.empty() && text.size() <= 7;
    for (const char c : text) {
        ok = ok && c >= '0' && c <= '9';
        if (ok) v = v * 10 + (c - '0');
    }
    if (ok && v >= 1 && v <= kMaxJobs) return v;
    error = "must be a whole number from 1 to " + std::to_string(kMaxJobs);
    return std::nullopt;
}

std::optional<int> connect_timeout_option(const std::string& text, std::string& error) {
    if (const auto v = parse_number_in(text, kMinConnectTimeout, kMaxConnectTimeout))
        return static_cast<int>(std::lround(*v * 1000));
    error = "must be a number of seconds from 0.1 to 600";
    return std::nullopt;
}

std::optional<int> answer_timeout_option(const std::string& text, std::string& error) {
    if (const auto v = parse_number_in(text, AnswerTiming::kFixedMinMs / 1000.0, AnswerTiming::kFixedMaxMs / 1000.0))
        return static_cast<int>(std::lround(*v * 1000));
    error = "must be a number of seconds from 1 to 120";
    return std::nullopt;
}

std::optional<std::uint8_t> mask_option(const std::string& text, std::string& error) {
    bool ok = false;
    // Base 0 goes by the prefix: "0x1F" is 31, "017" is 15.
    const uint v = QString::fromStdString(text).toUInt(&ok, 0);
    // Checked before the cast, which would turn 256 into 0.
    if (ok && v <= 0xFF) return static_cast<std::uint8_t>(v);
    error = "must be a channel mask 0 to 0xFF";
    return std::nullopt;
}

std::optional<std::string> y_scale_option(const std::string& text, std::string& error) {
    // Compared as text, so "1.0" and "0.20" are refused.
    for (const char* item : {"0.2", "0.4", "0.6", "0.8", "1"})
        if (text == item) return text;
    error = "must be 0.2, 0.4, 0.6, 0.8 or 1";
    return std::nullopt;
}
