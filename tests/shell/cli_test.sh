#!/bin/sh
# The program's command line, run as a user runs it: options in any order,
# unknown ones refused, a headless run of the sample site, search and
# reindex on what it archived.
set -u
program="$1"; server="$2"; site="$3"
work="$(mktemp -d)"; trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
export HOME="$work" XDG_CONFIG_HOME="$work/cfg" XDG_CACHE_HOME="$work/cache"
unset DISPLAY WAYLAND_DISPLAY

"$program" --version | grep -q '^webvorlan [0-9]' || fail "--version"
"$program" --bogus >/dev/null 2>"$work/err"; [ $? -eq 2 ] || fail "unknown option not refused"
grep -q "Unknown option 'bogus'" "$work/err" || fail "unknown option message"
"$program" --archive-root "$work/ARC" --archive 2>/dev/null; [ $? -eq 2 ] || fail "--archive without address"
"$program" --archive-root "$work/ARC" 2>"$work/err"; [ $? -eq 2 ] || fail "no display, no --archive"
for bad in "--follow x" "--jobs 0" "--max-pages -1" "--wait forever" "--request-timeout 0" \
    "--request-timeout soon" "--max-page-size 0" "--max-page-size 1.5"; do
  # shellcheck disable=SC2086
  "$program" --archive $bad http://www.example.com/ >/dev/null 2>&1; [ $? -eq 2 ] || fail "$bad not refused"
done
"$program" --follow 1 http://www.example.com/ >/dev/null 2>&1; [ $? -eq 2 ] || fail "--follow without --archive"
"$program" --max-page-size 9 >/dev/null 2>&1; [ $? -eq 2 ] || fail "--max-page-size without --archive"
grep -q "No display" "$work/err" || fail "no display message"
# each refusal names what is wrong, in its first line, with exit 2 and no engine started
proxy="webvorlan: The proxy must be an address like http://127.0.0.1:3128."
while IFS='|' read -r args said; do
  # shellcheck disable=SC2086
  "$program" $args >"$work/out" 2>"$work/err"; rc=$?
  [ $rc -eq 2 ] || fail "$args: exit $rc"
  [ "$(head -n 1 "$work/err")" = "$said" ] || fail "$args: said '$(head -n 1 "$work/err")', not '$said'"
  [ -s "$work/out" ] && fail "$args: printed $(cat "$work/out")"
done <<EOF_CASES
--ignore-robots|webvorlan: --ignore-robots goes with --archive --follow N
--archive --ignore-robots http://127.0.0.1/|webvorlan: --ignore-robots goes with --archive --follow N
--refresh|webvorlan: --refresh goes with --archive
--jobs 2 --search x|webvorlan: --jobs goes with --archive
--force --search x|webvorlan: --force goes with --export DIR
--archive --proxy http://1.2.3.4.5:3128 http://127.0.0.1/|$proxy
--archive --proxy http://proxy.123:3128 http://127.0.0.1/|$proxy
--proxy not-a-proxy:x --archive http://127.0.0.1/|$proxy
EOF_CASES
# "--" ends the options: what follows is words, not options
"$program" --archive-root "$work/ARC" --search -- -word >"$work/out" 2>"$work/err"; rc=$?
[ $rc -eq 2 ] && fail "-- did not end the options: $(cat "$work/err")"
grep -q "Unknown option" "$work/err" && fail "-- did not end the options: $(cat "$work/err")"

"$server" --root "$site" --port 0 >"$work/port" & pid=$!
for i in 1 2 3 4 5 6 7 8 9 10; do grep -q listening "$work/port" && break; sleep 0.2; done
port="$(sed -n 's/.*127.0.0.1:\([0-9]*\).*/\1/p' "$work/port")"
[ -n "$port" ] || fail "server"
# the options after --archive and before it alike
"$program" --archive http://www.example.com/news/2004/story.html --proxy "http://127.0.0.1:$port" \
    --archive-root "$work/ARC" >"$work/out" 2>"$work/log" || fail "headless run: $(cat "$work/out")"
grep -q "^http://www.example.com/news/2004/story.html: saved $work/ARC/EXAMPLE.COM/NEWS/2004/STORY.html$" \
    "$work/out" || fail "not saved: $(cat "$work/out")"
grep -q '^status:' "$work/out" && fail "status lines without --verbose"
# once more: archived already, said so, and still a success
"$program" --archive-root "$work/ARC" --proxy "http://127.0.0.1:$port" --verbose \
    --archive http://www.example.com/news/2004/story.html >"$work/out" 2>/dev/null || fail "second run"
grep -q ": already archived $work/ARC/EXAMPLE.COM/NEWS/2004/STORY.html$" "$work/out" ||
    fail "not already archived: $(cat "$work/out")"
grep -q '^status: Offline Document NOT Saved.$' "$work/out" || fail "no status lines with --verbose"
# an address that is no web address is not saved, and the run fails
"$program" --archive-root "$work/ARC" --archive about:blank >"$work/out" 2>/dev/null
[ $? -eq 1 ] || fail "about:blank exit status"
grep -q "^about:blank: not saved: " "$work/out" || fail "about:blank line: $(cat "$work/out")"
grep -q '^js:' "$work/log" && fail "the engine's console without --verbose"
[ -f "$work/ARC/EXAMPLE.COM/NEWS/2004/STORY.html" ] || fail "no offline copy"
kill "$pid"

"$program" --archive-root "$work/ARC" --search harbour bridge >"$work/hits" || fail "search"
grep -q "http://www.example.com/news/2004/story.html" "$work/hits" || fail "search hit"
"$program" --search nosuchwordanywhere --archive-root "$work/ARC" >/dev/null; [ $? -eq 1 ] || fail "no hit status"
"$program" --archive-root "$work/ARC" --export "$work/EXPORT" >/dev/null || fail "export"
[ -f "$work/EXPORT/EXAMPLE.COM/NEWS/2004/STORY.html" ] || fail "no exported copy"
grep -q "<BASE" "$work/EXPORT/EXAMPLE.COM/NEWS/2004/STORY.html" && fail "a BASE in the export"
"$program" --archive-root "$work/ARC" --export "$work/ARC/inside" 2>/dev/null && fail "export into the archive"
# once more into the same folder: asked for --force, nothing written; then with it
"$program" --archive-root "$work/ARC" --export "$work/EXPORT" >"$work/out" 2>"$work/err"; rc=$?
[ $rc -eq 2 ] || fail "export into a folder not empty: exit $rc"
[ "$(cat "$work/err")" = "webvorlan: The export folder $work/EXPORT/ is not empty. Give --force to write the export into it all the same (files of the same name are replaced), or name a new folder." ] ||
  fail "export into a folder not empty said: $(cat "$work/err")"
"$program" --archive-root "$work/ARC" --export "$work/EXPORT" --force >/dev/null || fail "export --force"
: >"$work/a-file"
"$program" --archive-root "$work/ARC" --export "$work/a-file" >/dev/null 2>"$work/err"; rc=$?
[ $rc -eq 2 ] || fail "export onto a file: exit $rc"
[ "$(cat "$work/err")" = "webvorlan: The export folder $work/a-file is a file, not a folder." ] ||
  fail "export onto a file said: $(cat "$work/err")"
[ -s "$work/a-file" ] && fail "the file was written"
"$program" --reindex --archive-root "$work/ARC" 2>"$work/err" || fail "reindex"
grep -q "catalogue: 1 pages" "$work/err" || fail "reindex count: $(cat "$work/err")"
echo "command line: all passed"
