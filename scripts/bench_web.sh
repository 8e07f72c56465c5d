#!/usr/bin/env bash
# The sprite routes in the page beside the desktop's, on one processor:
#   scripts/bench_web.sh [ROUNDS]
# Builds the release build (build/) and the pages (build-web/, scripts/web.sh --tests for
# puppeteer-core), then runs the desktop's sprite_routes and the page's in headless Chromium in
# turn, ROUNDS times each (default 3), every run pinned to BENCH_CPU (default 12), and prints
# each figure as the median of those runs, with the ratios to the desktop's SSE2 route.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-3}
cpu=${BENCH_CPU:-12}
BUILD_DIR=build CMAKE_EXTRA="-DKELPA_BENCHMARKS=ON" TARGETS="sprite_routes" scripts/build.sh >/dev/null
BUILD_DIR=build-web scripts/web.sh --build-only --tests >/dev/null
cache=${KELPA_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kelpa-web}
export NODE_PATH=$cache/node/node_modules:${NODE_PATH:-/usr/share/nodejs}

python3 scripts/web_serve.py build-web/bin 0 >/tmp/kelpa-bench-serve.$$ 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true; rm -f /tmp/kelpa-bench-serve.$$' EXIT
for _ in $(seq 1 100); do grep -q "http://" /tmp/kelpa-bench-serve.$$ && break; sleep 0.1; done
base=$(grep -o "http://127.0.0.1:[0-9]*/" /tmp/kelpa-bench-serve.$$ | head -1)

out=$(mktemp)
for r in $(seq 1 "$rounds"); do
    SDL_VIDEODRIVER=offscreen taskset -c "$cpu" build/bin/sprite_routes | sed 's/^/desktop /' >>"$out"
    taskset -c "$cpu" node tests/web/page.js "${base}sprite_routes.html" |
        python3 -c 'import json, sys
for line in json.load(sys.stdin)["lines"]:
    if line.startswith("sprites "): print("page " + line)' >>"$out"
done
model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
python3 - "$out" "$model" "$cpu" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    where, _, n, _, route, _, ms, _ = line.split()
    runs.setdefault((int(n), where + " " + route), []).append(float(ms))
med = {k: statistics.median(v) for k, v in runs.items()}
print(f"sprite pass, ms per frame (median of {len(next(iter(runs.values())))} runs), on processor {sys.argv[3]}: {sys.argv[2]}")
routes = sorted({r for _, r in med}, key=lambda r: (not r.startswith("desktop"), r))
print("| sprites | " + " | ".join(routes) + " | page simd128 / desktop sse2 |")
print("|---|" + "---|" * (len(routes) + 1))
for n in sorted({n for n, _ in med}):
    cells = [f"{med[(n, r)]:.3f}" if (n, r) in med else "-" for r in routes]
    ratio = med.get((n, "page simd128"), 0) / med.get((n, "desktop sse2"), float("nan"))
    print(f"| {n} | " + " | ".join(cells) + f" | {ratio:.2f} |")
PY
rm -f "$out"
