#!/usr/bin/env bash
# Draws the status icon's three pictures: a small globe, at twice the 22x18 points it is shown
# at, so it stays crisp on screens of double density.
#   MenuImage2.png  the colour globe
#   MenuMask2.png   its mask: black shows the picture, white hides it
#   MenuGray2.png   a grey globe drawn on white, which serves as its own mask; the status item
#                   gives such a one-colour picture a light rim, so it reads on dark panels too
# Needs ImageMagick's convert. Run from anywhere; writes beside this script.
set -euo pipefail
cd "$(dirname "$0")"

size=44x36
globe='circle 22,18 22,3'
# Meridians, equator and two parallels of a globe of radius 15 around 22,18.
grid=(-draw 'ellipse 22,18 7,15 0,360' -draw 'line 22,3 22,33' -draw 'line 7,18 37,18'
  -draw 'line 10,10 34,10' -draw 'line 10,26 34,26')
# No time stamps or other metadata: the files change only when the drawing does.
out=(-strip -define png:exclude-chunks=date,time)

convert -size "$size" xc:white \
  -fill '#2e8bd6' -stroke '#14507f' -strokewidth 2 -draw "$globe" \
  -fill none -stroke '#e6f3ff' -strokewidth 1.5 "${grid[@]}" \
  "${out[@]}" PNG24:MenuImage2.png

convert -size "$size" xc:white \
  -fill black -stroke black -strokewidth 2 -draw "$globe" \
  "${out[@]}" PNG24:MenuMask2.png

convert -size "$size" xc:white \
  -fill none -stroke '#3a3a3a' -strokewidth 2.5 -draw "$globe" \
  -strokewidth 1.6 "${grid[@]}" \
  "${out[@]}" PNG24:MenuGray2.png
