#!/usr/bin/env bash
# tulm --check on a table of NODES nodes (default 20 000; 1.2 GB) of a
# random tree and of a caterpillar, nodes numbered at random, P = NODES / 2,
# every file in the page cache:
# - in place (--check=FILE) against cmp of two stored copies of the table;
# - from a pipe (cat FILE | tulm --check=-) against a pipe that only carries
#   the bytes (cat FILE | cat > /dev/null);
# - a FILE whose every cell differs (each digit one up, IN as NI), in place
#   and from the pipe: counting every cell must not make it slow.
# Each round runs every command once, in turn; the least of RUNS rounds
# (default 5) is printed, and the ratio of the leasts. MiB: the peak resident
# memory of tulm (GNU time, %M), the most over the rounds. The statuses are
# checked: 0 for the right table, 1 for the wrong one, 0 for cmp. Needs room
# for three tables under TMPDIR (else /tmp).
# Usage: bash bench/check.sh [NODES [RUNS]]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
nodes=${1:-20000}
runs=${2:-5}
build=build/perf
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 4 --target tulm >/dev/null
tulm=$PWD/$build/tulm
work=$(mktemp -d "${TMPDIR:-/tmp}/check-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# timed FILE STATUS command...: appends the seconds of one run to FILE; the
# exit status must be STATUS.
timed() {
  local file=$1 want=$2 start end got=0
  shift 2
  start=$(now)
  "$@" 2>/dev/null || got=$?
  end=$(now)
  [ "$got" = "$want" ] || { echo "check.sh: $* exited $got, not $want" >&2; exit 1; }
  echo "($end - $start) / 1000000000" | bc -l >>"$file"
}
# tulm's check of FILE named, and from a pipe; the peak KiB into mem.txt.
named() { /usr/bin/time -f '%M' -o mem.txt "$tulm" --check="$1" tree.in; }
piped() { cat "$1" | /usr/bin/time -f '%M' -o mem.txt "$tulm" --check=- tree.in; }
bare() { cat "$1" | cat >/dev/null; }
ratio() { echo "$(least <"$1") / $(least <"$2")" | bc -l; }
mib() { echo "$(sort -n "$1" | tail -n 1) / 1024" | bc -l; }

printf '%-12s %6s %9s %7s %6s %6s %9s %8s %6s %6s %12s %11s\n' shape n 'check s' 'cmp s' ratio MiB \
  'pipe s' 'bare s' ratio MiB 'wrong s' 'wrong pipe'
for shape in random caterpillar; do
  tree "$tulm" "$shape" "$nodes" $((nodes / 2)) shuffled >tree.in
  "$tulm" tree.in right
  cp right copy
  tr 'IN0-9' 'NI1-90' <right >wrong
  cat right copy wrong >/dev/null  # into the page cache
  rm -f ./*.txt ./*.mem
  for ((r = 0; r < runs; r++)); do
    timed check.txt 0 named right
    cat mem.txt >>check.mem
    timed cmp.txt 0 cmp right copy
    timed pipe.txt 0 piped right
    cat mem.txt >>pipe.mem
    timed bare.txt 0 bare right
    timed wrong.txt 1 named wrong
    timed wpipe.txt 1 piped wrong
  done
  printf '%-12s %6d %9.3f %7.3f %6.2f %6.1f %9.3f %8.3f %6.2f %6.1f %12.3f %11.3f\n' "$shape" "$nodes" \
    "$(least <check.txt)" "$(least <cmp.txt)" "$(ratio check.txt cmp.txt)" "$(mib check.mem)" \
    "$(least <pipe.txt)" "$(least <bare.txt)" "$(ratio pipe.txt bare.txt)" "$(mib pipe.mem)" \
    "$(least <wrong.txt)" "$(least <wpipe.txt)"
  rm -f right copy wrong
done
