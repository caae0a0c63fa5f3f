#!/usr/bin/env bash
# Installs what is missing, then builds Kestrel twice with warnings as errors
# and runs every test in both builds: once with AddressSanitizer and
# UndefinedBehaviorSanitizer, once optimised as it ships. The desktop program
# and its tests are part of both builds. Last, the tests of threads sharing a
# result set run once more under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install_deps.sh"

export TZ=UTC
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The desktop program's tests draw offscreen; no display is needed.
export QT_QPA_PLATFORM=offscreen

run_build() {  # NAME CMAKE-ARGS...
    local build="$root/$1"
    shift
    echo "== $(basename "$build"): configure, build, test"
    cmake -S "$root" -B "$build" -G Ninja -DKESTREL_WERROR=ON "$@" >/dev/null
    cmake --build "$build" -j "$(nproc)"
    (cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 600)
}

# The threads that share a result set, under ThreadSanitizer: an -O1 build of
# only the three test programs whose scan, live-view, export, preview, filter
# and rename tests run while a reader thread walks the set
# (tests/support/tree_walker.h).
run_tsan() {
    local build="$root/build-tsan"
    echo "== build-tsan: configure, build, test"
    cmake -S "$root" -B "$build" -G Ninja -DKESTREL_WERROR=ON -DKESTREL_TSAN=ON \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O1 -DCMAKE_C_FLAGS_RELEASE=-O1 \
        -DKESTREL_BUILD_UI=OFF -DKESTREL_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build" -j "$(nproc)" \
        --target kestrel_scan_tests kestrel_results_tests kestrel_preview_tests
    export TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1
    "$build/tests/scan/kestrel_scan_tests" --gtest_brief=1 \
        --gtest_filter='ScanPipeline.*:LiveView.*:Reassembly.*'
    "$build/tests/results/kestrel_results_tests" --gtest_brief=1 \
        --gtest_filter='Export*:CarvedExport.*:ClassViews.*:LiveScan.*'
    "$build/tests/preview/kestrel_preview_tests" --gtest_brief=1 \
        --gtest_filter='PreviewRequestTest.*:PreviewServiceTest.*'
}

run_build build-test -DCMAKE_BUILD_TYPE=Debug -DKESTREL_SANITIZE=ON -DKESTREL_BUILD_BENCH=OFF -DKESTREL_BUILD_UI=ON
run_build build-release -DCMAKE_BUILD_TYPE=Release -DKESTREL_BUILD_UI=ON
# A short, repeatable run of the libFuzzer harnesses (analyzers, readers).
bash "$root/scripts/fuzz.sh"
run_tsan
