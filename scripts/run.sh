#!/usr/bin/env bash
# Installs what the program needs and is missing, builds the program alone, and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --program
# Tests and benchmarks are configured when their packages are there, but not built here.
TARGETS=kelpa CMAKE_EXTRA="-DKELPA_TESTS=AUTO -DKELPA_BENCHMARKS=AUTO" scripts/build.sh
exec build/bin/kelpa
