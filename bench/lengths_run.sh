#!/bin/sh
# melvanta-list's stream columns (length, bitrate, sample rate, channels)
# against mutagen's and ffprobe's, with bench/compare_lengths.py, over: the
# templates of the mixed tree (one stream per format and kind), real MP3
# files of every kind bench/mp3_samples.sh makes, and the mixed tree of
# 1,000 files (the templates tagged, some with a cover before the stream).
# Environment as for bench/catalogue_run.sh.
set -eu
. "$(dirname "$0")/common.sh"

need_packages ffmpeg wavpack musepack-tools python3-mutagen $taglib_dev pkg-config
build_targets melvanta-list make_audio_tree
"$src/bench/audio_templates.sh" "$work/audio-templates"
"$src/bench/mp3_samples.sh" "$work/mp3-samples"
tree=$work/mixed-1000
if [ ! -f "$tree.done" ]; then
  rm -rf "$tree"
  "$build/bench/make_audio_tree" "$work/audio-templates" "$tree" 1000 >"$tree.counts"
  touch "$tree.done"
fi
# Debian's mutagen is Debian's Python's.
python=python3
python3 -c 'import mutagen' 2>/dev/null || python=/usr/bin/python3
for reader in mutagen ffprobe; do
  for set in audio-templates mp3-samples mixed-1000; do
    echo "== $set, against $reader"
    $python "$src/bench/compare_lengths.py" --list="$list" --reader=$reader "$work/$set"
    echo
  done
done
