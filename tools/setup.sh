#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages, when it is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config libgpiod-dev gpiod
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  fonts-dejavu-core fonts-liberation
  xvfb xauth openbox
  librsvg2-bin dpkg-dev file lintian desktop-file-utils appstream man-db
)
if [ "${DT_WITH_VM:-1}" = 1 ]; then
  packages+=(qemu-system-x86 linux-image-amd64 busybox-static cpio kmod xz-utils zstd)
  # The VM test's GPIO chip is built against the headers of the kernel it boots (the newest in /boot).
  vm_kernel="$(ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1 || true)"
  if [ -n "$vm_kernel" ]; then packages+=("linux-headers-${vm_kernel#/boot/vmlinuz-}"); else packages+=(linux-headers-amd64); fi
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
