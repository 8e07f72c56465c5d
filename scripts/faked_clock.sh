# Sourced by the scripts that run kelpa executables under a faked time of day, each on an
# Xvfb of its own, and count what they present (count_presents).
# Sets work (a directory removed on exit), pids (processes killed on exit: add to it), the
# counter at $work/count_presents and faketime_lib; clock_stamp SECONDS prints the FAKETIME
# stamp for that many seconds after a midnight.
scripts/deps.sh faketime libxdamage-dev
source scripts/xvfb.sh

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do
        kill -CONT "$p" 2>/dev/null || true # a stopped process dies only once it runs
        kill -KILL "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

g++ -O2 -std=c++20 bench/pacing/count_presents.cpp -o "$work/count_presents" -lX11 -lXdamage
faketime_lib=$(dpkg -L libfaketime | grep 'libfaketime.so.1$')

clock_stamp() {
    TZ=UTC date -d "@$((1704067200 + $1))" '+%Y-%m-%d %H:%M:%S'
}
