#!/usr/bin/env bash
# What Debian's hardening flags cost: the build with them (the default, and
# the package's: _FORTIFY_SOURCE, the stack protector, relro and now, PIE)
# against the same sources built with -DHARDEN=OFF, paired round by round, on
# all cores and on two (taskset -c 0,1). Three runs, on several shapes
# from --generate, numbered at random:
#   quellar   N = K = 10^5
#   line      tulm -q --no-table, 10^6 nodes, P = 100
#   table     tulm's table into a file, 10^4 nodes, P = n / 2
# Each round runs both builds in turn (which one first alternates), each
# from a folder without an earlier output; a ratio is the hardened build's
# time over the other's, the median and the range of the per-round ratios
# over RUNS rounds (default 21). The outputs must be the same bytes.
# COUNT=1 adds, for each run on a random tree, the instructions each build
# executes on one thread (-T 1; valgrind --tool=callgrind), which the load
# of a shared machine does not move; quellar's take minutes under valgrind.
# Usage: [SHAPES="random path"] [COUNT=1] bash bench/hardening.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
runs=${1:-21}
hard=build/perf
soft=build/perf-noharden
cmake -S . -B "$hard" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake -S . -B "$soft" -DCMAKE_BUILD_TYPE=Release -DHARDEN=OFF >/dev/null
cmake --build "$hard" -j4 --target quellar tulm >/dev/null
cmake --build "$soft" -j4 --target quellar tulm >/dev/null
top=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/hardening-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# timed FILE command...: appends the seconds of one run, from no earlier output.
timed() {
  local file=$1 start end
  shift
  rm -f out.txt dravon.out 0-tulm.out
  start=$(now)
  "$@" >/dev/null
  end=$(now)
  echo "($end - $start) / 1000000000" | bc -l >>"$file"
}
# ratios A B: the per-round A / B as "median (least-most)".
ratios() {
  paste -d' ' "$1" "$2" | awk '{print $1 / $2}' >r.txt
  printf '%.3f (%.3f-%.3f)' "$(median <r.txt)" "$(least <r.txt)" "$(sort -g r.txt | tail -n 1)"
}
# digest PROGRAM ARGS...: the md5 of the output of one run (OUT names it).
digest() {
  rm -f "$out"
  "$@" >/dev/null
  md5sum <"$out"
}

echo "runs: $runs; load average before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) CPUs"
printf '%-8s %-12s %9s | %8s %8s %-22s | %8s %8s %-22s\n' run shape n 'hard s' 'plain s' \
  'hard / plain' '2c hard' '2c plain' '2 cores: hard / plain'
cases=()
for shape in ${SHAPES:-random path caterpillar binary lobster star broom}; do
  cases+=("quellar:$shape:100000")
done
for shape in ${SHAPES:-random path caterpillar binary deep lobster star broom}; do
  cases+=("line:$shape:1000000")
done
for shape in ${SHAPES:-random path caterpillar binary deep lobster star broom}; do
  cases+=("table:$shape:10000")
done
for c in "${cases[@]}"; do
  IFS=: read -r kind shape n <<<"$c"
  case $kind in
    quellar)
      tree "$top/$hard/quellar" "$shape" "$n" "$n" shuffled >dravon.in
      prog=quellar args=() out=dravon.out ;;
    line)
      tree "$top/$hard/tulm" "$shape" "$n" 100 shuffled >tulm.in
      prog=tulm args=(-q --no-table tulm.in out.txt) out=out.txt ;;
    table)
      tree "$top/$hard/tulm" "$shape" "$n" $((n / 2)) shuffled >tulm.in
      prog=tulm args=(-q) out=0-tulm.out ;;
  esac
  [ "$(digest "$top/$hard/$prog" "${args[@]}")" = "$(digest "$top/$soft/$prog" "${args[@]}")" ] ||
    { echo "hardening: the two builds' outputs differ on $kind $shape" >&2; exit 1; }
  rm -f hard.txt soft.txt hard2.txt soft2.txt
  for ((r = 0; r < runs; r++)); do
    if ((r % 2 == 0)); then
      timed hard.txt "$top/$hard/$prog" "${args[@]}"
      timed soft.txt "$top/$soft/$prog" "${args[@]}"
      timed hard2.txt taskset -c 0,1 "$top/$hard/$prog" "${args[@]}"
      timed soft2.txt taskset -c 0,1 "$top/$soft/$prog" "${args[@]}"
    else
      timed soft.txt "$top/$soft/$prog" "${args[@]}"
      timed hard.txt "$top/$hard/$prog" "${args[@]}"
      timed soft2.txt taskset -c 0,1 "$top/$soft/$prog" "${args[@]}"
      timed hard2.txt taskset -c 0,1 "$top/$hard/$prog" "${args[@]}"
    fi
  done
  printf '%-8s %-12s %9d | %8.3f %8.3f %-22s | %8.3f %8.3f %-22s\n' "$kind" "$shape" "$n" \
    "$(median <hard.txt)" "$(median <soft.txt)" "$(ratios hard.txt soft.txt)" \
    "$(median <hard2.txt)" "$(median <soft2.txt)" "$(ratios hard2.txt soft2.txt)"
done
if [ "${COUNT:-0}" = 1 ]; then
  echo
  printf '%-8s %-12s %9s | %16s %16s %s\n' run shape n 'hard instr' 'plain instr' 'hard / plain'
  for c in quellar:random:100000 line:random:1000000 table:random:10000; do
    IFS=: read -r kind shape n <<<"$c"
    case $kind in
      quellar)
        tree "$top/$hard/quellar" "$shape" "$n" "$n" shuffled >dravon.in
        prog=quellar args=(-T 1) ;;
      line)
        tree "$top/$hard/tulm" "$shape" "$n" 100 shuffled >tulm.in
        prog=tulm args=(-T 1 -q --no-table tulm.in out.txt) ;;
      table)
        tree "$top/$hard/tulm" "$shape" "$n" $((n / 2)) shuffled >tulm.in
        prog=tulm args=(-T 1 -q) ;;
    esac
    counts=()
    for build in "$hard" "$soft"; do
      rm -f out.txt dravon.out 0-tulm.out
      counts+=("$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$top/$build/$prog" "${args[@]}" 2>&1 >/dev/null |
        sed -n 's/.*Collected : *\([0-9]*\).*/\1/p')")
    done
    printf '%-8s %-12s %9d | %16d %16d %.4f\n' "$kind" "$shape" "$n" "${counts[0]}" "${counts[1]}" \
      "$(echo "${counts[0]} / ${counts[1]}" | bc -l)"
  done
fi
rm -f 0-tulm.out
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
