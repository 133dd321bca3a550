#!/usr/bin/env bash
# The page of a round as a browser reads it: headless Chromium loads sample
# pages and writes out the DOM it built, in which the summary, the visit
# table and the sections must be whole, and text that is markup must have
# stayed text. Skipped (77) where no Chromium is installed.
#   chromium_dom_test.sh SURVEY_REPORT_SAMPLE
set -euo pipefail
sample="$1"

browser=""
for b in chromium chromium-browser; do
    if command -v "$b" >/dev/null 2>&1; then
        browser="$(command -v "$b")"
        break
    fi
done
if [ -z "$browser" ]; then
    echo "SKIP: no chromium installed"
    exit 77
fi

tmp="$(mktemp -d)"
pid=""
# The browser (and every process it started: timeout runs it in a process
# group of its own) ends with this test, however the test ends.
cleanup() {
    if [ -n "$pid" ]; then
        kill -KILL -- "-$pid" 2>/dev/null || true
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

fail=0
check() {  # check DESCRIPTION COMMAND...
    local what="$1"; shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}
count() { grep -o -- "$1" "$2" | wc -l; }

# dom PAGE OUT: the DOM Chromium built from PAGE.
dom() {
    # A profile of its own: no other Chromium to hand the page to, nothing
    # left in the home folder. (A script that got into the page would stop
    # it at an alert box: then the time-out ends it, and the test fails.)
    timeout -k 5 60 "$browser" --headless --no-sandbox --disable-gpu --no-first-run \
        --user-data-dir="$tmp/profile" --dump-dom "file://$1" >"$2" 2>"$tmp/browser.log" &
    pid=$!
    local rc=0
    wait "$pid" || rc=$?
    pid=""
    if [ "$rc" -ne 0 ] || [ ! -s "$2" ]; then
        echo "FAIL: chromium ended with $rc and wrote $(wc -c <"$2") bytes for $1"
        tail -20 "$tmp/browser.log"
        exit 1
    fi
}

"$sample" "$tmp/round.html"
dom "$tmp/round.html" "$tmp/round.dom"
d="$tmp/round.dom"
check "the summary is there" grep -q '<header id="summary">' "$d"
check "its counts" grep -q '<div class="count st-fault" id="count-fault"><b>2</b>Faults</div>' "$d"
check "the count of warnings" grep -q 'id="count-warning"><b>1</b>' "$d"
check "the count of unreachable" grep -q 'id="count-unreachable"><b>1</b>' "$d"
check "the count of ok" grep -q 'id="count-ok"><b>2</b>' "$d"
check "the count of partial" grep -q 'id="count-partial"><b>1</b>' "$d"
check "the count of no_answer" grep -q 'id="count-no_answer"><b>1</b>' "$d"
grep -o '<p class="legend" id="statuses">.*' "$d" | sed 's,</p>.*,,' >"$tmp/legend"
check "every status explained" test "$(count '<span class="badge">' "$tmp/legend")" -eq 8
check "the visit table is there" grep -q '<table id="visits">' "$d"
check "one row a detector" test "$(count '<tr class="st-' "$d")" -eq 8
check "the unreachable one first" \
    grep -q '<tr class="st-unreachable"><td><a href="#d4">Bridge St &amp; Quay</a>' "$d"
check "then the silent one" \
    grep -q '<tr class="st-no_answer"><td><a href="#d7">Harbour radio</a>' "$d"
check "a section a detector" test "$(count '<section class="det' "$d")" -eq 8
check "a link table a detector" test "$(count '<table class="link">' "$d")" -eq 8
check "the link trends are SVG" test "$(count '<svg viewBox="0 0 7 40" preserveAspectRatio="none" class="lk">' "$d")" -ge 20
check "the modem's link named" grep -q '1840 / 5080 ms</b>, 4 late, 6 asked again, tried twice' "$d"
check "the trend charts are SVG" test "$(count '<svg viewBox' "$d")" -ge 20
check "the loops at fault" grep -q 'L5 excessive_change (+30.4 %)' "$d"

"$sample" --hostile "$tmp/hostile.html"
dom "$tmp/hostile.html" "$tmp/hostile.dom"
d="$tmp/hostile.dom"
check "no script element" test "$(count '<script' "$d")" -eq 0
check "no img element" test "$(count '<img' "$d")" -eq 0
check "only the page's own style" test "$(count '<style' "$d")" -eq 1
check "no element from an error text" test "$(count '<b id="injected"' "$d")" -eq 0
check "no element from a field name" test "$(count '<i id="field"' "$d")" -eq 0
check "the label shows as text" grep -qF '&lt;script&gt;alert(1)&lt;/script&gt;"&amp;'"'" "$d"
check "the error shows as text" grep -qF '&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;b id="injected"&gt;x&lt;/b&gt;' "$d"
check "the table is still whole" test "$(count '<tr class="st-' "$d")" -eq 8

exit "$fail"
