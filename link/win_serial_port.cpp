#include "link/win_serial_port.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "link/win_error.h"

namespace {

// Hand-over pacing while data flows.
constexpr auto kHandoverInterval = std::chrono::milliseconds(20);

// How often an open port is asked whether it is still there. Some USB
// adapters' drivers complete nothing and report nothing when the adapter is
// pulled out: a pending read simply never ends. Asking costs one call.
constexpr auto kLineCheckInterval = std::chrono::seconds(1);

// One read asks for about 20 ms of line time: on a line that never pauses
// long enough for the 10 ms gap to end a read, it still ends that often.
DWORD read_size_for(int baud) {
    const int bytes = baud / 10 / 50;
    return static_cast<DWORD>(std::clamp(bytes, 64, 16384));
}
// A line faster than its baud rate says (a USB device, a pseudo-terminal)
// fills reads well before their 20 ms: reads then grow up to this, so that
// the thread does not wake for every few hundred bytes.
constexpr DWORD kMaxRead = 16384;

struct Handle {
    HANDLE h = nullptr;
    ~Handle() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

}  // namespace

struct WinSerialPort::Io {
    Handle port;
    Handle stop;        // set by close(): the thread ends
    Handle tx_wake;     // set by write_byte(): there is something to write
    Handle read_done;   // event of the pending read
    Handle write_done;  // event of the pending write
    OVERLAPPED read_ov{};
    OVERLAPPED write_ov{};
    std::vector<std::uint8_t> read_buf;
    DWORD read_size = 0;  // bytes asked for by a read at the line's rate
    std::vector<std::uint8_t> write_buf;
    // Reads of what the driver holds, by the window thread while it reads
    // a stream, or by the I/O thread as its backstop: one at a time, and
    // never while the I/O thread's own read is pending. Also held while the
    // I/O thread closes the port on a failure.
    std::mutex read_mutex;
    Handle window_done;  // event of the window thread's read
    OVERLAPPED window_ov{};
    std::vector<std::uint8_t> window_buf;
};

namespace {

// Reads what the driver holds now, up to the buffer's size, into `out`.
// The count is asked first (ClearCommError), so the read has its bytes and
// ends at once; what comes meanwhile waits for the next read. 0, or the
// system's error.
DWORD read_queued(HANDLE h, OVERLAPPED& ov, std::vector<std::uint8_t>& buf, RxHandover& out, bool& got) {
    if (h == nullptr) return ERROR_INVALID_HANDLE;
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(h, &errors, &stat)) return GetLastError();
    const DWORD want = std::min<DWORD>(stat.cbInQue, static_cast<DWORD>(buf.size()));
    if (want == 0) return 0;
    ResetEvent(ov.hEvent);
    if (!ReadFile(h, buf.data(), want, nullptr, &ov)) {
        if (const DWORD e = GetLastError(); e != ERROR_IO_PENDING) return e;
    }
    DWORD n = 0;
    if (!GetOverlappedResult(h, &ov, &n, TRUE)) return GetLastError();
    if (n > 0) {
        out.append(buf.data(), n);
        got = true;
    }
    return 0;
}

}  // namespace

std::wstring WinSerialPort::device_path(const std::string& name) {
    std::wstring w;
    if (!name.empty()) {
        const int n = MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
        w.resize(static_cast<std::size_t>(n));
        MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), w.data(), n);
    }
    if (w.find_first_of(L"\\/:") == std::wstring::npos) w = L"\\\\.\\" + w;
    return w;
}

WinSerialPort::WinSerialPort() = default;

WinSerialPort::~WinSerialPort() { close(); }

OpenError WinSerialPort::open_device() {
    auto io = std::make_unique<Io>();
    io->port.h = CreateFileW(device_path(settings.name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    const std::string& name = settings.name;
    if (io->port.h == INVALID_HANDLE_VALUE) return win_open_error(name, GetLastError());
    if (!SetupComm(io->port.h, 65536, 65536)) return OpenError::of(OpenError::Kind::comm_buffer);

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(io->port.h, &dcb)) return win_open_error(name, GetLastError());
    dcb.BaudRate = static_cast<DWORD>(settings.baud);
    dcb.ByteSize = static_cast<BYTE>(settings.data_bits);
    dcb.Parity = settings.parity ? EVENPARITY : NOPARITY;
    dcb.StopBits = settings.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.XonLim = 500;
    dcb.XoffLim = 500;
    dcb.fErrorChar = FALSE;
    dcb.ErrorChar = 0;
    dcb.fNull = FALSE;  // null bytes are data like any other
    // A line error must not stall every later read until it is cleared.
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(io->port.h, &dcb)) return win_open_error(name, GetLastError());

    // A read ends 10 ms after the last byte of a burst; there is no total
    // time-out, so a read on an idle line simply stays pending. (The
    // MAXDWORD/MAXDWORD/N form, which returns at once when bytes are
    // waiting, never completes under Wine.)
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = 10;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = 0;
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = 0;
    if (!SetCommTimeouts(io->port.h, &t)) return win_open_error(name, GetLastError());
    PurgeComm(io->port.h, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    DWORD errors = 0;
    ClearCommError(io->port.h, &errors, nullptr);

    for (Handle* e : {&io->stop, &io->read_done, &io->write_done, &io->window_done}) {
        e->h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!e->h) return OpenError::of(OpenError::Kind::no_event);
    }
    io->tx_wake.h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!io->tx_wake.h) return OpenError::of(OpenError::Kind::no_event);
    io->read_ov.hEvent = io->read_done.h;
    io->write_ov.hEvent = io->write_done.h;
    io->window_ov.hEvent = io->window_done.h;
    io->window_buf.resize(65536);
    io->read_size = read_size_for(settings.baud);
    io->read_buf.resize(std::max(io->read_size, kMaxRead));

    io_ = std::move(io);
    return {};
}

OpenError WinSerialPort::start_reader() {
    try {
        thread_ = std::thread([this, io = io_.get()] { run(io); });
    } catch (...) {
        return OpenError::of(OpenError::Kind::no_read_thread);
    }
    return {};
}

void WinSerialPort::stop_reader() {
    stop_window_stream();
    if (io_) SetEvent(io_->stop.h);
    if (thread_.joinable()) thread_.join();
}

void WinSerialPort::release_device() { io_.reset(); }

void WinSerialPort::wake_reader() {
    if (io_) SetEvent(io_->tx_wake.h);
}

void WinSerialPort::run(Io* io) {
    using Clock = std::chrono::steady_clock;
    bool read_pending = false;
    bool write_pending = false;
    bool failed = false;
    std::string lost_reason;  // the system's word on the first failure
    auto fail = [&](DWORD code) {
        if (failed) return;
        failed = true;
        lost_reason = win_error_text(code);
    };
    // Whether the port still answers; a port that does not has failed.
    auto line_alive = [&] {
        DWORD errors = 0;
        COMSTAT stat{};
        if (ClearCommError(io->port.h, &errors, &stat)) return true;
        fail(GetLastError());
        return false;
    };
    Clock::time_point next_check = Clock::now() + kLineCheckInterval;
    std::vector<std::uint8_t> held;  // read, not yet handed over
    held.reserve(65536);
    Clock::time_point last_handover{};
    DWORD want = io->read_size;  // bytes asked for by the next read
    Clock::time_point read_started{};
    Clock::time_point pause_until{};  // no read starts before this
    auto pausing = [&] { return Clock::now() < pause_until; };

    auto hand_over = [&] {
        if (held.empty()) return;
        handover().push(held.data(), held.size());
        held.clear();
        last_handover = Clock::now();
    };
    auto take = [&](DWORD n) {
        const bool fast = n == want && Clock::now() - read_started < kHandoverInterval / 2;
        want = fast ? std::min<DWORD>(want * 2, static_cast<DWORD>(io->read_buf.size())) : io->read_size;
        held.insert(held.end(), io->read_buf.begin(), io->read_buf.begin() + n);
        ++reader_reads_;
        const auto now = Clock::now();
        const auto pause = pause_after_read(now);
        pause_until = now + pause;
        if (pause.count() > 0 && !window_reads_stream()) {
            // A read that follows the one before closely is a stream: the
            // window thread reads it from now on, at its pauses, after what
            // was read here.
            hand_over();
            hand_stream_to_window(now);
        } else if (now - last_handover >= kHandoverInterval) {
            hand_over();
        }
    };
    // Keeps one read pending; reads that complete at once are taken here.
    auto start_read = [&] {
        while (!read_pending && !failed && !pausing() && !window_reads_stream()) {
            ResetEvent(io->read_done.h);
            DWORD n = 0;
            read_started = Clock::now();
            // Done at once or not, the count comes from the OVERLAPPED.
            if (ReadFile(io->port.h, io->read_buf.data(), want, nullptr, &io->read_ov)) {
                if (!GetOverlappedResult(io->port.h, &io->read_ov, &n, FALSE)) {
                    fail(GetLastError());
                    return;
                }
                // Nothing read is not expected without a total time-out: a
                // port that is gone may end its reads so. If it still
                // answers, the main loop tries again later rather than spin
                // here.
                if (n == 0) {
                    line_alive();
                    return;
                }
                take(n);
            } else if (const DWORD e = GetLastError(); e == ERROR_IO_PENDING) {
                read_pending = true;
            } else {
                fail(e);
            }
        }
    };
    // While the window thread reads the stream: reads for it when it has not
    // read lately (a modal box, a slow disk).
    auto backstop = [&] {
        if (!window_reads_stream() || Clock::now() < backstop_due_at()) return;
        DWORD err = 0;
        bool got = false;
        {
            std::lock_guard<std::mutex> lock(io->read_mutex);
            err = read_queued(io->port.h, io->read_ov, io->read_buf, handover(), got);
            stream_read_at(Clock::now());
        }
        if (got) {
            ++reader_reads_;
            handover().post();
        }
        if (err != 0) fail(err);
    };
    // A write that took only part of its bytes: the rest goes first.
    auto keep_unwritten = [&](DWORD n) {
        if (n >= io->write_buf.size()) return;
        requeue_front(io->write_buf.data() + n, io->write_buf.size() - n);
    };
    auto start_write = [&] {
        if (write_pending || failed) return;
        io->write_buf.clear();
        if (!take_tx(io->write_buf)) return;
        ResetEvent(io->write_done.h);
        if (WriteFile(io->port.h, io->write_buf.data(), static_cast<DWORD>(io->write_buf.size()), nullptr,
                      &io->write_ov)) {
            // Done at once; look for more (and any rest) on the next round.
            DWORD n = 0;
            if (!GetOverlappedResult(io->port.h, &io->write_ov, &n, FALSE)) {
                fail(GetLastError());
                return;
            }
            keep_unwritten(n);
            SetEvent(io->tx_wake.h);
        } else if (const DWORD e = GetLastError(); e == ERROR_IO_PENDING) {
            write_pending = true;
        } else {
            fail(e);
        }
    };

    start_read();
    start_write();
    while (!failed) {
        HANDLE waits[4] = {io->stop.h, io->tx_wake.h};
        DWORD count = 2;
        const DWORD read_slot = read_pending ? count : MAXDWORD;
        if (read_pending) waits[count++] = io->read_done.h;
        const DWORD write_slot = write_pending ? count : MAXDWORD;
        if (write_pending) waits[count++] = io->write_done.h;

        // Held bytes go out when their 20 ms are up even if the line
        // has gone quiet; with nothing held, only the line check ends the
        // wait.
        const auto until = [now = Clock::now()](Clock::time_point due) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
            return ms <= 0 ? DWORD{0} : static_cast<DWORD>(ms);
        };
        DWORD timeout = until(next_check);
        // A read that ended with nothing is tried again shortly, never in
        // a tight loop; after one with data, once the pause is over.
        if (window_reads_stream()) timeout = std::min(timeout, until(backstop_due_at()));
        else if (!read_pending) timeout = std::min<DWORD>(timeout, pausing() ? until(pause_until) : 10);
        if (!held.empty()) timeout = std::min(timeout, until(last_handover + kHandoverInterval));
        const DWORD r = WaitForMultipleObjects(count, waits, FALSE, timeout);
        wakeups_.fetch_add(1, std::memory_order_relaxed);
        if (r == WAIT_TIMEOUT) {
            const auto now = Clock::now();
            if (now >= next_check) {
                next_check = now + kLineCheckInterval;
                line_checks_.fetch_add(1, std::memory_order_relaxed);
                if (!line_alive()) break;
            }
            if (!held.empty() && now - last_handover >= kHandoverInterval) hand_over();
            backstop();
            start_read();
            continue;
        }
        if (r == WAIT_FAILED) {
            fail(GetLastError());
            break;
        }
        const DWORD slot = r - WAIT_OBJECT_0;
        if (slot == 0) break;  // close()
        if (slot == read_slot) {
            DWORD n = 0;
            read_pending = false;
            if (!GetOverlappedResult(io->port.h, &io->read_ov, &n, FALSE)) {
                fail(GetLastError());
                break;
            }
            if (n > 0) {
                take(n);
                start_read();
            } else {
                line_alive();
            }
        } else if (slot == write_slot) {
            DWORD n = 0;
            write_pending = false;
            if (!GetOverlappedResult(io->port.h, &io->write_ov, &n, FALSE)) {
                fail(GetLastError());
                break;
            }
            keep_unwritten(n);
            start_write();
        } else {
            // Woken for a write, or by the window thread at the end of a
            // stream: the line is the I/O thread's to read again.
            start_write();
            start_read();
        }
    }

    // Keep what was read before a failure: it reaches the window like any
    // other data, ahead of the loss.
    hand_over();
    // From here on nothing is taken for sending; what was queued and not
    // written goes with the port (the loss covers it).
    if (failed) refuse_writes();
    // Nothing may still write into our buffers once the thread is gone.
    if (read_pending || write_pending) {
        CancelIo(io->port.h);
        DWORD n = 0;
        if (read_pending) GetOverlappedResult(io->port.h, &io->read_ov, &n, TRUE);
        if (write_pending) GetOverlappedResult(io->port.h, &io->write_ov, &n, TRUE);
    }
    // Closed at once, so that the port is free for a new open (the same
    // adapter plugged in again) before the window hears of the loss. Under
    // the read lock: the window thread may be about to read.
    {
        std::lock_guard<std::mutex> lock(io->read_mutex);
        end_window_stream();
        CloseHandle(io->port.h);
        io->port.h = nullptr;
    }
    if (failed) lose(lost_reason);
}

bool WinSerialPort::read_stream_on_window() {
    Io* io = io_.get();
    if (io == nullptr) return false;
    DWORD err = 0;
    bool got = false;
    {
        std::lock_guard<std::mutex> lock(io->read_mutex);
        err = read_queued(io->port.h, io->window_ov, io->window_buf, handover(), got);
        stream_read_at(std::chrono::steady_clock::now());
    }
    if (got) ++window_reads_made_;
    return after_window_read(got, err != 0);
}
