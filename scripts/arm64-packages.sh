# Sourced by the arm64 scripts: arm64_install_missing installs Debian's cross toolchain, qemu-user
# and the arm64 libraries the show links, adding arm64 to dpkg's architectures first.
source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"

arm64_install_missing() {
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "Adding arm64 to dpkg's architectures"
    "${sudo_cmd[@]}" dpkg --add-architecture arm64
  fi
  # install_missing updates the package lists before it installs, so arm64's lists come too.
  install_missing crossbuild-essential-arm64 qemu-user libsdl2-dev:arm64 libopenmpt-dev:arm64 \
    libpng-dev:arm64 libncurses-dev:arm64
}
