#!/usr/bin/env bash
# The mesh scenes of bench_mesh, ours beside OpenGL's fixed-function pipeline (Mesa's llvmpipe),
# on the X display in DISPLAY: PEERS_ROUNDS interleaved rounds (default 5) of every way, then
# one table of the medians, milliseconds per frame. One thread means pinned to the core
# PEERS_CORE (default 14): ours with one drawing thread, llvmpipe with LP_NUM_THREADS=0, which
# rasterises on the calling thread. All threads means ours with one drawing thread per core and
# llvmpipe with LP_NUM_THREADS set to the core count, unpinned; the CPU time is the whole
# process's. Arguments, if any, are the scenes to run. Usage: mesh_table.sh BIN_DIR [SCENE...]
set -euo pipefail
bin=$1
shift
rounds=${PEERS_ROUNDS:-5}
core=${PEERS_CORE:-14}
cores=$(nproc)
results=$(mktemp)
trap 'rm -f "$results"' EXIT
failed=0

run() { # label, then the command; the first word of each line becomes the label
    local label=$1
    shift
    if ! "$@" 2>"$results.err" | awk -v l="$label" 'NF == 4 { $1 = l; print }' >>"$results"; then
        echo "$label: failed" >&2
        tail -n 20 "$results.err" >&2
        failed=1
    fi
}
for r in $(seq "$rounds"); do
    echo "round $r of $rounds, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
    run ours_1 env PEERS_THREADS=1 taskset -c "$core" "$bin/peer_mesh_ours" "$@"
    run ours_all env PEERS_THREADS=0 "$bin/peer_mesh_ours" "$@"
    run gl_1 env LP_NUM_THREADS=0 taskset -c "$core" "$bin/peer_gl_fixed" "$@"
    run gl_all env LP_NUM_THREADS="$cores" "$bin/peer_gl_fixed" "$@"
done
rm -f "$results.err"
if [ "$failed" != 0 ]; then
    echo "mesh_table: a run failed, so there is no table" >&2
    exit 1
fi

echo
awk -v cores="$cores" '
function median(key,   n, i, j, t, v) {
  n = split(vals[key], v, " ")
  for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
  return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
}
{ if (!($2 in seen)) { seen[$2] = 1; order[++ns] = $2 }
  vals[$1 " " $2 " wall"] = vals[$1 " " $2 " wall"] " " $3
  vals[$1 " " $2 " cpu"] = vals[$1 " " $2 " cpu"] " " $4 }
END {
  printf "| %-16s | %9s | %17s | %9s | %17s | %13s | %15s |\n", "scene", "ours, 1", "ours, " cores ": wall/cpu", "llvmpipe, 1", "llvmpipe, " cores ": wall/cpu", "cpu ours/llvm, 1", "wall ours/llvm, " cores
  printf "| %-16s | %9s | %17s | %9s | %17s | %13s | %15s |\n", "---", "---:", "---:", "---:", "---:", "---:", "---:"
  for (i = 1; i <= ns; i++) {
    s = order[i]
    o1 = median("ours_1 " s " cpu"); ow = median("ours_all " s " wall"); oc = median("ours_all " s " cpu")
    g1 = median("gl_1 " s " cpu"); gw = median("gl_all " s " wall"); gc = median("gl_all " s " cpu")
    printf "| %-16s | %9.2f | %8.2f / %6.2f | %11.2f | %8.2f / %6.2f | %16.2f | %15.2f |\n", s, o1, ow, oc, g1, gw, gc, o1 / g1, ow / gw
  }
}' "$results"
