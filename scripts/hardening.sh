#!/usr/bin/env bash
# Hardening checks, the stage after the tests (scripts/setup.sh test); run
# by scripts/setup.sh harden, which first installs what is missing:
#   1. the whole test suite built with AddressSanitizer and
#      UndefinedBehaviorSanitizer (MELVANTA_SANITIZE=ON), in its own build
#      folder, and the core's and the command line's tests built with
#      ThreadSanitizer (MELVANTA_SANITIZE=thread): the fetch stage's threads;
#   2. the libFuzzer targets under fuzz/ (clang), linked with the libraries
#      of a build that compiles them with coverage, a bounded run of each
#      from the committed seed corpus;
#   3. melvanta-list of the normal build under valgrind, end to end on a
#      small tree.
# Installs nothing: the packages come from setup.sh's test_packages.
#
# Environment:
#   MELVANTA_BUILD_DIR        the normal build (default: build), for valgrind
#   MELVANTA_HARDENING_DIR    where build-asan and build-fuzz go (default: the
#                             source folder)
#   MELVANTA_FUZZ_SECONDS     run time of every fuzz target (default: each
#                             its own, see fuzz_seconds below)
#   MELVANTA_HARDENING_STAGES stages to run, any of "asan tsan fuzz valgrind"
#                             (default: all four)
#   MELVANTA_HARDENING_CMAKE_ARGS  extra arguments for the sanitizer build's
#                             configure step
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${MELVANTA_BUILD_DIR:-$root/build}
hardening=${MELVANTA_HARDENING_DIR:-$root}
asan_build=$hardening/build-asan
tsan_build=$hardening/build-tsan
fuzz_build=$hardening/build-fuzz
stages=${MELVANTA_HARDENING_STAGES:-asan tsan fuzz valgrind}
jobs=$(nproc)

# How long each target is fuzzed: about as long as it goes on finding new
# paths from its seeds. The trailer reader sees 128 bytes and a few
# branches, all covered within a second. The ID3v2 reader finds its last
# new branches within about 40 s and little after a minute. A file's row is
# a whole run on a real file, some 40 inputs a second, and still finds
# new branches after a minute. The MPEG frame reader reaches all its
# branches from its seeds within about 15 s. The MP4 reader is TagLib's
# atom walk, ours alone now: a minute, as the ID3v2 reader, and so is
# ASF's walk of its header objects. The FLAC and Ogg readers walk blocks
# and pages and a comment, the RIFF/AIFF and APE family readers chunks and
# tags: a minute each.
fuzz_seconds() {
  if [ -n "${MELVANTA_FUZZ_SECONDS:-}" ]; then
    echo "$MELVANTA_FUZZ_SECONDS"
    return
  fi
  case $1 in
  trailer) echo 5 ;;
  id3v2) echo 60 ;;
  mpeg_frames) echo 30 ;;
  mp4_atoms) echo 60 ;;
  flac | ogg | asf | riff | ape_family) echo 60 ;;
  *) echo 90 ;;
  esac
}
# A new build folder is made with Ninja; one made earlier keeps its generator.
generator() { [ -f "$1/CMakeCache.txt" ] || echo "-GNinja"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/melvanta-hardening-XXXXXX")
# File-system-heavy fuzzing is ten times faster on a memory file system.
if fast=$(mktemp -d /dev/shm/melvanta-hardening-XXXXXX 2>/dev/null); then :; else fast=$(mktemp -d "$work/fast-XXXXXX"); fi
cleanup() { rm -rf "$work" "$fast"; }
trap cleanup EXIT

summary=()
stage_start=0
stage() {
  echo
  echo "==== hardening: $* ===="
  stage_start=$SECONDS
}
stage_done() {
  summary+=("$(printf '%-40s %4d s' "$1" $((SECONDS - stage_start)))")
}
fail() {
  echo "hardening: FAILED: $*" >&2
  exit 1
}
wanted() { [[ " $stages " == *" $1 "* ]]; }
need() {
  command -v "$1" >/dev/null || fail "$1 is missing (scripts/setup.sh deps installs it)"
}

# Sanitizer reports end the process with an error; leaks count as errors.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/hostile/lsan_suppressions.txt:print_suppressions=0

# ---------------------------------------------------------------------------
if wanted asan; then
  stage "sanitizers: build ($asan_build)"
  # shellcheck disable=SC2086
  cmake -S "$root" -B "$asan_build" $(generator "$asan_build") -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELVANTA_SANITIZE=ON \
    ${MELVANTA_HARDENING_CMAKE_ARGS:-} >"$work/asan-configure.log" ||
    { cat "$work/asan-configure.log"; fail "configure of the sanitizer build"; }
  cmake --build "$asan_build" -j"$jobs" || fail "sanitizer build"
  stage_done "sanitizers: build"

  stage "sanitizers: every test"
  (cd "$asan_build" && ctest --output-on-failure -j"$jobs" --timeout 900) || fail "tests under the sanitizers"
  stage_done "sanitizers: tests"
fi

# ---------------------------------------------------------------------------
if wanted tsan; then
  stage "thread sanitizer: build ($tsan_build)"
  cmake -S "$root" -B "$tsan_build" $(generator "$tsan_build") -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELVANTA_SANITIZE=thread \
    -DMELVANTA_BUILD_UI=OFF >"$work/tsan-configure.log" ||
    { cat "$work/tsan-configure.log"; fail "configure of the thread sanitizer build"; }
  cmake --build "$tsan_build" -j"$jobs" || fail "thread sanitizer build"
  stage_done "thread sanitizer: build"

  stage "thread sanitizer: core and command-line tests"
  (cd "$tsan_build" && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --output-on-failure -j"$jobs" --timeout 900) || fail "tests under the thread sanitizer"
  stage_done "thread sanitizer: tests"
fi

# ---------------------------------------------------------------------------
if wanted fuzz; then
  stage "fuzzing: build ($fuzz_build)"
  need clang++
  CXX=clang++ cmake -S "$root" -B "$fuzz_build" $(generator "$fuzz_build") -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELVANTA_FUZZ=ON \
    -DMELVANTA_SANITIZE=ON -DMELVANTA_BUILD_UI=OFF -DMELVANTA_BUILD_TESTS=OFF >"$work/fuzz-configure.log" ||
    { cat "$work/fuzz-configure.log"; fail "configure of the fuzz build"; }
  cmake --build "$fuzz_build" -j"$jobs" --target trailer_fuzzer file_row_fuzzer id3v2_fuzzer mpeg_frames_fuzzer mp4_atoms_fuzzer \
    flac_fuzzer ogg_fuzzer asf_fuzzer riff_fuzzer ape_family_fuzzer || fail "fuzz build"
  stage_done "fuzzing: build"

  for target in trailer file_row id3v2 mpeg_frames mp4_atoms flac ogg asf riff ape_family; do
    seconds=$(fuzz_seconds "$target")
    stage "fuzzing: $target, ${seconds} s"
    corpus=$fast/corpus-$target
    artifacts=$fast/artifacts-$target
    mkdir -p "$corpus" "$artifacts"
    max_len=4096
    [ "$target" = trailer ] && max_len=128
    [ "$target" = mp4_atoms ] && max_len=8192
    case $target in flac | ogg) max_len=16384 ;; asf | riff | ape_family) max_len=8192 ;; esac
    # New inputs go to the scratch corpus; the committed seeds are only read.
    status=0
    (cd "$fast" && TMPDIR=$fast "$fuzz_build/fuzz/${target}_fuzzer" -max_total_time="$seconds" \
      -max_len="$max_len" -timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "$corpus" "$root/fuzz/corpus/$target") >"$work/fuzz-$target.log" 2>&1 || status=$?
    grep -E '^(stat::|INFO: seed corpus|#[0-9]+ +DONE)' "$work/fuzz-$target.log" || true
    if [ "$status" -ne 0 ] || [ -n "$(ls -A "$artifacts")" ]; then
      tail -n 60 "$work/fuzz-$target.log"
      for crash in "$artifacts"/*; do
        [ -e "$crash" ] || continue
        echo "input that failed ($(basename "$crash")), base64:"
        base64 -w0 "$crash"
        echo
      done
      fail "fuzz target $target (add the input above to fuzz/corpus/$target and a test)"
    fi
    stage_done "fuzzing: $target"
  done
fi

# ---------------------------------------------------------------------------
if wanted valgrind; then
  stage "valgrind: melvanta-list end to end"
  need valgrind
  cli=$build/cli/melvanta-list
  if [ ! -x "$cli" ]; then
    [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -GNinja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j"$jobs" --target melvanta-list || fail "build of melvanta-list"
  fi
  tree=$work/tree
  out=$work/out
  mkdir -p "$tree/Rock/Deep" "$tree/Песни" "$out"
  trailer() { # title artist album year comment: a 128-byte ID3v1 trailer
    printf 'TAG'
    printf '%-30.30s%-30.30s%-30.30s%-4.4s%-30.30s' "$1" "$2" "$3" "$4" "$5" | tr ' ' '\0'
    printf '\x0c'
  }
  { head -c 300 /dev/zero; trailer Title Artist Album 2004 Comment; } >"$tree/a.mp3"
  { head -c 10 /dev/zero; trailer 'A<b>&"c"' Who '' '' ''; } >"$tree/Rock/b.MP3"
  trailer Deep '' '' 1999 '' >"$tree/Rock/Deep/c.mp3"
  printf 'short' >"$tree/Песни/песня.mp3"
  # An ID3v2.3 tag with one TIT2 frame, before the audio and a trailer.
  { printf 'ID3\003\000\000\000\000\000\020TIT2\000\000\000\006\000\000\000Title'
    head -c 200 /dev/zero; trailer V1 Who '' '' ''; } >"$tree/Rock/tagged.mp3"
  printf 'x' >"$tree/$(printf 'line\nbreak.mp3')"
  printf 'not listed' >"$tree/notes.txt"
  ln -s a.mp3 "$tree/link.mp3"
  ln -s .. "$tree/Rock/up"
  mkfifo "$tree/fifo.mp3"

  vg=(valgrind -q --suppressions="$root/scripts/valgrind.supp" --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite
    --show-leak-kinds=definite --track-origins=yes)
  # Runs that are meant to fail exit 1 themselves: valgrind's own errors get
  # another code there.
  vg_failing=(valgrind -q --suppressions="$root/scripts/valgrind.supp" --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite
    --show-leak-kinds=definite --track-origins=yes)
  expect() { # expected-status label command...
    local want=$1 label=$2 got=0
    shift 2
    "$@" >"$work/vg.out" 2>"$work/vg.err" || got=$?
    if [ "$got" -ne "$want" ]; then
      cat "$work/vg.err" >&2
      fail "valgrind, $label: exit status $got, expected $want"
    fi
    echo "ok: $label (exit $got)"
  }
  expect 0 "text list of the tree and its subfolders" "${vg[@]}" "$cli" -r -q -s ' :: ' "$tree" "$out/list"
  [ "$(grep -c $'\r$' "$out/list.txt")" -ge 6 ] || fail "valgrind: the text list has too few rows"
  expect 0 "HTML list on standard output" "${vg[@]}" "$cli" --html -r -q "$tree" -
  tail -c 10 "$work/vg.out" | grep -q '</TABLE>' || fail "valgrind: the HTML list has no closing line"
  expect 0 "JSON Lines with ID3v2 tags (TagLib, on the fetch stage's threads)" "${vg[@]}" "$cli" --tags=best --format=jsonl -r -q \
    "$tree" -
  grep -q '"title":"Title",.*"tags":\["ID3v2.3","ID3v1"\]' "$work/vg.out" ||
    fail "valgrind: the JSON Lines list lacks the ID3v2 title"
  expect 0 "every audio format with every field (TagLib's readers, the MPEG frames)" "${vg[@]}" "$cli" --types=audio \
    --fields=all --tags=best --format=jsonl -q "$root/tests/fixtures/audio" -
  [ "$(grep -c '"length":' "$work/vg.out")" -ge 15 ] || fail "valgrind: the catalogue lacks its files"
  grep -q '"format":"flac",' "$work/vg.out" || fail "valgrind: the catalogue lacks the FLAC file's stream"
  expect 0 "CSV in Windows-1251 with ID3v2 tags" "${vg[@]}" "$cli" --tags=v2 --format=csv --encoding=cp1251 -r -q \
    "$tree" "$out/list"
  expect 0 "help" "${vg[@]}" "$cli" --help
  expect 2 "a wrong option" "${vg_failing[@]}" "$cli" --no-such-option "$tree" "$out/x"
  ln -s nowhere "$tree/dangling.mp3"
  expect 1 "an unopenable file ends the run" "${vg_failing[@]}" "$cli" -q "$tree" "$out/list"
  expect 1 "--keep-going leaves it out" "${vg_failing[@]}" "$cli" -q -k -r "$tree" "$out/list"
  ln -s /dev/full "$out/full.txt"
  expect 1 "a full disk" "${vg_failing[@]}" "$cli" -q "$tree" "$out/full"
  expect 1 "a list file in a missing folder" "${vg_failing[@]}" "$cli" -q "$tree" "$out/missing/list"
  stage_done "valgrind"
fi

echo
echo "==== hardening: all passed ===="
printf '%s\n' "${summary[@]}"
