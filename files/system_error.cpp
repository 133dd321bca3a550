#include "files/system_error.h"

#include <cerrno>
#include <cstring>
#include <type_traits>

#ifdef _WIN32
#include <windows.h>
#endif

std::string errno_text(int code) {
#ifdef _WIN32
    char buf[256] = {};
    if (strerror_s(buf, sizeof buf, code) != 0 || buf[0] == '\0') return "error " + std::to_string(code);
    return buf;
#else
    char buf[256] = {};
    // GNU's strerror_r returns its text (perhaps not in buf), POSIX's an int.
    const auto r = strerror_r(code, buf, sizeof buf);
    if constexpr (std::is_same_v<std::decay_t<decltype(r)>, char*>) return r ? std::string(r) : "error " + std::to_string(code);
    else return r == 0 ? std::string(buf) : "error " + std::to_string(code);
#endif
}

#ifdef _WIN32
std::string win_error_text(unsigned long code) {
    wchar_t* buf = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring w = n > 0 && buf ? std::wstring(buf, n) : std::wstring();
    if (buf) LocalFree(buf);
    // The system's texts end in a full stop and CR LF; the caller places
    // the text inside its own sentence.
    while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ' || w.back() == L'.'))
        w.pop_back();
    // A few texts run over several lines: one line here.
    std::wstring one_line;
    for (const wchar_t c : w) {
        if (c == L'\r') continue;
        one_line.push_back(c == L'\n' ? L' ' : c);
    }
    w.swap(one_line);
    if (w.empty()) return "system error " + std::to_string(code);
    const int len = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), len, nullptr, nullptr);
    return out;
}
#endif

std::string disk_full_text() {
#ifdef _WIN32
    return win_error_text(ERROR_DISK_FULL);
#else
    return errno_text(ENOSPC);
#endif
}
