// The serial link over a real pseudo-terminal: what crosses the line, the
// counters, a stalled window thread, a port that vanishes.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QThread>
#include <map>

#include "e2e/e2e_fixture.h"
#ifdef _WIN32
#include <windows.h>

#include "link/win_error.h"
#endif

namespace {

const std::uint8_t kZero[] = {0x00};

}  // namespace

TEST(LinkE2e, BytesCrossTheLineExactlyAndAreCountedBothWays) {
    E2eSession s({"--no-events"});
    ASSERT_TRUE(s.connected());
    EXPECT_FALSE(s.form->BitBtn2->isHidden());
    EXPECT_TRUE(s.form->BitBtn1->isHidden());

    ClientCoreProbe::send_frame(s.form->core, 0x11, kZero, 1);
    EXPECT_EQ(s.form->core.link().tx_count(), 7);
    EXPECT_EQ(s.form->Panel3->text(), "Tx: 7");

    // The version answer: 7E 11 06 <six bytes> crc crc 7F, nothing escaped.
    ASSERT_TRUE(s.run_until([&] { return s.form->core.link().rx_count() >= 12; }));
    EXPECT_EQ(s.form->core.transactions().device_version(), (DeviceVersion{24, 5, 13, 2, 130, 162}));
    ASSERT_TRUE(s.run_until([&] { return s.stat("bytes_received") == 7; }));
    EXPECT_EQ(s.rx_log(), "7E 11 01 00 58 1E 7F\n");
    EXPECT_TRUE(s.run_until([&] { return s.stat("bytes_sent") == 12; }));
    EXPECT_EQ(s.form->core.link().rx_count(), 12);
    ASSERT_TRUE(s.run_until([&] { return s.form->Panel2->text() == "Rx: 12"; }));

    s.form->BitBtn2Click();
    EXPECT_FALSE(s.form->core.connected());
    EXPECT_FALSE(s.port.is_open());
    EXPECT_TRUE(s.run_until([&] { return s.stat("client_connected") == 0; }));
    EXPECT_TRUE(s.dialogs.all.isEmpty());
}

TEST(LinkE2e, ReconnectWorksAndKeepsTheCounters) {
    E2eSession s({"--no-events"});
    ASSERT_TRUE(s.connected());
    ClientCoreProbe::send_frame(s.form->core, 0x11, kZero, 1);
    ASSERT_TRUE(s.run_until([&] { return s.form->core.link().rx_count() == 12; }));

    s.form->BitBtn2Click();
    ASSERT_TRUE(s.run_until([&] { return s.stat("client_connected") == 0; }));
    s.form->BitBtn1Click();
    ASSERT_TRUE(s.connected());
    ClientCoreProbe::send_frame(s.form->core, 0x11, kZero, 1);
    ASSERT_TRUE(s.run_until([&] { return s.form->core.link().rx_count() == 24; }));
    EXPECT_EQ(s.form->core.link().tx_count(), 14);
    EXPECT_TRUE(s.run_until([&] { return s.stat("connects") == 2; }));
    EXPECT_TRUE(s.dialogs.all.isEmpty());
}

TEST(LinkE2e, OpenFailuresOfARealPort) {
    E2eSession s({"--no-events"});
    ASSERT_TRUE(s.connected());
    // The same object once more.
    EXPECT_EQ(open_error_box(s.port.open()), "This serial port already opened");
    EXPECT_TRUE(s.port.is_open());

    // Another port object on a device that is in use. (Wine does not keep a
    // serial device to one user, as Windows does.)
#ifndef _WIN32
    E2ePort other;
    other.settings.name = s.pty.toStdString();
    other.settings.baud = 115200;
    // The window's words are those of any port that would not open; only
    // the kind tells that someone else holds it.
    const OpenError held = other.open();
    EXPECT_EQ(held.kind, OpenError::Kind::in_use);
    EXPECT_EQ(open_error_box(held), "Error opening serial port\r\n\r\n" + s.pty.toStdString() + ": in use by another program");
    EXPECT_FALSE(other.is_open());
    EXPECT_FALSE(other.write_byte(0x7E));
#endif

    // A device that does not exist, typed into the window.
    s.form->BitBtn2Click();
    s.form->ComboBox1->setEditText(kMissingPort);
    s.form->ComboBox1Change();
    s.form->BitBtn1Click();
    // The system's reason stays in the box.
#ifdef _WIN32
    EXPECT_EQ(s.dialogs.errors, QStringList{QString::fromStdString(open_error_box(win_open_error("COM99", ERROR_FILE_NOT_FOUND)))});
#else
    EXPECT_EQ(s.dialogs.errors,
              QStringList{"Error opening serial port\r\n\r\n/dev/no-such-tty: No such file or directory"});
#endif
    EXPECT_FALSE(s.form->core.connected());
    EXPECT_FALSE(s.form->BitBtn1->isHidden());
}

// The window thread stalls while the detector streams: the port thread
// keeps draining the line meanwhile, and afterwards every byte is counted and
// every frame assembled. The stall lasts until the detector has sent twice
// what a pseudo-terminal holds (about 20 KB), which it can only do if the
// reader kept reading. Whether the terminal ever backed up for a moment
// (the simulator's tx_full) depends on when the reader thread is scheduled
// on a loaded machine; the guarantee is that no byte is lost, and that is
// what is checked.
TEST(LinkE2e, StalledWindowThreadLosesNothing) {
    constexpr long kSamples = 5000;  // about 4 s of line time at 230400 baud
    constexpr long long kTwoTerminals = 40000;
    E2eSession s({"--baud", "230400", "--count", QString::number(kSamples)});  // events on: they share the line
    ASSERT_TRUE(s.connected());
    const std::uint8_t start[] = {0x00, 0xFF, 0x01};
    ClientCoreProbe::send_frame(s.form->core, 0x50, start, sizeof start);
    ASSERT_TRUE(s.run_until([&] { return s.stat("sample_frames") > 50; }));

    // No event loop here: the window thread only watches the counters.
    const long long at_stall = s.stat("bytes_sent");
    const QDeadlineTimer deadline(kWaitDeadlineMs);
    while (s.stat("bytes_sent") < at_stall + kTwoTerminals && !deadline.hasExpired()) QThread::msleep(20);
    EXPECT_GE(s.stat("bytes_sent"), at_stall + kTwoTerminals) << "the line stopped while the window stalled";

    // Event frames go on after the stream ends: compare at a quiet moment.
    std::map<std::string, long long> sim;
    const bool all_in = s.run_until([&] {
        sim = s.stats();
        return sim["streaming"] == 0 && s.form->core.link().rx_count() == sim["bytes_sent"] &&
               s.form->core.link().stream_frames() == sim["frames_sent"];
    });
    EXPECT_TRUE(all_in) << "received " << s.form->core.link().rx_count() << " bytes of " << sim["bytes_sent"] << ", "
                        << s.form->core.link().stream_frames() << " frames of " << sim["frames_sent"];
    EXPECT_EQ(sim["sample_frames"], kSamples);
    EXPECT_EQ(s.form->core.store().wave_save_count, kSamples);
}

// While a stream flows the window thread reads it in its own wake-ups; the
// reader drains the device when the window stalls, and watches the line
// itself again once the stream has ended.
TEST(LinkE2e, AStreamIsReadByTheWindowThreadAndTheReaderCoversAStall) {
    constexpr long kSamples = 4000;  // about 3 s of line time
    E2eSession s({"--count", QString::number(kSamples)});  // events on: they share the line
    ASSERT_TRUE(s.connected());
    const std::uint8_t start[] = {0x00, 0xFF, 0x01};
    ClientCoreProbe::send_frame(s.form->core, 0x50, start, sizeof start);
    ASSERT_TRUE(s.run_until([&] { return s.port.window_reads() > 3; })) << "the window thread never read the stream";

    const std::uint64_t reader_before = s.port.reader_reads();
    QThread::msleep(1000);  // the window thread stalls, the line goes on
    EXPECT_GT(s.port.reader_reads(), reader_before) << "nobody drained the device while the window stalled";

    std::map<std::string, long long> sim;
    const bool all_in = s.run_until([&] {
        sim = s.stats();
        return sim["streaming"] == 0 && s.form->core.link().rx_count() == sim["bytes_sent"];
    });
    EXPECT_TRUE(all_in) << "received " << s.form->core.link().rx_count() << " bytes of " << sim["bytes_sent"];
    EXPECT_EQ(s.form->core.store().wave_save_count, kSamples);
    EXPECT_EQ(s.form->core.store().samples_bad, 0u);

    // Quiet again: the vehicles' lone event frames are the reader's to read.
    const std::uint64_t reader_quiet = s.port.reader_reads();
    const long long events_quiet = s.stat("event_frames");
    EXPECT_TRUE(s.run_until([&] { return s.stat("event_frames") > events_quiet + 2; }));
    EXPECT_TRUE(s.run_until([&] { return s.port.reader_reads() > reader_quiet + 2; }));
}

// A receiver that lets window events run in the middle of a chunk (as a
// modal box would) still sees the bytes in line order: every frame arrives
// whole and with a good check value.
TEST(LinkE2e, NestedEventLoopInTheReceiverKeepsByteOrder) {
    E2eSession s({"--no-events", "--count", "600"});
    ASSERT_TRUE(s.connected());
    std::vector<std::uint8_t> got;
    bool nested = false;
    s.port.set_receiver([&](const std::uint8_t* d, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            got.push_back(d[i]);
            if (!nested && got.size() >= 200 && i + 1 < n) {
                nested = true;
                // Open until the detector has sent its whole stream: all of
                // it queues up behind the rest of this chunk.
                EXPECT_TRUE(s.run_until([&] { return s.stat("sample_frames") == 600; }));
            }
        }
    });
    const std::uint8_t start[] = {0x00, 0x0F, 0x01};
    ClientCoreProbe::send_frame(s.form->core, 0x50, start, sizeof start);
    ASSERT_TRUE(s.run_until([&] {
        return s.stat("sample_frames") == 600 && s.stat("streaming") == 0 &&
               static_cast<long long>(got.size()) == s.stat("bytes_sent");
    }));
    ASSERT_TRUE(nested);

    StreamAssembler a;
    int good = 0, bad = 0;
    for (std::uint8_t b : got) {
        if (!stream_feed(a, b)) continue;
        stream_frame_unescape(a);
        const int body = a.length - 1;  // type to the last check byte
        const bool ok = body >= 3 && frame_crc16(a.buf.data() + 1, body - 2) ==
                                         ((a.buf[body - 1] << 8) | a.buf[body]);
        ++(ok ? good : bad);
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(good, s.stat("frames_sent"));
}

#ifndef _WIN32
// The detector's end of the line disappears while connected: nothing hangs
// or crashes, no box opens, and the window says " Disconnected" and why.
// (The Windows port tells its losses in its own way, tested with it.)
TEST(LinkE2e, VanishingPortIsToldAsALossWithoutABox) {
    E2eSession s({"--stream", "--max-rate"});
    ASSERT_TRUE(s.connected());
    ASSERT_TRUE(s.run_until([&] { return s.form->core.link().rx_count() > 10000; }));

    s.kill_sim();
    ASSERT_TRUE(s.run_until([&] { return !s.form->core.connected(); }));
    EXPECT_FALSE(s.port.is_open());
    EXPECT_TRUE(s.dialogs.all.isEmpty());
    EXPECT_FALSE(s.form->BitBtn1->isHidden());
    EXPECT_EQ(s.form->BitBtn12->text(), "Start");
    EXPECT_TRUE(s.form->Memo1->text().contains(" Serial port " + s.pty + " lost: "));
    EXPECT_TRUE(s.form->windowTitle().contains(" lost: "));

    // The next click is told plainly that nothing is connected.
    s.form->BitBtn5Click();
    EXPECT_EQ(s.dialogs.errors, QStringList{"Serial port is not connected yet\r\n\r\nCommand execution failed!"});
}
#endif
