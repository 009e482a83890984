#!/bin/sh
# Makes the short encoded streams bench/make_audio_tree copies into a mixed
# tree: a tone of one to three seconds per format and kind, with no tags
# (the tree's tool writes them). Made once into FOLDER (a file
# FOLDER/.done marks it complete); the encoders are Debian's.
# Usage: bench/audio_templates.sh FOLDER
set -eu
dir=${1:?usage: $0 FOLDER}
[ -f "$dir/.done" ] && exit 0
rm -rf "$dir"
mkdir -p "$dir"

# ffmpeg without its own tags and encoder texts, so that the only tags are
# the ones the tree's tool writes.
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
# tone SECONDS RATE CHANNELS: a sine that beeps now and then, as input options.
tone() { set -- -f lavfi -i "sine=frequency=440:beep_factor=3:duration=$1:sample_rate=$2" -ac "$3"; echo "$@"; }
plain="-map_metadata -1 -fflags +bitexact"

# MP3: CBR with LAME's Info header, VBR with a Xing header, CBR with
# neither (the length then estimated from the size), MPEG-2 mono.
ff $(tone 1.8 44100 2) $plain -c:a libmp3lame -b:a 128k -id3v2_version 0 -write_id3v1 0 "$dir/cbr.mp3"
ff $(tone 2.2 44100 2) $plain -c:a libmp3lame -q:a 2 -id3v2_version 0 -write_id3v1 0 "$dir/vbr.mp3"
ff $(tone 1.5 44100 2) $plain -c:a libmp3lame -b:a 192k -write_xing 0 -id3v2_version 0 -write_id3v1 0 "$dir/plain.mp3"
ff $(tone 2.0 22050 1) $plain -c:a libmp3lame -b:a 64k -id3v2_version 0 -write_id3v1 0 "$dir/mono22.mp3"
# FLAC: CD quality, and 24-bit 96 kHz.
ff $(tone 1.6 44100 2) $plain -c:a flac "$dir/cd.flac"
ff $(tone 1.2 96000 2) $plain -c:a flac -sample_fmt s32 -bits_per_raw_sample 24 "$dir/hires.flac"
# MP4: AAC with moov at the end (ffmpeg's default, as many taggers leave
# it), AAC with moov first, ALAC.
ff $(tone 2.1 44100 2) $plain -c:a aac -b:a 160k "$dir/aac-end.m4a"
ff $(tone 1.9 44100 2) $plain -c:a aac -b:a 128k -movflags +faststart "$dir/aac-start.m4a"
ff $(tone 1.4 44100 2) $plain -c:a alac "$dir/alac.m4a"
# Ogg Vorbis and Opus.
ff $(tone 1.7 44100 2) $plain -c:a libvorbis -q:a 5 "$dir/vorbis.ogg"
ff $(tone 2.3 48000 2) $plain -c:a libopus -b:a 96k "$dir/opus.opus"
# The rest: WAV, WMA, AIFF, WavPack, Musepack, TTA.
ff $(tone 1.0 44100 2) $plain -c:a pcm_s16le "$dir/pcm.wav"
ff $(tone 2.0 44100 2) $plain -c:a wmav2 -b:a 128k "$dir/wma.wma"
ff $(tone 1.0 44100 2) $plain -c:a pcm_s16be "$dir/pcm.aiff"
ff $(tone 1.3 44100 2) $plain -c:a pcm_s16le "$dir/wv-source.wav"
wavpack -q -y "$dir/wv-source.wav" -o "$dir/wavpack.wv"
ff $(tone 1.5 44100 2) $plain -c:a pcm_s16le "$dir/mpc-source.wav"
mpcenc --silent --overwrite "$dir/mpc-source.wav" "$dir/musepack.mpc" 2>/dev/null
ff $(tone 1.2 44100 2) $plain -c:a tta "$dir/tta.tta"
rm -f "$dir/wv-source.wav" "$dir/mpc-source.wav"
touch "$dir/.done"
