#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: scripts/deps.sh [build|test]
set -euo pipefail
what=${1:-build}

pkgs=(build-essential cmake ninja-build pkg-config
      libusb-1.0-0-dev libgtest-dev libgmock-dev libbenchmark-dev
      ghostscript netpbm python3
      libjbig-dev  # tq482-stream decodes sheets with libjbig
      libsane-dev sane-utils)  # SANE backend headers; scanimage for its demo and tests
pkgs+=(libfreetype-dev libfontconfig-dev fonts-dejavu-core)  # text drawing (platform/gdi)
pkgs+=(libcups2-dev)  # queue control over IPP (platform/printqueue)
pkgs+=(cups-daemon cups-client cups-bsd)  # the print system: private server, PPD checker, lp (tools/cups, demo)
pkgs+=(qt6-base-dev libhidapi-dev)  # Taskloom: windows (Qt 6 Widgets), device buttons (hidapi)
pkgs+=(libtiff-dev libjpeg-dev libhpdf-dev libtiff-tools poppler-utils xdg-utils)  # Taskloom scan files, PDF and hand-off (app/), demo
if [[ $what == test ]]; then
  # libjbig-dev is the independent JBIG decoder the tests check our encoder with;
  # clang builds the sanitizer and fuzz targets.
  pkgs+=(libjbig-dev jbigkit-bin clang libclang-rt-dev)
  pkgs+=(groff-base)  # man pages rendered for the JBIG benchmark corpus
  pkgs+=(cups-daemon)  # a private cupsd for the queue-control tests
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
