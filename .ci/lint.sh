#!/usr/bin/env bash
# Lint: every C++ source of the repository must be formatted as .clang-format
# says, and clang-tidy (checks in .clang-tidy) must find nothing in src/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash .ci/install-packages.sh cmake g++ pkg-config libedit-dev clang-format clang-tidy

echo "-- clang-format $(clang-format --version | grep -o '[0-9][0-9.]*' | head -1)"
mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.hpp' '*.cc')
clang-format --dry-run --Werror "${sources[@]}"
echo "${#sources[@]} files formatted"

echo "-- clang-tidy $(clang-tidy --version | grep -o '[0-9][0-9.]*' | head -1)"
build=build-lint
cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DDBMS_BUILD_TESTS=OFF -DDBMS_WITH_LIBEDIT=ON > /dev/null
report=$(mktemp)
trap 'rm -f "$report"' EXIT
# One process per source file, in parallel; any finding fails the step.
printf '%s\n' src/*.cpp |
  xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet --warnings-as-errors='*' > "$report" 2>&1 || {
  grep -v 'warnings generated\.$' "$report"
  exit 1
}
echo "clang-tidy clean"
