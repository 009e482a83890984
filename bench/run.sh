#!/bin/sh
# melvanta-list -r against the floor program over generated trees, with each
# program's peak memory. Usage: bench/run.sh [warm|cold|share]
#   warm  (default) 100,000 and 10,000 files, the cache warmed first
#   cold  20,000 and 100,000 files, the page cache dropped before every run
#         of any program; also bench/probe, 16 threads reading every trailer
#         in no order, the pace the disk allows; needs root
#   share 3,000 files seen through bench/delayfs, a FUSE passthrough that
#         adds a fixed delay to every request, as a network share does;
#         also bench/probe with 64 threads, the pace of that many requests
#         in flight; needs root, /dev/fuse and libfuse3
# melvanta-list is timed without read-ahead (-j 1), with the program's
# default, and with -j 16; in share mode also with -j 64, where the
# requests in flight, not the cores, set the pace.
# Each row shows the load average when it was measured: the figures of a
# busy machine are worth less.
# Environment: MELVANTA_BENCH_RUNS (15 warm, 5 cold, 5 share),
# MELVANTA_BENCH_DIR (/tmp/melvanta-bench), MELVANTA_BENCH_BUILD
# (/tmp/build-melvanta-bench), MELVANTA_BENCH_SIZES (the sizes above),
# MELVANTA_SHARE_DELAY_US (500), MELVANTA_SHARE_OPTIONS (more options for
# bench/delayfs, such as --keep-cache or --timeout=3).
set -eu
mode=${1:-warm}
case $mode in
warm) default_runs=15 sizes="100000 10000" goal=1.00 median_options= ;;
cold) default_runs=5 sizes="20000 100000" goal=0.30 median_options=--cold ;;
share) default_runs=5 sizes=3000 goal=0.035 median_options=--warmups=1 ;;
*) echo "usage: $0 [warm|cold|share]" >&2; exit 2 ;;
esac
MELVANTA_BENCH_RUNS=${MELVANTA_BENCH_RUNS:-$default_runs}
sizes=${MELVANTA_BENCH_SIZES:-$sizes}
delay_us=${MELVANTA_SHARE_DELAY_US:-500}
. "$(dirname "$0")/common.sh"

if [ "$mode" = cold ]; then
  if [ "$(id -u)" -ne 0 ] || ! sh -c 'sync && echo 3 > /proc/sys/vm/drop_caches' 2>/dev/null; then
    echo "bench/run.sh cold: cannot drop the page cache here (it needs root and a writable" >&2
    echo "/proc/sys/vm/drop_caches); no cold-cache figures can be measured." >&2
    exit 1
  fi
fi

need_packages time
if [ "$mode" = share ]; then
  # Every reason a FUSE mount cannot be made here is said plainly, and no
  # figure is printed: a share benchmark over the local disk would mislead.
  no_share() {
    echo "bench/run.sh share: $*; no share figures can be measured." >&2
    exit 1
  }
  [ "$(id -u)" -eq 0 ] || no_share "mounting the FUSE file system needs root"
  grep -qw fuse /proc/filesystems ||
    { command -v modprobe >/dev/null && modprobe fuse 2>/dev/null && grep -qw fuse /proc/filesystems; } ||
    no_share "the kernel has no FUSE (no 'fuse' in /proc/filesystems, and 'modprobe fuse' failed)"
  if [ ! -c /dev/fuse ]; then
    mknod -m 0666 /dev/fuse c 10 229 2>/dev/null || no_share "/dev/fuse is missing and cannot be made"
  fi
  { exec 9<>/dev/fuse; } 2>/dev/null || no_share "/dev/fuse cannot be opened"
  exec 9>&-
  need_packages pkg-config libfuse3-dev fuse3 2>/dev/null ||
    no_share "the Debian packages libfuse3-dev and fuse3 are missing and could not be installed"
  build_targets melvanta-list make_tree floor probe delayfs
  [ -x "$build/bench/delayfs" ] || no_share "bench/delayfs was not built (libfuse3 not found by pkg-config)"
else
  build_targets melvanta-list make_tree floor probe
fi
floor=$build/bench/floor
probe=$build/bench/probe

load() { cut -d' ' -f1-3 /proc/loadavg; }
verdict() { python3 -c 'import sys; print("met" if float(sys.argv[1]) <= float(sys.argv[2]) else "MISSED")' "$1" "$2"; }
mib() { python3 -c 'import sys; print("%.1f" % (int(sys.argv[1]) / 1024))' "$1"; }

# Mounts bench/delayfs over $1 at $mnt ($work/share).
mount_share() {
  mnt=$work/share
  mkdir -p "$mnt"
  mountpoint -q "$mnt" && umount "$mnt"
  # shellcheck disable=SC2086
  "$build/bench/delayfs" --delay-us="$delay_us" ${MELVANTA_SHARE_OPTIONS:-} "$1" "$mnt" >"$work/delayfs.log" 2>&1 &
  share_pid=$!
  for _ in $(seq 50); do
    mountpoint -q "$mnt" && break
    kill -0 $share_pid 2>/dev/null || no_share "bench/delayfs failed: $(cat "$work/delayfs.log")"
    sleep 0.1
  done
  mountpoint -q "$mnt" || no_share "bench/delayfs did not mount within 5 s"
}
unmount_share() {
  if mountpoint -q "$work/share"; then umount "$work/share" || umount -l "$work/share"; fi
  [ -z "${share_pid:-}" ] || wait "$share_pid" 2>/dev/null || true
  share_pid=
}
[ "$mode" != share ] || trap unmount_share EXIT INT TERM

case $mode in
share) where="through bench/delayfs, $delay_us us per request${MELVANTA_SHARE_OPTIONS:+, $MELVANTA_SHARE_OPTIONS}" ;;
*) where="$mode cache" ;;
esac
echo "melvanta-list -r (text) against the floor, $where: median of $runs runs, taken in turns"
case $mode in
warm) printf '%-8s %9s %9s %9s %9s   %-40s %s\n' files floor "-j 1" default "-j 16" \
  "default/floor (goal <= $goal)" "load" ;;
cold) printf '%-8s %9s %9s %9s %9s %9s   %-40s %s\n' files probe floor "-j 1" default "-j 16" \
  "default/floor (goal <= $goal)" "load" ;;
share) printf '%-8s %9s %9s %9s %9s %9s   %-40s %s\n' files floor "-j 1" default "-j 16" "-j 64" \
  "default/floor (goal <= $goal)" "load" ;;
esac
for n in $sizes; do
  tree=$(tree_of $n)
  at=$tree
  if [ "$mode" = share ]; then
    mount_share "$tree"
    at=$mnt
  fi
  set -- "floor=$floor $at $work/floor-$n.txt" "j1=$list -j 1 -r -q $at $work/list-$n" \
    "jd=$list -r -q $at $work/list-$n"
  set -- "$@" "j16=$list -j 16 -r -q $at $work/list-$n"
  [ "$mode" != share ] || set -- "$@" "j64=$list -j 64 -r -q $at $work/list-$n" "probe=$probe -t 64 $at"
  [ "$mode" != cold ] || set -- "probe=$probe $at" "$@"
  # shellcheck disable=SC2086
  times=$(python3 "$src/bench/median_times.py" $median_options "$runs" "$@")
  row_load=$(load)
  [ "$mode" != share ] || unmount_share
  fl=$(echo "$times" | field floor 2)
  j1=$(echo "$times" | field j1 2)
  jd=$(echo "$times" | field jd 2)
  r=$(ratio "$jd" "$fl")
  case $mode in
  warm)
    j16=$(echo "$times" | field j16 2)
    printf '%-8s %8ss %8ss %8ss %8ss   %-40s %s\n' $n "$fl" "$j1" "$jd" "$j16" \
      "$r (-j 1: $(ratio "$j1" "$fl"), -j 16: $(ratio "$j16" "$fl")) $(verdict "$r" $goal)" "$row_load" ;;
  cold)
    j16=$(echo "$times" | field j16 2)
    pr=$(echo "$times" | field probe 2)
    printf '%-8s %8ss %8ss %8ss %8ss %8ss   %-40s %s\n' $n "$pr" "$fl" "$j1" "$jd" "$j16" \
      "$r (-j 1: $(ratio "$j1" "$fl"), -j 16: $(ratio "$j16" "$fl")) $(verdict "$r" $goal)" "$row_load"
    rp=$(ratio "$jd" "$pr")
    echo "         probe/floor $(ratio "$pr" "$fl"); default/probe $rp (goal <= 1.2: $(verdict "$rp" 1.2))" ;;
  share)
    j16=$(echo "$times" | field j16 2)
    j64=$(echo "$times" | field j64 2)
    printf '%-8s %8ss %8ss %8ss %8ss %8ss   %-40s %s\n' $n "$fl" "$j1" "$jd" "$j16" "$j64" \
      "$r (-j 1: $(ratio "$j1" "$fl"), -j 16: $(ratio "$j16" "$fl"), -j 64: $(ratio "$j64" "$fl")) $(verdict "$r" $goal)" "$row_load"
    pr=$(echo "$times" | field probe 2)
    rp=$(ratio "$jd" "$pr")
    echo "         64-thread probe/floor $(ratio "$pr" "$fl"); default/probe $rp (goal <= 1.00: $(verdict "$rp" 1.00))" ;;
  esac
  peaks=
  for name in probe floor j1 jd j16 j64; do
    kib=$(echo "$times" | field $name 5)
    [ -z "$kib" ] || peaks="$peaks $name $(mib "$kib") MiB,"
  done
  echo "         peak memory (most of the runs):${peaks%,}"
done

[ "$mode" = warm ] || exit 0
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
  echo "$line   load $(load)"
done
growth=$((mem_100000_0 - mem_10000_0))
verdict=met
[ "$growth" -le 2048 ] || verdict=MISSED
echo "default: growth from 10,000 to 100,000 files: $growth KiB (goal <= 2048 KiB: $verdict)"
echo "read-ahead's cost at 100,000 files: $((mem_100000_0 - mem_100000_1)) KiB (goal <= 4096 KiB)"
verdict=met
[ "$mem_100000_0" -le 16384 ] || verdict=MISSED
echo "default at 100,000 files: $mem_100000_0 KiB (goal <= 16384 KiB: $verdict)"
