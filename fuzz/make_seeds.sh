#!/usr/bin/env bash
# Writes the fuzzing seeds into OUT/<target>/: the images of the test fixture
# script, each also cut short, and a few files built byte by byte for the
# metadata reader. Usage: fuzz/make_seeds.sh OUT
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUT" >&2; exit 2; }
here="$(cd "$(dirname "$0")" && pwd)"
out="$1"
fixtures="$(mktemp -d)"
trap 'rm -rf "$fixtures"' EXIT
/usr/bin/python3 "$here/../tests/formats/fixtures/make_fixtures.py" "$fixtures" >/dev/null

/usr/bin/python3 - "$fixtures" "$out" <<'PY'
import os
import struct
import sys

fixtures, out = sys.argv[1], sys.argv[2]
targets = {"tif": ("tif",), "png": ("png",), "jpg": ("jpg",), "bmp": ("bmp",), "tga": ("tga",),
           "gif": ("gif",), "exiv": ("jpg", "tif", "png")}


def put(target, name, data):
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as handle:
        handle.write(data)


def tiff_ifd(entries, little=True):
    """A TIFF with one directory of (tag, type, count, value bytes) entries."""
    e = "<" if little else ">"
    head = (b"II" if little else b"MM") + struct.pack(e + "HI", 42, 8)
    extra_at = 8 + 2 + 12 * len(entries) + 4
    body, extra = b"", b""
    for tag, kind, count, value in sorted(entries):
        if len(value) <= 4:
            body += struct.pack(e + "HHI", tag, kind, count) + value.ljust(4, b"\0")
        else:
            body += struct.pack(e + "HHII", tag, kind, count, extra_at + len(extra))
            extra += value + (b"\0" if len(value) % 2 else b"")
    return head + struct.pack(e + "H", len(entries)) + body + struct.pack(e + "I", 0) + extra


exif = tiff_ifd([(0x0112, 3, 1, struct.pack("<H", 6)), (0x011A, 5, 1, struct.pack("<II", 300, 1)),
                 (0x0128, 3, 1, struct.pack("<H", 2)), (0x010F, 2, 6, b"Maker\0")])
iptc = b"\x1c\x02\x05" + struct.pack(">H", 5) + b"Title"
resource = b"8BIM" + struct.pack(">H", 0x0404) + b"\0\0" + struct.pack(">I", len(iptc)) + iptc + b"\0"
xmp = (b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
       b'<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/" dc:format="image/jpeg"/>'
       b'</rdf:RDF></x:xmpmeta>')


def segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


with open(os.path.join(fixtures, "jpeg-gray.jpg"), "rb") as handle:
    gray = handle.read()
tagged = (gray[:2] + segment(0xE1, b"Exif\0\0" + exif) + segment(0xE1, b"http://ns.adobe.com/xap/1.0/\0" + xmp)
          + segment(0xED, b"Photoshop 3.0\0" + resource) + segment(0xFE, b"comment") + gray[2:])
put("exiv", "tagged.jpg", tagged)
put("jpg", "tagged.jpg", tagged)
put("exiv", "exif.tif", tiff_ifd([(0x0100, 3, 1, struct.pack("<H", 1)), (0x0101, 3, 1, struct.pack("<H", 1)),
                                   (0x8769, 4, 1, struct.pack("<I", 8)), (0x83BB, 7, len(iptc), iptc)]))



def tiff_image(width, height, bits, samples, photometric, planar=1, extras=(), sample_format=1, deflate=False):
    """A little-endian TIFF of one strip per plane (separate planes when planar is 2)."""
    import zlib
    planes = samples if planar == 2 else 1
    plane_bytes = width * height * (1 if planar == 2 else samples) * bits // 8
    strips = [bytes((i * 37 + p * 71 + 5) & 0xFF for i in range(plane_bytes)) for p in range(planes)]
    if deflate:
        strips = [zlib.compress(strip) for strip in strips]

    def entries(offsets):
        listed = [(256, 4, 1, struct.pack("<I", width)), (257, 4, 1, struct.pack("<I", height)),
                  (258, 3, samples, struct.pack("<%dH" % samples, *[bits] * samples)),
                  (259, 3, 1, struct.pack("<H", 8 if deflate else 1)), (262, 3, 1, struct.pack("<H", photometric)),
                  (273, 4, planes, struct.pack("<%dI" % planes, *offsets)), (277, 3, 1, struct.pack("<H", samples)),
                  (278, 4, 1, struct.pack("<I", height)),
                  (279, 4, planes, struct.pack("<%dI" % planes, *[len(strip) for strip in strips])),
                  (284, 3, 1, struct.pack("<H", planar))]
        if extras:
            listed.append((338, 3, len(extras), struct.pack("<%dH" % len(extras), *extras)))
        if sample_format != 1:
            listed.append((339, 3, samples, struct.pack("<%dH" % samples, *[sample_format] * samples)))
        return listed

    at = len(tiff_ifd(entries([0] * planes)))
    offsets = []
    for strip in strips:
        offsets.append(at)
        at += len(strip)
    return tiff_ifd(entries(offsets)) + b"".join(strips)


def png_chunk(kind, data):
    import zlib
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


# Hand-made seeds, kept in the committed corpus whatever their coverage: every
# separate-planes layout the TIFF reader knows, floats it refuses, and headers
# that declare a huge picture over a few bytes of data in every format.
for bits in (8, 16):
    for name, samples, photometric, extras in (("grey-alpha", 2, 1, (2,)), ("grey-extras", 3, 1, (0, 0)),
                                               ("rgb", 3, 2, ()), ("rgba", 4, 2, (2,)),
                                               ("cmyk-alpha", 5, 5, (2,)), ("lab-alpha", 4, 8, (2,))):
        put("tif", "seed-planar-%s-%d.tif" % (name, bits), tiff_image(5, 3, bits, samples, photometric, 2, extras))
put("tif", "seed-planar-rgba-deflate.tif", tiff_image(5, 3, 8, 4, 2, 2, (2,), deflate=True))
put("tif", "seed-half-float-grey.tif", tiff_image(4, 2, 16, 1, 1, sample_format=3))
put("tif", "seed-float-rgb.tif", tiff_image(2, 2, 32, 3, 2, sample_format=3))
put("tif", "seed-huge-grey.tif",
    tiff_ifd([(256, 4, 1, struct.pack("<I", 65535)), (257, 4, 1, struct.pack("<I", 65535)),
              (258, 3, 1, struct.pack("<H", 8)), (259, 3, 1, struct.pack("<H", 1)), (262, 3, 1, struct.pack("<H", 1)),
              (273, 4, 1, struct.pack("<I", 122)), (277, 3, 1, struct.pack("<H", 1)),
              (278, 4, 1, struct.pack("<I", 65535)), (279, 4, 1, struct.pack("<I", 65535 * 65535))]) + bytes(100))
strips = 30000 // 64 + 1
put("tif", "seed-huge-palette.tif",
    tiff_ifd([(256, 4, 1, struct.pack("<I", 30000)), (257, 4, 1, struct.pack("<I", 30000)),
              (258, 3, 1, struct.pack("<H", 8)), (259, 3, 1, struct.pack("<H", 1)), (262, 3, 1, struct.pack("<H", 3)),
              (273, 4, strips, struct.pack("<%dI" % strips, *[0x7FFFFF00] * strips)),
              (277, 3, 1, struct.pack("<H", 1)), (278, 4, 1, struct.pack("<I", 64)),
              (279, 4, strips, struct.pack("<%dI" % strips, *[64 * 30000] * strips)),
              (320, 3, 768, bytes(1536))]))


def jpeg_sized(data, width, height):
    """The JPEG with its frame header declaring another size."""
    at = 2
    while data[at + 1] not in (0xC0, 0xC1, 0xC2):
        at += 2 + struct.unpack(">H", data[at + 2:at + 4])[0]
    return data[:at + 5] + struct.pack(">HH", height, width) + data[at + 9:]


with open(os.path.join(fixtures, "jpeg-progressive.jpg"), "rb") as handle:
    put("jpg", "seed-progressive-bomb.jpg", jpeg_sized(handle.read(), 64250, 64250))
put("jpg", "seed-huge-baseline.jpg", jpeg_sized(gray, 65500, 65500)[:-2])
put("bmp", "seed-huge.bmp", b"BM" + struct.pack("<IIIIiiHHIIiiII", 54 + 64, 0, 54, 40, 65536, 65536, 1, 24, 0, 0,
                                                2835, 2835, 0, 0) + bytes(64))
put("tga", "seed-huge.tga", bytes([0, 0, 2, 0, 0, 0, 0, 0]) + struct.pack("<HHHHBB", 0, 0, 65535, 65535, 24, 0x20)
    + bytes(300))
rows = b"".join(b"\0" + bytes([0x40 + row]) * 65535 for row in range(3))
import zlib
put("png", "seed-huge.png", b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 65535, 65535, 8, 0, 0, 0, 0))
    + png_chunk(b"IDAT", zlib.compress(rows)))
put("gif", "seed-huge.gif", b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0x80, 0, 0) + bytes([0, 0, 0, 255, 255, 255])
    + b"\x2c" + struct.pack("<HHHHB", 0, 0, 65535, 65535, 0) + bytes([2, 4, 0x84, 0x10, 0x42, 0x08]))

for name in sorted(os.listdir(fixtures)):
    extension = name.rsplit(".", 1)[-1]
    with open(os.path.join(fixtures, name), "rb") as handle:
        data = handle.read()
    for target, extensions in targets.items():
        if extension not in extensions:
            continue
        put(target, name, data)
        if target != "exiv" and len(data) > 64:
            put(target, "cut-" + name, data[: len(data) // 2])
PY
