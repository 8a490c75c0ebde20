#!/usr/bin/env bash
# Usage: demo_shop_hours.sh ROOT
# Opens the demo's shop all day: the operator settings file ROOT/D/saved.dat (92
# little-endian 32-bit words; NETWORK SETTING in the test menu edits words 10 to 13,
# the opening hour and minute and the closing hour and minute) gets a closing time
# equal to its opening time, 08:00. With the default hours (08:00 to 00:00) the game
# refuses cards from midnight to eight, and a newcomer's demo at night could never log
# a card in.
#
# A missing or empty file is written whole: the default block with those hours. A file
# that still holds the default hours gets the closing time alone. Anything else (hours
# an operator chose, a file this script cannot read, not a regular file) is left as it is.
set -euo pipefail

FILE=$1/D/saved.dat
mkdir -p "$(dirname "$FILE")"

# Words as little-endian bytes, for printf.
le32() {
  local out='' w
  for w in "$@"; do
    out+=$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((w & 255)) $((w >> 8 & 255)) $((w >> 16 & 255)) $((w >> 24 & 255)))
  done
  printf "$out"
}

if [ ! -e "$FILE" ] || { [ -f "$FILE" ] && [ ! -s "$FILE" ]; }; then
  # magic; SE, BGM and click volume, balance; coin setting, coin, continue fee, continue,
  # attract sound; open 08:00, close 08:00, closing notice 10 minutes; versus rounds,
  # free-mode stages; reserved; play time (two words), play credits, continues; then
  # fourteen daily rows (year 0, month 1, day 1, no coins, no service coins).
  words=(16777217 70 70 70 0 1 0 1 0 0 8 0 8 0 10 2 5 0 0 0 0 0)
  for _ in $(seq 14); do words+=(0 1 1 0 0); done
  le32 "${words[@]}" > "$FILE.tmp"
  mv "$FILE.tmp" "$FILE"
  exit 0
fi

# The magic and the four hour words of a regular file (od would wait on a FIFO); nothing
# when the file cannot be read.
[ -f "$FILE" ] || exit 0
words=$(od -An -tu4 --endian=little -N4 "$FILE" 2>/dev/null && od -An -tu4 --endian=little -j40 -N16 "$FILE" 2>/dev/null) ||
  words=''
# shellcheck disable=SC2086 # the words' spacing, made one space each
if [ "$(echo $words)" = "16777217 8 0 0 0" ]; then
  cp "$FILE" "$FILE.tmp"
  le32 8 0 | dd of="$FILE.tmp" bs=1 seek=48 conv=notrunc status=none
  mv "$FILE.tmp" "$FILE"
fi
