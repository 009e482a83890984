#!/bin/sh
# shellcheck disable=SC2046 # the encoders' input options are words to split
# The FLAC and Ogg readers on real files made by Debian's encoders: the
# bytes read per file (strace's count of read and pread64 bytes, less a run
# over an empty folder), and the damage they report: none on a whole file,
# "truncated" on every copy cut to 40 %.
# Usage: bench/flac_ogg_reads.sh MELVANTA_LIST [ANOTHER_MELVANTA_LIST]
# (the second, say an older build, is measured the same way).
# Needs: ffmpeg flac strace python3-mutagen.
set -eu
list=${1:?usage: $0 MELVANTA_LIST [ANOTHER_MELVANTA_LIST]}
other=${2:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/melvanta-flac-ogg-XXXXXX")
trap 'rm -rf "$work"' EXIT
copies=${MELVANTA_COPIES:-20}

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
tone() { set -- -f lavfi -i "sine=frequency=440:beep_factor=3:duration=$1:sample_rate=$2" -ac "$3"; echo "$@"; }
tags="-metadata title=Song -metadata artist=Band -metadata album=Album -metadata date=2001 -metadata track=3/12"
t=$work/templates
mkdir -p "$t"
ff $(tone 30 44100 2) -c:a pcm_s16le "$t/cd.wav"
ff $(tone 10 96000 2) -c:a pcm_s24le "$t/hires.wav"
ff -f lavfi -i "testsrc=size=500x500" -frames:v 1 -q:v 2 "$t/cover.jpg"
# flac's own encoder (8 KiB of padding, a seek table), at two levels and
# blocksizes; 24-bit 96 kHz; ffmpeg's encoder; one with a cover.
flac -s -f -T TITLE=Song -T ARTIST=Band -o "$t/flac-default.flac" "$t/cd.wav"
flac -s -f -8 -b 1152 -T TITLE=Song -o "$t/flac-8.flac" "$t/cd.wav"
flac -s -f -T TITLE=Song -o "$t/flac-hires.flac" "$t/hires.wav"
ff -i "$t/cd.wav" $tags -c:a flac "$t/ffmpeg.flac"
flac -s -f -T TITLE=Song --picture="$t/cover.jpg" -o "$t/flac-cover.flac" "$t/cd.wav"
flac -s -f --ogg -T TITLE=Song -o "$t/ogg-flac.oga" "$t/cd.wav"
ff -i "$t/cd.wav" $tags -c:a libvorbis -q:a 4 "$t/vorbis.ogg"
ff -i "$t/cd.wav" $tags -c:a libopus -b:a 96k "$t/opus.opus"
cp "$t/vorbis.ogg" "$t/vorbis-cover.ogg"
/usr/bin/python3 - "$t/vorbis-cover.ogg" "$t/cover.jpg" <<'PY'
import base64, sys
from mutagen.flac import Picture
from mutagen.oggvorbis import OggVorbis
p = Picture()
p.type, p.mime, p.data = 3, "image/jpeg", open(sys.argv[2], "rb").read()
f = OggVorbis(sys.argv[1])
f["METADATA_BLOCK_PICTURE"] = [base64.b64encode(p.write()).decode()]
f.save()
PY
rm "$t/cd.wav" "$t/hires.wav" "$t/cover.jpg"

whole=$work/whole
cut=$work/cut
mkdir -p "$whole" "$cut"
for f in "$t"/*; do
  name=$(basename "$f")
  i=0
  while [ "$i" -lt "$copies" ]; do
    cp "$f" "$whole/$i-$name"
    i=$((i + 1))
  done
  size=$(stat -c %s "$f")
  head -c $((size * 4 / 10)) "$f" >"$cut/$name"
done
files=$(find "$whole" -type f | wc -l)

run() { "$1" --types=flac,ogg,oga,opus --fields=all --tags=best --format=jsonl "$2" "$3"; }
# The bytes a run reads from the files of FOLDER, by strace: -y names each
# descriptor's file, -ff keeps each thread's calls whole in a file of its
# own.
bytes() {
  rm -f "$work"/trace.*
  strace -ff -qq -y -e trace=read,pread64 -o "$work/trace" "$1" --types=flac,ogg,oga,opus --fields=all --tags=best \
    --format=jsonl "$2" /dev/null >/dev/null 2>&1
  cat "$work"/trace.* |
    awk -F'= ' -v dir="$2/" 'index($0, "<" dir) && /(read|pread64)\(/ { n = $NF + 0; if (n > 0) sum += n } END { print sum + 0 }'
}
for program in "$list" $other; do
  all=$(bytes "$program" "$whole")
  echo "$program: $files files, $((all / files)) bytes read per file"
  for name in $(ls "$t"); do
    mkdir -p "$work/one"
    cp "$t/$name" "$work/one/"
    echo "  $name ($(stat -c %s "$t/$name") bytes): $(bytes "$program" "$work/one") bytes read"
    rm -rf "$work/one"
  done
done

run "$list" "$whole" "$work/whole-list"
run "$list" "$cut" "$work/cut-list"
echo "whole files said damaged: $(grep -vc '"damage":null' "$work/whole-list.jsonl" || true) of $files"
echo "cut copies not said truncated: $(grep -vc '"damage":"truncated' "$work/cut-list.jsonl" || true) of $(ls "$cut" | wc -l)"
grep -o '"name":"[^"]*"\|"damage":[^,}]*' "$work/cut-list.jsonl" | paste - - | sed 's/^/  /'
