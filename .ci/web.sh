#!/usr/bin/env bash
# Browser check: builds the playground with Debian's Emscripten (target
# playground), checks the size of its download, and runs its end-to-end
# tests (web/tests) in Debian's chromium, headless, driven by
# playwright-core from the npm registry, against the native program built
# beside it. Skipped, with the reason, only where emscripten, nodejs, npm or
# chromium cannot be installed.
set -euo pipefail
cd "$(dirname "$0")/.."

# npm comes with some builds of nodejs and is a package of its own in Debian's.
wanted=()
command -v emcc > /dev/null || wanted+=(emscripten)
command -v node > /dev/null || wanted+=(nodejs)
command -v chromium > /dev/null || wanted+=(chromium)
if [ ${#wanted[@]} -gt 0 ] && ! bash .ci/install-packages.sh "${wanted[@]}"; then
  echo "web check skipped: ${wanted[*]} cannot be installed here"
  exit 0
fi
if ! command -v npm > /dev/null && ! bash .ci/install-packages.sh npm; then
  echo "web check skipped: npm cannot be installed here"
  exit 0
fi

# Emscripten's JavaScript optimiser loads its modules from Debian's node path.
export NODE_PATH=/usr/share/nodejs
build=build-web
emcmake cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DDBMS_BUILD_TESTS=OFF -DDBMS_WITH_LIBEDIT=OFF \
  -DDBMS_WERROR=ON
cmake --build "$build" -j"$(nproc)" --target playground
site="$build/web/site"

# The page's whole download, gzipped as a static host would send it.
budget=$((700 * 1024))
size=0
for file in "$site"/*; do
  size=$((size + $(gzip -9c "$file" | wc -c)))
done
echo "-- the page's download: $size bytes gzipped (budget $budget)"
if [ "$size" -gt "$budget" ]; then
  echo "the playground's download is over its budget"
  exit 1
fi

# The native program the page is compared with.
cmake -S . -B build > /dev/null
cmake --build build -j"$(nproc)" --target dbms

# playwright-core drives the system's chromium; it downloads no browser.
(cd web && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
DBMS_SITE="$site" DBMS_PROGRAM=build/dbms CHROMIUM=/usr/bin/chromium \
  node --test --test-reporter=tap web/tests/playground.test.mjs
echo "web check passed"
