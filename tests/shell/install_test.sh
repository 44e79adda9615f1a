#!/bin/sh
# cmake --install into a prefix of its own: the program lands stripped of
# its symbols, with its desktop file and icon, and still runs.
set -u
build="$1"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$work/usr" >"$work/log" 2>&1 || fail "install: $(cat "$work/log")"
program="$work/usr/bin/webvorlan"
[ -x "$program" ] || fail "no program installed"
[ -f "$work/usr/share/applications/webvorlan.desktop" ] || fail "no desktop file"
[ -f "$work/usr/share/icons/hicolor/scalable/apps/webvorlan.svg" ] || fail "no icon"
what="$(file -b "$program")"
case "$what" in
  *"not stripped"*|*"with debug_info"*) fail "not stripped: $what" ;;
  *stripped*) ;;
  *) fail "file says: $what" ;;
esac
# the symbol table is gone, not only the debug sections
readelf -S "$program" | grep -q '\.symtab' && fail "a symbol table is left"
HOME="$work" XDG_CONFIG_HOME="$work/cfg" XDG_DATA_HOME="$work/data" "$program" --version |
  grep -q '^webvorlan [0-9]' || fail "the installed program does not run"
echo "install: stripped and running"
