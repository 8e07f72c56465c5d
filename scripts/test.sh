#!/usr/bin/env bash
# Installs what is missing, checks the formatting, and builds and runs every test: once as
# released (build/), once as released by clang++ with warnings as errors (build-clang/), once
# under AddressSanitizer and UndefinedBehaviorSanitizer with leak checking (build-asan/), and the
# browser build's (build-web/, through scripts/web.sh, whose libraries are built once into its
# cache): the sprite routes under node and the pages in headless Chromium beside the release
# build. Every part runs, and says how long it took; then the command fails if any part failed,
# naming it.
# JOBS sets the parallel build and test jobs (default: every core).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/deps.sh || exit 1
jobs=${JOBS:-$(nproc)}
export JOBS=$jobs

failed=()
# part NAME DIR BUILD_TYPE CMAKE_ARGS: builds DIR and runs its tests.
part() {
    local name=$1 dir=$2 type=$3 extra=$4 start=$SECONDS
    echo "== $name: building $dir"
    if ! BUILD_DIR=$dir BUILD_TYPE=$type CMAKE_EXTRA=$extra scripts/build.sh; then
        failed+=("$name (build)")
        return
    fi
    echo "== $name: running the tests"
    (cd "$dir" && ctest --output-on-failure --timeout 900 -j"$jobs") || failed+=("$name (tests)")
    echo "== $name: $((SECONDS - start)) s"
}

echo "== formatting"
scripts/check_format.sh || failed+=("formatting")

part release build Release "-DKELPA_TESTS=ON -DKELPA_BENCHMARKS=ON"
part clang build-clang Release \
    "-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-Werror -DKELPA_TESTS=ON -DKELPA_BENCHMARKS=ON"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
part sanitizers build-asan RelWithDebInfo "-DKELPA_SANITIZE=ON -DKELPA_TESTS=ON -DKELPA_BENCHMARKS=OFF"

web_start=$SECONDS
echo "== web: building build-web"
if BUILD_DIR=build-web KELPA_DESKTOP_BIN=$root/build/bin scripts/web.sh --build-only --tests; then
    echo "== web: running the tests"
    (cd build-web && ctest --output-on-failure --timeout 900 -j"$jobs") || failed+=("web (tests)")
else
    failed+=("web (build)")
fi
echo "== web: $((SECONDS - web_start)) s"

echo
if [ ${#failed[@]} -gt 0 ]; then
    echo "test.sh: FAILED: $(printf '%s; ' "${failed[@]}" | sed 's/; $//')"
    exit 1
fi
echo "test.sh: passed: formatting, release, clang, sanitizers, web"
