#!/usr/bin/env bash
# Shows that the tree builds without sanitizers too, at the cost of a few compiles:
# a build without them differs from the sanitizer build given (same sources, same
# flags but -fsanitize) only where code sits behind a sanitizer's macro, so every
# translation unit that includes such code is compiled again from that build's own
# command without the sanitizer flags, syntax only.
#
#   tools/unsanitized_check.sh BUILD_DIR   a Ninja build, built (its header deps are read)
set -euo pipefail
build=${1:?usage: unsanitized_check.sh BUILD_DIR}
cd "$(dirname "$0")/.."
root=$PWD

# The files that branch on a sanitizer.
mapfile -t guarded < <(git ls-files '*.h' '*.hpp' '*.cpp' '*.cc' | xargs grep -l -E '__SANITIZE_[A-Z]+__|__has_feature' || true)
if ((${#guarded[@]} == 0)); then
  echo "unsanitized: no code behind a sanitizer's macro"
  exit 0
fi
pattern=$(printf '%s\n' "${guarded[@]}" | sed 's/[.[\*^$]/\\&/g; s/^/\//; s/$/$/')

# The objects whose source or headers are among them, from Ninja's record of each
# object's dependencies (`target: #deps N, ...` then one indented path a line).
mapfile -t objects < <(ninja -C "$build" -t deps | PATTERN="$pattern" awk '
  BEGIN { n = split(ENVIRON["PATTERN"], p, "\n") }
  /^[^ \t].*: #deps/ { obj = $1; sub(/:$/, "", obj); next }
  /^[ \t]+/ { path = $1; for (i = 1; i <= n; ++i) if (path ~ p[i]) { print obj; break } }
' | sort -u)
if ((${#objects[@]} == 0)); then
  echo "unsanitized: $build has no dependency record; build it first" >&2
  exit 1
fi

failed=0
for object in "${objects[@]}"; do
  command=$(ninja -C "$build" -t commands -s "$object")
  command=$(sed -E 's/ -fsanitize=[^ ]+//g; s/ -fno-sanitize-recover=[^ ]+//g; s/ -MD -MT [^ ]+ -MF [^ ]+//; s/ -o [^ ]+ -c / -fsyntax-only -c /' <<<"$command")
  if ! (cd "$build" && eval "$command"); then
    echo "unsanitized: $object does not compile without sanitizers"
    failed=1
  fi
done
echo "unsanitized: ${#objects[@]} translation units that see a sanitizer's macro compiled without sanitizers"
exit "$failed"
