#!/usr/bin/env bash
# The playground's figures (web/README.md), from one run: builds the
# playground and the native program, both in Release, and runs web/bench.mjs
# in Debian's chromium beside the native program.
set -euo pipefail
cd "$(dirname "$0")/.."
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DDBMS_BUILD_TESTS=OFF -DDBMS_WITH_LIBEDIT=OFF > /dev/null
cmake --build build-web -j6 --target playground > /dev/null
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DDBMS_BUILD_TESTS=OFF > /dev/null
cmake --build build-release -j6 --target dbms > /dev/null
(cd web && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund > /dev/null)
DBMS_SITE=build-web/web/site DBMS_PROGRAM=build-release/dbms node web/bench.mjs
