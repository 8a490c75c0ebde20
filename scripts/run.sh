#!/usr/bin/env bash
# Set up, build in release mode and run the system's main job: the game with the
# JVS board simulator as its cabinet, the card peer as its card reader and
# BrimoService beside it. With a display the game opens a window (Escape quits);
# without one it runs headless for FRAMES frames at a fixed 1/60 s, paced to 60 a
# second as a display would pace it (the peers and the start-up's waits go by real
# time), and saves screenshots of the title and of its last frame (SHOTS chooses others).
set -euo pipefail
cd "$(dirname "$0")/.."
REPO=$PWD

bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_WERROR=OFF > /dev/null
# Only what this run starts: the tests and benchmarks are the test command's business.
echo "run: building the game, the service and the peers in build/release (the first run takes some minutes)"
cmake --build build/release --parallel "$(nproc)" --target Quillon BrimoService jvs_sim card_peer resgen fake_remote
BUILD=$REPO/build/release

# Everything the run writes stays below ./var/demo: the data root, the placeholder
# resources (the game reads Resource/ from its working directory) and screenshots.
RUN=$REPO/var/demo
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

cd "$RUN"
rm -f image-*.png
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$BUILD/engine/program/Quillon" &
  pids+=($!)
  wait "$!"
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
  "$BUILD/engine/program/Quillon" -headless -paced -constantframetime -quitafterframe:"$FRAMES" "${presses[@]}" &
  pids+=($!)
  wait "$!"
  shots=("$RUN"/image-*.png)
  echo "Quillon ran $FRAMES frames headless; screenshots (in time order):"
  if [ -n "${SHOTS:-}" ]; then
    printf '  %s\n' "${shots[@]}"
  else
    echo "  the title (frame 400):        ${shots[0]:-none}"
    echo "  the attract demo (frame $((FRAMES - 1))): ${shots[1]:-none}"
  fi
fi
echo "BrimoService log: $QUILLON_ROOT/D/log (console: $RUN/service.out)"
echo "A paid play through every process, from a coin to the title, checked step by step (see README.md):"
echo "  cmake --build build/release --target cabinet_e2e_tests && build/release/tests/e2e/cabinet_e2e_tests"
