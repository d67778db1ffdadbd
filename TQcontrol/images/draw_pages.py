#!/usr/bin/env python3
"""Draws the images of the configuration editor pages and the simulator
panel into pages/, with the shapes and PNG writer of draw.py. Run it by
hand after changing a drawing and commit what it writes."""
import os

from draw import (BLACK, BLUE, GREEN, GREY, LIGHT, ORANGE, PAPER, RED, WHITE, YELLOW, Canvas, draw_playerplay,
                  draw_playerstop, page, text_lines, write_png)

HERE = os.path.dirname(os.path.abspath(__file__))


def draw_notes(c):
    page(c)
    text_lines(c, 0.36, 5)


def draw_password(c):
    c.circle(0.3, 0.5, 0.24, YELLOW, r0=0.1)
    c.rect(0.48, 0.44, 0.94, 0.56, YELLOW)
    c.rect(0.74, 0.56, 0.82, 0.74, YELLOW)
    c.rect(0.86, 0.56, 0.94, 0.68, YELLOW)


def draw_add(c):
    c.circle(0.5, 0.5, 0.44, GREEN)
    c.rect(0.42, 0.2, 0.58, 0.8, WHITE)
    c.rect(0.2, 0.42, 0.8, 0.58, WHITE)


def draw_erase(c):
    c.poly([(0.1, 0.62), (0.5, 0.22), (0.9, 0.62), (0.62, 0.9), (0.38, 0.9)], (230, 130, 150))
    c.poly([(0.1, 0.62), (0.3, 0.42), (0.7, 0.82), (0.62, 0.9), (0.38, 0.9)], LIGHT)
    c.line(0.3, 0.42, 0.7, 0.82, 0.04, GREY)


def draw_offline(c):
    c.rect(0.2, 0.06, 0.8, 0.94, GREY)
    c.rect(0.26, 0.12, 0.74, 0.88, LIGHT)
    for y in (0.22, 0.4):
        c.rect(0.34, y, 0.66, y + 0.1, GREY)
    c.circle(0.5, 0.74, 0.09, RED)


def draw_find(c):
    c.circle(0.4, 0.4, 0.3, BLUE, r0=0.2)
    c.circle(0.4, 0.4, 0.2, (200, 225, 250))
    c.line(0.6, 0.6, 0.9, 0.9, 0.16, BLACK)


def draw_connect(c):
    c.rect(0.04, 0.42, 0.28, 0.58, GREY)
    c.rect(0.28, 0.28, 0.5, 0.72, BLACK)
    c.rect(0.5, 0.36, 0.64, 0.44, GREY)
    c.rect(0.5, 0.56, 0.64, 0.64, GREY)
    c.rect(0.64, 0.28, 0.76, 0.72, BLACK)
    c.rect(0.76, 0.42, 0.96, 0.58, GREY)
    c.line(0.1, 0.14, 0.9, 0.14, 0.08, GREEN)


def draw_disconnect(c):
    c.rect(0.02, 0.42, 0.22, 0.58, GREY)
    c.rect(0.22, 0.28, 0.4, 0.72, BLACK)
    c.rect(0.4, 0.36, 0.5, 0.44, GREY)
    c.rect(0.4, 0.56, 0.5, 0.64, GREY)
    c.rect(0.66, 0.28, 0.8, 0.72, BLACK)
    c.rect(0.8, 0.42, 0.98, 0.58, GREY)
    c.line(0.58, 0.1, 0.58, 0.9, 0.06, RED)


def draw_rack(c):
    c.rect(0.04, 0.08, 0.96, 0.92, GREY)
    for i in range(3):
        y = 0.16 + i * 0.26
        c.rect(0.1, y, 0.9, y + 0.2, LIGHT)
        for k in range(4):
            c.circle(0.2 + k * 0.18, y + 0.1, 0.05, GREEN if k < 3 else ORANGE)


def draw_board(c):
    c.rect(0.04, 0.2, 0.96, 0.86, GREEN)
    c.rect(0.3, 0.36, 0.7, 0.66, BLACK)
    for k in range(6):
        c.rect(0.12 + k * 0.14, 0.86, 0.2 + k * 0.14, 0.96, YELLOW)
    for k in range(4):
        c.circle(0.18 + k * 0.21, 0.1, 0.07, PAPER)


IMAGES = [
    ("notes", 22, 22, draw_notes),
    ("password", 22, 22, draw_password),
    ("add", 32, 32, draw_add),
    ("erase", 32, 32, draw_erase),
    ("offline", 16, 16, draw_offline),
    ("find", 16, 16, draw_find),
    ("connect", 22, 22, draw_connect),
    ("disconnect", 22, 22, draw_disconnect),
    ("rack", 34, 32, draw_rack),
    ("board", 32, 32, draw_board),
    ("play", 22, 22, draw_playerplay),
    ("stop", 22, 22, draw_playerstop),
]

if __name__ == "__main__":
    for name, w, h, draw in IMAGES:
        c = Canvas(w, h)
        draw(c)
        write_png(os.path.join(HERE, "pages", name + ".png"), w, h, c.rgba())
