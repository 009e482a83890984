#!/usr/bin/env bash
# Installs what is missing on Debian 12 or 13, builds, then starts the program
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

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

installed() { # name [least version]
  local version
  version=$(dpkg-query -W -f='${Status} ${Version}' "$1" 2>/dev/null) || return 1
  [[ $version == "install ok installed "* ]] || return 1
  [ -z "${2:-}" ] || dpkg --compare-versions "${version##* }" ge "$2"
}

updated=no
update_lists() {
  [ "$updated" = yes ] && return 0
  "${sudo[@]}" apt-get update -qq
  updated=yes
}

# Sets `chosen` to the first of the alternatives ("name" or
# "name>=version") already installed, else to the first the archive has
# (in that version), so that each release gets its own package rather than
# a transitional one.
choose() {
  local alternative name least candidate
  for alternative in "$@"; do
    name=${alternative%%>=*}
    least=${alternative#"$name"}
    if installed "$name" "${least#>=}"; then
      chosen=$name
      return
    fi
  done
  update_lists
  for alternative in "$@"; do
    name=${alternative%%>=*}
    least=${alternative#"$name"}
    candidate=$(apt-cache policy "$name" 2>/dev/null | awk '$1 == "Candidate:" { print $2 }')
    if [ -n "$candidate" ] && [ "$candidate" != "(none)" ] &&
      { [ -z "$least" ] || dpkg --compare-versions "$candidate" ge "${least#>=}"; }; then
      chosen=$name
      return
    fi
  done
  chosen=${1%%>=*}
}

# Names that Debian 13 changed: TagLib 2 is libtag-dev (libtag1-dev, TagLib
# 1.13 on Debian 12, is a dummy there), and the Liberation 2 fonts are
# fonts-liberation from version 2 on (fonts-liberation2 on Debian 12, where
# fonts-liberation is the older 1.07).
release_packages() {
  choose libtag-dev libtag1-dev
  taglib=$chosen
  choose 'fonts-liberation>=1:2' fonts-liberation2
  liberation=$chosen
}

install_missing() {
  local missing=()
  for p in "$@"; do
    installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  update_lists
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

release_packages
build_packages=(cmake ninja-build g++ make pkg-config qt6-base-dev libgl-dev libjpeg-dev libxcb1-dev libgtest-dev
  "$taglib" zlib1g-dev libuchardet-dev "$liberation")
# clang's runtime libraries (the sanitizers', libFuzzer) of whatever clang
# the release makes its default.
# ca-certificates: npm fetches the browser driver over https.
test_packages=(xvfb xauth valgrind clang libclang-rt-dev chromium ca-certificates)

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
