#!/usr/bin/env bash
# Renders the hicolor PNG sizes of the icon from vantor.svg (Debian's
# librsvg2-bin). Run after changing the SVG; the PNGs are kept in the
# repository so that building needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" vantor.svg -o "hicolor/${size}x${size}/apps/vantor.png"
done
