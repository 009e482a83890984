#!/bin/sh
# melvanta-list -r against the floor program over generated trees, and its
# peak memory. Usage: bench/run.sh [warm|cold]
#   warm  (default) 100,000 and 10,000 files, the cache warmed first
#   cold  20,000 and 100,000 files, the page cache dropped before every run
#         of either program; needs root
# melvanta-list is timed without read-ahead (-j 1), with the program's
# default, and with -j 16.
# Environment: MELVANTA_BENCH_RUNS (15 warm, 5 cold), MELVANTA_BENCH_DIR
# (/tmp/melvanta-bench), MELVANTA_BENCH_BUILD (/tmp/build-melvanta-bench).
set -eu
mode=${1:-warm}
case $mode in
warm) default_runs=15 sizes="100000 10000" goal=1.10 cold= ;;
cold) default_runs=5 sizes="20000 100000" goal=0.50 cold=--cold ;;
*) echo "usage: $0 [warm|cold]" >&2; exit 2 ;;
esac
MELVANTA_BENCH_RUNS=${MELVANTA_BENCH_RUNS:-$default_runs}
. "$(dirname "$0")/common.sh"

if [ "$mode" = cold ]; then
  if [ "$(id -u)" -ne 0 ] || ! sh -c 'sync && echo 3 > /proc/sys/vm/drop_caches' 2>/dev/null; then
    echo "bench/run.sh cold: cannot drop the page cache here (it needs root and a writable" >&2
    echo "/proc/sys/vm/drop_caches); no cold-cache figures can be measured." >&2
    exit 1
  fi
fi

need_packages time
build_targets melvanta-list make_tree floor
list=$build/cli/melvanta-list
floor=$build/bench/floor

echo "melvanta-list -r (text) against the floor, $mode cache: median of $runs runs, taken in turns"
printf '%-8s %9s %9s %9s %9s   %s\n' files floor "-j 1" default "-j 16" "default/floor (goal <= $goal)"
for n in $sizes; do
  tree=$(tree_of $n)
  # shellcheck disable=SC2086
  times=$(python3 "$src/bench/median_times.py" $cold "$runs" "floor=$floor $tree $work/floor-$n.txt" \
    "j1=$list -j 1 -r -q $tree $work/list-$n" "jd=$list -r -q $tree $work/list-$n" \
    "j16=$list -j 16 -r -q $tree $work/list-$n")
  fl=$(echo "$times" | field floor 2)
  j1=$(echo "$times" | field j1 2)
  jd=$(echo "$times" | field jd 2)
  j16=$(echo "$times" | field j16 2)
  r=$(ratio "$jd" "$fl")
  verdict=$(python3 -c 'import sys; print("met" if float(sys.argv[1]) <= float(sys.argv[2]) else "MISSED")' "$r" "$goal")
  printf '%-8s %8ss %8ss %8ss %8ss   %s (-j 1: %s, -j 16: %s) %s\n' $n "$fl" "$j1" "$jd" "$j16" "$r" \
    "$(ratio "$j1" "$fl")" "$(ratio "$j16" "$fl")" "$verdict"
done

[ "$mode" = cold ] && exit 0
echo
echo "peak memory of melvanta-list -r (maximum resident set size, least of 3 runs)"
printf '%-8s %10s %10s %10s\n' files "-j 1" default "-j 16"
for n in 10000 100000; do
  tree=$(tree_of $n)
  line=$(printf '%-8s' $n)
  for jobs in 1 0 16; do
    opt="-j $jobs"
    [ "$jobs" = 0 ] && opt=
    best=
    for i in 1 2 3; do
      # shellcheck disable=SC2086
      kib=$(/usr/bin/time -f %M "$list" $opt -r -q "$tree" "$work/list-$n" 2>&1 >/dev/null | tail -n 1)
      if [ -z "$best" ] || [ "$kib" -lt "$best" ]; then best=$kib; fi
    done
    eval "mem_${n}_$jobs=$best"
    line="$line $(printf '%6s KiB' "$best")"
  done
  echo "$line"
done
growth=$((mem_100000_0 - mem_10000_0))
verdict=met
[ "$growth" -le 2048 ] || verdict=MISSED
echo "default: growth from 10,000 to 100,000 files: $growth KiB (goal <= 2048 KiB: $verdict)"
echo "read-ahead's cost at 100,000 files: $((mem_100000_0 - mem_100000_1)) KiB (goal <= 4096 KiB)"
