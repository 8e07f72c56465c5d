#!/usr/bin/env bash
# Configures and builds into build/ (or the directory named by BUILD_DIR).
# BUILD_TYPE is the CMake build type (default Release), CMAKE_EXTRA adds configure arguments,
# TARGETS names what to build (default everything configured), JOBS the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build}
# shellcheck disable=SC2086 # CMAKE_EXTRA and TARGETS are lists
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" ${CMAKE_EXTRA:-} >/dev/null
targets=()
for t in ${TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" "${targets[@]}" -j"${JOBS:-$(nproc)}"
