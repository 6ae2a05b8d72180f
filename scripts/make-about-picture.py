#!/usr/bin/python3
"""Draws the about dialog's picture (415 x 232 RGB PNG): a soft gradient with
an enlarging-squares motif and the product's name. Run from the repository
root; writes libs/wxkr/art/about.png."""
from PIL import Image, ImageDraw

W, H = 415, 232
image = Image.new("RGB", (W, H))
draw = ImageDraw.Draw(image)
for y in range(H):
    t = y / (H - 1)
    draw.line([(0, y), (W, y)], fill=(int(24 + 40 * t), int(60 + 70 * t), int(120 + 90 * t)))
# Squares that grow from a small pixel to a large one: enlargement.
x = 30
for step, size in enumerate((8, 14, 22, 34, 50, 72)):
    shade = 150 + step * 18
    draw.rectangle([x, 150 - size, x + size, 150], fill=(shade, shade, 255), outline=(255, 255, 255))
    x += size + 10
draw.text((30, 175), "Amplora Pro", fill=(255, 255, 255))
draw.text((30, 195), "Image enlargement", fill=(210, 225, 255))
image.save("libs/wxkr/art/about.png", optimize=True)
