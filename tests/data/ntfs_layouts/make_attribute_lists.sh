#!/bin/bash
# Makes attribute_lists.img.gz: a 4 MiB NTFS volume (512-byte clusters) with
# files whose attributes do not fit in one FILE record, so that ntfs-3g gives
# them an $ATTRIBUTE_LIST and extension records:
#   links/shared.txt   one file with 120 more names (hard links) in the same
#                      folder and 10 in another: its names fill extension
#                      records
#   scattered.bin      every other cluster written, the others left as holes:
#                      its run list (data and sparse runs) is split over
#                      extension records, and its name moves there too
# Writes attribute_lists.tsv: every name of every file, live, with its sha256.
# Run as root (ntfs-3g over FUSE); needs ntfs-3g, python3 and ntfsinfo.
set -euo pipefail
export TZ=UTC LC_ALL=C
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
img="$work/attribute_lists.img"
mnt="$work/mnt"
cleanup() { mountpoint -q "$mnt" && umount "$mnt"; rm -rf "$work"; }
trap cleanup EXIT

truncate -s 4M "$img"
mkfs.ntfs -F -Q -q -c 512 -s 512 -p 0 -S 63 -H 255 -L ATTRLIST "$img"
mkdir "$mnt"
ntfs-3g "$img" "$mnt"
python3 - "$mnt" "$work/attribute_lists.tsv" <<'PY'
import hashlib, os, sys, time
mnt, manifest = sys.argv[1], sys.argv[2]
stamp = time.mktime((2021, 6, 7, 8, 9, 10, 0, 0, 0)) - time.timezone
def body(tag, n):  # names its file, and compresses
    return ("%s\n" % tag).encode().ljust(n, b"-")
os.makedirs(os.path.join(mnt, "links"))
os.makedirs(os.path.join(mnt, "more links"))
shared = os.path.join(mnt, "links", "shared.txt")
with open(shared, "wb") as f:
    f.write(body("shared by many names", 3000))
for i in range(120):
    os.link(shared, os.path.join(mnt, "links", "link%03d.txt" % i))
for i in range(10):
    os.link(shared, os.path.join(mnt, "more links", "other%02d.txt" % i))
# Every other 512-byte block written, the rest left as holes: 1200 runs.
with open(os.path.join(mnt, "scattered.bin"), "wb") as f:
    for i in range(0, 1200, 2):
        f.seek(i * 512)
        f.write(body("scattered block %05d" % i, 512))
with open(manifest, "w") as out:
    for base, dirs, files in os.walk(mnt):
        for name in files:
            p = os.path.join(base, name)
            os.utime(p, (stamp, stamp), follow_symlinks=False)
        for name in sorted(files):
            p = os.path.join(base, name)
            data = open(p, "rb").read()
            out.write("live-file\t%d\t2021-06-07 08:09:10\t%s\t%s\n"
                      % (len(data), os.path.relpath(p, mnt), hashlib.sha256(data).hexdigest()))
PY
cd /
umount "$mnt"
for f in /links/shared.txt /scattered.bin; do
    info="$(ntfsinfo -F "$f" "$img" 2>/dev/null)"
    grep -q 'ATTRIBUTE_LIST' <<< "$info" || { echo "$f has no attribute list" >&2; exit 1; }
done
gzip -9n < "$img" > "$here/attribute_lists.img.gz"
sort -t$'\t' -k4 "$work/attribute_lists.tsv" > "$here/attribute_lists.tsv"
ls -l "$here/attribute_lists.img.gz"
