#!/usr/bin/env bash
# loopclient_cli_test.sh CLIENT VERSION
# Runs the built client without any display (and with the X11 platform
# forced, so that creating the application object would abort): help,
# version and mistakes must be answered before that.
set -u
client="$1"
version="$2"
failed=0
out=$(mktemp); err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

run() {
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$client" "$@" >"$out" 2>"$err"
}
fail() { echo "FAIL: $*"; echo "--- stdout"; cat "$out"; echo "--- stderr"; cat "$err"; failed=1; }

run --version; rc=$?
[ $rc -eq 0 ] || fail "--version exit status $rc"
[ "$(cat "$out")" = "loopclient $version" ] || fail "--version printed something else"
[ -s "$err" ] && fail "--version wrote to stderr"

run --help; rc=$?
[ $rc -eq 0 ] || fail "--help exit status $rc"
grep -q -- "--port <name>" "$out" && grep -q -- "--connect" "$out" || fail "--help lacks the options"

run --connect --prot /dev/ttyUSB0; rc=$?
[ $rc -eq 2 ] || fail "unknown option: exit status $rc, expected 2"
[ -s "$out" ] && fail "unknown option: wrote to stdout"
grep -q "Unknown option 'prot'" "$err" && grep -q "^Usage: loopclient" "$err" || fail "unknown option: message or usage missing"

[ $failed -eq 0 ] && echo "command line answered without a display"
exit $failed
