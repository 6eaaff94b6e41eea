#!/usr/bin/env bash
# tulm --no-table --dot: the run with the drawing (and so the piece) beside
# the run without, the drawing's size, and the time Graphviz's `dot -Tsvg`
# takes to render it, on caterpillars of 10^5 nodes at a few P, and on a
# star, a path and a random tree of 10^6 nodes, numbered at random (the star
# and the path as generated). Medians of RUNS (default 5) runs each, the two
# tulm runs in turn.
# Usage: bash bench/tulm_dot.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
runs=${1:-5}
build=build/perf
command -v dot >/dev/null || { echo "tulm_dot.sh: needs dot (bash tools/deps graphviz)" >&2; exit 1; }
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 4 --target tulm >/dev/null
top=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/tulm-dot.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

seconds() {  # seconds FILE command...: appends the wall time of the command
  local file=$1 start end
  shift
  start=$(now)
  "$@" >/dev/null
  end=$(now)
  echo "($end - $start) / 1000000000" | bc -l >>"$file"
}

printf '%-12s %8s %7s %9s %9s %9s %9s\n' shape n P 'line s' 'dot run s' 'dot KB' 'svg s'
for tree in caterpillar:100000:3:shuffled caterpillar:100000:1000:shuffled \
  caterpillar:100000:50000:shuffled star:1000000:2:generated path:1000000:500000:generated \
  random:1000000:100:shuffled; do
  IFS=: read -r shape size p numbering <<<"$tree"
  tree "$top/$build/tulm" "$shape" "$size" "$p" "$numbering" >tree.in
  rm -f line.txt dot.txt svg.txt
  for ((r = 0; r < runs; r++)); do
    seconds line.txt "$top/$build/tulm" --no-table tree.in line.out
    rm -f tree.dot
    seconds dot.txt "$top/$build/tulm" --no-table --dot=tree.dot tree.in line.out
    seconds svg.txt dot -Tsvg tree.dot -o tree.svg
  done
  printf '%-12s %8d %7d %9.3f %9.3f %9.1f %9.3f\n' "$shape" "$size" "$p" \
    "$(median <line.txt)" "$(median <dot.txt)" \
    "$(echo "$(stat -c %s tree.dot) / 1000" | bc -l)" "$(median <svg.txt)"
done
