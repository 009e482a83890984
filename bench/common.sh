# Shared by the benchmark scripts: paths, the Release build, the trees and
# hyperfine medians. Sourced, not run.
src=$(cd "$(dirname "$0")/.." && pwd)
build=${MELVANTA_BENCH_BUILD:-/tmp/build-melvanta-bench}
work=${MELVANTA_BENCH_DIR:-/tmp/melvanta-bench}
runs=${MELVANTA_BENCH_RUNS:-15}
mkdir -p "$work"

# Installs Debian packages that are missing; the benchmarks run as root on
# a Debian machine.
# TagLib's headers are libtag-dev from TagLib 2 on (Debian 13), where
# libtag1-dev is an empty dummy; Debian 12 has only libtag1-dev.
if apt-cache show libtag-dev 2>/dev/null | grep -q '^Version: 2'; then
  taglib_dev=libtag-dev
else
  taglib_dev=libtag1-dev
fi

need_packages() {
  missing=
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    echo "installing:$missing" >&2
    apt-get install -y -q $missing >/dev/null
  fi
}

# MELVANTA_LIST names another melvanta-list to time (a build of another
# branch, say); the scripts' own is then not built.
list=${MELVANTA_LIST:-$build/cli/melvanta-list}

build_targets() {
  if [ -n "${MELVANTA_LIST:-}" ]; then
    for target; do
      shift
      [ "$target" = melvanta-list ] || set -- "$@" "$target"
    done
    [ $# -gt 0 ] || return 0
  fi
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMELVANTA_BUILD_BENCH=ON \
    -DMELVANTA_BUILD_UI=OFF -DMELVANTA_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target "$@" >/dev/null
}

# Prints the folder of a generated tree of $1 MP3 files, making it once.
tree_of() {
  dir=$work/tree-$1
  if [ ! -f "$dir.done" ]; then
    rm -rf "$dir"
    echo "generating $dir" >&2
    "$build/bench/make_tree" "$dir" "$1" >/dev/null
    touch "$dir.done"
  fi
  echo "$dir"
}

# Prints the folder of a generated mixed tree of $1 real audio files
# (bench/make_audio_tree over bench/audio_templates.sh's streams), making
# it once; FOLDER.counts says what it holds.
mixed_tree_of() {
  "$src/bench/audio_templates.sh" "$work/audio-templates" >&2
  dir=$work/mixed-$1
  if [ ! -f "$dir.done" ]; then
    rm -rf "$dir"
    echo "generating $dir" >&2
    "$build/bench/make_audio_tree" "$work/audio-templates" "$dir" "$1" >"$dir.counts"
    touch "$dir.done"
  fi
  echo "$dir"
}

# medians NAME=COMMAND...: runs the commands in turn, warm cache, $runs
# times each; prints "NAME MEDIAN MIN MAX" (seconds) per command.
medians() { python3 "$src/bench/median_times.py" "$runs" "$@"; }

# field NAME COLUMN < medians output
field() { awk -v n="$1" -v c="$2" '$1 == n { print $c }'; }

ratio() { python3 -c 'import sys; print("%.2f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$1" "$2"; }
