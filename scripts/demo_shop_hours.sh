#!/usr/bin/env bash
# Usage: demo_shop_hours.sh ROOT
# Opens the demo's shop all day: when the operator settings file ROOT/D/saved.dat (92
# little-endian 32-bit words; NETWORK SETTING in the test menu edits words 10 to 13,
# the opening hour and minute and the closing hour and minute) does not exist yet, it
# is written whole: the default block with a closing time equal to its opening time,
# 08:00. With the default hours (08:00 to 00:00) the game refuses cards from midnight
# to eight, and a newcomer's demo at night could never log a card in.
#
# The hours are written only into a file this script makes: a file that exists holds
# what the operator saved, and the default hours are one of their choices (NETWORK
# SETTING's DEFAULT saves 08:00 to 00:00), so no hour value is taken for the script's
# own. An empty file is one the game never finished writing and is made again.
set -euo pipefail

FILE=$1/D/saved.dat
mkdir -p "$(dirname "$FILE")"
if [ -e "$FILE" ] && ! { [ -f "$FILE" ] && [ ! -s "$FILE" ]; }; then
  exit 0
fi

# Words as little-endian bytes, for printf.
le32() {
  local out='' w
  for w in "$@"; do
    out+=$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((w & 255)) $((w >> 8 & 255)) $((w >> 16 & 255)) $((w >> 24 & 255)))
  done
  printf "$out"
}

# magic; SE, BGM and click volume, balance; coin setting, coin, continue fee, continue,
# attract sound; open 08:00, close 08:00, closing notice 10 minutes; versus rounds,
# free-mode stages; reserved; play time (two words), play credits, continues; then
# fourteen daily rows (year 0, month 1, day 1, no coins, no service coins).
words=(16777217 70 70 70 0 1 0 1 0 0 8 0 8 0 10 2 5 0 0 0 0 0)
for _ in $(seq 14); do words+=(0 1 1 0 0); done
le32 "${words[@]}" > "$FILE.tmp"
mv "$FILE.tmp" "$FILE"
