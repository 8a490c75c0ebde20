#!/usr/bin/env bash
# Set up, build every target with AddressSanitizer and UndefinedBehaviorSanitizer,
# and run every test through ctest. Headless: no display or sound card is needed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON
cmake --build build/asan --parallel "$(nproc)"

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd build/asan
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
