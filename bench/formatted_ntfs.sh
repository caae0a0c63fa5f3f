#!/bin/bash
# Quick-formatted NTFS volumes: the old files Kestrel brings back with their
# names next to what PhotoRec carves from the same image.
#
# Volumes: the two committed fixtures of tests/data/formatted (a few hundred
# real files in folders, formatted over with mkfs.ntfs -Q at the same and at
# another cluster size, two new files written afterwards) and, with SCALE > 1,
# a larger variant of both made by the same script (not committed; needs
# root, losetup and ntfs-3g).
#
# Counted against each manifest (empty files left out): the files marked
# "intact" (FILE record, data clusters and the records of the folders above
# untouched by the format and the new files) that come back at their own path
# (any partition but the found files) byte for byte; the files marked
# "folder-lost" (only a folder record above them overwritten) that come back
# with their name and bytes in any folder; and the files of both kinds that
# come back byte for byte under any name. PhotoRec (photorec /cmd IMAGE
# partition_none,options,mode_ext2,fileopt,everything,enable,search) names
# files by position, so only its bytes count.
#
# usage: bench/formatted_ntfs.sh [KESTREL_CLI] [SCALE]
#   default KESTREL_CLI: build-rel/cli/kestrel-cli; SCALE: 1 (fixtures only)
set -euo pipefail
export TZ=UTC LC_ALL=C.UTF-8

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-${KESTREL_CLI:-$root/build-rel/cli/kestrel-cli}}
scale=${2:-1}
[ -x "$cli" ] || { echo "no kestrel-cli at $cli" >&2; exit 2; }
for tool in photorec python3; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (testdisk)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$root/tests/data/formatted

# score MANIFEST DIR: "intact named lost lostnamed bytes" for the files below
# DIR: intact files and how many came back at their path; files whose folder
# record was overwritten and how many came back by name (any folder); the
# files of both kinds that came back byte for byte under any name.
score() {
    python3 - "$@" <<'PY'
import hashlib, os, sys
manifest, top = sys.argv[1], sys.argv[2]
intact, lost = [], []
for line in open(manifest, encoding="utf-8"):
    c = line.rstrip("\n").split("\t")
    if c[0].endswith("file") and c[1] != "0":
        {"intact": intact, "folder-lost": lost}.get(c[5], []).append((c[3], c[4]))
paths, names, shas = {}, set(), set()
for base, _, files in os.walk(top):
    for f in files:
        p = os.path.join(base, f)
        if os.path.islink(p) or not os.path.isfile(p):
            continue
        h = hashlib.sha256(open(p, "rb").read()).hexdigest()
        shas.add(h)
        rel = os.path.relpath(p, top).split(os.sep)
        # Kestrel: <export root>/<partition folder>/<path>
        if len(rel) > 2 and "找到的文件" not in rel[1]:
            paths.setdefault("/".join(rel[2:]), set()).add(h)
            names.add((f, h))
named = sum(1 for p, h in intact if h in paths.get(p, ()))
lostnamed = sum(1 for p, h in lost if (p.rsplit("/", 1)[-1], h) in names)
print(len(intact), named, len(lost), lostnamed, sum(1 for _, h in intact + lost if h in shas))
PY
}

rows=()
bench() {  # NAME IMAGE MANIFEST
    local name=$1 img=$2 manifest=$3 intact named lost lostnamed bytes pbytes
    KESTREL_SCAN_STATE=$work/DiskScanData.dat "$cli" recover "$img" --mode 2 --part 0 \
        --out "$work/k" >"$work/k.log" 2>&1 || echo "kestrel-cli failed on $name" >&2
    read -r intact named lost lostnamed bytes < <(score "$manifest" "$work/k")
    mkdir -p "$work/p"
    (cd "$work/p" && photorec /log /d "$work/p/recup" /cmd "$img" \
        partition_none,options,mode_ext2,fileopt,everything,enable,search >/dev/null 2>&1) || true
    read -r _ _ _ _ pbytes < <(score "$manifest" "$work/p")
    local all=$((intact + lost))
    rows+=("| $name | $intact | $named ($(pct "$named" "$intact")) | $lost | $lostnamed | $bytes ($(pct "$bytes" "$all")) | $pbytes ($(pct "$pbytes" "$all")) |")
    rm -rf "$work/k" "$work/k.log" "$work/p"
    echo "done: $name" >&2
}
pct() { python3 -c "import sys; print('%.1f %%' % (100.0 * int(sys.argv[1]) / max(1, int(sys.argv[2]))))" "$1" "$2"; }

for v in same_cluster other_cluster; do
    gzip -dc "$data/$v.img.gz" >"$work/$v.img"
    bench "$v (fixture)" "$work/$v.img" "$data/$v.tsv"
    rm -f "$work/$v.img"
done
if [ "$scale" -gt 1 ]; then
    "$data/make_formatted_ntfs.sh" "$work/large" "$scale" >/dev/null
    for v in same_cluster other_cluster; do
        gzip -dc "$work/large/$v.img.gz" >"$work/$v.img"
        bench "$v (x$scale)" "$work/$v.img" "$work/large/$v.tsv"
        rm -f "$work/$v.img"
    done
fi

echo "| volume | intact files | kestrel at their path, byte-exact | folder lost | kestrel by name | kestrel bytes, any name | photorec bytes |"
echo "|---|---:|---:|---:|---:|---:|---:|"
printf '%s\n' "${rows[@]}"
