#!/usr/bin/env bash
# Remakes the fixture files written by other programs: netpbm, ImageMagick,
# GraphicsMagick, Pillow, libtiff's tools, gifsicle and libjpeg-turbo's cjpeg
# (Debian packages netpbm, imagemagick, graphicsmagick, python3-pil,
# libtiff-tools, gifsicle, libjpeg-turbo-progs), from small pictures made here. The files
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
# TIFF: libtiff's tools on netpbm's files (fax2tiff from raw G3), every
# compression, tiles, big-endian, BigTIFF, planes apart, FillOrder 2, several
# pages; ImageMagick's and GraphicsMagick's alpha, CMYK, 16-bit and fax pages.
/usr/bin/python3 - "$work" <<'PYTHON'
import sys
w, h, out = 37, 23, sys.argv[1]
with open(f"{out}/page.pbm", "wb") as f:  # a strip of a fax page, 1728 wide
    W, H = 1728, 40
    f.write(b"P4\n%d %d\n" % (W, H))
    rows = bytearray()
    for y in range(H):
        for x in range(0, W, 8):
            byte = 0
            for k in range(8):
                byte = byte << 1 | (1 if ((x + k) // 9 + y // 5) % 7 == 0 or (y == 20 and x < 900) else 0)
            rows.append(byte)
    f.write(bytes(rows))
with open(f"{out}/grey16.pgm", "wb") as f:
    f.write(b"P5\n%d %d\n65535\n" % (w, h))
    f.write(b"".join(((x * 1771 + y * 2833) % 65536).to_bytes(2, "big") for y in range(h) for x in range(w)))
PYTHON
pnmtotiff -none "$work/page.pbm" > "$work/page.tif"
pbmtog3 "$work/page.pbm" > "$work/page.g3"
fax2tiff -M -o fax2tiff-g3.tif "$work/page.g3"
fax2tiff -M -8 -o fax2tiff-g4.tif "$work/page.g3"
tiffcp -c g3:2d "$work/page.tif" tiffcp-g3-2d.tif
tiffcp -c g4 -f lsb2msb "$work/page.tif" tiffcp-g4-fillorder2.tif
tiffcp -c packbits -t "$work/page.tif" tiffcp-packbits-tiles.tif
pnmtotiff -none -truecolor "$work/ramp.ppm" > "$work/ramp.tif"
pnmtotiff -none "$work/colours256.ppm" > "$work/palette.tif"
pnmtotiff -none "$work/grey16.pgm" > "$work/grey16.tif"
tiffcp -c lzw:2 "$work/ramp.tif" tiffcp-lzw-predictor.tif
tiffcp -c zip:2 -p separate "$work/ramp.tif" tiffcp-zip-planes.tif
tiffcp -c jpeg:90 -r 16 "$work/ramp.tif" tiffcp-jpeg.tif
tiffcp -c lzw -B -8 "$work/palette.tif" tiffcp-bigtiff-big-endian.tif
tiffcp -c zip -t "$work/grey16.tif" tiffcp-grey16-tiles.tif
tiffcp -c lzw "$work/page.tif" "$work/ramp.tif" "$work/palette.tif" tiffcp-3-pages.tif
convert "$work/ramp.ppm" -alpha set -channel A -fx '(i+j)%3/2' +channel -define tiff:alpha=unassociated tiff:imagemagick-rgba-unassociated.tif
convert "$work/ramp.ppm" -alpha set -channel A -fx '(i+j)%3/2' +channel -define tiff:alpha=associated tiff:imagemagick-rgba-associated.tif
convert "$work/ramp.ppm" -colorspace CMYK -compress lzw tiff:imagemagick-cmyk.tif
convert "$work/grey.ppm" -colorspace Gray -depth 4 -define quantum:polarity=min-is-white tiff:imagemagick-grey4-miniswhite.tif
convert "$work/ramp.ppm" -depth 16 -compress zip tiff:imagemagick-rgb16.tif
gm convert "$work/ramp.ppm" -compress LZW tiff:graphicsmagick-lzw.tif
gm convert "$work/colours2.ppm" -monochrome -compress Group4 tiff:graphicsmagick-g4.tif

# PNG: every colour type and depth, interlaced, tRNS keys and palette alphas.
pnmtopng "$work/colours2.ppm" > netpbm-palette-1.png
pnmtopng -interlace "$work/colours16.ppm" > netpbm-palette-4-interlaced.png
pnmtopng -transparent '=rgb:c8/a0/31' "$work/colours256.ppm" > netpbm-palette-8-trns.png
pnmtopng "$work/grey16.pgm" > netpbm-grey-16.png
pnmtopng -transparent rgb:00/00/00 -interlace "$work/ramp.ppm" > netpbm-rgb-trns-interlaced.png
convert "$work/grey.ppm" -colorspace Gray -depth 2 png:imagemagick-grey-2.png
convert "$work/grey.ppm" -colorspace Gray -depth 8 -transparent 'rgb(30,30,30)' png:imagemagick-grey-8-trns.png
convert "$work/ramp.ppm" -depth 16 -alpha set -channel A -fx '(i*j)%5/4' +channel png64:imagemagick-rgba-16.png
convert "$work/ramp.ppm" -depth 16 png48:imagemagick-rgb-16.png
gm convert "$work/ramp.ppm" -interlace Line png:graphicsmagick-rgb-interlaced.png
/usr/bin/python3 - "$work" <<'PYTHON'
import sys
from PIL import Image
work = sys.argv[1]
ramp = Image.open(f"{work}/ramp.ppm")
grey = ramp.convert("L")
alpha = Image.new("L", ramp.size)
alpha.putdata([(x * 37 + y * 11) % 256 for y in range(ramp.size[1]) for x in range(ramp.size[0])])
la = grey.copy(); la.putalpha(alpha); la.save("pillow-grey-alpha.png")
rgba = ramp.copy(); rgba.putalpha(alpha); rgba.save("pillow-rgba.png"); rgba.save("pillow-rgba.tif", compression="tiff_adobe_deflate")
grey.convert("1").save("pillow-1.png")
p = Image.open(f"{work}/colours16.ppm").quantize(16); p.save("pillow-palette-alpha.png", transparency=bytes([0, 128] + [255] * 14))
ramp.save("pillow-rgb.tif", compression="tiff_lzw")
# A GIF whose frames use every disposal method, offsets and transparency.
base = Image.open(f"{work}/colours256.ppm").quantize(64)
frames = []
for i in range(4):
    f = Image.new("P", (37, 23), 0); f.putpalette(base.getpalette())
    f.paste(base.crop((i * 5, i * 3, i * 5 + 20, i * 3 + 12)), (i * 5, i * 3))
    frames.append(f)
frames[0].save("pillow-animation.gif", save_all=True, append_images=frames[1:], duration=[70, 80, 90, 100],
               disposal=[0, 1, 2, 3], transparency=0, loop=0)
PYTHON
pamtogif "$work/colours256.ppm" > netpbm-256.gif
gm convert "$work/ramp.ppm" -colors 200 gif:graphicsmagick.gif
convert "$work/colours16.ppm" -interlace GIF gif:imagemagick-interlaced.gif
# gifsicle: frames at offsets with tables of their own, transparency, the
# disposals none, background and previous, one frame interlaced.
pamtogif "$work/colours16.ppm" > "$work/a.gif"
pamtogif "$work/colours2.ppm" > "$work/b.gif"
pamtogif -transparent '=rgb:c8/a0/31' "$work/colours2.ppm" > "$work/c.gif"
gifsicle --crop 0,0+20x12 "$work/b.gif" > "$work/b-small.gif"
gifsicle --crop 5,5+25x15 "$work/c.gif" > "$work/c-small.gif"
gifsicle --delay 25 "$work/a.gif" --disposal background --position 3,4 "$work/b-small.gif" \
  --disposal previous --position 10,6 --interlace "$work/c-small.gif" --disposal none --no-interlace \
  --position 1,1 "$work/b-small.gif" -o gifsicle-disposals.gif

# The sources the netpbm files must decode to.
cp "$work/colours2.ppm" "$work/colours16.ppm" "$work/colours256.ppm" "$work/ramp.ppm" .
