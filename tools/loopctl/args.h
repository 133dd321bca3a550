// loopctl's numeric options, read with their ranges: a value that is not a
// number, not finite or out of range is a usage error (status 2) with a
// message, never a cast of whatever the text happened to convert to.
#pragma once

#include <optional>
#include <string>

// Each gives the value, or empty with `error` set to the message.
// --baud: one of the detector's rates.
std::optional<int> baud_option(const std::string& text, std::string& error);
// --seconds: above 0 and at most kMaxSeconds, so that the time in
// milliseconds fits the event loop's timers.
std::optional<double> seconds_option(const std::string& text, std::string& error);
// --speed of a replay: kMinSpeed to kMaxSpeed, so that every recorded time
// divided by it stays a time.
std::optional<double> speed_option(const std::string& text, std::string& error);

inline constexpr double kMaxSeconds = 1000000;  // about 11.5 days
inline constexpr double kMinSpeed = 0.001;
inline constexpr double kMaxSpeed = 1000;
