#!/bin/sh
# melvanta-list beside other tools that list ID3 tags, from Debian's
# packages, over the same generated tree, warm cache. Tools that take file
# names get them from find | xargs -0, as they would be used. exiftool and
# id3v2 take minutes per run on 100,000 files: they are timed on the
# 10,000-file tree, beside melvanta-list on that tree, and scaled by ten.
# Environment: MELVANTA_BENCH_RUNS (15; the slow tools get at most 3),
# MELVANTA_BENCH_DIR, MELVANTA_BENCH_BUILD.
set -eu
. "$(dirname "$0")/common.sh"

need_packages mp3info id3v2 libimage-exiftool-perl $taglib_dev pkg-config
build_targets melvanta-list make_tree floor taglib_list
floor=$build/bench/floor
taglib=$build/bench/taglib_list

files() { echo "find '$1' -type f -iname '*.mp3' -print0 | xargs -0"; }

big=$(tree_of 100000)
small=$(tree_of 10000)
out=$work/compare
mkdir -p "$out"

times_big=$(medians \
  "melvanta-list=$list -r -q '$big' '$out/melvanta'" \
  "floor=$floor '$big' '$out/floor.txt'" \
  "mp3info=$(files "$big") mp3info -p '%F|%t|%a|%l|%y|%c\n' > '$out/mp3info.txt'" \
  "taglib=$(files "$big") '$taglib' > '$out/taglib.txt'")

slow_runs=$runs
[ "$slow_runs" -le 3 ] || slow_runs=3
times_small=$(runs=$slow_runs medians \
  "melvanta-list=$list -r -q '$small' '$out/melvanta-small'" \
  "exiftool=$(files "$small") exiftool -fast2 -q -p '\$Directory/\$FileName|\$Title|\$Artist|\$Album|\$Year|\$Comment' > '$out/exiftool.txt'" \
  "id3v2=$(files "$small") id3v2 -l > '$out/id3v2.txt'")

ml_big=$(echo "$times_big" | field melvanta-list 2)
ml_small=$(echo "$times_small" | field melvanta-list 2)

echo "median of $runs warm runs on 100,000 files (exiftool, id3v2: $slow_runs runs on 10,000 files, times ten)"
printf '%-14s %12s %14s  %s\n' tool "100,000 files" "ratio to ours" "how"
printf '%-14s %10s s %14s  %s\n' melvanta-list "$ml_big" 1.00 "melvanta-list -r -q"
for tool in floor mp3info taglib; do
  t=$(echo "$times_big" | field $tool 2)
  case $tool in
    floor) how="bench/floor.cpp: the system calls alone" ;;
    mp3info) how="find | xargs mp3info -p (ID3v1 only)" ;;
    taglib) how="find | xargs bench/taglib_list (TagLib $(pkg-config --modversion taglib), ID3v1)" ;;
  esac
  printf '%-14s %10s s %14s  %s\n' $tool "$t" "$(ratio "$t" "$ml_big")" "$how"
done
for tool in exiftool id3v2; do
  t=$(echo "$times_small" | field $tool 2)
  scaled=$(python3 -c 'import sys; print("%.1f" % (10 * float(sys.argv[1])))' "$t")
  case $tool in
    exiftool) how="find | xargs exiftool -fast2 -p; $t s on 10,000" ;;
    id3v2) how="find | xargs id3v2 -l (id3lib, v1 and v2); $t s on 10,000" ;;
  esac
  printf '%-14s %10s s %14s  %s\n' $tool "~$scaled" "$(ratio "$t" "$ml_small")" "$how (ratio on 10,000)"
done
echo "(melvanta-list on 10,000 files: $ml_small s)"
