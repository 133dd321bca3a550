// Sample frames into the sample store: decoding, the bad-frame rule, the
// history wrap with its autosave snapshot, the save-now list and records.
#include <gtest/gtest.h>

#include <vector>

#include "link/frame_codec.h"
#include "wave/sample_store.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Wire frame from the 13 bytes at positions 1 to 13 (type .. low byte of
// channel 8), with their check value, escaped.
Bytes wire(const Bytes& body13, bool bad_crc = false) {
    Bytes body = body13;
    std::uint16_t crc = frame_crc16(body.data(), body.size());
    if (bad_crc) crc ^= 0x0101;
    body.push_back(static_cast<std::uint8_t>(crc >> 8));
    body.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    Bytes out{0x7E};
    for (std::uint8_t b : body) {
        if (b == 0x7D || b == 0x7E || b == 0x7F) {
            out.push_back(0x7D);
            out.push_back(static_cast<std::uint8_t>(b ^ 0x20));
        } else {
            out.push_back(b);
        }
    }
    out.push_back(0x7F);
    return out;
}

// Runs the bytes through the stream assembler; every completed sample frame
// goes to the store. Returns the number of wraps.
int feed(SampleStore& s, StreamAssembler& rx, const Bytes& bytes, bool autosave = false) {
    int wraps = 0;
    for (std::uint8_t b : bytes)
        if (stream_feed(rx, b) && stream_frame_kind(rx.buf[1]) == StreamFrameKind::sample)
            wraps += sample_frame_handle(s, rx, autosave) ? 1 : 0;
    return wraps;
}

Bytes sample(std::uint8_t mask, std::array<std::uint16_t, 8> v) {
    std::uint8_t out[kSampleWireMax];
    return Bytes(out, out + build_sample_frame(mask, v, out));
}

struct StoreTest : ::testing::Test {
    SampleStore s;
    StreamAssembler rx;
    std::string last() const { return record_string(s.wave_hist[static_cast<std::size_t>(s.wave_hist_count)]); }
};

TEST(StreamFrameKind, DispatchTable) {
    const struct {
        std::uint8_t type;
        StreamFrameKind kind;
    } cases[] = {
        {0x00, StreamFrameKind::other},  {0x11, StreamFrameKind::other},  {0x19, StreamFrameKind::other},
        {0x1A, StreamFrameKind::event},  {0x1B, StreamFrameKind::other},  {0xAC, StreamFrameKind::other},
        {0xAF, StreamFrameKind::other},  {0xB0, StreamFrameKind::quiet},  {0xB1, StreamFrameKind::quiet},
        {0xB2, StreamFrameKind::sample}, {0xB3, StreamFrameKind::other},  {0xF8, StreamFrameKind::other},
        {0xF9, StreamFrameKind::event},  {0xFA, StreamFrameKind::event},  {0xFB, StreamFrameKind::event},
        {0xFC, StreamFrameKind::event},  {0xFD, StreamFrameKind::event},  {0xFE, StreamFrameKind::other},
        {0xFF, StreamFrameKind::event},
    };
    for (const auto& c : cases) EXPECT_EQ(stream_frame_kind(c.type), c.kind) << int(c.type);
    // No type outside the table above is anything but "other".
    int events = 0, quiet = 0, samples = 0;
    for (int t = 0; t < 256; ++t) {
        switch (stream_frame_kind(static_cast<std::uint8_t>(t))) {
            case StreamFrameKind::event: ++events; break;
            case StreamFrameKind::quiet: ++quiet; break;
            case StreamFrameKind::sample: ++samples; break;
            case StreamFrameKind::other: break;
        }
    }
    EXPECT_EQ(events, 7);
    EXPECT_EQ(quiet, 2);
    EXPECT_EQ(samples, 1);
}

TEST_F(StoreTest, DecodingCases) {
    struct Case {
        const char* what;
        Bytes frame;
        const char* record;
    };
    // Each case follows the previous one: absent channels keep their values.
    const std::vector<Case> cases = {
        {"mask 0x03", wire({0xB2, 0x03, 0, 0x06, 0x00, 0xF2, 0, 0, 0x00, 0, 0, 0, 0}), "3&512&498&0&0&0&0&0&0"},
        {"mask 0 takes nothing", wire({0xB2, 0x00, 0, 0xFF, 0x11, 0x22, 0x33, 0x44, 0xFF, 1, 2, 3, 4}),
         "0&512&498&0&0&0&0&0&0"},
        {"mask 0x05: channels 1 and 3 only", wire({0xB2, 0x05, 0, 0x01, 0x00, 0x07, 0x09, 0x08, 0, 0, 0, 0, 0}),
         "5&256&498&9&0&0&0&0&0"},
        {"channel 8 = 1023", wire({0xB2, 0x80, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0xFF}), "128&256&498&9&0&0&0&0&1023"},
        {"escaped mask, values and check", wire({0xB2, 0x7E, 0, 0x00, 0x7F, 0x7D, 0x7E, 0, 0x00, 0x7F, 0x7D, 0x7E, 0}),
         "126&256&125&126&0&127&125&126&1023"},
        {"bad check repeats the last good sample", wire({0xB2, 0xFF, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1}, true),
         "126&256&125&126&0&127&125&126&1023"},
        {"short frame is bad", {0x7E, 0xB2, 0xFF, 0x00, 0x00, 0x05, 0x7F}, "126&256&125&126&0&127&125&126&1023"},
        {"all channels", wire({0xB2, 0xFF, 0, 0xE4, 1, 2, 3, 4, 0x1B, 5, 6, 7, 8}), "255&1&258&515&772&773&518&263&8"},
    };
    int n = 0;
    for (const Case& c : cases) {
        feed(s, rx, c.frame);
        ++n;
        EXPECT_EQ(s.wave_hist_count, n) << c.what;
        EXPECT_EQ(s.wave_save_count, n) << c.what;
        EXPECT_EQ(last(), c.record) << c.what;
        EXPECT_EQ(record_string(s.wave_save_list[static_cast<std::size_t>(n)]), c.record) << c.what;
    }
}

TEST(SampleDecode, FrameShorterThan17BytesIsBadWhateverFollows) {
    // A complete good frame in the buffer, judged with a shorter length: the
    // bytes past the end belong to no frame and must not make it good.
    std::uint8_t out[kSampleWireMax];
    build_sample_frame(0x01, {300}, out);
    StreamAssembler rx;
    for (std::size_t i = 0; i < 17; ++i) stream_feed(rx, out[i]);  // no escapes in this frame
    std::uint8_t mask = 0;
    std::array<std::int32_t, 9> v{};
    EXPECT_FALSE(sample_decode(rx.buf.data(), 15, mask, v));
    EXPECT_EQ(v[1], 0);
    EXPECT_TRUE(sample_decode(rx.buf.data(), 16, mask, v));
    EXPECT_EQ(v[1], 300);
}

TEST_F(StoreTest, EncoderRoundTripsThroughDecoder) {
    const std::array<std::uint16_t, 8> v = {0, 1023, 0x7E, 0x17D, 0x27F, 512, 1, 1000};
    feed(s, rx, sample(0xFF, v));
    for (std::size_t c = 0; c < 8; ++c) EXPECT_EQ(s.wave_value[c + 1], v[c]) << c;
    EXPECT_EQ(s.wave_mask, 0xFF);
}

TEST_F(StoreTest, WrapAtThe30001stFrame) {
    for (bool autosave : {false, true}) {
        SCOPED_TRACE(autosave ? "autosave on" : "autosave off");
        SampleStore st;
        StreamAssembler r;
        Bytes stream;
        for (int i = 1; i <= kHistWrap; ++i) {
            const auto b = sample(0x01, {static_cast<std::uint16_t>(i % 1024)});
            stream.insert(stream.end(), b.begin(), b.end());
        }
        EXPECT_EQ(feed(st, r, stream, autosave), 0);
        EXPECT_EQ(st.wave_hist_count, kHistWrap);
        EXPECT_FALSE(st.wave_autosave_req);
        const std::uint32_t gen = st.save_generation;

        EXPECT_EQ(feed(st, r, sample(0x01, {777}), autosave), 1);
        EXPECT_EQ(st.wave_hist_count, 0);
        EXPECT_EQ(st.wave_save_count, 1);
        EXPECT_NE(st.save_generation, gen);
        EXPECT_EQ(record_string(st.wave_hist[0]), "1&777&0&0&0&0&0&0&0");
        EXPECT_EQ(record_string(st.wave_save_list[1]), "1&777&0&0&0&0&0&0&0");
        EXPECT_EQ(st.wave_autosave_req, autosave);
        if (autosave) {
            EXPECT_EQ(st.wave_autosave_buf[1].v[0], 1);
            EXPECT_EQ(st.wave_autosave_buf[kHistWrap].v[0], kHistWrap % 1024);
        } else {
            EXPECT_EQ(st.wave_autosave_buf[kHistWrap].v[0], 0);
        }
        // The next frame goes to slot 1 of the history, 2 of the list.
        feed(st, r, sample(0x01, {5}), autosave);
        EXPECT_EQ(st.wave_hist_count, 1);
        EXPECT_EQ(st.wave_save_count, 2);
    }
}

TEST_F(StoreTest, DropSavedKeepsLaterRecordsUnlessEmptiedMeanwhile) {
    for (int i = 1; i <= 5; ++i) feed(s, rx, sample(0x01, {static_cast<std::uint16_t>(i)}));
    std::uint32_t gen = s.save_generation;
    // Three were written; two more arrived while the box was open.
    sample_store_drop_saved(s, 3, gen);
    ASSERT_EQ(s.wave_save_count, 2);
    EXPECT_EQ(s.wave_save_list[1].v[0], 4);
    EXPECT_EQ(s.wave_save_list[2].v[0], 5);
    EXPECT_EQ(s.wave_hist_count, 5);  // the history is not the list

    // A start between building the line and the drop: nothing to remove.
    gen = s.save_generation;
    sample_store_start(s);
    feed(s, rx, sample(0x01, {9}));
    sample_store_drop_saved(s, 2, gen);
    ASSERT_EQ(s.wave_save_count, 1);
    EXPECT_EQ(s.wave_save_list[1].v[0], 9);
}

TEST(SampleRecord, TextAndLine) {
    SampleRecord max;
    max.mask = 255;
    max.v.fill(1023);
    char buf[kRecordTextMax];
    EXPECT_EQ(record_text(max, buf), kRecordTextMax);
    EXPECT_EQ(std::string(buf, kRecordTextMax), "255&1023&1023&1023&1023&1023&1023&1023&1023");
    EXPECT_EQ(record_string(SampleRecord{}), "0&0&0&0&0&0&0&0&0");

    SampleRecord a{3, {512, 498}};
    std::vector<SampleRecord> recs = {a, max};
    std::string line;
    append_record_line(line, recs.data(), 2);
    EXPECT_EQ(line, "3&512&498&0&0&0&0&0&0 255&1023&1023&1023&1023&1023&1023&1023&1023 \r\n");
    line.clear();
    append_record_line(line, recs.data(), 0);
    EXPECT_EQ(line, "\r\n");
}

TEST(SampleStoreRobustness, GarbageAndFramesOfEveryLength) {
    SampleStore s;
    StreamAssembler rx;
    // Type byte B2 followed by 0..120 bytes of every value, with noise and
    // lone delimiters between frames, then one good sample. The frames with
    // at most kLongestKept bytes after the type complete, each a damaged
    // sample (too short, or a wrong check value) that repeats the previous
    // one; longer ones overflow the assembler and are dropped unseen.
    constexpr int kLongestKept = static_cast<int>(kStreamBufferSize) - 3;
    Bytes stream;
    std::uint32_t x = 12345;
    for (int len = 0; len <= 120; ++len) {
        stream.push_back(static_cast<std::uint8_t>(x >> 24));
        stream.push_back(0x7E);
        stream.push_back(0xB2);
        for (int i = 0; i < len; ++i) {
            x = x * 1103515245u + 12345u;
            std::uint8_t b = static_cast<std::uint8_t>(x >> 16);
            if (b == 0x7E || b == 0x7F) b = 0x7D;
            stream.push_back(b);
        }
        stream.push_back(0x7F);
    }
    feed(s, rx, stream);
    constexpr int kDamaged = kLongestKept + 1;  // lengths 0 .. kLongestKept
    EXPECT_EQ(s.samples_total, static_cast<std::uint64_t>(kDamaged));
    EXPECT_EQ(s.samples_bad, static_cast<std::uint64_t>(kDamaged));
    EXPECT_EQ(s.wave_hist_count, kDamaged);
    EXPECT_EQ(s.wave_save_count, kDamaged);
    // Nothing came before them: each repeats the empty sample.
    for (int i = 1; i <= kDamaged; ++i)
        ASSERT_EQ(record_string(s.wave_hist[static_cast<std::size_t>(i)]), "0&0&0&0&0&0&0&0&0") << i;

    // The store is whole afterwards: a good frame is taken as it is.
    feed(s, rx, sample(0x81, {5, 0, 0, 0, 0, 0, 0, 1023}));
    EXPECT_EQ(s.samples_total, static_cast<std::uint64_t>(kDamaged + 1));
    EXPECT_EQ(s.samples_bad, static_cast<std::uint64_t>(kDamaged));
    EXPECT_EQ(record_string(s.wave_hist[static_cast<std::size_t>(s.wave_hist_count)]), "129&5&0&0&0&0&0&0&1023");
    EXPECT_EQ(s.wave_hist.size(), static_cast<std::size_t>(kHistSlots));
}

}  // namespace
