// Port names that reach a detector over the network through a serial device
// server: "rfc2217://HOST:PORT" (telnet with the COM-PORT-OPTION, so the
// client sets the line) and "tcp://HOST:PORT" (raw TCP: bytes as they are,
// the line set up on the server).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class NetScheme { rfc2217, tcp };

struct NetPortName {
    NetScheme scheme = NetScheme::tcp;
    // As written, without the brackets of an IPv6 address.
    std::string host;
    std::uint16_t port = 0;
    // "HOST:PORT" as the user wrote it (brackets kept): the prefix of the
    // messages about this port.
    std::string where;
};

// The parts of a network port name, or nothing when `name` is not one.
// HOST is a host name (letters, digits and hyphens in dot-separated labels),
// an IPv4 address in dotted decimal, or an IPv6 address in brackets; PORT is
// decimal, 1 to 65535. The scheme is read regardless of case. Anything more
// (a path, a user, a missing or empty part, spaces) is refused.
std::optional<NetPortName> parse_net_port(std::string_view name);
