#!/usr/bin/env bash
# Package check: installs the build into a scratch prefix and builds the
# examples/ project against it; builds the Debian package, installs it with
# dpkg into a scratch root and runs the installed dbms on a short script;
# renders the manual page.
set -euo pipefail
cd "$(dirname "$0")/.."

bash .ci/install-packages.sh cmake g++ pkg-config libedit-dev dpkg-dev man-db

build=build-pkg
scratch=$(mktemp -d /tmp/dbms-package-check.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

echo "-- build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DDBMS_BUILD_TESTS=OFF -DDBMS_WERROR=ON -DDBMS_WITH_LIBEDIT=ON
cmake --build "$build" -j"$(nproc)"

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
rm -f "$build"/dbms_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/dbms_*.deb)
dpkg-deb --info "$deb"

echo "-- dpkg -i into a scratch root"
# The package's dependencies must be met on this machine.
dpkg --dry-run -i "$deb"
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The scratch root has no package database of its own, so the
# dependencies checked above are taken from the machine.
dpkg --root="$root" --force-depends --log=/dev/null -i "$deb"
dpkg --root="$root" -L dbms | grep -qx /usr/share/man/man1/dbms.1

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

echo "-- examples/ built against the installed package"
check_examples "$root/usr" "$scratch/examples-deb"

echo "-- man -l renders the manual page without warnings"
for page in man/dbms.1 "$root/usr/share/man/man1/dbms.1"; do
  MANWIDTH=80 man --warnings -E UTF-8 -l "$page" > "$scratch/page.txt" 2> "$scratch/warnings.txt"
  if [ -s "$scratch/warnings.txt" ]; then
    cat "$scratch/warnings.txt"
    exit 1
  fi
  grep -q "EXIT STATUS" "$scratch/page.txt"
done

echo "package check passed"
