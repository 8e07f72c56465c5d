#!/usr/bin/env bash
# Holds every #include of the layers to the table CMake writes (build/layers.txt): a file may
# include only its own folder and the folders of the layers below it that its layer links. The
# core's headers are spelt <kelpa/folder/file.hpp>, the program's "app/file.hpp". A system
# package's headers appear only in the .cpp files of the layers that link the package, never in
# a header.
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

# Which layers may include a system package's headers, by the header's path.
packages=(
    "SDL2/SDL_image.h|platform/image"
    "SDL2/SDL_ttf.h|platform/text"
    "SDL2/|platform/os platform/image platform/text"
    "X11/|platform/os"
    "jpeglib.h|platform/image"
    "jerror.h|platform/image"
    "png.h|platform/image"
    "zlib.h|platform/image platform/xfile"
    "fontconfig/|platform/text"
    "simde/|platform/device"
    "emscripten.h|platform/os"
    "emscripten/|platform/os"
)

# The layer folder a path lies in: the longest folder of the table that is a prefix of it.
layer_of() {
    local best=""
    for f in "${folders[@]}"; do
        if [[ $1 == "$f"/* && ${#f} -gt ${#best} ]]; then best=$f; fi
    done
    printf '%s' "$best"
}

dir_of() {
    if [ "$1" = app ]; then printf 'app'; else printf 'src/kelpa/%s' "$1"; fi
}

bad=0
for folder in "${folders[@]}"; do
    dir=$(dir_of "$folder")
    for file in "$dir"/*.cpp "$dir"/*.hpp; do
        [ -e "$file" ] || continue
        while IFS= read -r inc; do
            case $inc in
                '<kelpa/'*) target=$(layer_of "${inc:7:-1}") ;;
                '"app/'*) target=app ;;
                '"'*)
                    if [ -n "$(layer_of "${inc:1:-1}")" ]; then
                        echo "$file includes $inc: spell the core's headers <kelpa/...>" >&2
                        bad=1
                    fi
                    continue
                    ;;
                *) target="" ;;
            esac
            if [ -n "$target" ] && [[ ${reach[$folder]} != *" $target "* ]]; then
                echo "$file includes $inc: $folder may include only ${reach[$folder]}" >&2
                bad=1
            fi
            [[ $inc == '<'* ]] || continue
            header=${inc:1:-1}
            for entry in "${packages[@]}"; do
                prefix=${entry%%|*}
                [[ $header == "$prefix"* ]] || continue
                if [[ $file == *.hpp ]]; then
                    echo "$file includes $inc: a system package's headers stay out of headers" >&2
                    bad=1
                elif [[ " ${entry#*|} " != *" $folder "* ]]; then
                    echo "$file includes $inc: only ${entry#*|} may" >&2
                    bad=1
                fi
                break
            done
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*\([<"][^>"]*[>"]\).*/\1/p' "$file")
    done
done
[ "$bad" -eq 0 ] && echo "layers: every include runs downward"
exit "$bad"
