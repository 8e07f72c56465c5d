#!/usr/bin/env bash
# Builds every fuzz target of fuzz/ with libFuzzer and the sanitizers into build-fuzz/ and runs
# each for a while: scripts/fuzz.sh [seconds per target] [target ...] (default 60 seconds, every
# target). Fails if any target found a crash; the crashing inputs land in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --program clang libclang-rt-14-dev
seconds=${1:-60}
shift || true
only=("$@")
out=build-fuzz

# The targets and the layer libraries they link are listed in fuzz/CMakeLists.txt.
BUILD_DIR=$out BUILD_TYPE=RelWithDebInfo TARGETS=fuzz \
    CMAKE_EXTRA="-DCMAKE_CXX_COMPILER=clang++ -DKELPA_FUZZ=ON -DKELPA_TESTS=OFF -DKELPA_BENCHMARKS=OFF" scripts/build.sh

mkdir -p "$out/artifacts"
status=0
for src in fuzz/fuzz_*.cpp; do
    name=$(basename "$src" .cpp)
    if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " =~ " $name " ]]; then continue; fi
    if [ ! -x "$out/bin/$name" ]; then
        echo "fuzz.sh: $name was not built; give it a line in fuzz/CMakeLists.txt" >&2
        exit 1
    fi

    # New inputs go to a working copy; the committed seeds stay as they are.
    seeds=fuzz/corpus/${name#fuzz_}
    work=$out/corpus/${name#fuzz_}
    mkdir -p "$work" "$seeds"
    args=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10 -malloc_limit_mb=256
          -artifact_prefix="$out/artifacts/$name-")
    [ -f "fuzz/$name.dict" ] && args+=(-dict="fuzz/$name.dict")
    echo "== running $name for ${seconds}s"
    "$out/bin/$name" "${args[@]}" "$work" "$seeds" || status=1
done
exit $status
