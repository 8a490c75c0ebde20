#!/usr/bin/env bash
# Set up, check every C++ file's layout against .clang-format, build every target with
# AddressSanitizer and UndefinedBehaviorSanitizer (and compile again without them the
# code that depends on a sanitizer), run each libFuzzer target for a
# bounded time, run the threaded suites under ThreadSanitizer, and run every test
# through ctest
# (last, so that ctest's summary is the verdict: only a list of the twenty slowest tests
# follows it). Headless: no display or sound card.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

bash scripts/setup.sh
# The layout first: a file that clang-format would change fails the run before the build.
bash tools/format_check.sh
JOBS="${JOBS:-$(nproc)}"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON -DQUILLON_WERROR=ON > /dev/null
cmake --build build/asan --parallel "$JOBS"
# Without sanitizers too (a Release or RelWithDebInfo build): the translation units
# that see a sanitizer's macro compiled again without them, syntax only.
bash tools/unsanitized_check.sh build/asan

# libFuzzer targets: built with clang, each run for FUZZ_SECONDS, JOBS of them at a time
# (each is one process on one core).
FUZZ_SECONDS="${FUZZ_SECONDS:-20}"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLON_FUZZ=ON -DQUILLON_WERROR=OFF > /dev/null
cmake --build build/fuzz --target fuzzers --parallel "$JOBS"
fuzz_one() {
  local name=$1 corpus=${2:-} bin work
  bin=$(find build/fuzz -name "$name" -type f -perm -u+x | head -1)
  work="build/fuzz/corpus-$name"
  mkdir -p "$work"
  if "$bin" -max_total_time="$FUZZ_SECONDS" "$work" ${corpus:+"$corpus"} > "$work.log" 2>&1; then
    echo "fuzz: $name for ${FUZZ_SECONDS}s"
  else
    tail -60 "$work.log"
    echo "fuzz: $name found a failure"
    return 1
  fi
}
export -f fuzz_one
export FUZZ_SECONDS
grep -v '^$' build/fuzz/fuzzers.txt | tr '|' ' ' | xargs -L 1 -P "$JOBS" bash -c 'fuzz_one "$@"' _ \
  || { echo "fuzz: a target found a failure (its log is above)"; exit 1; }

# ThreadSanitizer: the suites whose threads share state (the pipe endpoint and the
# network-service client with their peers, the service core), in a build of their own
# that makes only those targets.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_TSAN=ON -DQUILLON_WERROR=ON > /dev/null
TSAN_SUITES="netclient_pipe_tests netclient_client_tests"
cmake --build build/tsan --parallel "$JOBS" --target $TSAN_SUITES service_tests
# Each suite runs under a bound (TSAN_BOUND seconds, far above what a suite takes), so
# that a hang fails the run instead of holding it; the time-out names the test that was
# still running: the last one the suite's output shows started and not ended.
TSAN_BOUND="${TSAN_BOUND:-1800}"
tsan_suite() {
  local name=$1 log="build/tsan/$1.log" rc=0
  shift
  TSAN_OPTIONS="halt_on_error=1" timeout --kill-after=10 "$TSAN_BOUND" "$@" > "$log" 2>&1 || rc=$?
  grep -v -e '^\[ RUN      \]' -e '^\[       OK \]' "$log" | tail -200 || true
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    echo "tsan: $name ran past ${TSAN_BOUND}s, in $(awk '/^\[ RUN      \]/ { t = $4 } /^\[ +(OK|FAILED|SKIPPED) +\]/ && $4 == t { t = "" } END { print (t == "" ? "no test" : t) }' "$log")"
    return 1
  fi
  [ "$rc" -eq 0 ] || { echo "tsan: $name failed"; return 1; }
}
for suite in $TSAN_SUITES; do
  echo "tsan: $suite"
  tsan_suite "$suite" "build/tsan/tests/netclient/$suite" || exit 1
done
# The service core's threads (feed, command loop, timers, pipe, link watch, DHCP renew,
# LAN discovery) and the event-data download's (management, download and cleanup) in
# process, and an HTTP exchange cancelled from another thread.
echo "tsan: service_tests (core, timers, network upkeep, the event download, HTTP cancel)"
tsan_suite service_tests build/tsan/tests/service/service_tests \
  --gtest_filter='CoreTest.*:TimerTest.*:CommandLoopTest.*:NetUpkeepTest.*:LanDiscoveryTest.*:PingTest.*:EventDownloadTest.*:HttpRawTest.ACancel*' \
  || exit 1

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QUILLON_SOURCE_DIR="$ROOT"
cd build/asan
status=0
ctest --output-on-failure --parallel "$JOBS" --timeout 300 --output-junit "$PWD/Testing/last-run.xml" || status=$?
# The twenty slowest tests of this run, from ctest's own timing, so that a test creeping
# towards the time-out is seen before it fails. ctest's summary above stays the verdict.
# awk reads to the end, so no stage of the pipe dies of a closed pipe.
if [ -f Testing/last-run.xml ]; then
  echo "The twenty slowest tests of this run (seconds):"
  sed -n 's/.*<testcase name="\([^"]*\)".* time="\([0-9.]*\)".*/\2 \1/p' Testing/last-run.xml \
    | sort -rn | awk 'NR <= 20 { printf "  %8.2f  %s\n", $1, $2 }'
fi
exit "$status"
