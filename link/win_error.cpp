#include "link/win_error.h"

#include <windows.h>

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

OpenError win_open_error(const std::string& name, unsigned long code) {
    std::string reason = win_error_text(code);
    // Windows refuses a port that another program has open with "access
    // denied", which alone reads like a matter of rights.
    if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION)
        reason += " (is the port open in another program?)";
    return OpenError::cannot(name, reason);
}
