#!/bin/sh
# shellcheck disable=SC2046 # the encoders' input options are words to split
# The length melvanta-list estimates for MP3 files without a Xing or VBRI
# header whose bitrate varies, against the stream's own length (ffprobe's
# count of its frames), and the bytes it reads of each (strace): LAME VBR
# at four qualities written without the header, two CBR halves in both
# orders, uneven parts, three parts, joint and plain stereo joined, mono,
# MPEG-2, two tagged files with covers joined whole (a tag and its cover
# in the middle of the audio); and, as they must stay, a CBR file without a
# header and one with LAME's Info header. Goal: within 5 % of the frames'
# length, a few small windows read.
# Usage: bench/mp3_estimates.sh; environment as for bench/run.sh.
set -eu
. "$(dirname "$0")/common.sh"

need_packages ffmpeg strace python3-mutagen
build_targets melvanta-list
dir=$work/mp3-estimates
if [ ! -f "$dir/.done" ]; then
  rm -rf "$dir"
  mkdir -p "$dir/parts"
  ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
  # music SECONDS RATE CHANNELS SEED: input options (as bench/mp3_samples.sh).
  music() {
    echo "-f lavfi -i anoisesrc=duration=$1:color=pink:amplitude=0.3:seed=$4:sample_rate=$2" \
      "-f lavfi -i sine=frequency=330:duration=$1:sample_rate=$2" \
      "-filter_complex [0][1]amix=inputs=2,tremolo=f=0.3:d=0.9[a] -map [a] -ac $3"
  }
  plain="-map_metadata -1 -fflags +bitexact -id3v2_version 0 -write_id3v1 0 -c:a libmp3lame -write_xing 0"
  # part NAME SECONDS RATE CHANNELS ENCODER-OPTIONS...: a headerless stream.
  part() {
    name=$1 seconds=$2 rate=$3 channels=$4
    shift 4
    ff $(music "$seconds" "$rate" "$channels" "${#name}") $plain "$@" "$dir/parts/$name.mp3"
  }
  for q in 0 2 5 9; do
    part "vbr-q$q" 30 44100 2 -q:a $q
    cp "$dir/parts/vbr-q$q.mp3" "$dir/vbr-q$q.mp3"
  done
  part a128 15 44100 2 -b:a 128k
  part a320 15 44100 2 -b:a 320k
  part a64 8 44100 2 -b:a 64k
  part a256 32 44100 2 -b:a 256k
  part b320 30 44100 2 -b:a 320k
  part b96 5 44100 2 -b:a 96k
  part c128 10 44100 2 -b:a 128k
  part c320 10 44100 2 -b:a 320k
  part c64 10 44100 2 -b:a 64k
  part joint192 15 44100 2 -b:a 192k -joint_stereo 1
  part stereo128 15 44100 2 -b:a 128k -joint_stereo 0
  part mono32 12 44100 1 -b:a 32k
  part mono128 12 44100 1 -b:a 128k
  part mono-vbr 25 44100 1 -q:a 4
  part mpeg2-vbr 25 24000 2 -q:a 5
  part cbr192 20 44100 2 -b:a 192k
  cat "$dir/parts/a128.mp3" "$dir/parts/a320.mp3" >"$dir/halves-128-320.mp3"
  cat "$dir/parts/a320.mp3" "$dir/parts/a128.mp3" >"$dir/halves-320-128.mp3"
  cat "$dir/parts/a64.mp3" "$dir/parts/a256.mp3" >"$dir/uneven-64-256.mp3"
  cat "$dir/parts/b320.mp3" "$dir/parts/b96.mp3" >"$dir/uneven-320-96.mp3"
  cat "$dir/parts/c128.mp3" "$dir/parts/c320.mp3" "$dir/parts/c64.mp3" >"$dir/thirds-128-320-64.mp3"
  cat "$dir/parts/c320.mp3" "$dir/parts/c64.mp3" "$dir/parts/c128.mp3" >"$dir/thirds-320-64-128.mp3"
  cat "$dir/parts/joint192.mp3" "$dir/parts/stereo128.mp3" >"$dir/joint192-stereo128.mp3"
  cat "$dir/parts/mono32.mp3" "$dir/parts/mono128.mp3" >"$dir/mono-32-128.mp3"
  cp "$dir/parts/mono-vbr.mp3" "$dir/parts/mpeg2-vbr.mp3" "$dir/parts/cbr192.mp3" "$dir/"
  # Two tagged files with covers of noise joined whole.
  ff -f lavfi -i "color=c=gray:s=500x500,noise=alls=60:allf=t" -frames:v 1 -q:v 3 "$dir/parts/cover.jpg"
  for b in 128 256; do
    ff -i "$dir/parts/cover.jpg" $(music 15 44100 2 $b | sed 's/\[0\]\[1\]/[1][2]/') -map 0:v -c:v copy \
      -fflags +bitexact -c:a libmp3lame -b:a ${b}k -write_xing 0 -id3v2_version 3 -write_id3v1 0 \
      -metadata title="Part $b" "$dir/parts/tagged$b.mp3"
  done
  cat "$dir/parts/tagged128.mp3" "$dir/parts/tagged256.mp3" >"$dir/joined-tagged-128-256.mp3"
  ff $(music 20 44100 2 3) -map_metadata -1 -fflags +bitexact -id3v2_version 0 -write_id3v1 0 -c:a libmp3lame \
    -b:a 160k "$dir/cbr160-info.mp3"
  rm -rf "$dir/parts"
  touch "$dir/.done"
fi

strace -f -qq -y -e trace=read,pread64 -o "$work/mp3-estimates.strace" \
  "$list" -j 1 --types=audio --fields=all --format=jsonl -q "$dir" "$work/mp3-estimates" >/dev/null
# Debian's mutagen is Debian's Python's.
/usr/bin/python3 - "$dir" "$work/mp3-estimates.jsonl" "$work/mp3-estimates.strace" <<'PY'
import collections, json, os, re, subprocess, sys
import mutagen.mp3
folder, rows, trace = sys.argv[1:4]
read = re.compile(r'(?:read|pread64)\(\d+<([^>]*)>.*\)\s+=\s+(\d+)$')
bytes_read = collections.Counter()
for line in open(trace, errors='replace'):
    m = read.search(line.rstrip())
    if m:
        bytes_read[os.path.basename(m.group(1))] += int(m.group(2))
ours = {}
for line in open(rows):
    row = json.loads(line)
    ours[os.path.basename(row['path'])] = row


def frames_length(path):
    probe = json.loads(subprocess.run(
        ['ffprobe', '-v', 'error', '-count_packets', '-select_streams', 'a:0', '-show_entries',
         'stream=nb_read_packets,sample_rate', '-of', 'json', path], stdout=subprocess.PIPE, check=True).stdout)
    stream = probe['streams'][0]
    rate = int(stream['sample_rate'])
    return int(stream['nb_read_packets']) * (1152 if rate >= 32000 else 576) / rate


def ffprobe_length(path):
    probe = json.loads(subprocess.run(['ffprobe', '-v', 'error', '-show_entries', 'format=duration', '-of', 'json', path],
                                      stdout=subprocess.PIPE, check=True).stdout)
    return float(probe['format']['duration'])


def error(length, truth):
    return (length - truth) / truth * 100 if length is not None else float('nan')


print('The error of each reader against the length of the frames ffprobe counts; ours with the bytes it read.')
print('%-26s %9s %9s %7s %5s %6s %7s %7s' % ('file', 'frames s', 'ours s', 'error', 'mode', 'bytes', 'mutagen', 'ffprobe'))
errors = []
for name in sorted(ours):
    row = ours[name]
    truth = frames_length(os.path.join(folder, name))
    path = os.path.join(folder, name)
    length = row.get('length')
    ours_error = error(length, truth)
    if not name.startswith('cbr'):
        errors.append(abs(ours_error))
    print('%-26s %9.3f %9.3f %+6.1f%% %5s %6d %+6.1f%% %+6.1f%%' % (
        name, truth, length or 0, ours_error, row.get('bitrate_mode'), bytes_read[name],
        error(mutagen.mp3.MP3(path).info.length, truth), error(ffprobe_length(path), truth)))
print('largest error over the files that vary: %.1f %%' % max(errors))
PY
