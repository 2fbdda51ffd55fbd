#!/usr/bin/env python3
"""Generate Marrowick's bundled assets (button images, splash, icon, sounds, room names).

Run from the repository root:

    python3 tools/make_data.py [path/to/game-rooms.json]

Everything is written into data/. The room list defaults to
../shared/game-rooms.json relative to the repository root. Only the Python
standard library is used and the output is byte-for-byte identical every run.
"""

import io
import json
import math
import os
import struct
import sys
import wave
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "data")

BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)
ORANGE = (255, 160, 32, 255)
RED = (255, 0, 0, 255)
DARK_RED = (176, 0, 0, 255)
PINK = (255, 200, 200, 255)
CLEAR = (0, 0, 0, 0)

# ---------------------------------------------------------------------------
# Pixel font: 7 rows high, mostly 5 columns wide ('X' = ink).
# ---------------------------------------------------------------------------
FONT = {
    "A": [".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "C": [".XXXX", "X....", "X....", "X....", "X....", "X....", ".XXXX"],
    "D": ["XXXX.", "X...X", "X...X", "X...X", "X...X", "X...X", "XXXX."],
    "E": ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"],
    "G": [".XXXX", "X....", "X....", "X..XX", "X...X", "X...X", ".XXXX"],
    "H": ["X...X", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "I": ["XXX", ".X.", ".X.", ".X.", ".X.", ".X.", "XXX"],
    "K": ["X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"],
    "L": ["X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"],
    "M": ["X...X", "XX.XX", "X.X.X", "X.X.X", "X...X", "X...X", "X...X"],
    "N": ["X...X", "X...X", "XX..X", "X.X.X", "X..XX", "X...X", "X...X"],
    "O": [".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
    "P": ["XXXX.", "X...X", "X...X", "XXXX.", "X....", "X....", "X...."],
    "R": ["XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"],
    "S": [".XXXX", "X....", "X....", ".XXX.", "....X", "....X", "XXXX."],
    "T": ["XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."],
    "U": ["X...X", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
    "V": ["X...X", "X...X", "X...X", "X...X", "X...X", ".X.X.", "..X.."],
    "W": ["X...X", "X...X", "X...X", "X.X.X", "X.X.X", "X.X.X", ".X.X."],
    "X": ["X...X", "X...X", ".X.X.", "..X..", ".X.X.", "X...X", "X...X"],
    "Y": ["X...X", "X...X", ".X.X.", "..X..", "..X..", "..X..", "..X.."],
    ".": [".", ".", ".", ".", ".", ".", "X"],
    " ": ["...", "...", "...", "...", "...", "...", "..."],
}
GLYPH_ROWS = 7

# Soul-style heart, 14 x 12. 'X' = red, 'd' = shade, 'h' = highlight.
HEART = [
    "..XXX....XXX..",
    ".XhXXX..XXXXX.",
    "XhXXXXXXXXXXXX",
    "XhXXXXXXXXXXXd",
    "XXXXXXXXXXXXXd",
    "XXXXXXXXXXXXXd",
    ".XXXXXXXXXXXd.",
    "..XXXXXXXXXd..",
    "...XXXXXXXd...",
    "....XXXXXd....",
    ".....XXXd.....",
    "......Xd......",
]
HEART_COLOURS = {"X": RED, "d": DARK_RED, "h": PINK}


# ---------------------------------------------------------------------------
# Tiny raster canvas + PNG writer
# ---------------------------------------------------------------------------
class Canvas:
    def __init__(self, width, height, fill=BLACK):
        self.width = width
        self.height = height
        self.rows = [[fill] * width for _ in range(height)]

    def rect(self, x, y, w, h, colour):
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        for yy in range(y0, y1):
            row = self.rows[yy]
            for xx in range(x0, x1):
                row[xx] = colour

    def frame(self, x, y, w, h, thickness, colour):
        self.rect(x, y, w, thickness, colour)
        self.rect(x, y + h - thickness, w, thickness, colour)
        self.rect(x, y, thickness, h, colour)
        self.rect(x + w - thickness, y, thickness, h, colour)

    def bitmap(self, pattern, x, y, sx, sy, colours):
        for gy, line in enumerate(pattern):
            for gx, ch in enumerate(line):
                if ch in colours:
                    self.rect(x + gx * sx, y + gy * sy, sx, sy, colours[ch])

    def reduced(self, k):
        """Each k x k block averaged into one pixel, as a smooth downscale does."""
        out = Canvas(self.width // k, self.height // k)
        n = k * k
        for y in range(out.height):
            block_rows = self.rows[y * k:(y + 1) * k]
            for x in range(out.width):
                block = [px for row in block_rows for px in row[x * k:(x + 1) * k]]
                out.rows[y][x] = tuple(sum(px[i] for px in block) // n for i in range(4))
        return out

    def png_bytes(self):
        colours = {}
        for row in self.rows:
            for px in row:
                colours.setdefault(px, len(colours))
        if len(colours) > 256:
            raw = bytearray()
            for row in self.rows:
                raw.append(0)  # filter: none
                for px in row:
                    raw.extend(px)
            return encode_png(self.width, self.height, 6, 8, bytes(raw))
        # Few colours, as all our pixel art has: a palette picture, packed as
        # tight as the count allows, is a fraction of the bytes to inflate.
        depth = next(d for d in (1, 2, 4, 8) if len(colours) <= 1 << d)
        per_byte = 8 // depth
        raw = bytearray()
        for row in self.rows:
            raw.append(0)  # filter: none
            for x in range(0, self.width, per_byte):
                byte = 0
                for i, px in enumerate(row[x:x + per_byte]):
                    byte |= colours[px] << (8 - depth * (i + 1))
                raw.append(byte)
        palette = b"".join(bytes(px[:3]) for px in colours)
        alpha = bytes(px[3] for px in colours)
        while alpha and alpha[-1] == 255:
            alpha = alpha[:-1]
        return encode_png(self.width, self.height, 3, depth, bytes(raw), palette, alpha)


def encode_png(width, height, colour_type, depth, raw, palette=b"", alpha=b""):
    def chunk(tag, payload):
        body = tag + payload
        return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    extra = (chunk(b"PLTE", palette) if palette else b"") + (chunk(b"tRNS", alpha) if alpha else b"")
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def text_units(text):
    """Width of a string in font cells, one blank cell between glyphs."""
    return sum(len(FONT[c][0]) for c in text) + max(0, len(text) - 1)


def draw_text(canvas, text, cx, cy, sx, sy, colour, snap=1):
    """Draw text centred on (cx, cy); top-left corner snapped to a multiple of `snap`."""
    w = text_units(text) * sx
    h = GLYPH_ROWS * sy
    x = (cx - w // 2) // snap * snap
    y = (cy - h // 2) // snap * snap
    for c in text:
        glyph = FONT[c]
        canvas.bitmap(glyph, x, y, sx, sy, {"X": colour})
        x += (len(glyph[0]) + 1) * sx
    return w, h


def write(name, data):
    path = os.path.join(DATA, name)
    with open(path, "wb") as f:
        f.write(data)
    print(f"  {name:24s} {len(data):8d} bytes")


# ---------------------------------------------------------------------------
# Buttons: drawn at 4x the on-screen size, so one screen pixel = 4 px here,
# then written at the size they are shown, each pixel the average of its 4 x 4
# block: the launcher has no scaling left to do when it starts.
# ---------------------------------------------------------------------------
BUTTONS = [
    ("run_button_0.png", "RUN", WHITE, 240),
    ("save_button_0.png", "SAVE", WHITE, 240),
    ("new_button_0.png", "NEW", WHITE, 240),
    ("delete_button_0.png", "DELETE", WHITE, 240),
    ("erase_button_0.png", "ERASE", WHITE, 240),
    ("rename_button_0.png", "RENAME", WHITE, 240),
    ("kill_button_0.png", "KILL", ORANGE, 240),
    ("history_button_0.png", "HISTORY", WHITE, 240),
    ("export_button_0.png", "EXPORT", WHITE, 240),
    ("import_button_0.png", "IMPORT", WHITE, 240),
    ("download_button_0.png", "INSTALL", WHITE, 300),
]
BUTTON_H = 100
BORDER = 4            # one screen pixel
TEXT_SY = 10          # glyph cell height -> 70 px of 100 (2.5 screen px per cell)
TEXT_SX_MAX = 8


def make_button(text, colour, width):
    c = Canvas(width, BUTTON_H)
    c.frame(0, 0, width, BUTTON_H, BORDER, colour)
    inner = width - 2 * BORDER - 2 * 8  # keep two screen pixels clear of the frame
    sx = min(TEXT_SX_MAX, inner // text_units(text))
    # All 240-wide buttons share one letter width so they look like a set.
    if width == 240:
        sx = min(sx, 6)
    draw_text(c, text, width // 2, BUTTON_H // 2, sx, TEXT_SY, colour, snap=2)
    return c.reduced(4).png_bytes()


# ---------------------------------------------------------------------------
# Splash: 1600 x 800, shown by keeping every 4th pixel, so every block edge
# sits on a multiple of 4 and strokes are at least 8 px.
# ---------------------------------------------------------------------------
def make_loading():
    c = Canvas(1600, 800)
    # heart above the title
    hs = 12
    hw, hh = len(HEART[0]) * hs, len(HEART) * hs
    c.bitmap(HEART, (1600 - hw) // 2 // 4 * 4, 72, hs, hs, HEART_COLOURS)
    # title
    draw_text(c, "MARROWICK", 800, 400, 28, 32, WHITE, snap=4)
    # subtitle
    draw_text(c, "LOADING...", 800, 640, 12, 12, WHITE, snap=4)
    return c.png_bytes()


# ---------------------------------------------------------------------------
# Icon: PNG-compressed entries in a hand-written ICO container.
# ---------------------------------------------------------------------------
def make_icon_png(size):
    c = Canvas(size, size, CLEAR)
    if size >= 32:
        scale = size // 16
        ox, oy = scale * 1, scale * 2
    else:
        scale = 1
        ox, oy = 1, 2
    c.bitmap(HEART, ox, oy, scale, scale, HEART_COLOURS)
    return c.png_bytes()


def make_icon():
    sizes = [16, 32, 48, 256]
    images = [make_icon_png(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))  # ICONDIR: reserved, type=icon, count
    offset = 6 + 16 * len(sizes)
    for size, img in zip(sizes, images):
        dim = 0 if size >= 256 else size  # 0 means 256
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    return out + b"".join(images)


# ---------------------------------------------------------------------------
# Sounds: 16-bit mono 22050 Hz, synthesised from plain oscillators.
# ---------------------------------------------------------------------------
RATE = 22050
FADE = 0.004  # seconds of fade in/out on every note


def note_freq(semitones_from_a4):
    return 440.0 * 2.0 ** (semitones_from_a4 / 12.0)


def envelope(t, length, decay):
    fade = min(1.0, t / FADE, (length - t) / FADE)
    return max(0.0, fade) * math.exp(-decay * t)


def render_notes(notes, wavefn, total, decay):
    """notes: list of (start, length, freq, amp)."""
    out = [0.0] * int(total * RATE)
    for start, length, freq, amp in notes:
        phase = 0.0
        s0 = int(start * RATE)
        for i in range(int(length * RATE)):
            if s0 + i >= len(out):
                break
            t = i / RATE
            out[s0 + i] += amp * envelope(t, length, decay) * wavefn(phase)
            phase += freq / RATE
    return out


def chime(phase):
    p = 2 * math.pi * phase
    return 0.75 * math.sin(p) + 0.2 * math.sin(2 * p) + 0.05 * math.sin(3 * p)


def soft_square(phase):
    # rounded square: a few odd harmonics
    p = 2 * math.pi * phase
    return 0.8 * (math.sin(p) + math.sin(3 * p) / 3 + math.sin(5 * p) / 5)


def make_save_sound():
    e6, a6 = note_freq(19), note_freq(24)
    return render_notes([(0.0, 0.11, e6, 0.5), (0.09, 0.26, a6, 0.55)], chime, 0.35, 9.0)


def make_new_sound():
    length = 0.1
    out = []
    phase = 0.0
    for i in range(int(length * RATE)):
        t = i / RATE
        freq = 520.0 + 480.0 * (t / length)
        amp = 0.45 * envelope(t, length, 12.0)
        out.append(amp * math.sin(2 * math.pi * phase))
        phase += freq / RATE
    return out


def make_start_sound():
    c5, e5, g5, c6 = note_freq(3), note_freq(7), note_freq(10), note_freq(15)
    notes = [
        (0.00, 0.09, c5, 0.32),
        (0.08, 0.09, e5, 0.32),
        (0.16, 0.09, g5, 0.32),
        (0.24, 0.26, c6, 0.36),
    ]
    return render_notes(notes, soft_square, 0.5, 5.0)


def make_squeak_sound():
    length = 0.22
    out = []
    phase = 0.0
    for i in range(int(length * RATE)):
        t = i / RATE
        x = t / length
        # quick upward bend, then a droop, with a little wobble
        freq = 1500.0 + 1300.0 * math.sin(math.pi * min(1.0, x * 1.6)) ** 0.6 - 500.0 * x
        freq += 90.0 * math.sin(2 * math.pi * 28.0 * t)
        p = 2 * math.pi * phase
        sq = math.tanh(4.0 * math.sin(p))  # squared-off sine
        amp = 0.3 * max(0.0, min(1.0, t / FADE, (length - t) / 0.03))
        out.append(amp * sq)
        phase += freq / RATE
    return out


def wav_bytes(samples):
    frames = b"".join(struct.pack("<h", int(round(max(-1.0, min(1.0, s)) * 32767))) for s in samples)
    buf = io.BytesIO()
    with wave.open(buf, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)
    return buf.getvalue()


# ---------------------------------------------------------------------------
# Room names
# ---------------------------------------------------------------------------
def make_rooms(src):
    with open(src, encoding="utf-8") as f:
        rooms = json.load(f)
    ordered = {k: rooms[k] for k in sorted(rooms, key=int)}
    return (json.dumps(ordered, indent=2, ensure_ascii=False) + "\n").encode("utf-8")


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    rooms_src = argv[0] if argv else os.path.join(ROOT, "..", "shared", "game-rooms.json")
    os.makedirs(DATA, exist_ok=True)
    print(f"writing to {DATA}")
    for name, text, colour, width in BUTTONS:
        write(name, make_button(text, colour, width))
    write("loading.png", make_loading())
    write("icon.ico", make_icon())
    write("save.wav", wav_bytes(make_save_sound()))
    write("new.wav", wav_bytes(make_new_sound()))
    write("start.wav", wav_bytes(make_start_sound()))
    write("sqek.wav", wav_bytes(make_squeak_sound()))
    write("rooms.json", make_rooms(rooms_src))
    return 0


if __name__ == "__main__":
    sys.exit(main())
