#include "text/json_keys.h"

#include <unordered_map>
#include <vector>

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four hex digits at `s[at]`, or -1.
long hex4(std::string_view s, std::size_t at) {
    if (at + 4 > s.size()) return -1;
    long v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const int d = hex_value(s[i]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

void put_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The characters of a string's text between its quotes, its escapes
// resolved; an escape that is not one stays as it is written.
std::string decoded(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out += raw[i];
            continue;
        }
        const char e = raw[++i];
        static constexpr std::string_view kLetters = "bfnrt", kMeant = "\b\f\n\r\t";
        if (const std::size_t k = kLetters.find(e); k != std::string_view::npos) {
            out += kMeant[k];
            continue;
        }
        if (e != 'u') {
            out += e;  // \" \\ \/
            continue;
        }
        long cp = hex4(raw, i + 1);
        if (cp < 0) {
            out += "\\u";
            continue;
        }
        i += 4;
        // A high surrogate joins the low one after it.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 2 < raw.size() && raw[i + 1] == '\\' && raw[i + 2] == 'u') {
            const long lo = hex4(raw, i + 3);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                i += 6;
            }
        }
        put_utf8(out, static_cast<char32_t>(cp));
    }
    return out;
}

// An object or array the scan is inside of. Each holds only its own key
// or index; the path is put together when a duplicate is found, so that a
// deep nest of long keys costs no more than its text.
struct Container {
    bool object = false;
    long index = 0;            // array: of the element under way
    bool want_key = true;      // object: the next string is a key
    std::string key;           // object: of the value under way
    std::unordered_map<std::string, int> keys;  // object: each key and its line
};

std::string path_of(const std::vector<Container>& open) {
    std::string path;
    for (const Container& c : open) {
        if (!c.object) path += "[" + std::to_string(c.index) + "]";
        else path += (path.empty() ? "" : ".") + c.key;
    }
    return path;
}

}  // namespace

std::optional<DuplicateKey> first_duplicate_key(std::string_view s) {
    std::vector<Container> open;
    int line = 1;
    std::size_t i = 0;
    auto line_break = [&](std::size_t at) {
        if (s[at] == '\n') return 1;
        if (s[at] == '\r') return at + 1 < s.size() && s[at + 1] == '\n' ? 2 : 1;
        return 0;
    };
    while (i < s.size()) {
        const char c = s[i];
        if (const int nl = line_break(i)) {
            ++line;
            i += static_cast<std::size_t>(nl);
            continue;
        }
        if (c == '{' || c == '[') {
            if (open.size() == kMaxJsonDepth) return std::nullopt;
            open.emplace_back().object = c == '{';
        } else if (c == '}' || c == ']') {
            if (!open.empty()) open.pop_back();
        } else if (c == ',' && !open.empty()) {
            if (open.back().object) open.back().want_key = true;
            else ++open.back().index;
        } else if (c == '"') {
            const int at_line = line;
            const std::size_t start = ++i;
            while (i < s.size() && s[i] != '"') {
                if (s[i] == '\\' && i + 1 < s.size()) ++i;
                else if (const int nl = line_break(i)) {
                    ++line;
                    i += static_cast<std::size_t>(nl - 1);
                }
                ++i;
            }
            if (!open.empty() && open.back().object && open.back().want_key) {
                Container& o = open.back();
                o.want_key = false;
                o.key = decoded(s.substr(start, i - start));
                const auto [it, fresh] = o.keys.emplace(o.key, at_line);
                if (!fresh) return DuplicateKey{path_of(open), at_line, it->second};
            }
        }
        ++i;
    }
    return std::nullopt;
}
