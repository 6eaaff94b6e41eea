#!/usr/bin/env bash
# --generate at NODES nodes (default 10^8) into a file and into a pipe to
# cat, on all cores and on two (taskset -c 0,1), against a floor that writes
# as many bytes and does nothing else (bench/tulm_floor.cpp in writes of 256
# KiB, about --generate's; here writes of 1 MiB into a file often take the
# kernel several times longer; into a pipe widened to 1 MiB first, as
# --generate does). Paired: each
# round runs the floor and the generator in turn from the same state (each
# writing a file that does not exist yet; which goes first alternates from
# round to round), and the figures are the medians over RUNS rounds (default
# 3) of the seconds and of the per-round ratios. The load average is printed
# before and after each block of rounds. The bytes (their md5 and length,
# so that no copy of 10^8 nodes is kept) are compared once per tree across
# the core sets.
#   TREES="random:shuffled path:ordered quellar/star:shuffled ..."
#                             the trees: [quellar/]shape:numbering, numbered
#                             shuffled, ordered (--ordered) or quirks
#                             (shuffled, --quirks); default below
#   REF=path/to/another/build a folder with an earlier build's tulm and
#                             quellar, run in each round too (its bytes may
#                             differ): "vs ref" is the generator's time over
#                             its, round by round
#   CORES="all 0,1"           the core sets
# Usage: [TREES=...] [REF=...] [CORES=...] bash bench/generate.sh [NODES [RUNS]]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
nodes=${1:-100000000}
runs=${2:-3}
ref=${REF:+$(realpath "$REF")}
coresets=${CORES:-all 0,1}
build=build/perf
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target tulm quellar tulm_floor >/dev/null
top=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/generate-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
trees=${TREES:-"random:shuffled random:ordered path:shuffled path:ordered star:shuffled
  caterpillar:shuffled comb:shuffled brush:shuffled uniform:shuffled uniform:ordered
  random:quirks quellar/random:shuffled quellar/random:ordered"}

# The program and options of a tree.
program() { case $1 in quellar/*) echo quellar ;; *) echo tulm ;; esac; }
options() {
  local t=${1#quellar/}
  local shape=${t%%:*} way=${t#*:}
  echo "--generate=$shape --nodes=$nodes --seed=1$([ "$way" = ordered ] && echo ' --ordered')$([ "$way" = quirks ] && echo ' --quirks')"
}
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

# timed FILE command...: appends "seconds peak_kib" of one run to FILE, the
# word @OUT of the command being out.in; with FILE ending in .pipe, "-" for
# standard output into a pipe to cat instead.
timed() {
  local file=$1 start end
  shift
  local args=("$@")
  args=("${args[@]/#@OUT/$([[ $file == *.pipe ]] && echo - || echo out.in)}")
  rm -f out.in
  start=$(now)
  if [[ $file == *.pipe ]]; then
    { "${pin[@]}" /usr/bin/time -f '%M' -o mem.txt "${args[@]}" | "${pin[@]}" cat >/dev/null; }
  else
    "${pin[@]}" /usr/bin/time -f '%M' -o mem.txt "${args[@]}"
  fi
  end=$(now)
  rm -f out.in
  echo "$(echo "($end - $start) / 1000000000" | bc -l) $(cat mem.txt)" >>"$file"
}

printf '%-6s %-24s %-5s %8s %8s %9s %8s %7s %6s\n' cores tree into 'gen s' 'floor s' 'vs floor' \
  'ref s' 'vs ref' MiB
for cores in $coresets; do
  pin=()
  [ "$cores" = all ] || pin=(taskset -c "$cores")
  for t in $trees; do
    prog=$(program "$t")
    opts=$(options "$t")
    name=$(echo "$t" | tr '/:' '__')
    "${pin[@]}" "$top/$build/$prog" -q $opts out.in
    digest="$(md5sum <out.in | cut -d' ' -f1) $(stat -c %s out.in)"
    rm -f out.in
    if [ ! -e "bytes.$name" ]; then
      echo "$digest" >"bytes.$name"
    elif [ "$digest" != "$(cat "bytes.$name")" ]; then
      echo "generate: $t: other bytes on cores $cores" >&2
      exit 1
    fi
    bytes=$(cut -d' ' -f2 "bytes.$name")
    rm -f gen.* floor.* ref.file ref.pipe
    before=$(loadavg)
    for ((r = 0; r < runs; r++)); do
      for into in file pipe; do
        floor=("$top/$build/bench/tulm_floor" "$bytes" "$([ $into = pipe ] && echo wide || echo plain)"
          @OUT $((256 << 10)))
        gen=("$top/$build/$prog" -q $opts @OUT)
        if ((r % 2 == 0)); then
          timed "floor.$into" "${floor[@]}"
          timed "gen.$into" "${gen[@]}"
        else
          timed "gen.$into" "${gen[@]}"
          timed "floor.$into" "${floor[@]}"
        fi
        [ -z "$ref" ] || timed "ref.$into" "$ref/$prog" -q $opts @OUT
      done
    done
    for into in file pipe; do
      refs="-" vsref="-"
      if [ -n "$ref" ]; then
        refs=$(printf '%.3f' "$(secs "ref.$into")")
        vsref=$(printf '%.2f' "$(ratio "gen.$into" "ref.$into")")
      fi
      printf '%-6s %-24s %-5s %8.3f %8.3f %9.2f %8s %7s %6.1f\n' "$cores" "$t" "$into" \
        "$(secs "gen.$into")" "$(secs "floor.$into")" "$(ratio "gen.$into" "floor.$into")" \
        "$refs" "$vsref" "$(mib "gen.$into")"
    done
    echo "#      load average $before before, $(loadavg) after"
  done
done
