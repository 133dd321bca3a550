// A simulated detector on a pseudo-terminal. Prints the path of the
// terminal's slave side (e.g. /dev/pts/3) as its first line; the client
// connects to that path like to any serial port. See docs/simulator.md.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <string>

#include "text/numbers.h"
#include "tools/detector_model.h"
#include "tools/pty.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

volatile sig_atomic_t g_quit = 0;
void on_signal(int) { g_quit = 1; }
// The cable: SIGUSR1 pulls it, SIGUSR2 plugs it back in.
volatile sig_atomic_t g_unplug = 0, g_replug = 0;
void on_unplug(int) { g_unplug = 1; }
void on_replug(int) { g_replug = 1; }

struct Config {
    ModelOptions sim;
    long long baud = 115200;
    bool max_rate = false;
    bool noise = false;
    bool stream = false;
    long long count = -1;
    long long late_samples = 0;
    std::string record_path, stats_path, log_rx_path, sample_times_path, link_path, line_speed_path;
};

const char* kHelp =
    "usage: detector_sim [OPTION]...\n"
    "A simulated detector on a pseudo-terminal; prints the terminal's path first.\n"
    "\n"
    "  --baud N             line rate for pacing, 10 bit times a byte (default 115200)\n"
    "  --max-rate           send as fast as the terminal takes it\n"
    "  --stream             stream all eight channels from the start, without a start command\n"
    "  --count N            stop streaming after N sample frames\n"
    "  --no-events          send no event frames\n"
    "  --incompatible       report version 24.3.13.2.130.162 (a detector of another kind)\n"
    "  --silent             ignore every command: no answers, no start or stop\n"
    "  --bad-crc            corrupt the check value of every answer, sample and event\n"
    "  --refuse-e1          acknowledge parameter writes with status 0xE1 (verification error)\n"
    "  --refuse-e5          acknowledge parameter writes with status 0xE5 (flash error)\n"
    "  --noise              a random byte other than 7D/7E/7F before every frame\n"
    "  --seed N             seed of the waveforms and the traffic (default 1)\n"
    "  --record FILE        write each sample sent, as the client should record it\n"
    "  --stats FILE         write the counters, about every 100 ms and at exit\n"
    "  --sample-times FILE  write the monotonic time (ns) each sample frame was sent\n"
    "  --log-rx FILE        write every byte received, in hex, one frame a line\n"
    "  --late-samples N     after acknowledging a stop, send N more sample frames\n"
    "  --link PATH          make PATH a link to the terminal and print PATH instead\n"
    "  --line-speed FILE    append the baud rate the terminal is set to, whenever it changes\n"
    "  -h, --help           print this help and exit\n"
    "\n"
    "Stops on SIGTERM or SIGINT; SIGUSR1 pulls the cable, SIGUSR2 plugs it back.\n"
    "More in docs/simulator.md.\n";

// Empty when the arguments are good; otherwise what is wrong with them.
std::string parse(int argc, char** argv, Config& c) {
    const std::set<std::string> with_value = {"--baud", "--count", "--seed", "--record",
                                              "--sample-times", "--stats", "--log-rx",
                                              "--late-samples", "--link", "--line-speed"};
    // A whole number from lo to hi; anything else is named, never wrapped.
    std::string error;
    auto whole = [&error](const std::string& opt, const char* text, long long lo, long long hi) -> long long {
        const auto v = parse_decimal_in(text, lo, hi);
        if (!v) error = opt + " needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
        return v.value_or(lo);
    };
    for (int i = 1; i < argc && error.empty(); ++i) {
        const std::string a = argv[i];
        if (with_value.count(a) && i + 1 >= argc) return a + " needs a value";
        auto next = [&]() -> const char* { return argv[++i]; };
        const char* v = nullptr;
        if (a == "--max-rate") c.max_rate = true;
        else if (a == "--no-events") c.sim.events = false;
        else if (a == "--incompatible") c.sim.incompatible = true;
        else if (a == "--silent") c.sim.silent = true;
        else if (a == "--bad-crc") c.sim.bad_crc = true;
        else if (a == "--refuse-e1") c.sim.refuse = 0xE1;
        else if (a == "--refuse-e5") c.sim.refuse = 0xE5;
        else if (a == "--noise") c.noise = true;
        else if (a == "--stream") c.stream = true;
        else if (a == "--baud" && (v = next())) c.baud = whole(a, v, 1, 100000000);
        else if (a == "--count" && (v = next())) c.count = whole(a, v, 0, 1000000000000);
        else if (a == "--seed" && (v = next())) c.sim.seed = static_cast<unsigned>(whole(a, v, 0, 4294967295));
        else if (a == "--record" && (v = next())) c.record_path = v;
        else if (a == "--sample-times" && (v = next())) c.sample_times_path = v;
        else if (a == "--stats" && (v = next())) c.stats_path = v;
        else if (a == "--log-rx" && (v = next())) c.log_rx_path = v;
        else if (a == "--late-samples" && (v = next())) c.late_samples = whole(a, v, 0, 1000000);
        else if (a == "--link" && (v = next())) c.link_path = v;
        else if (a == "--line-speed" && (v = next())) c.line_speed_path = v;
        else return "unknown option " + a;
    }
    return error;
}

enum class Kind { reply, sample, event, noise };

struct Frame {
    Bytes bytes;
    Kind kind;
    std::string record;  // samples only
};

struct Stats {
    long long bytes_sent = 0, frames_sent = 0, reply_frames = 0, sample_frames = 0, event_frames = 0,
              noise_bytes = 0, bytes_received = 0, commands_received = 0, tx_full = 0, connects = 0,
              stops_received = 0, late_samples = 0, unplugs = 0, replugs = 0, bytes_sent_at_unplug = 0, plugged_at_ns = 0;
};

// Rewritten whole (through a rename) so that a reader never sees half a file.
void write_stats(const std::string& path, const Stats& s, bool streaming, bool client) {
    if (path.empty()) return;
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) return;
    std::fprintf(f,
                 "bytes_sent %lld\nframes_sent %lld\nreply_frames %lld\nsample_frames %lld\n"
                 "event_frames %lld\nnoise_bytes %lld\nbytes_received %lld\ncommands_received %lld\n"
                 "tx_full %lld\nconnects %lld\nstreaming %d\nclient_connected %d\nstops_received %lld\nlate_samples %lld\n"
                 "unplugs %lld\nreplugs %lld\nbytes_sent_at_unplug %lld\nplugged_at_ns %lld\n",
                 s.bytes_sent, s.frames_sent, s.reply_frames, s.sample_frames, s.event_frames, s.noise_bytes,
                 s.bytes_received, s.commands_received, s.tx_full, s.connects, streaming ? 1 : 0, client ? 1 : 0,
                 s.stops_received, s.late_samples, s.unplugs, s.replugs, s.bytes_sent_at_unplug, s.plugged_at_ns);
    std::fclose(f);
    std::rename(tmp.c_str(), path.c_str());
}

// The speed a client (or a device server in front of the terminal) set the
// line to, as a number of baud; 0 when it is not one of the usual rates.
long line_speed(int master) {
    termios t{};
    if (tcgetattr(master, &t) != 0) return -1;
    switch (cfgetospeed(&t)) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    default: return 0;
    }
}

// One line per change, so that a rate set only for a short connection
// is seen after it has ended.
void write_line_speed(const std::string& path, long speed) {
    FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return;
    std::fprintf(f, "%ld\n", speed);
    std::fclose(f);
}

FILE* open_out(const std::string& path) { return path.empty() ? nullptr : std::fopen(path.c_str(), "w"); }

long long steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// A new pseudo-terminal (tools/pty.h); its master, or -1 after saying why.
// Closing the master later is the cable pulled.
int open_pty(std::string& path) {
    std::string error;
    const int master = open_raw_pty(path, error);
    if (master < 0) std::fprintf(stderr, "detector_sim: %s\n", error.c_str());
    return master;
}

// Points `link` at `target` in one step: a client never sees it missing
// or half made.
bool point_link(const std::string& link, const std::string& target) {
    const std::string tmp = link + ".new";
    unlink(tmp.c_str());
    return symlink(target.c_str(), tmp.c_str()) == 0 && rename(tmp.c_str(), link.c_str()) == 0;
}

// Waits (at most about five seconds) until the client has read what was
// written to the terminal: a real line is empty once the last byte is on
// the wire, and a pseudo-terminal drops what is unread when it hangs up.
// Bytes written to the master reach the slave's queue through a kernel work
// queue, which under load can lag the write by many milliseconds, and
// FIONREAD does not count them; a poll of the slave first runs that work,
// so that the count includes every byte written.
void wait_until_read(const std::string& slave_path) {
    const int fd = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    for (int i = 0, quiet = 0; i < 1000 && quiet < 3; ++i) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 0);
        int n = 0;
        if (ioctl(fd, FIONREAD, &n) != 0) break;
        quiet = n == 0 ? quiet + 1 : 0;
        usleep(5000);
    }
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
    Config cfg;
    if (const std::string error = parse(argc, argv, cfg); !error.empty()) {
        std::fprintf(stderr, "detector_sim: %s\nTry 'detector_sim --help'.\n", error.c_str());
        return 2;
    }

    std::string path;
    int master = open_pty(path);
    if (master < 0) return 1;
    // With --link the client reaches the terminal through a link of a fixed
    // name, which a re-plug points at the next terminal: a device path that
    // vanishes and returns, as a USB adapter's does.
    if (!cfg.link_path.empty() && !point_link(cfg.link_path, path)) {
        std::perror("detector_sim: --link");
        return 1;
    }
    std::printf("%s\n", cfg.link_path.empty() ? path.c_str() : cfg.link_path.c_str());
    std::fflush(stdout);

    struct sigaction sa{};
    sa.sa_handler = on_signal;  // no SA_RESTART: poll returns at once
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    struct sigaction su{};
    su.sa_handler = on_unplug;
    sigaction(SIGUSR1, &su, nullptr);
    su.sa_handler = on_replug;
    sigaction(SIGUSR2, &su, nullptr);
    signal(SIGPIPE, SIG_IGN);

    FILE* record = open_out(cfg.record_path);
    FILE* sample_times = open_out(cfg.sample_times_path);
    FILE* log_rx = open_out(cfg.log_rx_path);

    DetectorModel det(cfg.sim);
    det.streaming = cfg.stream;
    det.stream_mask = 0xFF;
    CommandAssembler rx;
    Stats st;
    std::deque<Frame> out;
    std::size_t out_pos = 0;  // bytes of out.front() already written

    const double byte_time = 10.0 / static_cast<double>(cfg.baud);
    const auto start = Clock::now();
    auto line_free_at = start;  // pacing: when the line has sent what was written
    auto client_since = start;
    auto stats_due = start;
    auto speed_due = start;
    long speed_written = -1;
    bool client = false, stats_dirty = true;
    long long samples_made = 0;
    // Sample frames still to come after a stop (--late-samples), and when.
    long long late_left = 0;
    std::uint8_t late_mask = 0;
    auto late_due = start;

    auto queue = [&](Bytes b, Kind k, std::string rec = {}) {
        if (cfg.noise && k != Kind::noise) out.push_back({{det.noise_byte()}, Kind::noise, {}});
        out.push_back({std::move(b), k, std::move(rec)});
    };
    // Model time of the traffic and waveforms: the wall clock, or at full
    // rate the line time the samples would take at the nominal baud rate.
    auto model_time = [&](Clock::time_point now) {
        return cfg.max_rate ? samples_made * 19 * byte_time : Seconds(now - start).count();
    };

    st.plugged_at_ns = steady_ns();
    while (!g_quit) {
        if (g_unplug) {
            g_unplug = 0;
            if (master >= 0) {
                if (client) wait_until_read(path);
                close(master);
                master = -1;
                if (!cfg.link_path.empty()) unlink(cfg.link_path.c_str());
                client = false;
                out.clear();
                out_pos = 0;
                ++st.unplugs;
                st.bytes_sent_at_unplug = st.bytes_sent;
                write_stats(cfg.stats_path, st, det.streaming, client);
            }
        }
        if (g_replug) {
            g_replug = 0;
            if (master < 0 && (master = open_pty(path)) >= 0) {
                if (!cfg.link_path.empty()) point_link(cfg.link_path, path);
                else std::printf("%s\n", path.c_str());
                std::fflush(stdout);
                ++st.replugs;
                st.plugged_at_ns = steady_ns();
                write_stats(cfg.stats_path, st, det.streaming, client);
            }
        }
        if (master < 0) {
            // Unplugged: the detector runs on, nobody hears it.
            usleep(5000);
            continue;
        }
        auto now = Clock::now();
        // The terminal's settings are shared by both its sides: the master
        // sees the rate the other side set.
        if (!cfg.line_speed_path.empty() && now >= speed_due) {
            const long speed = line_speed(master);
            if (speed >= 0 && speed != speed_written) write_line_speed(cfg.line_speed_path, speed_written = speed);
            speed_due = now + std::chrono::milliseconds(20);
        }
        const bool line_ready = cfg.max_rate || now >= line_free_at;
        pollfd pfd{master, static_cast<short>(POLLIN | (!out.empty() && line_ready ? POLLOUT : 0)), 0};
        double wait = 0.02;
        if (!out.empty() && !line_ready) wait = std::min(wait, Seconds(line_free_at - now).count());
        if (det.streaming && out.empty())
            wait = cfg.max_rate ? 0 : std::min(wait, std::max(0.0, Seconds(line_free_at - now).count()));
        if (!client) wait = 0;  // a hung-up master polls ready at once
        const timespec ts{0, static_cast<long>(wait * 1e9)};
        const int r = ppoll(&pfd, 1, &ts, nullptr);
        if (r < 0 && errno != EINTR) break;
        now = Clock::now();

        // Client presence follows the hang-up state of the master.
        if (pfd.revents & POLLHUP) {
            if (client) {
                client = false;
                out.clear();
                out_pos = 0;
                stats_dirty = true;
            }
            char junk[256];
            while (read(master, junk, sizeof junk) > 0) {
            }
            std::vector<Bytes> lost;
            det.poll_events(model_time(now), lost);
            if (now >= stats_due && stats_dirty) {
                write_stats(cfg.stats_path, st, det.streaming, client);
                stats_dirty = false;
            }
            usleep(5000);
            continue;
        }
        if (!client) {
            client = true;
            client_since = line_free_at = now;
            rx.reset();
            ++st.connects;
            stats_dirty = true;
        }

        if (pfd.revents & POLLIN) {
            std::uint8_t buf[4096];
            const ssize_t n = read(master, buf, sizeof buf);
            for (ssize_t i = 0; i < n; ++i) {
                ++st.bytes_received;
                if (log_rx) std::fprintf(log_rx, "%02X%c", buf[i], buf[i] == kEndByte ? '\n' : ' ');
                if (!command_feed(rx, buf[i])) continue;
                ++st.commands_received;
                const bool stop = rx.code == 81;
                if (stop) ++st.stops_received;
                const std::uint8_t mask = det.stream_mask;
                Bytes reply = det.handle_command(rx);
                if (!reply.empty()) queue(std::move(reply), Kind::reply);
                // Frames the detector had under way when it took the stop
                // follow its acknowledgement a little later.
                if (stop && cfg.late_samples > 0) {
                    late_left = cfg.late_samples;
                    late_mask = mask;
                    late_due = now + std::chrono::milliseconds(200);
                }
            }
            if (n > 0) stats_dirty = true;
        }

        // Unsolicited output waits a moment after the client appears, so that
        // it does not land before the client has set up and flushed the port.
        const bool settled = now - client_since > std::chrono::milliseconds(100);
        std::vector<Bytes> events;
        det.poll_events(model_time(now), events);
        if (settled)
            for (Bytes& e : events) queue(std::move(e), Kind::event);
        while (settled && late_left > 0 && now >= late_due) {
            std::string rec;
            const std::uint8_t m = det.stream_mask;
            det.stream_mask = late_mask;
            Bytes f = det.sample_frame(model_time(now), rec);
            det.stream_mask = m;
            ++samples_made;
            --late_left;
            ++st.late_samples;
            queue(std::move(f), Kind::sample, std::move(rec));
            late_due = now + std::chrono::milliseconds(20);
        }
        // Paced: one sample whenever the line falls idle. At full rate: keep
        // a few queued so that the terminal never waits for us.
        auto want_sample = [&] { return cfg.max_rate ? out.size() < 64 : out.empty() && now >= line_free_at; };
        while (settled && det.streaming && want_sample()) {
            std::string rec;
            Bytes f = det.sample_frame(model_time(now), rec);
            ++samples_made;
            queue(std::move(f), Kind::sample, std::move(rec));
            if (cfg.count >= 0 && samples_made >= cfg.count) det.streaming = false;
            stats_dirty = true;
        }

        // Write what the line can take now.
        while (!out.empty() && (cfg.max_rate || out_pos > 0 || now >= line_free_at)) {
            Frame& f = out.front();
            if (out_pos == 0 && !cfg.max_rate)
                line_free_at = std::max(now, line_free_at) +
                               std::chrono::duration_cast<Clock::duration>(Seconds(f.bytes.size() * byte_time));
            const ssize_t n = write(master, f.bytes.data() + out_pos, f.bytes.size() - out_pos);
            if (n <= 0) {
                ++st.tx_full;  // the pty is full: the client is not reading
                break;
            }
            st.bytes_sent += n;
            out_pos += static_cast<std::size_t>(n);
            stats_dirty = true;
            if (out_pos < f.bytes.size()) {
                ++st.tx_full;
                break;
            }
            switch (f.kind) {
                case Kind::reply: ++st.reply_frames; break;
                case Kind::sample:
                    ++st.sample_frames;
                    if (record) std::fprintf(record, "%s\n", f.record.c_str());
                    // When the whole frame was handed to the terminal, on the
                    // monotonic clock (for latency measurements).
                    if (sample_times)
                        std::fprintf(sample_times, "%lld\n",
                                     static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                                std::chrono::steady_clock::now().time_since_epoch())
                                                                .count()));
                    break;
                case Kind::event: ++st.event_frames; break;
                case Kind::noise: ++st.noise_bytes; break;
            }
            if (f.kind != Kind::noise) ++st.frames_sent;
            out.pop_front();
            out_pos = 0;
        }

        if (now >= stats_due && stats_dirty) {
            if (record) std::fflush(record);
            if (sample_times) std::fflush(sample_times);
            if (log_rx) std::fflush(log_rx);
            write_stats(cfg.stats_path, st, det.streaming, client);
            stats_dirty = false;
            stats_due = now + std::chrono::milliseconds(100);
        }
    }

    if (record) std::fclose(record);
    if (sample_times) std::fclose(sample_times);
    if (log_rx) std::fclose(log_rx);
    write_stats(cfg.stats_path, st, det.streaming, client);
    if (master >= 0) close(master);
    if (!cfg.link_path.empty()) unlink(cfg.link_path.c_str());
    return 0;
}
