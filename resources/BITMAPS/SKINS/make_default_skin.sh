#!/bin/sh
# Draws the default skin (number 1): every control picture the skin painter
# looks for, made from plain shapes with ImageMagick. Run from this folder;
# the pictures are kept in the repository, so the build needs no ImageMagick.
set -eu
out=1
mkdir -p "$out/DataButtons" "$out/Combos" "$out/Spinners" "$out/Sliders" "$out/ScrollBars"
c() { convert -define png:exclude-chunks=date,time "$@" ; }

# Data buttons: light rings that take the tint of the data's colour.
c -size 16x16 xc:none -fill none -stroke '#d8d8d8' -strokewidth 2 -draw 'circle 7.5,7.5 7.5,2' "$out/DataButtons/Normal.png"
c -size 16x16 xc:none -fill '#c0c0c0' -stroke '#ffffff' -strokewidth 2 -draw 'circle 7.5,7.5 7.5,2' "$out/DataButtons/Press.png"
c -size 16x16 xc:none -fill '#f0f0f0' -stroke '#ffffff' -strokewidth 2 -draw 'circle 7.5,7.5 7.5,2' "$out/DataButtons/High.png"
# Combo-box arrow.
c -size 9x6 xc:none -fill '#506070' -stroke none -draw 'polygon 0,0 8,0 4,5' "$out/Combos/Arrow.png"
# Spinners: two arrow halves, the pressed half darker.
spinner() {
  c -size 16x22 xc:'#e8eef4' -fill "$2" -draw 'rectangle 0,0 15,10' -fill "$3" -draw 'rectangle 0,11 15,21' \
    -fill '#506070' -draw 'polygon 4,7 11,7 7.5,3' -draw 'polygon 4,14 11,14 7.5,18' \
    -fill none -stroke '#8098b0' -draw 'rectangle 0,0 15,21' -draw 'line 0,11 15,11' "$out/Spinners/$1.png"
}
spinner Normal '#e8eef4' '#e8eef4'
spinner PressU '#a8c0d8' '#e8eef4'
spinner PressD '#e8eef4' '#a8c0d8'
# Slider tracks and thumbs.
c -size 40x6 xc:'#c8d4e0' -fill none -stroke '#8098b0' -draw 'rectangle 0,0 39,5' "$out/Sliders/BackH.png"
c -size 6x40 xc:'#c8d4e0' -fill none -stroke '#8098b0' -draw 'rectangle 0,0 5,39' "$out/Sliders/BackV.png"
c -size 12x12 xc:none -fill '#3c78b4' -stroke '#1e3c5a' -draw 'circle 5.5,5.5 5.5,0.5' "$out/Sliders/PointerH.png"
c -size 12x12 xc:none -fill '#3c78b4' -stroke '#1e3c5a' -draw 'circle 5.5,5.5 5.5,0.5' "$out/Sliders/PointerV.png"
# Scroll bars: arrows at both ends of the back picture, a sliced thumb and a grip.
back() { # name size track arrows direction
  if [ "$5" = H ]; then
    c -size 64x16 xc:"$3" -fill "$4" -draw 'rectangle 0,0 15,15' -draw 'rectangle 48,0 63,15' \
      -fill '#405060' -draw 'polygon 10,3 10,12 5,7.5' -draw 'polygon 53,3 53,12 58,7.5' "$out/ScrollBars/$1.png"
  else
    c -size 16x64 xc:"$3" -fill "$4" -draw 'rectangle 0,0 15,15' -draw 'rectangle 0,48 15,63' \
      -fill '#405060' -draw 'polygon 3,10 12,10 7.5,5' -draw 'polygon 3,53 12,53 7.5,58' "$out/ScrollBars/$1.png"
  fi
}
back BackH x '#eef2f6' '#d4dde6' H
back BackPressH x '#d4dde6' '#b0c0d0' H
back BackV x '#eef2f6' '#d4dde6' V
back BackPressV x '#d4dde6' '#b0c0d0' V
c -size 40x12 xc:none -fill '#9cb4cc' -stroke '#6c849c' -draw 'roundrectangle 0,0 39,11 4,4' "$out/ScrollBars/ForeH.png"
c -size 40x12 xc:none -fill '#6c8cac' -stroke '#4c647c' -draw 'roundrectangle 0,0 39,11 4,4' "$out/ScrollBars/ForePressH.png"
c -size 12x40 xc:none -fill '#9cb4cc' -stroke '#6c849c' -draw 'roundrectangle 0,0 11,39 4,4' "$out/ScrollBars/ForeV.png"
c -size 12x40 xc:none -fill '#6c8cac' -stroke '#4c647c' -draw 'roundrectangle 0,0 11,39 4,4' "$out/ScrollBars/ForePressV.png"
c -size 8x8 xc:none -stroke '#f0f4f8' -draw 'line 2,1 2,6' -draw 'line 4,1 4,6' -draw 'line 6,1 6,6' "$out/ScrollBars/CenterH.png"
c -size 8x8 xc:none -stroke '#f0f4f8' -draw 'line 1,2 6,2' -draw 'line 1,4 6,4' -draw 'line 1,6 6,6' "$out/ScrollBars/CenterV.png"
