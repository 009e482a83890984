#!/usr/bin/env bash
# Installs what is missing on Debian 12, builds, then starts the program
# ("run") or runs every test ("test").
#   scripts/setup.sh run      the window program
#   scripts/setup.sh test     the whole test suite
#   scripts/setup.sh deps     only the packages
set -euo pipefail

mode=${1:-run}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MELVANTA_BUILD_DIR:-$root/build}

build_packages=(cmake g++ make pkg-config qt6-base-dev libgl-dev libjpeg-dev libxcb1-dev libgtest-dev libtag1-dev
  fonts-liberation2)
test_packages=(xvfb xauth valgrind clang libclang-rt-14-dev)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure_and_build() {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$build" -j"$(nproc)"
}

case "$mode" in
deps)
  install_missing "${build_packages[@]}" "${test_packages[@]}"
  ;;
run)
  install_missing "${build_packages[@]}"
  configure_and_build
  exec "$build/app/melvanta"
  ;;
test)
  install_missing "${build_packages[@]}" "${test_packages[@]}"
  configure_and_build
  (cd "$build" && ctest --output-on-failure -j"$(nproc)")
  if [ -x "$root/scripts/hardening.sh" ]; then
    "$root/scripts/hardening.sh"
  fi
  ;;
*)
  echo "usage: $0 run|test|deps" >&2
  exit 2
  ;;
esac
