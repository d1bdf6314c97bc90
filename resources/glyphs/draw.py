#!/usr/bin/env python3
"""Draws the toolbar's button glyphs and the application icon as 32 x 32 pixel art.

Writes camera.xpm, plasma.xpm, floppy.xpm and door.xpm next to this script and
../icons/morvane.xpm: the camera again, with its background transparent, since a
window manager or a menu draws an icon as it is and knows nothing of keyed
backgrounds. The output depends on nothing but this
file, so running it twice gives the same bytes.

The toolbar treats a glyph's bottom-left pixel as its background colour and does
not draw it; its disabled look shows only the pure-black pixels. So every
picture keeps the bottom-left corner free, never uses the background colour
inside the picture, and is outlined in pure black.
"""

import math
import os

SIZE = 32

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
MAGENTA = (255, 0, 255)
CYAN = (0, 255, 255)
SILVER = (192, 192, 192)
GREY = (128, 128, 128)
DARK_GREY = (64, 64, 64)
NAVY = (0, 0, 128)
RED = (255, 0, 0)
DARK_RED = (128, 0, 0)
YELLOW = (255, 255, 0)
GREEN = (0, 255, 0)
TEAL = (0, 128, 128)


class Canvas:
    def __init__(self, background):
        self.background = background
        self.pixels = [[background] * SIZE for _ in range(SIZE)]

    def put(self, x, y, colour):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            self.pixels[y][x] = colour

    def paint(self, mask, colour):
        for x, y in mask:
            self.put(x, y, colour)

    def colours(self):
        seen = []
        for row in self.pixels:
            for c in row:
                if c not in seen:
                    seen.append(c)
        return seen


# Shapes are sets of (x, y) pixels; a pixel belongs to a shape when its centre does.


def rect(x0, y0, x1, y1):
    """Inclusive corners."""
    return {(x, y) for y in range(y0, y1 + 1) for x in range(x0, x1 + 1)}


def disc(cx, cy, r):
    return {
        (x, y)
        for y in range(SIZE)
        for x in range(SIZE)
        if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r
    }


def polygon(points):
    """Even-odd fill of a polygon given by its vertices in pixel-edge coordinates."""
    inside = set()
    n = len(points)
    for y in range(SIZE):
        py = y + 0.5
        crossings = []
        for i in range(n):
            (x0, y0), (x1, y1) = points[i], points[(i + 1) % n]
            if (y0 <= py < y1) or (y1 <= py < y0):
                crossings.append(x0 + (py - y0) * (x1 - x0) / (y1 - y0))
        crossings.sort()
        for a, b in zip(crossings[::2], crossings[1::2]):
            for x in range(SIZE):
                if a <= x + 0.5 < b:
                    inside.add((x, y))
    return inside


def line(x0, y0, x1, y1):
    """Bresenham's line between pixel coordinates, both ends included."""
    pixels = set()
    dx, dy = abs(x1 - x0), -abs(y1 - y0)
    sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
    err = dx + dy
    while True:
        pixels.add((x0, y0))
        if (x0, y0) == (x1, y1):
            return pixels
        e2 = 2 * err
        if e2 >= dy:
            err += dy
            x0 += sx
        if e2 <= dx:
            err += dx
            y0 += sy


def polyline(points):
    pixels = set()
    for a, b in zip(points, points[1:]):
        pixels |= line(*a, *b)
    return pixels


def border(shape):
    """The pixels of a shape that touch the outside along an edge."""
    return {
        (x, y)
        for x, y in shape
        if any(n not in shape for n in ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)))
    }


def outlined(canvas, shape, fill, edge=BLACK):
    canvas.paint(shape, fill)
    canvas.paint(border(shape), edge)


def draw_camera():
    c = Canvas(MAGENTA)
    metal = (160, 160, 160)
    light_metal = (224, 224, 224)
    body_light = (48, 48, 48)
    glass = (0, 0, 96)
    glass_light = (64, 96, 200)

    # Flash unit: a head with a pale reflector window, on a stalk into the body's top.
    outlined(c, rect(13, 6, 18, 11), GREY)
    c.paint(rect(14, 7, 14, 10), metal)
    outlined(c, rect(8, 1, 23, 7), DARK_GREY)
    c.paint(rect(10, 3, 21, 5), light_metal)
    c.paint(rect(10, 3, 21, 3), WHITE)
    c.paint(rect(10, 5, 21, 5), metal)

    # Body: black with a faint sheen along its top; the shutter release on the right.
    outlined(c, rect(24, 9, 27, 11), metal)
    body = rect(1, 11, 30, 28) - {(1, 11), (30, 11), (1, 28), (30, 28)}
    outlined(c, body, BLACK)
    c.paint(rect(3, 12, 28, 12), body_light)
    c.paint(rect(2, 13, 2, 26), body_light)

    # Lens: grey rim, black barrel, dark glass with a reflection.
    cx, cy = 16, 20
    c.paint(disc(cx, cy, 8), BLACK)
    c.paint(disc(cx, cy, 7), GREY)
    c.paint({(x, y) for x, y in disc(cx, cy, 7) if x + y < cx + cy - 3}, metal)
    c.paint({(x, y) for x, y in disc(cx, cy, 7) if x + y < cx + cy - 8}, light_metal)
    c.paint(disc(cx, cy, 5), BLACK)
    c.paint(disc(cx, cy, 4), glass)
    c.paint({(13, 17), (14, 17), (13, 18)}, glass_light)
    c.put(14, 18, WHITE)

    # Self-timer lamp.
    c.paint(rect(26, 15, 27, 16), RED)
    c.put(26, 15, (255, 160, 160))
    return c


def draw_plasma():
    c = Canvas(CYAN)
    cx, cy = 16, 13

    # Stand under the globe.
    outlined(c, polygon([(11, 23), (21, 23), (22, 27), (10, 27)]), DARK_GREY)
    outlined(c, polygon([(6, 26), (26, 26), (27, 31), (5, 31)]), DARK_GREY)
    c.paint(rect(7, 27, 24, 27), GREY)

    # The dark-blue rim sits inside a black edge, which is all a disabled button shows of it.
    outlined(c, disc(cx, cy, 13.2), NAVY)
    globe = disc(cx, cy, 12.2) - border(disc(cx, cy, 13.2))
    c.paint(globe, GREY)
    c.paint(border(globe), NAVY)
    # A pale reflection on the glass, upper left.
    for x, y in globe:
        d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
        a = math.degrees(math.atan2(y + 0.5 - cy, x + 0.5 - cx))
        if 9 <= d <= 10.6 and -160 <= a <= -110:
            c.put(x, y, SILVER)

    # Filaments: each branch starts on the sphere or on another branch and runs past the rim;
    # painting only inside the glass stops it at the rim.
    filaments = [
        (YELLOW, [(15, 9), (14, 6), (15, 4), (14, 0)]),
        (YELLOW, [(14, 6), (11, 4), (9, 1)]),
        (YELLOW, [(15, 4), (19, 0)]),
        (YELLOW, [(13, 16), (11, 18), (11, 20), (7, 23)]),
        (YELLOW, [(11, 20), (12, 26)]),
        (WHITE, [(19, 12), (22, 13), (24, 11), (29, 12)]),
        (WHITE, [(24, 11), (27, 5)]),
        (WHITE, [(22, 13), (28, 20)]),
        (WHITE, [(12, 13), (9, 12), (7, 9), (4, 7)]),
        (WHITE, [(9, 12), (3, 15)]),
        (GREEN, [(17, 16), (19, 19), (18, 22), (21, 26)]),
        (GREEN, [(19, 19), (26, 24)]),
        (GREEN, [(18, 10), (20, 7), (23, 6), (25, 1)]),
        (GREEN, [(20, 7), (20, 0)]),
    ]
    for colour, points in filaments:
        c.paint(polyline(points) & globe - border(globe), colour)

    # The red sphere in the middle, shaded towards the lower right.
    sphere = disc(cx, cy, 3.6)
    c.paint(sphere, RED)
    c.paint({(x, y) for x, y in sphere if x + y > cx + cy + 1}, DARK_RED)
    c.paint(border(sphere), BLACK)
    c.put(14, 11, WHITE)
    return c


def draw_floppy():
    c = Canvas(MAGENTA)
    light = SILVER

    # Shadow cast to the left and down.
    c.paint(rect(2, 3, 2, 30), GREY)
    c.paint(rect(2, 30, 28, 30), GREY)

    # The disk, with its write-protect notch cut out of the top left.
    disk = rect(3, 1, 29, 29) - rect(5, 1, 6, 3) - {(29, 1)}
    outlined(c, disk, NAVY)

    # Label: a yellow strip on top, ruled lines below.
    outlined(c, rect(8, 1, 24, 15), WHITE)
    c.paint(rect(9, 2, 23, 4), YELLOW)
    c.paint(rect(8, 5, 24, 5), BLACK)
    for y in (8, 11):
        c.paint(rect(10, y, 22, y), light)

    # Metal shutter with its window onto the disk.
    outlined(c, rect(9, 19, 23, 29), light)
    c.paint(rect(10, 20, 22, 20), WHITE)
    c.paint(rect(10, 28, 22, 28), GREY)
    outlined(c, rect(17, 21, 20, 27), NAVY)
    c.paint(rect(11, 22, 13, 26), GREY)
    return c


def draw_door():
    c = Canvas(SILVER)
    floor_light = (160, 160, 160)
    wall = (224, 224, 224)

    # Chequered floor in front of the doorway, narrowing towards the back.
    floor = polygon([(8, 24), (24, 24), (31, 31), (2, 31)])
    floor = {(x, y) for x, y in floor if y <= 30}
    for x, y in floor:
        c.put(x, y, GREY if (x // 3 + y // 2) % 2 else floor_light)
    c.paint(border(floor), BLACK)

    # The doorway: a grey frame around the dark opening.
    outlined(c, rect(9, 1, 23, 24), GREY)
    c.paint(rect(10, 2, 22, 2), wall)
    c.paint(rect(10, 2, 10, 23), wall)
    outlined(c, rect(12, 4, 21, 24), BLACK)

    # The door, hinged on the right jamb and swung towards us, so its free edge looks taller.
    door = polygon([(22, 4), (30, 1), (30, 30), (22, 25)])
    outlined(c, door, TEAL)
    c.paint({(x, y) for x, y in door if x == 23 and 5 < y < 24}, (0, 80, 80))
    c.paint(rect(27, 14, 28, 15), YELLOW)

    # The arrow, from the left into the doorway.
    arrow = polygon([(1, 11), (9, 11), (9, 7), (17, 14), (9, 21), (9, 17), (1, 17)])
    outlined(c, arrow, CYAN)
    c.paint(rect(2, 12, 9, 12), WHITE)
    return c


KEYS = ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+@$%&*=-;:>,<'/"


def to_xpm(canvas, name, transparent=False):
    """With transparent set, the background is written as XPM's "None", not as a colour."""
    colours = canvas.colours()
    # The background first, so it has the same key in every file.
    colours.remove(canvas.background)
    colours.insert(0, canvas.background)
    if len(colours) > len(KEYS):
        raise ValueError(f"{name}: {len(colours)} colours is too many")
    key = {colour: KEYS[i] for i, colour in enumerate(colours)}
    lines = ["/* XPM */", f"static const char* const {name}_xpm[] = {{"]
    lines.append(f'"{SIZE} {SIZE} {len(colours)} 1",')
    for colour in colours:
        if transparent and colour == canvas.background:
            lines.append(f'"{key[colour]} c None",')
        else:
            lines.append('"{} c #{:02X}{:02X}{:02X}",'.format(key[colour], *colour))
    rows = ['"' + "".join(key[c] for c in row) + '"' for row in canvas.pixels]
    lines.append(",\n".join(rows))
    lines.append("};")
    return "\n".join(lines) + "\n"


def check(canvas, name, limit):
    assert canvas.pixels[SIZE - 1][0] == canvas.background, f"{name}: corner is not background"
    assert any(BLACK in row for row in canvas.pixels), f"{name}: no black outline"
    count = len(canvas.colours())
    assert count <= limit, f"{name}: {count} colours, at most {limit}"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    camera = draw_camera()
    outputs = [
        (camera, "camera", 256, False, os.path.join(here, "camera.xpm")),
        (draw_plasma(), "plasma", 16, False, os.path.join(here, "plasma.xpm")),
        (draw_floppy(), "floppy", 16, False, os.path.join(here, "floppy.xpm")),
        (draw_door(), "door", 16, False, os.path.join(here, "door.xpm")),
        (camera, "morvane", 256, True, os.path.join(here, "..", "icons", "morvane.xpm")),
    ]
    for canvas, name, limit, transparent, path in outputs:
        check(canvas, name, limit)
        with open(path, "w", encoding="ascii", newline="\n") as f:
            f.write(to_xpm(canvas, name, transparent))


if __name__ == "__main__":
    main()
