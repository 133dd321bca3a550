// The values of loopctl's options, read with their ranges: a value that is
// not a number, not finite or out of range is a usage error (status 2),
// never a cast of whatever the text happened to convert to. Each gives the
// value, or nothing with `error` set to what the value must be ("must be
// ..."); the command line puts the option's name in front.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// --baud: one of the detector's rates (link/baud_rates.h).
std::optional<int> baud_option(const std::string& text, std::string& error);
// --seconds: above 0 and at most kMaxSeconds, so that the time in
// milliseconds fits the event loop's timers.
std::optional<double> seconds_option(const std::string& text, std::string& error);
// --speed of a replay: kMinSpeed to kMaxSpeed, so that every recorded time
// divided by it stays a time.
std::optional<double> speed_option(const std::string& text, std::string& error);
// --jobs: a whole number from 1 to kMaxJobs in decimal digits, nothing else
// (what the open-file limit allows is looked at once the ports are known).
std::optional<int> jobs_option(const std::string& text, std::string& error);
// --connect-timeout: seconds, kMinConnectTimeout to kMaxConnectTimeout; in
// milliseconds.
std::optional<int> connect_timeout_option(const std::string& text, std::string& error);
// --answer-timeout: seconds, AnswerTiming::kFixedMinMs to kFixedMaxMs; in
// milliseconds.
std::optional<int> answer_timeout_option(const std::string& text, std::string& error);
// --mask: a channel mask 0 to 0xFF, in decimal, hexadecimal (0x) or octal (0).
std::optional<std::uint8_t> mask_option(const std::string& text, std::string& error);
// --y-scale: 0.2, 0.4, 0.6, 0.8 or 1, as the window's Y-scale items name them.
std::optional<std::string> y_scale_option(const std::string& text, std::string& error);

// The rates as --help and the error name them: "4800, 9600, ... or 115200"
// (`last_word` "or"), or all joined by ", ".
std::string baud_list(const char* last_word = nullptr);

inline constexpr double kMaxSeconds = 1000000;  // about 11.5 days
inline constexpr double kMinSpeed = 0.001;
inline constexpr double kMaxSpeed = 1000;
inline constexpr int kMaxJobs = 1000000;
inline constexpr double kMinConnectTimeout = 0.1;
inline constexpr double kMaxConnectTimeout = 600;
