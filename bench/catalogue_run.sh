#!/bin/sh
# The catalogue's goals: melvanta-list --types=audio --fields=all --tags=best
# --format=jsonl over a generated mixed tree of real audio files (40 % MP3
# with ID3v2, 30 % FLAC, 15 % M4A, 10 % Ogg Vorbis or Opus, 5 % the rest;
# bench/make_audio_tree.cpp), warm cache, median of interleaved runs,
# against:
#   - the floor (bench/floor --types=audio: open and read 128 bytes of each
#     listed file), goal at most 3 times;
#   - TagLib's own FileRef loop with audio properties (bench/taglib_fileref
#     --audio), goal at least 3 times faster;
#   - exiftool -fast -csv -r, given the same extensions with -ext, so that
#     it reads the same files; goal at least 100 times faster. exiftool takes
#     minutes over the whole tree: it is timed on a 1,000-file tree drawn
#     the same way, and its files per second set against ours over the
#     whole tree (MELVANTA_EXIFTOOL_WHOLE=1 also times one run of it over
#     the whole tree);
# then the MP3-only default run (melvanta-list -r) against the floor over a
# tree of MP3 files (bench/make_tree), goal at most 1.0 times; the
# catalogue over each format's files alone, to see where the time goes; and
# the catalogue run's peak memory over 100,000 mixed files, goal at most
# 16 MiB.
# Each row shows the load average when it was measured.
# Environment as for bench/run.sh, and MELVANTA_CATALOGUE_FILES (20000),
# MELVANTA_CATALOGUE_BIG (100000).
set -eu
. "$(dirname "$0")/common.sh"

need_packages time ffmpeg wavpack musepack-tools libimage-exiftool-perl $taglib_dev pkg-config
build_targets melvanta-list make_tree make_audio_tree floor taglib_fileref
floor=$build/bench/floor
fileref=$build/bench/taglib_fileref
n=${MELVANTA_CATALOGUE_FILES:-20000}
big=${MELVANTA_CATALOGUE_BIG:-100000}
small=1000
catalogue="--types=audio --fields=all --tags=best --format=jsonl -r -q"
exiftool="exiftool -fast -csv -r"
for extension in mp3 flac ogg oga opus spx m4a m4b mp4 wma asf wav aif aiff ape wv mpc tta; do
  exiftool="$exiftool -ext $extension"
done


load() { cut -d' ' -f1-3 /proc/loadavg; }
at_most() { python3 -c 'import sys; print("met" if float(sys.argv[1]) <= float(sys.argv[2]) else "MISSED")' "$1" "$2"; }
at_least() { python3 -c 'import sys; print("met" if float(sys.argv[1]) >= float(sys.argv[2]) else "MISSED")' "$1" "$2"; }
rate() { python3 -c 'import sys; print("%.0f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$1" "$2"; }

tree=$(mixed_tree_of "$n")
if ! "$list" $catalogue "$tree" "$work/catalogue-check" 2>"$work/catalogue-check.err"; then
  echo "bench/catalogue_run.sh: $list cannot list the catalogue:" >&2
  cat "$work/catalogue-check.err" >&2
  exit 1
fi
cat "$tree.counts"
echo "rows: $(wc -l <"$work/catalogue-check.jsonl") from melvanta-list, $("$floor" --types=audio "$tree" /dev/stdout | wc -l) from the floor"
echo

out=$work/catalogue
echo "melvanta-list $catalogue over $n mixed files: median of $runs warm runs, taken in turns"
times=$(medians "floor=$floor --types=audio '$tree' '$out-floor.txt'" \
  "default=$list $catalogue '$tree' '$out-default'" \
  "j1=$list -j 1 $catalogue '$tree' '$out-j1'" \
  "fileref=$fileref --audio '$tree' '$out-fileref.txt'")
row_load=$(load)
fl=$(echo "$times" | field floor 2)
df=$(echo "$times" | field default 2)
fr=$(echo "$times" | field fileref 2)
printf '%-24s %9s %9s %9s %s\n' "" median min max "peak memory"
for name in floor default j1 fileref; do
  echo "$times" | awk -v n=$name '$1 == n { printf "%-24s %8ss %8ss %8ss %6.1f MiB\n", n, $2, $3, $4, $5 / 1024 }'
done
echo "load: $row_load"
r_floor=$(ratio "$df" "$fl")
r_fileref=$(ratio "$fr" "$df")
echo

slow_runs=$runs
[ "$slow_runs" -le 3 ] || slow_runs=3
small_tree=$(mixed_tree_of $small)
echo "exiftool -fast -csv -r -ext ... over $small mixed files: median of $slow_runs warm runs, taken in turns"
times_small=$(runs=$slow_runs medians "exiftool=$exiftool '$small_tree' > '$out-exiftool.csv'" \
  "default=$list $catalogue '$small_tree' '$out-small'")
small_load=$(load)
ex=$(echo "$times_small" | field exiftool 2)
ds=$(echo "$times_small" | field default 2)
ex_rate=$(rate $small "$ex")
df_rate=$(rate "$n" "$df")
r_exiftool=$(python3 -c 'import sys; print("%.0f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$df_rate" "$ex_rate")
echo "exiftool: $ex s, $ex_rate files/s, peak $(($(echo "$times_small" | field exiftool 5) / 1024)) MiB;" \
  "melvanta-list on the same $small files: $ds s ($(ratio "$ex" "$ds") times faster, start-up included);" \
  "over $n files: $df_rate files/s"
echo "load: $small_load"
if [ "${MELVANTA_EXIFTOOL_WHOLE:-0}" = 1 ]; then
  echo "exiftool -fast -csv -r -ext ... over the $n files, once:"
  # exiftool's status is 1 when a file gave it an error (it reads no
  # Musepack SV8 stream): the time is still its run's.
  # shellcheck disable=SC2086
  /usr/bin/time -o "$out-exiftool-whole.time" -f '%e %M' $exiftool "$tree" >"$out-exiftool-whole.csv" 2>/dev/null || true
  whole=$(tail -n 1 "$out-exiftool-whole.time")
  whole_rate=$(rate "$n" "$(echo "$whole" | cut -d' ' -f1)")
  echo "  $(echo "$whole" | cut -d' ' -f1) s, $whole_rate files/s," \
    "peak $(($(echo "$whole" | cut -d' ' -f2) / 1024)) MiB, load $(load)"
fi
echo

mp3_tree=$(tree_of "$n")
echo "the MP3-only default run (melvanta-list -r) over $n MP3 files (bench/make_tree): median of $runs warm runs"
times_mp3=$(medians "floor=$floor '$mp3_tree' '$out-mp3-floor.txt'" \
  "default=$list -r -q '$mp3_tree' '$out-mp3'" \
  "j1=$list -j 1 -r -q '$mp3_tree' '$out-mp3'")
mp3_load=$(load)
mf=$(echo "$times_mp3" | field floor 2)
md=$(echo "$times_mp3" | field default 2)
mj=$(echo "$times_mp3" | field j1 2)
r_mp3=$(ratio "$md" "$mf")
echo "floor $mf s, default $md s, -j 1 $mj s (-j 1/floor $(ratio "$mj" "$mf")); load: $mp3_load"
echo

echo "by format, over the same $n mixed files (each walk still goes through the whole tree): median of 5 runs"
printf '%-26s %6s %9s %9s %9s %12s\n' types files floor "-j 1" default "default/floor"
for types in mp3 flac m4a ogg,opus wav,wma,aiff,wv,mpc,tta; do
  t=$(runs=5 medians "floor=$floor --types=$types '$tree' '$out-part-floor.txt'" \
    "j1=$list -j 1 ${catalogue#--types=audio} --types=$types '$tree' '$out-part'" \
    "default=$list ${catalogue#--types=audio} --types=$types '$tree' '$out-part'")
  printf '%-26s %6s %8ss %8ss %8ss %12s\n' $types "$("$floor" --types=$types "$tree" /dev/stdout | wc -l)" \
    "$(echo "$t" | field floor 2)" "$(echo "$t" | field j1 2)" "$(echo "$t" | field default 2)" \
    "$(ratio "$(echo "$t" | field default 2)" "$(echo "$t" | field floor 2)")"
done
echo "load: $(load)"
echo

big_tree=$(mixed_tree_of "$big")
echo "peak memory over $big mixed files (maximum resident set size, GNU time; largest of 3 runs)"
for jobs in 0 1; do
  opt="-j $jobs"
  [ "$jobs" = 0 ] && opt=
  most=0
  took=
  for _ in 1 2 3; do
    # shellcheck disable=SC2086
    line=$(/usr/bin/time -f '%M %e' "$list" $opt $catalogue "$big_tree" "$out-big" 2>&1 >/dev/null | tail -n 1)
    kib=${line% *}
    took="$took ${line#* }s"
    [ "$kib" -le "$most" ] || most=$kib
  done
  eval "peak_$jobs=$most"
  echo "  ${opt:-default}: $most KiB (runs:$took), load $(load)"
done
echo

echo "goal                                              measured                 verdict"
printf '%-49s %-24s %s\n' "catalogue <= 3 x the floor" "$r_floor x ($df s / $fl s)" "$(at_most "$r_floor" 3)"
printf '%-49s %-24s %s\n' "catalogue >= 3 x faster than FileRef" "$r_fileref x ($fr s)" "$(at_least "$r_fileref" 3)"
printf '%-49s %-24s %s\n' "catalogue >= 100 x faster than exiftool" "$r_exiftool x ($ex_rate files/s)" \
  "$(at_least "$r_exiftool" 100)"
if [ -n "${whole_rate:-}" ]; then
  r_whole=$(python3 -c 'import sys; print("%.0f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$df_rate" "$whole_rate")
  printf '%-49s %-24s %s\n' "  the same, exiftool over the $n files once" "$r_whole x ($whole_rate files/s)" \
    "$(at_least "$r_whole" 100)"
fi
printf '%-49s %-24s %s\n' "MP3-only default run <= 1.0 x the floor" "$r_mp3 x ($md s / $mf s)" "$(at_most "$r_mp3" 1.0)"
printf '%-49s %-24s %s\n' "catalogue's peak memory at $big files <= 16 MiB" "$((peak_0 / 1024)).$((peak_0 % 1024 * 10 / 1024)) MiB" \
  "$(at_most "$peak_0" 16384)"
