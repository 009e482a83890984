#!/usr/bin/env python3
"""Sets melvanta-list's stream columns against another reader's, file by file.

Usage: compare_lengths.py [--list=PATH] [--reader=mutagen|ffprobe]
                          [--outliers=N] FOLDER...

Runs `melvanta-list --types=audio --fields=all --format=jsonl -r -q FOLDER -`
and reads the same files with mutagen (Debian: python3-mutagen) or ffprobe
(Debian: ffmpeg). Prints the count of files compared, then per format and
field (length, bitrate, samplerate, channels) the largest and the median
absolute difference, and the files whose difference is past the tolerance
(length 0.05 s and 1 %, bitrate 2 kbit/s and 2 %, any sample rate or channel
difference, a value one reader gives and the other does not).

The readers do not all mean the same by "bitrate": mutagen gives the MP3
frame header's rate for CBR and the average over the frames counted in a
Xing header, the audio stream's average for FLAC and MP4; ffprobe gives a
stream's nominal rate where the codec has one, else this script takes the
file's (tags and pictures included). Differences in that column are worth
reading with that in mind.
"""
import base64
import json
import os
import statistics
import subprocess
import sys

FIELDS = ("length", "bitrate", "samplerate", "channels")


def melvanta_rows(program, folder):
    done = subprocess.run(
        [program, "--types=audio", "--fields=all", "--format=jsonl", "-r", "-q", folder, "-"],
        stdout=subprocess.PIPE, check=False)
    if done.returncode not in (0, 1):
        sys.exit(f"compare_lengths.py: {program} ended with status {done.returncode}")
    for line in done.stdout.decode("utf-8").splitlines():
        record = json.loads(line)
        path = record["path"]
        if "path_bytes" in record:
            path = os.fsdecode(base64.b64decode(record["path_bytes"]))
        yield path, record


def mutagen_reader():
    try:
        import mutagen
    except ImportError:
        sys.exit("compare_lengths.py: mutagen is missing (Debian: python3-mutagen; run with /usr/bin/python3)")

    def read(path):
        audio = mutagen.File(path)
        if audio is None or audio.info is None:
            return None
        info = audio.info
        bitrate = getattr(info, "bitrate", None)
        # mutagen gives Opus no sample rate: its streams are decoded at
        # 48 kHz whatever the input's was.
        rate = 48000 if type(audio).__name__ == "OggOpus" else getattr(info, "sample_rate", None)
        return {
            "length": getattr(info, "length", None),
            "bitrate": bitrate / 1000 if bitrate else None,
            "samplerate": rate or None,
            "channels": getattr(info, "channels", None) or None,
        }
    return read


def ffprobe_read(path):
    done = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
         "format=duration,bit_rate:stream=sample_rate,channels,bit_rate,duration", "-of", "json", path],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    if done.returncode != 0:
        return None
    probe = json.loads(done.stdout or b"{}")
    stream = (probe.get("streams") or [{}])[0]
    container = probe.get("format", {})

    def number(*values):
        for value in values:
            if value not in (None, "N/A"):
                return float(value)
        return None
    bitrate = number(stream.get("bit_rate"), container.get("bit_rate"))
    return {
        "length": number(stream.get("duration"), container.get("duration")),
        "bitrate": bitrate / 1000 if bitrate else None,
        "samplerate": number(stream.get("sample_rate")),
        "channels": number(stream.get("channels")),
    }


def past_tolerance(field, ours, theirs):
    if (ours is None) != (theirs is None):
        return True
    if ours is None:
        return False
    diff = abs(ours - theirs)
    if field == "length":
        return diff > 0.05 and diff > 0.01 * theirs
    if field == "bitrate":
        return diff > 2 and diff > 0.02 * theirs
    return diff != 0


def main():
    program = os.environ.get("MELVANTA_LIST", "melvanta-list")
    reader_name = "mutagen"
    outliers_shown = 20
    folders = []
    for arg in sys.argv[1:]:
        if arg.startswith("--list="):
            program = arg.split("=", 1)[1]
        elif arg.startswith("--reader="):
            reader_name = arg.split("=", 1)[1]
        elif arg.startswith("--outliers="):
            outliers_shown = int(arg.split("=", 1)[1])
        else:
            folders.append(arg)
    if not folders or reader_name not in ("mutagen", "ffprobe"):
        sys.exit(__doc__.split("\n\n")[1])
    read = mutagen_reader() if reader_name == "mutagen" else ffprobe_read

    diffs = {}  # (format, field) -> [absolute differences]
    outliers = []
    compared = 0
    unread = []
    for folder in folders:
        for path, record in melvanta_rows(program, folder):
            theirs = read(path)
            if theirs is None:
                unread.append(path)
                continue
            compared += 1
            kind = record.get("format") or "." + path.rsplit(".", 1)[-1].lower()
            for field in FIELDS:
                ours = record.get(field)
                other = theirs[field]
                if ours is not None and other is not None:
                    diffs.setdefault((kind, field), []).append(abs(ours - other))
                elif ours is not None or other is not None:
                    diffs.setdefault((kind, field), [])
                if past_tolerance(field, ours, other):
                    exact = " (estimate)" if record.get("length_exact") is False else ""
                    outliers.append(f"{kind:8} {field:10} ours {ours}{exact if field == 'length' else ''}, "
                                    f"{reader_name} {round(other, 3) if other is not None else None}: {path}")

    print(f"{compared} files compared with {reader_name}"
          + (f"; {len(unread)} that {reader_name} could not read" if unread else ""))
    print(f"{'format':8} {'field':10} {'files':>6} {'max diff':>10} {'median diff':>12}")
    for (kind, field) in sorted(diffs, key=lambda key: (key[0], FIELDS.index(key[1]))):
        values = diffs[(kind, field)]
        if values:
            print(f"{kind:8} {field:10} {len(values):6} {max(values):10.3f} {statistics.median(values):12.3f}")
        else:
            print(f"{kind:8} {field:10} {0:6} {'(one side only)':>23}")
    print(f"{len(outliers)} values past the tolerance" + (":" if outliers else ""))
    for line in outliers[:outliers_shown]:
        print("  " + line)
    if len(outliers) > outliers_shown:
        print(f"  ... and {len(outliers) - outliers_shown} more")
    for path in unread[:outliers_shown]:
        print(f"  {reader_name} could not read: {path}")


if __name__ == "__main__":
    main()
