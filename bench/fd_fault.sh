#!/bin/sh
# The descriptor fault of the read-ahead, reproduced: under a hard limit of
# 256 descriptors (prlimit --nofile=256:256), melvanta-list -r lists a chain
# of folders 120 deep with 60 files in each, the page cache dropped before
# every run. -j 1 holds one descriptor per open level and lists it whole;
# with reads ahead, descriptors in flight come on top of those, and a run may
# end with "Too many open files".
# Usage: bench/fd_fault.sh [RUNS]   (10 runs of each -j, taken in turns)
# Environment: MELVANTA_FAULT_JOBS ("1 2 8"), MELVANTA_FAULT_DEPTH (120),
# MELVANTA_FAULT_FILES (60), MELVANTA_FAULT_LIMIT (256), and as for
# bench/run.sh. Needs root (the page cache is dropped).
set -eu
. "$(dirname "$0")/common.sh"
rounds=${1:-10}
jobs_list=${MELVANTA_FAULT_JOBS:-1 2 8}
depth=${MELVANTA_FAULT_DEPTH:-120}
files=${MELVANTA_FAULT_FILES:-60}
limit=${MELVANTA_FAULT_LIMIT:-256}

if [ "$(id -u)" -ne 0 ] || ! sh -c 'sync && echo 3 > /proc/sys/vm/drop_caches' 2>/dev/null; then
  echo "bench/fd_fault.sh: cannot drop the page cache here (it needs root); the fault needs a cold cache." >&2
  exit 1
fi
need_packages util-linux
build_targets melvanta-list

tree=$work/chain-$depth-$files
if [ ! -f "$tree.done" ]; then
  rm -rf "$tree"
  echo "generating $tree" >&2
  python3 - "$tree" "$depth" "$files" <<'EOF'
import os, sys
root, depth, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
# Real blocks, not holes, so that a cold read goes to the disk.
body = bytes(896) + b"TAG" + b"Title".ljust(30, b"\0") + bytes(95)
path = root
for level in range(depth):
    path = os.path.join(path, "level-%03d" % level)
    os.makedirs(path)
    for i in range(files):
        with open(os.path.join(path, "%02d.mp3" % i), "wb") as f:
            f.write(body)
EOF
  touch "$tree.done"
fi
expected=$((depth * files))

echo "melvanta-list -r -j N under prlimit --nofile=$limit:$limit, chain $depth folders deep," \
  "$files files per level ($expected files), cold cache, $rounds runs each (load $(cut -d' ' -f1-3 /proc/loadavg))"
for j in $jobs_list; do eval "failed_$j=0 emfile_$j=0 short_$j=0 fewest_$j=$expected"; done
for round in $(seq "$rounds"); do
  for j in $jobs_list; do
    sync
    echo 3 >/proc/sys/vm/drop_caches
    status=0
    rm -f "$work/fault-$j.txt"
    prlimit --nofile="$limit:$limit" "$list" -j "$j" -r -q "$tree" "$work/fault-$j" 2>"$work/fault-$j.err" || status=$?
    rows=$(grep -c '^[0-9][0-9]*) ' "$work/fault-$j.txt" 2>/dev/null || true)
    rows=${rows:-0}
    [ "$status" -eq 0 ] || eval "failed_$j=\$((failed_$j + 1))"
    if grep -q 'Too many open files' "$work/fault-$j.err"; then eval "emfile_$j=\$((emfile_$j + 1))"; fi
    [ "$rows" -eq "$expected" ] || eval "short_$j=\$((short_$j + 1))"
    eval "[ $rows -ge \$fewest_$j ] || fewest_$j=$rows"
    if [ "$status" -ne 0 ]; then
      echo "  run $round, -j $j: exit $status, $rows of $expected rows: $(head -n 1 "$work/fault-$j.err" | sed -E 's|"/[^"]*/(level-[0-9]+/[^/"]*)"|".../\1"|')"
    fi
  done
done
printf '%-6s %14s %22s %12s %12s\n' "-j" "failed runs" '"Too many open files"' "short lists" "fewest rows"
for j in $jobs_list; do
  eval "printf '%-6s %10s/%-3s %18s/%-3s %8s/%-3s %12s\n' $j \$failed_$j $rounds \$emfile_$j $rounds \$short_$j $rounds \$fewest_$j"
done
