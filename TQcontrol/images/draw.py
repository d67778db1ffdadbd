#!/usr/bin/env python3
"""Draws TQcontrol's images (menu, tool-bar and replay icons, the product
logo and the window icon) as PNG files, and the window icon as XPM.

Run it by hand after changing a drawing and commit what it writes; the
build only reads the PNG files (fluid turns them into RGBA arrays). Each
drawing is a list of shapes in unit coordinates (0..1 across the image),
so one drawing serves every size. Shapes are supersampled 4 x 4 per pixel.
Images whose pixels are all grey are written as grey with alpha."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SS = 4

BLACK = (40, 40, 40)
GREY = (120, 120, 120)
LIGHT = (225, 225, 225)
WHITE = (255, 255, 255)
RED = (200, 30, 30)
GREEN = (30, 150, 40)
BLUE = (40, 90, 190)
YELLOW = (240, 200, 60)
ORANGE = (230, 130, 30)
PAPER = (250, 250, 245)


def inside(poly, x, y):
    hit = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]  # premultiplied

    def _paint(self, test, color, alpha=1.0, box=(0, 0, 1, 1)):
        x0 = max(0, int(box[0] * self.w) - 1)
        x1 = min(self.w, int(box[2] * self.w) + 2)
        y0 = max(0, int(box[1] * self.h) - 1)
        y1 = min(self.h, int(box[3] * self.h) + 2)
        for py in range(y0, y1):
            for px in range(x0, x1):
                n = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if test((px + (sx + 0.5) / SS) / self.w, (py + (sy + 0.5) / SS) / self.h):
                            n += 1
                if n:
                    a = alpha * n / (SS * SS)
                    p = self.px[py * self.w + px]
                    for c in range(3):
                        p[c] = color[c] / 255.0 * a + p[c] * (1 - a)
                    p[3] = a + p[3] * (1 - a)

    def poly(self, pts, color, alpha=1.0):
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        self._paint(lambda x, y: inside(pts, x, y), color, alpha, (min(xs), min(ys), max(xs), max(ys)))

    def rect(self, x0, y0, x1, y1, color, alpha=1.0):
        self.poly([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], color, alpha)

    def frame(self, x0, y0, x1, y1, width, color):
        self.rect(x0, y0, x1, y0 + width, color)
        self.rect(x0, y1 - width, x1, y1, color)
        self.rect(x0, y0, x0 + width, y1, color)
        self.rect(x1 - width, y0, x1, y1, color)

    def circle(self, cx, cy, r, color, alpha=1.0, r0=0.0):
        ar = self.w / self.h  # keep circles round on non-square images
        self._paint(lambda x, y: r0 * r0 <= ((x - cx) * ar) ** 2 + (y - cy) ** 2 <= r * r, color, alpha,
                    (cx - r / ar, cy - r, cx + r / ar, cy + r))

    def line(self, x0, y0, x1, y1, width, color):
        dx, dy = x1 - x0, y1 - y0
        n = math.hypot(dx, dy) or 1
        ox, oy = -dy / n * width / 2, dx / n * width / 2
        self.poly([(x0 + ox, y0 + oy), (x1 + ox, y1 + oy), (x1 - ox, y1 - oy), (x0 - ox, y0 - oy)], color)

    def polyline(self, pts, width, color):
        for a, b in zip(pts, pts[1:]):
            self.line(a[0], a[1], b[0], b[1], width, color)
            self.circle(b[0], b[1], width / 2, color)

    def arc(self, cx, cy, r, a0, a1, width, color, steps=24):
        pts = [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
                cy - r * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]
        self.polyline(pts, width, color)

    def rgba(self):
        out = []
        for r, g, b, a in self.px:
            if a <= 0:
                out.append((0, 0, 0, 0))
            else:
                out.append(tuple(min(255, int(round(v / a * 255))) for v in (r, g, b)) + (int(round(a * 255)),))
        return out


def write_png(path, w, h, pixels):
    grey = all(p[0] == p[1] == p[2] for p in pixels)
    rows = []
    for y in range(h):
        row = bytearray([0])
        for p in pixels[y * w:(y + 1) * w]:
            row += bytes((p[0], p[3])) if grey else bytes(p)
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", w, h, 8, 4 if grey else 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
                + chunk(b"IEND", b""))


def write_xpm(path, name, w, h, pixels):
    colors = {}
    codes = ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+@$%&*=-;:>,<1"
    rows = []
    for y in range(h):
        row = ""
        for p in pixels[y * w:(y + 1) * w]:
            key = "None" if p[3] < 128 else "#%02X%02X%02X" % p[:3]
            if key not in colors:
                colors[key] = codes[len(colors)] if key != "None" else " "
            row += colors[key]
        rows.append(row)
    lines = ['"%d %d %d 1",' % (w, h, len(colors))]
    lines += ['"%s c %s",' % (c, k) for k, c in colors.items()]
    lines += ['"%s",' % r for r in rows]
    lines[-1] = lines[-1].rstrip(",")
    with open(path, "w") as f:
        f.write("/* XPM */\n/* The window-manager icon of TQcontrol (drawn by draw.py). */\n")
        f.write("static const char* const %s[] = {\n%s\n};\n" % (name, "\n".join(lines)))


# ---- drawings --------------------------------------------------------------

def page(c, fill=PAPER):
    c.poly([(0.2, 0.06), (0.62, 0.06), (0.82, 0.26), (0.82, 0.94), (0.2, 0.94)], GREY)
    c.poly([(0.25, 0.11), (0.6, 0.11), (0.77, 0.28), (0.77, 0.89), (0.25, 0.89)], fill)
    c.poly([(0.6, 0.11), (0.77, 0.28), (0.6, 0.28)], LIGHT)


def text_lines(c, y0=0.4, n=4):
    for i in range(n):
        c.rect(0.32, y0 + i * 0.11, 0.7 - (0.1 if i % 2 else 0), y0 + i * 0.11 + 0.04, GREY)


def draw_new(c):
    page(c)
    c.circle(0.78, 0.22, 0.16, YELLOW)
    c.circle(0.78, 0.22, 0.07, WHITE)


def draw_docopen(c):
    c.poly([(0.06, 0.2), (0.36, 0.2), (0.44, 0.28), (0.86, 0.28), (0.86, 0.84), (0.06, 0.84)], (190, 140, 40))
    c.poly([(0.18, 0.42), (0.98, 0.42), (0.86, 0.84), (0.06, 0.84)], YELLOW)


def draw_save(c):
    c.rect(0.1, 0.1, 0.9, 0.9, BLUE)
    c.rect(0.24, 0.1, 0.76, 0.4, WHITE)
    c.rect(0.58, 0.15, 0.7, 0.35, BLUE)
    c.rect(0.22, 0.56, 0.78, 0.9, LIGHT)


def draw_saveas(c):
    draw_save(c)
    c.line(0.42, 0.86, 0.92, 0.36, 0.14, ORANGE)
    c.poly([(0.33, 0.95), (0.37, 0.8), (0.48, 0.91)], BLACK)


def draw_docclose(c):
    page(c)
    c.line(0.42, 0.5, 0.92, 0.96, 0.14, RED)
    c.line(0.92, 0.5, 0.42, 0.96, 0.14, RED)


def draw_export(c):
    page(c)
    text_lines(c)
    c.poly([(0.45, 0.62), (0.72, 0.62), (0.72, 0.48), (0.98, 0.74), (0.72, 1.0), (0.72, 0.86), (0.45, 0.86)], GREEN)


def draw_exit(c):
    c.rect(0.16, 0.06, 0.62, 0.94, (150, 100, 50))
    c.rect(0.22, 0.12, 0.56, 0.94, (200, 160, 110))
    c.circle(0.48, 0.52, 0.04, BLACK)
    c.poly([(0.5, 0.44), (0.76, 0.44), (0.76, 0.3), (0.98, 0.52), (0.76, 0.74), (0.76, 0.6), (0.5, 0.6)], GREEN)


def draw_configure(c):
    for i in range(8):
        a = math.radians(i * 45)
        c.line(0.5, 0.5, 0.5 + 0.44 * math.cos(a), 0.5 + 0.44 * math.sin(a), 0.16, GREY)
    c.circle(0.5, 0.5, 0.33, GREY)
    c.circle(0.5, 0.5, 0.13, (0, 0, 0), 0.0)
    c.circle(0.5, 0.5, 0.14, LIGHT)


def draw_run(c):
    c.circle(0.5, 0.5, 0.44, GREEN)
    c.poly([(0.38, 0.26), (0.76, 0.5), (0.38, 0.74)], WHITE)


def draw_stop(c):
    pts = [(0.5 + 0.46 * math.cos(math.radians(22.5 + 45 * i)), 0.5 + 0.46 * math.sin(math.radians(22.5 + 45 * i)))
           for i in range(8)]
    c.poly(pts, RED)
    c.rect(0.3, 0.42, 0.7, 0.58, WHITE)


def screen(c):
    c.rect(0.06, 0.1, 0.94, 0.74, BLACK)
    c.rect(0.12, 0.16, 0.88, 0.68, (20, 60, 30))
    c.rect(0.4, 0.74, 0.6, 0.84, GREY)
    c.rect(0.24, 0.84, 0.76, 0.92, GREY)


def draw_network2(c):
    screen(c)
    c.polyline([(0.16, 0.5), (0.3, 0.5), (0.36, 0.24), (0.44, 0.62), (0.52, 0.34), (0.6, 0.5), (0.84, 0.5)], 0.06,
               (90, 240, 90))


def draw_data(c):
    c.rect(0.18, 0.2, 0.82, 0.8, BLUE)
    c.circle(0.5, 0.8, 0.32, BLUE)
    c.circle(0.5, 0.2, 0.32, (90, 140, 230))
    for y in (0.42, 0.62):
        c.arc(0.5, y - 0.12, 0.32, 200, 340, 0.05, (90, 140, 230), 12)


def draw_server(c):
    c.rect(0.24, 0.04, 0.76, 0.96, GREY)
    c.rect(0.3, 0.1, 0.7, 0.9, LIGHT)
    for y in (0.2, 0.36, 0.52):
        c.rect(0.36, y, 0.64, y + 0.08, GREY)
    c.circle(0.5, 0.78, 0.07, GREEN)


def info_glyph(c, cx, cy, r, color=BLUE):
    c.circle(cx, cy, r, color)
    c.circle(cx, cy - r * 0.5, r * 0.16, WHITE)
    c.rect(cx - r * 0.14, cy - r * 0.22, cx + r * 0.14, cy + r * 0.66, WHITE)


def draw_info(c):
    info_glyph(c, 0.5, 0.5, 0.46)


def draw_docinfo(c):
    page(c)
    info_glyph(c, 0.66, 0.66, 0.3)


def draw_contents(c):
    c.poly([(0.08, 0.18), (0.5, 0.28), (0.5, 0.92), (0.08, 0.82)], BLUE)
    c.poly([(0.92, 0.18), (0.5, 0.28), (0.5, 0.92), (0.92, 0.82)], (70, 120, 220))
    c.line(0.5, 0.28, 0.5, 0.92, 0.04, WHITE)


def draw_help(c):
    c.circle(0.5, 0.5, 0.46, BLUE)
    c.arc(0.5, 0.36, 0.15, 160, -90, 0.11, WHITE)
    c.line(0.5, 0.5, 0.5, 0.62, 0.11, WHITE)
    c.circle(0.5, 0.76, 0.07, WHITE)


def arrow(c, right, color=GREEN):
    pts = [(0.08, 0.38), (0.5, 0.38), (0.5, 0.14), (0.92, 0.5), (0.5, 0.86), (0.5, 0.62), (0.08, 0.62)]
    c.poly(pts if right else [(1 - x, y) for x, y in pts], color)


def draw_back(c):
    arrow(c, False)


def draw_next(c):
    arrow(c, True)


def draw_ok(c):
    c.polyline([(0.14, 0.52), (0.4, 0.78), (0.88, 0.22)], 0.16, GREEN)


def draw_cancel(c):
    c.line(0.18, 0.18, 0.82, 0.82, 0.16, RED)
    c.line(0.82, 0.18, 0.18, 0.82, 0.16, RED)


def draw_netdisconnect(c):
    c.rect(0.04, 0.4, 0.3, 0.6, GREY)
    c.rect(0.3, 0.3, 0.44, 0.7, BLACK)
    c.rect(0.7, 0.4, 0.96, 0.6, GREY)
    c.rect(0.56, 0.3, 0.7, 0.7, BLACK)
    c.line(0.5, 0.1, 0.5, 0.28, 0.05, RED)
    c.line(0.5, 0.72, 0.5, 0.9, 0.05, RED)


def draw_recordstart(c):
    c.circle(0.5, 0.5, 0.34, RED)


def draw_recordstop(c):
    c.rect(0.2, 0.2, 0.8, 0.8, BLACK)


def draw_playerstop(c):
    c.rect(0.22, 0.22, 0.78, 0.78, BLACK)


def draw_playerplay(c):
    c.poly([(0.26, 0.16), (0.84, 0.5), (0.26, 0.84)], BLACK)


def draw_playerpause(c):
    c.rect(0.24, 0.18, 0.42, 0.82, BLACK)
    c.rect(0.58, 0.18, 0.76, 0.82, BLACK)


def draw_playerend(c):
    c.poly([(0.18, 0.18), (0.66, 0.5), (0.18, 0.82)], BLACK)
    c.rect(0.68, 0.18, 0.82, 0.82, BLACK)


def draw_playerstart(c):
    c.poly([(0.82, 0.18), (0.34, 0.5), (0.82, 0.82)], BLACK)
    c.rect(0.18, 0.18, 0.32, 0.82, BLACK)


def draw_playerrew(c):
    c.poly([(0.5, 0.2), (0.08, 0.5), (0.5, 0.8)], BLACK)
    c.poly([(0.92, 0.2), (0.5, 0.5), (0.92, 0.8)], BLACK)


def draw_playerfwd(c):
    c.poly([(0.5, 0.2), (0.92, 0.5), (0.5, 0.8)], BLACK)
    c.poly([(0.08, 0.2), (0.5, 0.5), (0.08, 0.8)], BLACK)


def plot_axes(c):
    c.rect(0.08, 0.08, 0.92, 0.92, WHITE)
    c.line(0.16, 0.12, 0.16, 0.84, 0.05, BLACK)
    c.line(0.16, 0.84, 0.9, 0.84, 0.05, BLACK)


def draw_plot(c):
    plot_axes(c)
    c.polyline([(0.2, 0.7), (0.36, 0.4), (0.52, 0.56), (0.68, 0.26), (0.86, 0.36)], 0.06, BLUE)


def draw_plotdelete(c):
    plot_axes(c)
    for i in range(3):
        a = math.radians(i * 60)
        c.line(0.53 - 0.28 * math.cos(a), 0.48 - 0.28 * math.sin(a), 0.53 + 0.28 * math.cos(a),
               0.48 + 0.28 * math.sin(a), 0.06, BLUE)


def draw_clear(c):
    # a range gauge swept back to zero
    c.rect(0.12, 0.62, 0.88, 0.74, GREY)
    c.rect(0.12, 0.3, 0.24, 0.86, BLACK)
    small_arrow(c, 0.86, 0.3, 0.38, RED)


def draw_broadcast(c):
    c.line(0.5, 0.45, 0.5, 0.95, 0.12, BLACK)
    c.circle(0.5, 0.4, 0.1, RED)
    for r in (0.22, 0.38):
        c.arc(0.5, 0.4, r, 30, 150, 0.07, BLUE, 12)


def rotor(c, cx, cy, r, blades=9):
    c.circle(cx, cy, r, BLUE)
    c.circle(cx, cy, r * 0.78, WHITE)
    for i in range(blades):
        a = math.radians(i * 360 / blades)
        c.line(cx, cy, cx + r * 0.72 * math.cos(a) * c.h / c.w, cy + r * 0.72 * math.sin(a), r * 0.16, GREY)
    c.circle(cx, cy, r * 0.22, BLACK)


def calibration_sheet(c):
    page(c)
    for i in range(3):
        c.rect(0.32, 0.4 + i * 0.16, 0.7, 0.45 + i * 0.16, GREY)


def small_arrow(c, x0, x1, y, color):
    d = 1 if x1 > x0 else -1
    c.rect(min(x0, x1 - d * 0.2), y - 0.08, max(x0, x1 - d * 0.2), y + 0.08, color)
    c.poly([(x1 - d * 0.24, y - 0.2), (x1, y), (x1 - d * 0.24, y + 0.2)], color)


def draw_calimport(c):
    calibration_sheet(c)
    small_arrow(c, 0.0, 0.52, 0.26, GREEN)


def draw_calexport(c):
    calibration_sheet(c)
    small_arrow(c, 0.48, 1.0, 0.26, BLUE)


def draw_caladd(c):
    c.rect(0.42, 0.12, 0.58, 0.88, GREEN)
    c.rect(0.12, 0.42, 0.88, 0.58, GREEN)


def draw_caldelete(c):
    c.line(0.18, 0.18, 0.82, 0.82, 0.18, RED)
    c.line(0.82, 0.18, 0.18, 0.82, 0.18, RED)


def draw_vantrel(c):
    rotor(c, 0.15, 0.5, 0.42)
    # "TQ" in blocks, then a clearance gauge bar
    c.rect(0.32, 0.16, 0.5, 0.3, BLUE)
    c.rect(0.385, 0.16, 0.435, 0.84, BLUE)
    c.circle(0.65, 0.5, 0.36, BLUE, r0=0.22)
    c.line(0.68, 0.64, 0.76, 0.86, 0.05, BLUE)
    for i in range(6):
        c.rect(0.8 + i * 0.028, 0.72 - i * 0.1, 0.82 + i * 0.028, 0.84, GREEN if i < 4 else ORANGE)


def draw_icon(c):
    rotor(c, 0.5, 0.5, 0.47, 7)


IMAGES = [
    # (size, file, drawing)
    (16, "new", draw_new), (16, "docopen", draw_docopen), (16, "save", draw_save), (16, "saveas", draw_saveas),
    (16, "docclose", draw_docclose), (16, "export", draw_export), (16, "exit1", draw_exit),
    (16, "configure", draw_configure), (16, "run", draw_run), (16, "stop", draw_stop),
    (16, "network2", draw_network2), (16, "data", draw_data), (16, "server", draw_server), (16, "info", draw_info),
    (16, "broadcast", draw_broadcast), (16, "plot", draw_plot), (16, "clear", draw_clear),
    (18, "docinfo", draw_docinfo), (18, "contents", draw_contents),
    (32, "new", draw_new), (32, "docopen", draw_docopen), (32, "save", draw_save), (32, "docclose", draw_docclose),
    (32, "configure", draw_configure), (32, "run", draw_run), (32, "stop", draw_stop),
    (32, "network2", draw_network2), (32, "data", draw_data), (32, "exit1", draw_exit), (32, "help", draw_help),
    (32, "back", draw_back), (32, "next", draw_next), (32, "ok", draw_ok), (32, "cancel", draw_cancel),
    (32, "netdisconnect", draw_netdisconnect), (32, "recordstart", draw_recordstart),
    (32, "recordstop", draw_recordstop), (32, "playerstop", draw_playerstop), (32, "playerplay", draw_playerplay),
    (32, "playerpause", draw_playerpause), (32, "playerend", draw_playerend), (32, "plotdelete", draw_plotdelete),
    (32, "plot", draw_plot),
    (22, "playerstart", draw_playerstart), (22, "playerrew", draw_playerrew), (22, "playerfwd", draw_playerfwd),
    (22, "playerend", draw_playerend),
    (22, "calimport", draw_calimport), (22, "calexport", draw_calexport), (22, "caladd", draw_caladd),
    (22, "caldelete", draw_caldelete),
]


def main():
    for size, name, drawing in IMAGES:
        os.makedirs(os.path.join(HERE, str(size)), exist_ok=True)
        c = Canvas(size, size)
        drawing(c)
        write_png(os.path.join(HERE, str(size), name + ".png"), size, size, c.rgba())
    logo = Canvas(185, 55)
    draw_vantrel(logo)
    write_png(os.path.join(HERE, "vantrel.png"), 185, 55, logo.rgba())
    icon = Canvas(16, 16)
    draw_icon(icon)
    write_xpm(os.path.join(HERE, "TavaIcon16.xpm"), "TavaIcon16_xpm", 16, 16, icon.rgba())


if __name__ == "__main__":
    main()
