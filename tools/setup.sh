#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the build and the tests need from Debian's packages, when it is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config libgpiod-dev gpiod libzip-dev sigrok-cli libftdi1-dev
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  fonts-dejavu-core fonts-liberation
  xvfb xauth openbox
  librsvg2-bin dpkg-dev file lintian desktop-file-utils appstream man-db
  sigrok-cli libsigrok-dev libsigrokdecode-dev
)
if [ "${DT_WITH_VM:-1}" = 1 ]; then
  packages+=(qemu-system-x86 linux-image-amd64 busybox-static cpio kmod xz-utils zstd)
fi

# The VM test's GPIO chip is built against the headers of the kernel it boots (the newest in /boot). An
# archive that no longer has them must not stop the set-up: the VM test then says what it skips.
vm_headers() {
  [ "${DT_WITH_VM:-1}" = 1 ] || return 0
  local kernel
  kernel="$(ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1 || true)"
  [ -n "$kernel" ] || return 0
  local pkg="linux-headers-${kernel#/boot/vmlinuz-}"
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' && return 0
  echo "Installing: $pkg"
  [ "$updated" = 1 ] || $sudo apt-get update -qq || true
  $sudo apt-get install -y -qq --no-install-recommends "$pkg" \
    || echo "setup: $pkg cannot be installed; the VM test leaves out its GPIO cases" >&2
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
updated=0
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  updated=1
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
vm_headers
