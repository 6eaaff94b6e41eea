# Helpers the benchmark scripts share; sourced, not run.
# median, least: of the numbers on standard input, one a line.
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
least() { sort -g | head -n 1; }
# now: the wall clock in nanoseconds.
now() { date +%s%N; }
