#!/usr/bin/env bash
# The memory a run claims before it takes it, against what it then holds at
# its peak, mode by mode. A run checks each need against the room its memory
# cgroup leaves (the limit less what the group holds, the program itself
# included); so the least limit under which it answers is what it held at
# the check plus what it claimed. For each case:
#   rss     the peak resident set, GNU time's %M, with no limit (it counts the
#           program's own pages, which its group need not hold)
#   peak    the most the run's memory cgroup held, with no limit
#           (memory.max_usage_in_bytes of a fresh group)
#   least   the least memory cgroup limit under which the run answers (a
#           binary search to 1%, each try from a fresh group)
#   ratio   least / peak: at least 1 (no run passes its checks and then dies
#           for want of memory) and as close to it as may be
#   below   what a run under 0.97 of the group's peak does: "refused" (its own one-line
#           refusal, status 1) is right; "killed" or "failed" are faults
# Needs root and cgroup v1's memory controller (or v2 with memory delegated);
# the outputs go to /dev/null, so no page cache of theirs counts.
# Usage: [CASES="prog:shape:n:param:options ..."] bash bench/claims.sh
#   e.g. CASES="tulm:random:1000000:100:--no-table quellar:path:100000:100000:"
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
build=build/perf
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target quellar tulm >/dev/null
top=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/claims.XXXXXX")
own=$(sed -n 's/^[0-9]*:memory:\(.*\)/\1/p' /proc/self/cgroup)
base=/sys/fs/cgroup/memory${own%/}
[ -w "$base" ] || { echo "claims: no memory cgroup to make under $base" >&2; exit 1; }
group=$base/claims-$$
cleanup() { [ -d "$group" ] && rmdir "$group" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
cd "$work"

cases=()
if [ -n "${CASES:-}" ]; then
  read -r -a cases <<<"$CASES"
else
  for shape in random path caterpillar star; do
    for n in 10000 1000000 10000000; do
      for p in 100 $((n / 2)) $((n * 9 / 10)) $((n - 1)); do
        cases+=("tulm:$shape:$n:$p:--no-table")
        [ "$n" -le 1000000 ] && cases+=("tulm:$shape:$n:$p:--no-table --piece=/dev/null")
      done
      cases+=("tulm:$shape:$n:100:--no-table --dot=/dev/null")
      [ "$n" -le 1000000 ] && cases+=("quellar:$shape:$n:$((n / 10)):")
    done
    cases+=("tulm:$shape:10000:5000:" "tulm:$shape:10000:5000:--piece=/dev/null")
    cases+=("tulm:$shape:10000:5000:--check=right.out" "tulm:$shape:10000:5000:--check=- <right.out")
    cases+=("tulm:$shape:10000:5000:--check=right.out --tokens")
  done
fi

# try LIMIT_BYTES: runs the case in a fresh group under that limit (none when
# 0); prints answered, refused, failed or killed, and leaves the group's peak
# in used.txt.
try() {
  mkdir "$group"
  [ "$1" -gt 0 ] && echo "$1" >"$group/memory.limit_in_bytes"
  [ -e "$group/memory.memsw.limit_in_bytes" ] && echo "$1" >"$group/memory.memsw.limit_in_bytes" 2>/dev/null
  local status=0
  sh -c "echo \$\$ >'$group/cgroup.procs' && exec $cmd" >/dev/null 2>err.txt || status=$?
  cat "$group/memory.max_usage_in_bytes" >used.txt
  rmdir "$group"
  if [ "$status" = 0 ]; then echo answered
  elif [ "$status" = 1 ] && grep -q ' need[s]* .* of memory and .* is available$' err.txt; then echo refused
  elif [ "$status" -ge 128 ]; then echo killed
  else echo failed; fi
}

printf '%-8s %-12s %9s %9s %-30s | %8s %9s %9s %6s %8s\n' prog shape n param options 'rss MiB' \
  'peak MiB' 'least MiB' ratio below
for c in "${cases[@]}"; do
  IFS=: read -r prog shape n param options <<<"$c"
  tree "$top/$build/$prog" "$shape" "$n" "$param" shuffled >tree.in
  case "$options" in *right.out*) "$top/$build/tulm" -q tree.in right.out ;; esac
  cmd="'$top/$build/$prog' -q $options tree.in $([ "${options#*--check}" = "$options" ] && echo '- >/dev/null')"
  /usr/bin/time -f '%M' -o mem.txt sh -c "exec $cmd" >/dev/null
  rss=$(($(cat mem.txt) * 1024))
  [ "$(try 0)" = answered ] || { echo "claims: $c does not answer" >&2; continue; }
  peak=$(cat used.txt)
  lo=$((peak / 2)) hi=$((peak * 2))
  while [ "$(try "$hi")" != answered ] && [ $((hi / peak)) -lt 32 ]; do lo=$hi hi=$((hi * 2)); done
  while [ $((hi - lo)) -gt $((peak / 100)) ]; do
    mid=$(((lo + hi) / 2))
    if [ "$(try "$mid")" = answered ]; then hi=$mid; else lo=$mid; fi
  done
  below=$(try $((peak * 97 / 100)))
  printf '%-8s %-12s %9s %9s %-30s | %8.1f %9.1f %9.1f %6.2f %8s\n' "$prog" "$shape" "$n" "$param" \
    "$options" "$(echo "$rss / 1048576" | bc -l)" "$(echo "$peak / 1048576" | bc -l)" "$(echo "$hi / 1048576" | bc -l)" \
    "$(echo "$hi / $peak" | bc -l)" "$below"
done
