#!/usr/bin/env bash
# Set up, build in release mode and run the system's main job: the game with the
# JVS board simulator as its cabinet, the card peer as its card reader and
# BrimoService beside it. With a display the game opens a window (Escape quits);
# without one it runs headless for FRAMES frames at a fixed 1/60 s, paced to 60 a
# second as a display would pace it (the peers and the start-up's waits go by real
# time), and saves screenshots of the title and of its last frame (SHOTS chooses others).
# It ends non-zero, saying why, when the game ended with its bus in error, offline or
# with a peer gone.
set -euo pipefail
cd "$(dirname "$0")/.."
REPO=$PWD
RUN=$REPO/var/demo

# One run a data root: a second run in the same tree would remove the first's card
# FIFO, truncate its peers' output and restart its peers. The lock is taken before
# anything is built, removed or truncated; it is held by this shell and every process
# it starts (so peers left behind by a killed run still hold it), and the file names
# the run's process.
mkdir -p "$RUN"
exec 9<> "$RUN/run.lock"
if ! flock -n 9; then
  holder=$(head -c 32 "$RUN/run.lock" | tr -cd '0-9')
  what=$(ps -o args= -p "${holder:-0}" 2> /dev/null || true)
  echo "run: $RUN is in use by the run of process ${holder:-?} (${what:-no longer running; what it started still runs});" \
    "this run stops and touches nothing" >&2
  exit 1
fi
echo "$$" > "$RUN/run.lock"

bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_WERROR=OFF > /dev/null
# Only what this run starts: the tests and benchmarks are the test command's business.
echo "run: building the game, the service and the peers in build/release (the first run takes some minutes)"
cmake --build build/release --parallel "$(nproc)" --target Quillon BrimoService jvs_sim card_peer resgen fake_remote
BUILD=$REPO/build/release

# Everything the run writes stays below ./var/demo: the data root, the placeholder
# resources (the game reads Resource/ from its working directory) and screenshots.
export QUILLON_ROOT=$RUN/var
mkdir -p "$QUILLON_ROOT"
"$BUILD/tools/resgen/resgen" "$RUN" > /dev/null
# The shop is open all day, so that a card can be used at any hour (the operator's
# setting in the settings file; hours chosen in the test menu are kept).
bash scripts/demo_shop_hours.sh "$QUILLON_ROOT"

# The service's registry values, written once; an operator's edits are kept.
KEY='SOFTWARE\veldor\Quorelink'
if ! grep -qiF "[$KEY]" "$QUILLON_ROOT/registry.ini" 2>/dev/null; then
  cat >> "$QUILLON_ROOT/registry.ini" <<INI
[$KEY]
GameKind=dword:00000001
EventNextTime=dword:00000000
ConditionTime=dword:0000003c
TrafficCount=dword:00000001
LogLevel=dword:00000002
NewsPath=sz:D:\\news
EventPath=sz:D:\\event
LogPath=sz:D:\\log
INI
fi

# What the game's coin log holds before this run: only lines after it are this run's.
COIN_LOG=$QUILLON_ROOT/D/coin.log
coin_log_at=$(stat -c %s "$COIN_LOG" 2> /dev/null || echo 0)

# Every process the run starts is ended with it, however it ends: at its end, on an
# error, and on SIGTERM, SIGINT or SIGHUP (the game too, which runs in the background
# so that a signal is taken at once, not when the game ends). What is still there 5 s
# after SIGTERM is killed.
pids=()
alive() { kill -0 "$1" 2>/dev/null; }
cleanup() {
  trap - EXIT INT TERM HUP
  local p left
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for _ in $(seq 50); do
    left=0
    for p in "${pids[@]}"; do alive "$p" && left=1; done
    [ "$left" = 0 ] && break
    sleep 0.1
  done
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# A peer that did not start (a peer that ended meanwhile is not waited for): its own
# words, from its output file.
peer_failed() {
  echo "run: the $1 did not start; the end of $2:" >&2
  tail -n 5 "$2" | sed 's/^/  /' >&2
  exit 1
}

# The cabinet: a JVS board simulator on a pseudo-terminal, which the game opens as COM2.
rm -f "$RUN/jvs" "$RUN/jvs.lines"
"$BUILD/tools/jvs_sim/jvs_sim" --port "$RUN/jvs" --config 1 > "$RUN/jvs_sim.out" &
pids+=($!)
names=("JVS board simulator")
outs=("$RUN/jvs_sim.out")
for _ in $(seq 100); do grep -q '^ready' "$RUN/jvs_sim.out" && break; alive "${pids[-1]}" || break; sleep 0.1; done
grep -q '^ready' "$RUN/jvs_sim.out" || peer_failed "JVS board simulator" "$RUN/jvs_sim.out"
export QUILLON_COM2="pty:$RUN/jvs"

# The software card reader, serving its pipe in the run dir, with a card on each
# player's reader. Without a driver library (QUILLON_CABIO_LIBRARY) the game takes the
# JVS board, whose card reader this is. Its commands by hand go into the FIFO
# cards.in (README), which it holds open both ways, so that no writer's close ends them.
printf '%s\n' 'card 0 0000000000000001 DEMO000000000001' 'card 1 0000000000000002 DEMO000000000002' \
  > "$RUN/cards.txt"
rm -f "$RUN/cards.in"
mkfifo -m 600 "$RUN/cards.in"
"$BUILD/tools/card_peer/card_peer" --script "$RUN/cards.txt" <> "$RUN/cards.in" > "$RUN/card_peer.out" 2>&1 &
pids+=($!)
names+=("card peer")
outs+=("$RUN/card_peer.out")
for _ in $(seq 100); do grep -q '^ready' "$RUN/card_peer.out" && break; alive "${pids[-1]}" || break; sleep 0.1; done
grep -q '^ready' "$RUN/card_peer.out" || peer_failed "card peer" "$RUN/card_peer.out"

# The operator's remote servers: the fake remote server on loopback with the route set
# of one shop (tools/fake_remote/cabinet), over a CA made for this run. To use real
# servers instead, write <root>/remote_servers.conf yourself (see Configuration) and
# set REMOTE=real: the script then leaves that file alone and starts no fake server.
if [ "${REMOTE:-fake}" != real ]; then
  REMOTE_DIR=$RUN/remote
  rm -rf "$REMOTE_DIR"
  mkdir -p "$REMOTE_DIR"
  cp "$REPO"/tools/fake_remote/cabinet/* "$REMOTE_DIR/"
  sh "$REPO/tools/fake_remote/make_test_ca.sh" "$REMOTE_DIR"
  "$BUILD/tools/fake_remote/fake_remote" --dir "$REMOTE_DIR" --cert "$REMOTE_DIR/server.pem" \
    --key "$REMOTE_DIR/server.key" > "$RUN/fake_remote.out" 2>&1 &
  pids+=($!)
  names+=("fake remote server")
  outs+=("$RUN/fake_remote.out")
  for _ in $(seq 100); do grep -q '^http=' "$RUN/fake_remote.out" && break; alive "${pids[-1]}" || break; sleep 0.1; done
  read -r HTTP_PORT HTTPS_PORT MIXED_PORT < <(sed -n 's/^http=\([0-9]*\) https=\([0-9]*\) proxy=[0-9]* mixed=\([0-9]*\)$/\1 \2 \3/p' "$RUN/fake_remote.out")
  [ -n "${MIXED_PORT:-}" ] || peer_failed "fake remote server" "$RUN/fake_remote.out"
  # The service refuses a settings file that others may read.
  (umask 077; cat > "$QUILLON_ROOT/remote_servers.conf" <<CONF
DataServer=127.0.0.1:$HTTP_PORT
MainServer=127.0.0.1:$MIXED_PORT
IncomeServer=127.0.0.1:$HTTPS_PORT
ProxyPageServer=127.0.0.1:$MIXED_PORT
IncomeUser=demo
IncomePassword=demo-password
CaFile=$REMOTE_DIR/ca.pem
CertConstant=12345678
Adapter=lo
CONF
  )
fi

# The network service, in application mode, beside the game.
QUILLON_EVENT_LOG="$QUILLON_ROOT/events.log" "$BUILD/service/BrimoService" -app > "$RUN/service.out" 2>&1 &
pids+=($!)
names+=("network service")
outs+=("$RUN/service.out")
peers=${#pids[@]}

# The game's diagnostic log goes to quillon.out: the cause of a bus error is read from
# it (as from the coin log) when the run is looked over at its end.
export QUILLON_DEBUG_LOG=1
cd "$RUN"
rm -f image-*.png
game_rc=0
started=$SECONDS
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$BUILD/engine/program/Quillon" 2> "$RUN/quillon.out" &
  pids+=($!)
  wait "$!" || game_rc=$?
  frames_run=$(((SECONDS - started) * 60))
else
  # The attract cycle: the title from about frame 200, the demo 15 s later without money.
  # Paced, the frames keep the real time the peers and the start-up's waits keep, on a
  # busy machine as on an idle one.
  FRAMES=${FRAMES:-1300}
  # SHOTS="F ...": the frames to picture instead of the title's and the last (at most 8:
  # the game takes no more presses).
  presses=()
  for f in ${SHOTS:-400 $((FRAMES - 1))}; do presses+=("-presskey:$f:PrintScreen"); done
  echo "run: Quillon runs $FRAMES frames headless at 60 a second (about $((FRAMES / 60 + 2)) s)"
  "$BUILD/engine/program/Quillon" -headless -paced -constantframetime -quitafterframe:"$FRAMES" "${presses[@]}" \
    2> "$RUN/quillon.out" &
  pids+=($!)
  wait "$!" || game_rc=$?
  frames_run=$FRAMES
  shots=("$RUN"/image-*.png)
  echo "Quillon ran $FRAMES frames headless; screenshots (in time order):"
  if [ -n "${SHOTS:-}" ]; then
    printf '  %s\n' "${shots[@]}"
  else
    echo "  the title (frame 400):        ${shots[0]:-none}"
    echo "  the attract demo (frame $((FRAMES - 1))): ${shots[1]:-none}"
  fi
fi
echo "BrimoService log: $QUILLON_ROOT/D/log (console: $RUN/service.out); the game's diagnostic log: $RUN/quillon.out"

# What went wrong in the run, each with the line that tells why; any of it ends the run
# non-zero.
failed=0
fault() {
  failed=1
  echo "run: $1" >&2
  shift
  [ "$#" -gt 0 ] && printf '%s\n' "$@" | sed 's/^/  /' >&2
  return 0
}
[ "$game_rc" = 0 ] || fault "the game ended with status $game_rc; the end of $RUN/quillon.out:" \
  "$(tail -n 5 "$RUN/quillon.out")"
# The bus: the coin log's lines of this run (the file may have been rotated meanwhile),
# and the game's own diagnostic log.
coin_lines() {
  local size
  size=$(stat -c %s "$COIN_LOG" 2> /dev/null || echo 0)
  if [ "$size" -lt "$coin_log_at" ]; then
    tail -c +$((coin_log_at + 1)) "$COIN_LOG.1" 2> /dev/null || true
    cat "$COIN_LOG"
  else
    tail -c +$((coin_log_at + 1)) "$COIN_LOG" 2> /dev/null || true
  fi
}
bus=$(coin_lines | grep -a 'jvs: bus error\|I/O ERROR' || grep -a 'jvs: bus error' "$RUN/quillon.out" || true)
# The simulator's count of the read frames it answered: a working bus sends about one
# a frame once the board is set up, a bus in error none (a run too short to tell, under
# 15 s of frames, is not judged).
sim_query() { echo "query $1" | socat -t 2 - UNIX-CONNECT:"$RUN/jvs.ctl" 2> /dev/null | sed -n 's/^ok //p'; }
if alive "${pids[0]}" && [ "$frames_run" -ge 900 ]; then
  cycles=$(sim_query cycles)
  if [ -n "$cycles" ] && [ $((cycles * 4)) -lt "$frames_run" ]; then
    bus+="${bus:+$'\n'}jvs_sim: $cycles read frames answered in the game's $frames_run frames, $(sim_query addressed) nodes addressed"
  fi
fi
[ -z "$bus" ] || fault "the cabinet's bus was in error:" "$(printf '%s\n' "$bus" | tail -n 3)"
# Offline: the fake server never saw the certification, which the service asks within
# seconds of the game's start-up (a run too short to reach it is not judged).
if [ "${REMOTE:-fake}" != real ] && [ $((SECONDS - started)) -ge 15 ] &&
  ! grep -q 'certify\.php' "$REMOTE_DIR/requests.log" 2> /dev/null; then
  fault "the cabinet was offline: the fake server never saw certify.php; the service's log ends:" \
    "$(ls -t "$QUILLON_ROOT"/D/log/system*.log 2> /dev/null | head -n 1 | xargs -r tail -n 6 | tr -d '\r' | grep -a . |
      tail -n 3)"
fi
# A peer that ended before the game did.
for ((i = 0; i < peers; ++i)); do
  alive "${pids[i]}" || fault "the ${names[i]} ended during the run; the end of ${outs[i]}:" "$(tail -n 5 "${outs[i]}")"
done
# faketime fakes the monotonic clock as well unless told not to, and the bus's waits
# run on that clock.
if [ -n "$bus" ] && [[ "${LD_PRELOAD:-}" == *faketime* ]] && [ "${FAKETIME_DONT_FAKE_MONOTONIC:-0}" != 1 ]; then
  fault "faketime faked the monotonic clock too: run it with FAKETIME_DONT_FAKE_MONOTONIC=1 (README.md)"
fi
[ "$failed" = 0 ] || exit 1
echo "A paid play through every process, from a coin to the title, checked step by step (see README.md):"
echo "  cmake --build build/release --target cabinet_e2e_tests && build/release/tests/e2e/cabinet_e2e_tests"
