#!/bin/bash
# exFAT volumes as other systems leave them, with manifest.tsv (state, size,
# modified UTC, path, sha256):
#
#   sec512.img   512-byte sectors, 4 KiB clusters
#   sec4096.img  4096-byte sectors (a 4Kn device), 4 KiB clusters
#
# Both hold the same tree, and in it "reserved.bin": 40,000 bytes long but
# written only up to 10,000 (valid data length below data length, as Windows
# leaves a file whose space was reserved ahead). Its bytes past 10,000 read as
# zeros. No tool writes that, so the stream entry is patched (and the entry
# set's checksum mended) after the volume is unmounted.
# Needs root, exfatprogs and exfat-fuse (loop device with a chosen sector
# size, FUSE).
set -euo pipefail
export TZ=UTC LC_ALL=C.UTF-8

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
mnt=$work/mnt
loop=
cleanup() {
    mountpoint -q "$mnt" 2>/dev/null && umount "$mnt" || true
    [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

content() {  # tag bytes
    python3 -c 'import sys; t, n = sys.argv[1], int(sys.argv[2]); s = "".join("%s line %05d\n" % (t, i) for i in range(n // 8 + 1)); sys.stdout.write(s[:n])' "$1" "$2"
}
sha() { sha256sum "$1" | cut -d' ' -f1; }

mkdir -p "$work/tree/sub folder" "$mnt"
content big 300000 >"$work/tree/sub folder/big file.txt"
content small 3000 >"$work/tree/small.txt"
content reserved 40000 >"$work/tree/reserved.bin"
touch -d "2022-03-04 05:06:08 UTC" "$work/tree/sub folder/big file.txt"
touch -d "2022-03-04 05:06:10 UTC" "$work/tree/small.txt"
touch -d "2022-03-04 05:06:12 UTC" "$work/tree/reserved.bin"
{ head -c 10000 "$work/tree/reserved.bin"; head -c 30000 /dev/zero; } >"$work/reserved.read"
manifest=$here/manifest.tsv
{
    printf 'live-file\t300000\t2022-03-04 05:06:08\tsub folder/big file.txt\t%s\n' \
        "$(sha "$work/tree/sub folder/big file.txt")"
    printf 'live-file\t3000\t2022-03-04 05:06:10\tsmall.txt\t%s\n' "$(sha "$work/tree/small.txt")"
    printf 'live-file\t40000\t2022-03-04 05:06:12\treserved.bin\t%s\n' "$(sha "$work/reserved.read")"
} >"$manifest"

# Sets the valid data length of a root-directory file and mends its set checksum.
cat >"$work/vdl.py" <<'PY'
import struct, sys

img, name, valid = sys.argv[1], sys.argv[2], int(sys.argv[3])
f = open(img, "r+b")
b = f.read(512)
sector = 1 << b[108]
cluster = sector << b[109]
heap = struct.unpack_from("<I", b, 88)[0] * sector
root = struct.unpack_from("<I", b, 96)[0]
off = heap + (root - 2) * cluster
f.seek(off)
d = bytearray(f.read(cluster))
for i in range(0, cluster, 32):
    if d[i] != 0x85:
        continue
    count = d[i + 1]
    s = d[i:i + 32 * (count + 1)]
    chars = b"".join(s[32 * k + 2:32 * k + 32] for k in range(2, count + 1))
    if chars.decode("utf-16-le").split("\0")[0] != name:
        continue
    struct.pack_into("<Q", s, 32 + 8, valid)
    total = 0
    for k, byte in enumerate(s):
        if k in (2, 3):
            continue
        total = (((total << 15) | (total >> 1)) + byte) & 0xFFFF
    struct.pack_into("<H", s, 2, total)
    f.seek(off + i)
    f.write(s)
    break
else:
    raise SystemExit("no entry " + name)
PY

make_volume() {  # image sector-bytes
    local img=$work/$1
    truncate -s 16M "$img"
    loop=$(losetup -f --show -b "$2" "$img")
    mkfs.exfat -c 4096 -L LAYOUT "$loop" >/dev/null
    mount.exfat-fuse "$loop" "$mnt"
    cp -a "$work/tree/." "$mnt/"
    umount "$mnt"
    losetup -d "$loop"
    loop=
    python3 "$work/vdl.py" "$img" reserved.bin 10000
    gzip -9nc "$img" >"$here/$1.gz"
}
make_volume sec512.img 512
make_volume sec4096.img 4096
