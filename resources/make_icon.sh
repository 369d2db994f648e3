#!/bin/sh
# Draws the Orlendax icon: a stack of three pages (the versions of a file)
# with a clock badge (its history). Writes orlendax.png (256 px), my.ico (16,
# 32, 48, 64, 96, 128 and 256 px, read by the program: the larger ones serve
# displays at twice the scale) and icons/orlendax-SIZE.png (16 to
# 256 px, for the desktop's menu and panel).
# Needs ImageMagick's convert; run it again after changing the drawing.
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

"$convert" \
    \( small.png -resize 16x16 \) \
    \( small.png -resize 32x32 \) \
    \( orlendax.png -resize 48x48 \) \
    \( orlendax.png -resize 64x64 \) \
    \( orlendax.png -resize 96x96 \) \
    \( orlendax.png -resize 128x128 \) \
    orlendax.png \
    -depth 8 my.ico

mkdir -p icons
for size in 16 32; do
    "$convert" small.png -resize ${size}x${size} -strip -depth 8 icons/orlendax-$size.png
done
for size in 48 64 128; do
    "$convert" orlendax.png -resize ${size}x${size} -strip -depth 8 icons/orlendax-$size.png
done
cp orlendax.png icons/orlendax-256.png
rm -f small.png
