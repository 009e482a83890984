#!/bin/sh
# The catalogue's reads, by kind of file: melvanta-list -j 1 --types=audio
# --fields=all --tags=best over a generated mixed tree (bench/make_audio_tree),
# the bytes and reads per file from strace (-y names each read's file), the
# files read past 16 KiB apart (a tag that must be read whole, an MP3
# sampled at several places); then, with MELVANTA_CALLGRIND=1, the user-space instructions per
# file (callgrind), for the whole run and for each kind's files alone (less
# a run that lists none of them: the walk's share).
# Goals: at most 8 KB read and 40,000 instructions per file.
# Environment as for bench/run.sh, and MELVANTA_CATALOGUE_FILES (20000).
set -eu
. "$(dirname "$0")/common.sh"

need_packages strace valgrind ffmpeg wavpack musepack-tools
build_targets melvanta-list make_audio_tree
n=${MELVANTA_CATALOGUE_FILES:-20000}
tree=$(mixed_tree_of "$n")
cat "$tree.counts"
catalogue="-j 1 --fields=all --tags=best --format=jsonl -r -q"

strace -f -qq -y -e trace=read,pread64 -o "$work/catalogue-reads.strace" \
  "$list" --types=audio $catalogue "$tree" "$work/catalogue-reads" >/dev/null
python3 - "$work/catalogue-reads.strace" <<'PY'
import collections, re, sys
read = re.compile(r'(?:read|pread64)\(\d+<([^>]*)>.*\)\s+=\s+(\d+)$')
files = collections.defaultdict(lambda: [0, 0])
for line in open(sys.argv[1], errors='replace'):
    m = read.search(line.rstrip())
    if m and '.' in m.group(1).rsplit('/', 1)[-1]:
        f = files[m.group(1)]
        f[0] += int(m.group(2))
        f[1] += 1
kinds = collections.defaultdict(lambda: collections.defaultdict(list))
for path, (size, reads) in files.items():
    kind = path.rsplit('.', 1)[-1].lower()
    if kind not in ('mp3', 'flac', 'ogg', 'oga', 'opus', 'spx', 'm4a', 'm4b', 'mp4', 'wma', 'asf', 'wav', 'aif',
                    'aiff', 'ape', 'wv', 'mpc', 'tta'):
        continue
    kinds[kind]['big' if size > 16384 else 'plain'].append((size, reads))
print('%-6s %6s %10s %7s | %6s %10s' % ('kind', 'files', 'bytes/file', 'reads', 'big', 'bytes/file'))
total = count = plain = plains = 0
for kind in sorted(kinds):
    p, b = kinds[kind]['plain'], kinds[kind]['big']
    every = p + b
    total += sum(s for s, _ in every); count += len(every)
    plain += sum(s for s, _ in p); plains += len(p)
    print('%-6s %6d %10.0f %7.2f | %6d %10.0f' % (kind, len(every), sum(s for s, _ in every) / len(every),
          sum(r for _, r in every) / len(every), len(b), sum(s for s, _ in b) / max(len(b), 1)))
print('all: %.0f bytes per file; %.0f without the %d files past 16 KiB' % (total / count, plain / max(plains, 1),
      count - plains))
PY

if [ "${MELVANTA_CALLGRIND:-0}" = 1 ]; then
  instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$list" --types="$1" $catalogue "$tree" \
      "$work/catalogue-cg" 2>&1 | awk '/refs:/ { gsub(",", "", $NF); print $NF }'
  }
  walk=$(instructions none)
  rows() {
    "$list" --types="$1" $catalogue "$tree" "$work/catalogue-rows"
    wc -l <"$work/catalogue-rows.jsonl"
  }
  echo "instructions per file (callgrind, -j 1; the walk alone: $walk):"
  echo "  all $(( $(instructions audio) / $(rows audio) ))"
  for types in mp3 flac m4a ogg,opus wav,wma,aiff,wv,mpc,tta; do
    echo "  $types $(( ($(instructions "$types") - walk) / $(rows "$types") ))"
  done
fi
