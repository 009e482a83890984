#!/usr/bin/env bash
# Installs what is missing on Debian 12, builds, then starts the program
# ("run"), runs every test ("test") or the hardening stage ("harden").
#   scripts/setup.sh run      the window program
#   scripts/setup.sh test     the whole test suite, on one build
#   scripts/setup.sh harden   scripts/hardening.sh: sanitizers, fuzzing, valgrind
#   scripts/setup.sh deps     only the packages
# MELVANTA_WERROR=ON makes every warning of the build an error (CI sets it).
set -euo pipefail

mode=${1:-run}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MELVANTA_BUILD_DIR:-$root/build}

build_packages=(cmake ninja-build g++ make pkg-config qt6-base-dev libgl-dev libjpeg-dev libxcb1-dev libgtest-dev
  libtag1-dev zlib1g-dev fonts-liberation2)
test_packages=(xvfb xauth valgrind clang libclang-rt-14-dev chromium)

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

# The report's browser test: playwright-core (the version pinned in
# tests/browser/package.json) in the build folder, driving Debian's
# chromium. npm comes from apt unless the machine has one already (a Node.js
# of its own brings its npm).
install_browser_driver() {
  command -v npm >/dev/null || install_missing npm
  mkdir -p "$build/browser"
  cp "$root/tests/browser/package.json" "$build/browser/package.json"
  (cd "$build/browser" && npm install --no-audit --no-fund --no-package-lock --loglevel=error)
}

configure_and_build() {
  # Ninja keeps both cores busy across folders; a build folder made earlier
  # keeps its generator, which CMake cannot change.
  local generator=()
  [ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMELVANTA_WERROR="${MELVANTA_WERROR:-OFF}" "$@"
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
  install_browser_driver
  (cd "$build" && ctest --output-on-failure -j"$(nproc)")
  ;;
harden)
  install_missing "${build_packages[@]}" "${test_packages[@]}"
  export MELVANTA_BUILD_DIR=$build
  exec "$root/scripts/hardening.sh"
  ;;
*)
  echo "usage: $0 run|test|harden|deps" >&2
  exit 2
  ;;
esac
