#!/usr/bin/env bash
# Fuzz smoke: builds the libFuzzer target of statement entry with clang and
# runs it for about a minute on a scratch copy of the seed corpus. Any
# crash, leak, time-out, memory blow-up or sanitizer report fails the step.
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

CXX=clang++ cmake -S . -B build-fuzz -DDBMS_BUILD_FUZZ=ON -DDBMS_BUILD_TESTS=OFF
cmake --build build-fuzz -j"$(nproc)" --target fuzz_statements

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/corpus" "$scratch/artifacts"
cp fuzz/corpus/* "$scratch/corpus/"

status=0
build-fuzz/fuzz/fuzz_statements \
  -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -dict=fuzz/dbms.dict -print_final_stats=1 \
  -artifact_prefix="$scratch/artifacts/" "$scratch/corpus" >"$scratch/fuzz.log" 2>&1 || status=$?

grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$scratch/fuzz.log" || true
# crash-, leak-, timeout-, oom- files; a slow-unit- file is only a note.
findings=$(find "$scratch/artifacts" -type f ! -name 'slow-unit-*' | wc -l)
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  echo "fuzz smoke FAILED (exit status $status, $findings finding(s))"
  # The harness's own report and the sanitizer's summary come first: a
  # deep replay's stack trace can push them out of the tail.
  grep -E '^(fuzz_statements:|SUMMARY:)' "$scratch/fuzz.log" || true
  tail -n 80 "$scratch/fuzz.log"
  for artifact in "$scratch"/artifacts/*; do
    case "$(basename "$artifact")" in slow-unit-*) continue ;; esac
    [ -f "$artifact" ] || continue
    echo "-- $(basename "$artifact") (base64):"
    base64 "$artifact"
  done
  exit 1
fi
echo "fuzz smoke passed"
