/*
 * Checks parse_net_port from both sides: a table of names it must split into scheme, host and
 * port, and a list of strings for which it must give an empty result. The tests share no state, so
 * a new rule needs only a row in one of the tables.
 */
#include <gtest/gtest.h>

#include "link/net_port_name.h"

// The rows sit at the edges of the rules: ports 1 and 65535, a scheme in capitals, a host name
// that starts with a digit, and IPv6 hosts, which lose their brackets in host.
TEST(NetPortName, AcceptsHostNamesAddressesAndPorts) {
    struct Case {
        const char* name;
        NetScheme scheme;
        const char* host;
        unsigned port;
    };
    const Case cases[] = {
        {"rfc2217://192.168.1.20:4001", NetScheme::rfc2217, "192.168.1.20", 4001},
        {"tcp://cabinet-12.corridor.example:2000", NetScheme::tcp, "cabinet-12.corridor.example", 2000},
        {"RFC2217://localhost:1", NetScheme::rfc2217, "localhost", 1},
        {"tcp://[::1]:65535", NetScheme::tcp, "::1", 65535},
        {"tcp://[fe80::1:2]:23", NetScheme::tcp, "fe80::1:2", 23},
        {"tcp://[2001:db8:0:0:0:0:0:1]:23", NetScheme::tcp, "2001:db8:0:0:0:0:0:1", 23},
        {"tcp://[::ffff:10.0.0.1]:23", NetScheme::tcp, "::ffff:10.0.0.1", 23},
        {"tcp://0.0.0.0:7", NetScheme::tcp, "0.0.0.0", 7},
        {"tcp://1host:7", NetScheme::tcp, "1host", 7},
    };
    for (const Case& c : cases) {
        const auto p = parse_net_port(c.name);
        // ASSERT, not EXPECT, because the lines below dereference p, which is undefined on an
        // empty result.
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p->scheme, c.scheme) << c.name;
        EXPECT_EQ(p->host, c.host) << c.name;
        EXPECT_EQ(p->port, c.port) << c.name;
    }
    // Messages name the server as written, brackets kept.
    EXPECT_EQ(parse_net_port("tcp://[::1]:2000")->where, "[::1]:2000");
}

TEST(NetPortName, RefusesEverythingElse) {
    const char* const bad[] = {
        "", "/dev/ttyUSB0", "COM3", "tcp:/host:1", "udp://host:1", "telnet://host:23", "rfc2217://",
        "tcp://host", "tcp://host:", "tcp://:80", "tcp://host:0", "tcp://host:65536", "tcp://host:99999",
        "tcp://host:-1", "tcp://host:+80", "tcp://host:8o", "tcp://host:80/", "tcp://host:80/path",
        "tcp://user@host:80", "tcp://ho st:80", " tcp://host:80", "tcp://host:80 ", "tcp://-host:80",
        "tcp://host-:80", "tcp://a..b:80", "tcp://.host:80", "tcp://host.:80", "tcp://ho_st:80",
        "tcp://256.1.1.1:80", "tcp://1.2.3:80", "tcp://1.2.3.4.5:80", "tcp://01.2.3.4:80",
        "tcp://::1:80", "tcp://[::1]80", "tcp://[::1]", "tcp://[::1:80", "tcp://[]:80", "tcp://[host]:80",
        "tcp://[1:2:3:4:5:6:7:8:9]:80", "tcp://[1:2:3:4:5:6:7]:80", "tcp://[1::2::3]:80", "tcp://[12345::]:80",
        "tcp://[:1]:80", "tcp://[1:]:80", "tcp://[::1.2.3.256]:80",
        "tcp://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa:80",  // a 64-character label
    };
    for (const char* name : bad) EXPECT_FALSE(parse_net_port(name)) << name;
}
