#!/usr/bin/env bash
# Fetches DuckDB's C library and header from npm registry packages into
# DIR/lib and DIR/include, for the algebra benchmark's second peer:
# libduckdb.so from the Linux x86-64 build of DuckDB's Node bindings, and
# duckdb.h from the sources bundled in the Node package of the same release.
# Records the release in DIR/VERSION. Prints DIR on success; exits 1, saying why, when either cannot be had.
#
# Usage: bench/fetch-duckdb.sh DIR
set -euo pipefail

DIR=$1
VERSION=${DUCKDB_VERSION:-1.4.4}
LIBRARY_PACKAGE=@duckdb/node-bindings-linux-x64@${DUCKDB_BINDINGS_VERSION:-$VERSION-r.4}
HEADER_PACKAGE=duckdb@$VERSION

if [ -s "$DIR/lib/libduckdb.so" ] && [ -s "$DIR/include/duckdb.h" ] && [ "$(cat "$DIR/VERSION" 2>/dev/null)" = "$VERSION" ]; then
    echo "$DIR"
    exit 0
fi
if [ "$(uname -m)" != x86_64 ] || ! command -v npm >/dev/null; then
    echo "fetch-duckdb: needs npm on x86-64 Linux" >&2
    exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# npm pack only downloads the package: no install scripts run.
if ! (cd "$scratch" && npm pack --silent "$LIBRARY_PACKAGE" "$HEADER_PACKAGE" >packed.txt 2>npm.log); then
    echo "fetch-duckdb: npm could not fetch $LIBRARY_PACKAGE and $HEADER_PACKAGE:" >&2
    tail -n 5 "$scratch/npm.log" >&2
    exit 1
fi
mkdir -p "$DIR/lib" "$DIR/include"
library_tarball=$(sed -n 1p "$scratch/packed.txt")
header_tarball=$(sed -n 2p "$scratch/packed.txt")
tar -xzf "$scratch/$library_tarball" -C "$DIR/lib" --strip-components=1 package/libduckdb.so
tar -xzf "$scratch/$header_tarball" -C "$DIR/include" --strip-components=5 package/src/duckdb/src/include/duckdb.h
echo "$VERSION" >"$DIR/VERSION"
echo "$DIR"
