#!/bin/bash
# Makes streams.img.gz: a 4 MiB NTFS volume whose files carry named data
# streams (alternate data streams), written through ntfs-3g's Windows stream
# interface: resident and non-resident streams, on small and large files, and
# on a file deleted afterwards. Writes streams.tsv, where a stream is listed as
# the file "name:stream" beside its file, with its sha256.
# Run as root (ntfs-3g over FUSE); needs ntfs-3g and python3.
set -euo pipefail
export TZ=UTC LC_ALL=C
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
img="$work/streams.img"
mnt="$work/mnt"
cleanup() { mountpoint -q "$mnt" && umount "$mnt"; rm -rf "$work"; }
trap cleanup EXIT

truncate -s 4M "$img"
mkfs.ntfs -F -Q -q -c 4096 -s 512 -p 0 -S 63 -H 255 -L STREAMS "$img"
mkdir "$mnt"
ntfs-3g -o streams_interface=windows "$img" "$mnt"
python3 - "$mnt" "$work/streams.tsv" <<'PY'
import hashlib, os, sys, time
mnt, manifest = sys.argv[1], sys.argv[2]
stamp = time.mktime((2020, 5, 6, 7, 8, 10, 0, 0, 0)) - time.timezone
def body(tag, n):  # names its file, and compresses
    return ("%s\n" % tag).encode().ljust(n, b"~")
files = {
    "note.txt": body("the note itself", 60),
    "note.txt:Zone.Identifier": b"[ZoneTransfer]\r\nZoneId=3\r\n",
    "photos/beach.jpg": body("the picture", 9000),
    "photos/beach.jpg:thumbnail": body("a stream of its own clusters", 6000),
    "photos/beach.jpg:tag": b"sunny",
    "gone.txt": body("deleted with its stream", 5000),
    "gone.txt:origin": body("the stream of a deleted file", 300),
}
os.makedirs(os.path.join(mnt, "photos"))
lines = []
for name, data in files.items():
    with open(os.path.join(mnt, name), "wb") as f:
        f.write(data)
for name, data in files.items():
    if ":" not in name:
        os.utime(os.path.join(mnt, name), (stamp, stamp))
for name, data in files.items():
    state = "deleted-file" if name.startswith("gone.txt") else "live-file"
    lines.append("%s\t%d\t2020-05-06 07:08:10\t%s\t%s\n"
                 % (state, len(data), name, hashlib.sha256(data).hexdigest()))
os.remove(os.path.join(mnt, "gone.txt"))
open(manifest, "w").writelines(lines)
PY
cd /
umount "$mnt"
gzip -9n < "$img" > "$here/streams.img.gz"
sort -t$'\t' -k4 "$work/streams.tsv" > "$here/streams.tsv"
ls -l "$here/streams.img.gz"
