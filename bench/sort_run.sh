#!/bin/sh
# --sort's goals, over the generated mixed tree of real audio files
# (bench/make_audio_tree.cpp), warm cache, median of interleaved runs:
#   - --sort=albumartist,album,disc,track over 100,000 files against the
#     same run unsorted, goal at most 1.3 times; measured for the
#     catalogue's JSON Lines of every field and for the window's eight
#     columns of the same files;
#   - the sorted run's peak memory over those files, goal at most 128 MiB;
#   - 1,000,000 files sorted under a 256 MiB address-space limit
#     (ulimit -v 262144), a tree of sparse MP3 files with ID3v2 tags
#     (bench/make_tree --id3v2), goal: the run completes with every row.
# Each sorted list is checked to hold the unsorted one's rows.
# Environment as for bench/run.sh, and MELVANTA_SORT_FILES (100000),
# MELVANTA_SORT_HUGE (1000000).
set -eu
. "$(dirname "$0")/common.sh"

need_packages time ffmpeg wavpack musepack-tools $taglib_dev pkg-config
build_targets melvanta-list make_tree make_audio_tree
n=${MELVANTA_SORT_FILES:-100000}
huge=${MELVANTA_SORT_HUGE:-1000000}
order=albumartist,album,disc,track

templates=$work/audio-templates
"$src/bench/audio_templates.sh" "$templates"
tree=$work/mixed-$n
if [ ! -f "$tree.done" ]; then
  rm -rf "$tree"
  echo "generating $tree" >&2
  "$build/bench/make_audio_tree" "$templates" "$tree" "$n" >"$tree.counts"
  touch "$tree.done"
fi
load() { cut -d' ' -f1-3 /proc/loadavg; }
at_most() { python3 -c 'import sys; print("met" if float(sys.argv[1]) <= float(sys.argv[2]) else "MISSED")' "$1" "$2"; }

# The rows of a list without their numbers, in one order: what sorting
# must keep.
rows_of() { sed -e 's/^{"n":[0-9]*,//' -e 's/^[0-9]*) //' "$1" | LC_ALL=C sort; }
same_rows() {
  if [ "$(rows_of "$1" | cksum)" != "$(rows_of "$2" | cksum)" ]; then
    echo "bench/sort_run.sh: $2 does not hold the rows of $1" >&2
    exit 1
  fi
}

echo "cores: $(nproc); $n files:"
cat "$tree.counts"
out=$work/sort
for run in "jsonl --types=audio --tags=best --fields=all --format=jsonl -r -q" \
  "txt --types=audio --tags=best -r -q"; do
  ext=${run%% *}
  opts=${run#* }
  echo
  echo "melvanta-list $opts over $n files, --sort=$order against unsorted: median of $runs warm runs, taken in turns"
  times=$(medians "unsorted=$list $opts '$tree' '$out-unsorted'" \
    "sorted=$list $opts --sort=$order '$tree' '$out-sorted'")
  row_load=$(load)
  same_rows "$out-unsorted.$ext" "$out-sorted.$ext"
  printf '%-12s %9s %9s %9s %s\n' "" median min max "peak memory"
  for name in unsorted sorted; do
    echo "$times" | awk -v n=$name '$1 == n { printf "%-12s %8ss %8ss %8ss %6.1f MiB\n", n, $2, $3, $4, $5 / 1024 }'
  done
  r=$(ratio "$(echo "$times" | field sorted 2)" "$(echo "$times" | field unsorted 2)")
  most=0
  for _ in 1 2 3; do
    # shellcheck disable=SC2086
    kib=$(/usr/bin/time -f '%M' "$list" $opts --sort=$order "$tree" "$out-peak" 2>&1 >/dev/null | tail -n 1)
    [ "$kib" -le "$most" ] || most=$kib
  done
  echo "load: $row_load"
  printf '%-56s %-22s %s\n' "sorted <= 1.3 x unsorted ($ext)" "$r x" "$(at_most "$r" 1.3)"
  printf '%-56s %-22s %s\n' "sorted run's peak memory at $n files <= 128 MiB ($ext)" \
    "$((most / 1024)).$((most % 1024 * 10 / 1024)) MiB" "$(at_most "$most" 131072)"
done

big=$work/mp3-$huge
if [ ! -f "$big.done" ]; then
  rm -rf "$big"
  echo "generating $big" >&2
  "$build/bench/make_tree" --id3v2 "$big" "$huge" >/dev/null
  touch "$big.done"
fi
echo
echo "melvanta-list -r -q --tags=best --sort=$order over $huge sparse MP3 files, ulimit -v 262144"
opts="-r -q --tags=best"
# shellcheck disable=SC2086
line=$(/usr/bin/time -f '%e %M' "$list" $opts "$big" "$out-huge-unsorted" 2>&1 | tail -n 1)
echo "  unsorted, no limit: ${line% *} s, peak $((${line#* } / 1024)) MiB"
# shellcheck disable=SC2086
(ulimit -v 262144 && /usr/bin/time -o "$out-huge.time" -f '%e %M %x' "$list" $opts --sort=$order "$big" \
  "$out-huge-sorted" 2>"$out-huge.err") || true
# shellcheck disable=SC2046
set -- $(tail -n 1 "$out-huge.time")
rows=$(($(wc -l <"$out-huge-sorted.txt") - 1))
echo "  sorted under the limit: $1 s, peak $(($2 / 1024)) MiB, exit status $3, $rows rows; load $(load)"
cat "$out-huge.err"
[ "$3" != 0 ] || same_rows "$out-huge-unsorted.txt" "$out-huge-sorted.txt"
verdict=MISSED
[ "$3" = 0 ] && [ "$rows" = "$huge" ] && verdict=met
printf '%-56s %-22s %s\n' "$huge files sorted under a 256 MiB address space" "exit $3, $rows rows" "$verdict"
