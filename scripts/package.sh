#!/usr/bin/env bash
# Builds the Debian package (melvanta_<version>-1_<arch>.deb) the way Debian
# builds its own: a fresh build folder, dpkg-buildflags' hardening flags,
# no tests; then checks it with lintian, appstreamcli and
# desktop-file-validate.
#   scripts/package.sh            build and check, in build-deb/
#   scripts/package.sh --install  then install it with apt and try it
# MELVANTA_DEB_BUILD_DIR names another build folder.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${MELVANTA_DEB_BUILD_DIR:-$root/build-deb}
install=no
[ "${1:-}" = --install ] && install=yes

tools=(dpkg-dev lintian appstream desktop-file-utils)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Files and folders in the package get 0644 and 0755 whatever the caller's
# umask.
umask 022
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
# CMake takes CXXFLAGS and LDFLAGS from the environment, not CPPFLAGS.
export CXXFLAGS="$CXXFLAGS $CPPFLAGS"

rm -rf "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELVANTA_BUILD_TESTS=OFF
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/melvanta_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/melvanta_*.deb)

echo "== $deb ($(stat -c %s "$deb") bytes)"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

echo "== lintian"
# Tags that stay, each explained in packaging/lintian-overrides.txt.
lintian --fail-on error,warning --suppress-tags-from-file "$root/packaging/lintian-overrides.txt" "$deb"

echo "== metadata"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$deb" "$unpacked"
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml
desktop-file-validate "$unpacked"/usr/share/applications/melvanta.desktop "$unpacked"/usr/share/applications/melvanta-report.desktop

if [ "$install" = yes ]; then
  echo "== apt install"
  DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb"
  melvanta-list --version
  desktop=/usr/share/applications/melvanta.desktop
  exec_line=$(sed -n 's/^Exec=//p' "$desktop")
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  command -v "${exec_line%% *}"
  ls /usr/share/icons/hicolor/*/apps/"$icon".*
  # The entry's command starts the window and keeps it up.
  QT_QPA_PLATFORM=offscreen timeout 3 $exec_line && status=0 || status=$?
  [ "$status" -eq 124 ] || { echo "melvanta ended with status $status" >&2; exit 1; }
  echo "installed; melvanta stays up, melvanta-list answers"
fi
