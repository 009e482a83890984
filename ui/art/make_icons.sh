#!/usr/bin/env bash
# Renders the desktop icons, ui/art/icons/<size>/melvanta.png, from the one
# source, ui/art/melvanta.svg, with librsvg's rsvg-convert. The PNGs are
# committed, so a build needs no SVG renderer: run this after changing the
# SVG and commit what it writes. (melvanta.png beside the SVG, the window's
# own icon built into the program, comes from make_art.cpp.)
set -euo pipefail

art=$(cd "$(dirname "$0")" && pwd)
if ! command -v rsvg-convert >/dev/null; then
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends librsvg2-bin
fi
for size in 16 32 48 64 128 256; do
  mkdir -p "$art/icons/$size"
  rsvg-convert --width="$size" --height="$size" --keep-aspect-ratio --format=png \
    --output="$art/icons/$size/melvanta.png" "$art/melvanta.svg"
done
