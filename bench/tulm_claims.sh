#!/usr/bin/env bash
# The memory tulm --no-table claims before it runs (and with --piece), against
# the peak it reaches, on random, path, caterpillar and star trees from
# tulm --generate, numbered at random, at P = 100, n / 2, 0.9 n and n - 1
# (bench/claims.sh finds the least limit of every mode by a search):
#   need   the largest need its refusals name: run in a memory cgroup of 4 MiB,
#          then, while it is refused, under the need it named and 16 MiB more
#   claim  need plus what the program holds as it starts (the peak of
#          tulm --version), the least limit its checks pass
#   peak   its peak resident memory (GNU time's %M), with no limit
#   1.05x, 1.25x   what a run in a cgroup of 1.05 and 1.25 times the peak did:
#          ok (the answer), refused, or killed
# The cgroup is a child of the script's own (v1) or one under the root (v2):
# root, or a delegated group, is needed; without one the script says so and
# stops. Slow trees are left out: n min(P, n - P + 1) above 10^12 cell steps
# (a caterpillar or random tree of 10^7 nodes at P = n / 2 or 0.9 n) unless
# ALL=1.
# Usage: [SIZES="10000 1000000 10000000"] [SHAPES="random path caterpillar star"]
#        [PIECE=1] [ALL=1] bash bench/tulm_claims.sh
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=${SIZES:-10000 1000000 10000000}
shapes=${SHAPES:-random path caterpillar star}
build=build/perf
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 4 --target tulm >/dev/null
source bench/lib.sh
tulm=$PWD/$build/tulm

own=$(sed -n 's/^[0-9]*:memory://p' /proc/self/cgroup)
if [ -n "$own" ]; then
  base=/sys/fs/cgroup/memory${own%/}
  file=memory.limit_in_bytes
else
  base=/sys/fs/cgroup
  file=memory.max
fi
group=$base/trees-claims-$$
if ! mkdir "$group" 2>/dev/null || ! rmdir "$group"; then
  echo "no memory cgroup that this script may make under $base" >&2
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tulm-claims.XXXXXX")
trap 'rmdir "$group" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"

# under BYTES command...: runs the command in a fresh group limited to
# BYTES (no page cache charged to it before); its status, its standard
# error in err.txt.
under() {
  local bytes=$1 status
  shift
  mkdir "$group"
  echo "$bytes" >"$group/$file"
  set +e
  sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' sh "$group" "$@" >out.txt 2>err.txt
  status=$?
  set -e
  rmdir "$group"
  return $status
}
verdict() {  # verdict BYTES command...: ok, refused or killed
  if under "$@"; then echo ok; elif grep -q 'need' err.txt; then echo refused; else echo killed; fi
}
mebi() { echo "scale=1; $1 / 1048576" | bc; }

/usr/bin/time -f %M -o mem.txt "$tulm" --version >/dev/null
start=$(($(cat mem.txt) * 1024))

printf '%-12s %9s %9s %6s | %9s %9s %9s %6s | %7s %7s\n' shape n P mode 'need MiB' \
  'claim' 'peak MiB' 'c/peak' '1.05x' '1.25x'
for size in $sizes; do
  for shape in $shapes; do
    tree "$tulm" "$shape" "$size" 1 shuffled >tree.in
    for p in 100 $((size / 2)) $((size * 9 / 10)) $((size - 1)); do
      window=$((p < size - p + 1 ? p : size - p + 1))
      if [ "${ALL:-0}" != 1 ] && [ "$shape" != star ] && [ "$shape" != path ] &&
        [ "$(echo "$size * $window > 1000000000000" | bc)" = 1 ]; then
        continue
      fi
      sed -i "1s/ .*/ $p/" tree.in
      for mode in line piece; do
        [ "$mode" = piece ] && [ "${PIECE:-0}" != 1 ] && continue
        args=(-q --no-table)
        [ "$mode" = piece ] && args+=(--piece=piece.out)
        /usr/bin/time -f %M -o mem.txt "$tulm" "${args[@]}" tree.in - >/dev/null
        peak=$(($(cat mem.txt) * 1024))
        need=0 limit=$((4 << 20)) tries=0
        while ! under "$limit" "$tulm" "${args[@]}" tree.in - && [ $tries -lt 6 ]; do
          said=$(sed -n 's/.* needs\{0,1\} \([0-9.]*\) MiB of memory.*/\1/p' err.txt)
          [ -z "$said" ] && { need=killed; break; }
          bytes=$(echo "$said * 1048576 / 1" | bc)
          [ "$bytes" -gt "$need" ] && need=$bytes
          limit=$((need + (16 << 20)))
          tries=$((tries + 1))
        done
        if [ "$need" = killed ]; then
          printf '%-12s %9d %9d %6s | %9s\n' "$shape" "$size" "$p" "$mode" "killed under $(mebi $limit) MiB"
          continue
        fi
        claim=$((need + start))
        printf '%-12s %9d %9d %6s | %9s %9s %9s %6.2f | %7s %7s\n' "$shape" "$size" "$p" "$mode" \
          "$(mebi $need)" "$(mebi $claim)" "$(mebi $peak)" "$(echo "$claim / $peak" | bc -l)" \
          "$(verdict $((peak * 105 / 100)) "$tulm" "${args[@]}" tree.in -)" \
          "$(verdict $((peak * 125 / 100)) "$tulm" "${args[@]}" tree.in -)"
      done
    done
  done
done
