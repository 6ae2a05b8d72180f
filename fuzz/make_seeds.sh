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
