#include <gtest/gtest.h>

#include "link/frame_codec.h"

TEST(FrameCrc16, KnownValues) {
    EXPECT_EQ(frame_crc16(nullptr, 0), 0x0000);
    const std::uint8_t one[] = {0x01};
    EXPECT_EQ(frame_crc16(one, 1), 0x897E);
}
