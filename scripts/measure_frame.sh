#!/usr/bin/env bash
# The processor time of the program's frame, ways side by side: starts every executable at
# once, each on an Xvfb of its own with the clock faked to 1,000 s after midnight (100 frames
# a second), lets the bullet tables fill, then stops all but one (SIGSTOP) and measures that
# one over a span, one way after another, round after round (the order swapped every other
# round), so that what the machine's other work does to the figures comes to every way alike.
# A way measured runs alone on its processor. Over each span: the presents its window
# receives, the processor time of all its threads (/proc/PID/task/*/schedstat), their context
# switches and the process's heap allocations (a preloaded counter), each a present. Prints a
# line a span, then each way's medians and their ratios to the first way's.
# Usage: scripts/measure_frame.sh NAME=EXECUTABLE...   (default: ours=build/bin/kelpa)
# FRAME_ROUNDS (default 10) rounds, FRAME_SECONDS (4) a span, FRAME_SETTLE (1) the time a way
# runs before its span, FRAME_WARMUP (20) the time for the tables to fill; FRAME_CPU (14) the
# processor the programs run on, FRAME_X_CPU (5) the X servers' and the counter's.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/faked_clock.sh
rounds=${FRAME_ROUNDS:-10}
span=${FRAME_SECONDS:-4}
settle=${FRAME_SETTLE:-1}
warmup=${FRAME_WARMUP:-20}
cpu=${FRAME_CPU:-14}
xcpu=${FRAME_X_CPU:-5}
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=("ours=build/bin/kelpa")

g++ -O2 -std=c++20 -shared -fPIC bench/pacing/count_allocs.cpp -o "$work/count_allocs.so"
stamp=$(clock_stamp $((1000 - warmup)))

declare -A pidOf displayOf
for run in "${runs[@]}"; do
    name=${run%%=*}
    start_xvfb "$work/$name.xvfb" || exit 1
    pids+=("$xpid")
    taskset -pc "$xcpu" "$xpid" >/dev/null
    DISPLAY=$xdisplay TZ=UTC FAKETIME="@$stamp" FAKETIME_DONT_FAKE_MONOTONIC=1 \
        COUNT_ALLOCS_FILE="$work/$name.allocs" LD_PRELOAD="$faketime_lib:$work/count_allocs.so" \
        SDL_VIDEODRIVER=x11 taskset -c "$cpu" "${run#*=}" 2>"$work/$name.err" &
    pidOf[$name]=$!
    displayOf[$name]=$xdisplay
    pids+=("$!")
done
sleep "$warmup"
for run in "${runs[@]}"; do kill -STOP "${pidOf[${run%%=*}]}"; done

# One span of one way: prints "presents/s us-a-present switches-a-present allocs-a-present".
measure() {
    local name=$1 pid=${pidOf[$1]} presents cpus wall ns vol invol a0 a1
    kill -CONT "$pid"
    sleep "$settle"
    : >"$work/$name.allocs"
    if ! DISPLAY=${displayOf[$name]} COUNT_SIGNAL=1 taskset -c "$xcpu" \
        "$work/count_presents" "$pid" "$span" >"$work/$name.out"; then
        echo "measure_frame: no count for $name" >&2
        cat "$work/$name.err" >&2
        return 1
    fi
    kill -STOP "$pid"
    read -r presents cpus wall ns vol invol <"$work/$name.out"
    { read -r a0 && read -r a1; } <"$work/$name.allocs" || { a0=0; a1=-1; }
    awk -v p="$presents" -v w="$wall" -v ns="$ns" -v v="$vol" -v i="$invol" -v a="$((a1 - a0))" \
        'BEGIN { printf "%.2f %.1f %.2f %.2f\n", p / w, ns / 1000 / p, (v + i) / p, a / p }'
}

printf '%-6s %-10s %10s %12s %16s %16s\n' round way presents/s 'us/present' \
    'switches/present' 'allocs/present'
for round in $(seq "$rounds"); do
    order=("${runs[@]}")
    if [ $((round % 2)) -eq 0 ]; then
        order=()
        for ((i = ${#runs[@]} - 1; i >= 0; i--)); do order+=("${runs[i]}"); done
    fi
    for run in "${order[@]}"; do
        name=${run%%=*}
        read -r fps us sw al < <(measure "$name") || exit 1
        printf '%-6s %-10s %10s %12s %16s %16s\n' "$round" "$name" "$fps" "$us" "$sw" "$al"
        echo "$round $name $us $sw $al" >>"$work/all"
    done
done

# Per way: the median over its spans, its ratio to the first way's median, and the median and
# range over the rounds of the ratio of its span to the first way's span in the same round.
echo
printf '%-10s %10s %8s %18s %16s %16s\n' way 'us/present' ratio 'ratio by round' \
    'switches/present' 'allocs/present'
first=${runs[0]%%=*}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column() { awk -v n="$1" -v f="$2" '$2 == n { print $f }' "$work/all" | median; }
base=$(column "$first" 3)
for run in "${runs[@]}"; do
    name=${run%%=*}
    ratios=$(awk -v n="$name" -v f="$first" '$2 == f { b[$1] = $3 } $2 == n { o[$1] = $3 }
        END { for (r in o) print o[r] / b[r] }' "$work/all")
    awk -v n="$name" -v u="$(column "$name" 3)" -v b="$base" -v m="$(median <<<"$ratios")" \
        -v lo="$(sort -g <<<"$ratios" | head -1)" -v hi="$(sort -g <<<"$ratios" | tail -1)" \
        -v s="$(column "$name" 4)" -v a="$(column "$name" 5)" \
        'BEGIN { printf "%-10s %10.1f %8.3f %7.3f %4.2f-%4.2f %16.2f %16.2f\n", n, u, u / b, m, lo,
            hi, s, a }'
done
