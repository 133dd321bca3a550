/*
 * Splits a network port name into scheme, host and port, or gives nothing as soon as one part
 * fails its check. The scheme prefix is cut off first; a leading bracket then sends the host to
 * the IPv6 check, and otherwise it goes to the host name check, which passes all-digit names on to
 * the IPv4 one. The checks look only at the text, so an accepted host may still not resolve.
 */
#include "link/net_port_name.h"

#include <cctype>

namespace {

// Only `s` is folded to lower case, so `prefix` must be given in lower case.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool valid_ipv4(std::string_view s) {
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        unsigned value = 0;
        while (i < s.size() && is_digit(s[i]) && i - start < 3) value = value * 10 + unsigned(s[i++] - '0');
        if (i == start || value > 255) return false;
        // "01" is octal to some resolvers and decimal to others: refused.
        if (i - start > 1 && s[start] == '0') return false;
        ++parts;
        if (i == s.size()) break;
        // A fourth digit in a part stops here as well, since the loop above takes three at most; a
        // trailing dot fails on the next round, which finds no digit.
        if (s[i] != '.' || parts == 4) return false;
        ++i;
    }
    return parts == 4;
}

bool valid_ipv6(std::string_view s) {
    // Groups of 1-4 hex digits split by ':', at most one "::" standing for
    // the groups left out, and optionally an IPv4 address as the last 32 bits.
    if (s.empty() || s.size() > 45) return false;
    int groups = 0;
    bool gap = false;
    std::size_t i = 0;
    if (s.substr(0, 2) == "::") {
        gap = true;
        i = 2;
        if (i == s.size()) return true;
    } else if (s[0] == ':') {
        return false;
    }
    while (i < s.size()) {
        const std::size_t start = i;
        while (i < s.size() && is_hex(s[i]) && i - start < 5) ++i;
        if (i < s.size() && s[i] == '.') {
            // The embedded IPv4 address ends the address.
            if (!valid_ipv4(s.substr(start))) return false;
            groups += 2;
            i = s.size();
            break;
        }
        // Up to five digits are read above so that a group that is too long shows up here as a
        // length of 5.
        const std::size_t len = i - start;
        if (len == 0 || len > 4) return false;
        ++groups;
        if (i == s.size()) break;
        if (s[i] != ':') return false;
        ++i;
        if (i < s.size() && s[i] == ':') {
            if (gap) return false;
            gap = true;
            ++i;
            if (i == s.size()) break;
        } else if (i == s.size()) {
            return false;  // a single trailing ':'
        }
    }
    // A gap must stand for at least one group, so seven written groups are the most beside it.
    return gap ? groups <= 7 : groups == 8;
}

bool valid_host_name(std::string_view s) {
    if (s.empty() || s.size() > 253) return false;
    bool all_numeric = true;
    std::size_t label = 0;
    // Runs one past the end so that the last label is checked like the others.
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '.') {
            if (label == 0 || label > 63) return false;
            // The label is not empty here, so both indexes fall inside it.
            if (s[i - 1] == '-' || s[i - label] == '-') return false;
            label = 0;
            continue;
        }
        if (!is_alnum(s[i]) && s[i] != '-') return false;
        if (!is_digit(s[i])) all_numeric = false;
        ++label;
    }
    // Digits and dots only: an address, which must be a real one.
    return !all_numeric || valid_ipv4(s);
}

}  // namespace

std::optional<NetPortName> parse_net_port(std::string_view name) {
    NetPortName out;
    std::string_view rest;
    if (starts_with_nocase(name, "rfc2217://")) {
        out.scheme = NetScheme::rfc2217;
        rest = name.substr(10);
    } else if (starts_with_nocase(name, "tcp://")) {
        out.scheme = NetScheme::tcp;
        rest = name.substr(6);
    } else {
        return std::nullopt;
    }

    std::string_view host;
    std::size_t colon = 0;
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = rest.substr(1, close - 1);
        if (!valid_ipv6(host)) return std::nullopt;
        colon = close + 1;
        if (colon >= rest.size() || rest[colon] != ':') return std::nullopt;
    } else {
        // An IPv6 address without brackets fails below: splitting at the last colon leaves others
        // in the host, where none is allowed.
        colon = rest.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = rest.substr(0, colon);
        if (!valid_host_name(host)) return std::nullopt;
    }

    const std::string_view port = rest.substr(colon + 1);
    // Five digits keep the value at 99999 or less, so it cannot overflow before the range check;
    // "00080" passes as 80.
    if (port.empty() || port.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : port) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + unsigned(c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;

    out.host = std::string(host);
    out.port = static_cast<std::uint16_t>(value);
    out.where = std::string(rest);
    return out;
}
