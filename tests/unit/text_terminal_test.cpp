// What reaches a terminal from files, detectors and servers: control
// characters shown as escapes, broken UTF-8 replaced, everything else
// unchanged; and the duplicate keys of a JSON text, which its reader would
// merge without a word.
#include <gtest/gtest.h>

#include <string>

#include "text/json_keys.h"
#include "text/terminal_text.h"

namespace {

using namespace std::string_literals;

TEST(TerminalText, ControlsAreEscapedBrokenUtf8ReplacedTheRestUnchanged) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"north-12", "north-12"},
        {"\x1b[H\x1b[2J", "\\x1b[H\\x1b[2J"},                  // cursor home, wipe the screen
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},             // the window's title
        {"ok\b\b\bfault", "ok\\x08\\x08\\x08fault"},
        {"fault\rok   ", "fault\\rok   "},
        {"a\0b"s, "a\\0b"},                                     // a NUL does not end the text
        {"\t\n\x7f\x01", "\\t\\n\\x7f\\x01"},
        {"\xc2\x9b" "2J", "\\u009b2J"},                         // a C1 control: CSI in UTF-8
        {"Z\xc3\xbcrich \xe5\x8c\x97 \xf0\x9f\x9a\xa6 \xc2\xa0", "Z\xc3\xbcrich \xe5\x8c\x97 \xf0\x9f\x9a\xa6 \xc2\xa0"},
        {"C:\\Loops\\north", "C:\\Loops\\north"},
        {"\xff\xfe", fffd + fffd},
        {"\x9b" "2J", fffd + "2J"},                             // a lone continuation byte
        {"\xc0\xaf", fffd + fffd},                              // an overlong "/"
        {"\xed\xa0\x80", fffd + fffd + fffd},                   // a surrogate
        {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},        // past U+10FFFF
        {"ab\xe5\x8c", "ab" + fffd + fffd},                     // cut short at the end
        {"\xe5\x8c" "a", fffd + fffd + "a"},
    };
    for (const Case& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.in;
    // Lines stay lines when asked; a CR in them does not.
    EXPECT_EQ(printable("one\r\ntwo\n", true), "one\\r\ntwo\n");
}

TEST(JsonKeys, TheFirstKeyGivenTwiceInOneObjectWithBothLines) {
    struct Case {
        const char* what;
        std::string json;
        std::string path;  // empty: none
        int line, first_line;
    };
    const Case cases[] = {
        {"a block twice", R"({"general":{"offset":25},"general":{"range":12}})", "general", 1, 1},
        {"a field twice, LF", "{\n \"general\": {\n  \"offset\": 25,\n  \"offset\": 35\n }\n}", "general.offset", 4, 3},
        {"CR LF", "{\r\n \"general\": {\r\n  \"offset\": 25,\r\n  \"offset\": 35\r\n }\r\n}", "general.offset", 4, 3},
        {"CR alone", "{\r \"general\": {\r  \"offset\": 25,\r  \"offset\": 35\r }\r}", "general.offset", 4, 3},
        {"spelled with an escape", R"({"loop_pairs":{"L1+L2":{"lane_no":1,"lane\u005fno":2}}})",
         "loop_pairs.L1+L2.lane_no", 1, 1},
        {"in an array", "[{\"a\":1},\n{\"a\":1,\"a\":2}]", "[1].a", 2, 2},
        {"a surrogate pair", R"({"\ud83d\udea6":1,"🚦":2})", "🚦", 1, 1},
        {"the same key in two objects", R"({"general":{"offset":1},"loop_pairs":{"L1+L2":{"offset":1}}})", "", 0, 0},
        {"keys inside strings", R"({"a":"\",\"a\":","b":"{\"a\":1,\"a\":1}"})", "", 0, 0},
        {"a value that looks like a key", R"({"a":"a","b":["a","a"]})", "", 0, 0},
        {"keys differing in case", R"({"Offset":1,"offset":2})", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto d = first_duplicate_key(c.json);
        ASSERT_EQ(d.has_value(), !c.path.empty());
        if (!d) continue;
        EXPECT_EQ(d->path, c.path);
        EXPECT_EQ(d->line, c.line);
        EXPECT_EQ(d->first_line, c.first_line);
    }
}

TEST(JsonKeys, TextThatIsNoJsonIsScannedWithoutHarm) {
    const std::string texts[] = {"", "\"", "{\"a", "{\"a\\", "}}}]]", std::string(100000, '['),
                                 std::string(100000, '{') + "\"a\":1,\"a\":2", "{\"\\u12\":1,\"\\u12\":2}"};
    for (const std::string& t : texts) (void)first_duplicate_key(t);
    // Past the nesting any reader takes, the scan stops.
    EXPECT_FALSE(first_duplicate_key(std::string(kMaxJsonDepth + 1, '{') + "\"a\":1,\"a\":2"));
    EXPECT_TRUE(first_duplicate_key(std::string(kMaxJsonDepth, '{') + "\"a\":1,\"a\":2"));
}

}  // namespace
