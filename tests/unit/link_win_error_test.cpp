// The system's reasons as the Windows port shows them.
#include <gtest/gtest.h>

#ifdef _WIN32

#include <windows.h>

#include <set>
#include <string>

#include "link/win_error.h"

namespace {

// A missing port, one held by another program and a failing device each
// read differently, in the system's words, on one line that fits after
// "COM7: ".
TEST(WinErrorText, EachCauseReadsDifferentlyOnOneLine) {
    const DWORD codes[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_GEN_FAILURE,
                           ERROR_OPERATION_ABORTED};
    std::set<std::string> texts;
    for (const DWORD code : codes) {
        const std::string t = win_error_text(code);
        ASSERT_FALSE(t.empty()) << code;
        EXPECT_EQ(t.find_first_of("\r\n"), std::string::npos) << code << ": " << t;
        EXPECT_NE(t.back(), '.') << t;
        EXPECT_NE(t.back(), ' ') << t;
        EXPECT_NE(t.rfind("system error", 0), 0u) << "no system text for " << code;
        texts.insert(t);
    }
    EXPECT_EQ(texts.size(), std::size(codes));
}

// Windows refuses a port that another program holds with "access denied"
// (a sharing violation from some drivers): the box says what that likely
// means. A missing port keeps the system's words alone.
TEST(WinOpenError, NamesThePortAndTheReasonAndHintsAtAPortInUse) {
    const std::string head = "Error opening serial port\r\n\r\nCOM7: ";
    const std::string in_use = " (is the port open in another program?)";
    struct Case {
        DWORD code;
        std::string tail;
        OpenError::Kind kind;  // a port held elsewhere is told apart by its kind, not its words
    };
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, "", OpenError::Kind::cannot_open},
        {ERROR_ACCESS_DENIED, in_use, OpenError::Kind::in_use},
        {ERROR_SHARING_VIOLATION, in_use, OpenError::Kind::in_use},
        {ERROR_GEN_FAILURE, "", OpenError::Kind::cannot_open},
    };
    for (const Case& c : cases) {
        const OpenError e = win_open_error("COM7", c.code);
        EXPECT_EQ(open_error_box(e), head + win_error_text(c.code) + c.tail) << c.code;
        EXPECT_EQ(e.kind, c.kind) << c.code;
    }
}

TEST(WinErrorText, ACodeTheSystemHasNoTextForIsNamedByNumber) {
    // Bit 29 marks an application's own code: the system has no text.
    EXPECT_EQ(win_error_text(0x20000123), "system error 536871203");
}

}  // namespace

#endif
