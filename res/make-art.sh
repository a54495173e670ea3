#!/usr/bin/env bash
# Draws the client's pictures with ImageMagick (our own art, nothing copied):
#   Login.bmp     the banner of the login dialog (480 x 96)
#   LCDPRES.ICO   the program icon (32 x 32 and 16 x 16)
#   ../packaging/icons/velkora60-*.png, velkora60.svg   the desktop icons
# Run it again after a change here; the results are committed beside it.
set -euo pipefail
cd "$(dirname "$0")"
font=/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc
[ -f "$font" ] || { echo "make-art: needs fonts-wqy-zenhei" >&2; exit 1; }

# Banner: a dark-blue gradient, a rising price line, the title.
convert -size 480x96 gradient:'#0b2a5b'-'#2f6db5' \
  -stroke '#f2c14e' -strokewidth 3 -fill none \
  -draw "polyline 300,80 330,66 352,72 380,44 404,52 432,26 462,34" \
  -stroke none -fill '#f2c14e' -draw "circle 462,34 466,34" \
  -font "$font" -fill white -pointsize 26 -annotate +22+46 'Tessaron期货' \
  -pointsize 16 -fill '#d8e4f5' -annotate +24+74 '网上模拟交易系统' \
  -type TrueColor BMP3:Login.bmp

# Icon: a rounded blue tile with a candlestick pair.
icon() {
  local size=$1 out=$2
  convert -size 32x32 xc:none \
    -fill '#1d4f91' -draw "roundrectangle 1,1 30,30 6,6" \
    -stroke white -strokewidth 2 -draw "line 11,6 11,26" -draw "line 21,8 21,24" \
    -stroke none -fill '#e04848' -draw "rectangle 8,10 14,20" \
    -fill '#3cc07a' -draw "rectangle 18,13 24,21" \
    -resize "${size}x${size}" "$out"
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
icon 32 "$tmp/i32.png"
icon 16 "$tmp/i16.png"
convert "$tmp/i32.png" "$tmp/i16.png" LCDPRES.ICO

# The desktop icons of the package (../packaging/icons): the same tile drawn
# at 256 x 256 (the 32 x 32 drawing scaled by 8) and made smaller from there,
# in the sizes desktops ask for, and the same drawing as SVG.
convert -size 256x256 xc:none \
  -fill '#1d4f91' -draw "roundrectangle 8,8 247,247 48,48" \
  -stroke white -strokewidth 16 -draw "line 92,48 92,212" -draw "line 172,64 172,196" \
  -stroke none -fill '#e04848' -draw "rectangle 64,80 116,164" \
  -fill '#3cc07a' -draw "rectangle 144,104 196,172" \
  "$tmp/i256.png"
for size in 16 22 24 32 48 64 128 256; do
  convert "$tmp/i256.png" -resize "${size}x${size}" -strip "../packaging/icons/velkora60-$size.png"
done
cat >../packaging/icons/velkora60.svg <<'SVG'
<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <rect x="8" y="8" width="239" height="239" rx="48" ry="48" fill="#1d4f91"/>
  <g stroke="#ffffff" stroke-width="16">
    <line x1="92" y1="48" x2="92" y2="212"/>
    <line x1="172" y1="64" x2="172" y2="196"/>
  </g>
  <rect x="64" y="80" width="52" height="84" fill="#e04848"/>
  <rect x="144" y="104" width="52" height="68" fill="#3cc07a"/>
</svg>
SVG
echo "make-art: Login.bmp LCDPRES.ICO ../packaging/icons"
