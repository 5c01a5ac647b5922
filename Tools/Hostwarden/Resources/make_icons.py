#!/usr/bin/python3
"""Draws Hostwarden's icons and the log tab strip bitmap.

Usage: make_icons.py OUTPUT_FOLDER

Every image is described as a list of layers on a 16 x 16 unit grid (y grows downwards).
A layer is a shape, given as a signed distance function (negative inside, in units), and a
paint (a colour or a gradient). Layers are rendered with analytic anti-aliasing at 16, 32
and 48 pixels and written as icon files holding 32-bit BMP entries, plus one 24-bit BMP strip
for the tab control. Only the Python standard library is used.
"""

import math
import os
import struct
import sys

# ---------------------------------------------------------------------------------------------
# Shapes: signed distance functions f(x, y) -> distance in units (negative inside).


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ellipse(cx, cy, rx, ry):
    k = min(rx, ry)
    return lambda x, y: (math.hypot((x - cx) / rx, (y - cy) / ry) - 1.0) * k


def box(x0, y0, x1, y1, r=0.0):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def f(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r
    return f


def _segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def line(points, width):
    """A stroke with round ends and joins through the given points."""
    segments = list(zip(points, points[1:]))
    half = width / 2

    def f(x, y):
        return min(_segment_distance(x, y, a[0], a[1], b[0], b[1]) for a, b in segments) - half
    return f


def polygon(points):
    edges = list(zip(points, points[1:] + points[:1]))

    def f(x, y):
        distance = min(_segment_distance(x, y, a[0], a[1], b[0], b[1]) for a, b in edges)
        inside = False
        for (ax, ay), (bx, by) in edges:
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return -distance if inside else distance
    return f


def arc(cx, cy, r, width, start, end):
    """A stroke along a circle from angle start to end (degrees, clockwise on screen)."""
    a0, a1 = math.radians(start), math.radians(end)
    span = (a1 - a0) % (2 * math.pi)
    ends = [(cx + r * math.cos(a), cy + r * math.sin(a)) for a in (a0, a1)]
    half = width / 2

    def f(x, y):
        if (math.atan2(y - cy, x - cx) - a0) % (2 * math.pi) <= span:
            return abs(math.hypot(x - cx, y - cy) - r) - half
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - half
    return f


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def intersect(*shapes):
    return lambda x, y: max(s(x, y) for s in shapes)


def subtract(shape, *holes):
    return lambda x, y: max(shape(x, y), -min(h(x, y) for h in holes))


def grow(shape, amount):
    return lambda x, y: shape(x, y) - amount


def rotate(shape, degrees, cx=8.0, cy=8.0):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))

    def f(x, y):
        dx, dy = x - cx, y - cy
        return shape(cx + c * dx + s * dy, cy - s * dx + c * dy)
    return f


# ---------------------------------------------------------------------------------------------
# Paints: a colour '#rrggbb' / '#rrggbbaa', or a gradient object.


def rgba(text):
    text = text.lstrip('#')
    values = [int(text[i:i + 2], 16) / 255.0 for i in range(0, len(text), 2)]
    return tuple(values + [1.0] * (4 - len(values)))


def _mix(c0, c1, t):
    t = max(0.0, min(1.0, t))
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


class Linear:
    def __init__(self, p0, p1, c0, c1):
        self.p0, self.c0, self.c1 = p0, rgba(c0), rgba(c1)
        self.d = (p1[0] - p0[0], p1[1] - p0[1])
        self.n2 = self.d[0] ** 2 + self.d[1] ** 2

    def __call__(self, x, y):
        t = ((x - self.p0[0]) * self.d[0] + (y - self.p0[1]) * self.d[1]) / self.n2
        return _mix(self.c0, self.c1, t)


class Radial:
    def __init__(self, centre, radius, c0, c1):
        self.centre, self.radius, self.c0, self.c1 = centre, radius, rgba(c0), rgba(c1)

    def __call__(self, x, y):
        t = math.hypot(x - self.centre[0], y - self.centre[1]) / self.radius
        return _mix(self.c0, self.c1, t)


def vertical(top, bottom, y0=1.0, y1=15.0):
    return Linear((0, y0), (0, y1), top, bottom)


def paint_at(paint, x, y):
    if isinstance(paint, str):
        return rgba(paint)
    return paint(x, y)


# ---------------------------------------------------------------------------------------------
# Rendering.


def render(layers, size):
    """Returns size*size RGBA tuples (straight alpha, 0..1), rows from the top."""
    unit = 16.0 / size
    pixels = [(0.0, 0.0, 0.0, 0.0)] * (size * size)
    for shape, paint in layers:
        for j in range(size):
            y = (j + 0.5) * unit
            for i in range(size):
                x = (i + 0.5) * unit
                coverage = 0.5 - shape(x, y) / unit
                if coverage <= 0.0:
                    continue
                r, g, b, a = paint_at(paint, x, y)
                a *= min(coverage, 1.0)
                dr, dg, db, da = pixels[j * size + i]
                out = a + da * (1.0 - a)
                if out > 0.0:
                    k = da * (1.0 - a)
                    pixels[j * size + i] = ((r * a + dr * k) / out, (g * a + dg * k) / out,
                                            (b * a + db * k) / out, out)
    return pixels


def _byte(v):
    return max(0, min(255, int(round(v * 255))))


def icon_entry(pixels, size):
    """A 32-bit BMP icon image: header, BGRA rows bottom-up, then the 1-bit AND mask."""
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for j in reversed(range(size)):
        row_mask = bytearray(mask_stride)
        for i in range(size):
            r, g, b, a = pixels[j * size + i]
            colour += bytes((_byte(b), _byte(g), _byte(r), _byte(a)))
            if _byte(a) == 0:
                row_mask[i // 8] |= 0x80 >> (i % 8)
        mask += row_mask
    return header + bytes(colour) + bytes(mask)


def write_icon(path, layers_for_size, sizes):
    images = [(size, icon_entry(render(layers_for_size(size), size), size)) for size in sizes]
    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(path, 'wb') as f:
        f.write(out)


# The tab strip bitmap has no alpha channel: fully transparent pixels get the key colour
# (magenta, also the top-left pixel, so either way of picking the mask colour works) and
# partly covered edge pixels are blended over a light window background.
STRIP_KEY = (255, 0, 255)
STRIP_BACKGROUND = (0.96, 0.96, 0.96)


def write_strip(path, images, size=16):
    width = size * len(images)
    rendered = [render(layers(size), size) for layers in images]
    stride = (width * 3 + 3) & ~3
    rows = bytearray()
    for j in reversed(range(size)):
        row = bytearray()
        for pixels in rendered:
            for i in range(size):
                r, g, b, a = pixels[j * size + i]
                if a < 0.3:
                    red, green, blue = STRIP_KEY
                else:
                    red, green, blue = (_byte(c * a + bg * (1 - a)) for c, bg in zip((r, g, b), STRIP_BACKGROUND))
                row += bytes((blue, green, red))
        rows += row + bytes(stride - len(row))
    info = struct.pack('<IiiHHIIiiII', 40, width, size, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    file_header = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(rows), 0, 0, 14 + len(info))
    with open(path, 'wb') as f:
        f.write(file_header + info + rows)


# ---------------------------------------------------------------------------------------------
# Drawing helpers shared by several images. `t` is the outline width in units: thinner
# (relative to the grid) at larger sizes so every size gets about a 1-2 pixel edge.


def outline_width(size):
    return {16: 1.0, 32: 0.75}.get(size, 0.6)


def outlined(shape, fill, edge, t):
    return [(grow(shape, t), edge), (shape, fill)]


def glossy_disc(fill_light, fill, edge, t, cx=8.0, cy=8.0, r=6.2):
    return outlined(circle(cx, cy, r), Radial((cx - 1.6, cy - 2.0), r + 1.5, fill_light, fill), edge, t) + [
        (ellipse(cx - 1.2, cy - 2.6, r * 0.5, r * 0.28), '#ffffff70'),
    ]


def power_glyph(cx=8.0, cy=8.0, r=4.2, width=1.6):
    return union(arc(cx, cy, r, width, -52, 232), line([(cx, cy - r - 1.0), (cx, cy - 0.6)], width))


def gear(cx, cy, r, teeth=8):
    tooth = box(cx - r * 0.22, cy - r * 1.02, cx + r * 0.22, cy - r * 0.5, r * 0.08)
    body = union(circle(cx, cy, r * 0.74), *[rotate(tooth, k * 360 / teeth, cx, cy) for k in range(teeth)])
    return subtract(body, circle(cx, cy, r * 0.3))


def folder_back():
    return union(box(1, 3.5, 15, 14, 1), box(1, 2, 7, 5, 1))


def folder_front():
    return box(1, 6.5, 15, 14, 0.8)


def sheet(x0, y0, x1, y1, fold=2.6):
    return polygon([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)])


def plus_badge(cx, cy, r, t, fill='#2da844', light='#7fe08a', edge='#17652a'):
    arm = r * 0.55
    return outlined(circle(cx, cy, r), Radial((cx - 1, cy - 1), r + 1, light, fill), edge, t) + [
        (line([(cx - arm, cy), (cx + arm, cy)], r * 0.42), '#ffffff'),
        (line([(cx, cy - arm), (cx, cy + arm)], r * 0.42), '#ffffff'),
    ]


def clipboard_base(t):
    return (outlined(box(2.5, 2, 13.5, 15, 1.2), vertical('#c98f4e', '#94602a'), '#5a3813', t)
            + [(box(4, 4.2, 12, 13.8, 0.3), '#fbfbfb')]
            + outlined(box(5.5, 0.9, 10.5, 4.4, 0.9), vertical('#e2e6eb', '#8c939c', 1, 4.4), '#454b52', t))


# ---------------------------------------------------------------------------------------------
# The images. Each takes the pixel size and returns its layers.

STATUS_COLOURS = {
    # name: (highlight, body, edge)
    'green': ('#8ef08a', '#2aa334', '#176b20'),
    'red': ('#ff9c8c', '#d43a2e', '#80190f'),
    'amber': ('#ffe08a', '#efa21e', '#8f5a06'),
    'grey': ('#e4e4e4', '#9b9b9b', '#5a5a5a'),
}


def status_light(name):
    light, body, edge = STATUS_COLOURS[name]
    return lambda size: glossy_disc(light, body, edge, outline_width(size))


def program(size):
    t = outline_width(size)
    shield = polygon([(8, 0.8), (14.3, 2.5), (14.3, 7.8), (13.4, 10.5), (11.4, 12.9), (8, 15.3),
                      (4.6, 12.9), (2.6, 10.5), (1.7, 7.8), (1.7, 2.5)])
    layers = outlined(shield, Linear((3, 1), (12, 15), '#3d73bf', '#142f57'), '#0b1d38', t)
    layers.append((subtract(grow(shield, -0.9), grow(shield, -1.6)), '#8fb4e866'))
    for k in range(3):
        y = 3.9 + 2.75 * k
        layers += outlined(box(4.9, y, 11.1, y + 2.1, 0.45), vertical('#e3e8ee', '#9aa4b0', y, y + 2.1), '#1c2a3c', t * 0.7)
        layers.append((line([(6.0, y + 1.05), (8.1, y + 1.05)], 0.55), '#4b5563'))
        layers.append((circle(9.9, y + 1.05, 0.62), '#37e03f'))
    return layers


def start_stop_neutral(size):
    t = outline_width(size)
    return (outlined(circle(8, 8, 6.8), Radial((6.5, 5.5), 9, '#f4f4f4', '#a9adb2'), '#4d5157', t)
            + [(power_glyph(), '#4a4f55')])


def start_look(size):
    t = outline_width(size)
    return (glossy_disc('#8ef08a', '#1f9a2a', '#125c19', t, r=6.8)
            + [(grow(polygon([(6.3, 4.9), (6.3, 11.1), (11.4, 8)]), 0.35), '#ffffff')])


def stop_look(size):
    t = outline_width(size)
    octagon = polygon([(8 + 6.9 * math.cos(math.radians(22.5 + 45 * k)),
                        8 + 6.9 * math.sin(math.radians(22.5 + 45 * k))) for k in range(8)])
    return (outlined(octagon, Radial((6.4, 5.6), 9, '#ff8f80', '#c2271c'), '#6e130b', t)
            + [(box(5.2, 5.2, 10.8, 10.8, 0.6), '#ffffff')])


def switch(on):
    def draw(size):
        t = outline_width(size)
        track = box(0.8, 4.2, 15.2, 11.8, 3.8)
        if on:
            layers = outlined(track, vertical('#6fe06a', '#23932c', 4.2, 11.8), '#155c1b', t)
            layers.append((line([(4.6, 6.3), (4.6, 9.7)], 1.1), '#ffffff'))
            knob_x = 11.4
        else:
            layers = outlined(track, vertical('#cfd2d6', '#93979d', 4.2, 11.8), '#4d5157', t)
            layers.append((arc(11.4, 8, 1.8, 1.1, 0, 360), '#4d5157'))
            knob_x = 4.6
        layers += outlined(circle(knob_x, 8, 3.0), Radial((knob_x - 1, 6.6), 4.2, '#ffffff', '#c9ccd0'), '#55595f', t * 0.8)
        return layers
    return draw


def busy(frame):
    """Two arrows chasing each other round a circle; each frame turns them by a quarter."""
    def arrow(start, colour, light, edge, t):
        end = start + 130
        e = math.radians(end)
        px, py = 8 + 5.0 * math.cos(e), 8 + 5.0 * math.sin(e)
        tx, ty = -math.sin(e), math.cos(e)          # clockwise tangent
        nx, ny = math.cos(e), math.sin(e)           # outwards
        head = polygon([(px + tx * 3.0, py + ty * 3.0),
                        (px + nx * 2.6 - tx * 0.4, py + ny * 2.6 - ty * 0.4),
                        (px - nx * 2.6 - tx * 0.4, py - ny * 2.6 - ty * 0.4)])
        return outlined(union(arc(8, 8, 5.0, 2.1, start, end), head), Radial((8, 8), 7, light, colour), edge, t)

    def draw(size):
        t = outline_width(size)
        base = -90 + 90 * frame
        return (arrow(base, '#1f63c9', '#6fb0ff', '#0e346e', t)
                + arrow(base + 180, '#22a334', '#7fe38a', '#11591b', t))
    return draw


def install(size):
    t = outline_width(size)
    tray = box(1.5, 10, 14.5, 14.8, 1.0)
    arrow = union(box(5.0, 1.2, 8.4, 7.0, 0.4), polygon([(2.4, 6.4), (11.0, 6.4), (6.7, 11.2)]))
    return (outlined(tray, vertical('#d9dde2', '#8f969f', 10, 14.8), '#434950', t)
            + [(box(3.5, 11.6, 12.5, 12.6, 0.4), '#5b626b')]
            + outlined(arrow, vertical('#4f9bf0', '#1b56b0', 1, 11), '#0c2f66', t)
            + plus_badge(12.4, 3.6, 3.0, t))


def folder_with(extra_behind, extra_front):
    def draw(size):
        t = outline_width(size)
        layers = outlined(folder_back(), '#d89a26', '#7a520c', t)
        layers += extra_behind(t)
        layers += outlined(folder_front(), vertical('#ffd66e', '#eda932', 6.5, 14), '#7a520c', t)
        layers += extra_front(t)
        return layers
    return draw


def document_in_folder(t):
    layers = outlined(sheet(4.2, 0.8, 12.2, 10), '#ffffff', '#6b6f75', t * 0.8)
    for y in (3.4, 5.0):
        layers.append((line([(5.6, y), (10.6, y)], 0.7), '#8a9099'))
    return layers


def gear_on_folder(t):
    return [(grow(gear(11.0, 10.8, 4.6), t), '#2f3338'), (gear(11.0, 10.8, 4.6), Radial((10, 9.6), 5, '#e6e8eb', '#7d848d'))]


def nothing(t):
    return []


def clipboard(size):
    t = outline_width(size)
    layers = clipboard_base(t)
    for y in (6.6, 8.9, 11.2):
        layers.append((line([(5.4, y), (10.6, y)], 0.9), '#8d939b'))
    return layers


def clipboard_checklist(size):
    t = outline_width(size)
    layers = clipboard_base(t)
    for y in (6.5, 9.0, 11.5):
        layers.append((line([(4.7, y), (5.8, y + 1.0), (7.5, y - 1.2)], 1.0), '#1e9e32'))
        layers.append((line([(8.7, y), (11.2, y)], 0.9), '#6d737b'))
    return layers


def hourglass(pending):
    def draw(size):
        t = outline_width(size)
        glass = polygon([(4.2, 2.6), (11.8, 2.6), (8.9, 8.0), (11.8, 13.4), (4.2, 13.4), (7.1, 8.0)])
        layers = outlined(glass, '#e4f0fb', '#4f5e6e', t)
        layers.append((polygon([(5.7, 4.6), (10.3, 4.6), (8.5, 7.8), (7.5, 7.8)]), '#e8ac3c'))
        layers.append((polygon([(5.0, 13.0), (11.0, 13.0), (8.0, 9.6)]), '#e8ac3c'))
        layers.append((line([(8, 7.8), (8, 12.5)], 0.45), '#d09020'))
        for y0, y1 in ((0.9, 3.0), (13.0, 15.1)):
            layers += outlined(box(2.8, y0, 13.2, y1, 0.7), vertical('#b27a3e', '#7a4a1c', y0, y1), '#3f250b', t)
        if pending:
            layers.append((circle(12.2, 11.8, 3.4 + t), '#ffffff'))
            layers += glossy_disc('#ff9c8c', '#d43a2e', '#80190f', t, 12.2, 11.8, 2.9)
        return layers
    return draw


def system_monitor(size):
    t = outline_width(size)
    return (outlined(box(0.9, 1.8, 15.1, 11.8, 1.0), '#3a3f47', '#1a1d21', t)
            + [(box(2.3, 3.2, 13.7, 10.4, 0.2), vertical('#2a6cc4', '#0f3568', 3.2, 10.4)),
               (line([(3.2, 9.0), (5.4, 7.0), (7.2, 8.3), (9.6, 4.8), (12.8, 6.4)], 1.0), '#62f25f')]
            + outlined(polygon([(6.4, 11.8), (9.6, 11.8), (10.4, 13.6), (5.6, 13.6)]), '#6b717a', '#2a2e33', t * 0.6)
            + outlined(box(3.8, 13.4, 12.2, 15.0, 0.5), '#8c939c', '#2a2e33', t))


def clock(size):
    t = outline_width(size)
    layers = outlined(circle(8, 8, 6.7), Radial((6.5, 6), 8.5, '#ffffff', '#dfe3e8'), '#2f3a46', t * 1.3)
    for k in range(12):
        a = math.radians(30 * k)
        inner = 5.0 if k % 3 == 0 else 5.6
        layers.append((line([(8 + inner * math.sin(a), 8 - inner * math.cos(a)),
                             (8 + 6.0 * math.sin(a), 8 - 6.0 * math.cos(a))], 0.7 if k % 3 == 0 else 0.45), '#4a5561'))
    layers.append((line([(8, 8), (5.0, 6.3)], 1.25), '#1f2429'))
    layers.append((line([(8, 8), (11.9, 5.6)], 0.9), '#1f2429'))
    layers.append((circle(8, 8, 0.9), '#c62a1e'))
    return layers


def information(size):
    t = outline_width(size)
    return (outlined(circle(8, 8, 6.8), Radial((6.3, 5.6), 9, '#79b9ff', '#1a63c2'), '#0e3b78', t)
            + [(circle(8, 4.5, 1.3), '#ffffff'),
               (box(6.85, 6.6, 9.15, 12.3, 0.4), '#ffffff'),
               (box(6.0, 11.2, 10.0, 12.3, 0.3), '#ffffff'),
               (box(6.0, 6.6, 8.2, 7.5, 0.3), '#ffffff')])


# Tab strip images (16 x 16 only).

def tab_document(size):
    t = outline_width(size)
    layers = outlined(sheet(3, 1, 13, 15, 3.2), '#ffffff', '#5f646b', t)
    layers.append((polygon([(9.8, 1), (9.8, 4.2), (13, 4.2)]), '#c9ced4'))
    for y in (6.5, 8.7, 10.9, 13.0):
        layers.append((line([(5.2, y), (10.8, y)], 0.8), '#7c838c'))
    return layers


def tab_steamcmd(size):
    t = outline_width(size)
    return (outlined(box(1, 2, 15, 14, 1), '#1d1f22', '#4a4f55', t)
            + [(box(1, 2, 15, 4.6, 1), '#3f78c8'),
               (box(1, 3.5, 15, 4.6), '#3f78c8'),
               (line([(3.6, 6.7), (6.0, 8.6), (3.6, 10.5)], 1.1), '#e8e8e8'),
               (line([(7.2, 11.2), (10.8, 11.2)], 1.0), '#e8e8e8')])


def tab_document_gear(size):
    t = outline_width(size)
    layers = outlined(sheet(2, 1, 11.5, 14, 3.0), '#ffffff', '#5f646b', t)
    for y in (5.5, 7.7, 9.9):
        layers.append((line([(4.0, y), (8.5, y)], 0.8), '#7c838c'))
    return layers + gear_on_folder(t)


def tab_error(size):
    t = outline_width(size)
    bar = grow(polygon([(6.2, 1.6), (9.8, 1.6), (8.7, 10.0), (7.3, 10.0)]), 0.35)
    return (outlined(bar, vertical('#f0513f', '#b51f14', 1, 10), '#6e0f08', t)
            + outlined(circle(8, 13.1, 1.7), '#d42a1c', '#6e0f08', t))


def tab_players(size):
    t = outline_width(size)

    def person(cx, head_y, head_r, shoulder_r, fill, edge):
        body = intersect(circle(cx, 15.5, shoulder_r), box(0, 0, 16, 15.2))
        return (outlined(body, fill, edge, t)
                + outlined(circle(cx, head_y, head_r), fill, edge, t))
    return (person(10.8, 4.5, 2.4, 4.4, vertical('#7fe08a', '#24943a'), '#135a1f')
            + person(5.8, 6.4, 2.6, 4.8, vertical('#73b2ff', '#1f5fbf'), '#0d3270'))


def tab_mods(size):
    t = outline_width(size)
    piece = subtract(union(box(1.5, 4.5, 10.5, 13.5, 0.6), circle(6, 4.5, 1.9), circle(10.5, 9, 1.9)),
                     circle(1.5, 9, 1.6))
    return outlined(piece, vertical('#f5b74a', '#d07f12'), '#6f4006', t) + plus_badge(12.0, 12.0, 3.4, t)


def tab_chat(size):
    t = outline_width(size)
    bubble = union(box(1, 2, 15, 11, 3), polygon([(3.8, 9.5), (7.8, 10.2), (2.8, 14.6)]))
    return (outlined(bubble, vertical('#ffffff', '#dfe8f4', 2, 11), '#3f5f8f', t)
            + [(circle(x, 6.5, 0.95), '#3f5f8f') for x in (5, 8, 11)])


# ---------------------------------------------------------------------------------------------
# What gets written: file name -> (drawing, sizes).

ICON_SIZES = (16, 32, 48)

ICONS = {
    'app.ico': program,
    'start_stop.ico': start_stop_neutral,
    'start.ico': start_look,
    'stop.ico': stop_look,
    'system.ico': system_monitor,
    'clock.ico': clock,
    'info.ico': information,
    'light_green.ico': status_light('green'),
    'light_red.ico': status_light('red'),
    'light_amber.ico': status_light('amber'),
    'light_grey.ico': status_light('grey'),
    'folder_document.ico': folder_with(document_in_folder, nothing),
    'folder_gear.ico': folder_with(nothing, gear_on_folder),
    'switch_off.ico': switch(False),
    'switch_on.ico': switch(True),
    'clipboard.ico': clipboard,
    'clipboard_checklist.ico': clipboard_checklist,
    'busy_1.ico': busy(0),
    'busy_2.ico': busy(1),
    'busy_3.ico': busy(2),
    'busy_4.ico': busy(3),
    'install.ico': install,
    'hourglass.ico': hourglass(False),
    'hourglass_pending.ico': hourglass(True),
}

# The status page's icon, served as a file: small sizes only.
WEB_ICON = ('web.ico', program, (16, 32))

# Order matters: the tab control refers to the images by index.
TAB_STRIP = ('tabs.bmp', [tab_document, tab_steamcmd, tab_document_gear, tab_error,
                          tab_players, tab_mods, tab_chat])


def main(argv):
    if len(argv) != 2:
        sys.stderr.write('usage: make_icons.py OUTPUT_FOLDER\n')
        return 2
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, draw in ICONS.items():
        write_icon(os.path.join(folder, name), draw, ICON_SIZES)
    name, draw, sizes = WEB_ICON
    write_icon(os.path.join(folder, name), draw, sizes)
    name, images = TAB_STRIP
    write_strip(os.path.join(folder, name), images)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
