/*
 * Checks which detector versions are served, how an acknowledgement maps to a slot and a reply,
 * and how polling a slot ends. A slot is armed first and then visited repeatedly; a visit reports
 * it as waiting, completed, timed out or idle. The reply value links the two halves: ack_effect
 * turns status 0x00 into 1 and passes 0xE1 and 0xE5 on for the write slots, and a visit decides by
 * that value whether the slot is done.
 */
#include <gtest/gtest.h>

#include "device/transactions.h"

namespace {

TEST(VersionCheck, AcceptsOnlyTheServedDetector) {
    const DeviceVersion good{24, 5, 13, 2, 130, 162};
    struct Case {
        int byte;
        std::uint8_t value;
        bool ok;
    };
    // Each row changes one byte of the good version. Byte 2 passes in three bands, 0 to 3, 13 to
    // 15 and 26 to 28, with rows on both sides of the inner edges.
    const Case cases[] = {
        {0, 25, true},  {0, 23, false},  {1, 4, true},   {1, 3, false},  // 24.3 is too old, 24.4 is not
        {2, 0, true},   {2, 3, true},    {2, 4, false},  {2, 12, false}, {2, 13, true},
        {2, 15, true},  {2, 16, false},  {2, 25, false}, {2, 26, true},  {2, 28, true},
        {2, 29, false}, {3, 1, false},   {3, 3, false},  {4, 127, false}, {4, 128, true},
        {4, 255, true}, {5, 161, false}, {5, 163, false},
    };
    EXPECT_TRUE(version_is_compatible(good));
    for (const Case& c : cases) {
        DeviceVersion v = good;
        v[static_cast<std::size_t>(c.byte)] = c.value;
        EXPECT_EQ(version_is_compatible(v), c.ok) << "byte " << c.byte << " = " << int(c.value);
    }
    // An old major version with a high minor does not pass.
    EXPECT_FALSE(version_is_compatible({23, 200, 13, 2, 130, 162}));
}

TEST(SlotPoll, TimesOutOnTheTwentiethCount) {
    CmdStateTable t{};
    cmd_state_arm(t, slot_version);
    for (int i = 1; i < kTimeoutTicks; ++i)
        ASSERT_EQ(cmd_state_visit(t, slot_version).outcome, SlotOutcome::waiting) << i;
    EXPECT_EQ(cmd_state_visit(t, slot_version).outcome, SlotOutcome::timed_out);
    // A timeout also disarms the slot, so it is reported once and the next visit finds the slot
    // idle.
    EXPECT_EQ(t[slot_version].pending, 0);
    EXPECT_EQ(cmd_state_visit(t, slot_version).outcome, SlotOutcome::idle);
}

TEST(SlotPoll, ReplyRecordedBeforeTheTwentiethCountStillCompletes) {
    CmdStateTable t{};
    cmd_state_arm(t, slot_get_loop_info);
    for (int i = 1; i < kTimeoutTicks; ++i) cmd_state_visit(t, slot_get_loop_info);
    t[slot_get_loop_info].reply = 1;
    // Without the reply this visit would time out, so the reply has to be looked at before the
    // count.
    const SlotVisit v = cmd_state_visit(t, slot_get_loop_info);
    EXPECT_EQ(v.outcome, SlotOutcome::completed);
    EXPECT_EQ(v.reply, 1);
    EXPECT_EQ(t[slot_get_loop_info].pending, 0);
}

TEST(SlotPoll, ErrorStatusesCompleteOnlyTheWriteSlots) {
    struct Case {
        int slot;
        std::int32_t reply;
        SlotOutcome outcome;
    };
    // The same error status that finishes a write leaves a read or wave slot waiting until it
    // times out. A reply of 2 does not complete even a write slot.
    const Case cases[] = {
        {slot_set_dual_loop_param, 0xE1, SlotOutcome::completed},
        {slot_set_others_param, 0xE5, SlotOutcome::completed},
        {slot_get_dual_loop_param, 0xE1, SlotOutcome::waiting},
        {slot_wave_start, 0xE5, SlotOutcome::waiting},
        {slot_set_dual_loop_param, 2, SlotOutcome::waiting},
    };
    for (const Case& c : cases) {
        CmdStateTable t{};
        cmd_state_arm(t, c.slot);
        t[static_cast<std::size_t>(c.slot)].reply = c.reply;
        EXPECT_EQ(cmd_state_visit(t, c.slot).outcome, c.outcome) << c.slot << " " << c.reply;
    }
}

TEST(Acknowledgement, MapsCodeAndStatusToSlotAndReply) {
    struct Case {
        std::uint8_t code, status;
        int slot;
        std::int32_t reply;
    };
    // Slot -1 marks an acknowledgement that no slot takes. Codes 80 and 81 give it for the error
    // statuses tested, and code 36 gives it even with status 0x00.
    const Case cases[] = {
        {37, 0x00, slot_set_dual_loop_param, 1}, {37, 0xE1, slot_set_dual_loop_param, 0xE1},
        {37, 0xE5, slot_set_dual_loop_param, 0xE5}, {41, 0x00, slot_set_others_param, 1},
        {41, 0xE1, slot_set_others_param, 0xE1}, {41, 0xE5, slot_set_others_param, 0xE5},
        {80, 0x00, slot_wave_start, 1},          {81, 0x00, slot_wave_stop, 1},
        {80, 0xE1, -1, 0},                       {81, 0xE5, -1, 0},
        {37, 0x01, -1, 0},                       {36, 0x00, -1, 0},
        {17, 0x00, -1, 0},
    };
    for (const Case& c : cases) {
        const AckEffect e = ack_effect(c.code, c.status);
        EXPECT_EQ(e.slot, c.slot) << int(c.code) << "/" << int(c.status);
        EXPECT_EQ(e.reply, c.reply) << int(c.code) << "/" << int(c.status);
    }
}

}  // namespace
