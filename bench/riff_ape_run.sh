#!/bin/sh
# The WAV, AIFF and APE family readers' cost: bytes read per file (strace's
# read and pread64 calls, less a run over an empty folder) for 50 copies of
# a 30 s stream of each kind, tagged as taggers tag them (INFO list, ID3
# chunk, APE tag with a 60 KB cover, ID3v2 before TTA); then the floods of
# the hostile set (an APE tag of 1.5 million items, an INFO list of 2.5
# million chunks), each listed alone under ulimit -v 262144: seconds, peak
# KiB and the row. Environment as for bench/catalogue_run.sh; MELVANTA_LIST
# names another build to measure (say, of the commit before).
set -eu
. "$(dirname "$0")/common.sh"

need_packages ffmpeg musepack-tools python3-mutagen strace
[ -n "${MELVANTA_LIST:-}" ] || build_targets melvanta-list
dir=$work/riff-ape
if [ ! -f "$dir.done" ]; then
  rm -rf "$dir"
  mkdir -p "$dir/empty" "$dir/flood"
  cd "$dir"
  ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
  tone="-f lavfi -i sine=frequency=440:beep_factor=3:duration=30:sample_rate=44100 -ac 2 -map_metadata -1 -fflags +bitexact"
  md="-metadata title=Штиль -metadata artist=Ария -metadata album=Химера -metadata date=2001 -metadata track=3"
  # shellcheck disable=SC2086 # the options are words to split
  {
    ff $tone $md -c:a pcm_s16le t.wav
    ff $tone $md -c:a pcm_s16be -write_id3v2 1 t.aiff
    ff $tone -c:a wavpack t.wv
    ff $tone -c:a tta t.tta
    ff $tone -c:a pcm_s16le plain.wav
  }
  mpcenc --silent --overwrite plain.wav t.mpc 2>/dev/null
  cp "$src/tests/fixtures/audio/ape.ape" t.ape
  /usr/bin/python3 - "$src" <<'PY'
import struct, sys
from mutagen.apev2 import APEv2, APEValue, BINARY
from mutagen.id3 import ID3, TIT2, TPE1
for f in ("t.wv", "t.mpc"):
    a = APEv2()
    a["Title"], a["Artist"], a["Album"], a["Year"], a["Track"] = "Штиль", "Ария", "Химера", "2001", "3"
    a["Cover Art (Front)"] = APEValue(b"c.jpg\0" + b"\xff" * 60000, BINARY)
    a.save(f)
i = ID3()
i.add(TIT2(encoding=3, text="Штиль"))
i.add(TPE1(encoding=3, text="Ария"))
i.save("t.tta")

fixtures = sys.argv[1] + "/tests/fixtures/audio/"
def item(k, v): return struct.pack("<II", len(v), 0) + k + b"\0" + v
def ape(items, count):
    part = lambda flags: b"APETAGEX" + struct.pack("<IIII", 2000, len(items) + 32, count, flags) + b"\0" * 8
    return part(0xA0000000) + items + part(0x80000000)
wv = open(fixtures + "wavpack.wv", "rb").read()
audio = wv[:wv.rfind(b"APETAGEX", 0, wv.rfind(b"APETAGEX"))]
items = item(b"Title", b"Flood") + b"".join(item(b"K%07d" % i, b"v") for i in range(1500000))
open("flood/ape.wv", "wb").write(audio + ape(items, 1500001))
w = open(fixtures + "info.wav", "rb").read()
chars = [bytes([c]) for c in list(range(0x41, 0x5B)) + list(range(0x61, 0x7B))]
def ident(i):
    out = b""
    for _ in range(4):
        out += chars[i % 52]
        i //= 52
    return out
body = b"INFOINAM" + struct.pack("<I", 6) + b"Flood\0" + b"".join(ident(i) + struct.pack("<I", 2) + b"x\0" for i in range(2500000))
fmt = w.find(b"fmt ")
riff = b"LIST" + struct.pack("<I", len(body)) + body + w[fmt:fmt + 24] + w[w.find(b"data"):]
open("flood/info.wav", "wb").write(b"RIFF" + struct.pack("<I", len(riff) + 4) + b"WAVE" + riff)
PY
  for kind in wav aiff wv tta mpc ape; do
    mkdir -p "$kind"
    for i in $(seq 1 50); do cp "t.$kind" "$kind/f$i.$kind"; done
  done
  cd - >/dev/null
  touch "$dir.done"
fi

reads() {
  strace -f -qq -e trace=read,pread64 -o "$work/riff-ape.strace" "$list" -q -j 1 --types=audio --fields=all \
    --tags=best --format=jsonl "$1" - >/dev/null
  awk '/= [0-9]+$/ { n += $NF } END { print n }' "$work/riff-ape.strace"
}
base=$(reads "$dir/empty")
echo "bytes read per file (-j 1, 50 files of each kind):"
for kind in wav aiff wv tta mpc ape; do
  echo "  $kind $(( ($(reads "$dir/$kind") - base) / 50 ))"
done
echo "floods, alone under ulimit -v 262144 (seconds, peak KiB, the row):"
for f in ape.wv info.wav; do
  mkdir -p "$dir/flood-$f"
  ln -f "$dir/flood/$f" "$dir/flood-$f/$f" 2>/dev/null || cp "$dir/flood/$f" "$dir/flood-$f/$f"
  (ulimit -v 262144; /usr/bin/time -f "  $f %e s %M KiB" "$list" -q --types=audio \
    --fields=title,length,samplerate,channels,tags --format=jsonl "$dir/flood-$f" - 2>&1) || echo "  $f exit $?"
done
