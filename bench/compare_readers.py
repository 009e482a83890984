#!/usr/bin/python3
"""Sets every comparable field of melvanta-list's rows against the other
readers' majority, file by file.

Usage: compare_readers.py [--list=PATH] [--taglib=PATH|--no-taglib]
                          [--v1-charset=CHARSET] [--markdown] FOLDER...

Runs `melvanta-list --types=audio --fields=all --tags=best --format=jsonl
-r -q FOLDER -` and reads the same files with mutagen (Debian:
python3-mutagen), ffprobe (Debian: ffmpeg) and, where it is built, TagLib
through `bench/taglib_fileref --audio` (build/bench/taglib_fileref by
default; configure with -DMELVANTA_BUILD_BENCH=ON). Fifteen fields are
normalised the same way for every reader: title, artist, album, year (the
first four digits), track, tracktotal, disc, disctotal, albumartist, genre
(ID3 genre numbers as names), composer, length (equal within 0.05 s or
1 %), bitrate (within 2 kbit/s or 3 %), samplerate, channels and cover.

A field counts against ours when the other readers' majority (more than
half of those that have the field at all: TagLib's FileRef gives no totals
and no cover) holds a value and ours differs from it ("differs") or is
empty ("empty"). A value ours gives where the majority has none is
listed ("more", with the readers that give it too) but not counted; so is a field where the other
readers have no majority ("split"). Prints the count per field and per
file, then every such field with each reader's value beside ours;
--markdown prints the list as a table for bench/baseline.md. Where a
length or bitrate is in question, the file is also decoded by ffmpeg: the
decoded length is shown beside the readers' ("decoded"), and the bitrate
the audio's bytes give over it. --v1-charset is handed to melvanta-list.

The readers do not all mean the same by "bitrate": ffprobe gives a stream's
nominal rate where the codec has one, else this script takes the file's
(tags and pictures included); TagLib 1.13 gives the PCM rate for ALAC.
"""
import base64
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import unicodedata

FIELDS = ("title", "artist", "album", "year", "track", "tracktotal", "disc", "disctotal", "albumartist",
          "genre", "composer", "length", "bitrate", "samplerate", "channels", "cover")
TEXTS = ("title", "artist", "album", "albumartist", "genre", "composer")
# What TagLib's FileRef loop prints nothing for.
TAGLIB_LACKS = ("tracktotal", "disctotal", "cover")
# A reader that has no such value for the file's kind at all, rather than an
# empty one: left out of that field's vote.
NA = "n/a"


def id3_genres():
    from mutagen.id3 import TCON
    return TCON.GENRES


# --- normalising -----------------------------------------------------------

def text(value):
    if value is None:
        return None
    if isinstance(value, (list, tuple)):
        value = [text(v) for v in value]
        value = [v for v in value if v]
        return tuple(value) if value else None
    value = unicodedata.normalize("NFC", str(value)).strip().strip("\0").strip()
    return value or None


def genre(value):
    value = text(value)
    if value is None:
        return None
    names = id3_genres()

    def one(item):
        match = re.fullmatch(r"\(?(\d+)\)?", item)
        if match and int(match.group(1)) < len(names):
            return names[int(match.group(1))]
        return item
    if isinstance(value, tuple):
        return tuple(one(v) for v in value)
    return one(value)


def year(value):
    value = text(value)
    if isinstance(value, tuple):
        value = value[0]
    if value is None:
        return None
    match = re.search(r"\d{4}", value)
    return match.group(0) if match else None


def number(value):
    """The leading whole number of "3", "3/12", 3 or (3, 12); None for 0."""
    if value is None:
        return None
    if isinstance(value, (list, tuple)):
        value = value[0] if value else None
        return number(value)
    if isinstance(value, (int, float)):
        return int(value) or None
    match = re.match(r"\s*(\d+)", str(value))
    return int(match.group(1)) or None if match else None


def pair(value):
    """(number, total) of "3/12", (3, 12) or 3."""
    if value is None:
        return None, None
    if isinstance(value, list):
        return pair(value[0]) if value else (None, None)
    if isinstance(value, tuple):
        return (number(value[0]) if value else None), (number(value[1]) if len(value) > 1 else None)
    value = str(value)
    first, _, rest = value.partition("/")
    return number(first), number(rest) if rest else None


def positive(value, kind=float):
    if value in (None, "", "N/A"):
        return None
    try:
        value = kind(float(value))
    except (TypeError, ValueError):
        return None
    return value if value > 0 else None


def same(field, ours, theirs):
    if ours is None or theirs is None:
        return ours is None and theirs is None
    if field == "length":
        diff = abs(ours - theirs)
        return diff <= 0.05 or diff <= 0.01 * max(ours, theirs)
    if field == "bitrate":
        diff = abs(ours - theirs)
        return diff <= 2 or diff <= 0.03 * max(ours, theirs)
    if field in TEXTS:
        # One reader gives a list of values, another joins them.
        left = ours if isinstance(ours, tuple) else (ours,)
        right = theirs if isinstance(theirs, tuple) else (theirs,)
        if left == right or left[0] == right[0]:
            return True
        for joiner in ("; ", ", ", " / ", "/", ";", "\0"):
            if joiner.join(left) == joiner.join(right):
                return True
        return False
    return ours == theirs


def shown(value):
    if value is None:
        return "—"
    if isinstance(value, bool):
        return "yes" if value else "no"
    if isinstance(value, float):
        return f"{value:.3f}".rstrip("0").rstrip(".")
    if isinstance(value, tuple):
        return " / ".join(shown(v) for v in value)
    return str(value)


def fields(title=None, artist=None, album=None, date=None, track=None, tracktotal=None, disc=None,
           disctotal=None, albumartist=None, genre_=None, composer=None, length=None, bitrate=None,
           samplerate=None, channels=None, cover=None):
    track_number, track_total = pair(track)
    disc_number, disc_total = pair(disc)
    return {
        "title": text(title), "artist": text(artist), "album": text(album), "year": year(date),
        "track": track_number, "tracktotal": number(tracktotal) or track_total,
        "disc": disc_number, "disctotal": number(disctotal) or disc_total,
        "albumartist": text(albumartist), "genre": genre(genre_), "composer": text(composer),
        "length": positive(length), "bitrate": bitrate if bitrate == NA else positive(bitrate), "samplerate": positive(samplerate, int),
        "channels": positive(channels, int), "cover": cover,
    }


# --- ours -------------------------------------------------------------------

def ours_rows(program, folder, options):
    done = subprocess.run([program, "--types=audio", "--fields=all", "--tags=best", "--format=jsonl", "-r", "-q",
                           *options, folder, "-"], stdout=subprocess.PIPE, check=False)
    if done.returncode not in (0, 1):
        sys.exit(f"compare_readers.py: {program} ended with status {done.returncode}")
    rows = {}
    for line in done.stdout.decode("utf-8").splitlines():
        record = json.loads(line)
        path = record["path"]
        if "path_bytes" in record:
            path = os.fsdecode(base64.b64decode(record["path_bytes"]))
        row = fields(record.get("title"), record.get("artist"), record.get("album"), record.get("year"),
                     record.get("track"), record.get("tracktotal"), record.get("disc"), record.get("disctotal"),
                     record.get("albumartist"), record.get("genre"), record.get("composer"),
                     record.get("length"), record.get("bitrate"), record.get("samplerate"),
                     record.get("channels"), record.get("cover"))
        row["_format"] = record.get("format")
        row["_exact"] = record.get("length_exact")
        row["_damage"] = record.get("damage")
        rows[os.path.abspath(path)] = row
    return rows


# --- mutagen ----------------------------------------------------------------

def first(tags, *keys):
    """The first value under any of KEYS, looked up without regard to case."""
    if tags is None:
        return None
    lower = {}
    try:
        for key in tags.keys():
            lower.setdefault(str(key).lower(), key)
    except Exception:
        return None
    for key in keys:
        found = lower.get(key.lower())
        if found is not None:
            value = tags[found]
            if isinstance(value, list):
                value = [getattr(v, "value", v) for v in value]
                value = [str(v) if not isinstance(v, (tuple, int)) else v for v in value]
                return value if len(value) != 1 else value[0]
            return getattr(value, "value", value)
    return None


def mutagen_id3(tags):
    def frame(fid):
        found = tags.getall(fid)
        if not found:
            return None
        values = [str(v) for v in found[0].text] if hasattr(found[0], "text") else None
        return values if values and len(values) > 1 else (values[0] if values else None)
    tcon = tags.getall("TCON")
    genres = tuple(tcon[0].genres) if tcon and tcon[0].genres else None
    date = tags.getall("TDRC") or tags.getall("TYER")
    return dict(title=frame("TIT2"), artist=frame("TPE1"), album=frame("TALB"),
                date=str(date[0].text[0]) if date and date[0].text else None, track=frame("TRCK"),
                disc=frame("TPOS"), albumartist=frame("TPE2"), genre_=genres if genres and len(genres) > 1
                else (genres[0] if genres else None), composer=frame("TCOM"), cover=bool(tags.getall("APIC")))


def mutagen_vorbis(tags, pictures=()):
    cover = bool(pictures) or first(tags, "METADATA_BLOCK_PICTURE", "COVERART") is not None
    return dict(title=first(tags, "TITLE"), artist=first(tags, "ARTIST"), album=first(tags, "ALBUM"),
                date=first(tags, "DATE", "YEAR"), track=first(tags, "TRACKNUMBER"),
                tracktotal=first(tags, "TRACKTOTAL", "TOTALTRACKS"), disc=first(tags, "DISCNUMBER"),
                disctotal=first(tags, "DISCTOTAL", "TOTALDISCS"),
                albumartist=first(tags, "ALBUMARTIST", "ALBUM ARTIST"), genre_=first(tags, "GENRE"),
                composer=first(tags, "COMPOSER"), cover=cover)


def mutagen_ape(tags):
    def item(*keys):
        value = first(tags, *keys)
        return str(value) if value is not None and not isinstance(value, (list, tuple)) else value
    cover = any(str(key).lower().startswith("cover art") for key in tags.keys())
    return dict(title=item("Title"), artist=item("Artist"), album=item("Album"), date=item("Year"),
                track=item("Track"), disc=item("Disc"), albumartist=item("Album Artist", "AlbumArtist"),
                genre_=item("Genre"), composer=item("Composer"), cover=cover)


def mutagen_mp4(tags):
    gnre = first(tags, "gnre")
    name = first(tags, "\xa9gen")
    if name is None and gnre is not None:
        number_ = gnre[0] if isinstance(gnre, (list, tuple)) else gnre
        names = id3_genres()
        name = names[number_ - 1] if 0 < number_ <= len(names) else None
    return dict(title=first(tags, "\xa9nam"), artist=first(tags, "\xa9ART"), album=first(tags, "\xa9alb"),
                date=first(tags, "\xa9day"), track=first(tags, "trkn"), disc=first(tags, "disk"),
                albumartist=first(tags, "aART"), genre_=name, composer=first(tags, "\xa9wrt"),
                cover=first(tags, "covr") is not None)


def mutagen_asf(tags):
    return dict(title=first(tags, "Title"), artist=first(tags, "Author"), album=first(tags, "WM/AlbumTitle"),
                date=first(tags, "WM/Year"), track=first(tags, "WM/TrackNumber", "WM/Track"),
                disc=first(tags, "WM/PartOfSet"), albumartist=first(tags, "WM/AlbumArtist"),
                genre_=first(tags, "WM/Genre", "WM/GenreID"), composer=first(tags, "WM/Composer"),
                cover=first(tags, "WM/Picture") is not None)


def mutagen_read(path):
    import mutagen
    import mutagen.apev2
    import mutagen.id3
    try:
        audio = mutagen.File(path)
    except Exception:
        audio = None
    values = {}
    if audio is not None:
        tags = audio.tags
        if isinstance(tags, mutagen.id3.ID3):
            values = mutagen_id3(tags)
        elif isinstance(tags, mutagen.apev2.APEv2):
            values = mutagen_ape(tags)
        elif type(audio).__name__ in ("MP4", "EasyMP4"):
            values = mutagen_mp4(tags) if tags is not None else {}
        elif type(audio).__name__ == "ASF":
            values = mutagen_asf(tags)
        elif tags is not None:
            values = mutagen_vorbis(tags, getattr(audio, "pictures", ()))
        if not values.get("cover"):
            values["cover"] = bool(getattr(audio, "pictures", ()))
        info = audio.info
        # mutagen has no bitrate for Opus, Speex, FLAC in Ogg, APE, TTA, ...
        bitrate = getattr(info, "bitrate", None) or NA
        # Opus streams are decoded at 48 kHz whatever the input's rate was.
        rate = 48000 if type(audio).__name__ == "OggOpus" else getattr(info, "sample_rate", None)
        values.update(length=getattr(info, "length", None), bitrate=bitrate / 1000 if bitrate != NA else NA,
                      samplerate=rate, channels=getattr(info, "channels", None))
    else:
        # mutagen.File finds no type (a cut or odd stream): its tags, if any.
        try:
            values = mutagen_id3(mutagen.id3.ID3(path))
        except Exception:
            pass
    if path.lower().endswith(".mp3") and not any(values.get(k) for k in ("title", "artist", "album")):
        # mutagen's MP3 reads ID3 only; an APEv2 tag is its own class.
        try:
            values.update({k: v for k, v in mutagen_ape(mutagen.apev2.APEv2(path)).items() if v})
        except Exception:
            pass
    return fields(**values) if audio is not None or values else None


# --- ffprobe ----------------------------------------------------------------

def ffprobe_read(path):
    done = subprocess.run(["ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", path],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    probe = json.loads(done.stdout or b"{}")
    streams = probe.get("streams") or []
    container = probe.get("format") or {}
    if done.returncode != 0 and not streams:
        return None
    audio = next((s for s in streams if s.get("codec_type") == "audio"), {})
    cover = any(s.get("disposition", {}).get("attached_pic") for s in streams)
    # Ogg keeps its comments on the stream, the other containers on the file.
    tags = dict(container.get("tags") or {})
    for key, value in (audio.get("tags") or {}).items():
        tags.setdefault(key, value)

    def tag(*keys):
        return first(tags, *keys)
    # The container's rate counts the tags and pictures: not the audio's.
    bitrate = positive(audio.get("bit_rate")) or NA
    return fields(tag("title"), tag("artist"), tag("album"), tag("date", "year"), tag("track"),
                  tag("TRACKTOTAL", "TOTALTRACKS"), tag("disc"), tag("DISCTOTAL", "TOTALDISCS"),
                  tag("album_artist", "ALBUMARTIST"), tag("genre"), tag("composer"),
                  positive(audio.get("duration")) or positive(container.get("duration")),
                  bitrate / 1000 if bitrate != NA else NA, audio.get("sample_rate"), audio.get("channels"),
                  cover)


# --- TagLib -----------------------------------------------------------------

def taglib_rows(program, folder):
    """TagLib's FileRef values of every file under FOLDER, by path."""
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "taglib.txt")
        subprocess.run([program, "--audio", folder, out], check=False)
        with open(out, "rb") as listing:
            lines = listing.read().decode("utf-8", "replace").split("\r\n")
    rows = {}
    for line in lines:
        match = re.match(r"\d+\) ([^|]*)\|", line)
        if not match:
            continue
        rest = line[match.end():]
        # The path has no '|' in our trees; the texts after it might.
        parts = rest.split("|")
        path, parts = parts[0], parts[1:]
        values = {}
        if len(parts) in (10, 14):
            title, artist, album, date, _comment, track, genre_, albumartist, composer, disc = parts[:10]
            values = dict(title=title, artist=artist, album=album, date=None if date == "0" else date,
                          track=track, disc=disc, albumartist=albumartist, genre_=genre_, composer=composer)
            parts = parts[10:]
        elif len(parts) not in (0, 4):
            rows[os.path.abspath(path)] = "unparsed"
            continue
        if len(parts) == 4:
            values.update(length=parts[0], bitrate=parts[1], samplerate=parts[2], channels=parts[3])
        row = fields(**values)
        rows[os.path.abspath(path)] = row
    return rows


# --- the truth where it matters ----------------------------------------------

def audio_bytes(path):
    """The bytes of the first audio stream's packets, as ffprobe finds them."""
    done = subprocess.run(["ffprobe", "-v", "quiet", "-select_streams", "a:0", "-show_entries", "packet=size",
                           "-of", "csv=p=0", path], stdout=subprocess.PIPE, check=False)
    return sum(int(line) for line in done.stdout.decode().split() if line.strip().isdigit())


def decoded_length(path):
    """Seconds of audio ffmpeg decodes from the file's first audio stream."""
    done = subprocess.run(["ffmpeg", "-nostdin", "-v", "quiet", "-i", path, "-map", "0:a:0", "-ac", "1",
                           "-ar", "8000", "-f", "s16le", "-"], stdout=subprocess.PIPE, check=False)
    return len(done.stdout) / 16000 if done.stdout else None


# --- the comparison -----------------------------------------------------------

def majority(field, votes):
    """The value more than half of VOTES hold (None is a vote), and whether there is one."""
    for value in votes:
        if sum(1 for other in votes if same(field, value, other)) * 2 > len(votes):
            return True, value
    return False, None


def compare(paths, ours, others):
    """Yields (path, field, verdict, ours, {reader: value}) for every field worth a look."""
    for path in paths:
        row = ours[path]
        for field in FIELDS:
            theirs = {}
            for reader, values in others.items():
                if reader == "taglib" and field in TAGLIB_LACKS:
                    continue
                got = values.get(path)
                if got == "unparsed":
                    continue
                theirs[reader] = got[field] if got else None
                if theirs[reader] == NA:
                    del theirs[reader]
            if not theirs:
                continue
            agreed, value = majority(field, list(theirs.values()))
            mine = row[field]
            if agreed:
                if same(field, mine, value):
                    continue
                verdict = "empty" if mine is None else ("more" if value is None else "differs")
            else:
                if all(same(field, mine, v) for v in theirs.values()):
                    continue
                verdict = "split"
            yield path, field, verdict, mine, theirs


def main():
    # Piped into head: end quietly, as a filter does.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    program = os.environ.get("MELVANTA_LIST", os.path.join(root, "build/cli/melvanta-list"))
    taglib = os.path.join(root, "build/bench/taglib_fileref")
    markdown = False
    options = []
    folders = []
    for arg in sys.argv[1:]:
        if arg.startswith("--list="):
            program = arg.split("=", 1)[1]
        elif arg.startswith("--taglib="):
            taglib = arg.split("=", 1)[1]
        elif arg == "--no-taglib":
            taglib = None
        elif arg.startswith("--v1-charset="):
            options.append(arg)
        elif arg == "--markdown":
            markdown = True
        elif arg.startswith("-"):
            sys.exit(__doc__.split("\n\n")[1])
        else:
            folders.append(os.path.abspath(arg))
    if not folders:
        sys.exit(__doc__.split("\n\n")[1])
    if taglib and not os.access(taglib, os.X_OK):
        print(f"compare_readers.py: no {taglib}; TagLib left out", file=sys.stderr)
        taglib = None

    ours = {}
    others = {"mutagen": {}, "ffprobe": {}}
    if taglib:
        others["taglib"] = {}
    for folder in folders:
        rows = ours_rows(program, folder, options)
        ours.update(rows)
        if taglib:
            others["taglib"].update(taglib_rows(taglib, folder))
        for path in rows:
            others["mutagen"][path] = mutagen_read(path)
            others["ffprobe"][path] = ffprobe_read(path)
    paths = sorted(ours)
    found = list(compare(paths, ours, others))
    counted = [f for f in found if f[2] in ("differs", "empty")]

    readers = list(others)
    decoded = {}
    for path, field, *_ in found:
        if field in ("length", "bitrate") and path not in decoded:
            decoded[path] = decoded_length(path)
    print(f"{len(paths)} files; ours against the majority of {', '.join(readers)}")
    print(f"{len(counted)} fields against the majority ({sum(1 for f in counted if f[2] == 'differs')} differ, "
          f"{sum(1 for f in counted if f[2] == 'empty')} empty); "
          f"{sum(1 for f in found if f[2] == 'more')} more, {sum(1 for f in found if f[2] == 'split')} split")
    print()
    print(f"{'field':12} {'differs':>8} {'empty':>6} {'more':>10} {'split':>6}")
    for field in FIELDS:
        counts = [sum(1 for f in found if f[1] == field and f[2] == v)
                  for v in ("differs", "empty", "more", "split")]
        if any(counts):
            print(f"{field:12} {counts[0]:8} {counts[1]:6} {counts[2]:10} {counts[3]:6}")
    print()
    print("per file (counted / listed):")
    common = os.path.commonpath(paths) if len(paths) > 1 else os.path.dirname(paths[0]) if paths else ""
    by_file = {}
    for f in found:
        by_file.setdefault(f[0], []).append(f)
    for path, items in sorted(by_file.items()):
        n = sum(1 for f in items if f[2] in ("differs", "empty"))
        print(f"  {n:2} / {len(items):2}  {os.path.relpath(path, common)}")
    print()
    if markdown:
        print("| field | file | verdict | ours | " + " | ".join(readers) + " | decoded |")
        print("|---|---|---|---|" + "---|" * len(readers) + "---|")
    for path, field, verdict, mine, theirs in found:
        name = os.path.relpath(path, common)
        extra = ""
        if field == "length" and ours[path]["_exact"] is False:
            extra = " (estimate)"
        values = [shown(theirs[r]) if r in theirs else "n/a" for r in readers]
        truth = ""
        if field == "length" and decoded.get(path):
            truth = shown(decoded[path])
        elif field == "bitrate" and decoded.get(path):
            truth = f"{shown(round(audio_bytes(path) * 8 / 1000 / decoded[path], 1))} (packets)"
        if markdown:
            cells = [field, f"`{name}`", verdict, shown(mine) + extra] + values + [truth]
            print("| " + " | ".join(c.replace("|", "\\|") for c in cells) + " |")
        else:
            print(f"{verdict:9} {field:11} {name}\n          ours {shown(mine)}{extra}; "
                  + "; ".join(f"{r} {v}" for r, v in zip(readers, values))
                  + (f"; decoded {truth}" if truth else ""))


if __name__ == "__main__":
    main()
