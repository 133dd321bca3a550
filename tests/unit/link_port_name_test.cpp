#include <gtest/gtest.h>

#include "link/port_name.h"

TEST(PortName, OnlyNamesAfterComPass) {
    struct Case {
        const char* name;
        bool accepted;
    };
    const Case cases[] = {
        {"", false},          {"COM", false},       {"com", false},       {"Com", false},
        {"ABC", false},       {"CO", false},        {"C", false},         {"1", false},
        {"COM1", true},       {"com7", true},       {"COM12", true},      {"ttyUSB0", true},
        {"cOm3", true},       {"D", true},
#ifndef _WIN32
        {"/dev/ttyUSB0", true}, {"/dev/pts/3", true}, {"/", true},
#endif
    };
    for (const Case& c : cases) EXPECT_EQ(port_name_acceptable(QString::fromLatin1(c.name)), c.accepted) << c.name;
}
