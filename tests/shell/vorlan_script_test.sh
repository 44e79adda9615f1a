#!/bin/sh
# The ./vorlan script as a user runs it, on a copy of it beside stand-ins for
# cmake, ninja and dpkg-query: its usage alone without a command, the
# program's own output alone after a build, a failed build shown whole, and
# the demo's options checked before anything is built.
set -u
script="$1"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$work/repo/tools" "$work/bin"
cp "$script" "$work/repo/vorlan"
printf '#!/bin/sh\necho "the demo: $*"\n' >"$work/repo/tools/demo.sh"
chmod +x "$work/repo/vorlan" "$work/repo/tools/demo.sh"

# a build that talks on both channels, and fails when told to
cat >"$work/bin/cmake" <<'FAKE'
#!/bin/sh
if [ "$1" = --build ]; then
  echo "[1/2] Building CXX object shell/qt/CMakeFiles/webvorlan.dir/main.cpp.o"
  echo "warning: something the compiler says" >&2
  if [ -n "${FAKE_BUILD_FAILS:-}" ]; then echo "main.cpp:1:1: error: the build broke" >&2; exit 1; fi
  mkdir -p "$2/shell"
  printf '#!/bin/sh\necho "webvorlan given: $*"\n' >"$2/shell/webvorlan"
  chmod +x "$2/shell/webvorlan"
  echo "[2/2] Linking CXX executable shell/webvorlan"
  exit 0
fi
while [ $# -gt 0 ]; do [ "$1" = -B ] && mkdir -p "$2" && touch "$2/build.ninja"; shift; done
echo "-- Configuring done"
FAKE
cat >"$work/bin/ninja" <<'FAKE'
#!/bin/sh
[ -x "$2/shell/webvorlan" ] && echo "ninja: no work to do." || echo "[1/2] main.cpp.o"
FAKE
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$work/bin/dpkg-query"
chmod +x "$work/bin/cmake" "$work/bin/ninja" "$work/bin/dpkg-query"
PATH="$work/bin:$PATH"; export PATH
run() {  # run ARGS...: out, err and rc of ./vorlan ARGS
  (cd "$work/repo" && ./vorlan "$@" >"$work/out" 2>"$work/err"); rc=$?
}

cat >"$work/usage" <<'USAGE'
Usage: ./vorlan COMMAND [ARGS...]
  test [--asan]   install what is missing, build, run every test
  lint            clang-tidy over the program's sources; fails on any warning
  demo            the archiving browser on the bundled sample site
  run [ARGS...]   the archiving browser (./vorlan run --help for its options)
  fuzz [SECONDS]  run the fuzz targets (clang, libFuzzer)
  bench           build and run the benchmarks
USAGE

run
[ "$rc" -eq 2 ] || fail "no command: exit $rc"
[ -s "$work/out" ] && fail "no command: on standard output: $(cat "$work/out")"
cmp -s "$work/err" "$work/usage" || fail "no command: not the usage: $(cat "$work/err")"
for asked in help -h --help; do
  run "$asked"
  [ "$rc" -eq 0 ] || fail "$asked: exit $rc"
  cmp -s "$work/out" "$work/usage" || fail "$asked: not the usage: $(cat "$work/out")"
done
run bogus
[ "$rc" -eq 2 ] || fail "bogus: exit $rc"
{ echo 'vorlan: no command "bogus"'; cat "$work/usage"; } | cmp -s - "$work/err" ||
  fail "bogus: $(cat "$work/err")"

# the first run builds and says so on standard error; then only the program speaks
run run --help
[ "$rc" -eq 0 ] || fail "run --help: exit $rc: $(cat "$work/err")"
[ "$(cat "$work/out")" = "webvorlan given: --help" ] || fail "run --help printed: $(cat "$work/out")"
[ "$(cat "$work/err")" = "vorlan: building in build/ ..." ] || fail "run --help said: $(cat "$work/err")"
run run --version
[ "$(cat "$work/out")" = "webvorlan given: --version" ] || fail "run --version printed: $(cat "$work/out")"
[ -s "$work/err" ] && fail "a build with nothing to do said: $(cat "$work/err")"

# a build that fails shows everything it said, and the program does not run
rm -rf "$work/repo/build"
FAKE_BUILD_FAILS=1; export FAKE_BUILD_FAILS
run run --help
unset FAKE_BUILD_FAILS
[ "$rc" -eq 1 ] || fail "failed build: exit $rc"
[ -s "$work/out" ] && fail "failed build: on standard output: $(cat "$work/out")"
for said in "Building CXX object" "warning: something the compiler says" \
    "main.cpp:1:1: error: the build broke" "vorlan: the build failed (above)"; do
  grep -qF "$said" "$work/err" || fail "failed build: \"$said\" not shown: $(cat "$work/err")"
done

# the demo takes --headless and --verbose, and is refused anything else before a build
rm -rf "$work/repo/build"
for bad in --archive-root --bogus x; do
  run demo --headless "$bad"
  [ "$rc" -eq 2 ] || fail "demo $bad: exit $rc"
  [ "$(cat "$work/err")" = "vorlan demo: no option \"$bad\"; it takes --headless and --verbose (./vorlan run takes the program's options)" ] ||
    fail "demo $bad said: $(cat "$work/err")"
  [ -e "$work/repo/build" ] && fail "demo $bad: built first"
done
run demo --verbose --headless
[ "$rc" -eq 0 ] || fail "demo: exit $rc: $(cat "$work/err")"
[ "$(cat "$work/out")" = "the demo: --verbose --headless" ] || fail "demo printed: $(cat "$work/out")"
echo "the vorlan script: all passed"
