#!/usr/bin/env bash
# The bundled example: generates a small stack (20 x 20 pixels, 23 periods),
# masks clouds and water, runs the BISE filter and an asymmetric Gaussian
# fit over every pixel, and plots one pixel before and after.
# Usage: tools/example/demo.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-build/release}"
ardolin="$build/tools/ardolin"
out="$build/example"
[ -x "$ardolin" ] || { echo "demo.sh: $ardolin not found; build first" >&2; exit 1; }

python3 "$here/make_stack.py" "$out"
"$ardolin" pipeline "$out/ndvi.tif" --quality "$out/quality.tif" --mask cloud,water \
  --filter bise --window 3 --fit asymgauss --width-scale 0.3 \
  -o "$out/fitted.tif" --overwrite
"$ardolin" plot "$out/ndvi.tif" --pixel 10,10 --quality "$out/quality.tif" --mask cloud,water \
  --dates "$out/dates.txt" --filter bise --window 3 --fit asymgauss --width-scale 0.3 \
  -o "$out/pixel-10-10.png" --overwrite
echo "wrote $out/fitted.tif and the plot $out/pixel-10-10.png"
