#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build directory and runs each over its
# seed corpus for a bounded time. What a run finds is left in build/fuzz/artifacts/<target>/.
#   scripts/fuzz.sh [--seconds N] [target...]   (default 600 s each, every target)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OVPANE_FUZZ_BUILD_DIR:-$root/build/fuzz}"
seconds=600
if [[ "${1:-}" == "--seconds" ]]; then
  seconds="$2"
  shift 2
fi
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  targets=(settings_codec strings_table source_spec instance_request render_line)
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOVPANE_FUZZ=ON -DOVPANE_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for target in "${targets[@]}"; do
  # New inputs go to a working corpus, not into the seeds kept in the repository.
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  echo "fuzz $target for ${seconds}s"
  if ! "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "$corpus" "$root/tests/fuzz/corpus/$target" >"$build/$target.log" 2>&1; then
    echo "fuzz $target FAILED: see $build/$target.log and $artifacts/" >&2
    tail -n 40 "$build/$target.log" >&2
    status=1
  fi
done
exit $status
