#!/usr/bin/env bash
# tulm --stress with a plain right program as COMMAND (bench/tulm_plain) on
# trees of 1..12 nodes, against a shell loop that does the same work case by
# case (a generator, the reference, COMMAND, cmp) and against a floor that
# only starts COMMAND and waits for it (bench/stress_floor.cpp): runs a second,
# on one core (taskset -c 0), on two (0,1) and on all, paired round by round;
# on all cores also against one floor a core at once, what the machine gives.
# Every side's folders are on the file system --stress runs COMMAND on (its
# default: /dev/shm where it is a memory file system), so that COMMAND's own
# writes cost each side the same.
#   [ROUNDS=5] bash bench/stress.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
build=build/perf
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target tulm tulm_plain stress_floor >/dev/null
runs=${1:-2000}
rounds=${ROUNDS:-5}
loop=$((runs / 4))  # the shell loop is slow: fewer cases, the same rate
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/stress-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
tulm=$PWD/$build/tulm
cmd=$PWD/$build/bench/tulm_plain
floor=$PWD/$build/bench/stress_floor
mkdir -p "$work/floor" "$work/loop" "$work/tmp"
# tree SHAPE N P SEED: a tree numbered at random (tulm --generate), to
# standard output; the shell loop's generator too.
tree='"'"$tulm"'" -q --generate="$1" --nodes="$2" --param="$3" --seed="$4"'
eval "tree() { $tree; }"
tree random 12 6 1 >"$work/floor/tulm.in"
cores=$(nproc)
for ((k = 0; k < cores; k++)); do
  mkdir -p "$work/floors/$k"
  cp "$work/floor/tulm.in" "$work/floors/$k/"
done
# floors RUNS: one floor a core at once, each RUNS runs.
cat >"$work/floors.sh" <<EOF
for ((k = 0; k < $cores; k++)); do (cd "$work/floors/\$k" && "$floor" "\$1" "$cmd") & done
wait
EOF
cat >"$work/loop.sh" <<EOF
tree() { $tree; }
shapes=(random path star binary caterpillar broom deep branchy lobster)
for ((i = 1; i <= \$1; i++)); do
  n=\$(( (i / 9) % 12 + 1 ))
  tree \${shapes[i % 9]} \$n \$(( (n + 1) / 2 )) \$i >tulm.in
  "$tulm" -q tulm.in expected.out
  "$cmd"
  cmp -s expected.out 0-tulm.out || { echo "differs at \$i" >&2; exit 1; }
done
EOF
export TMPDIR=$work/tmp
rate() { awk -v r="$1" -v s="$(secs "$2")" 'BEGIN { printf "%.0f", r / s }'; }
# per A B FILEA FILEB: the rate of FILEB's runs (B a round) over FILEA's (A a round), median of the rounds.
per() {
  paste -d' ' <(cut -d' ' -f1 "$3") <(cut -d' ' -f1 "$4") |
    awk -v a="$1" -v b="$2" '{ print (b / $2) / (a / $1) }' | median
}
cd "$work"
for ((r = 0; r < rounds; r++)); do
  (cd floor && clocked ../floor.txt taskset -c 0 "$floor" "$runs" "$cmd")
  clocked one.txt taskset -c 0 "$tulm" --stress -q --runs="$runs" --nodes=1..12 -- "$cmd"
  (cd loop && clocked ../loop.txt taskset -c 0 bash ../loop.sh "$loop")
  clocked two.txt taskset -c 0,1 "$tulm" --stress -q --runs=$((2 * runs)) --nodes=1..12 -- "$cmd"
  clocked all.txt "$tulm" --stress -q --runs=$((10 * runs)) --nodes=1..12 -- "$cmd"
  clocked floors.txt bash floors.sh "$runs"
done 2>/dev/null
echo "runs a second (medians of $rounds rounds; load average $(cut -d' ' -f1 /proc/loadavg) at the end):"
echo "  one core: --stress $(rate "$runs" one.txt), floor $(rate "$runs" floor.txt), shell loop $(rate "$loop" loop.txt)"
echo "  --stress over the shell loop: $(per "$loop" "$runs" loop.txt one.txt); floor over --stress: $(per "$runs" "$runs" one.txt floor.txt)"
echo "  two cores: $(rate $((2 * runs)) two.txt); all $cores cores: $(rate $((10 * runs)) all.txt), $(per "$runs" $((10 * runs)) one.txt all.txt) times one core"
echo "  one floor a core at once: $(rate $((cores * runs)) floors.txt), $(per "$runs" $((cores * runs)) floor.txt floors.txt) times one floor; --stress over them: $(per $((cores * runs)) $((10 * runs)) floors.txt all.txt)"
