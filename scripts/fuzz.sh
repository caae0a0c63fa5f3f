#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (every library instrumented, with
# AddressSanitizer and UndefinedBehaviorSanitizer) and gives each a short,
# repeatable run: a fixed seed and a fixed number of inputs. The file-system
# readers start from the heads of our committed fixture volumes.
# Usage: fuzz.sh [RUNS-SCALE]   (1 = the CI length; larger for a longer hunt)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
scale="${1:-1}"
build="$root/build-fuzz"
data="$root/tests/data"

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DKESTREL_FUZZ=ON -DKESTREL_BUILD_TESTS=OFF -DKESTREL_BUILD_BENCH=OFF -DKESTREL_BUILD_UI=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
seed() {  # CORPUS FIXTURE BYTES: the first BYTES of a fixture volume
    mkdir -p "$work/$1"
    gzip -dc "$data/$2.img.gz" | head -c "$3" > "$work/$1/$(basename "$2")" || true
}
# Heads long enough to hold each volume's tables, root folder and first files.
seed fat fat16/fat12 1474560
seed fat fat16/fat16 163840
seed fat fat32/fat32 700000
seed exfat exfat/exfat 2500000
seed ntfs ntfs/ntfs 1048576
mkdir -p "$work/analyzer"

run() {  # NAME RUNS MAX-LEN
    local log="$work/$1.log"
    echo "== $1: $(( $2 * scale )) inputs"
    if ! "$build/tests/fuzz/$1_fuzzer" -seed=1 -runs=$(( $2 * scale )) -max_len="$3" -timeout=30 \
            -rss_limit_mb=2048 "$work/${1%_reader}" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzz: $1 found a fault (the input is in the lines above)" >&2
        exit 1
    fi
    grep -E "^Done" "$log" || true
}
run analyzer 300000 1048576
run fat_reader 1500 1474560
run exfat_reader 600 2500000
run ntfs_reader 1500 1048576
echo "fuzz: no faults"
