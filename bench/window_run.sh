#!/bin/sh
# A list run through the main window (offscreen: Qt's start-up, the save
# dialog, the count label and the event processing between files included)
# against melvanta-list -r on the same generated tree of 100,000 files.
# Goal: the window's run costs at most 1.1 times the command line's.
# Environment as for bench/run.sh, with its own folders by default so that
# it can run beside it: MELVANTA_BENCH_DIR (/tmp/melvanta-window-bench),
# MELVANTA_WINDOW_BENCH_BUILD (/tmp/build-melvanta-window-bench).
# With "cold" (root only) the page cache is dropped before every run, and
# the window is also set against melvanta-list without read-ahead (-j 1).
set -eu
cold=
[ "${1:-}" = cold ] && cold=--cold
MELVANTA_BENCH_DIR=${MELVANTA_BENCH_DIR:-/tmp/melvanta-window-bench}
. "$(dirname "$0")/common.sh"

wbuild=${MELVANTA_WINDOW_BENCH_BUILD:-/tmp/build-melvanta-window-bench}
cmake -S "$src/bench/window" -B "$wbuild" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$wbuild" -j2 --target window_bench melvanta-list make_tree >/dev/null
# The trees are made by the same generator as bench/run.sh's.
build=$wbuild/melvanta
window=$wbuild/window_bench
# The window's core and the command line from the same build.
list=$build/cli/melvanta-list

n=${MELVANTA_WINDOW_BENCH_FILES:-100000}
tree=$(tree_of "$n")
echo "a run through the window against melvanta-list -r: median of $runs ${cold:+cold }runs, taken in turns"
# shellcheck disable=SC2086
times=$(python3 "$src/bench/median_times.py" $cold "$runs" "list=$list -r -q $tree $work/list-$n" \
  "window=QT_QPA_PLATFORM=offscreen $window $tree $work/window-$n" "list1=$list -j 1 -r -q $tree $work/list1-$n")
echo "melvanta-list -j 1 (no read-ahead): $(echo "$times" | field list1 2) s"
ml=$(echo "$times" | field list 2)
wl=$(echo "$times" | field window 2)
r=$(ratio "$wl" "$ml")
verdict=$(python3 -c 'import sys; print("met" if float(sys.argv[1]) <= 1.1 else "MISSED")' "$r")
printf '%-8s %13s %10s %7s  %s\n' files window melvanta-list ratio "goal <= 1.10"
printf '%-8s %11s s %8s s %7s  %s\n' "$n" "$wl" "$ml" "$r" "$verdict"
# Both lists must be the same bytes, or the comparison means nothing.
cmp "$work/list-$n.txt" "$work/window-$n.txt" && echo "the two lists are identical"
