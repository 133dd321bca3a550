#include "tools/loopctl/args.h"

#include <cmath>

#include "text/numbers.h"

std::optional<int> baud_option(const std::string& text, std::string& error) {
    if (const auto v = parse_decimal_in(text, 0, 115200))
        for (const int rate : {4800, 9600, 19200, 38400, 57600, 115200})
            if (*v == rate) return rate;
    error = "--baud must be one of 4800, 9600, 19200, 38400, 57600, 115200";
    return std::nullopt;
}

std::optional<double> seconds_option(const std::string& text, std::string& error) {
    if (const auto v = parse_number_in(text, std::nextafter(0.0, 1.0), kMaxSeconds)) return v;
    error = "--seconds must be a number above 0, at most 1000000";
    return std::nullopt;
}

std::optional<double> speed_option(const std::string& text, std::string& error) {
    if (const auto v = parse_number_in(text, kMinSpeed, kMaxSpeed)) return v;
    error = "--speed must be a number from 0.001 to 1000";
    return std::nullopt;
}
