#!/usr/bin/python3
"""Draws the program's command pictures and window icon. Run from the
repository root; writes PNG files into libs/wxkr/art/, which the build embeds.

Every picture is drawn on a 32 x 32 grid with strokes of at least two cells
and then doubled to 64 x 64 RGBA. The toolbar shrinks 64 to 32 or 16 by
picking every second or fourth pixel, so whole cells and two-cell strokes keep
every line at every size. One palette and one dark outline throughout."""
from PIL import Image, ImageDraw

INK = (38, 48, 66, 255)
BLUE = (52, 112, 196, 255)
SKY = (150, 196, 240, 255)
PAPER = (250, 250, 246, 255)
GOLD = (236, 178, 52, 255)
LIGHT_GOLD = (250, 212, 110, 255)
GREEN = (64, 156, 84, 255)
GREY = (160, 168, 180, 255)
WHITE = (255, 255, 255, 255)
OUT = "libs/wxkr/art/"


def canvas():
    image = Image.new("RGBA", (32, 32), (0, 0, 0, 0))
    return image, ImageDraw.Draw(image)


def box(d, x0, y0, x1, y1, fill):
    d.rectangle([x0, y0, x1, y1], fill=fill, outline=INK, width=2)


def shape(d, points, fill):
    d.polygon(points, fill=fill, outline=INK, width=2)


def disc(d, x0, y0, x1, y1, fill):
    d.ellipse([x0, y0, x1, y1], fill=fill, outline=INK, width=2)


def draw_open(d):
    box(d, 2, 5, 13, 11, GOLD)          # tab
    box(d, 2, 8, 27, 27, GOLD)          # back of the folder
    shape(d, [(8, 14), (31, 14), (26, 27), (2, 27)], LIGHT_GOLD)  # open flap


def draw_save(d):
    box(d, 3, 3, 28, 28, BLUE)
    box(d, 8, 3, 23, 13, PAPER)         # label
    box(d, 10, 18, 21, 28, GREY)        # shutter
    d.rectangle([16, 20, 18, 25], fill=INK)


def draw_preview(d):
    shape(d, [(1, 16), (7, 9), (16, 6), (25, 9), (31, 16), (25, 23), (16, 26), (7, 23)], PAPER)
    disc(d, 10, 10, 21, 21, BLUE)
    d.rectangle([14, 14, 17, 17], fill=INK)


def draw_preferences(d):
    for y, knob in ((6, 8), (16, 18), (26, 12)):
        d.rectangle([3, y - 1, 28, y], fill=INK)
        box(d, knob, y - 4, knob + 5, y + 3, BLUE)


def draw_help(d):
    disc(d, 1, 1, 30, 30, BLUE)
    for x0, y0, x1, y1 in ((11, 7, 20, 9), (18, 7, 20, 15), (14, 14, 20, 16), (14, 14, 16, 19), (14, 22, 16, 24)):
        d.rectangle([x0, y0, x1, y1], fill=WHITE)
    d.rectangle([11, 7, 13, 11], fill=WHITE)


def draw_about(d):
    disc(d, 1, 1, 30, 30, GREEN)
    for x0, y0, x1, y1 in ((14, 6, 17, 9), (12, 12, 17, 14), (14, 12, 17, 24), (12, 22, 19, 24)):
        d.rectangle([x0, y0, x1, y1], fill=WHITE)


def draw_links(d):
    # Two chain links, the right one passing over the left one's edge.
    d.rounded_rectangle([1, 9, 19, 22], radius=6, outline=INK, width=5)
    d.rounded_rectangle([3, 11, 17, 20], radius=4, outline=BLUE, width=1)
    d.rounded_rectangle([12, 9, 30, 22], radius=6, outline=INK, width=5)
    d.rounded_rectangle([14, 11, 28, 20], radius=4, outline=BLUE, width=1)
    d.rectangle([15, 9, 19, 13], fill=INK)
    d.rectangle([16, 11, 18, 11], fill=BLUE)


def draw_print(d):
    box(d, 8, 2, 23, 12, PAPER)         # paper going in
    box(d, 2, 10, 29, 23, GREY)         # printer
    d.rectangle([23, 14, 25, 16], fill=GREEN)
    box(d, 8, 18, 23, 29, PAPER)        # printed sheet
    d.rectangle([11, 22, 20, 23], fill=INK)
    d.rectangle([11, 25, 17, 26], fill=INK)


def draw_window_icon(d):
    box(d, 2, 2, 29, 29, PAPER)
    box(d, 5, 17, 14, 26, SKY)
    d.line([(12, 19), (22, 9)], fill=INK, width=3)
    d.polygon([(15, 6), (25, 6), (25, 16)], fill=BLUE, outline=INK, width=1)


def save(draw, name, sizes=(64,)):
    image, d = canvas()
    draw(d)
    for size in sizes:
        suffix = "" if len(sizes) == 1 else "_%d" % size
        image.resize((size, size), Image.NEAREST).save(OUT + name + suffix + ".png", optimize=True)


save(draw_open, "tool_open")
save(draw_save, "tool_save")
save(draw_preview, "tool_preview")
save(draw_preferences, "tool_preferences")
save(draw_help, "tool_help")
save(draw_about, "tool_about")
save(draw_links, "tool_links")
save(draw_print, "tool_print")
save(draw_window_icon, "windowicon", (16, 32, 48, 64))
