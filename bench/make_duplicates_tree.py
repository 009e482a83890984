#!/usr/bin/python3
"""Makes a tree of small real audio files (MP3, FLAC, M4A, Ogg Vorbis) with
duplicates planted among files that are each one of a kind, and writes what
the report should find as JSON.

  make_duplicates_tree.py FOLDER TRUTH.json

The truth is a list of groups, {"kind", "files", "why"}, paths relative to
FOLDER; "lookalikes" lists what must not be grouped, for the reader. Every
planted length is read back with mutagen and checked against the gap it is
meant to have, so that the truth does not rest on the encoders' padding.

The rule taken is the report's: the same recording is one artist and one
title once case, spaces and punctuation are set aside, with lengths within
2 s of the group's shortest; words stay, so "Song (Remix)" and "Song" are
two recordings, as are "Beatles" and "The Beatles". Exact copies are the
same bytes.
"""

import json
import os
import random
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import mutagen

FORMATS = {
    # extension: ffmpeg's output options
    "mp3": ["-c:a", "libmp3lame", "-b:a", "128k"],
    "mp3-320": ["-c:a", "libmp3lame", "-b:a", "320k"],
    "mp3-vbr": ["-c:a", "libmp3lame", "-q:a", "4"],
    "flac": ["-c:a", "flac"],
    "m4a": ["-c:a", "aac", "-b:a", "96k"],
    "ogg": ["-c:a", "libvorbis", "-q:a", "2"],
}

NOT_UTF8 = b"Caf\xe9".decode("cp1251")

WORDS = ("amber birch cedar delta ember fable grove harbor indigo juniper kestrel lantern meadow "
         "nectar orchid pepper quarry raven saffron thistle umber velvet willow xenon yarrow zephyr "
         "anchor basalt cobalt dune falcon glacier hollow island jasper lagoon marble north ocean "
         "prairie quartz river summit timber valley walnut").split()


def encode(path, kind, seconds, tone):
    """Encodes `seconds` of a sine of `tone` Hz as `kind`; each file has a
    tone of its own, so that no two encode to the same bytes."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    source = (f"sine=frequency={tone}:duration={seconds}:sample_rate=44100,"
              f"volume=0.5")
    cmd = ["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", source]
    cmd += FORMATS[kind] + ["-map_metadata", "-1", "-fflags", "+bitexact", path]
    subprocess.run(cmd, check=True)


def tag(path, artist=None, title=None, album=None):
    audio = mutagen.File(path, easy=True)
    if audio.tags is None:
        audio.add_tags()
    for key, value in (("artist", artist), ("title", title), ("album", album)):
        if value is not None:
            audio[key] = value
    audio.save()


def on_disk(root, rel):
    """The path of a file as the truth names it."""
    return os.path.join(root, rel.replace(NOT_UTF8, os.fsdecode(b"Caf\xe9")))


def length_of(path):
    return mutagen.File(path).info.length


def fold(text):
    return "".join(c for c in text.casefold() if c.isalnum())


class Tree:
    def __init__(self, root):
        self.root = root
        self.jobs = []  # (path, kind, seconds, tone, artist, title, album)
        self.truth = []
        self.lookalikes = []
        self.tones = iter(range(200, 20000, 37))

    def add(self, rel, kind, seconds, artist=None, title=None, album=None, tone=None):
        self.jobs.append((rel, kind, seconds, tone or next(self.tones), artist, title, album))
        return rel

    def plant(self, kind, files, why):
        self.truth.append({"kind": kind, "files": sorted(files), "why": why})

    def make(self):
        def one(job):
            rel, kind, seconds, tone, artist, title, album = job
            ext = kind.split("-")[0]
            path = os.path.join(self.root, rel)
            assert path.endswith("." + ext), rel
            encode(path, kind, seconds, tone)
            if artist is not None or title is not None or album is not None:
                tag(path, artist, title, album)
        with ThreadPoolExecutor(os.cpu_count() or 4) as pool:
            list(pool.map(one, self.jobs))


def main():
    root, truth_path = sys.argv[1], sys.argv[2]
    if os.path.exists(root):
        shutil.rmtree(root)
    rng = random.Random(26)
    t = Tree(root)
    kinds = ["mp3", "flac", "m4a", "ogg"]

    # One of a kind: every artist and title its own, every tone its own.
    used = set()
    for n in range(240):
        while True:
            artist = f"{rng.choice(WORDS).title()} {rng.choice(WORDS).title()}"
            title = f"{rng.choice(WORDS).title()} {rng.choice(WORDS)} {n}"
            if (fold(artist), fold(title)) not in used:
                used.add((fold(artist), fold(title)))
                break
        kind = kinds[n % 4]
        seconds = round(1.0 + rng.random(), 2)
        t.add(f"Library/{artist}/{n:03d} {title}.{kind}", kind, seconds, artist, title, "Album " + artist)
    # A few without tags at all, and with only an artist.
    for n in range(8):
        t.add(f"Untagged/track{n:02d}.{kinds[n % 4]}", kinds[n % 4], 1.5)
    for n in range(4):
        t.add(f"Untagged/artist only {n}.mp3", "mp3", 1.5, artist="Nobody Known")

    # Exact copies: the same bytes in other folders under other names, each
    # format; one untagged (a copy, but no recording to match).
    copies = []
    for n, kind in enumerate(kinds):
        a = t.add(f"Originals/original {n}.{kind}", kind, 1.2 + n * 0.1, f"Copied Artist {n}",
                  f"Copied Title {n}", "Originals")
        copies.append((a, [f"Backup/2019/copy of original {n}.{kind}", f"Другая папка/копия {n}.{kind}"][: 1 + n % 2]))
    # And one in a folder whose name is not UTF-8 ("Café" in Latin-1), which
    # the report shows as Windows-1251 (--v1-charset's default).
    copies[0][1].append(NOT_UTF8 + "/copy 0.mp3")
    u = t.add("Originals/untagged original.flac", "flac", 1.3)
    copies.append((u, ["Backup/untagged backup.flac"]))

    # Re-encodes of one recording: other formats and bitrates, the same tags.
    reencodes = []
    for n in range(3):
        group = []
        artist, title = f"Reencoded Band {n}", f"Same Song {n}"
        tone = 5000 + n * 11
        for kind in ["flac", "mp3", "mp3-320", "mp3-vbr", "m4a", "ogg"][: 3 + n]:
            ext = kind.split("-")[0]
            group.append(t.add(f"Encodes {n}/{kind}/{title}.{ext}", kind, 1.6, artist, title, "Encodes", tone=tone))
        reencodes.append(group)
        t.plant("same_recording", group, f"re-encodes {n}: one recording as {len(group)} formats and bitrates")

    # Tag variants: case, spaces and punctuation set aside.
    variants = [
        ("Beatles variants", [("The Beatles", "Help!"), ("the beatles", "Help"), ("The  Beatles ", "HELP"),
                              (" THE BEATLES", "help !")]),
        ("AC/DC", [("AC/DC", "Back in Black"), ("ACDC", "back in black"), ("AC-DC", "Back-In-Black")]),
        ("apostrophes", [("Fleetwood Mac", "Don't Stop"), ("Fleetwood Mac", "Don’t Stop"),
                         ("fleetwood mac", "dont stop...")]),
        ("Latin-1 case", [("Björk", "Jóga"), ("BJÖRK", "JÓGA")]),
        ("Cyrillic case", [("Кино", "Группа крови"), ("КИНО", "ГРУППА КРОВИ"), ("кино", "Группа Крови!")]),
        ("Latin Extended-A case", [("Dvořák", "Largo"), ("DVOŘÁK", "LARGO")]),
        ("Polish case", [("Łąka Łan", "Źródło"), ("łąka łan", "źródło")]),
        ("Greek case", [("Χαΐνηδες", "Ο Σκοπός"), ("ΧΑΐΝΗΔΕΣ", "ο σκοπός")]),
    ]
    for label, tags in variants:
        group = []
        for n, (artist, title) in enumerate(tags):
            kind = kinds[n % 4]
            group.append(t.add(f"Variants/{fold(label)}/{n} {fold(title)}.{kind}", kind, 1.4 + n * 0.05,
                               artist, title, "Variants"))
        t.plant("same_recording", group, f"tag variants: {label}")

    # Look-alikes: each pair must stay apart.
    def apart(label, a, b):
        t.lookalikes.append({"why": label, "files": [a, b]})

    pairs = [
        ("same title, another artist", "mp3", 1.5, 1.5,
         ("Yesterday (Beatles)", "The Beatles", "Yesterday"), ("Yesterday (Ray Charles)", "Ray Charles", "Yesterday")),
        ("the article is a word: Beatles against The Beatles", "flac", 1.5, 1.5,
         ("Let It Be", "The Beatles", "Let It Be"), ("Let It Be (no article)", "Beatles", "Let It Be")),
        ("a remix is another title", "ogg", 1.5, 1.5,
         ("Song", "Mixer", "Song"), ("Song (Remix)", "Mixer", "Song (Remix)")),
        ("a live version, 10 s longer", "m4a", 1.5, 11.5,
         ("Studio/Hotel", "Eagles", "Hotel"), ("Live/Hotel", "Eagles", "Hotel")),
        ("same artist, another title", "mp3", 1.5, 1.5, ("One", "Metallica", "One"), ("Two", "Metallica", "Two")),
        # Nothing is left to match once punctuation is set aside: no group.
        ("titles of punctuation only", "mp3", 1.5, 1.5,
         ("question", "Punctuators", "?"), ("exclamation", "Punctuators", "!!!")),
        ("digits differ", "flac", 1.5, 1.5, ("Track 1", "Numbers", "Track 1"), ("Track 11", "Numbers", "Track 11")),
    ]
    for label, kind, first, second, (name_a, artist_a, title_a), (name_b, artist_b, title_b) in pairs:
        apart(label, t.add(f"Looks/{name_a}.{kind}", kind, first, artist_a, title_a),
              t.add(f"Looks/{name_b}.{kind}", kind, second, artist_b, title_b))
    # Lengths in a row 1.5 s apart: the first two are within 2 s of the
    # shortest, the third 3 s from it and alone.
    chain = [t.add(f"Looks/Chain/take {n}.mp3", "mp3", 1.0 + 1.5 * n, "Chain Gang", "Take") for n in range(3)]
    t.plant("same_recording", chain[:2], "versions 1.5 s apart, within 2 s of the shortest")
    apart("3 s from the group's shortest", chain[0], chain[2])
    # Brackets of another script are punctuation too.
    t.plant("same_recording",
            [t.add("Variants/cjk/0.mp3", "mp3", 1.5, "宇多田ヒカル", "「光」"),
             t.add("Variants/cjk/1.ogg", "ogg", 1.5, "宇多田 ヒカル", "光")], "tag variants: CJK brackets")

    t.make()

    # Copies are taken after encoding, byte for byte.
    for original, others in copies:
        for other in others:
            real = on_disk(root, other)
            os.makedirs(os.path.dirname(real), exist_ok=True)
            shutil.copyfile(os.path.join(root, original), real)
        t.plant("exact_copy", [original] + others, "exact copies in other folders, other names")
        if not original.startswith("Originals/untagged"):
            t.plant("same_recording", [original] + others, "exact copies are also one recording")

    # Same size and length, other bytes: a byte changed in the middle (the
    # first and last 4 KiB alike), one in the last 4 KiB, and tags of one
    # size that differ. None is a copy of the other.
    base = t.add("Sizes/base.mp3", "mp3", 1.8, "Size Twins", "Twin")
    # Larger than the 64 KiB read at a time, changed in its second piece.
    big = t.add("Sizes/big.mp3", "mp3", 8.0, "Size Twins", "Big")
    t.jobs = [j for j in t.jobs if j[0] in (base, big)]
    t.make()
    data = bytearray(open(os.path.join(root, big), "rb").read())
    assert len(data) > 100000, len(data)
    data[100000] ^= 0x01
    with open(os.path.join(root, "Sizes/big changed.mp3"), "wb") as out:
        out.write(data)
    shutil.copyfile(os.path.join(root, big), os.path.join(root, "Sizes/big copy.mp3"))
    t.plant("same_recording", ["Sizes/big.mp3", "Sizes/big copy.mp3", "Sizes/big changed.mp3"],
            "one recording of 8 s, one size and length")
    t.plant("exact_copy", ["Sizes/big.mp3", "Sizes/big copy.mp3"], "a copy of 8 s beside one changed past 64 KiB")
    data = bytearray(open(os.path.join(root, base), "rb").read())
    assert len(data) > 3 * 8192, len(data)
    middle = bytearray(data)
    middle[len(data) // 2] ^= 0x01
    tail = bytearray(data)
    tail[len(data) - 1000] ^= 0x01
    for rel, content in (("Sizes/middle byte.mp3", middle), ("Sizes/tail byte.mp3", tail)):
        with open(os.path.join(root, rel), "wb") as out:
            out.write(content)
    shutil.copyfile(os.path.join(root, base), os.path.join(root, "Sizes/base copy.mp3"))
    t.plant("same_recording", ["Sizes/base.mp3", "Sizes/base copy.mp3", "Sizes/middle byte.mp3", "Sizes/tail byte.mp3"],
            "one recording, one size and length, two of them the same bytes")
    t.plant("exact_copy", ["Sizes/base.mp3", "Sizes/base copy.mp3"], "a copy beside files of its size that differ")
    for rel, artist in (("Sizes/tags a.mp3", "Size Tags A"), ("Sizes/tags b.mp3", "Size Tags B")):
        shutil.copyfile(os.path.join(root, base), os.path.join(root, rel))
        tag(os.path.join(root, rel), artist, "Twin")
    apart("same size and length, tags differ", "Sizes/tags a.mp3", "Sizes/tags b.mp3")
    for a, b in (("Sizes/middle byte.mp3", "Sizes/tail byte.mp3"), ("Sizes/base.mp3", "Sizes/middle byte.mp3"),
                 ("Sizes/big.mp3", "Sizes/big changed.mp3")):
        apart("same size and length, a byte differs", a, b)

    # The planned gaps hold as the files are.
    for group in t.truth:
        lengths = [length_of(on_disk(root, f)) for f in group["files"]]
        if group["kind"] == "same_recording":
            assert max(lengths) - min(lengths) < 1.8, (group, lengths)
        else:
            sizes = {os.path.getsize(on_disk(root, f)) for f in group["files"]}
            assert len(sizes) == 1, group
    for pair in t.lookalikes:
        if pair["why"].startswith("a live") or pair["why"].startswith("3 s"):
            a, b = (length_of(os.path.join(root, f)) for f in pair["files"])
            assert abs(a - b) > 2.5, (pair, a, b)
        if pair["why"].startswith("same size"):
            a, b = (os.path.join(root, f) for f in pair["files"])
            assert length_of(a) == length_of(b), pair
            assert os.path.getsize(a) == os.path.getsize(b), pair
            assert open(a, "rb").read() != open(b, "rb").read(), pair

    count = sum(len(files) for _, _, files in os.walk(root))
    with open(truth_path, "w", encoding="utf-8") as out:
        json.dump({"files": count, "groups": t.truth, "lookalikes": t.lookalikes}, out, ensure_ascii=False, indent=1)
    print(f"{count} files, {len(t.truth)} groups planted, {len(t.lookalikes)} look-alikes")


if __name__ == "__main__":
    main()
