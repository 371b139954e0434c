#!/usr/bin/env bash
# Builds the scene package fuzzer with clang (AddressSanitizer, UBSan and
# libFuzzer) into build-fuzz/ (or $BUILD_DIR) and runs it for a bounded time.
#   tests/fuzz/run-scenepack.sh [seconds, default 60] [extra libFuzzer flags...]
# Findings land in $BUILD_DIR/fuzz-artifacts/; the corpus grows in
# $BUILD_DIR/fuzz-corpus/ from the writer's seed packages.
#   CONTENT_FROM  a build folder of this checkout whose generated content
#                 (town, sounds, fonts) the fuzz build embeds instead of
#                 generating it again (scripts/test passes its main build)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build-fuzz}
SECONDS_TO_RUN=${1:-60}
shift || true

# -O1 with line tables only: symbolised reports at a fraction of the compile
# time of full debug information.
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DBRINDLECOURT_FUZZ=ON -DBRINDLECOURT_TESTS=OFF -DBRINDLECOURT_BENCH=OFF \
  -DBRINDLECOURT_CONTENT_FROM="${CONTENT_FROM:-}"
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target fuzz_scenepackage fuzz_scenepackage_seeds
# scripts/test reads this line to report the build and the fuzzing apart.
echo "Fuzz build done after $SECONDS s"

mkdir -p "$BUILD_DIR/fuzz-corpus" "$BUILD_DIR/fuzz-artifacts"
"$BUILD_DIR/tests/fuzz/fuzz_scenepackage_seeds" "$BUILD_DIR/fuzz-corpus"
"$BUILD_DIR/tests/fuzz/fuzz_scenepackage" -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=2048 \
  -max_len=65536 -artifact_prefix="$BUILD_DIR/fuzz-artifacts/" "$@" "$BUILD_DIR/fuzz-corpus"
