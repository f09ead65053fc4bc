#!/usr/bin/env bash
# Lint: every C++ source of the repository must be formatted as .clang-format
# says, and clang-tidy (checks in .clang-tidy) must find nothing in src/ and
# in the fuzz targets of fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash .ci/install-packages.sh cmake g++ clang pkg-config libedit-dev libzstd-dev clang-format clang-tidy

echo "-- clang-format $(clang-format --version | grep -o '[0-9][0-9.]*' | head -1)"
mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.hpp' '*.cc')
clang-format --dry-run --Werror "${sources[@]}"
echo "${#sources[@]} files formatted"

echo "-- clang-tidy $(clang-tidy --version | grep -o '[0-9][0-9.]*' | head -1)"
build=build-lint
cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DDBMS_BUILD_TESTS=OFF -DDBMS_WITH_LIBEDIT=ON > /dev/null
# The fuzz targets configure only with clang; they get a database of their own.
fuzz_build=build-lint-fuzz
CXX=clang++ cmake -S . -B "$fuzz_build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DDBMS_BUILD_TESTS=OFF \
  -DDBMS_BUILD_FUZZ=ON > /dev/null
report=$(mktemp)
trap 'rm -f "$report"' EXIT
# One process per source file, in parallel; any finding fails the step.
tidy() {
  local database=$1
  shift
  printf '%s\n' "$@" |
    # The database holds GCC's command lines, whose GCC-only tuning flags
    # (an inlining budget for Parser.cpp) clang would otherwise report.
    xargs -P "$(nproc)" -n 1 clang-tidy -p "$database" --quiet --warnings-as-errors='*' \
      --extra-arg=-Wno-unused-command-line-argument > "$report" 2>&1 || {
    grep -v 'warnings generated\.$' "$report"
    exit 1
  }
}
tidy "$build" src/*.cpp
tidy "$fuzz_build" fuzz/*.cpp
echo "clang-tidy clean"
