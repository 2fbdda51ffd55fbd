#!/usr/bin/env python3
"""Write the desktop icons of dist/icons/ from data/icon.ico.

Run from the repository root:

    python3 tools/make_icons.py

Each PNG entry of the icon (16, 32, 48 and 256 pixels) becomes
dist/icons/<size>x<size>.png, installed into the hicolor icon theme as
marrowick.png. Only the standard library is used; rerun after make_data.py
changes the icon, and commit the files.
"""

import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def icon_entries(ico):
    reserved, kind, count = struct.unpack_from("<HHH", ico, 0)
    if reserved != 0 or kind != 1:
        raise ValueError("not an icon file")
    for i in range(count):
        width, _height, _colours, _, _planes, _bits, size, offset = struct.unpack_from(
            "<BBBBHHII", ico, 6 + 16 * i)
        image = ico[offset:offset + size]
        if not image.startswith(PNG_SIGNATURE):
            raise ValueError(f"entry {i} is not a PNG")
        # The PNG's own header holds the true width (0 in the directory means 256).
        real_width = struct.unpack_from(">I", image, 16)[0]
        yield real_width or width, image


def main():
    with open(os.path.join(ROOT, "data", "icon.ico"), "rb") as f:
        ico = f.read()
    out = os.path.join(ROOT, "dist", "icons")
    os.makedirs(out, exist_ok=True)
    for size, image in icon_entries(ico):
        path = os.path.join(out, f"{size}x{size}.png")
        with open(path, "wb") as f:
            f.write(image)
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
