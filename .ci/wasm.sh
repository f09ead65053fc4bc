#!/usr/bin/env bash
# WebAssembly check: builds the engine and wasm/'s session program with
# Debian's Emscripten, runs it under node and compares its output byte for
# byte with wasm/expected-output.txt. Skipped, with the reason, only where
# emscripten or nodejs cannot be installed.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v emcc > /dev/null || ! command -v node > /dev/null; then
  if ! bash .ci/install-packages.sh emscripten nodejs; then
    echo "wasm check skipped: the emscripten and nodejs packages cannot be installed here"
    exit 0
  fi
fi

# Emscripten's JavaScript optimiser loads its modules from Debian's node path.
export NODE_PATH=/usr/share/nodejs
build=build-wasm
emcmake cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DDBMS_BUILD_TESTS=OFF -DDBMS_WITH_LIBEDIT=OFF \
  -DDBMS_WERROR=ON
cmake --build "$build" -j"$(nproc)" --target wasm_session

output=$(mktemp /tmp/dbms-wasm-output.XXXXXX)
trap 'rm -f "$output"' EXIT
# This Emscripten's loader uses node's own file reading, which the fetch
# that newer node offers would take over.
node --no-experimental-fetch "$build/wasm/wasm_session.js" > "$output"
diff -u wasm/expected-output.txt "$output"
echo "wasm check passed"
