#!/usr/bin/env bash
# Builds the peer sprite programs into build-peers/, runs each one on an Xvfb of its own and
# prints one table, every way against ours and against the plain direct loop (`direct`).
# Arguments, if any, are the sprite counts to run. The ways run in turn, PEERS_ROUNDS times
# (default 3), and the table holds each one's medians. PEERS_WAYS="ours direct floor" runs only
# those; PEERS_CPU=N pins every run to that processor and PEERS_X_CPU=M the X server to that one;
# KELPA_VECTOR=avx2 (or sse2, scalar) holds ours, the direct loops and the floor to that vector
# route. PEERS_FRAMES overrides the timed frame count; PEERS_SHOT_DIR=DIR saves a screenshot of
# the last frame of every run there.
# `bench_peers.sh mesh [SCENE...]` runs the mesh scenes of bench_mesh instead, beside OpenGL's
# fixed-function pipeline (bench/peers/mesh_table.sh).
set -euo pipefail
if [ -n "${PEERS_SHOT_DIR:-}" ]; then
    mkdir -p "$PEERS_SHOT_DIR"
    PEERS_SHOT_DIR=$(cd "$PEERS_SHOT_DIR" && pwd)
    export PEERS_SHOT_DIR
fi
cd "$(dirname "$0")/.."

# What the build and tests need, and the peers' libraries besides.
scripts/deps.sh libgl1-mesa-dri libgl-dev libsfml-dev liballegro5-dev liballegro-image5-dev

dir=build-peers
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKELPA_PEERS=ON >/dev/null
cmake --build "$dir" --target peers -j"${PEERS_JOBS:-$(nproc)}"
bin="$dir/bin"

work=$(mktemp -d)
xpid=""
cleanup() {
    if [ -n "$xpid" ]; then
        kill "$xpid" 2>/dev/null || true
        wait "$xpid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody holds, and a server that is really up on it.
source scripts/xvfb.sh
start_xvfb "$work/xvfb.log" -wr || exit 1
# Where the X server runs decides what a present costs: the frame it reads comes back to ours
# from another processor's cache, or from its own.
[ -n "${PEERS_X_CPU:-}" ] && taskset -pc "$PEERS_X_CPU" "$xpid" >/dev/null
display=$xdisplay
export DISPLAY=$display
echo "Xvfb on $display"
if [ "${1:-}" = mesh ]; then
    shift
    bench/peers/mesh_table.sh "$bin" "$@"
    exit
fi

read -r -a ways <<<"${PEERS_WAYS:-ours direct direct_present floor sdl_soft_copy sdl_soft_geometry sdl_accel_copy sdl_accel_geometry sfml allegro}"
rounds=${PEERS_ROUNDS:-3}
pin=()
[ -n "${PEERS_CPU:-}" ] && pin=(taskset -c "$PEERS_CPU")
results="$work/results.txt"
: >"$results"
failed=0
for round in $(seq "$rounds"); do
    for way in "${ways[@]}"; do
        prog="$bin/peer_$way"
        if [ ! -x "$prog" ]; then
            [ "$round" = 1 ] && echo "$way: not built (see the configure message)" >&2
            continue
        fi
        echo "round $round: $way" >&2
        if ! timeout 600 "${pin[@]}" "$prog" "$@" >"$work/$way.out" 2>"$work/$way.err"; then
            echo "$way: failed" >&2
            tail -n 20 "$work/$way.err" >&2
            failed=1
        fi
        grep -E "^$way [0-9]+ [0-9.]+ [0-9.]+$" "$work/$way.out" >>"$results" || true
        grep -E "^$way: route " "$work/$way.err" >&2 || true
        grep -E "^$way [0-9]+ checksum " "$work/$way.err" >>"$work/checksums.txt" || true
    done
done

# Ways that draw the same pixels (ours, the direct loops, the floor) must agree on every last frame.
if [ -s "$work/checksums.txt" ] &&
    [ "$(awk '{print $2, $4}' "$work/checksums.txt" | sort -u | awk '{print $1}' | uniq -d)" != "" ]; then
    echo "bench_peers: the ways that should draw the same pixels do not:" >&2
    sort -u "$work/checksums.txt" >&2
    failed=1
fi

echo
model=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
echo "$model, $(nproc) processors; medians of $rounds rounds${PEERS_CPU:+, pinned to processor $PEERS_CPU}${PEERS_X_CPU:+, X server on processor $PEERS_X_CPU}"
echo
awk -v size=64 '
{ k = $1 " " $2; if (!(k in seen)) { seen[k] = 1; order[++n] = k }
  fps[k] = fps[k] " " $3; cpu[k] = cpu[k] " " $4 }
function median(list,   v, m, i, j, t) {
  m = split(list, v, " ")
  for (i = 2; i <= m; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
  return m % 2 ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2
}
END {
  for (i = 1; i <= n; i++) { k = order[i]; split(k, p, " "); F[k] = median(fps[k]); C[k] = median(cpu[k])
    if (p[1] == "ours") { ofps[p[2]] = F[k]; ocpu[p[2]] = C[k] }
    if (p[1] == "direct") lcpu[p[2]] = C[k] }
  printf "| %-18s | %6s | %10s | %9s | %9s | %12s | %8s | %8s |\n", "way", "N", "cpu/direct", "cpu/ours", "fps/ours", "cpu ms/frame", "fps", "ns/pixel"
  printf "| %-18s | %6s | %10s | %9s | %9s | %12s | %8s | %8s |\n", "---", "---:", "---:", "---:", "---:", "---:", "---:", "---:"
  for (i = 1; i <= n; i++) { k = order[i]; split(k, p, " "); N = p[2]
    lr = (N in lcpu && lcpu[N] > 0) ? sprintf("%.2f", C[k] / lcpu[N]) : "-"
    cr = (N in ocpu && ocpu[N] > 0) ? sprintf("%.2f", C[k] / ocpu[N]) : "-"
    fr = (N in ofps && ofps[N] > 0) ? sprintf("%.2f", F[k] / ofps[N]) : "-"
    px = N > 0 ? sprintf("%.2f", C[k] * 1e6 / (N * size)) : "-"
    printf "| %-18s | %6d | %10s | %9s | %9s | %12.3f | %8.1f | %8s |\n", p[1], N, lr, cr, fr, C[k], F[k], px }
}' "$results"
exit "$failed"
