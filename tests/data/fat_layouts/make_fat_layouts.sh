#!/bin/bash
# FAT volumes laid out as other systems and tools leave them, each with its
# manifest (state, size, modified UTC, path, sha256 or "-"):
#
#   attrs.img      FAT32, 512-byte clusters: files and a folder whose
#                  attribute byte is 0x00 (no archive bit, as some cameras
#                  and Linux tools write them), a file hidden behind a
#                  volume-label entry that owns its clusters, and a folder
#                  whose "." and ".." entries come after its files, and a
#                  folder deleted by marking its own entry alone (its files
#                  and subfolder keep live entries; they are deleted too).
#   bigdir.img     FAT16, 512-byte clusters: one folder of 6,000 files with
#                  long names (18,000 entries, 1,125 clusters of directory;
#                  the names differ in their first characters, so that mtools
#                  finds each short name at the first try).
#   sec4096x128.img  FAT12 on 4096-byte sectors, 128 sectors per cluster
#                  (512 KiB clusters).
#   sec1024.img    FAT12 on 1024-byte sectors.
#   sec2048.img    FAT16 on 2048-byte sectors.
#   sec4096.img    FAT32 on 4096-byte sectors (a 4Kn device).
#
# The sector-size images share one small tree (layout_manifest.tsv).
# Needs dosfstools, mtools and python3; no root, no mount.
set -euo pipefail
export TZ=UTC LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Text that names its file, cut to the size.
content() {  # tag bytes
    python3 -c 'import sys; t, n = sys.argv[1], int(sys.argv[2]); s = "".join("%s line %05d\n" % (t, i) for i in range(n // 8 + 1)); sys.stdout.write(s[:n])' "$1" "$2"
}
stamp() {  # file "YYYY-mm-dd HH:MM:SS"
    touch -d "$2 UTC" "$1"
}
# put IMG SRC DEST: one file copied with its time.
put() {
    mcopy -m -i "$1" "$2" "::$3"
}
line() {  # manifest state size time path sha
    printf '%s\t%s\t%s\t%s\t%s\n' "$2" "$3" "$4" "$5" "$6" >>"$1"
}
sha() { sha256sum "$1" | cut -d' ' -f1; }

# Patches entries of a FAT image in place: python3 patch.py IMG OP ARGS.
cat >"$work/patch.py" <<'PY'
import struct, sys

img, op = sys.argv[1], sys.argv[2]
f = open(img, "r+b")
boot = f.read(512)
bps, spc, res, nfats, rootents, tot16, fat16sz = struct.unpack_from("<HBHBHHxH", boot, 11)
fatsz = fat16sz or struct.unpack_from("<I", boot, 36)[0]
rootclus = struct.unpack_from("<I", boot, 44)[0]
fat32 = rootents == 0
rootsecs = (rootents * 32 + bps - 1) // bps
data = (res + nfats * fatsz + rootsecs) * bps
cbytes = spc * bps

def fat(c):
    f.seek(res * bps + (c * 4 if fat32 else c * 2))
    v = f.read(4 if fat32 else 2)
    return (struct.unpack("<I", v)[0] & 0x0FFFFFFF) if fat32 else struct.unpack("<H", v)[0]

def chain(c):
    out = []
    while 2 <= c < (0x0FFFFFF8 if fat32 else 0xFFF8) and c not in out:
        out.append(c)
        c = fat(c)
    return out

def areas(c):
    if c == 0 and not fat32:
        return [((res + nfats * fatsz) * bps, rootents * 32)]
    return [(data + (k - 2) * cbytes, cbytes) for k in chain(c or rootclus)]

def find(dircluster, name11):
    for off, n in areas(dircluster):
        f.seek(off)
        d = f.read(n)
        for i in range(0, n, 32):
            if d[i:i + 11] == name11.encode("latin-1"):
                return off + i
    raise SystemExit("no entry %r" % name11)

def cluster_of(off):
    f.seek(off)
    e = f.read(32)
    return (struct.unpack_from("<H", e, 20)[0] << 16 if fat32 else 0) | struct.unpack_from("<H", e, 26)[0]

def lookup(path):
    c = 0
    for part in path:
        c = cluster_of(find(c, part))
    return c

if op == "attr":  # attr BYTE NAME11 [DIR11 ...]: set the attribute byte
    *dirs, name = sys.argv[4:]
    off = find(lookup(dirs), name)
    f.seek(off + 11)
    f.write(bytes([int(sys.argv[3], 0)]))
elif op == "delete":  # delete NAME11 [DIR11 ...]: mark one entry deleted, nothing else
    *dirs, name = sys.argv[3:]
    off = find(lookup(dirs), name)
    f.seek(off)
    f.write(b"\xe5")
elif op == "dots-last":  # dots-last DIR11 ...: move "." and ".." behind the files
    c = lookup(sys.argv[3:])
    off = data + (c - 2) * cbytes
    f.seek(off)
    d = f.read(cbytes)
    used = 0
    while used < cbytes and d[used] != 0:
        used += 32
    assert d[0:2] == b". " and d[32:34] == b".."
    f.seek(off)
    f.write(d[64:used] + d[0:64])
PY
patch() { python3 "$work/patch.py" "$@"; }

# --- attrs.img ---------------------------------------------------------
img=attrs.img m=attrs_manifest.tsv
rm -f "$img" "$m"
: >"$m"
SOURCE_DATE_EPOCH=1577836800 mkfs.vfat -F 32 -s 1 -C --invariant -i 32323232 -n ATTRS \
    "$img" 34816 >/dev/null
mmd -i "$img" ::/test_dir ::/test_dir/1 ::/test_dir/1/11 ::/DOTSLAST ::/GONE ::/GONE/SUB
content test0 700 >"$work/test0.txt"
content longname 1500 >"$work/test_longfilename0.txt"
content deep 300 >"$work/111.txt"
content hidden 2000 >"$work/HIDDEN.DAT"
content later 900 >"$work/after the files.txt"
content plain 1200 >"$work/PLAIN.TXT"
content inside 800 >"$work/inside file.txt"
content deeper 400 >"$work/DEEPER.TXT"
for f in test0.txt test_longfilename0.txt 111.txt HIDDEN.DAT "after the files.txt" PLAIN.TXT \
    "inside file.txt" DEEPER.TXT; do
    stamp "$work/$f" "2021-12-29 23:11:24"
done
put "$img" "$work/test0.txt" /test0.txt
put "$img" "$work/test_longfilename0.txt" /test_longfilename0.txt
put "$img" "$work/111.txt" /test_dir/1/11/111.txt
put "$img" "$work/HIDDEN.DAT" /HIDDEN.DAT
put "$img" "$work/after the files.txt" "/DOTSLAST/after the files.txt"
put "$img" "$work/PLAIN.TXT" "/DOTSLAST/PLAIN.TXT"
put "$img" "$work/inside file.txt" "/GONE/inside file.txt"
put "$img" "$work/DEEPER.TXT" /GONE/SUB/DEEPER.TXT
# No archive bit anywhere: attribute byte 0x00 on files, 0x10 on folders.
mattrib -a -i "$img" ::/test0.txt ::/test_longfilename0.txt ::/test_dir/1/11/111.txt \
    ::/DOTSLAST/PLAIN.TXT
patch "$img" attr 0x08 HIDDEN\ \ DAT
patch "$img" dots-last "DOTSLAST   "
patch "$img" delete "GONE       "
t="2021-12-29 23:11:24"
line "$m" live-file 700 "$t" test0.txt "$(sha "$work/test0.txt")"
line "$m" live-file 1500 "$t" test_longfilename0.txt "$(sha "$work/test_longfilename0.txt")"
line "$m" live-file 300 "$t" test_dir/1/11/111.txt "$(sha "$work/111.txt")"
line "$m" live-file 2000 "$t" HIDDEN.DAT "$(sha "$work/HIDDEN.DAT")"
line "$m" live-file 900 "$t" "DOTSLAST/after the files.txt" "$(sha "$work/after the files.txt")"
line "$m" live-file 1200 "$t" "DOTSLAST/PLAIN.TXT" "$(sha "$work/PLAIN.TXT")"
line "$m" deleted-file 800 "$t" "!ONE/inside file.txt" "$(sha "$work/inside file.txt")"
line "$m" deleted-file 400 "$t" "!ONE/SUB/DEEPER.TXT" "$(sha "$work/DEEPER.TXT")"
gzip -9nf "$img"

# --- bigdir.img ---------------------------------------------------------
img=bigdir.img
rm -f "$img"
SOURCE_DATE_EPOCH=1577836800 mkfs.vfat -F 16 -s 1 -C --invariant -i 16001600 -n BIGDIR \
    "$img" 8192 >/dev/null
mkdir "$work/camera"
python3 - "$work/camera" <<'PY'
import os, sys
for i in range(1, 6001):
    open(os.path.join(sys.argv[1], "%05d holiday photo.jpg" % i), "w").close()
PY
mcopy -s -i "$img" "$work/camera" ::/
gzip -9nf "$img"

# --- sector sizes --------------------------------------------------------
m=layout_manifest.tsv
rm -f "$m"
: >"$m"
mkdir -p "$work/tree/sub folder"
content big 600000 >"$work/tree/sub folder/big file.txt"
content small 3000 >"$work/tree/small.txt"
stamp "$work/tree/sub folder/big file.txt" "2022-03-04 05:06:08"
stamp "$work/tree/small.txt" "2022-03-04 05:06:10"
line "$m" live-file 600000 "2022-03-04 05:06:08" "sub folder/big file.txt" \
    "$(sha "$work/tree/sub folder/big file.txt")"
line "$m" live-file 3000 "2022-03-04 05:06:10" small.txt "$(sha "$work/tree/small.txt")"
make_layout() {  # image fat-bits sector-bytes sectors-per-cluster kib
    rm -f "$1"
    SOURCE_DATE_EPOCH=1577836800 mkfs.vfat -F "$2" -S "$3" -s "$4" -C --invariant \
        -i 40964096 -n LAYOUT "$1" "$5" >/dev/null
    mmd -i "$1" "::/sub folder"
    put "$1" "$work/tree/sub folder/big file.txt" "/sub folder/big file.txt"
    put "$1" "$work/tree/small.txt" /small.txt
    gzip -9nf "$1"
}
make_layout sec4096x128.img 12 4096 128 65536
make_layout sec1024.img 12 1024 2 4096
make_layout sec2048.img 16 2048 1 16384
make_layout sec4096.img 32 4096 1 270336
