#!/usr/bin/env bash
# Runs the README's three commands as a new user would: as root in a minimal Debian 12 root that
# has nothing installed beforehand. The root is made once with debootstrap and cached; each run
# unpacks a fresh copy of it, copies the working tree in (without .git and build folders), runs
# `bash scripts/run.sh` (there is no display there, so the program ends at once with its
# message; what counts is that it was built), `bash scripts/web.sh` (its pages must be built and
# served: the index is fetched from the address it prints, then the server is stopped) and then
# `bash scripts/test.sh`; then packs the core with `cpack -G DEB`, installs libkelpa-dev with apt
# (which brings what it depends on), builds the installed examples and a pkg-config program
# against it, and prints the result. Needs root on a Debian-like host.
#
#   bash scripts/fresh_check.sh
#
# KELPA_FRESH_CACHE  where the cached root and downloaded packages live
#                    (default /var/cache/kelpa-fresh)
# KELPA_FRESH_MIRROR the Debian mirror (default http://deb.debian.org/debian)
# KELPA_FRESH_KEEP=1 keeps the run's root afterwards, for a look inside
# JOBS               passed on to the test command (build and test jobs)
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$(pwd)

if [ "$(id -u)" -ne 0 ]; then
    echo "fresh_check: run as root (it makes a chroot)" >&2
    exit 1
fi
cache=${KELPA_FRESH_CACHE:-/var/cache/kelpa-fresh}
mirror=${KELPA_FRESH_MIRROR:-http://deb.debian.org/debian}
security=${mirror%/debian}/debian-security
suite=bookworm
base=$cache/$suite-minbase.tar
archives=$cache/archives # downloaded .deb files, kept between runs; nothing is installed from them unasked
mkdir -p "$cache" "$archives/partial"

if ! command -v debootstrap >/dev/null; then
    echo "fresh_check: installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq \
        --no-install-recommends debootstrap
fi

# The cached root: debootstrap's minbase variant, with the mirror's usual three suites.
if [ ! -s "$base" ]; then
    echo "== making a minimal Debian 12 root (once; cached in $base)"
    stage=$(mktemp -d "$cache/debootstrap.XXXXXX")
    debootstrap --variant=minbase "$suite" "$stage" "$mirror"
    rm -f "$stage/etc/apt/sources.list"
    cat >"$stage/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: $security
Suites: $suite-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    rm -rf "$stage/var/cache/apt/archives/"*.deb "$stage/var/lib/apt/lists/"*
    tar -C "$stage" --numeric-owner -cf "$base.part" .
    mv "$base.part" "$base"
    rm -rf --one-file-system "$stage"
fi

root=$(mktemp -d /var/tmp/kelpa-fresh.XXXXXX)
cleanup() {
    # The mounts live in a namespace of their own and are gone with it; only files remain.
    if [ "${KELPA_FRESH_KEEP:-0}" = 1 ]; then
        echo "fresh_check: the root is kept in $root"
    else
        rm -rf --one-file-system "$root"
    fi
}
trap cleanup EXIT

echo "== unpacking a fresh root into $root"
tar -C "$root" --numeric-owner -xf "$base"
# The host's network is the root's: its resolver, and the certificates it trusts, where it names
# a bundle of its own (a network that inspects TLS brings an authority of its own, which the
# root's npm must trust as the host's does).
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
host_ca=${NODE_EXTRA_CA_CERTS:-${SSL_CERT_FILE:-}}
if [ -n "$host_ca" ] && [ -f "$host_ca" ]; then cp "$host_ca" "$root/etc/kelpa-host-ca.crt"; fi

# The working tree: what git tracks plus new files it does not ignore, or, outside a git
# checkout, everything but build folders.
mkdir -p "$root/root/kelpa"
if git -C "$tree" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$tree" ls-files -z --cached --others --exclude-standard |
        tar -C "$tree" --null --no-recursion --ignore-failed-read -T - -cf - |
        tar -C "$root/root/kelpa" -xf -
else
    tar -C "$tree" --exclude=./.git --exclude='./build' --exclude='./build-*' -cf - . |
        tar -C "$root/root/kelpa" -xf -
fi
echo "== copied the working tree ($(find "$root/root/kelpa" -type f | wc -l) files)"

# In a mount namespace of its own: proc, sys, dev, a fresh /dev/shm and /tmp, and the package
# cache; then the two commands as root with a clean environment (no locale, no display).
status=0
unshare --mount --propagation private bash -euo pipefail -c '
    root=$1 archives=$2 jobs=$3
    mount -t proc proc "$root/proc"
    mount -t sysfs -o ro sysfs "$root/sys"
    mount --bind /dev "$root/dev"
    mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
    mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
    mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
    mount --bind "$archives" "$root/var/cache/apt/archives"
    env=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb)
    [ -n "$jobs" ] && env+=(JOBS="$jobs")
    if [ -f "$root/etc/kelpa-host-ca.crt" ]; then
        env+=(NODE_EXTRA_CA_CERTS=/etc/kelpa-host-ca.crt npm_config_cafile=/etc/kelpa-host-ca.crt)
    fi
    exec chroot "$root" /usr/bin/env -i "${env[@]}" /bin/bash -c "$4"
' fresh_check "$root" "$archives" "${JOBS:-}" '
    cd /root/kelpa
    echo "== bash scripts/run.sh"
    timeout 900 bash scripts/run.sh
    echo "run.sh: status $? (no display here)"
    if [ ! -x build/bin/kelpa ] || [ ! -f build/bin/Library/Tex_Mis.bmp ]; then
        echo "run.sh left no build/bin/kelpa with build/bin/Library/Tex_Mis.bmp"
        exit 1
    fi
    set -e # from here on, the first step that fails ends the check with its status
    echo "== bash scripts/web.sh"
    bash scripts/web.sh --build-only
    bash scripts/web.sh --port 8800 >/tmp/web.log 2>&1 &
    server=$!
    for _ in $(seq 1 100); do grep -q "http://127.0.0.1:" /tmp/web.log && break; sleep 0.2; done
    address=$(grep -o "http://127.0.0.1:[0-9]*/" /tmp/web.log | head -1)
    python3 -c "import sys, urllib.request; sys.exit(0 if b\"kelpa.html\" in urllib.request.urlopen(sys.argv[1]).read() else 1)" "$address" ||
        { echo "web.sh served no index at ${address:-no address}"; kill "$server"; exit 1; }
    kill "$server"
    echo "web.sh: served the pages at $address"
    echo "== bash scripts/test.sh"
    bash scripts/test.sh
    echo "== the libkelpa-dev package: cpack -G DEB, installed with apt"
    (cd build && cpack -G DEB)
    deb=$(ls build/libkelpa-dev_*.deb)
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq \
        --no-install-recommends "./$deb"
    dpkg -L libkelpa-dev | grep -qx /usr/include/kelpa/kelpa.hpp
    echo "== a caller against the installed package: its examples with CMake, a program with pkg-config"
    caller=$(mktemp -d)
    cmake -S /usr/share/doc/kelpa/examples -B "$caller/examples" >/dev/null
    cmake --build "$caller/examples" -j"${JOBS:-$(nproc)}"
    (cd "$caller/examples" && SDL_VIDEODRIVER=offscreen ./sprite_demo --frames 2 &&
        SDL_VIDEODRIVER=offscreen ./mesh_viewer --frames 2)
    printf "%s\n" "#include <kelpa/kelpa.hpp>" "#include <cstdio>" \
        "int main() { std::puts(KELPA_VERSION_STRING); }" >"$caller/version.cpp"
    g++ -std=c++20 "$caller/version.cpp" -o "$caller/version" $(pkg-config --cflags --libs kelpa)
    echo "the installed package is Kelpa $("$caller/version")"
' || status=$?

echo
took="$((SECONDS / 60)) min $((SECONDS % 60)) s"
if [ "$status" -eq 0 ]; then
    echo "fresh_check: PASSED: run.sh built the program, test.sh passed, and libkelpa-dev installed and served its callers in a fresh minimal Debian 12 root ($took)"
else
    echo "fresh_check: FAILED (status $status) in a fresh minimal Debian 12 root ($took)"
fi
exit "$status"
