#!/usr/bin/env bash
# Remakes the fixture files written by other programs: netpbm, ImageMagick,
# Pillow and libjpeg-turbo's cjpeg (Debian packages netpbm, imagemagick,
# python3-pil, libjpeg-turbo-progs), from small pictures made here. The files
# are checked in, so the tests need none of these programs; after remaking
# them, rewrite table.csv with update-table.sh and review the difference.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The source pictures, 37 x 23 (odd widths give odd bytes per line): a colour
# ramp, the same in 256, 16 and 2 colours, and grey.
/usr/bin/python3 - "$work" <<'PY'
import sys
w, h, out = 37, 23, sys.argv[1]
def ppm(name, pixel):
    with open(f"{out}/{name}.ppm", "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(bytes(c for y in range(h) for x in range(w) for c in pixel(x, y)))
ppm("ramp", lambda x, y: (x * 255 // (w - 1), y * 255 // (h - 1), (x * 7 + y * 13) % 256))
shade = lambda i: (i, i * 7 % 256, 255 - i)
ppm("colours256", lambda x, y: shade((x * 5 + y * 37) % 256))
sixteen = [(0, 0, 0), (200, 30, 30), (30, 200, 30), (30, 30, 200), (200, 200, 30), (30, 200, 200), (200, 30, 200),
           (128, 128, 128), (250, 250, 250), (90, 40, 10), (10, 90, 40), (40, 10, 90), (160, 100, 60), (60, 160, 100),
           (100, 60, 160), (220, 180, 140)]
ppm("colours16", lambda x, y: sixteen[(x // 3 + y) % 16])
ppm("colours2", lambda x, y: (200, 160, 49) if (x * x + y * 3) % 7 < 3 else (106, 29, 145))
ppm("grey", lambda x, y: ((x * 6 + y * 5) % 256,) * 3)
PY

ppmtopcx "$work/colours2.ppm" > netpbm-2-colours.pcx
ppmtopcx "$work/colours16.ppm" > netpbm-16-planes.pcx
ppmtopcx -packed "$work/colours16.ppm" > netpbm-16-packed.pcx
ppmtopcx "$work/colours256.ppm" > netpbm-256.pcx
ppmtopcx -24bit "$work/ramp.ppm" > netpbm-24.pcx
ppmtobmp -bpp 8 "$work/colours256.ppm" > netpbm-256.bmp
ppmtobmp -os2 "$work/colours16.ppm" > netpbm-16-os2.bmp

convert "$work/colours2.ppm" -monochrome pcx:imagemagick-mono.pcx
convert "$work/colours256.ppm" -colors 256 -type Palette pcx:imagemagick-256.pcx
convert "$work/ramp.ppm" "$work/colours256.ppm" "$work/colours16.ppm" dcx:imagemagick-3-pages.dcx
convert "$work/colours256.ppm" -type Palette -compress RLE bmp3:imagemagick-rle8.bmp
convert "$work/ramp.ppm" -alpha set -channel A -evaluate set 50% bmp:imagemagick-v5-32.bmp

/usr/bin/python3 - "$work" <<'PY'
import sys
from PIL import Image
work = sys.argv[1]
ramp = Image.open(f"{work}/ramp.ppm")
palette = Image.open(f"{work}/colours256.ppm").quantize(256)
mono = Image.open(f"{work}/colours2.ppm").convert("1")
for name, image in (("1", mono), ("P", palette), ("RGB", ramp)):
    image.save(f"pillow-{name}.pcx")
    image.save(f"pillow-{name}.bmp")
PY

cjpeg -quality 90 "$work/ramp.ppm" > cjpeg-baseline.jpg
cjpeg -quality 90 -progressive "$work/ramp.ppm" > cjpeg-progressive.jpg
cjpeg -quality 90 -grayscale "$work/grey.ppm" > cjpeg-grey.jpg
# The sources the netpbm files must decode to.
cp "$work/colours2.ppm" "$work/colours16.ppm" "$work/colours256.ppm" "$work/ramp.ppm" .
