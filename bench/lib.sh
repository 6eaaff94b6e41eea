# Helpers the benchmark scripts share; sourced, not run.
# median, least: of the numbers on standard input, one a line.
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
least() { sort -g | head -n 1; }
# now: the wall clock in nanoseconds.
now() { date +%s%N; }
# clocked FILE command...: runs the command and appends "seconds peak_kib" to
# FILE (the wall clock around it, GNU time's %M by way of mem.txt here).
clocked() {
  local file=$1 start end
  shift
  start=$(now)
  /usr/bin/time -f '%M' -o mem.txt "$@"
  end=$(now)
  echo "$(echo "($end - $start) / 1000000000" | bc -l) $(cat mem.txt)" >>"$file"
}
# secs FILE, mib FILE: the median seconds, the median peak in MiB, of FILE's runs.
secs() { cut -d' ' -f1 "$1" | median; }
mib() { echo "$(cut -d' ' -f2 "$1" | median) / 1024" | bc -l; }
# ratio A B: the median of the per-round A / B, seconds, a round a line in each.
ratio() {
  paste -d' ' <(cut -d' ' -f1 "$1") <(cut -d' ' -f1 "$2") | awk '{print $1 / $2}' | median
}
# tree PROGRAM SHAPE NODES PARAM NUMBERING: PROGRAM's --generate tree (seed 1)
# on standard output, numbered "generated" (--ordered) or "shuffled".
tree() {
  local order=
  [ "$5" = generated ] && order=--ordered
  "$1" -q --generate="$2" --nodes="$3" --param="$4" --seed=1 $order
}
