#!/bin/sh
# melvanta-list against the floor program over generated trees of 100,000 and
# 10,000 files, warm cache, and its peak memory on both.
# Environment: MELVANTA_BENCH_RUNS (15), MELVANTA_BENCH_DIR (/tmp/melvanta-bench),
# MELVANTA_BENCH_BUILD (/tmp/build-melvanta-bench).
set -eu
. "$(dirname "$0")/common.sh"

need_packages time
build_targets melvanta-list make_tree floor
list=$build/cli/melvanta-list
floor=$build/bench/floor

echo "melvanta-list -r (text) against the floor: median of $runs warm runs, taken in turns"
printf '%-8s %15s %12s %7s  %s\n' files melvanta-list floor ratio "goal <= 1.30"
for n in 100000 10000; do
  tree=$(tree_of $n)
  times=$(medians "list=$list -r -q $tree $work/list-$n" "floor=$floor $tree $work/floor-$n.txt")
  ml=$(echo "$times" | field list 2)
  fl=$(echo "$times" | field floor 2)
  r=$(ratio "$ml" "$fl")
  verdict=$(python3 -c 'import sys; print("met" if float(sys.argv[1]) <= 1.3 else "MISSED")' "$r")
  printf '%-8s %13s s %10s s %7s  %s\n' $n "$ml" "$fl" "$r" "$verdict"
done

echo
echo "peak memory of melvanta-list -r (maximum resident set size, least of 3 runs)"
for n in 10000 100000; do
  tree=$(tree_of $n)
  best=
  for i in 1 2 3; do
    kib=$(/usr/bin/time -f %M "$list" -r -q "$tree" "$work/list-$n" 2>&1 >/dev/null | tail -n 1)
    if [ -z "$best" ] || [ "$kib" -lt "$best" ]; then best=$kib; fi
  done
  eval "mem_$n=$best"
  printf '%-8s %8s KiB\n' $n "$best"
done
growth=$((mem_100000 - mem_10000))
verdict=met
[ "$growth" -le 2048 ] || verdict=MISSED
echo "growth from 10,000 to 100,000 files: $growth KiB (goal <= 2048 KiB: $verdict)"
