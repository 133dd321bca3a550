// Duplicate keys in a JSON text. A JSON object may name a key twice, and
// Qt's reader (like most) keeps the last value without a word: a parameter
// file with "offset" twice, or "general" twice, would be read as something
// other than what its author sees. This scan finds the first key an object
// names twice, with the lines of both.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct DuplicateKey {
    // The key with the keys of the objects around it, "general.offset";
    // an array element is named by its index, "list[2].name".
    std::string path;
    int line = 0;        // of the second one, from 1
    int first_line = 0;  // of the first one
};

// The first key named twice in one object of `json`, in the order of the
// text; empty when there is none. Keys are compared as JSON reads them
// ("off\u0073et" is "offset"). Lines end at LF, CR LF or CR. Meant for text
// a JSON reader has accepted; any other text is scanned without harm (no
// read past its end, memory bounded by its length, nesting past
// kMaxJsonDepth ends the scan), but what it finds there means little.
inline constexpr int kMaxJsonDepth = 1024;
std::optional<DuplicateKey> first_duplicate_key(std::string_view json);
