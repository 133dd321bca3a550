// Hostile numbers on loopctl's command line: each is a usage error (status 2)
// naming the option, before any port or file is touched. The port and the
// recording named here do not exist, so a number that slipped through would
// end with 3 (port) or 7 (file) instead.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

namespace {

#ifdef _WIN32
const QString kMissingPort = QStringLiteral("COM99");
#else
const QString kMissingPort = QStringLiteral("/dev/loopctl-no-such-port");
#endif

struct Outcome {
    int code = -1;
    QString err;
};

Outcome loopctl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(LOOPCTL_PATH), args);
    Outcome r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(2000);
        ADD_FAILURE() << "loopctl did not end";
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QStringList capture(const char* seconds) { return {"--port", kMissingPort, "capture", "--seconds", seconds}; }
QStringList baud(const char* rate) { return {"--port", kMissingPort, "--baud", rate, "version"}; }
#ifndef _WIN32
QStringList replay(const char* speed) { return {"replay", "/nonexistent/loopctl.rec", "--speed", speed}; }
#endif

}  // namespace

TEST(LoopctlArgs, HostileNumbersAreUsageErrors) {
    const struct {
        QStringList args;
        const char* option;
    } cases[] = {
        {baud("1e20"), "--baud"},
        {baud("99999999999999999999"), "--baud"},
        {baud("4294976896"), "--baud"},  // 9600 once truncated to 32 bits
        {baud("9600.5"), "--baud"},
        {baud("-9600"), "--baud"},
        {baud(""), "--baud"},
        {baud("nan"), "--baud"},
        {baud("9600baud"), "--baud"},
        {capture("1e300"), "--seconds"},
        {capture("inf"), "--seconds"},
        {capture("-inf"), "--seconds"},
        {capture("nan"), "--seconds"},
        {capture("0"), "--seconds"},
        {capture("-1"), "--seconds"},
        {capture(""), "--seconds"},
        {capture("10s"), "--seconds"},
        {capture("1000001"), "--seconds"},
        {capture("99999999999999999999999999"), "--seconds"},
#ifndef _WIN32
        {replay("0"), "--speed"},
        {replay("1e-300"), "--speed"},
        {replay("1e300"), "--speed"},
        {replay("inf"), "--speed"},
        {replay("nan"), "--speed"},
        {replay("-2"), "--speed"},
        {replay("fast"), "--speed"},
#endif
    };
    for (const auto& c : cases) {
        const Outcome r = loopctl(c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(r.code, 2) << what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("loopctl: %1 must be").arg(QLatin1String(c.option))))
            << what << ": " << r.err.toStdString();
    }
}

// The limits themselves are accepted: the command goes on to the port or
// the file and fails there.
TEST(LoopctlArgs, ValuesAtTheLimitsPassTheCheck) {
    const struct {
        QStringList args;
        int code;
    } cases[] = {
        {baud("4800"), 3},
        {baud("115200"), 3},
        {capture("1000000"), 3},
        {capture("0.001"), 3},
        {capture("+2.5"), 3},
#ifndef _WIN32
        {replay("0.001"), 7},
        {replay("1000"), 7},
#endif
    };
    for (const auto& c : cases) {
        const Outcome r = loopctl(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
    }
}
