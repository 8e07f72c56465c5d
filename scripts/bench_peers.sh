#!/usr/bin/env bash
# Builds the peer sprite programs into build-peers/, runs each one on an Xvfb of its own and
# prints one table, every way against ours. Arguments, if any, are the sprite counts to run.
# PEERS_FRAMES overrides the timed frame count; PEERS_SHOT_DIR=DIR saves a screenshot of the
# last frame of every run there. `bench_peers.sh mesh [SCENE...]` runs the mesh scenes of
# bench_mesh instead, beside OpenGL's fixed-function pipeline (bench/peers/mesh_table.sh).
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
cmake --build "$dir" --target peers -j"$(nproc)"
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
display=""
for d in $(seq 77 140); do
    [ -e "/tmp/.X$d-lock" ] || [ -e "/tmp/.X11-unix/X$d" ] && continue
    Xvfb ":$d" -screen 0 1024x768x24 -wr -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xpid=$!
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$d" ] && break
        kill -0 "$xpid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -e "/tmp/.X11-unix/X$d" ] && kill -0 "$xpid" 2>/dev/null; then
        display=":$d"
        break
    fi
    wait "$xpid" 2>/dev/null || true
    xpid=""
done
if [ -z "$display" ]; then
    echo "bench_peers: could not start Xvfb" >&2
    cat "$work/xvfb.log" >&2 || true
    exit 1
fi
export DISPLAY=$display
echo "Xvfb on $display"
if [ "${1:-}" = mesh ]; then
    shift
    bench/peers/mesh_table.sh "$bin" "$@"
    exit
fi

ways=(ours floor sdl_soft_copy sdl_soft_geometry sdl_accel_copy sdl_accel_geometry sfml allegro)
results="$work/results.txt"
: >"$results"
failed=0
for way in "${ways[@]}"; do
    prog="$bin/peer_$way"
    if [ ! -x "$prog" ]; then
        echo "$way: not built (see the configure message)" >&2
        continue
    fi
    echo "running $way" >&2
    if ! timeout 600 "$prog" "$@" >"$work/$way.out" 2>"$work/$way.err"; then
        echo "$way: failed" >&2
        tail -n 20 "$work/$way.err" >&2
        failed=1
    fi
    grep -E "^$way [0-9]+ [0-9.]+ [0-9.]+$" "$work/$way.out" >>"$results" || true
done

echo
awk '
{ way[NR] = $1; n[NR] = $2; fps[NR] = $3; cpu[NR] = $4
  if ($1 == "ours") { ofps[$2] = $3; ocpu[$2] = $4 } }
END {
  printf "| %-18s | %6s | %9s | %12s | %8s | %8s |\n", "way", "N", "fps", "cpu ms/frame", "fps/ours", "cpu/ours"
  printf "| %-18s | %6s | %9s | %12s | %8s | %8s |\n", "---", "---:", "---:", "---:", "---:", "---:"
  for (i = 1; i <= NR; i++) {
    fr = (n[i] in ofps && ofps[n[i]] > 0) ? sprintf("%.2f", fps[i] / ofps[n[i]]) : "-"
    cr = (n[i] in ocpu && ocpu[n[i]] > 0) ? sprintf("%.2f", cpu[i] / ocpu[n[i]]) : "-"
    printf "| %-18s | %6d | %9.1f | %12.3f | %8s | %8s |\n", way[i], n[i], fps[i], cpu[i], fr, cr
  }
}' "$results"
exit "$failed"
