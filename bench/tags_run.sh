#!/bin/sh
# melvanta-list --tags best against the floor program, the default run and
# TagLib's own FileRef loop, over generated trees of 20,000 files whose
# files mostly start with an ID3v2 tag: a few hundred bytes of text frames
# ("id3v2"), and the same with a 300 KiB picture in every tag ("picture").
# Warm cache, median of the runs, taken in turns. Goals: --tags best at most
# 1.5 times the floor on the id3v2 tree, 3 times on the picture tree. Each
# row shows the load average when it was measured, and the peak memory of
# the --tags best run. Then the two ways of handing TagLib
# a tag, timed by bench/id3v2_styles.cpp: fed the tag's bytes through its
# stream interface (melvanta-list's way), or opening the file itself.
# Environment as for bench/run.sh, and MELVANTA_TAGS_BENCH_FILES (20000).
set -eu
. "$(dirname "$0")/common.sh"

need_packages $taglib_dev pkg-config
build_targets melvanta-list make_tree floor taglib_fileref id3v2_styles
floor=$build/bench/floor
fileref=$build/bench/taglib_fileref
styles=$build/bench/id3v2_styles
n=${MELVANTA_TAGS_BENCH_FILES:-20000}

# Prints the folder of a generated tree of $1 files of kind $2 (id3v2 or
# picture), making it once.
tagged_tree_of() {
  dir=$work/tree-$2-$1
  if [ ! -f "$dir.done" ]; then
    rm -rf "$dir"
    echo "generating $dir" >&2
    "$build/bench/make_tree" "--$2" "$dir" "$1" >/dev/null
    touch "$dir.done"
  fi
  echo "$dir"
}

echo "melvanta-list on $n files with ID3v2 tags: median of $runs warm runs, taken in turns"
printf '%-8s %9s %9s %9s %9s %9s %11s  %-14s %9s  %s\n' tree floor default best "best csv" FileRef best/floor goal "best peak" load
for kind in id3v2 picture; do
  tree=$(tagged_tree_of "$n" $kind)
  out=$work/tags-$kind
  times=$(medians "floor=$floor '$tree' '$out-floor.txt'" \
    "default=$list -r -q '$tree' '$out-default'" \
    "best=$list -r -q --tags=best '$tree' '$out-best'" \
    "csv=$list -r -q --tags=best --format=csv '$tree' '$out-best'" \
    "fileref=$fileref '$tree' '$out-fileref.txt'")
  fl=$(echo "$times" | field floor 2)
  df=$(echo "$times" | field default 2)
  bs=$(echo "$times" | field best 2)
  cs=$(echo "$times" | field csv 2)
  fr=$(echo "$times" | field fileref 2)
  peak=$(echo "$times" | field best 5)
  r=$(ratio "$bs" "$fl")
  goal=1.5
  [ $kind = id3v2 ] || goal=3
  verdict=$(python3 -c 'import sys; print("met" if float(sys.argv[1]) <= float(sys.argv[2]) else "MISSED")' "$r" $goal)
  printf '%-8s %7s s %7s s %7s s %7s s %7s s %11s  %-14s %5s MiB  %s\n' $kind "$fl" "$df" "$bs" "$cs" "$fr" "$r" \
    "<= $goal $verdict" "$((peak / 1024))" "$(cut -d' ' -f1-3 /proc/loadavg)"
done
echo "(floor: bench/floor.cpp, the system calls of an ID3v1 list alone; default: melvanta-list -r -q;"
echo " best: --tags=best, text in Windows-1251; best csv: --tags=best --format=csv, UTF-8;"
echo " FileRef: bench/taglib_fileref.cpp, TagLib $(pkg-config --modversion taglib) FileRef without audio properties)"

echo
echo "handing TagLib the tag: best of 7 rounds over the same files (bench/id3v2_styles.cpp)"
for kind in id3v2 picture; do
  echo "$kind:"
  "$styles" "$(tagged_tree_of "$n" $kind)" 7 | sed 's/^/  /'
done
