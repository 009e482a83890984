#!/usr/bin/python3
"""Makes a folder of small odd audio files, one or a few per kind of fault
that real collections hold, for bench/compare_readers.py: ID3v2 tags with a
bad frame, UTF-16 without a byte-order mark, stacked ID3v2 tags, an APEv2
tag in an MP3, ID3v1 and ID3v2 texts in an 8-bit code page, a track of
"3/12a", MP3 without a Xing header whose frames vary, cut MP3/FLAC/Ogg/MP4
files, an MP4 whose mdhd has no duration, AC-3 and Opus in MP4, ALAC, WAV
and AIFF written to a pipe, an Ogg of two streams, a FLAC whose picture is
damaged. Every file is a few seconds of a tone or noise at a low rate (the
folder is about 1 MB); nothing is kept in the repository but this script.
Needs (Debian): apt-get install ffmpeg python3-mutagen
Usage: bench/make_odd_files.py FOLDER
"""
import os
import struct
import subprocess
import sys
import tempfile

import mutagen.apev2
import mutagen.flac


def ff(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", *args], check=True)


def tone(seconds, rate=22050, channels=1):
    return ["-f", "lavfi", "-i", f"sine=frequency=440:beep_factor=4:sample_rate={rate}:duration={seconds}",
            "-ac", str(channels)]


def noise(seconds, rate=22050, channels=1):
    # Music-like for an encoder: a swelling noise over a tone, so that a VBR
    # encoder's frames vary.
    return ["-f", "lavfi", "-i",
            f"aevalsrc='(0.6*sin(440*2*PI*t)+random(0)*0.8*(1+sin(t*1.3)))/2':s={rate}:d={seconds}",
            "-ac", str(channels)]


PLAIN = ["-map_metadata", "-1", "-fflags", "+bitexact"]


def synchsafe(size):
    return bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])


def frame23(fid, body):
    return fid + struct.pack(">I", len(body)) + b"\0\0" + body


def text23(fid, value, encoding=3):
    if encoding == 3:
        return frame23(fid, b"\3" + value.encode("utf-8"))
    if encoding == 0:
        return frame23(fid, b"\0" + value)
    return frame23(fid, b"\1" + value)


def id3v23(frames, padding=64):
    body = frames + b"\0" * padding
    return b"ID3\3\0\0" + synchsafe(len(body)) + body


def common_frames():
    return (text23(b"TIT2", "Title") + text23(b"TPE1", "Artist") + text23(b"TALB", "Album")
            + text23(b"TRCK", "3/12") + text23(b"TCON", "Rock") + text23(b"TYER", "2001"))


def id3v1(title, artist=b"", album=b"", year=b"2001", track=3, genre=17):
    def pad(value, n):
        return value[:n] + b"\0" * (n - len(value[:n]))
    return b"TAG" + pad(title, 30) + pad(artist, 30) + pad(album, 30) + pad(year, 4) + pad(b"", 28) \
        + b"\0" + bytes([track, genre])


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def read(path):
    with open(path, "rb") as source:
        return source.read()


def cut(source, path, share):
    data = read(source)
    write(path, data[:int(len(data) * share)])


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp()

    def at(name):
        return os.path.join(out, name)

    # A plain CBR stream without tags, the body of the tag cases.
    mp3 = os.path.join(work, "plain.mp3")
    ff(*tone(2.0), *PLAIN, "-c:a", "libmp3lame", "-b:a", "32k", "-id3v2_version", "0", "-write_id3v1", "0", mp3)
    audio = read(mp3)

    # 1. One bad frame before the good ones: size 0, a name that is no
    # frame ID, an empty MCDI.
    write(at("id3-tenc-size0.mp3"), id3v23(b"TENC" + b"\0" * 6 + common_frames()) + audio)
    write(at("id3-frame-named-date.mp3"), id3v23(frame23(b"Date", b"\0" + b"2001") + common_frames()) + audio)
    write(at("id3-empty-mcdi.mp3"), id3v23(frame23(b"MCDI", b"") + common_frames()) + audio)
    # 2. UTF-16 without a byte-order mark (little-endian, as the taggers
    # that write it mean).
    write(at("id3-utf16-nobom.mp3"), id3v23(
        text23(b"TIT2", "Título".encode("utf-16-le") + b"\0\0", 1)
        + text23(b"TPE1", "Ария".encode("utf-16-le") + b"\0\0", 1) + text23(b"TALB", "Album")) + audio)
    # 3. Two tags one after the other.
    write(at("id3-stacked.mp3"), id3v23(text23(b"TIT2", "First tag"), 32)
          + id3v23(text23(b"TPE1", "Second tag") + text23(b"TALB", "Album"), 32) + audio)
    # 6. APEv2 after the audio, before an ID3v1 trailer.
    ape = at("ape-in-mp3.mp3")
    write(ape, audio)
    tag = mutagen.apev2.APEv2()
    tag.update({"Title": "APE title", "Artist": "APE artist", "Album": "APE album", "Track": "5/9",
                "Genre": "Jazz", "Year": "1999"})
    tag.save(ape)
    write(ape, read(ape) + id3v1(b"v1 title"))
    # 14. 8-bit code pages: a Windows-1251 ID3v2 text said to be ISO-8859-1,
    # and ID3v1 texts in Windows-1251 and in Latin-1.
    write(at("id3v2-cp1251-as-latin1.mp3"), id3v23(
        text23(b"TIT2", "Ария".encode("cp1251"), 0) + text23(b"TPE1", "Кипелов".encode("cp1251"), 0)) + audio)
    write(at("id3v1-cp1251.mp3"), audio + id3v1("Штиль".encode("cp1251"), "Ария".encode("cp1251")))
    write(at("id3v1-latin1.mp3"), audio + id3v1("Café".encode("latin1"), "Björk".encode("latin1")))
    # 11. A track number with a letter after its total.
    write(at("trck-3-12a.mp3"), id3v23(text23(b"TIT2", "Track") + text23(b"TRCK", "3/12a")) + audio)

    # 9. MP3 without a Xing header whose frames vary in bitrate.
    ff(*noise(8.0), *PLAIN, "-c:a", "libmp3lame", "-q:a", "3", "-write_xing", "0", "-id3v2_version", "0",
       "-write_id3v1", "0", at("vbr-noxing.mp3"))
    # Two CBR halves of different rates, no header.
    low, high = os.path.join(work, "low.mp3"), os.path.join(work, "high.mp3")
    ff(*tone(3.0), *PLAIN, "-c:a", "libmp3lame", "-b:a", "24k", "-write_xing", "0", "-id3v2_version", "0",
       "-write_id3v1", "0", low)
    ff(*tone(3.0), *PLAIN, "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0",
       "-write_id3v1", "0", high)
    write(at("vbr-noxing-halves.mp3"), read(low) + read(high))

    # 12. Cut files: 40 % of an MP3 with a Xing header, a FLAC, an MP4 with
    # moov first; an Ogg cut inside its last page.
    vbr = os.path.join(work, "vbr.mp3")
    ff(*noise(5.0), *PLAIN, "-c:a", "libmp3lame", "-q:a", "5", "-id3v2_version", "0", "-write_id3v1", "0", vbr)
    cut(vbr, at("cut-xing.mp3"), 0.4)
    flac = os.path.join(work, "tone.flac")
    ff(*tone(3.0, 8000), *PLAIN, "-c:a", "flac", flac)
    cut(flac, at("cut.flac"), 0.7)
    m4a = os.path.join(work, "start.m4a")
    ff(*noise(4.0), *PLAIN, "-c:a", "aac", "-b:a", "48k", "-movflags", "+faststart", m4a)
    cut(m4a, at("cut.m4a"), 0.4)
    ogg = os.path.join(work, "tone.ogg")
    ff(*noise(3.0), *PLAIN, "-c:a", "libvorbis", "-q:a", "2", ogg)
    data = read(ogg)
    write(at("cut-last-page.ogg"), data[:len(data) - 300])

    # 4. MP4 of other codecs, and an mdhd without a duration.
    ff(*tone(2.0, 48000, 2), *PLAIN, "-c:a", "ac3", "-b:a", "96k", "-f", "mp4", at("ac3.m4a"))
    ff(*tone(2.0, 48000, 2), *PLAIN, "-c:a", "libopus", "-b:a", "32k", "-strict", "-2", "-f", "mp4", at("opus.m4a"))
    data = bytearray(read(m4a))
    mdhd = data.find(b"mdhd")
    # After the version and flags: two times, the time scale, the duration
    # (32-bit fields in version 0, 64-bit times in version 1).
    wide = data[mdhd + 4] == 1
    field = mdhd + 8 + (20 if wide else 12)
    data[field:field + (8 if wide else 4)] = b"\0" * (8 if wide else 4)
    write(at("mdhd-zero.m4a"), bytes(data))
    # 10. Apple Lossless of noise, whose average is well under the PCM rate.
    ff(*noise(2.0, 44100, 2), *PLAIN, "-c:a", "alac", at("alac.m4a"))

    # 5. WAV and AIFF written to a pipe: their sizes are left unknown.
    for kind, codec in (("wav", "pcm_s16le"), ("aiff", "pcm_s16be")):
        piped = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", *tone(1.0, 8000),
                                *PLAIN, "-c:a", codec, "-f", kind, "-"], stdout=subprocess.PIPE, check=True)
        write(at(f"pipe.{kind}"), piped.stdout)

    # 7. An Ogg of two Vorbis streams, the second with the tag.
    ff(*tone(2.0, 8000), *tone(3.0, 11025), "-map", "0", "-map", "1", "-map_metadata", "-1",
       "-metadata:s:a:1", "title=Second stream", "-c:a", "libvorbis", "-q:a", "0", at("two-streams.ogg"))

    # 8. A FLAC whose picture block says its MIME type is longer than the
    # block.
    damaged = at("flac-bad-picture.flac")
    write(damaged, read(flac))
    tagged = mutagen.flac.FLAC(damaged)
    tagged["TITLE"] = "Bad picture"
    picture = mutagen.flac.Picture()
    picture.type, picture.mime, picture.data = 3, "image/jpeg", b"\xff\xd8" + b"\0" * 2000
    tagged.add_picture(picture)
    tagged.save()
    data = bytearray(read(damaged))
    at_mime = data.find(b"image/jpeg") - 4
    data[at_mime:at_mime + 4] = struct.pack(">I", 0x00FFFF00)
    write(damaged, bytes(data))
    # A track number with a letter, in a Vorbis comment.
    letter = at("trck-3-12a.flac")
    write(letter, read(flac))
    tagged = mutagen.flac.FLAC(letter)
    tagged["TITLE"], tagged["TRACKNUMBER"] = "Track", "3/12a"
    tagged.save()

    for name in os.listdir(work):
        os.remove(os.path.join(work, name))
    os.rmdir(work)


if __name__ == "__main__":
    main()
