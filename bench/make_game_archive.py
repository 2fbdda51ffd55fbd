#!/usr/bin/env python3
"""Writes a release archive shaped like a game's: about 147 MB once unpacked,
285 files under one top folder "v1.08", one of them a 94 MB data.win, every
member deflated.

The contents compress as a game's files do, neither zeros nor pure noise: a
large data file mixing text, tables and packed data; music already compressed
(noise to deflate); sprites and scripts in between. The same archive every run.

usage: make_game_archive.py ARCHIVE
"""
import os
import random
import sys
import zipfile

CHUNK = 16 << 10
rng = random.Random(14)


def noise(n):
    return rng.randbytes(n)


WORDS = (b"Frisk Sans Papyrus Toriel Undyne Alphys Asgore Flowey LOVE EXP SAVE "
         b"Snowdin Waterfall Hotland Ruins CORE determination * ( ) { } = ; if else "
         b"global.flag obj_mainchara spr_ room_ scr_ 0 1 2 3 4 5 6 7 8 9 10 255 "
         b"\\n \" , . ! ? return var argument0 instance_create draw_sprite").split()
TEXT = b" ".join(rng.choices(WORDS, k=600_000)) + b"\n"

# Bytes most often small, as in tables and packed numbers: about 5 bits each.
SKEW_TABLE = bytes(min(255, int((i / 256) ** 3 * 64)) for i in range(256))
SKEW = noise(8 << 20).translate(SKEW_TABLE)


def piece(kind):
    if kind == "text":
        at = rng.randrange(len(TEXT) - CHUNK)
        return TEXT[at:at + CHUNK]
    if kind == "table":
        at = rng.randrange(len(SKEW) - CHUNK)
        return SKEW[at:at + CHUNK]
    return noise(CHUNK)


def content(size, mix):
    kinds, weights = zip(*mix.items())
    out = bytearray()
    while len(out) < size:
        out += piece(rng.choices(kinds, weights)[0])
    return bytes(out[:size])


def members():
    yield "v1.08/data.win", content(94 << 20, {"text": 4, "table": 5, "noise": 1})
    yield "v1.08/UNDERTALE.exe", content(5 << 20, {"text": 1, "table": 6, "noise": 1})
    for i in range(40):
        yield f"v1.08/mus/mus_{i:03}.ogg", noise(rng.randrange(100 << 10, 700 << 10))
    for i in range(150):
        yield f"v1.08/sprites/spr_{i:03}.png", content(rng.randrange(30 << 10, 215 << 10),
                                                       {"table": 4, "noise": 1})
    for i in range(90):
        yield f"v1.08/lang/text_{i:02}.json", content(rng.randrange(20 << 10, 200 << 10),
                                                      {"text": 1})
    for name in ("D3DX9_43.dll", "steam_api.dll", "options.ini"):
        yield "v1.08/" + name, content(rng.randrange(10 << 10, 2 << 20),
                                       {"text": 1, "table": 3, "noise": 1})


def main():
    archive = sys.argv[1]
    with zipfile.ZipFile(archive + ".part", "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for folder in ("v1.08/", "v1.08/mus/", "v1.08/sprites/", "v1.08/lang/"):
            info = zipfile.ZipInfo(folder, (2015, 9, 15, 0, 0, 0))
            info.external_attr = (0o40755 << 16) | 0x10
            z.writestr(info, b"")
        for name, data in members():
            info = zipfile.ZipInfo(name, (2015, 9, 15, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            executable = name.endswith((".exe", ".dll"))
            info.external_attr = (0o100755 if executable else 0o100644) << 16
            z.writestr(info, data)
    os.replace(archive + ".part", archive)


if __name__ == "__main__":
    main()
