#!/usr/bin/env bash
# The memory each mode of the programs claims before it takes it, against
# what it then holds at its peak. A run checks each need against the room
# its memory cgroup leaves (the limit less what the group holds, the program
# itself included), so the least limit under which it answers is what it
# held at the check plus what it claimed. For each case, trees from the
# programs' own --generate numbered at random, outputs to /dev/null (so no
# page cache of theirs counts):
#   need    the largest need its refusals name: a run in a fresh group of
#           4 MiB, then, while it is refused, under the need it named and
#           16 MiB more, and while it is killed, 16 MiB more than the last
#           (0: it answered under 4 MiB)
#   rss     the peak resident set, GNU time's %M, with no limit (it counts
#           the program's own pages, which its group need not hold)
#   peak    the most the run's memory cgroup held, with no limit
#   least   the least limit under which the run answers (a binary search to
#           1% of the peak, each try from a fresh group)
#   ratio   least / peak: at most 1.25 is close; below 1 is fine where the
#           run adapts (fewer threads, fewer rows kept)
#   0.97x, 1.05x, 1.25x   what a run under that many times the peak does:
#           "answered"; "refused" (its own one-line refusal naming the memory
#           it needs, status 1, or 2 for --check) is right; "killed" or
#           "failed" is a fault
#   killed  the limits (MiB) of every run of the case that was killed, in
#           the searches for the need and the least too ("-": none)
# A case is PROG:SHAPE:N:PARAM:OPTIONS. OPTIONS as tulm takes them, where
# right.out is the right table (or answer line, with --no-table) made
# beforehand, and --check=- reads it from a pipe (cat right.out |).
# Needs root and cgroup v1's memory controller, or v2 with memory delegated;
# without a group it may make, the script says so and stops. Slow trees are
# left out unless ALL=1: random and caterpillar trees past 10^12 cell steps,
# n min(P, n - P + 1). ONLY=TEXT keeps the cases whose options hold TEXT
# (ONLY=--piece: the piece's). The default cases: every mode on four shapes
# (random, path, caterpillar, star) at SIZES (10^4, 10^6, 10^7): the table
# (10^4 and 3 * 10^4 alone), with --piece and --check (in place, from a pipe,
# as words), --no-table at P = 100, n / 2, 0.9 n and n - 1 (with --piece and
# --check up to 10^6), with --dot, and quellar at K = n / 10 (up to 10^6).
# The load average (1 minute) closes each row.
# Usage: [CASES="prog:shape:n:param:options; ..."] [SIZES="10000 1000000"]
#        [SHAPES="random path"] [ONLY=--piece] [ALL=1] bash bench/claims.sh
#   e.g. CASES="tulm:random:1000000:100:--no-table; quellar:path:100000:100000:"
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
build=build/perf
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 4 --target quellar tulm >/dev/null
top=$PWD

own=$(sed -n 's/^[0-9]*:memory:\(.*\)/\1/p' /proc/self/cgroup)
if [ -n "$own" ]; then
  base=/sys/fs/cgroup/memory${own%/}
  limit=memory.limit_in_bytes used=memory.max_usage_in_bytes
else
  base=/sys/fs/cgroup
  limit=memory.max used=memory.peak
fi
group=$base/trees-claims-$$
if ! mkdir "$group" 2>/dev/null || ! rmdir "$group"; then
  echo "claims: no memory cgroup that this script may make under $base" >&2
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/claims.XXXXXX")
trap 'rmdir "$group" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"

sizes=${SIZES:-10000 1000000 10000000}
shapes=${SHAPES:-random path caterpillar star}
# slow N P STEPS: whether a random or caterpillar tree of N nodes at P is
# left out, past STEPS cell steps.
slow() {
  local window=$(($2 < $1 - $2 + 1 ? $2 : $1 - $2 + 1))
  [ "${ALL:-0}" != 1 ] && [ "$(echo "$1 * $window > $3" | bc)" = 1 ]
}
cases=()
if [ -n "${CASES:-}" ]; then
  IFS=';' read -r -a cases <<<"$CASES"
else
  for n in $sizes; do
    for shape in $shapes; do
      if [ "$n" -le 30000 ]; then
        for m in $n $((3 * n)); do cases+=("tulm:$shape:$m:$((m / 2)):"); done
        cases+=("tulm:$shape:$n:$((n / 2)):--piece=/dev/null")
        cases+=("tulm:$shape:$n:$((n / 2)):--check=right.out")
        cases+=("tulm:$shape:$n:$((n / 2)):--check=-")
        cases+=("tulm:$shape:$n:$((n / 2)):--check=right.out --tokens")
      fi
      for p in 100 $((n / 2)) $((n * 9 / 10)) $((n - 1)); do
        slowish=0
        { [ "$shape" = random ] || [ "$shape" = caterpillar ]; } && slowish=1
        [ $slowish = 1 ] && slow "$n" "$p" 1000000000000 && continue
        cases+=("tulm:$shape:$n:$p:--no-table")
        [ "$n" -le 1000000 ] && cases+=("tulm:$shape:$n:$p:--no-table --piece=/dev/null")
      done
      [ "$n" -le 1000000 ] && cases+=("tulm:$shape:$n:100:--no-table --check=right.out")
      cases+=("tulm:$shape:$n:100:--no-table --dot=/dev/null")
      [ "$n" -le 1000000 ] && cases+=("quellar:$shape:$n:$((n / 10)):")
    done
  done
fi
if [ -n "${ONLY:-}" ]; then
  kept=()
  for c in "${cases[@]}"; do if [ "${c#*"$ONLY"}" != "$c" ]; then kept+=("$c"); fi; done
  cases=("${kept[@]}")
fi

# try LIMIT_BYTES: runs the case's command in a fresh group under that limit
# (none when 0); prints answered, refused, failed or killed, and leaves the
# group's peak in used.txt and the run's standard error in err.txt.
try() {
  mkdir "$group"
  [ "$1" -gt 0 ] && echo "$1" >"$group/$limit"
  [ -e "$group/memory.memsw.limit_in_bytes" ] && [ "$1" -gt 0 ] &&
    { echo "$1" >"$group/memory.memsw.limit_in_bytes" 2>/dev/null || true; }
  local status=0
  sh -c "echo \$\$ >'$group/cgroup.procs' && $cmd" >/dev/null 2>err.txt || status=$?
  cat "$group/$used" >used.txt
  rmdir "$group"
  [ "$status" -ge 128 ] && echo "$1" >>killed.txt
  if [ "$status" = "$ok" ]; then
    echo answered
  elif [ "$status" = "$refusal" ] && grep -q ' needs\? [0-9.]* MiB of memory and ' err.txt; then
    echo refused
  elif [ "$status" -ge 128 ]; then
    echo killed
  else
    echo failed
  fi
}

# The largest need the case's refusals name, in bytes, as said above.
need() {
  local most=0 at=$((4 << 20)) tries=0 said bytes got
  while got=$(try "$at") && { [ "$got" = refused ] || [ "$got" = killed ]; } && [ $tries -lt 12 ]; do
    if [ "$got" = killed ]; then
      at=$((at + (16 << 20)))
    else
      said=$(sed -n 's/.* needs\? \([0-9.]*\) MiB of memory and .*/\1/p' err.txt | head -n 1)
      bytes=$(echo "$said * 1048576 / 1" | bc)
      [ "$bytes" -gt "$most" ] && most=$bytes
      at=$((most + (16 << 20)))
    fi
    tries=$((tries + 1))
  done
  echo "$most"
}

mebi() { echo "$1 / 1048576" | bc -l; }
printf '%-8s %-12s %9s %9s %-30s | %8s %8s %8s %9s %6s | %8s %8s %8s %s %s\n' prog shape n param \
  options 'need MiB' 'rss MiB' 'peak MiB' 'least MiB' ratio 0.97x 1.05x 1.25x killed load
for c in "${cases[@]}"; do
  IFS=: read -r prog shape n param options <<<"${c# }"
  tree "$top/$build/$prog" "$shape" "$n" "$param" shuffled >tree.in
  ok=0 refusal=1
  case "$options" in
    *--check*)
      ok=0 refusal=2
      notable=
      case "$options" in *--no-table*) notable=--no-table ;; esac
      "$top/$build/tulm" -q $notable tree.in right.out
      ;;
  esac
  if [ "${options#*--check=-}" != "$options" ]; then
    cmd="cat right.out | exec '$top/$build/$prog' -q $options tree.in"
  elif [ "${options#*--check}" != "$options" ]; then
    cmd="exec '$top/$build/$prog' -q $options tree.in"
  else
    cmd="exec '$top/$build/$prog' -q $options tree.in - >/dev/null"
  fi
  /usr/bin/time -f '%M' -o mem.txt sh -c "$cmd" >/dev/null 2>&1 || true
  rss=$(($(cat mem.txt | tail -n 1) * 1024))
  if [ "$(try 0)" != answered ]; then
    echo "claims: $c does not answer: $(head -c 200 err.txt)" >&2
    continue
  fi
  peak=$(cat used.txt)
  rm -f killed.txt
  needed=$(need)
  # The least limit: lo refused (halved until it is), hi answered (doubled).
  lo=$((peak / 2)) hi=$((peak * 2))
  while [ "$lo" -gt $((1 << 20)) ] && [ "$(try "$lo")" = answered ]; do hi=$lo lo=$((lo / 2)); done
  while [ "$(try "$hi")" != answered ] && [ $((hi / peak)) -lt 32 ]; do lo=$hi hi=$((hi * 2)); done
  while [ $((hi - lo)) -gt $((peak / 100)) ]; do
    mid=$(((lo + hi) / 2))
    if [ "$(try "$mid")" = answered ]; then hi=$mid; else lo=$mid; fi
  done
  below=$(try $((peak * 97 / 100)))
  above=$(try $((peak * 105 / 100)))
  well=$(try $((peak * 125 / 100)))
  killed=-
  [ -s killed.txt ] && killed=$(sort -n killed.txt | awk '{printf "%s%.1f", (NR > 1 ? "," : ""), $1 / 1048576}')
  printf '%-8s %-12s %9s %9s %-30s | %8.1f %8.1f %8.1f %9.1f %6.2f | %8s %8s %8s %s %s\n' "$prog" \
    "$shape" "$n" "$param" "$options" "$(mebi "$needed")" "$(mebi "$rss")" "$(mebi "$peak")" \
    "$(mebi "$hi")" "$(echo "$hi / $peak" | bc -l)" "$below" "$above" "$well" "$killed" \
    "$(cut -d' ' -f1 /proc/loadavg)"
done
