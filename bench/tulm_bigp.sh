#!/usr/bin/env bash
# tulm --no-table (the answer alone) and --no-table --piece, on all cores and
# on two (taskset -c 0,1), with REF=path/to/another/tulm its --piece beside
# this build's. Trees from `tulm --generate`, numbered at random: random,
# caterpillar, path, binary, star and broom at n = 10^5 and 10^6, each with
# P = 100, n / 2, 0.9 n and n - 1. Paired: each round runs the answer alone
# and the piece in turn on the same tree from the same state (each from a
# folder without an earlier output), which goes first alternating from round
# to round, on all cores and then on two; wall time (date around the run)
# and peak resident memory (GNU time, %M). The seconds are medians over RUNS
# rounds (default 5; REF's over REFRUNS, default RUNS), "/alone" the median
# of the per-round ratios of the piece's time to the answer alone's on the
# same cores, "load" the load average (1 minute) before and after a tree's
# rounds. The answers must agree on every run, and the piece's bytes must be
# the same on all cores and two (and REF's); with ONE=1 also at -T 1 (one
# run a tree, not timed).
# Usage: [REF=...] [REFRUNS=...] [ONE=1] [TREES="shape:n:P ..."] bash bench/tulm_bigp.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
runs=${1:-5}
refruns=${REFRUNS:-$runs}
ref=${REF:+$(realpath "$REF")}
build=build/perf
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 4 --target tulm >/dev/null
top=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/tulm-bigp.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

run() {  # run FILE command...: one clocked run from no earlier output
  rm -f out.txt piece.out
  local file=$1
  shift
  clocked "$file" "$@" >out.txt
}
agree() {  # agree WANT: the answer line of the last run is WANT
  [ "$(cat out.txt)" = "$1" ] || { echo "answers differ on $shape: $(cat out.txt) for $1" >&2; exit 1; }
}
same() {  # same FILE WHERE: the piece of the last run is FILE's
  cmp -s piece.out "$1" || { echo "pieces differ on $shape $size $p ($2)" >&2; exit 1; }
}
# pair ROUND ALONE PIECE command...: the answer alone and the piece, one run
# each, in the order the round's parity says; the piece kept in last.piece.
pair() {
  local round=$1 alone=$2 piece=$3
  shift 3
  if ((round % 2 == 0)); then
    run "$alone" "$@" -q --no-table tree.in -
    agree "$want"
    run "$piece" "$@" -q --no-table --piece=piece.out tree.in -
    agree "$want"
  else
    run "$piece" "$@" -q --no-table --piece=piece.out tree.in -
    agree "$want"
    cp piece.out last.piece
    run "$alone" "$@" -q --no-table tree.in -
    agree "$want"
    return
  fi
  cp piece.out last.piece
}
load() { cut -d' ' -f1 /proc/loadavg; }

trees=()
for size in 100000 1000000; do
  for shape in random caterpillar path binary star broom; do
    for p in 100 $((size / 2)) $((size * 9 / 10)) $((size - 1)); do trees+=("$shape:$size:$p"); done
  done
done
if [ -n "${TREES:-}" ]; then read -r -a trees <<<"$TREES"; fi  # e.g. TREES="random:1000000:500000"

tulm="$top/$build/tulm"
two=(taskset -c 0,1)
echo "runs: $runs; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %8s %7s | %7s %7s %7s %6s %6s | %7s %7s %6s %6s | %-11s' shape n P answer 'alone s' \
  'piece s' /alone MiB '2c s' '2c pc s' '/alone' MiB load
[ -n "$ref" ] && printf ' | %7s %6s %7s %6s %6s' 'ref s' /alone '2c s' /alone MiB
[ "${ONE:-0}" = 1 ] && printf ' | %s' '-T 1'
echo
for tree in "${trees[@]}"; do
  IFS=: read -r shape size p <<<"$tree"
  tree "$top/$build/tulm" "$shape" "$size" "$p" shuffled >tree.in
  rm -f alone.txt piece.txt alone2.txt piece2.txt ref.txt ref2.txt want.piece
  want=$("$tulm" -q --no-table tree.in -)
  before=$(load)
  for ((r = 0; r < runs; r++)); do
    pair "$r" alone.txt piece.txt "$tulm"
    [ -e want.piece ] || cp last.piece want.piece
    cp last.piece piece.out
    same want.piece "all cores"
    pair "$r" alone2.txt piece2.txt "${two[@]}" "$tulm"
    cp last.piece piece.out
    same want.piece "two cores"
  done
  for ((r = 0; r < refruns && ${#ref} > 0; r++)); do
    run ref.txt "$ref" -q --no-table --piece=piece.out tree.in -
    agree "$want"
    same want.piece REF
    run ref2.txt "${two[@]}" "$ref" -q --no-table --piece=piece.out tree.in -
    agree "$want"
  done
  after=$(load)
  one=
  if [ "${ONE:-0}" = 1 ]; then
    rm -f piece.out
    "$tulm" -q -T 1 --no-table --piece=piece.out tree.in - >out.txt
    agree "$want"
    same want.piece "-T 1"
    one=" | same"
  fi
  printf '%-12s %8d %7d | %7s %7.3f %7.3f %6.2f %6.1f | %7.3f %7.3f %6.2f %6.1f | %-11s' "$shape" \
    "$size" "$p" "$want" "$(secs alone.txt)" "$(secs piece.txt)" "$(ratio piece.txt alone.txt)" \
    "$(mib piece.txt)" "$(secs alone2.txt)" "$(secs piece2.txt)" "$(ratio piece2.txt alone2.txt)" \
    "$(mib piece2.txt)" "$before-$after"
  if [ -n "$ref" ]; then
    printf ' | %7.3f %6.2f %7.3f %6.2f %6.1f' "$(secs ref.txt)" \
      "$(echo "$(secs ref.txt) / $(secs alone.txt)" | bc -l)" "$(secs ref2.txt)" \
      "$(echo "$(secs ref2.txt) / $(secs alone2.txt)" | bc -l)" "$(mib ref.txt)"
  fi
  echo "$one"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
