// loopctl through Debian's sredird, a second RFC 2217 server beside
// ser2net: every command through rfc2217://, and the hint when the same
// server is named tcp://.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include "support/loopctl_process.h"
#include "support/sim_process.h"
#include "support/sredird_process.h"

namespace {

using namespace loopctl_test;

TEST(LoopctlSredird, EveryCommandThroughRfc2217AndAHintForTcp) {
    QTemporaryDir files{sim_temp_template()};
    const QString speed = files.filePath("speed");
    Sim sim({"--no-events", "--line-speed", speed});
    Sredird server(sim.proc.device, sim.dir.path());
    ASSERT_TRUE(server.start());
    const QString url = server.url("rfc2217");

    const Result v = loopctl({"--port", url, "--baud", "9600", "version"}, sim.dir.path());
    EXPECT_EQ(v.code, 0) << v.err.toStdString();
    EXPECT_EQ(v.out, QStringLiteral("Software version: 24.5.13.2.130.162\n"));
    EXPECT_TRUE(read_all(speed).split('\n').contains("9600")) << read_all(speed).toStdString();
    ASSERT_TRUE(server.wait_idle());

    const Result f = loopctl({"--port", url, "frequency", "--json"});
    EXPECT_EQ(f.code, 0) << f.err.toStdString();
    EXPECT_NEAR(json_of(f).value("frequency_hz").toObject().value("CH1").toInt(), 40000, 200);
    ASSERT_TRUE(server.wait_idle());

    // 255 goes on the wire as 0xFF, which telnet doubles and the server
    // must undo.
    QFile p(files.filePath("p.json"));
    write_file(p, R"({"loop_pairs": {"L1+L2": {"front_loop_len_dm": 255, "rear_loop_len_dm": 255}},
                     "general": {"offset": 40}})");
    const Result set = loopctl({"--port", url, "params", "set", p.fileName()});
    EXPECT_EQ(set.code, 0) << set.err.toStdString();
    EXPECT_TRUE(set.out.contains("3 field(s) written, 0 differ")) << set.out.toStdString();
    ASSERT_TRUE(server.wait_idle());
    const Result get = loopctl({"--port", url, "params", "get", "--json"});
    EXPECT_EQ(get.code, 0) << get.err.toStdString();
    const QJsonObject now = json_of(get);
    const QJsonObject l12 = now["loop_pairs"]["L1+L2"].toObject();
    EXPECT_EQ(l12["front_loop_len_dm"].toInt(), 255);
    EXPECT_EQ(l12["rear_loop_len_dm"].toInt(), 255);
    EXPECT_EQ(now["general"].toObject()["offset"].toInt(), 40);
    ASSERT_TRUE(server.wait_idle());

    // Named as a raw port, the server's negotiation is data that no frame
    // is made of: the command still fails as it did, and stderr says once
    // what is wrong.
    const QString hint = "loopctl: the server at " + server.where + " speaks telnet: use rfc2217://\n";
    const Result raw = loopctl({"--port", server.url("tcp"), "version"});
    EXPECT_EQ(raw.code, 4);
    EXPECT_EQ(raw.err, hint + "loopctl: time-out: the detector did not answer\n");
}

}  // namespace
