// End-to-end cost of the client while it watches a full-rate stream.
//
// The client's own window, session and serial port (the same objects the
// program's main() makes) on a real X server, against the detector
// simulator on a pseudo-terminal paced at 115200 baud, all eight channels
// streaming. The window is driven through its controls with real mouse and
// key events. Per phase it reports the process's CPU use (all threads) as %
// of one core, its voluntary context switches (wake-ups) per second, and at
// the end the samples the simulator sent against the samples in the store,
// and the latency from a frame being handed to the terminal to the first
// repaint of the plot that shows it. Then a second simulator that streams
// nothing and sends only the event frames of passing vehicles: the same
// measures with the event log hidden ("Waveform Display") and shown ("Data
// Display").
//
//   loop_e2e_bench --sim build/tools/detector_sim [--seconds 20] [--screenshot FILE]
//                  [--via rfc2217|tcp] [--mit-shm] [--grab COMMAND]
// --screenshot a.png also writes a-log.png: the window at the end, the event log
// on show. Both are Qt's grabs: on X the window's pixels as the server holds
// them; under Wayland, where Qt grabs nothing, the widgets rendered anew.
// --grab runs COMMAND (sh -c) at the end of the "Waveform Display" phase,
// just before the --screenshot grab, with the window still and its id and
// place in WIN_ID, WIN_X, WIN_Y, WIN_W, WIN_H: for a grab by the display
// server's own tools of what it shows.
// With --via the client reaches the simulator through ser2net on a loopback
// port (telnet with line settings, or raw), as a detector behind a device
// server; ser2net's own CPU use is reported at the end.
// Needs an X server (scripts/bench --e2e starts Xvfb).
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPaintEvent>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstring>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QPixmap>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "tests/support/ser2net_process.h"

#include "app/dialogs.h"
#if __has_include("app/display_setup.h")
#include "app/display_setup.h"
#endif
#include "app/plot_view.h"
#include "app/tform1.h"
// Also builds against the client as it was before the session core, so that
// both can be measured in one run on the same machine.
#if __has_include("link/make_serial_port.h")
#include "link/make_serial_port.h"
#else
#include "link/qt_serial_port.h"
std::unique_ptr<SerialPort> make_serial_port() { return std::make_unique<QtSerialPort>(); }
#endif

namespace {

class CountingDialogs : public Dialogs {
public:
    void error_box(const QString& t) override { std::fprintf(stderr, "error box: %s\n", qPrintable(t)); ++boxes; }
    void message_box(const QString& t) override { std::fprintf(stderr, "message box: %s\n", qPrintable(t)); ++boxes; }
    bool question_box(const QString& t) override {
        std::fprintf(stderr, "question box: %s\n", qPrintable(t));
        ++boxes;
        return false;
    }
    int boxes = 0;
};

long long mono_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Repaints of the plot: when, how many samples the store held then, where
// the sweep stood, and the rightmost column repainted.
struct Paint {
    long long at_ns;
    std::uint64_t samples;
    int sweep_x;
    int right;
    long long pixels;  // in the repainted region
};

class PaintProbe : public QObject {
public:
    explicit PaintProbe(const TForm1& form) : form_(form) {}
    std::vector<Paint> paints;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            const QRegion& r = static_cast<QPaintEvent*>(e)->region();
            long long pixels = 0;
            for (const QRect& q : r) pixels += static_cast<long long>(q.width()) * q.height();
            paints.push_back({mono_ns(), form_.core.store().samples_total, form_.plot.wave_plot_x, r.boundingRect().right(),
                              pixels});
        }
        return false;
    }

private:
    const TForm1& form_;
};

bool run_until(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(20);
    }
    return true;
}

struct Phase {
    const char* name;
    double cpu_pct = 0;
    double wakeups = 0;
    double seconds = 0;
    // Lines the event log took meanwhile, per second.
    double log_lines = 0;
};

Phase measure(const char* name, int seconds) {
    // For a profiler to attach to the phase: "phase <pid> <name>".
    std::fprintf(stderr, "phase %d %s\n", static_cast<int>(getpid()), name);
    std::fflush(stderr);
    rusage a{}, b{};
    getrusage(RUSAGE_SELF, &a);
    QElapsedTimer t;
    t.start();
    // A plain event loop: QTest::qWait would wake every 10 ms on its own.
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    getrusage(RUSAGE_SELF, &b);
    const double wall = static_cast<double>(t.nsecsElapsed()) / 1e9;
    auto secs = [](const timeval& v) { return static_cast<double>(v.tv_sec) + static_cast<double>(v.tv_usec) / 1e6; };
    const double cpu = secs(b.ru_utime) - secs(a.ru_utime) + secs(b.ru_stime) - secs(a.ru_stime);
    Phase p{name};
    p.seconds = wall;
    p.cpu_pct = 100.0 * cpu / wall;
    p.wakeups = static_cast<double>(b.ru_nvcsw - a.ru_nvcsw) / wall;
    return p;
}

std::map<std::string, long long> read_stats(const QString& path) {
    std::map<std::string, long long> m;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return m;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> kv = line.split(' ');
        if (kv.size() == 2) m[kv[0].toStdString()] = kv[1].toLongLong();
    }
    return m;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

void click_tab(TForm1& form, QWidget* page) {
    QTabBar* bar = form.PageControl1->tabBar();
    const int index = form.PageControl1->indexOf(page);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

}  // namespace

// The port into the selector as a user types it. Under Wayland a
// compositor without a keyboard (weston's headless one) gives Qt 6.4 no
// input device, and a synthetic key event then crashes in Qt's text input:
// there the text is put in and told as an edit.
void type_port(QLineEdit* edit, const QString& port) {
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        edit->setText(port);
        emit edit->textEdited(port);
        return;
    }
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, port);
}

int main(int argc, char** argv) {
    // --mit-shm: the images go to the X server through shared memory, as Qt
    // does by default, instead of the client's plain upload; for comparing
    // the two on a display server that has the extension.
    bool mit_shm = false;
    for (int i = 1; i < argc; ++i) mit_shm = mit_shm || std::strcmp(argv[i], "--mit-shm") == 0;
#if __has_include("app/display_setup.h")
    if (!mit_shm) prefer_plain_image_upload();
#endif
    QApplication app(argc, argv);
    QString sim, screenshot, via, grab;
    int seconds = 20;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--sim") sim = args[i + 1];
        if (args[i] == "--seconds") seconds = args[i + 1].toInt();
        if (args[i] == "--screenshot") screenshot = args[i + 1];
        if (args[i] == "--via") via = args[i + 1];
        if (args[i] == "--grab") grab = args[i + 1];
    }
    if (sim.isEmpty()) {
        std::fprintf(stderr, "usage: loop_e2e_bench --sim PATH [--seconds N] [--screenshot FILE]\n");
        return 2;
    }
    QElapsedTimer run_clock;
    run_clock.start();
    QTemporaryDir tmp;
    const QString stats = tmp.filePath("stats"), times = tmp.filePath("times");
    QProcess simp;
    simp.start(sim, {"--no-events", "--stats", stats, "--sample-times", times});
    if (!simp.waitForStarted() || !simp.waitForReadyRead(5000)) {
        std::fprintf(stderr, "simulator did not start\n");
        return 1;
    }
    QString pty = QString::fromLatin1(simp.readLine()).trimmed();
    std::unique_ptr<Ser2net> server;
    if (!via.isEmpty()) {
        server = std::make_unique<Ser2net>(via == "tcp" ? Ser2net::Mode::raw : Ser2net::Mode::rfc2217, pty,
                                           tmp.path());
        if (!server->start()) {
            std::fprintf(stderr, "ser2net did not start\n");
            return 1;
        }
        pty = server->url;
    }
    // The waveform files of the run stay out of the source tree.
    const QString sim_path = QFileInfo(sim).absoluteFilePath();
    QDir::setCurrent(tmp.path());

    const auto port = make_serial_port();
    CountingDialogs dialogs;
    TForm1 form(port.get(), &dialogs);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "window not shown (no X server?)\n");
        return 1;
    }
    PaintProbe probe(form);
    form.Image1->installEventFilter(&probe);

    // The user types the port and clicks " Disconnected".
    QLineEdit* edit = form.ComboBox1->lineEdit();
    type_port(edit, pty);
    QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    // A network port connects from the event loop after the click.
    if (!run_until([&] { return form.core.connected(); }, 5000)) {
        std::fprintf(stderr, "could not connect to %s\n", qPrintable(pty));
        return 1;
    }
    QTest::qWait(1000);
    std::vector<Phase> phases;
    phases.push_back(measure("connected, idle", seconds));

    click_tab(form, form.TabSheet3);
    QTest::mouseClick(form.BitBtn12, Qt::LeftButton);
    if (!run_until([&] { return form.core.store().samples_total > 100; }, 5000)) {
        std::fprintf(stderr, "no stream\n");
        return 1;
    }
    QTest::qWait(1000);
    const std::size_t paints_from = probe.paints.size();
    phases.push_back(measure("streaming, \"Waveform Display\"", seconds));
    const std::size_t paints_to = probe.paints.size();
    // The display server's own picture first. The window thread waits for
    // it, so nothing is drawn meanwhile and Qt's grab below shows the same
    // frame; the stream queues up in the hand-over.
    if (!grab.isEmpty()) {
        QProcess shot;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QRect g = form.geometry();
        env.insert("WIN_ID", QString::number(form.winId()));
        env.insert("WIN_X", QString::number(g.x()));
        env.insert("WIN_Y", QString::number(g.y()));
        env.insert("WIN_W", QString::number(g.width()));
        env.insert("WIN_H", QString::number(g.height()));
        shot.setProcessEnvironment(env);
        shot.setProcessChannelMode(QProcess::ForwardedChannels);
        shot.start("/bin/sh", {"-c", grab});
        if (!shot.waitForFinished(30000) || shot.exitCode() != 0)
            std::fprintf(stderr, "--grab command failed\n");
    }
    // What the X server shows of the window, not what the widgets would
    // paint: the live sweep as it reached the screen. Qt's Wayland platform
    // grabs nothing (a client cannot read the compositor's picture): there
    // the widgets are rendered anew instead, said on stderr.
    if (!screenshot.isEmpty()) {
        QPixmap shot = form.screen()->grabWindow(form.winId());
        if (shot.isNull()) {
            std::fprintf(stderr, "screenshot: no grab of the window on %s; the widgets rendered instead\n",
                         qPrintable(QGuiApplication::platformName()));
            shot = form.grab();
        }
        shot.save(screenshot);
    }

    click_tab(form, form.TabSheet2);
    QTest::qWait(1000);
    phases.push_back(measure("streaming, \"Data Display\"", seconds));

    // Stop the stream and let the last frames arrive.
    click_tab(form, form.TabSheet3);
    QTest::mouseClick(form.BitBtn12, Qt::LeftButton);
    run_until([&] { return form.BitBtn12->text() == "Start"; }, 5000);
    run_until([&] { return read_stats(stats)["streaming"] == 0; }, 5000);
    QTest::qWait(500);
    const long long sent = read_stats(stats)["sample_frames"];
    const std::uint64_t stored = form.core.store().samples_total;

    // Latency of the frames shown during the "Waveform Display" phase.
    std::vector<long long> sent_at;
    {
        QFile f(times);
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& l : f.readAll().split('\n'))
                if (!l.isEmpty()) sent_at.push_back(l.toLongLong());
    }
    std::vector<double> lat_ms;
    if (paints_to > paints_from) {
        std::size_t p = paints_from;
        const std::uint64_t first = probe.paints[paints_from].samples;
        const std::uint64_t last = probe.paints[paints_to - 1].samples;
        // A frame is shown by the first repaint that comes after it was
        // drawn and reaches its column (one column per sample, counted back
        // from where the sweep stood; a sweep that wrapped since repaints
        // everything).
        const auto shows = [](const Paint& q, std::uint64_t k) {
            if (q.samples < k) return false;
            const long long column = q.sweep_x - static_cast<long long>(q.samples - k);
            return column < 0 || q.right >= column;
        };
        for (std::uint64_t k = first + 1; k <= last && k <= sent_at.size(); ++k) {
            while (p < paints_to && !shows(probe.paints[p], k)) ++p;
            if (p == paints_to) break;
            lat_ms.push_back(static_cast<double>(probe.paints[p].at_ns - sent_at[k - 1]) / 1e6);
        }
    }

    std::printf("| Phase | CPU (%% of one core) | Wake-ups/s |\n|---|---|---|\n");
    for (const Phase& p : phases) std::printf("| %s | %.2f | %.0f |\n", p.name, p.cpu_pct, p.wakeups);
    std::printf("\nSamples sent by the simulator: %lld; in the store: %llu; lost: %lld\n", sent,
                static_cast<unsigned long long>(stored), sent - static_cast<long long>(stored));
    std::printf("Plot repaints while streaming on \"Waveform Display\": %.1f/s\n",
                static_cast<double>(paints_to - paints_from) / phases[1].seconds);
    long long pixels = 0;
    for (std::size_t p = paints_from; p < paints_to; ++p) pixels += probe.paints[p].pixels;
    std::printf("Plot pixels repainted while streaming: %.0f per repaint\n",
                paints_to > paints_from ? static_cast<double>(pixels) / static_cast<double>(paints_to - paints_from) : 0.0);
    std::printf("Latency, frame handed to the terminal -> plot repainted (%zu frames): p50 %.1f ms, p99 %.1f ms, max "
                "%.1f ms\n",
                lat_ms.size(), percentile(lat_ms, 0.5), percentile(lat_ms, 0.99), percentile(lat_ms, 1.0));
    std::printf("Boxes shown: %d\n", dialogs.boxes);
    if (server) {
        // utime and stime, fields 14 and 15 of /proc/PID/stat, in clock ticks.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(server->pid()));
        const QStringList f = stat.open(QIODevice::ReadOnly)
                                  ? QString::fromLatin1(stat.readAll()).section(')', 1).split(' ', Qt::SkipEmptyParts)
                                  : QStringList();
        if (f.size() > 13)
            std::printf("ser2net (%s): %.2f s of CPU over the run of %.0f s\n", qPrintable(via),
                        (f[11].toDouble() + f[12].toDouble()) / sysconf(_SC_CLK_TCK), run_clock.elapsed() / 1000.0);
    }
    form.BitBtn2Click();
    simp.terminate();
    simp.waitForFinished(3000);

    // Event frames alone: a simulator that is told nothing streams nothing
    // and sends a frame for each vehicle that leaves its loops.
    QProcess evp;
    evp.start(sim_path);
    if (!evp.waitForStarted() || !evp.waitForReadyRead(5000)) {
        std::fprintf(stderr, "event simulator did not start\n");
        return 1;
    }
    const QString ev_pty = QString::fromLatin1(evp.readLine()).trimmed();
    type_port(edit, ev_pty);
    QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    if (!run_until([&] { return form.core.connected(); }, 5000)) {
        std::fprintf(stderr, "could not connect to %s\n", qPrintable(ev_pty));
        return 1;
    }
    std::vector<Phase> ev_phases;
    const auto measure_events = [&](const char* name) {
        const int before = form.core.log_lines();
        Phase p = measure(name, seconds);
        p.log_lines = (form.core.log_lines() - before) / p.seconds;
        ev_phases.push_back(p);
    };
    click_tab(form, form.TabSheet3);
    QTest::qWait(1000);
    measure_events("event frames, log hidden (\"Waveform Display\")");
    click_tab(form, form.TabSheet2);
    QTest::qWait(1000);
    measure_events("event frames, log shown (\"Data Display\")");
    // The simulator's vehicles come at random (about one frame a second),
    // so a phase's CPU follows how many happened to come: the cost of one
    // line compares runs better.
    std::printf("\n| Phase | CPU (%% of one core) | Wake-ups/s | Log lines/s | CPU per line (ms) |\n"
                "|---|---|---|---|---|\n");
    for (const Phase& p : ev_phases)
        std::printf("| %s | %.2f | %.0f | %.2f | %.2f |\n", p.name, p.cpu_pct, p.wakeups, p.log_lines,
                    p.log_lines > 0 ? 10.0 * p.cpu_pct / p.log_lines : 0.0);
    if (!screenshot.isEmpty()) {
        QString log_shot = screenshot;
        log_shot.replace(QStringLiteral(".png"), QStringLiteral("-log.png"));
        QPixmap shot = form.screen()->grabWindow(form.winId());
        (shot.isNull() ? form.grab() : shot).save(log_shot);
    }
    form.BitBtn2Click();
    evp.terminate();
    evp.waitForFinished(3000);
    return 0;
}
