#!/usr/bin/env bash
# Counts the presents per second and the processor use of kelpa executables in three bands of
# the day, each run on an Xvfb of its own with the time of day set by libfaketime, and prints
# one table. The clock is a float32 count of seconds since midnight whose steps are 2^-14 s at
# 1,000 s, 2^-8 s at 40,000 s and 2^-7 s at 70,000 s, so the paced frame rate differs by band.
# Usage: scripts/measure_pacing.sh NAME=EXECUTABLE...   (default: ours=build/bin/kelpa)
# PACING_SECONDS (default 10) is the counted span, PACING_WARMUP (default 15) the time before
# it, to let the bullet table fill; PACING_BANDS (default "1000 40000 70000") the clock's
# seconds since midnight to measure at. The executables of one band run at the same time.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/faked_clock.sh
span=${PACING_SECONDS:-10}
warmup=${PACING_WARMUP:-15}
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=("ours=build/bin/kelpa")

failed=0

printf '%-8s %-10s %10s %10s\n' band way presents/s cpu%
for band in ${PACING_BANDS:-1000 40000 70000}; do
    stamp=$(clock_stamp $((band - warmup)))
    counters=()
    for run in "${runs[@]}"; do
        name=${run%%=*}
        exe=${run#*=}
        start_xvfb "$work/xvfb-$name-$band.log" || exit 1
        pids+=("$xpid")
        DISPLAY=$xdisplay TZ=UTC FAKETIME="@$stamp" FAKETIME_DONT_FAKE_MONOTONIC=1 \
            LD_PRELOAD="$faketime_lib" SDL_VIDEODRIVER=x11 "$exe" 2>"$work/$name-$band.err" &
        pid=$!
        pids+=("$pid")
        DISPLAY=$xdisplay "$work/count_presents" "$pid" "$span" "$warmup" >"$work/$name-$band.out" &
        counters+=("$!:$name:$pid:$xpid")
    done
    for c in "${counters[@]}"; do
        IFS=: read -r cpid name pid xpid <<<"$c"
        wait "$cpid" || {
            echo "measure_pacing: no count for $name" >&2
            cat "$work/$name-$band.err" >&2
            failed=1
        }
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        kill "$xpid" 2>/dev/null || true
        wait "$xpid" 2>/dev/null || true
        read -r presents cpu wall _ <"$work/$name-$band.out" || { failed=1; continue; }
        awk -v b="$band" -v n="$name" -v p="$presents" -v c="$cpu" -v w="$wall" \
            'BEGIN { printf "%-8s %-10s %10.2f %10.1f\n", b, n, p / w, 100 * c / w }'
    done
done
exit "$failed"
