#!/usr/bin/env bash
# Builds every fuzz target of fuzz/ with libFuzzer and the sanitizers into build-fuzz/ and runs
# each for a while: scripts/fuzz.sh [seconds per target] [target ...] (default 60 seconds, every
# target). Fails if any target found a crash; the crashing inputs land in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang libclang-rt-14-dev
seconds=${1:-60}
shift || true
only=("$@")
out=build-fuzz

# The core sources each target links beside fuzz/<target>.cpp, one line per target; only what
# the code under test needs, not the whole core.
declare -A sources=(
    [fuzz_xfile]="common/errors.cpp common/platform/xfile*.cpp"
    [fuzz_image]="common/errors.cpp common/platform/image_file.cpp"
)
# Libraries a target links, where it needs any.
declare -A libs=(
    [fuzz_image]="$(pkg-config --cflags --libs sdl2 SDL2_image)"
)

# shellcheck disable=SC2054 # the commas belong to the sanitizer list
flags=(-std=c++20 -O1 -g -I. -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer -Wall -Wextra)
mkdir -p "$out/artifacts"
status=0
for src in fuzz/fuzz_*.cpp; do
    name=$(basename "$src" .cpp)
    if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " =~ " $name " ]]; then continue; fi
    if [ -z "${sources[$name]+set}" ]; then
        echo "fuzz.sh: no sources listed for $name" >&2
        exit 1
    fi
    echo "== building $name"
    # shellcheck disable=SC2086 # the source list is meant to split and glob
    clang++ "${flags[@]}" "$src" ${sources[$name]} ${libs[$name]:-} -o "$out/$name"

    # New inputs go to a working copy; the committed seeds stay as they are.
    seeds=fuzz/corpus/${name#fuzz_}
    work=$out/corpus/${name#fuzz_}
    mkdir -p "$work" "$seeds"
    args=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10 -malloc_limit_mb=256
          -artifact_prefix="$out/artifacts/$name-")
    [ -f "fuzz/$name.dict" ] && args+=(-dict="fuzz/$name.dict")
    echo "== running $name for ${seconds}s"
    "$out/$name" "${args[@]}" "$work" "$seeds" || status=1
done
exit $status
