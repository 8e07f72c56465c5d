#!/usr/bin/env bash
# Fails, naming them, when C++ files of the tree (.cpp, .hpp) are not as clang-format 14 with
# the tree's .clang-format would write them: those git tracks or, outside a git checkout, all
# but the build folders'.
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=""
for f in clang-format-14 clang-format; do
    if command -v "$f" >/dev/null && "$f" --version | grep -q 'version 14\.'; then
        fmt=$f
        break
    fi
done
if [ -z "$fmt" ]; then
    echo "format: clang-format 14 not found (scripts/deps.sh installs it)" >&2
    exit 1
fi

files=()
if command -v git >/dev/null && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.hpp')
else
    mapfile -d '' files < <(find . \( -name .git -o -path ./build -o -path './build-*' \) -prune \
        -o -type f \( -name '*.cpp' -o -name '*.hpp' \) -print0)
fi
# shellcheck disable=SC2016 # the inner script expands its own arguments
bad=$(printf '%s\0' "${files[@]}" | xargs -0 -r -n 8 -P "${JOBS:-$(nproc)}" sh -c '
    fmt=$1; shift
    for f; do [ ! -f "$f" ] || "$fmt" --style=file "$f" | cmp -s - "$f" || echo "$f"; done
' sh "$fmt" | sort)
if [ -n "$bad" ]; then
    echo "format: not formatted with $fmt and .clang-format (run $fmt -i on them):" >&2
    sed 's/^/  /' <<<"$bad" >&2
    exit 1
fi
echo "format: ${#files[@]} files formatted"
