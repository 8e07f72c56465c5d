#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and any named as arguments, only
# those that are missing.
set -euo pipefail
need=(cmake g++ make pkg-config libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libjpeg-dev libfontconfig-dev
      fonts-ipafont-mincho libgtest-dev libgmock-dev libbenchmark-dev xvfb libx11-dev libxtst-dev libxrandr-dev
      "$@")
missing=()
for p in "${need[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
