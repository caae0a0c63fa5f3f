#!/usr/bin/env bash
# Renders every page and dialog of the desktop program to out/screenshots/,
# offscreen with the installed fonts, at 1x (out/screenshots/1x) and 2x
# (out/screenshots/2x) display scale. Usage: screenshots.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
bash "$root/scripts/install_deps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_BUILD_UI=ON >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target kestrel-screenshots | grep -v "^\[" || true

out="$root/out/screenshots"
rm -rf "$out"
screen="$(mktemp --suffix=.json)"
trap 'rm -f "$screen"' EXIT
for scale in 1 2; do
    echo "== ${scale}x"
    # A screen of 1280 x 800 logical pixels: the main window takes its full 900 x 700.
    echo "{\"screens\":[{\"name\":\"shot\",\"x\":0,\"y\":0,\"width\":$((1280 * scale)),\"height\":$((800 * scale)),\"logicalDpi\":96,\"dpr\":1}]}" > "$screen"
    QT_QPA_PLATFORM="offscreen:configfile=$screen" QT_SCALE_FACTOR=$scale \
    ASAN_OPTIONS=detect_leaks=0 \
        "$build/ui/kestrel-screenshots" "$out/${scale}x"
done
