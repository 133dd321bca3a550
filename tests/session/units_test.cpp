// The units the session core wires, each on its public API: the line, the
// transactions, capture, the parameter panels' rules, the log, the files.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QStringList>

#include "device/param_block.h"
#include "link/memory_port.h"
#include "log/event_log.h"
#include "wave/capture.h"
#include "session/link_session.h"
#include "session/local_clock.h"
#include "session/param_pages.h"
#include "session/session_log.h"
#include "session/transaction_engine.h"
#include "session/wave_writer.h"
#include "wave/wave_file.h"
#include "support/recording_view.h"
#include "support/session_fixture.h"

// ---- LinkSession ---------------------------------------------------------------

TEST(LinkSession, CountsEveryByteAndTellsWhichFrameItEnded) {
    MemoryPort port;
    LinkSession link(&port);
    ASSERT_FALSE(link.open().failed());
    // A version answer with a good check value; the second frame is a loop answer of sixteen equal
    // bytes that gets damaged below.
    const Bytes answer = command_wire(cmd_get_version, {24, 5, 13, 2, 130, 162});
    Bytes damaged = command_wire(cmd_get_loop_info, Bytes(16, 0x11));
    // One flipped bit spoils the check value but leaves the frame's end recognisable, so the
    // stream side still completes it and the command side must not.
    damaged[5] ^= 0x01;
    int streams = 0, commands = 0;
    for (const Bytes& b : {answer, damaged})
        for (const std::uint8_t x : b) {
            // Each feed returns true on the byte that ends a frame, so adding the results counts
            // frames.
            streams += link.feed_stream(x);
            commands += link.feed_command(x);
        }
    // Both feeds saw every byte, yet the count is the plain sum of the two frame lengths: a byte
    // passed to both must be counted once.
    EXPECT_EQ(link.rx_count(), static_cast<std::int64_t>(answer.size() + damaged.size()));
    // Every frame is a stream frame; only one with a good check value is a
    // command frame.
    EXPECT_EQ(streams, 2);
    EXPECT_EQ(commands, 1);
    EXPECT_EQ(link.stream_frames(), 2);
    EXPECT_EQ(link.command_frames(), 1);
    // The damaged frame came last, but the held command frame is still the version answer.
    EXPECT_EQ(link.command_frame().code, cmd_get_version);
}

TEST(LinkSession, ARefusedByteEndsTheFrameAndWhatWentIsCounted) {
    MemoryPort port;
    LinkSession link(&port);
    ASSERT_FALSE(link.open().failed());
    const std::uint8_t q[] = {0x00};
    EXPECT_TRUE(link.send(cmd_get_version, q, 1));
    // One payload byte makes a frame of 7 bytes on the wire.
    EXPECT_EQ(link.tx_count(), 7);
    // The limit covers everything written to the port so far. With 7 bytes gone, the second frame
    // is cut after 2 more, which gives 9 rather than 14.
    port.refuse_after = 9;
    EXPECT_FALSE(link.send(cmd_get_version, q, 1));
    EXPECT_EQ(link.tx_count(), 9);
    link.close();
    EXPECT_FALSE(link.connected());
    EXPECT_FALSE(port.is_open());
}

// ---- TransactionEngine -----------------------------------------------------------

TEST(TransactionEngine, TheVersionSlotBelongsToTheUserCommandBehindIt) {
    TransactionEngine t;
    // The version check runs ahead of the user's command, so a failure in it has to be reported
    // under that command. Lookup by slot and lookup by frame code must agree on this, while other
    // frames keep their own command.
    t.begin_user_command(cmd_set_others_param);
    EXPECT_EQ(t.command_of_slot(slot_version), Command::write_general);
    EXPECT_EQ(t.command_of_frame(cmd_get_version), Command::write_general);
    EXPECT_EQ(t.command_of_frame(cmd_get_loop_info), Command::loop_info);

    // The second byte is 3 where the accepted version has 5. The answer is well formed, so it is
    // recorded, and only the outcome calls it incompatible.
    const std::uint8_t old_kind[] = {24, 3, 13, 2, 130, 162};
    EXPECT_TRUE(t.record(cmd_get_version, old_kind, sizeof old_kind));
    const Outcome o = t.version_outcome();
    EXPECT_EQ(o.command, Command::write_general);
    EXPECT_EQ(o.result, Result::incompatible_version);
    // The outcome carries the version even on a mismatch; the assertion stops the test before the
    // next line would dereference null.
    ASSERT_NE(o.get<DeviceVersion>(), nullptr);
    EXPECT_EQ((*o.get<DeviceVersion>())[1], 3);
}

TEST(TransactionEngine, ShortAnswersAndForeignAcksRecordNothing) {
    TransactionEngine t;
    t.arm(slot_get_others_param);
    t.arm(slot_wave_start);
    const std::uint8_t short_block[20] = {};
    EXPECT_FALSE(t.record(cmd_get_others_param, short_block, sizeof short_block));
    // A refused start is no answer: the start runs into its time-out.
    const std::uint8_t refused_start[] = {cmd_wave_start, ack_flash_error};
    // An acknowledgement holds the code of the command it answers, then the status. The slot's
    // reply is checked below instead of the return value.
    t.record(cmd_ack, refused_start, 2);
    EXPECT_EQ(t.reply(slot_get_others_param), 0);
    EXPECT_EQ(t.reply(slot_wave_start), 0);

    // Both slots are still waiting, so both commands are handed back, and the vector comparison
    // also fixes their order.
    const std::vector<Command> ended = t.end_all();
    EXPECT_EQ(ended, (std::vector<Command>{Command::read_general, Command::wave_start}));
    EXPECT_FALSE(t.any_waiting());
}

TEST(TransactionEngine, AWriteRefusalCarriesTheStatusByte) {
    TransactionEngine t;
    for (const std::uint8_t status : {ack_verify_error, ack_flash_error}) {
        // The same engine serves both passes, so a slot that has completed must be able to be
        // armed again.
        t.arm(slot_set_dual_loop_param);
        const std::uint8_t ack[] = {cmd_set_dual_loop_param, status};
        t.record(cmd_ack, ack, 2);
        const SlotVisit v = t.visit(slot_set_dual_loop_param);
        // Unlike a refused wave start, a refused write completes its slot at once, and the status
        // byte reaches the outcome through the reply.
        ASSERT_EQ(v.outcome, SlotOutcome::completed);
        const Outcome o = t.write_outcome(slot_set_dual_loop_param, v.reply);
        EXPECT_EQ(o.result, Result::refused_by_detector);
        EXPECT_EQ(o.detector_status, status);
    }
}

// ---- Capture -------------------------------------------------------------------------

TEST(Capture, SilenceEndsTheStreamAndLateFramesDoNotRestartTheMonitor) {
    Capture c;
    StreamAssembler rx;
    // Returns what the capture said about the last frame completed by these bytes, or false when
    // they complete none.
    auto feed = [&](const Bytes& b) {
        bool runs = false;
        for (const std::uint8_t x : b)
            if (stream_feed(rx, x)) runs = c.sample(rx);
        return runs;
    };
    EXPECT_TRUE(feed(sample_wire(0x01, 7)));
    EXPECT_TRUE(c.active());
    // The stop is acknowledged before running is cleared, and the next frame arrives after both,
    // inside the grace period.
    c.set_running(true);
    c.stop_acknowledged();
    c.set_running(false);
    // A frame still on its way when the detector stopped is stored only.
    EXPECT_FALSE(feed(sample_wire(0x01, 8)));
    // The first frame and the late one are both in the history, although the late one did not run
    // the monitor.
    EXPECT_EQ(c.store().wave_hist_count, 2);
    // These ticks follow the last frame without a break; ten still count as a live stream.
    for (int i = 0; i < 10; ++i) c.tick();
    EXPECT_TRUE(c.active());
    c.tick();  // the eleventh quiet tick
    EXPECT_FALSE(c.active());
    EXPECT_TRUE(c.idle());
    // The grace is over: a new stream runs the monitor again.
    EXPECT_TRUE(feed(sample_wire(0x01, 9)));
}

TEST(Capture, AnAutosaveRequestIsTakenOnce) {
    Capture c;
    c.request_autosave();
    // A pending request alone keeps the capture from being idle, even with no stream; the tick
    // that reports it also clears it.
    EXPECT_FALSE(c.idle());
    EXPECT_TRUE(c.tick());
    EXPECT_FALSE(c.tick());
    EXPECT_TRUE(c.idle());
}

TEST(Capture, AHandOversSamplesReachEachListenerOnceOldestFirstAlsoAcrossAWrap) {
    struct Listener : SampleListener {
        std::vector<std::vector<std::uint16_t>> batches;
        std::vector<int> pages;
        void samples_added(const SampleBatch& b, int p) override {
            batches.emplace_back();
            for (int k = 0; k < b.count; ++k) batches.back().push_back(b[k].v[0]);
            pages.push_back(p);
        }
    } a, b;
    Capture c;
    c.page_width = 1000;
    c.listen(&a);
    c.listen(&b);
    StreamAssembler rx;
    auto feed = [&](std::uint16_t v) {
        for (const std::uint8_t x : sample_wire(0x01, v))
            if (stream_feed(rx, x)) c.sample(rx);
    };
    for (const std::uint16_t v : {7, 8, 9}) feed(v);
    EXPECT_TRUE(a.batches.empty());  // nothing before the hand-over ends
    c.end_batch();
    c.end_batch();  // a hand-over without samples tells nothing
    ASSERT_EQ(a.batches.size(), 1u);
    EXPECT_EQ(a.batches[0], (std::vector<std::uint16_t>{7, 8, 9}));
    EXPECT_EQ(b.batches, a.batches);
    EXPECT_EQ(a.pages, std::vector<int>{0});

    // Up to one slot before the wrap, then a batch that runs over it: slot
    // 0 takes the record of the frame that wraps.
    for (int i = 3; i < kHistWrap - 1; ++i) feed(static_cast<std::uint16_t>(1 + i % 1000));
    c.end_batch();
    EXPECT_EQ(a.pages.back(), (kHistWrap - 1) / 1000);
    c.unlisten(&b);
    for (const std::uint16_t v : {101, 102, 103, 104}) feed(v);
    c.end_batch();
    EXPECT_EQ(c.store().wave_hist_count, 2);
    ASSERT_EQ(a.batches.size(), 3u);
    EXPECT_EQ(a.batches[2], (std::vector<std::uint16_t>{101, 102, 103, 104}));
    EXPECT_EQ(a.pages.back(), 0);
    EXPECT_EQ(b.batches.size(), 2u);
}

// ---- the parameter panels' rules -----------------------------------------------------

TEST(ParamPages, FormAndPairsRoundTripAndNoSelectionMeansTheStartValue) {
    LoopPairs p = loop_pairs_at_start();
    // List indexes are the values less one, so direction 4 becomes 3 and lane 8 becomes 7. Edits
    // run four to a pair, so edit 5 is the second value of pair 1, here 255.
    p[1] = LoopPair{4, 8, {1, 255, 7, 99}};
    LoopPairInput in = loop_pair_form(p);
    EXPECT_EQ(in.direction_index[1], 3);
    EXPECT_EQ(in.lane_index[1], 7);
    EXPECT_EQ(in.edits[5], "255");
    ASSERT_TRUE(loop_pairs_from_form(in).pairs);
    EXPECT_EQ(loop_pairs_from_form(in).pairs->at(1).values, p[1].values);

    // An index of -1 means nothing is selected; each pair then falls back to its own start value.
    in.direction_index[1] = -1;
    in.lane_index[3] = -1;
    const LoopPairs read = *loop_pairs_from_form(in).pairs;
    EXPECT_EQ(read[1].direction, loop_pairs_at_start()[1].direction);
    EXPECT_EQ(read[3].lane, loop_pairs_at_start()[3].lane);  // lane 4, not lane 1

    // The same rule in the general panel's lists.
    EXPECT_EQ(list_value(-1, "50", kOffsetRange), kOffsetRange.start);
    // The number comes from the text, not from the index 3. Text outside the range, such as 101,
    // gives the start value instead of an error.
    EXPECT_EQ(list_value(3, "50", kOffsetRange), 50);
    EXPECT_EQ(list_value(3, "101", kOffsetRange), kOffsetRange.start);
}

TEST(ParamPages, TheFirstInvalidEditInPanelOrderIsNamed) {
    LoopPairInput in = loop_pair_form(loop_pairs_at_start());
    // The later edit is spoiled first, so the result shows that the scan follows the edit index: 6
    // is named, not 14.
    in.edits[14] = "0";
    in.edits[6] = "abc";
    const LoopPairsRead r = loop_pairs_from_form(in);
    EXPECT_FALSE(r.pairs);
    EXPECT_EQ(r.rejected, 6);
}

// ---- SessionLog ---------------------------------------------------------------------------

TEST(SessionLog, NotesAndEventRecordsShareTheStampAndTheLimit) {
    RecordingView view;
    SessionLog log;
    log.append = [&](const QString& line) { view.log_append(line); };
    log.cleared = [&] { view.log_clear(); };
    // A fixed clock makes the stamp predictable; 6 milliseconds must be padded to 006.
    log.clock = [] { return QDateTime(QDate(2024, 3, 5), QTime(9, 8, 7, 6)); };
    log.note("Serial port COM3 lost: gone");
    // The closing 7F is not among the bytes passed in, yet the logged record has to end with it.
    const std::uint8_t frame[] = {0x7E, 0xB5, 0x01};
    log.event_record(frame, 3);
    EXPECT_EQ(view.calls, (QStringList{"log: 2024-03-05 09:08:07:006 Serial port COM3 lost: gone",
                                        "log: 2024-03-05 09:08:07:006 7E B5 01 7F"}));
    view.calls.clear();
    while (log.lines() < kEventLogLineLimit) log.line("x");
    // Exactly the limit is still allowed. Only the line beyond it makes the next call clear the
    // view and reset the count to 0.
    log.limit();
    EXPECT_EQ(view.calls.last(), "log: x");  // at the limit: kept
    log.line("x");
    log.limit();
    EXPECT_EQ(view.calls.last(), "log clear");
    EXPECT_EQ(log.lines(), 0);
}

// The log's clock looks the zone's offset up once a minute. Stepped through
// each zone's changes of summer time (Lord Howe Island moves by half an
// hour, Kolkata keeps one offset with a half hour in it), every reading is
// what Qt's own local time gives at that instant.
TEST(LocalClock, ReadsAsQtsLocalTimeThroughChangesOfSummerTime) {
#ifdef _WIN32
    GTEST_SKIP() << "zones are set by name through TZ on POSIX systems only";
#else
    struct Zone {
        const char* tz;
        const char* utc_change;  // an instant of UTC at which the offset changes
    };
    const std::vector<Zone> zones = {
        {"Europe/Berlin", "2026-03-29T01:00:00Z"},
        {"Europe/Berlin", "2026-10-25T01:00:00Z"},
        {"Australia/Lord_Howe", "2026-04-04T15:00:00Z"},
        {"America/St_Johns", "2026-03-08T05:30:00Z"},
        {"Asia/Kolkata", "2026-03-29T01:00:00Z"},
    };
    const QByteArray old_tz = qgetenv("TZ");
    for (const Zone& z : zones) {
        SCOPED_TRACE(z.tz);
        qputenv("TZ", z.tz);
        const qint64 change = QDateTime::fromString(QString::fromLatin1(z.utc_change), Qt::ISODate).toMSecsSinceEpoch();
        LocalClock clock;
        int offsets_seen = 0, last_offset = 1 << 30;
        // From two minutes before to two after, in steps that fall on and
        // around the minute's edges.
        for (qint64 ms = change - 120'000; ms <= change + 120'000; ms += 7'500) {
            for (const qint64 t : {ms - 1, ms}) {
                const QDateTime want = QDateTime::fromMSecsSinceEpoch(t, Qt::LocalTime);
                const QDateTime got = clock.at(t);
                ASSERT_EQ(got.toString("yyyy-MM-dd hh:mm:ss.zzz").toStdString(),
                          want.toString("yyyy-MM-dd hh:mm:ss.zzz").toStdString())
                    << t;
                if (want.offsetFromUtc() != last_offset) ++offsets_seen, last_offset = want.offsetFromUtc();
            }
        }
        // The zone really is in force: where the offset changes, two are seen.
        EXPECT_EQ(offsets_seen, QByteArray(z.tz) == "Asia/Kolkata" ? 1 : 2);
    }
    if (old_tz.isNull()) qunsetenv("TZ");
    else qputenv("TZ", old_tz);
#endif
}

// ---- WaveWriter ---------------------------------------------------------------------------

TEST(WaveWriter, EachSaveNowAppendsItsOwnRecordsInTheClocksDayFolder) {
    QTemporaryDir tmp;
    WaveWriter w;
    w.base_dir = QDir::toNativeSeparators(tmp.path());
    w.fallback_dir.clear();
    // The day folder is named from this clock, so the path read back below has to use the same
    // date.
    w.clock = [] { return QDate(2024, 3, 5); };
    SampleStore s;
    StreamAssembler rx;
    auto store = [&](std::uint16_t v) {
        for (const std::uint8_t x : sample_wire(0x01, v))
            if (stream_feed(rx, x)) sample_frame_handle(s, rx, false);
    };
    store(11);
    store(12);
    ASSERT_EQ(w.write_save_now(s), std::optional<std::string>(""));  // written at once, no error
    // The two records just written are dropped before 13 is stored; otherwise the second save
    // would not hold 13 alone.
    sample_store_drop_saved(s, 2, s.save_generation);
    store(13);
    ASSERT_EQ(w.write_save_now(s), std::optional<std::string>(""));  // written at once, no error
    const WaveFileContents c =
        read_wave_file(day_folder_path(w.base_dir, QDate(2024, 3, 5)) + QDir::separator() + kSaveNowFileName);
    ASSERT_TRUE(c.error.empty()) << c.error;
    // Each save adds one line to the same file: 11 and 12 on the first, 13 on the second. The
    // sizes are asserted because the checks below index into them.
    ASSERT_EQ(c.lines.size(), 2u);
    ASSERT_EQ(c.lines[0].size(), 2u);
    ASSERT_EQ(c.lines[1].size(), 1u);
    EXPECT_EQ(c.lines[0][1].v[0], 12);
    EXPECT_EQ(c.lines[1][0].v[0], 13);
}
