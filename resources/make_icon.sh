#!/bin/sh
# Draws the Orlendax icon: a stack of three pages (the versions of a file)
# with a clock badge (its history). Writes orlendax.png (256 px), my.ico (16,
# 20, 24, 32, 40, 48, 64, 96, 128 and 256 px, read by the program: Windows
# takes a window's small and large icon at 16 and 32 px times the screen's
# scale, 20 and 40 at 125%, 24 and 48 at 150%; the larger ones serve displays
# at twice the scale) and icons/orlendax-SIZE.png (16 to 256 px, for the
# desktop's menu and panel).
# Needs ImageMagick's convert and icotool (icoutils); run it again after
# changing the drawing.
set -eu
cd "$(dirname "$0")"
convert=/usr/bin/convert   # another "convert" may come first on PATH

ink='#24506a'
"$convert" -size 256x256 xc:none \
    -stroke "$ink" -strokewidth 8 \
    -fill '#7fa9bf' -draw 'roundrectangle 28,12 172,176 14,14' \
    -fill '#b9d6e4' -draw 'roundrectangle 56,36 200,200 14,14' \
    -fill '#ffffff' -draw 'roundrectangle 84,60 228,224 14,14' \
    -stroke '#9ab3c1' -strokewidth 9 \
    -draw 'line 108,96 204,96' -draw 'line 108,124 204,124' -draw 'line 140,152 204,152' \
    -stroke '#ffffff' -strokewidth 8 -fill '#e27a1c' -draw 'circle 86,184 86,126' \
    -stroke '#ffffff' -strokewidth 10 -draw 'line 86,184 86,148' -draw 'line 86,184 112,196' \
    -fill '#ffffff' -stroke none -draw 'circle 86,184 86,176' \
    -strip -depth 8 orlendax.png

# Small sizes get a thicker drawing of their own: scaled down from 256 px
# the lines would fade away.
"$convert" -size 256x256 xc:none \
    -stroke "$ink" -strokewidth 16 \
    -fill '#b9d6e4' -draw 'roundrectangle 40,16 196,192 20,20' \
    -fill '#ffffff' -draw 'roundrectangle 84,56 236,232 20,20' \
    -stroke '#ffffff' -strokewidth 12 -fill '#e27a1c' -draw 'circle 88,180 88,112' \
    -stroke '#ffffff' -strokewidth 20 -draw 'line 88,180 88,136' -draw 'line 88,180 120,196' \
    -strip -depth 8 small.png

# Each size drawn from the drawing that suits it, then packed into my.ico
# by icotool: the sizes up to 128 px as bitmaps, which every reader takes,
# the 256 px one as PNG, the way Windows keeps that size.
picture() {  # picture SIZE FILE
    if [ "$1" -le 32 ]; then drawing=small.png; else drawing=orlendax.png; fi
    "$convert" "$drawing" -resize "$1x$1" -strip -depth 8 "$2"
}
ico_sizes="16 20 24 32 40 48 64 96 128"
pictures=""
for size in $ico_sizes; do
    picture "$size" "ico-$size.png"
    pictures="$pictures ico-$size.png"
done
# shellcheck disable=SC2086
icotool --create --output=my.ico $pictures --raw=orlendax.png

mkdir -p icons
for size in 16 32 48 64 128; do
    picture "$size" "icons/orlendax-$size.png"
done
cp orlendax.png icons/orlendax-256.png
rm -f small.png ico-*.png
