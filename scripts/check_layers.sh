#!/usr/bin/env bash
# Holds every #include of the layers to the table CMake writes (build/layers.txt): a file may
# include only its own folder and the folders of the layers below it that its layer links.
# SDL and X11 headers may appear only in platform/os's .cpp files.
# Usage: scripts/check_layers.sh SOURCE_DIR LAYER_TABLE
set -euo pipefail
src=$1
table=$2
cd "$src"

declare -A reach
folders=()
while IFS= read -r line; do
    folder=${line%%:*}
    folders+=("$folder")
    reach[$folder]=" ${line#*:} "
done <"$table"

# The layer folder a path lies in: the longest folder of the table that is a prefix of it.
layer_of() {
    local best=""
    for f in "${folders[@]}"; do
        if [[ $1 == "$f"/* && ${#f} -gt ${#best} ]]; then best=$f; fi
    done
    printf '%s' "$best"
}

bad=0
for folder in "${folders[@]}"; do
    for file in "$folder"/*.cpp "$folder"/*.hpp; do
        [ -e "$file" ] || continue
        while IFS= read -r inc; do
            target=$(layer_of "$inc")
            [ -n "$target" ] || continue
            if [[ ${reach[$folder]} != *" $target "* ]]; then
                echo "$file includes $inc: $folder may include only ${reach[$folder]}" >&2
                bad=1
            fi
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
        if grep -Eq '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(SDL2?|X11)/' "$file"; then
            if [[ $folder != platform/os || $file != *.cpp ]]; then
                echo "$file includes an SDL or X11 header: only platform/os's .cpp files may" >&2
                bad=1
            fi
        fi
    done
done
[ "$bad" -eq 0 ] && echo "layers: every include runs downward"
exit "$bad"
