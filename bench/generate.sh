#!/usr/bin/env bash
# tulm --generate at NODES nodes (default 10^8) into a file and into a pipe,
# on all cores and on two (taskset -c 0,1), against writing the same bytes:
#   floor  bench/tulm_floor.cpp: the same number of bytes in 1 MiB writes,
#   cat    cat of the same file, from the page cache, into the file (or pipe).
# Shapes: random numbered at random and as generated, path, caterpillar,
# star and uniform numbered at random, and random with --quirks. Each round
# runs the three in turn, each writing a file that does not exist yet; the
# bytes are compared with the first run's (the same on any number of cores).
# Usage: [SHAPES="random:shuffled path:shuffled ..."] bash bench/generate.sh [NODES [RUNS]]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
nodes=${1:-100000000}
runs=${2:-3}
build=build/perf
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target tulm tulm_floor >/dev/null
top=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/generate-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
trees=${SHAPES:-"random:shuffled random:generated path:shuffled caterpillar:shuffled star:shuffled uniform:shuffled random:quirks"}

# The options of one tree.
options() {
  local shape=${1%%:*} way=${1#*:}
  echo "--generate=$shape --nodes=$nodes --seed=1$([ "$way" = generated ] && echo ' --ordered')$([ "$way" = quirks ] && echo ' --quirks')"
}

printf '%-6s %-20s %-5s %9s %8s %8s %11s %9s %6s\n' cores tree into 'gen s' 'floor s' 'cat s' \
  'vs floor' 'vs cat' MiB
for cores in all 0,1; do
  pin=()
  [ "$cores" = all ] || pin=(taskset -c "$cores")
  for t in $trees; do
    opts=$(options "$t")
    [ -e "ref.$t" ] || "$top/$build/tulm" -q $opts "ref.$t"
    bytes=$(stat -c %s "ref.$t")
    rm -f gen.txt floor.txt cat.txt pgen.txt pfloor.txt pcat.txt
    for ((r = 0; r < runs; r++)); do
      rm -f out.in
      clocked gen.txt "${pin[@]}" "$top/$build/tulm" -q $opts out.in
      cmp -s out.in "ref.$t" || { echo "generate: $t: other bytes on cores $cores" >&2; exit 1; }
      rm -f out.in
      clocked floor.txt "${pin[@]}" "$top/$build/bench/tulm_floor" "$bytes" plain out.in
      rm -f out.in
      clocked cat.txt "${pin[@]}" sh -c "cat 'ref.$t' >out.in"
      rm -f out.in
      clocked pgen.txt "${pin[@]}" sh -c "'$top/$build/tulm' -q $opts | cat >/dev/null"
      clocked pfloor.txt "${pin[@]}" sh -c "'$top/$build/bench/tulm_floor' $bytes plain - | cat >/dev/null"
      clocked pcat.txt "${pin[@]}" sh -c "cat 'ref.$t' | cat >/dev/null"
    done
    printf '%-6s %-20s %-5s %9.3f %8.3f %8.3f %11.2f %9.2f %6.1f\n' "$cores" "$t" file \
      "$(secs gen.txt)" "$(secs floor.txt)" "$(secs cat.txt)" "$(ratio gen.txt floor.txt)" \
      "$(ratio gen.txt cat.txt)" "$(mib gen.txt)"
    printf '%-6s %-20s %-5s %9.3f %8.3f %8.3f %11.2f %9.2f %6.1f\n' "$cores" "$t" pipe \
      "$(secs pgen.txt)" "$(secs pfloor.txt)" "$(secs pcat.txt)" "$(ratio pgen.txt pfloor.txt)" \
      "$(ratio pgen.txt pcat.txt)" "$(mib pgen.txt)"
  done
done
