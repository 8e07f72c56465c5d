#!/usr/bin/env bash
# Installs the Debian packages that are missing, and says which:
#   scripts/deps.sh [--program | --web] [package ...]
# With --program, only what building and running the program needs; with --web, that and what
# building the pages needs (scripts/web.sh); without either, also what the tests (the web
# build's among them), the benchmarks and the formatting check need. Packages named as arguments
# come on top.
set -euo pipefail

# The program: the compiler and build tools, SDL2 with its image and font libraries, libjpeg and
# libpng, zlib for compressed .x files, fontconfig and a Japanese font for the text, Xlib, and X
# core fonts (misc fixed, with Latin and Japanese glyphs) for SDL's message boxes, which draw
# with the X server's fonts.
program=(cmake g++ make pkg-config libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libjpeg-dev
         libpng-dev zlib1g-dev libfontconfig-dev fonts-ipafont-mincho libx11-dev xfonts-base)
# The tests and benchmarks: GoogleTest, Google Benchmark, an X server of the tests' own with
# XTest to drive the program and XRandR to give it a full-screen mode, clang-format 14 for
# the formatting check, assimp with its test models, the independent .x reader the .x tests
# compare with, clang for the build the tests make with it, and SIMDe, against which the vector
# routes are built once more to run on any processor.
tests=(libgtest-dev libgmock-dev libbenchmark-dev xvfb libxtst-dev libxrandr-dev clang-format-14
       libassimp-dev assimp-testmodels clang libsimde-dev)
# The pages: emscripten, dpkg-dev to unpack Debian's source packages of the libraries under
# them, python3 to serve them, DejaVu's fonts to package; their tests: Chromium, GoogleTest's
# sources to build for node, and npm for puppeteer-core (Debian's, where no npm runs yet: a node
# of another origin brings its own, which Debian's would conflict with). Node comes with
# emscripten.
web=(emscripten dpkg-dev python3 fonts-dejavu-core)
web_tests=(chromium googletest)
command -v npm >/dev/null || web_tests+=(npm)

need=("${program[@]}")
if [ "${1:-}" = "--program" ]; then
    shift
elif [ "${1:-}" = "--web" ]; then
    shift
    need+=("${web[@]}")
else
    need+=("${tests[@]}" "${web[@]}" "${web_tests[@]}")
fi
need+=("$@")

missing=()
for p in "${need[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || {
        echo "deps.sh: not root and no sudo; install as root: apt-get install ${missing[*]}" >&2
        exit 1
    }
    sudo_cmd=(sudo)
fi
apt=(apt-get -o DPkg::Lock::Timeout=300 -o APT::Get::Assume-Yes=true)
"${sudo_cmd[@]}" "${apt[@]}" update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -qq --no-install-recommends \
    "${missing[@]}"
