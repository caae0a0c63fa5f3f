#!/usr/bin/env bash
# Installs what is missing and builds Kestrel. With a display (X11 or
# Wayland) it opens the desktop program kestrel; without one it runs a whole
# recovery on the bundled demo disk image (an MBR disk with a FAT32 and an
# NTFS partition holding deleted files) with kestrel-cli, then checks what
# came back against its manifest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install_deps.sh"

build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    cmake --build "$build" -j "$(nproc)" --target kestrel | grep -v "^\[" || true
    bash "$root/scripts/create_registry.sh"
    echo "== starting the desktop program: $build/ui/kestrel"
    exec "$build/ui/kestrel"
fi

cmake --build "$build" -j "$(nproc)" --target kestrel-cli | grep -v "^\[" || true

# The persistent values live in a small file of our own; the program opens it
# and never creates it, so set-up does, as an installer would.
bash "$root/scripts/create_registry.sh"

demo="$root/out/demo.img"
mkdir -p "$root/out"
if [ ! -s "$demo" ]; then
    gzip -dc "$root/tests/data/demo/demo.img.gz" > "$demo"
fi
cli="$build/cli/kestrel-cli"
# The scan-state file of the demo lives in out/, not next to the executable.
export KESTREL_SCAN_STATE="$root/out/DiskScanData.dat"

# "Recover a disk's files": scan the whole disk, rebuild its partitions and
# trees, and export every file found below out/demo-recovered/.
recovered="$root/out/demo-recovered"
rm -rf "$recovered"
echo "== kestrel-cli recover out/demo.img --mode 3 --out out/demo-recovered"
"$cli" recover "$demo" --mode 3 --out "$recovered"

echo
echo "== kestrel-cli recover out/demo.img --mode 3 --tree  (the first lines)"
"$cli" recover "$demo" --mode 3 --tree > "$root/out/demo-tree.txt"
head -n 25 "$root/out/demo-tree.txt"
echo "   ... ($(wc -l < "$root/out/demo-tree.txt") lines in out/demo-tree.txt)"

# Every file of the manifest with known content must be in one of the
# partition folders, byte for byte.
echo
echo "== files in out/demo-recovered/, checked against the demo's manifest:"
export_root="$recovered/Kestrel恢复的文件"
ok=0; bad=0
while IFS=$'\t' read -r part state size mtime path sha; do
    [ "$sha" != "-" ] && [ "${state%-dir}" = "$state" ] || continue
    found=
    for dir in "$export_root"/*/; do
        got=$(sha256sum "$dir$path" 2>/dev/null | cut -d' ' -f1 || true)
        [ "$got" = "$sha" ] && { found=1; break; }
    done
    if [ -n "$found" ]; then ok=$((ok + 1)); echo "  ok      $state  $path"
    else bad=$((bad + 1)); echo "  MISSING $state  $path"; fi
done < <(tail -n +2 "$root/tests/data/demo/manifest.tsv")
echo "$ok recovered intact, $bad missing"

echo
echo "== kestrel-cli partitions out/demo.img"
"$cli" partitions "$demo"
