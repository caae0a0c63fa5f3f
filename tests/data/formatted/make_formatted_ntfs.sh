#!/bin/bash
# Makes the quick-formatted NTFS volumes of the formatted-volume recovery
# tests, each with its manifest:
#   same_cluster.img.gz / same_cluster.tsv   16 MiB NTFS, 4 KiB clusters,
#        filled with a few hundred real files in folders, then formatted over
#        with mkfs.ntfs -Q at 4 KiB clusters, then two new files written
#   other_cluster.img.gz / other_cluster.tsv the same tree on 2 KiB clusters,
#        formatted over at 4 KiB clusters, two new files written
# The manifests list the old tree (state, size, modified UTC, path, sha256)
# with a sixth column: "intact" when the file's FILE record, every cluster of
# its data and the records of the folders above it still hold what they held
# before the format; "folder-lost" when only a folder's record above it was
# overwritten; "overwritten" otherwise (the new MFT, the new metadata files
# and the two new files land on some of them). See intact_files.py.
#
# usage: make_formatted_ntfs.sh [OUTDIR [SCALE [SIZE_MIB]]]
#   default OUTDIR: this folder; SCALE multiplies the number of files (the
#   bench builds a larger variant with it), SIZE_MIB the volume size.
# Run as root (losetup, ntfs-3g through FUSE); needs ntfs-3g, imagemagick,
# sox, lame, zip, attr (setfattr) and python3.
set -euo pipefail
export TZ=UTC LC_ALL=C.UTF-8
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../fixture_lib.sh"
out="$(mkdir -p "${1:-$here}" && cd "${1:-$here}" && pwd)"
scale=${2:-1}
size_mib=${3:-$((16 * scale))}
work="$(mktemp -d)"
mnt="$work/mnt"
src="$work/src"
loop=""
cleanup() {
    mountpoint -q "$mnt" 2>/dev/null && umount "$mnt"
    [ -n "$loop" ] && losetup -d "$loop"
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$mnt" "$src"

# r KEY MOD: a deterministic number 0..MOD-1.
r() { echo $(( $(printf '%s' "$1" | cksum | cut -d' ' -f1) % $2 )); }

words=(kestrel recovery sector cluster volume record index journal bitmap signature carve
       header footer offset length partition table image stream block chain entry)
text() {  # text KEY BYTES
    python3 -c '
import sys
key, n = sys.argv[1], int(sys.argv[2])
w = sys.argv[3:]
h = sum(map(ord, key)) * 7919
out, i = [], 0
while sum(map(len, out)) < n:
    out.append("%s %04d %s\n" % (key, i, " ".join(w[(h + i * 7 + j * 13 + i * j) % len(w)] for j in range(9))))
    i += 1
sys.stdout.write("".join(out)[:n])' "$1" "$2" "${words[@]}"
}

picture() {  # picture KEY PATH: a small fractal in the format of PATH's extension
    # Only JPEG shrinks noise; the raw formats stay small so the image does.
    local w=$((16 + $(r "w$1" 64))) h=$((16 + $(r "h$1" 48)))
    [[ $2 == *.jpg ]] && w=$((48 + $(r "w$1" 200))) h=$((40 + $(r "h$1" 150)))
    convert -seed "$(r "s$1" 100000)" -size "${w}x${h}" plasma:fractal -quality $((50 + $(r "q$1" 40))) "$2"
}

sound() {  # sound KEY PATH: a short tone, WAV or MP3
    local f=$((200 + $(r "f$1" 1500))) d
    d=0.$((2 + $(r "d$1" 6)))
    if [[ $2 == *.mp3 ]]; then
        sox -n -r 22050 -c 1 -b 16 "$work/t.wav" synth "$d" sine "$f"
        lame --quiet -b 32 "$work/t.wav" "$2"
    else
        sox -n -r 8000 -c 1 -b 8 "$2" synth "$d" sine "$f"
    fi
}

archive() {  # archive KEY PATH: a zip of two texts
    mkdir -p "$work/z"
    text "z1$1" $((300 + $(r "z1$1" 6000))) >"$work/z/notes.txt"
    text "z2$1" $((300 + $(r "z2$1" 3000))) >"$work/z/list.txt"
    touch -d "2020-02-02 02:02:02" "$work/z"/*
    (cd "$work/z" && rm -f "$2" && zip -q -X "$2" notes.txt list.txt)
}

page() {  # page KEY BYTES: HTML or XML around text
    local body
    body=$(text "$1" "$2")
    if [[ $3 == html ]]; then
        printf '<!DOCTYPE html>\n<html><head><title>%s</title></head><body><pre>\n%s\n</pre></body></html>\n' "$1" "$body"
    else
        printf '<?xml version="1.0" encoding="UTF-8"?>\n<notes key="%s">\n<![CDATA[%s]]>\n</notes>\n' "$1" "$body"
    fi
}

# make_file DIR N KIND: one file of the tree, its name and time from N.
make_file() {
    local dir=$1 n=$2 kind=$3 key="f$2" p
    case $kind in
        txt) p="$dir/note $n.txt"; text "$key" $((100 + $(r "$key" 12000))) >"$p" ;;
        small) p="$dir/memo $n.txt"; text "$key" $((40 + $(r "$key" 500))) >"$p" ;;
        src) p="$dir/module_$n.c"; text "$key" $((800 + $(r "$key" 20000))) >"$p" ;;
        html) p="$dir/page $n.html"; page "$key" $((500 + $(r "$key" 9000))) html >"$p" ;;
        xml) p="$dir/data $n.xml"; page "$key" $((300 + $(r "$key" 5000))) xml >"$p" ;;
        jpg) p="$dir/IMG_$((1000 + n)).jpg"; picture "$key" "$p" ;;
        png) p="$dir/shot $n.png"; picture "$key" "$p" ;;
        gif) p="$dir/icon $n.gif"; picture "$key" "$p" ;;
        bmp) p="$dir/scan $n.bmp"; picture "$key" "BMP3:$p" ;;
        tif) p="$dir/page $n.tif"; picture "$key" "$p" ;;
        mp3) p="$dir/track $n.mp3"; sound "$key" "$p" ;;
        wav) p="$dir/voice $n.wav"; sound "$key" "$p" ;;
        zip) p="$dir/backup $n.zip"; archive "$key" "$p" ;;
    esac
    p="${p#BMP3:}"
    touch -d "20$((10 + $(r "y$key" 12)))-$(printf %02d $((1 + $(r "m$key" 12))))-$(printf %02d $((1 + $(r "d$key" 28)))) $(printf %02d $(r "h$key" 24)):$(printf %02d $(r "i$key" 60)):$(printf %02d $(r "s$key" 60))" "$p"
}

# The old tree: folders of mixed kinds, SCALE times over.
make_tree() {
    local n=0 s d kind k
    local -A kinds=(
        ["Documents"]="txt txt html xml small txt"
        ["Documents/Reports 2021"]="txt html xml txt small"
        ["Documents/Reports 2021/Drafts"]="small txt small"
        ["Pictures/Holiday 2019"]="jpg jpg png jpg"
        ["Pictures/Scans"]="tif bmp gif png"
        ["Music/Album One"]="mp3 mp3 wav"
        ["Music/Voice memos"]="wav small"
        ["Archives"]="zip txt"
        ["Projects/kestrel/src"]="src src small src"
        ["Projects/kestrel/docs"]="html txt small"
        ["Desktop"]="jpg txt zip png small mp3"
    )
    local -A counts=(
        ["Documents"]=48 ["Documents/Reports 2021"]=30 ["Documents/Reports 2021/Drafts"]=15
        ["Pictures/Holiday 2019"]=36 ["Pictures/Scans"]=20 ["Music/Album One"]=18
        ["Music/Voice memos"]=12 ["Archives"]=12 ["Projects/kestrel/src"]=60
        ["Projects/kestrel/docs"]=18 ["Desktop"]=24
    )
    for ((s = 1; s <= scale; s++)); do
        for d in $(printf '%s\n' "${!kinds[@]}" | LC_ALL=C sort | tr ' ' '%'); do
            d=${d//%/ }
            local dir="$src/$d"
            [ "$s" -gt 1 ] && dir="$src/Set $s/$d"
            mkdir -p "$dir"
            read -r -a list <<<"${kinds[$d]}"
            for ((k = 0; k < counts[$d]; k++)); do
                n=$((n + 1))
                make_file "$dir" "$n" "${list[$((k % ${#list[@]}))]}"
            done
        done
    done
    find "$src" -mindepth 1 -type d | sort -r | while IFS= read -r d; do touch -d "2022-03-04 05:06:07" "$d"; done
}

# build NAME OLD_CLUSTER NEW_CLUSTER
build() {
    local name=$1 img="$work/$1.img" n=0 f
    rm -f "$img"
    truncate -s "${size_mib}M" "$img"
    loop=$(losetup -f --show "$img")
    mkfs.ntfs -Q -q -c "$2" -L OLDDATA "$loop" 2>/dev/null
    ntfs-3g -o windows_names "$loop" "$mnt"
    cp -a "$src/." "$mnt/"
    # Windows gives long names a short DOS twin, which makes them Win32 names;
    # ntfs-3g writes POSIX names. Give the folders of pictures and documents
    # DOS names, so both kinds of record are on the volume.
    find "$mnt/Pictures" "$mnt/Documents" -mindepth 1 -maxdepth 1 | sort | while IFS= read -r f; do
        n=$((n + 1))
        setfattr -h -v "$(printf 'K%06d' "$n")" -n system.ntfs_dos_name "$f"
    done
    find "$mnt" -mindepth 1 -type d | sort -r | while IFS= read -r f; do touch -d "2022-03-04 05:06:07" "$f"; done
    tree_manifest "$mnt" "$work/$name.manifest"
    umount "$mnt"
    cp --sparse=always "$img" "$work/$name.old"

    mkfs.ntfs -Q -q -c "$3" -L NEWDATA "$loop" 2>/dev/null
    ntfs-3g -o windows_names "$loop" "$mnt"
    picture new1 "$mnt/after format.jpg"
    text new2 $((60000 * scale)) >"$mnt/after format.txt"
    umount "$mnt"
    losetup -d "$loop"
    loop=""

    python3 "$here/intact_files.py" "$work/$name.old" "$img" "$work/$name.manifest" >"$out/$name.tsv"
    gzip -9n <"$img" >"$out/$name.img.gz"
    rm -f "$img" "$work/$name.old"
}

make_tree
build same_cluster 4096 4096
build other_cluster 2048 4096
ls -l "$out"/same_cluster.* "$out"/other_cluster.*
