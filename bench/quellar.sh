#!/usr/bin/env bash
# Instruction counts (valgrind --tool=callgrind) of quellar at capacity
# (N = K = 104) on four tree shapes, against the floor program (open both
# files, read two integers, write one) and against a build whose label loop
# re-adds each child's row for every label. Also checks that both builds give
# the same answer. Usage: bash bench/quellar.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/perf
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target quellar quellar_floor quellar_readd gen >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count() {  # instructions executed by $1 in $work
  (cd "$work" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null) |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

printf '%-8s %10s %10s %12s %12s %12s %8s\n' shape floor quellar re-adding quellar/floor re-add/quellar answer
for shape in random binary star path; do
  "$build/bench/gen" "$shape" 104 104 > "$work/dravon.in"
  floor=$(count "$PWD/$build/bench/quellar_floor")
  fast=$(count "$PWD/$build/quellar")
  answer=$(cat "$work/dravon.out")
  slow=$(count "$PWD/$build/bench/quellar_readd")
  if [ "$(cat "$work/dravon.out")" != "$answer" ]; then
    echo "answers differ on $shape" >&2
    exit 1
  fi
  printf '%-8s %10d %10d %12d %12.2f %12.1f %8s\n' "$shape" "$floor" "$fast" "$slow" \
    "$(echo "$fast / $floor" | bc -l)" "$(echo "$slow / $fast" | bc -l)" "$answer"
done
