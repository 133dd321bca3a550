/*
 * Turns the general parameter block into GeneralParams and back. general_from_answer and
 * pack_others_block use the same byte positions, so a setting moved in one must move in the other.
 * others_write_payload then adds the lead byte and check value through param_write_payload.
 */
#include "device/general_params.h"

#include "device/param_block.h"

namespace {

// A ratio byte of 40 is outside 5 to 15 and becomes 8, so the result fits its list.
int in_range_or_start(const ListRange& r, std::uint8_t b) { return r.contains(b) ? b : r.start; }

// Keeps the low 8 bits without a range check; 256 would become 0.
std::uint8_t byte_of(int v) { return static_cast<std::uint8_t>(v); }

}  // namespace

GeneralParams general_from_answer(const std::uint8_t* b) {
    GeneralParams p;
    p.speeding = b[2] != 0;
    p.contact_nc = b[4] != 0;
    p.output_delay = in_range_or_start(kOutputDelayRange, b[6]);
    p.rs485 = b[7] != 0;
    p.offset = in_range_or_start(kOffsetRange, b[8]);
    p.dual_loops = b[11] != 0;
    p.pulse_width = in_range_or_start(kPulseWidthRange, b[14]);
    p.combinational = b[16] != 0;
    p.leave_interval = in_range_or_start(kLeaveIntervalRange, b[17]);
    p.range = in_range_or_start(kRangeRange, b[18]);
    p.amplitude = in_range_or_start(kAmplitudeRange, b[19]);
    p.ratio = in_range_or_start(kRatioRange, b[20]);
    return p;
}

std::array<std::uint8_t, kGeneralBlockBytes> pack_others_block(const GeneralParams& p) {
    // Bytes 21 to 31 are not set below and stay 0.
    std::array<std::uint8_t, kGeneralBlockBytes> b{};
    b[0] = 0x00;
    b[1] = 5;
    b[2] = p.speeding ? 1 : 0;
    b[3] = 0x00;
    b[4] = p.contact_nc ? 1 : 0;
    b[5] = 10;
    b[6] = byte_of(p.output_delay);
    b[7] = p.rs485 ? 1 : 0;
    b[8] = byte_of(p.offset);
    b[9] = 5;
    b[10] = 1;
    b[11] = p.dual_loops ? 1 : 0;
    b[12] = 16;
    b[13] = 10;
    b[14] = byte_of(p.pulse_width);
    b[15] = 0x00;
    b[16] = p.combinational ? 1 : 0;
    b[17] = byte_of(p.leave_interval);
    b[18] = byte_of(p.range);
    b[19] = byte_of(p.amplitude);
    b[20] = byte_of(p.ratio);
    return b;
}

std::array<std::uint8_t, kGeneralWritePayload> others_write_payload(const GeneralParams& p) {
    return param_write_payload(pack_others_block(p));
}
