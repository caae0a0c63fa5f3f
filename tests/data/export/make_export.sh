#!/bin/bash
# Makes big_deleted.img.gz: a 64 MiB FAT16 volume that held three deleted
# 16 MiB files (big1.bin..big3.bin: every 64 KiB starts with the file's tag and
# its offset, the rest is zeros, so misplaced data shows and the image
# compresses), and its manifest. The files are larger than what an export
# writes between two looks at its stop word, so a signal lands mid-file.
# Needs dosfstools, mtools and python3; no root, no mount.
set -euo pipefail
cd "$(dirname "$0")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rm -f big_deleted.img manifest.tsv
SOURCE_DATE_EPOCH=1577836800 mkfs.vfat -F 16 -C --invariant -i 16161616 -n BIGFILES \
    big_deleted.img 65536 >/dev/null
for i in 1 2 3; do
    python3 -c 'import sys; t = sys.argv[1]; sys.stdout.buffer.write(b"".join(("%s offset %08d\n" % (t, o)).encode().ljust(65536, b"\0") for o in range(0, 16 << 20, 65536)))' "big$i" > "$work/big$i.bin"
    touch -d "2024-05-0$i 10:00:00 UTC" "$work/big$i.bin"
    mcopy -m -i big_deleted.img "$work/big$i.bin" "::big$i.bin"
    printf 'deleted-file\t%s\t%s\t%s\t%s\n' "$((16 << 20))" "2024-05-0$i 10:00:00" "big$i.bin" \
        "$(sha256sum < "$work/big$i.bin" | cut -d' ' -f1)" >> manifest.tsv
done
mdel -i big_deleted.img '::big*.bin'
gzip -9nf big_deleted.img
