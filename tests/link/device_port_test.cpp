// What every real port does the same way, whatever its device: the order of
// open, close and loss, the one-open rule, and the send queue. A scripted
// kind stands in for the device; the test plays its reader.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "link/device_port.h"

namespace {

// Runs DevicePort against a scripted device whose hooks only note their names in `calls` and
// return errors set beforehand, so that a test can compare the exact order in which the base class
// calls them. The wrappers at the top open the reader's side of the port to the test, which takes
// queued bytes, puts some back, hands in received ones and reports a loss, with no reader thread
// running. Received bytes and a loss wait for the Qt event loop, so a test that expects them must
// pump events first. Opening, the send queue, loss, error wording and read pauses are tested in
// turn.
class ScriptedPort : public DevicePort {
public:
    std::vector<std::string> calls;
    // A default OpenError means success, so both hooks succeed until a test sets one of these.
    OpenError device_error;
    OpenError reader_error;
    bool doubles_ff = false;  // as a telnet line does

    // The reader's side, played by the test.
    bool take(std::vector<std::uint8_t>& out) { return take_tx(out); }
    // Bytes go back in wire form and are not encoded a second time: in the queue test below a 0xFF
    // put back comes out as one byte even with doubling on.
    void requeue(const std::vector<std::uint8_t>& bytes) { requeue_front(bytes.data(), bytes.size()); }
    void receive(const std::vector<std::uint8_t>& bytes) { handover().push(bytes.data(), bytes.size()); }
    void fail(const std::string& why) { lose(why); }
    // The time is passed in, so a test can place reads seconds apart without waiting.
    std::chrono::milliseconds read_at(std::chrono::steady_clock::time_point t) { return pause_after_read(t); }

private:
    OpenError open_device() override {
        calls.push_back("open_device");
        return device_error;
    }
    void prepare_reader() override { calls.push_back("prepare_reader"); }
    OpenError start_reader() override {
        calls.push_back("start_reader");
        return reader_error;
    }
    void stop_reader() override { calls.push_back("stop_reader"); }
    void release_device() override { calls.push_back("release_device"); }
    void let_go_on_loss() override { calls.push_back("let_go_on_loss"); }
    void wake_reader() override { calls.push_back("wake_reader"); }
    // Both places are filled each time, but only the returned count says how many belong on the
    // wire: 0xFF with doubling on gives 2, anything else 1.
    std::size_t encode(std::uint8_t b, std::uint8_t out[2]) const override {
        out[0] = out[1] = b;
        return doubles_ff && b == 0xFF ? 2 : 1;
    }
};

using Calls = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// Gives up after ten seconds without failing the test, so the caller has to check its condition
// afterwards. If the condition already holds on entry, no events are processed.
void pump_until(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) QCoreApplication::processEvents();
}

TEST(DevicePort, OpensClosesAndRefusesInTheOrderEveryKindRelies) {
    struct Case {
        const char* what;
        std::function<void(ScriptedPort&)> before;  // then open()
        OpenError::Kind result;
        bool open_after;
        Calls calls;  // of open() alone
    };
    // Carries a device name and a system text besides its kind; the table compares the kind alone,
    // and the last check of this test the whole error.
    const OpenError no_device = OpenError::cannot("COM7", "File not found");
    const Case cases[] = {
        {"a closed port: what is left is collected before the device opens",
         [](ScriptedPort&) {}, OpenError::Kind::none, true,
         {"stop_reader", "release_device", "open_device", "prepare_reader", "start_reader"}},
        {"an open port is not opened again, and nothing of it is touched",
         [](ScriptedPort& p) { ASSERT_FALSE(p.open().failed()); }, OpenError::Kind::already_open, true, {}},
        {"a device that does not open: no reader, nothing held",
         [&](ScriptedPort& p) { p.device_error = no_device; }, OpenError::Kind::cannot_open, false,
         {"stop_reader", "release_device", "open_device"}},
        {"a reader that cannot start lets the device go again",
         [](ScriptedPort& p) { p.reader_error = OpenError::of(OpenError::Kind::no_read_thread); },
         OpenError::Kind::no_read_thread, false,
         {"stop_reader", "release_device", "open_device", "prepare_reader", "start_reader", "release_device"}},
        {"a port lost while open opens again",
         [](ScriptedPort& p) {
             // An ASSERT inside a lambda leaves only the lambda: the case would still go on to its
             // own open() below.
             ASSERT_FALSE(p.open().failed());
             p.fail("gone");
         },
         OpenError::Kind::none, true,
         {"stop_reader", "release_device", "open_device", "prepare_reader", "start_reader"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPort p;
        c.before(p);
        // Drops what the preparation called, so that the comparison covers the one open() that
        // follows. For the port that is already open, this leaves an empty list to expect.
        p.calls.clear();
        const OpenError e = p.open();
        EXPECT_EQ(e.kind, c.result);
        EXPECT_EQ(p.is_open(), c.open_after);
        EXPECT_EQ(p.calls, c.calls);
        // Writing is accepted exactly when the port is open, so a failed open must also leave the
        // queue refusing bytes.
        EXPECT_EQ(p.write_byte(0x01), c.open_after);
    }
    ScriptedPort p;
    p.device_error = no_device;
    EXPECT_EQ(p.open(), no_device);
}

TEST(DevicePort, TheQueueWakesOncePerBatchKeepsOrderAndNeverSplitsAnEscapedByte) {
    ScriptedPort p;
    p.doubles_ff = true;
    ASSERT_FALSE(p.open().failed());
    p.calls.clear();

    // The first byte finds the queue empty and wakes the reader; the other two join a batch the
    // reader has already been told about.
    for (const std::uint8_t b : {0x01, 0xFF, 0x02}) ASSERT_TRUE(p.write_byte(b));
    EXPECT_EQ(p.calls, Calls{"wake_reader"});
    Bytes out;
    ASSERT_TRUE(p.take(out));
    // Three bytes written become four on the wire, the pair for 0xFF staying together and in its
    // place.
    EXPECT_EQ(out, (Bytes{0x01, 0xFF, 0xFF, 0x02}));
    EXPECT_FALSE(p.take(out));

    // The device took two bytes: the rest goes back ahead of what came since.
    ASSERT_TRUE(p.write_byte(0x03));
    // Taking the queue empty arms the wake again, so the next byte causes a second one. Without
    // it, that byte would lie there unnoticed.
    EXPECT_EQ(p.calls, (Calls{"wake_reader", "wake_reader"}));
    // Of 01 FF FF 02 the device took 01 and the first FF. The second FF must be the next byte
    // sent: if 03 went ahead of it, the escaped pair would be torn apart.
    p.requeue({0xFF, 0x02});
    Bytes rest;
    ASSERT_TRUE(p.take(rest));
    EXPECT_EQ(rest, (Bytes{0xFF, 0x02, 0x03}));

    // Taken onto bytes not yet written, the queue is appended.
    ASSERT_TRUE(p.write_byte(0x04));
    // `rest` is deliberately not cleared: it still holds three bytes, and only 0x04 is added
    // behind them.
    ASSERT_TRUE(p.take(rest));
    EXPECT_EQ(rest, (Bytes{0xFF, 0x02, 0x03, 0x04}));
}

TEST(DevicePort, ALossRefusesWritesDropsTheQueueAndIsToldAfterTheBytesBeforeIt) {
    ScriptedPort p;
    Bytes got;
    std::vector<std::pair<std::size_t, std::string>> lost;
    p.set_receiver([&](const std::uint8_t* d, std::size_t n) { got.insert(got.end(), d, d + n); });
    // Notes how many bytes had arrived when the loss was told, which makes the order of the two
    // visible.
    p.set_lost_receiver([&](const std::string& why) { lost.emplace_back(got.size(), why); });
    ASSERT_FALSE(p.open().failed());
    ASSERT_TRUE(p.write_byte(0x10));
    p.calls.clear();

    p.receive({1, 2, 3});
    p.fail("the device hung up");
    // A loss neither stops the reader nor releases the device; the next open() does both first, as
    // the table above shows.
    EXPECT_EQ(p.calls, Calls{"let_go_on_loss"});
    EXPECT_FALSE(p.is_open());
    EXPECT_FALSE(p.write_byte(0x11));
    Bytes out;
    EXPECT_FALSE(p.take(out));  // what was queued went with the port

    pump_until([&] { return !lost.empty(); });
    ASSERT_EQ(lost.size(), 1u);
    // The 3 means that all of {1, 2, 3} had been delivered before the loss was told.
    EXPECT_EQ(lost[0], (std::pair<std::size_t, std::string>{3, "the device hung up"}));

    // Closing a lost port forgets a loss not yet told, and any bytes.
    ASSERT_FALSE(p.open().failed());
    p.receive({4});
    p.fail("again");
    p.close();
    // Gives a delivery left over from before close() its chance to run; the counts below must stay
    // at 3 and 1.
    QCoreApplication::processEvents();
    EXPECT_EQ(got.size(), 3u);
    EXPECT_EQ(lost.size(), 1u);
}

TEST(OpenError, EachFrontEndWordsItsOwnWay) {
    // The box text puts the device and the system's reason under a heading, while the reason text
    // gives the system's words alone. Without such details both are the same sentence, and no
    // error gives two empty texts.
    struct Case {
        OpenError e;
        const char* box;
        const char* reason;
    };
    const Case cases[] = {
        {OpenError::cannot("/dev/ttyUSB0", "Permission denied"),
         "Error opening serial port\r\n\r\n/dev/ttyUSB0: Permission denied", "Permission denied"},
        {OpenError::of(OpenError::Kind::cannot_open), "Error opening serial port", "Error opening serial port"},
        {OpenError::of(OpenError::Kind::already_open), "This serial port already opened",
         "This serial port already opened"},
        {OpenError::of(OpenError::Kind::comm_buffer), "Cannot setup comm buffer", "Cannot setup comm buffer"},
        {OpenError::of(OpenError::Kind::no_event), "Unable to create event", "Unable to create event"},
        {OpenError::of(OpenError::Kind::no_read_thread), "Unable to create read thread",
         "Unable to create read thread"},
        {OpenError{}, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(open_error_box(c.e), c.box);
        EXPECT_EQ(open_error_reason(c.e), c.reason);
    }
}

}  // namespace

TEST(DevicePort, PausesAfterAReadOnlyWhileDataFlows) {
    using std::chrono::milliseconds;
    // A pause follows a read only if the read before it was recent. With reads at 0, 1, 35 and 500
    // ms, the first has no predecessor, those at 1 and 35 follow closely and pause, and the one at
    // 500 comes 465 ms after the last and counts as a lone frame again.
    struct Case {
        const char* what;
        int pause_ms;
        std::vector<int> reads_at_ms;  // the reads that brought data
        std::vector<int> pauses_ms;    // the pause after each
    };
    const Case cases[] = {
        {"lone event frames a second apart: no pause after any",
         kReadPauseLiveMs, {0, 1000, 2000}, {0, 0, 0}},
        {"a stream: its second read, a moment after the first, starts the pauses",
         kReadPauseLiveMs, {0, 1, 35, 69, 103}, {0, kReadPauseLiveMs, kReadPauseLiveMs, kReadPauseLiveMs, kReadPauseLiveMs}},
        {"the stream stops and a frame comes later",
         kReadPauseLiveMs, {0, 1, 35, 500}, {0, kReadPauseLiveMs, kReadPauseLiveMs, 0}},
        {"the quiet pause, with a reader a little late",
         kReadPauseQuietMs, {0, 2, 104, 207}, {0, kReadPauseQuietMs, kReadPauseQuietMs, kReadPauseQuietMs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPort p;
        p.set_read_pause_ms(c.pause_ms);
        ASSERT_FALSE(p.open().failed());
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<int> got;
        for (int at : c.reads_at_ms) got.push_back(static_cast<int>(p.read_at(t0 + milliseconds(at)).count()));
        EXPECT_EQ(got, c.pauses_ms);
        // A new connection starts on a quiet line.
        p.close();
        ASSERT_FALSE(p.open().failed());
        // One millisecond after the last read would count as a stream on the same connection. The
        // 0 shows that closing and opening forgets when data last came.
        EXPECT_EQ(p.read_at(t0 + milliseconds(c.reads_at_ms.back() + 1)).count(), 0);
    }
}
