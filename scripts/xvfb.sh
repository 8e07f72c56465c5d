# Sourced by the scripts that need an X server of their own.
# start_xvfb LOG [XVFB_OPTION...]: starts an Xvfb on a display nobody holds, its output in LOG;
# sets xdisplay (":N") and xpid, or prints the log and returns 1 when no server came up.
start_xvfb() {
    local log=$1 d
    shift
    for d in $(seq 77 250); do
        [ -e "/tmp/.X$d-lock" ] || [ -e "/tmp/.X11-unix/X$d" ] && continue
        Xvfb ":$d" -screen 0 1024x768x24 -nolisten tcp "$@" >"$log" 2>&1 &
        xpid=$!
        for _ in $(seq 50); do
            [ -e "/tmp/.X11-unix/X$d" ] && break
            kill -0 "$xpid" 2>/dev/null || break
            sleep 0.1
        done
        if [ -e "/tmp/.X11-unix/X$d" ] && kill -0 "$xpid" 2>/dev/null; then
            xdisplay=":$d"
            return 0
        fi
        kill "$xpid" 2>/dev/null || true
        wait "$xpid" 2>/dev/null || true
    done
    xpid=""
    echo "could not start Xvfb:" >&2
    cat "$log" >&2 || true
    return 1
}
