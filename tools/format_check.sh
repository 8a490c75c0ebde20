#!/usr/bin/env bash
# Fails when a C++ file of ours is not laid out as clang-format 14 lays it out with the
# project's .clang-format, and names each place. Other versions of clang-format lay
# some constructs out differently, so the version is fixed.
#
#   tools/format_check.sh              every tracked .h and .cpp
#   tools/format_check.sh FILE...      only these (e.g. the files a change touches)
#
# To lay the files out instead: the same command with -i in place of --dry-run -Werror.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT="${CLANG_FORMAT:-clang-format-14}"
if (($#)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.h' '*.cpp')
fi
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$CLANG_FORMAT" --style=file --dry-run -Werror; then
  echo "format: the places above differ from .clang-format's layout" >&2
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format lays them out"
