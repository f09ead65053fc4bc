#!/usr/bin/env bash
# Query benchmark of `dbms --evaluate --quiet` beside `sqlite3 :memory:`:
# a select with a comparison, "+", "-" on 1,000,000-row tables and a "*" of
# 1,000 x 1,000, each program printing the result rows to /dev/null. Each
# side runs its load alone and its load followed by the query; the query's
# time is the difference of the medians, so loading is left out of both.
# Checks once that both sides give the same rows, then prints a table of
# times and ratios (also kept in bench/work/queries/results.md).
#
# Usage: bench/queries.sh            (RUNS=9 bench/queries.sh for more runs)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
WORK=$ROOT/bench/work/queries
RUNS=${RUNS:-5}
N=1000000
SIDE=1000  # rows of each table of the cross product

bash "$ROOT/.ci/install-packages.sh" sqlite3 >&2
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DDBMS_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target dbms >/dev/null
DBMS=$BUILD/dbms
mkdir -p "$WORK"
cd "$WORK"

# ---------------------------------------------------------------- workloads
# T holds rows 0 .. N-1 and U rows N/2 .. 3N/2-1: no table repeats a row
# (the name carries the row number) and the two share N/2 rows.
# S and P: SIDE rows each, for the cross product.
awk -v n="$N" -v side="$SIDE" 'BEGIN {
    split("cat dog bird fish ant spider snake horse", kind, " ")
    print "CREATE TABLE T ( name VARCHAR(20) , kind VARCHAR(8) , legs INTEGER ) ;"
    for (i = 0; i < n; i++) printf "INSERT INTO T VALUES FROM ( \"animal%d\" , \"%s\" , %d ) ;\n", i, kind[i % 8 + 1], i % 9
    print "CREATE TABLE U ( name VARCHAR(20) , kind VARCHAR(8) , legs INTEGER ) ;"
    for (i = n / 2; i < n + n / 2; i++) printf "INSERT INTO U VALUES FROM ( \"animal%d\" , \"%s\" , %d ) ;\n", i, kind[i % 8 + 1], i % 9
    print "CREATE TABLE S ( a VARCHAR(20) , b INTEGER ) ;"
    for (i = 0; i < side; i++) printf "INSERT INTO S VALUES FROM ( \"s%d\" , %d ) ;\n", i, i
    print "CREATE TABLE P ( c VARCHAR(20) , d INTEGER ) ;"
    for (i = 0; i < side; i++) printf "INSERT INTO P VALUES FROM ( \"p%d\" , %d ) ;\n", i, i
}' >load.txt
# The same rows for sqlite3, made by the database itself.
cat >load.sql <<EOF
CREATE TABLE t (name TEXT, kind TEXT, legs INTEGER);
CREATE TABLE u (name TEXT, kind TEXT, legs INTEGER);
CREATE TABLE s (a TEXT, b INTEGER);
CREATE TABLE p (c TEXT, d INTEGER);
CREATE VIEW animals AS WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < $N * 3 / 2 - 1)
  SELECT i, 'animal' || i AS name,
    CASE i % 8 WHEN 0 THEN 'cat' WHEN 1 THEN 'dog' WHEN 2 THEN 'bird' WHEN 3 THEN 'fish'
               WHEN 4 THEN 'ant' WHEN 5 THEN 'spider' WHEN 6 THEN 'snake' ELSE 'horse' END AS kind,
    i % 9 AS legs FROM c;
INSERT INTO t SELECT name, kind, legs FROM animals WHERE i < $N;
INSERT INTO u SELECT name, kind, legs FROM animals WHERE i >= $N / 2;
INSERT INTO s WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < $SIDE - 1) SELECT 's' || i, i FROM c;
INSERT INTO p WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < $SIDE - 1) SELECT 'p' || i, i FROM c;
EOF

OPERATIONS=(select union difference cross)
declare -A QUERY SQL LABEL
QUERY[select]='R <- select ( legs > 4 ) T ;'
SQL[select]='CREATE TABLE r AS SELECT * FROM t WHERE legs > 4; SELECT * FROM r;'
LABEL[select]='select ( legs > 4 ) T, 1M rows (WHERE legs > 4)'
QUERY[union]='R <- T + U ;'
SQL[union]='CREATE TABLE r AS SELECT * FROM t UNION SELECT * FROM u; SELECT * FROM r;'
LABEL[union]='T + U, 1M + 1M rows sharing 500k (UNION)'
QUERY[difference]='R <- T - U ;'
SQL[difference]='CREATE TABLE r AS SELECT * FROM t EXCEPT SELECT * FROM u; SELECT * FROM r;'
LABEL[difference]='T - U, same tables (EXCEPT)'
QUERY[cross]='R <- S * P ;'
SQL[cross]='CREATE TABLE r AS SELECT * FROM s CROSS JOIN p; SELECT * FROM r;'
LABEL[cross]='S * P, 1,000 x 1,000 (CROSS JOIN)'
for op in "${OPERATIONS[@]}"; do
    { cat load.txt; echo "${QUERY[$op]}"; } >"dbms_$op.txt"
    { cat load.sql; echo "${SQL[$op]}"; } >"sqlite_$op.sql"
done

# ---------------------------------------------------------------- same rows
# dbms shows a table column by column; as rows joined by "|", sorted, it
# must equal sqlite3's rows sorted.
dbms_rows() {
    awk -f "$ROOT/bench/dbms-rows.awk"
}
for op in "${OPERATIONS[@]}"; do
    "$DBMS" --evaluate --quiet <"dbms_$op.txt" | dbms_rows | LC_ALL=C sort >"dbms_$op.rows"
    sqlite3 :memory: <"sqlite_$op.sql" | LC_ALL=C sort >"sqlite_$op.rows"
    if ! cmp -s "dbms_$op.rows" "sqlite_$op.rows"; then
        echo "queries.sh: dbms and sqlite3 give different rows for $op" >&2
        exit 1
    fi
    echo "$op: both give the same $(wc -l <"dbms_$op.rows") rows" >&2
done

# -------------------------------------------------------------------- timing
# run NAME COMMAND... < input: one timed run; appends its seconds to NAME.times.
run() {
    local name=$1 input=$2
    shift 2
    local start=$EPOCHREALTIME
    "$@" <"$input" >/dev/null
    local stop=$EPOCHREALTIME
    awk -v a="$start" -v b="$stop" 'BEGIN { printf "%.4f\n", b - a }' >>"$name.times"
}
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

rm -f ./*.times
for ((r = 1; r <= RUNS; r++)); do
    echo "query run $r of $RUNS" >&2
    run dbms_load load.txt "$DBMS" --evaluate --quiet
    run sqlite_load load.sql sqlite3 :memory:
    for op in "${OPERATIONS[@]}"; do
        run "dbms_$op" "dbms_$op.txt" "$DBMS" --evaluate --quiet
        run "sqlite_$op" "sqlite_$op.sql" sqlite3 :memory:
    done
done

# --------------------------------------------------------------------- table
{
    echo "Machine: nproc = $(nproc); CPU model (/proc/cpuinfo): $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'); $(uname -sr)"
    echo "Medians of $RUNS runs; query = median(load + query) - median(load); ratio = sqlite3 / dbms."
    echo
    echo "| Query, result rows to /dev/null | dbms query (s) | sqlite3 query (s) | sqlite3 / dbms | dbms with load (s) | sqlite3 with load (s) |"
    echo "|---|---:|---:|---:|---:|---:|"
    dl=$(median dbms_load.times)
    sl=$(median sqlite_load.times)
    for op in "${OPERATIONS[@]}"; do
        dt=$(median "dbms_$op.times")
        st=$(median "sqlite_$op.times")
        awk -v label="${LABEL[$op]}" -v dt="$dt" -v st="$st" -v dl="$dl" -v sl="$sl" 'BEGIN {
            dq = dt - dl; sq = st - sl
            printf "| %s | %.3f | %.3f | %.1fx | %.3f | %.3f |\n", label, dq, sq, sq / dq, dt, st }'
    done
    printf '| load alone | %.3f | %.3f | | | |\n' "$dl" "$sl"
} >results.md
cat results.md
