#!/usr/bin/env bash
# Builds the program and the examples for the browser and serves them on this machine:
#   scripts/web.sh [--build-only] [--tests] [--port N]
# Installs what is missing (emscripten, node, the tools to unpack Debian's source packages),
# builds SDL2, zlib, libpng, FreeType, libjpeg-turbo, SDL2_image and SDL2_ttf from Debian's
# source packages into a cache of its own (KELPA_WEB_CACHE, default
# ${XDG_CACHE_HOME:-~/.cache}/kelpa-web; each library is built only when it is missing there),
# builds the pages into build-web/ (BUILD_DIR), then serves them on 127.0.0.1 only (port 8800 by
# default, or the next free one) and prints the address. --build-only stops after the build;
# --tests also builds the tests of the web build (GoogleTest for it, from Debian's
# googletest sources, and puppeteer-core from npm, both into the same cache), which
# `ctest` in the build folder runs against the desktop build in build/ (KELPA_DESKTOP_BIN).
# JOBS sets the parallel build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build_only=0
tests=0
port=8800
while [ $# -gt 0 ]; do
    case $1 in
        --build-only) build_only=1 ;;
        --tests) tests=1 ;;
        --port)
            [ $# -ge 2 ] || { echo "web.sh: --port needs a number" >&2; exit 2; }
            port=$2
            shift
            ;;
        *) echo "usage: scripts/web.sh [--build-only] [--tests] [--port N]" >&2; exit 2 ;;
    esac
    shift
done

jobs=${JOBS:-$(nproc)}
cache=${KELPA_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kelpa-web}
prefix=$cache/prefix
dir=${BUILD_DIR:-build-web}

# The tests: Chromium to load the pages, GoogleTest's sources, and npm for puppeteer-core where
# no npm runs already (a node that is not Debian's brings its own).
extra=()
[ "$tests" -eq 1 ] && { extra+=(chromium googletest); command -v npm >/dev/null || extra+=(npm); }
scripts/deps.sh --web "${extra[@]}"

# Debian's emscripten runs its output and CMake's checks under node; a node that is not
# Debian's needs to be told where Debian's node modules are, and node 20 to leave fetch alone
# (emscripten 3.1.6's output brings its own).
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
node_args=()
if node --no-experimental-fetch -e '' 2>/dev/null; then node_args=(--no-experimental-fetch); fi
node_bin=$(command -v node)
emulator="$node_bin${node_args:+;${node_args[*]}}"

# apt-get source through a source list and state of our own: the machine's sources stay as
# they are.
apt_dir=$cache/apt
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
          -o "Dir::State::status=/var/lib/dpkg/status" -o Debug::NoLocking=1
          -o APT::Sandbox::User=root)
apt_ready=0
fetch_source() { # fetch_source PACKAGE: unpacks Debian's source of PACKAGE into src/PACKAGE
    local pkg=$1
    [ -d "$cache/src/$pkg" ] && return
    if [ "$apt_ready" -eq 0 ]; then
        mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
        local uri suite
        uri=$(sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
        [ -n "$uri" ] || uri=http://deb.debian.org/debian
        suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main" \
            >"$apt_dir/sources.list"
        apt-get "${apt_opts[@]}" update -qq
        apt_ready=1
    fi
    rm -rf "$cache/src/.get" && mkdir -p "$cache/src/.get"
    (cd "$cache/src/.get" && apt-get "${apt_opts[@]}" source -qq "$pkg" >/dev/null)
    local unpacked
    unpacked=$(find "$cache/src/.get" -mindepth 1 -maxdepth 1 -type d | head -1)
    [ -n "$unpacked" ] || { echo "web.sh: apt-get source $pkg unpacked nothing" >&2; exit 1; }
    mv "$unpacked" "$cache/src/$pkg"
    rm -rf "$cache/src/.get"
}

# cmake_lib NAME PACKAGE [CMAKE ARGS...]: builds and installs a library once.
cmake_lib() {
    local name=$1 pkg=$2
    shift 2
    [ -f "$cache/stamps/$name" ] && return
    echo "== web: building $name from Debian's $pkg"
    fetch_source "$pkg"
    local b=$cache/build/$name
    rm -rf "$b"
    emcmake cmake -S "$cache/src/$pkg" -B "$b" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" \
        -DBUILD_SHARED_LIBS=OFF "$@" >"$cache/logs/$name.configure.log" 2>&1 ||
        { tail -30 "$cache/logs/$name.configure.log" >&2; exit 1; }
    cmake --build "$b" -j"${lib_jobs:-$jobs}" >"$cache/logs/$name.build.log" 2>&1 ||
        { tail -30 "$cache/logs/$name.build.log" >&2; exit 1; }
    cmake --install "$b" >>"$cache/logs/$name.build.log" 2>&1
    mkdir -p "$cache/stamps" && touch "$cache/stamps/$name"
}

# pc_file NAME VERSION LIBS REQUIRES: a pkg-config file for a library whose build writes none.
pc_file() {
    cat >"$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: $1
Description: $1 for emscripten
Version: $2
Requires: $4
Libs: -L\${libdir} $3
Cflags: -I\${includedir} -I\${includedir}/SDL2
EOF
}

mkdir -p "$cache/logs" "$prefix/lib/pkgconfig"
emflags="-O2"
# zlib's CMakeLists names a resource script for Windows that Debian's source leaves out.
if [ ! -f "$cache/stamps/zlib" ]; then
    fetch_source zlib
    mkdir -p "$cache/src/zlib/win32" && touch "$cache/src/zlib/win32/zlib1.rc"
fi
# Under emscripten its shared and static targets both make libz.a, which its examples race on
# several jobs: it builds on one, in seconds.
lib_jobs=1 cmake_lib zlib zlib -DCMAKE_C_FLAGS="$emflags"
# zlib installs a shared and a static library under one name each; the static one serves.
if [ -f "$prefix/lib/libz.a" ] || [ ! -f "$prefix/lib/libzlibstatic.a" ]; then :; else
    cp "$prefix/lib/libzlibstatic.a" "$prefix/lib/libz.a"
fi
zlib_args=(-DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include")
cmake_lib libpng libpng1.6 -DCMAKE_C_FLAGS="$emflags" -DPNG_SHARED=OFF -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF "${zlib_args[@]}"
cmake_lib libjpeg libjpeg-turbo -DCMAKE_C_FLAGS="$emflags" -DENABLE_SHARED=OFF -DWITH_SIMD=OFF \
    -DWITH_TURBOJPEG=OFF
cmake_lib freetype freetype -DCMAKE_C_FLAGS="$emflags" -DFT_DISABLE_HARFBUZZ=ON \
    -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_PNG=ON -DFT_REQUIRE_ZLIB=ON \
    "${zlib_args[@]}"
# SDL2 for the page: video and events only, no threads.
cmake_lib sdl2 libsdl2 -DCMAKE_C_FLAGS="$emflags" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
    -DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF -DSDL_HIDAPI=OFF \
    -DSDL_THREADS=OFF -DSDL_POWER=OFF
cmake_lib sdl2_image libsdl2-image -DCMAKE_C_FLAGS="$emflags" -DSDL2IMAGE_VENDORED=OFF \
    -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_DEPS_SHARED=OFF -DSDL2IMAGE_BACKEND_STB=OFF \
    -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_JPG=ON -DSDL2IMAGE_BMP=ON -DSDL2IMAGE_AVIF=OFF \
    -DSDL2IMAGE_WEBP=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2_DIR="$prefix/lib/cmake/SDL2" \
    -DPNG_PNG_INCLUDE_DIR="$prefix/include" -DPNG_LIBRARY="$prefix/lib/libpng16.a" \
    -DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a" "${zlib_args[@]}"
cmake_lib sdl2_ttf libsdl2-ttf -DCMAKE_C_FLAGS="$emflags" -DSDL2TTF_VENDORED=OFF \
    -DSDL2TTF_SAMPLES=OFF -DSDL2TTF_HARFBUZZ=OFF -DSDL2_DIR="$prefix/lib/cmake/SDL2" \
    -DFREETYPE_INCLUDE_DIRS="$prefix/include/freetype2" \
    -DFREETYPE_LIBRARY="$prefix/lib/libfreetype.a" "${zlib_args[@]}"
# Static SDL2_image and SDL2_ttf write no pkg-config files.
pc_file SDL2_image 2.6.3 "-lSDL2_image -lpng16 -ljpeg -lz" "sdl2"
pc_file SDL2_ttf 2.20.1 "-lSDL2_ttf -lfreetype -lz" "sdl2"

test_args=(-DKELPA_WEB_TESTS=OFF)
if [ "$tests" -eq 1 ]; then
    # GoogleTest for the route tables that run under node, from the sources Debian installs.
    if [ ! -f "$cache/stamps/googletest" ]; then
        mkdir -p "$cache/src" && rm -rf "$cache/src/googletest" &&
            cp -r /usr/src/googletest "$cache/src/googletest"
    fi
    cmake_lib googletest googletest -DCMAKE_CXX_FLAGS="-O2 -fexceptions" -DBUILD_GMOCK=ON \
        -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=ON
    node_dir=$cache/node
    if [ ! -d "$node_dir/node_modules/puppeteer-core" ]; then
        echo "== web: installing puppeteer-core from npm"
        mkdir -p "$node_dir"
        npm install --prefix "$node_dir" --no-audit --no-fund --loglevel=error \
            "puppeteer-core@$(cat tests/web/puppeteer-version)" >/dev/null
    fi
    test_args=(-DKELPA_WEB_TESTS=ON -DKELPA_WEB_NODE_PATH="$node_dir/node_modules:$NODE_PATH"
               -DKELPA_DESKTOP_BIN="${KELPA_DESKTOP_BIN:-$root/build/bin}")
fi

echo "== web: building the pages in $dir"
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:$prefix/share/pkgconfig
emcmake cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKELPA_TESTS=OFF -DKELPA_BENCHMARKS=OFF \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" -DKELPA_WEB_NODE="$node_bin" "${test_args[@]}" \
    >/dev/null
cmake --build "$dir" -j"$jobs"
[ "$build_only" -eq 1 ] && exit 0

site=$root/$dir/bin
exec python3 "$root/scripts/web_serve.py" "$site" "$port"
