#!/usr/bin/env python3
"""Marks each file of a manifest "intact" or "overwritten" after a format.

usage: intact_files.py OLD_IMAGE NEW_IMAGE MANIFEST > OUT

OLD_IMAGE is the NTFS volume before the format, NEW_IMAGE the same volume
after it. A file is "intact" when the 1 KiB FILE record that described it,
every cluster that held its data (up to its size) and the records of the
folders above it read the same in both; "folder-lost" when only a folder's
record above it was overwritten (the file can come back by name and bytes,
but not in that folder); "overwritten" otherwise. A folder is "intact" or
"overwritten" by its own record. The manifest lines (state, size, modified,
path, sha256) are written again with that word as a sixth column.
"""
import struct
import sys

RECORD = 1024


def fixup(rec):
    rec = bytearray(rec)
    usa_off, usa_count = struct.unpack_from("<HH", rec, 4)
    usn = rec[usa_off:usa_off + 2]
    for i in range(1, usa_count):
        end = i * 512 - 2
        if end + 2 > len(rec) or rec[end:end + 2] != usn:
            return None
        rec[end:end + 2] = rec[usa_off + 2 * i:usa_off + 2 * i + 2]
    return bytes(rec)


def attributes(rec):
    off = struct.unpack_from("<H", rec, 0x14)[0]
    while off + 16 <= len(rec):
        kind, length = struct.unpack_from("<II", rec, off)
        if kind in (0, 0xFFFFFFFF) or length == 0 or off + length > len(rec):
            return
        yield kind, rec[off:off + length]
        off += length


def runs(attr):
    pos = struct.unpack_from("<H", attr, 0x20)[0]
    lcn, out = 0, []
    while pos < len(attr) and attr[pos]:
        head = attr[pos]
        nlen, noff = head & 15, head >> 4
        length = int.from_bytes(attr[pos + 1:pos + 1 + nlen], "little")
        delta = int.from_bytes(attr[pos + 1 + nlen:pos + 1 + nlen + noff], "little", signed=True)
        pos += 1 + nlen + noff
        if noff == 0:
            out.append((None, length))
            continue
        lcn += delta
        out.append((lcn, length))
    return out


def main():
    old = open(sys.argv[1], "rb")
    new = open(sys.argv[2], "rb")

    def read(f, off, n):
        f.seek(off)
        return f.read(n)

    boot = read(old, 0, 512)
    cluster = struct.unpack_from("<H", boot, 0x0B)[0] * boot[0x0D]
    mft = struct.unpack_from("<Q", boot, 0x30)[0] * cluster
    rec0 = fixup(read(old, mft, RECORD))
    mft_runs = [runs(a) for k, a in attributes(rec0) if k == 0x80 and a[8]][0]
    # Byte offset of every record of the old MFT.
    places = []
    for lcn, length in mft_runs:
        for b in range(0, length * cluster, RECORD):
            places.append(lcn * cluster + b)

    names, parents, data = {}, {}, {}
    for number, place in enumerate(places):
        raw = read(old, place, RECORD)
        if raw[:4] != b"FILE":
            continue
        rec = fixup(raw)
        if rec is None or not struct.unpack_from("<H", rec, 0x16)[0] & 1:
            continue
        best = None
        for kind, a in attributes(rec):
            if kind == 0x30 and not a[8]:
                v = a[struct.unpack_from("<H", a, 0x14)[0]:]
                ns = v[0x41]
                if ns == 2 and best is not None:
                    continue
                parent = struct.unpack_from("<Q", v, 0)[0] & 0xFFFFFFFFFFFF
                best = (parent, v[0x42:0x42 + 2 * v[0x40]].decode("utf-16-le"))
            elif kind == 0x80 and a[9] == 0 and number not in data:
                data[number] = None if not a[8] else runs(a)
        if best:
            parents[number], names[number] = best

    def path(n):
        parts = []
        while n in names and n != 5 and len(parts) < 64:
            parts.append(names[n])
            n = parents[n]
        return "/".join(reversed(parts))

    by_path = {path(n): n for n in names}

    def same(off, n):
        return read(old, off, n) == read(new, off, n)

    def record_kept(n):
        return n is not None and same(places[n], RECORD)

    def folders_kept(n):
        n = parents.get(n)
        while n is not None and n != 5:
            if not record_kept(n):
                return False
            n = parents.get(n)
        return True

    for line in open(sys.argv[3], encoding="utf-8"):
        cols = line.rstrip("\n").split("\t")
        n = by_path.get(cols[3])
        if cols[0].endswith("dir"):
            print("\t".join(cols + ["intact" if record_kept(n) else "overwritten"]))
            continue
        ok = record_kept(n)
        if ok and data.get(n):
            left = int(cols[1])
            for lcn, length in data[n]:
                if left <= 0:
                    break
                if lcn is not None and not same(lcn * cluster, min(length * cluster, left)):
                    ok = False
                left -= length * cluster
        word = "overwritten"
        if ok:
            word = "intact" if folders_kept(n) else "folder-lost"
        print("\t".join(cols + [word]))


main()
