#!/usr/bin/env bash
# Package check: installs the build into a scratch prefix and builds the
# examples/ project against it; builds the Debian packages dbms and
# libdbms-dev, checks them with lintian, installs both with dpkg into a
# scratch root, runs the installed dbms on a short script and builds
# examples/ against the installed libdbms-dev; renders the manual page.
set -euo pipefail
cd "$(dirname "$0")/.."

bash .ci/install-packages.sh cmake g++ pkg-config libedit-dev libzstd-dev dpkg-dev man-db lintian binutils

build=build-pkg
scratch=$(mktemp -d /tmp/dbms-package-check.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

echo "-- build, with the compiler and linker flags Debian builds packages with"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DDBMS_BUILD_TESTS=OFF -DDBMS_WERROR=ON -DDBMS_WITH_LIBEDIT=ON
cmake --build "$build" -j"$(nproc)"

# Fails the check when a line of standard input matches the pattern.
absent() {
  if grep -E "$1"; then
    echo "found what must not be there: $1"
    exit 1
  fi
}

# Builds examples/ against the package found under the prefix and checks
# what each example prints.
check_examples() {
  local prefix=$1 where=$2
  cmake -S examples -B "$where" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_PACKAGE_NO_SYSTEM_PACKAGE_REGISTRY=ON
  cmake --build "$where"
  "$where/algebra_example" > "$where/output.txt"
  diff -u examples/expected-output.txt "$where/output.txt"
  "$where/embed_example" > "$where/embed-output.txt"
  diff -u examples/expected-embed-output.txt "$where/embed-output.txt"
}

echo "-- cmake --install into a scratch prefix, examples/ built against it"
cmake --install "$build" --prefix "$scratch/prefix"
check_examples "$scratch/prefix" "$scratch/examples-prefix"

echo "-- cpack -G DEB"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
program_deb=$(ls "$build"/dbms_*.deb)
dev_deb=$(ls "$build"/libdbms-dev_*.deb)
for deb in "$program_deb" "$dev_deb"; do dpkg-deb --info "$deb"; done
dpkg-deb --field "$program_deb" Depends | grep -q 'libc6 (>= ' ||
  { echo "dbms has no dependencies worked out from its libraries"; exit 1; }
# The engine library needs nothing but the C++ runtime: no libedit.
dpkg-deb --field "$dev_deb" Depends | absent libedit

echo "-- lintian"
# Any error or warning fails the check, except this one warning, which
# stays: lintian expects a first Debian upload to close the bug that asked
# for the package, and no such bug exists for a package built here.
lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs --display-info \
  "$program_deb" "$dev_deb"

echo "-- dpkg -i into a scratch root"
# The packages' dependencies must be met on this machine.
dpkg --dry-run -i "$program_deb" "$dev_deb"
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The scratch root has no package database of its own, so the
# dependencies checked above are taken from the machine.
dpkg --root="$root" --force-depends --log=/dev/null -i "$program_deb" "$dev_deb"
dpkg --root="$root" -L dbms > "$scratch/dbms.list"
dpkg --root="$root" -L libdbms-dev > "$scratch/libdbms-dev.list"
for path in /usr/bin/dbms /usr/share/man/man1/dbms.1.gz; do grep -qx "$path" "$scratch/dbms.list"; done
# The library and its CMake files are in Debian's multiarch directory.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch
for path in /usr/include/dbms/database.h "$libdir/libdbms_engine.a" "$libdir/cmake/dbms/dbmsConfig.cmake"; do
  grep -qx "$path" "$scratch/libdbms-dev.list"
done
# Only the public headers are installed; the engine's own stay in the build.
diff -u <(printf '%s\n' /usr/include/dbms/{database,options,status,table}.h) \
  <(grep '^/usr/include/dbms/.' "$scratch/libdbms-dev.list" | sort)
# Development files stay out of the program's package and the other way round.
absent '^/usr/(include|lib)/' < "$scratch/dbms.list"
absent '^/usr/(bin|share/man)/' < "$scratch/libdbms-dev.list"
for package in dbms libdbms-dev; do
  cmp LICENSE "$root/usr/share/doc/$package/copyright"
  gzip -dc "$root/usr/share/doc/$package/changelog.Debian.gz" | cmp packaging/changelog.Debian -
done
# Stripped: no symbol table in the program, no debugging sections in either.
readelf -S --wide "$root/usr/bin/dbms" | absent '\.(symtab|debug_|comment)'
readelf -S --wide "$root$libdir/libdbms_engine.a" | absent '\.(debug_|comment)'

echo "-- the installed dbms on a short script"
work="$scratch/work"
mkdir -p "$work"
script='CREATE TABLE Pets ( name VARCHAR(10) , legs INTEGER ) PRIMARY KEY ( name ) ;
INSERT INTO Pets VALUES FROM ( "Rex" , 4 ) ;
SHOW Pets ;
SAVE pets ;
EXIT ;'
status=0
(cd "$work" && printf '%s\n' "$script" | "$root/usr/bin/dbms" > output.txt) || status=$?
[ "$status" -eq 0 ] || { echo "installed dbms ended with status $status"; exit 1; }
# Everything after the start-up display, which ends at the first prompt.
sed -n '/^Enter DBMS Commands: /,$p' "$work/output.txt" > "$work/session.txt"
cat > "$work/expected.txt" <<'EOF'
Enter DBMS Commands: 
Passing the following arguments to dbEngine: 
Command: CREATE
Enter DBMS Commands: 
Passing the following arguments to dbEngine: 
Command: INSERT
Enter DBMS Commands: 
Passing the following arguments to dbEngine: 
Command: SHOW
--------------------------
Pets
-------------
name
VARCHAR(10)

Rex
-------------
-------------
legs
INTEGER

4
-------------
--------------------------
Enter DBMS Commands: 
Passing the following arguments to dbEngine: 
Command: SAVE
Enter DBMS Commands: 
Passing the following arguments to dbEngine: 
Command: EXIT
EOF
diff -u "$work/expected.txt" "$work/session.txt"
printf '%s\n' "$(printf '%s\n' "$script" | head -2)" | diff -u - "$work/pets.txt"

echo "-- examples/ built against the installed libdbms-dev"
check_examples "$root/usr" "$scratch/examples-deb"

echo "-- man -l renders the manual page without warnings"
for page in man/dbms.1 "$root/usr/share/man/man1/dbms.1.gz"; do
  MANWIDTH=80 man --warnings -E UTF-8 -l "$page" > "$scratch/page.txt" 2> "$scratch/warnings.txt"
  if [ -s "$scratch/warnings.txt" ]; then
    cat "$scratch/warnings.txt"
    exit 1
  fi
  grep -q "EXIT STATUS" "$scratch/page.txt"
done

echo "package check passed"
