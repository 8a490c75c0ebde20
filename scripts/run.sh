#!/usr/bin/env bash
# Set up, build in release mode and run what the system has so far.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_WERROR=OFF
cmake --build build/release --parallel "$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
fi

# The game does not boot yet: run the engine benchmark so that the build is exercised.
./build/release/bench/engine_bench
