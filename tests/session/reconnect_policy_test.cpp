// Reconnecting through a device server that keeps listening while the
// device behind it is unplugged: the pace of the attempts over fake time,
// and what the session tells (once) while the server accepts and closes.
#include <gtest/gtest.h>

#include <vector>

#include "device/transactions.h"
#include "session/reconnect_policy.h"
#include "support/session_fixture.h"

namespace {

const QDateTime kAt(QDate(2024, 3, 5), QTime(14, 7, 9, 45));

struct FakeTime {
    qint64 now = 100000;
    double r = 0.5;
    void drive(ReconnectPolicy& p) {
        p.clock = [this] { return now; };
        p.random = [this] { return r; };
        p.reset();
    }
};

TEST(ReconnectPolicy, WaitsDoubleFromOneSecondUpToThirtyWithinTheJitter) {
    struct Case {
        int failures;
        qint64 step;
    };
    const std::vector<Case> cases = {{1, 1000}, {2, 2000},  {3, 4000},  {4, 8000},
                                     {5, 16000}, {6, 30000}, {7, 30000}, {40, 30000}};
    // The lowest draw, the middle one, the highest.
    for (const double r : {0.0, 0.5, 0.999999}) {
        FakeTime t;
        ReconnectPolicy p;
        t.drive(p);
        t.r = r;
        EXPECT_TRUE(p.due());
        int failures = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "failures " << c.failures << ", draw " << r);
            while (failures < c.failures) {
                p.failed();
                ++failures;
            }
            EXPECT_EQ(ReconnectPolicy::step_ms(c.failures), c.step);
            const qint64 low = c.step * 9 / 10;
            const qint64 high = std::min<qint64>(c.step * 11 / 10, ReconnectPolicy::kMaxWaitMs);
            const qint64 wait = p.wait_ms();
            EXPECT_GE(wait, low);
            EXPECT_LE(wait, high);
            if (r == 0.5) EXPECT_EQ(wait, c.step);
            // Not a moment before the wait is over, and at once after.
            t.now += wait - 1;
            EXPECT_FALSE(p.due());
            t.now += 1;
            EXPECT_TRUE(p.due());
        }
    }
}

TEST(ReconnectPolicy, StartsAfreshAfterTenSecondsHeldOrTheUsersConnect) {
    struct Case {
        const char* what;
        qint64 held;
        bool user_connects;
        qint64 wait_after_loss;
    };
    // Three failures before: the next wait would be the fourth step, 8 s.
    const std::vector<Case> cases = {
        {"held 10 s", 10000, false, 0},
        {"held long", 3600000, false, 0},
        {"held just under 10 s", 9999, false, 8000},
        {"held 2 s", 2000, false, 8000},
        {"the user connected, held 2 s", 2000, true, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTime t;
        ReconnectPolicy p;
        t.drive(p);
        for (int i = 0; i < 3; ++i) p.failed();
        t.now += p.wait_ms();
        if (c.user_connects) p.reset();
        else p.connected();
        t.now += c.held;
        p.lost();
        EXPECT_EQ(p.wait_ms(), c.wait_after_loss);
        EXPECT_EQ(p.due(), c.wait_after_loss == 0);
    }
}

// A session on a port that plays a device server: always "present", and
// whether the device is behind it shows only by connecting.
struct ServerSession : Session {
    FakeTime t;
    int reconnected = 0;
    int connections = 0;

    ServerSession() {
        port.behind_server = true;
        core.set_log_clock([] { return kAt; });
        core.port_watch().lister = [](const std::string& watched) {
            return std::vector<PortId>{{watched, {}, 0, 0}};
        };
        t.drive(core.reconnect_policy());
        QObject::connect(&core, &ClientCore::port_reconnected, [this] { ++reconnected; });
        QObject::connect(&core, &ClientCore::connected_changed, [this](bool on) { connections += on; });
    }
    // One look of the watch after `ms` of fake time; true when it opened a
    // connection.
    bool look_after(qint64 ms) {
        t.now += ms;
        const int opens = port.open_calls;
        core.port_watch().look();
        return port.open_calls != opens && port.is_open();
    }
};

constexpr const char* kLost = "log: 2024-03-05 14:07:09:045 Serial port COM3 lost: the server closed the connection";
constexpr const char* kCloses =
    "log: 2024-03-05 14:07:09:045 Serial port COM3: the server accepts connections but closes them: is the device "
    "behind it unplugged?";

TEST(ServerReconnect, AServerThatAcceptsAndClosesIsFailedAttemptsBackingOffToldOnce) {
    ServerSession s;
    s.t.now += ReconnectPolicy::kHeldMs;  // a connection that served a while
    s.port.lose("the server closed the connection");
    s.view.calls.clear();

    // Two minutes of looks; the server closes every connection at once,
    // after a word about the line and a farewell text.
    std::vector<qint64> attempts;
    const qint64 start = s.t.now;
    while (s.t.now - start < 120000) {
        const int tries = s.port.open_calls;
        if (s.look_after(PortWatch::kIntervalMs)) {
            s.port.note("the server refused the line settings; the line keeps the server's settings");
            s.port.inject(Bytes{'D', 'e', 'v', 'i', 'c', 'e', ' ', 'o', 'p', 'e', 'n', ' ', 'f', 'a', 'i', 'l', 'u', 'r', 'e'});
            s.port.lose("the server closed the connection");
        }
        if (s.port.open_calls != tries) attempts.push_back(s.t.now - start);
        ASSERT_FALSE(s.core.connected());
    }
    // The first at the first look, then 1, 2, 4, 8, 16 s and 30 s apart.
    const std::vector<qint64> want = {250, 1250, 3250, 7250, 15250, 31250, 61250, 91250};
    EXPECT_EQ(attempts, want);
    EXPECT_EQ(s.view.calls,
              (QStringList{kCloses, "note: Serial port COM3 lost: the server accepts connections but closes them: is "
                                    "the device behind it unplugged? Reconnecting when it returns."}));
    EXPECT_EQ(s.reconnected, 0);
    EXPECT_EQ(s.connections, 0);
    EXPECT_TRUE(s.core.port_watch().watching());
    EXPECT_EQ(s.core.lost_reason(), ClientCore::kServerClosesNote);
    EXPECT_EQ(s.core.link().rx_count(), 0);
}

TEST(ServerReconnect, TheDeviceBackCountsOnceTheConnectionHeldWithWhatCameMeanwhile) {
    ServerSession s;
    s.port.lose("the server closed the connection");
    s.view.calls.clear();
    // The server away (refused), then the device (accepted and closed).
    s.port.existing = {"COM9"};
    s.t.now += s.core.reconnect_policy().wait_ms();
    ASSERT_FALSE(s.look_after(0));
    ASSERT_EQ(s.core.reconnect_policy().failures(), 2);
    s.port.existing = {"COM3"};
    s.t.now += s.core.reconnect_policy().wait_ms();
    ASSERT_TRUE(s.look_after(0));
    s.port.lose("the server closed the connection");
    s.view.calls.clear();
    s.port.written.clear();

    // Back: the connection is on trial for a second, the session still lost.
    s.t.now += s.core.reconnect_policy().wait_ms();
    ASSERT_TRUE(s.look_after(0));
    const Bytes hello = command_wire(cmd_get_version, {24, 5, 13, 2, 130, 162});
    s.port.inject(hello);
    s.port.note("the server refused the line settings; the line keeps the server's settings");
    EXPECT_FALSE(s.core.connected());
    EXPECT_EQ(s.core.link().rx_count(), 0);
    s.look_after(ReconnectPolicy::kTrialMs - 1);
    EXPECT_FALSE(s.core.connected());
    EXPECT_TRUE(s.view.calls.isEmpty()) << s.view.calls.join(" | ").toStdString();

    s.look_after(1);
    EXPECT_TRUE(s.core.connected());
    EXPECT_FALSE(s.core.port_watch().watching());
    EXPECT_EQ(s.view.calls,
              (QStringList{"connected 1", "log: 2024-03-05 14:07:09:045 Serial port COM3 returned: reconnected", "note: ",
                           "log: 2024-03-05 14:07:09:045 Serial port COM3: the server refused the line settings; the "
                           "line keeps the server's settings"}));
    EXPECT_EQ(s.reconnected, 1);
    // What the device sent meanwhile follows the return; nothing went out.
    EXPECT_EQ(s.core.link().rx_count(), static_cast<std::int64_t>(hello.size()));
    EXPECT_TRUE(s.port.written.empty());
    EXPECT_TRUE(s.core.lost_reason().isEmpty());
}

TEST(ServerReconnect, AConnectionUnderWayIsFollowedNotCountedAndTheUsersConnectEndsATrial) {
    ServerSession s;
    s.port.lose("the server closed the connection");
    s.t.now += s.core.reconnect_policy().wait_ms();
    s.port.connecting = true;
    // Followed at every look, whatever the back-off says.
    for (int i = 0; i < 8; ++i) s.look_after(PortWatch::kIntervalMs);
    EXPECT_EQ(s.port.reopen_calls, 8);
    EXPECT_EQ(s.core.reconnect_policy().failures(), 1);  // the loss of a short connection
    // It never finishes: a failed attempt.
    s.port.connecting = false;
    s.port.existing = {"COM9"};
    s.look_after(PortWatch::kIntervalMs);
    EXPECT_EQ(s.core.reconnect_policy().failures(), 2);

    // On trial when the user connects: the user's connection replaces it.
    s.port.existing = {"COM3"};
    s.t.now += s.core.reconnect_policy().wait_ms();
    ASSERT_TRUE(s.look_after(0));
    s.view.calls.clear();
    s.core.connect_port();
    EXPECT_TRUE(s.core.connected());
    EXPECT_FALSE(s.core.port_watch().watching());
    EXPECT_EQ(s.view.count("error"), 0);
    EXPECT_EQ(s.core.reconnect_policy().failures(), 0);
}

}  // namespace
