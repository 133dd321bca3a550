/*
 * Checks which texts pass as a port name: serial names, device paths outside Windows, and network
 * addresses that need both host and port.
 */
#include <gtest/gtest.h>

#include "link/port_name.h"

TEST(PortName, OnlyNamesAfterComPass) {
    struct Case {
        const char* name;
        bool accepted;
    };
    // The plain names follow text order with case ignored: "com" equals "COM" and fails, while "D"
    // sorts after it and passes.
    const Case cases[] = {
        {"", false},          {"COM", false},       {"com", false},       {"Com", false},
        {"ABC", false},       {"CO", false},        {"C", false},         {"1", false},
        {"COM1", true},       {"com7", true},       {"COM12", true},      {"ttyUSB0", true},
        {"cOm3", true},       {"D", true},
#ifndef _WIN32
        {"/dev/ttyUSB0", true}, {"/dev/pts/3", true}, {"/", true},
#endif
        // Network ports on every platform; a malformed one is not a port name.
        {"rfc2217://10.0.0.7:4001", true}, {"tcp://cabinet-12:2000", true},
        {"tcp://cabinet-12", false}, {"rfc2217://:4001", false},
    };
    for (const Case& c : cases) EXPECT_EQ(port_name_acceptable(QString::fromLatin1(c.name)), c.accepted) << c.name;
}
