#!/bin/bash
# Makes volumes whose boot sectors carry the geometry their formatting tool
# chose, not the 63 sectors per track and 255 heads of a partitioned disk,
# and their manifests:
#   fat32_default.img.gz  mkfs.vfat's own geometry for an image file (32/8),
#                         files only in the root directory, no volume label
#   fat16_default.img.gz  the same for FAT16, with one folder
#   ntfs_own.img.gz       a small NTFS partition imaged on its own: hidden
#                         sectors 63 (its offset on the disk it came from),
#                         32 sectors per track, 64 heads; its record area is
#                         too small for most of 128 records to carry their
#                         number (ntfs-3g hands out records from 64 on, and
#                         16..23 are reserved); folders, a deleted file and
#                         a deleted folder
# Run as root (the NTFS volume is filled through ntfs-3g over FUSE); needs
# dosfstools, mtools, ntfs-3g and python3.
set -euo pipefail
export TZ=UTC LC_ALL=C
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../fixture_lib.sh"
work="$(mktemp -d)"
mnt="$work/mnt"
cleanup() { mountpoint -q "$mnt" && umount "$mnt"; rm -rf "$work"; }
trap cleanup EXIT

# fat_volume IMAGE FATBITS SECTORS: files written with mtools from a staging
# folder whose times are set first; the manifest comes from the staging files.
fat_volume() {
    local name=$1 bits=$2 sectors=$3 img="$work/$1.img" stage="$work/$1" f
    manifest="$work/$name.tsv"
    : > "$manifest"
    mkdir -p "$stage"
    mnt="$stage"
    content "$name root one" 3000 > "$stage/ROOT1.TXT"
    content "$name root two" 9000 > "$stage/notes about the disk.txt"
    content "$name root three" 700 > "$stage/CAMERA.JPG"
    touch -d "2021-04-05 06:07:08" "$stage/ROOT1.TXT"
    touch -d "2022-09-10 11:12:14" "$stage/notes about the disk.txt"
    touch -d "2020-01-02 03:04:06" "$stage/CAMERA.JPG"
    SOURCE_DATE_EPOCH=1577836800 mkfs.vfat -F "$bits" -s 1 -C --invariant -i 0bad0bad "$img" \
        "$sectors" >/dev/null
    for f in ROOT1.TXT "notes about the disk.txt" CAMERA.JPG; do
        mcopy -m -i "$img" "$stage/$f" "::/$f"
        record live-file "$f"
    done
    if [ "$bits" = 16 ]; then
        mkdir "$stage/PHOTOS"
        content "$name in a folder" 5000 > "$stage/PHOTOS/BEACH.JPG"
        touch -d "2019-07-08 09:10:12" "$stage/PHOTOS/BEACH.JPG"
        mmd -i "$img" ::/PHOTOS
        mcopy -m -i "$img" "$stage/PHOTOS/BEACH.JPG" ::/PHOTOS/BEACH.JPG
        record live-file PHOTOS/BEACH.JPG
    fi
    python3 - "$img" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read(512)
spt, heads = struct.unpack_from("<HH", b, 24)
assert (spt, heads) != (63, 255) and spt != 63 and heads != 255, (spt, heads)
PY
    gzip -9n < "$img" > "$here/$name.img.gz"
    sort -t$'\t' -k4 "$manifest" > "$here/$name.tsv"
}

fat_volume fat32_default 32 40960
fat_volume fat16_default 16 8192

# NTFS: 8 MiB, 4 KiB clusters.
img="$work/ntfs_own.img"
mnt="$work/mnt"
manifest="$work/ntfs_own.tsv"
: > "$manifest"
truncate -s 8M "$img"
mkfs.ntfs -F -Q -q -c 4096 -s 512 -p 63 -S 32 -H 64 -L OWNGEOM "$img"
mkdir "$mnt"
ntfs-3g "$img" "$mnt"
cd "$mnt"
mkdir -p "docs/letters" "old folder"
content "ntfs own letter" 12000 > "docs/letters/to the bank.txt"
content "ntfs own big" 70000 > big.bin
content "ntfs own gone" 9000 > gone.txt
content "ntfs own in old folder" 6000 > "old folder/kept.txt"
touch -d "2022-05-06 07:08:10" "docs/letters/to the bank.txt"
touch -d "2020-11-12 13:14:16" big.bin
touch -d "2018-08-09 10:11:12" gone.txt
touch -d "2017-06-07 08:09:10" "old folder/kept.txt"
for f in "docs/letters/to the bank.txt" big.bin; do
    record live-file "$f"
done
record deleted-file gone.txt
record deleted-file "old folder/kept.txt"
rm -rf gone.txt "old folder"
cd /
umount "$mnt"
python3 - "$img" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read(512)
spt, heads, hidden = struct.unpack_from("<HHI", b, 24)
assert (spt, heads, hidden) == (32, 64, 63), (spt, heads, hidden)
mft = struct.unpack_from("<Q", b, 0x30)[0] * b[13]
d = open(sys.argv[1], "rb").read()
own = sum(1 for r in range(128)
          if d[(mft + 2 * r) * 512:][:4] == b"FILE"
          and struct.unpack_from("<I", d, (mft + 2 * r) * 512 + 0x2C)[0] == r)
assert own <= 64, own
PY
gzip -9n < "$img" > "$here/ntfs_own.img.gz"
sort -t$'\t' -k4 "$manifest" > "$here/ntfs_own.tsv"
ls -l "$here"/*.img.gz
