#!/usr/bin/env bash
# Line coverage of the library by the fuzz corpora: builds both targets
# with clang's source-based coverage (DBMS_FUZZ_COVERAGE) in
# build-fuzz-coverage, runs each once over its corpus and prints the
# llvm-cov report of src/ per target and for both together.
#   fuzz/coverage.sh [STATEMENTS_CORPUS [CONSOLE_CORPUS]]
set -euo pipefail
cd "$(dirname "$0")/.."

statements_corpus=${1:-fuzz/corpus}
console_corpus=${2:-fuzz/corpus-console}

tool() {
  local name=$1
  for candidate in "$name" "$name-14" /usr/lib/llvm-14/bin/"$name"; do
    if command -v "$candidate" >/dev/null; then
      echo "$candidate"
      return
    fi
  done
  echo "coverage: $name not found (Debian: llvm-14)" >&2
  exit 1
}
profdata=$(tool llvm-profdata)
cov=$(tool llvm-cov)

build=build-fuzz-coverage
CXX=clang++ cmake -S . -B "$build" -DDBMS_BUILD_FUZZ=ON -DDBMS_BUILD_TESTS=OFF -DDBMS_FUZZ_COVERAGE=ON >/dev/null
cmake --build "$build" -j"${JOBS:-6}" --target fuzz_statements fuzz_console >/dev/null

profiles=$(mktemp -d)
trap 'rm -rf "$profiles"' EXIT

# Runs the target once over every input of the corpus; -runs=0 executes
# the corpus and fuzzes nothing.
measure() {
  local target=$1 corpus=$2
  LLVM_PROFILE_FILE="$profiles/$target-%p.profraw" "$build/fuzz/$target" -runs=0 -timeout=600 \
    -rss_limit_mb=4096 "$corpus" >"$profiles/$target.log" 2>&1 || {
    echo "coverage: $target stopped on an input:" >&2
    tail -n 20 "$profiles/$target.log" >&2
    exit 1
  }
  "$profdata" merge -sparse "$profiles/$target"-*.profraw -o "$profiles/$target.profdata"
}
measure fuzz_statements "$statements_corpus"
measure fuzz_console "$console_corpus"
"$profdata" merge -sparse "$profiles"/fuzz_statements.profdata "$profiles"/fuzz_console.profdata \
  -o "$profiles/both.profdata"

report() {
  local title=$1 profile=$2
  shift 2
  echo "== $title"
  "$cov" report "$@" -instr-profile="$profile" src/*.cpp | sed "s|$PWD/||"
}
report fuzz_statements "$profiles/fuzz_statements.profdata" "$build/fuzz/fuzz_statements"
report fuzz_console "$profiles/fuzz_console.profdata" "$build/fuzz/fuzz_console"
report "both targets" "$profiles/both.profdata" "$build/fuzz/fuzz_statements" -object "$build/fuzz/fuzz_console"
