#!/bin/sh
# shellcheck disable=SC2046 # the encoders' input options are words to split
# Makes real MP3 files of the kinds whose length and bitrate are read in
# different ways, for bench/compare_lengths.py: CBR with LAME's Info
# header, CBR with no header (the length an estimate from the size), VBR
# with a Xing header at three qualities, VBR with no header (the other
# readers' estimate from the first frame far off; more such files in
# bench/mp3_estimates.sh), MPEG-2 and MPEG-2.5, one
# with an ID3v2.3 tag and a cover before the first frame, one with ID3v2.4
# and ID3v1 around a stream with no header, and a long VBR file. Noise
# under a tone, its loudness swinging, so that VBR frames vary. (No
# Debian encoder writes a VBRI header: that one is left to the tests'
# fixtures.) Made once into FOLDER (FOLDER/.done marks it complete).
# Usage: bench/mp3_samples.sh FOLDER
set -eu
dir=${1:?usage: $0 FOLDER}
[ -f "$dir/.done" ] && exit 0
rm -rf "$dir"
mkdir -p "$dir"

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
# music SECONDS RATE CHANNELS: input options.
music() {
  echo "-f lavfi -i anoisesrc=duration=$1:color=pink:amplitude=0.3:seed=7:sample_rate=$2" \
    "-f lavfi -i sine=frequency=330:duration=$1:sample_rate=$2" \
    "-filter_complex [0][1]amix=inputs=2,tremolo=f=0.3:d=0.9[a] -map [a] -ac $3"
}
plain="-map_metadata -1 -fflags +bitexact -id3v2_version 0 -write_id3v1 0 -c:a libmp3lame"

ff $(music 30 44100 2) $plain -b:a 128k "$dir/cbr128-info.mp3"
ff $(music 12 48000 2) $plain -b:a 320k "$dir/cbr320-48k-info.mp3"
ff $(music 20 44100 2) $plain -b:a 192k -write_xing 0 "$dir/cbr192-no-header.mp3"
ff $(music 25 44100 2) $plain -q:a 0 "$dir/vbr-q0-xing.mp3"
ff $(music 25 44100 2) $plain -q:a 4 "$dir/vbr-q4-xing.mp3"
ff $(music 25 44100 2) $plain -q:a 9 "$dir/vbr-q9-xing.mp3"
ff $(music 25 44100 2) $plain -q:a 2 -write_xing 0 "$dir/vbr-q2-no-header.mp3"
ff $(music 15 22050 1) $plain -b:a 48k "$dir/mpeg2-22k-mono.mp3"
ff $(music 15 8000 1) $plain -b:a 16k "$dir/mpeg25-8k-mono.mp3"
ff $(music 15 24000 2) $plain -q:a 5 "$dir/mpeg2-24k-vbr-xing.mp3"
ff $(music 240 44100 2) $plain -q:a 3 "$dir/vbr-4min-xing.mp3"
# A cover of noise, as little compressible as a photograph.
ff -f lavfi -i "color=c=gray:s=600x600,noise=alls=60:allf=t" -frames:v 1 -q:v 3 "$dir/cover.jpg"
ff -i "$dir/cover.jpg" $(music 18 44100 2 | sed 's/\[0\]\[1\]/[1][2]/') -map 0:v -c:v copy -fflags +bitexact \
  -c:a libmp3lame -q:a 2 -id3v2_version 3 -write_id3v1 0 -metadata title="Вальс" -metadata artist="Оркестр" \
  -metadata album="Вечер" -metadata track=3/12 -metadata:s:v comment="Cover (front)" "$dir/id3v23-cover-vbr-xing.mp3"
ff $(music 22 44100 2) -fflags +bitexact -c:a libmp3lame -b:a 160k -write_xing 0 -id3v2_version 4 \
  -write_id3v1 1 -metadata title="Road" -metadata artist="Band" -metadata date=1999 \
  "$dir/id3v24-id3v1-cbr160-no-header.mp3"
rm -f "$dir/cover.jpg"
touch "$dir/.done"
