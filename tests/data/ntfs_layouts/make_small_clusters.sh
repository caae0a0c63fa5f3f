#!/bin/bash
# Makes small_clusters.img.gz: a 3 MiB NTFS volume with 512-byte clusters, so
# that a 1 KiB FILE record takes two clusters, and an MFT in many runs of which
# some have an odd number of clusters: records lie across run boundaries. The
# volume is filled with 3-cluster files, every other one is deleted, and small
# files then take the freed records and make the MFT grow into the 3-cluster
# holes. Writes small_clusters.tsv (every file left: live, with its sha256).
# Run as root (ntfs-3g over FUSE); needs ntfs-3g and python3.
set -euo pipefail
export TZ=UTC LC_ALL=C
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
img="$work/small_clusters.img"
mnt="$work/mnt"
cleanup() { mountpoint -q "$mnt" && umount "$mnt"; rm -rf "$work"; }
trap cleanup EXIT

truncate -s 3M "$img"
mkfs.ntfs -F -Q -q -c 512 -s 512 -p 0 -S 63 -H 255 -L SMALLCL "$img"
mkdir "$mnt"
ntfs-3g "$img" "$mnt"
python3 - "$mnt" "$work/small_clusters.tsv" <<'PY'
import hashlib, os, sys, time
mnt, manifest = sys.argv[1], sys.argv[2]
stamp = time.mktime((2022, 3, 4, 5, 6, 8, 0, 0, 0)) - time.timezone
def body(tag, n):  # names its file, and compresses
    return ("%s\n" % tag).encode().ljust(n, b".")
big = 0
while True:
    try:
        with open(os.path.join(mnt, "f%05d.bin" % big), "wb") as f:
            f.write(body("f%05d" % big, 1500))
    except OSError:
        if os.path.exists(os.path.join(mnt, "f%05d.bin" % big)):
            os.remove(os.path.join(mnt, "f%05d.bin" % big))
        break
    big += 1
for i in range(0, big, 2):
    os.remove(os.path.join(mnt, "f%05d.bin" % i))
small = 0
try:
    while small < 5000:
        with open(os.path.join(mnt, "s%05d.txt" % small), "wb") as f:
            f.write(body("s%05d" % small, 40))
        small += 1
except OSError:
    if os.path.exists(os.path.join(mnt, "s%05d.txt" % small)):
        os.remove(os.path.join(mnt, "s%05d.txt" % small))
with open(manifest, "w") as out:
    for name in sorted(os.listdir(mnt)):
        p = os.path.join(mnt, name)
        os.utime(p, (stamp, stamp))
        data = open(p, "rb").read()
        out.write("live-file\t%d\t2022-03-04 05:06:08\t%s\t%s\n"
                  % (len(data), name, hashlib.sha256(data).hexdigest()))
print(big, "large files made,", small, "small ones", file=sys.stderr)
PY
umount "$mnt"
# The MFT must have a run of an odd number of clusters before a run in use.
python3 - "$img" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
spc = d[13]
rec = bytearray(d[struct.unpack_from("<Q", d, 0x30)[0] * spc * 512:][:1024])
usa = struct.unpack_from("<H", rec, 4)[0]
for s in range(2):
    rec[512 * s + 510:512 * s + 512] = rec[usa + 2 + 2 * s:usa + 4 + 2 * s]
off = struct.unpack_from("<H", rec, 0x14)[0]
while struct.unpack_from("<I", rec, off)[0] != 0x80:
    off += struct.unpack_from("<I", rec, off + 4)[0]
p = off + struct.unpack_from("<H", rec, off + 0x20)[0]
lengths = []
while rec[p]:
    h = rec[p]; nl, no = h & 15, h >> 4
    lengths.append(int.from_bytes(rec[p + 1:p + 1 + nl], "little"))
    p += 1 + nl + no
odd = [i for i, n in enumerate(lengths[:-1]) if sum(lengths[:i + 1]) % 2 == 1]
assert odd, lengths
print(len(lengths), "MFT runs;", len(odd), "end inside a record", file=sys.stderr)
PY
gzip -9n < "$img" > "$here/small_clusters.img.gz"
cp "$work/small_clusters.tsv" "$here/small_clusters.tsv"
ls -l "$here/small_clusters.img.gz"
