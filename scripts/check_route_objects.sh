#!/usr/bin/env bash
# Holds the objects built for instructions beyond the processor's baseline (the wide vector
# routes, cmake/vector_routes.cmake) to defining only their own functions: an inline function or
# template instance they define out of line is shared with every other file by the linker,
# which may keep their copy, and a processor without those instructions would then fault
# anywhere in the program. Usage: scripts/check_route_objects.sh OBJECT... (an argument may
# hold several, separated by semicolons, as CMake lists them).
set -euo pipefail
objects=()
for arg in "$@"; do
    IFS=';' read -ra some <<<"$arg"
    objects+=("${some[@]}")
done
[ ${#objects[@]} -gt 0 ] || { echo "check_route_objects.sh: no objects" >&2; exit 1; }
bad=0
for object in "${objects[@]}"; do
    # Weak and unique global symbols: the ones the linker merges across files; but for the
    # reference to the exception personality routine, which is data the same everywhere.
    shared=$(nm -C --defined-only "$object" | awk '$2 ~ /^[WVu]$/ && $3 !~ /^DW\.ref\./' || true)
    if [ -n "$shared" ]; then
        echo "$object defines code other files may take:" >&2
        echo "$shared" >&2
        bad=1
    fi
done
[ "$bad" -eq 0 ] && echo "route objects: nothing shared (${#objects[@]} objects)"
exit "$bad"
