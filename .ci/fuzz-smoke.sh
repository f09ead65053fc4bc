#!/usr/bin/env bash
# Fuzz smoke: builds the libFuzzer targets with clang and runs each for
# about a minute on a scratch copy of its seed corpus: fuzz_statements on
# fuzz/corpus, fuzz_console on fuzz/corpus-console. Any crash, leak,
# time-out, memory blow-up or sanitizer report fails the step.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}

runtime_has_libfuzzer() {
  command -v clang++ >/dev/null &&
    [ -f "$(clang++ -print-runtime-dir 2>/dev/null)/libclang_rt.fuzzer-x86_64.a" ] ||
    [ -f "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null)" ]
}

if ! runtime_has_libfuzzer; then
  bash .ci/install-packages.sh clang libclang-rt-dev
fi

CXX=clang++ cmake -S . -B build-fuzz -DDBMS_BUILD_FUZZ=ON -DDBMS_BUILD_TESTS=OFF -DDBMS_FUZZ_COVERAGE=OFF
cmake --build build-fuzz -j"$(nproc)" --target fuzz_statements fuzz_console

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs one target on a scratch copy of its corpus; fails with the findings.
smoke() {
  local target=$1 corpus=$2
  local work="$scratch/$target"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp "$corpus"/* "$work/corpus/"
  local status=0
  "build-fuzz/fuzz/$target" \
    -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -dict=fuzz/dbms.dict -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/fuzz.log" 2>&1 || status=$?

  echo "-- $target"
  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$work/fuzz.log" || true
  # crash-, leak-, timeout-, oom- files; a slow-unit- file is only a note.
  local findings
  findings=$(find "$work/artifacts" -type f ! -name 'slow-unit-*' | wc -l)
  if [ "$status" -eq 0 ] && [ "$findings" -eq 0 ]; then
    return 0
  fi
  echo "$target FAILED (exit status $status, $findings finding(s))"
  # The harness's own report and the sanitizer's summary come first: a
  # deep replay's stack trace can push them out of the tail.
  grep -E "^($target:|SUMMARY:)" "$work/fuzz.log" || true
  tail -n 80 "$work/fuzz.log"
  for artifact in "$work"/artifacts/*; do
    case "$(basename "$artifact")" in slow-unit-*) continue ;; esac
    [ -f "$artifact" ] || continue
    echo "-- $(basename "$artifact") (base64):"
    base64 "$artifact"
  done
  return 1
}

failed=0
smoke fuzz_statements fuzz/corpus || failed=1
smoke fuzz_console fuzz/corpus-console || failed=1
if [ "$failed" -ne 0 ]; then
  echo "fuzz smoke FAILED"
  exit 1
fi
echo "fuzz smoke passed"
