#!/usr/bin/env bash
# API reference: builds the Doxygen reference of the public headers into
# build-docs/; a warning (an undocumented public member, a broken
# reference) fails the step.
set -euo pipefail
cd "$(dirname "$0")/.."

bash .ci/install-packages.sh doxygen

rm -rf build-docs
{ cat docs/Doxyfile; echo "OUTPUT_DIRECTORY = build-docs"; } | doxygen -
test -f build-docs/html/index.html
echo "API reference in build-docs/html ($(ls build-docs/html | wc -l) files), no warnings"
