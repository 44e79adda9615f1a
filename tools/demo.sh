#!/usr/bin/env bash
# The archiving browser on the bundled sample news site, with no network: a
# server on 127.0.0.1 serves demo/ as www.example.com through the proxy
# setting. With a display the window opens on the site; without one the same
# window runs headless, archives the front page and the pages it links to,
# and lists the archive it wrote.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build"
log="$(mktemp)"
"$build/tools/demo_server" --root "$here/demo" --port 0 >"$log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 100); do grep -q "listening on" "$log" && break; sleep 0.05; done
port="$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$log")"
[ -n "$port" ] || { echo "the sample site server did not start:" >&2; cat "$log" >&2; exit 1; }
echo "sample site www.example.com served on 127.0.0.1:$port"

# ./vorlan has refused any other option
headless=
args=(--proxy "http://127.0.0.1:$port" --home "www.example.com/")
for a in "$@"; do
  case "$a" in
    --headless) headless=1 ;;
    --verbose) args+=(--verbose) ;;
  esac
done
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "$headless" ]; then
  echo "Type an address of the site (or press Enter on the one shown) to start archiving."
  "$build/shell/webvorlan" "${args[@]}"
  exit $?
fi

status=0
out="$(mktemp)"
"$build/shell/webvorlan" "${args[@]}" --archive --follow 2 "http://www.example.com/index.html" 2>&1 \
  | tee "$out" || status=$?
root="$(sed -n 's/^archive: //p' "$out" | tail -n 1)"
rm -f "$out"
root="${root%/}"
[ -d "$root/EXAMPLE.COM" ] || { echo "no archive was written" >&2; exit 1; }
echo
echo "The archive of the site, in $root/EXAMPLE.COM:"
(cd "$root" && find EXAMPLE.COM | sort | sed 's/^/  /')
echo
echo "To read it offline: ./vorlan run, then type file://$root/EXAMPLE.COM/INDEX.html in the address box."
exit $status
