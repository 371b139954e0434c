#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UBSan and libFuzzer)
# into build-fuzz/ (or $BUILD_DIR), writes their seeds and runs each target
# for a bounded time, $FUZZ_JOBS (default 2) at a time.
#   tests/fuzz/run-fuzzers.sh [seconds per target, default 20] [libFuzzer flags...]
#   FUZZ_TARGETS  the targets to run, blank-separated names without "fuzz_"
#                 (default: all of them)
#   FUZZ_SHARED_SECONDS  when set, replaces the seconds per target: the
#                 targets share this much time, $FUZZ_JOBS at a time
# Each target's corpus grows in $BUILD_DIR/fuzz-corpus/<name>/ from the seeds;
# an input that fails is kept in $BUILD_DIR/fuzz-artifacts/<name>/ and its
# report in $BUILD_DIR/fuzz-logs/<name>.log. Exits non-zero when any target
# found something, after naming each such target and its folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd -P)
BUILD_DIR=${BUILD_DIR:-build-fuzz}
SECONDS_PER_TARGET=20
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  SECONDS_PER_TARGET=$1
  shift
fi
FUZZ_JOBS=${FUZZ_JOBS:-2}
all_targets="scenepackage packedfont archive walkgrid image wave ogg controlfile languages effect shaderasm
  shaderhlsl playlist registryhive camerastates commandline"
read -r -a targets <<<"$(echo ${FUZZ_TARGETS:-$all_targets})"
if [ -n "${FUZZ_SHARED_SECONDS:-}" ]; then
  SECONDS_PER_TARGET=$((FUZZ_SHARED_SECONDS * FUZZ_JOBS / ${#targets[@]}))
  [ "$SECONDS_PER_TARGET" -ge 1 ] || SECONDS_PER_TARGET=1
fi

# -O1 with line tables only: symbolised reports at a fraction of the compile
# time of full debug information.
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DBRINDLECOURT_FUZZ=ON -DBRINDLECOURT_TESTS=OFF -DBRINDLECOURT_BENCH=OFF
build_start=$SECONDS
cmake --build "$BUILD_DIR" --parallel "${BUILD_JOBS:-$(nproc)}" --target fuzz_seeds "${targets[@]/#/fuzz_}"
echo "Fuzz build: $((SECONDS - build_start)) s"
# scripts/test reads this line to report the build (configure included) and the fuzzing apart.
echo "Fuzz build done after $SECONDS s"

corpus="$BUILD_DIR/fuzz-corpus"
artifacts="$BUILD_DIR/fuzz-artifacts"
logs="$BUILD_DIR/fuzz-logs"
mkdir -p "$corpus" "$artifacts" "$logs"
# The targets read and write only below a home of their own.
home=$(mktemp -d "$root/$BUILD_DIR/fuzz-home.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/tmp" "$home/config" "$home/data" "$home/state" "$home/cache" "$home/runtime"
chmod 700 "$home/runtime"
"$BUILD_DIR/tests/fuzz/fuzz_seeds" "$corpus" "$root"

# Undefined behaviour stops a target like a crash, so that it counts.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Leaks inside system libraries are ignored as in the sanitizer build's tests;
# every other leak stops a target.
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

in_private_home() {
  HOME="$home" TMPDIR="$home/tmp" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_STATE_HOME="$home/state" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" "$@"
}

run_target() {
  local name=$1
  shift
  mkdir -p "$artifacts/$name" "$corpus/$name"
  # What an earlier run found is tried first: still failing, it fails this
  # run without fuzzing; mended, it is dropped.
  local found=("$artifacts/$name"/*)
  if [ -e "${found[0]}" ]; then
    if ! in_private_home "$BUILD_DIR/tests/fuzz/fuzz_$name" -rss_limit_mb=2048 "$@" "${found[@]}" \
      >"$logs/$name.log" 2>&1; then
      return 1
    fi
    rm -f "${found[@]}"
  fi
  # Scene packages grow large; the other readers keep libFuzzer's bound
  # (their largest seed, at least 4096 bytes).
  local bound=()
  [ "$name" != scenepackage ] || bound=(-max_len=65536)
  in_private_home "$BUILD_DIR/tests/fuzz/fuzz_$name" -max_total_time="$SECONDS_PER_TARGET" -rss_limit_mb=2048 \
    "${bound[@]}" -artifact_prefix="$artifacts/$name/" "$@" "$corpus/$name" >"$logs/$name.log" 2>&1
}

fuzz_start=$SECONDS
# A slot is given to the next target the moment a target ends (wait -n), and
# each status is kept by its target's name.
declare -A names=() statuses=()
running=0
wait_for_one() {
  local pid status=0
  wait -n -p pid || status=$?
  statuses[${names[$pid]}]=$status
  running=$((running - 1))
}
for name in "${targets[@]}"; do
  [ "$running" -lt "$FUZZ_JOBS" ] || wait_for_one
  run_target "$name" "$@" &
  names[$!]=$name
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait_for_one
done
failed=()
for name in "${targets[@]}"; do
  [ "${statuses[$name]}" = 0 ] || failed+=("$name")
  grep -E '^Done [0-9]+ runs' "$logs/$name.log" | sed "s/^/$name: /" || true
done
echo "Fuzzing: $((SECONDS - fuzz_start)) s for ${#targets[@]} targets, $SECONDS_PER_TARGET s each, $FUZZ_JOBS at a time"

for name in "${failed[@]}"; do
  tail -n 60 "$logs/$name.log"
  echo "Fuzz target $name FAILED; the input is in $artifacts/$name/, the report in $logs/$name.log"
done
[ "${#failed[@]}" = 0 ]
