#!/bin/sh
# The report's goals over a generated mixed tree of 100,000 real audio files
# (bench/make_audio_tree.cpp, as bench/catalogue_run.sh makes it), warm
# cache, median of interleaved runs:
#   - melvanta-list --types=audio --format=report against the same run in
#     JSON Lines (--fields=all --tags=best --format=jsonl), goal at most
#     1.5 times the time;
#   - the report run's peak memory, goal at most 128 MiB;
#   - the report's size per file, goal at most 300 bytes;
#   - the files opened and the reads made by each run (strace -c): the
#     exact-copy check reads again only files that read alike, so the
#     report should open and read about as much as JSON Lines;
#   - the report opened in headless Chromium (bench/report_browser.mjs):
#     totals shown at most 2 s after opening, a sort and a filter at most
#     300 ms each.
# Environment as for bench/run.sh, and MELVANTA_REPORT_FILES (100000),
# MELVANTA_BROWSER_MODULES (the folder holding playwright-core; by default
# the one scripts/setup.sh test installs into the build folder).
set -eu
. "$(dirname "$0")/common.sh"

need_packages time strace ffmpeg wavpack musepack-tools $taglib_dev pkg-config chromium
build_targets melvanta-list make_audio_tree
n=${MELVANTA_REPORT_FILES:-100000}
tree=$(mixed_tree_of "$n")
at_most() { python3 -c 'import sys; print("met" if float(sys.argv[1]) <= float(sys.argv[2]) else "MISSED")' "$1" "$2"; }

out=$work/report-out
medians "report=$list -r -q --types=audio --format=report $tree $out" \
  "jsonl=$list -r -q --types=audio --fields=all --tags=best --format=jsonl $tree $out" >"$work/report.times"
report=$(field report 2 <"$work/report.times")
jsonl=$(field jsonl 2 <"$work/report.times")
r=$(ratio "$report" "$jsonl")
echo "cores: $(nproc); files: $n"
echo "report ${report}s, JSON Lines ${jsonl}s: ${r}x (goal <= 1.5: $(at_most "$r" 1.5))"

# calls NAME COMMAND...: "opens N, reads N" of one run, children included.
calls() {
  name=$1
  shift
  strace -f -c -e trace=openat,read,pread64 -o "$work/$name.calls" "$@" >/dev/null 2>&1
  awk '$NF == "openat" { opens = $4 } $NF == "read" || $NF == "pread64" { reads += $4 }
       END { printf "opens %d, reads %d", opens, reads }' "$work/$name.calls"
}
echo "report: $(calls report "$list" -r -q --types=audio --format=report "$tree" "$out"); JSON Lines: $(calls jsonl \
  "$list" -r -q --types=audio --fields=all --tags=best --format=jsonl "$tree" "$out")"

peak=$(/usr/bin/time -f %M "$list" -r -q --types=audio --format=report "$tree" "$out" 2>&1 >/dev/null | tail -1)
mib=$(python3 -c "print('%.1f' % ($peak / 1024))")
echo "peak memory ${mib} MiB (goal <= 128: $(at_most "$mib" 128))"
bytes=$(stat -c %s "$out.html")
per=$(python3 -c "print('%.0f' % ($bytes / $n))")
echo "report size $bytes bytes, $per bytes per file (goal <= 300: $(at_most "$per" 300))"

modules=${MELVANTA_BROWSER_MODULES:-$src/build/browser/node_modules}
MELVANTA_BROWSER_MODULES=$modules node "$src/bench/report_browser.mjs" "$out.html"
