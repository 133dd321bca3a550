// The telnet receive path of the network port on arbitrary bytes from a
// server: the data it passes on and the answers it sends.
//
// Input: one configuration byte (bits 0-5: the piece size the bytes are fed
// in, 1 to 64; bits 6-7 pick the baud rate set at start), then the bytes the
// server sends.
//
// Checks: the data equals a reference decode of the whole input at once, so
// that no piece boundary changes it; every call takes what it says; the
// answers are whole telnet commands, only ever about the options offered or
// asked for, and bounded by the input; the buffers hold.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "link/telnet_codec.h"

namespace {

using T = TelnetCodec;

// The serial data in `in`, decoded in one pass over all of it.
std::vector<std::uint8_t> reference_data(const std::uint8_t* in, std::size_t n) {
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    auto command = [&](std::size_t at) -> std::size_t {  // at: the byte after IAC; returns the next index
        if (at >= n) return n;
        const std::uint8_t c = in[at];
        if (c == T::kIac) {
            out.push_back(T::kIac);
            return at + 1;
        }
        if (c >= T::kWill) return at + 2;
        return at + 1;
    };
    while (i < n) {
        if (in[i] != T::kIac) {
            out.push_back(in[i++]);
            continue;
        }
        if (i + 1 < n && in[i + 1] == T::kSb) {
            // Up to IAC SE; an IAC with anything but IAC or SE ends it and
            // counts as a command of its own.
            std::size_t j = i + 2;
            for (;;) {
                if (j >= n) return out;
                if (in[j] != T::kIac) {
                    ++j;
                    continue;
                }
                if (j + 1 >= n) return out;
                if (in[j + 1] == T::kIac) {
                    j += 2;
                    continue;
                }
                if (in[j + 1] == T::kSe) {
                    i = j + 2;
                    break;
                }
                // Read again as an IAC outside: it may open another.
                i = j;
                break;
            }
            continue;
        }
        i = command(i + 1);
    }
    return out;
}

// Whole commands only: IAC verb option, or a COM-PORT-OPTION subnegotiation
// of ours; options answered are binary, the COM-PORT-OPTION, or refusals.
void check_replies(const std::vector<std::uint8_t>& r) {
    std::size_t i = 0;
    while (i < r.size()) {
        FUZZ_CHECK(r[i] == T::kIac && i + 2 < r.size());
        const std::uint8_t verb = r[i + 1];
        if (verb == T::kSb) {
            FUZZ_CHECK(r[i + 2] == T::kComPort);
            std::size_t j = i + 3;
            while (j + 1 < r.size() && !(r[j] == T::kIac && r[j + 1] == T::kSe)) j += r[j] == T::kIac ? 2 : 1;
            FUZZ_CHECK(j + 1 < r.size());
            FUZZ_CHECK(r[i + 3] >= T::kSetBaudrate && r[i + 3] <= T::kSetControl);
            i = j + 2;
            continue;
        }
        FUZZ_CHECK(verb >= T::kWill);
        const std::uint8_t opt = r[i + 2];
        // Agreeing is only ever to binary or the COM-PORT-OPTION (WILL) /
        // binary (DO); every other option is refused.
        if (verb == T::kWill) FUZZ_CHECK(opt == T::kBinary || opt == T::kComPort);
        if (verb == T::kDo) FUZZ_CHECK(opt == T::kBinary);
        i += 3;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t piece = (data[0] & 0x3F) % T::kMaxInput + 1;
    static const std::uint32_t bauds[4] = {115200, 9600, 0x0001FF00, 0xFFFFFFFF};
    const std::uint8_t* in = data + 1;
    const std::size_t n = size - 1;

    TelnetCodec c;
    c.start(bauds[data[0] >> 6]);
    std::vector<std::uint8_t> replies(c.reply(), c.reply() + c.reply_size());
    c.clear_reply();
    const std::size_t opening = replies.size();

    std::vector<std::uint8_t> got;
    std::size_t pos = 0;
    while (pos < n) {
        std::uint8_t out[T::kMaxInput];
        std::size_t len = 99999;
        const std::size_t want = n - pos < piece ? n - pos : piece;
        const std::size_t used = c.receive(in + pos, want, out, len);
        FUZZ_CHECK(used == want);
        FUZZ_CHECK(len <= used);
        FUZZ_CHECK(c.reply_size() <= T::kReplyCapacity);
        got.insert(got.end(), out, out + len);
        replies.insert(replies.end(), c.reply(), c.reply() + c.reply_size());
        c.clear_reply();
        pos += used;
    }
    FUZZ_CHECK(got == reference_data(in, n));
    // Only a subnegotiation longer than any real one is told as runaway.
    FUZZ_CHECK(!c.runaway_subnegotiation() || n > T::kSubnegRunaway);
    check_replies(replies);
    // The line settings, once per acceptance, are the most a few input
    // bytes can cause.
    FUZZ_CHECK(replies.size() - opening <= 16 * n);
    return 0;
}
