#!/bin/sh
# What the modules do to each frequency, and the ducker's gain over time,
# measured by the host through the real processing calls and drawn with
# gnuplot: the widener in stereo at three widths and in mono (its 1-3 kHz
# pseudo-stereo copy shows as the side, the difference of left and right),
# the spatializer's direct and cross paths at two amounts, each of them in
# mid and side as well, and the ducker's gain envelope for a keyed burst.
set -eu
cd "$(dirname "$0")/../../.."

out=demo/plots
mkdir -p "$out"
rm -f "$out"/*.csv "$out"/*.gp "$out"/*.png

analyze() {
  bin/plughost analyze "$@" --out "$out" > /dev/null
}

# Widener amount 0.25, 0.5 and 0.9: widths 0.5, 1 and 1.8.
analyze dist/widener.dll --set 0=0.25 --name widener_stereo_narrow
analyze dist/widener.dll --set 0=0.5 --name widener_stereo_unchanged
analyze dist/widener.dll --set 0=0.9 --name widener_stereo_wide
# One connected input: the pseudo-stereo mode.
analyze dist/widener.dll --set 0=0.9 --inputs 1 --name widener_mono
analyze dist/spatializer.dll --set 0=0.3 --name spatializer_amount_0.3
analyze dist/spatializer.dll --set 0=0.8 --name spatializer_amount_0.8
analyze dist/ducker.dll --name ducker

for png in "$out"/*.png; do
  echo "plots: $png"
done
echo "plots: the figures beside them as CSV, with the gnuplot script of each plot"
