#!/usr/bin/env bash
# The benchmark of dbms beside its floor and its peers, in one command:
# builds in Release, then measures side by side in one run
#   - replay of CREATE TABLE + N INSERT INTO: the floor program and dbms,
#     each on standard input and by OPEN, sqlite3 :memory: in autocommit and
#     in one transaction; wall, user and system time and peak resident
#     memory, programs taking turns within each run, medians over the runs;
#     and the same rows in two tables whose INSERTs take turns, dbms beside
#     sqlite3;
#   - start-up: `dbms` reading EXIT against `sqlite3 :memory: .quit`, in pairs;
#   - a long statement line: dbms's peak memory beyond its start-up state;
#   - the algebra, SAVE and SHOW (algebra_benchmark) against SQLite and DuckDB
#     on one thread, engine calls warm in one process;
#   - one query as a user runs it (bench/console.sh): fresh processes of
#     `dbms --evaluate` and of SQLite and DuckDB on one and on all threads,
#     on ordered and on shuffled rows, cold and warm, at 1M and 10M rows,
#     with SAVE and SHOW, and a callgrind profile of the shuffled union and
#     difference;
#   - the operators of the second algebra console (operator_benchmark): join,
#     group, sort, distinct and intersection end to end through statement
#     entry, against SQLite and DuckDB on one thread;
#   - selection, projection, union, difference and display on one thread and
#     on every processor (threads_benchmark), against DuckDB on all threads;
#   - a profile of the 1M replay (callgrind);
# and writes bench/results/ (results.md, profile, data), the plots
# bench/replay.png and bench/memory.png, and the results section of
# bench/README.md. A quick pass writes all of that to bench/work/quick/
# instead, leaving the full run's figures alone. The workloads are generated
# into a temporary directory that is deleted at the end.
#
# Usage: bench/run.sh
#   QUICK=1          a quick pass: smaller sizes, 3 runs, a 64 MiB long line
#   RUNS=n           runs of each replay, rounds of the algebra timings
#   SIZES="..."      replay sizes (default 100000 1000000 10000000)
#   ALGEBRA_ROWS="..." table sizes of the algebra, SAVE and SHOW (default
#                    1000000 10000000; the peers run at the first)
#   LONG_LINE_MIB=n  length of the long statement line (default 256)
#   STARTS=n         start-up pairs (default 200)
#   CONSOLE_RUNS=n   rounds of the console benchmark (default 5; quick 2)
#   JOBS=n           compilers at once (default 6)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
RESULTS=$ROOT/bench/results
PLOTS=$ROOT/bench
README=$ROOT/bench/README.md
if [ "${QUICK:-0}" = 1 ]; then
    RESULTS=$ROOT/bench/work/quick
    PLOTS=$RESULTS
    README=""
    RUNS=${RUNS:-3}
    SIZES=${SIZES:-100000 1000000}
    ALGEBRA_ROWS=${ALGEBRA_ROWS:-1000000 2000000}
    LONG_LINE_MIB=${LONG_LINE_MIB:-64}
    STARTS=${STARTS:-50}
else
    RUNS=${RUNS:-7}
    SIZES=${SIZES:-100000 1000000 10000000}
    ALGEBRA_ROWS=${ALGEBRA_ROWS:-1000000 10000000}
    LONG_LINE_MIB=${LONG_LINE_MIB:-256}
    STARTS=${STARTS:-200}
fi
JOBS=${JOBS:-6}  # compilers at once: the machine is shared
read -r -a SIZE_LIST <<<"$SIZES"
read -r -a ROW_LIST <<<"$ALGEBRA_ROWS"
export ALGEBRA_ROWS

# ------------------------------------------------------------------ tools
bash "$ROOT/.ci/install-packages.sh" cmake g++ sqlite3 gnuplot-nox time valgrind libsqlite3-dev libbenchmark-dev >&2
DUCKDB_DIR=$ROOT/bench/work/duckdb
if bash "$ROOT/bench/fetch-duckdb.sh" "$DUCKDB_DIR" >/dev/null; then
    DUCKDB_NOTE="DuckDB $(cat "$DUCKDB_DIR/VERSION" 2>/dev/null || echo "(version unknown)") on one thread (and on all threads in the console benchmark), its C library from the npm registry"
else
    DUCKDB_DIR=""
    DUCKDB_NOTE="DuckDB not measured: its library could not be had from the npm registry on this machine"
    echo "$DUCKDB_NOTE" >&2
fi

# ------------------------------------------------------------------ build
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DDBMS_BUILD_BENCH=ON -DDBMS_BUILD_TESTS=OFF \
    -DDBMS_DUCKDB_DIR="$DUCKDB_DIR" >/dev/null
cmake --build "$BUILD" -j"$JOBS" --target dbms floor query_peer >/dev/null
# The algebra benchmark calls into the engine's library; should the engine's
# interface have moved under it, the rest is still measured.
ALGEBRA_NOTE=""
if ! cmake --build "$BUILD" -j"$JOBS" --target algebra_benchmark >"$BUILD/algebra-build.log" 2>&1; then
    ALGEBRA_NOTE="**The algebra benchmark did not build against this engine; the algebra, SAVE and SHOW are not measured.**"
    echo "$ALGEBRA_NOTE (see $BUILD/algebra-build.log)" >&2
fi
DBMS=$BUILD/dbms
FLOOR=$BUILD/bench/floor
ALGEBRA=$BUILD/bench/algebra_benchmark

LOAD_AVERAGE_START=$(cut -d' ' -f1-3 /proc/loadavg)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/dbms-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$RESULTS"
cd "$WORK"

# ---------------------------------------------------------------- helpers
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b + 0 == 0) print "n/a"; else printf "%.2f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
# met VALUE OP LIMIT: "met" or "not met" (or "n/a" for a missing value).
met() { awk -v v="$1" -v op="$2" -v l="$3" 'BEGIN {
    if (v == "n/a" || v == "") { print "n/a"; exit }
    ok = (op == "<=") ? (v + 0 <= l + 0) : (v + 0 >= l + 0)
    print ok ? "met" : "**not met**" }'; }
# goal_row FIGURE OP LIMIT MEASURED [DETAIL]: one row of the goals table.
goal_row() { printf '| %s | %s %s | %s%s | %s |\n' "$1" "$2" "$3" "$4" "${5:+ ($5)}" "$(met "$4" "$2" "$3")" >>goals.md; }
# The limit of a linear growth from size a to size b, 5% over proportional.
linear_limit() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", 1.05 * b / a }'; }
short() { awk -v n="$1" 'BEGIN { if (n >= 1e6 && n % 1e6 == 0) printf "%dM", n / 1e6; else if (n >= 1e3 && n % 1e3 == 0) printf "%dk", n / 1e3; else print n }'; }

# ------------------------------------------------------------- workloads
# The INSERT script of N distinct rows for dbms (replay_N.txt, and
# open_N.txt to replay it by OPEN) and the same rows in SQL for sqlite3,
# in autocommit (replay_N.sql) and in one transaction (replay_N.tx.sql).
make_workload() {
    local n=$1
    awk -v n="$n" 'BEGIN {
        split("cat dog bird fish ant spider snake horse", kind, " ")
        print "CREATE TABLE T ( name VARCHAR(20) , kind VARCHAR(8) , legs INTEGER ) ;"
        for (i = 0; i < n; i++)
            printf "INSERT INTO T VALUES FROM ( \"animal%d\" , \"%s\" , %d ) ;\n", i, kind[i % 8 + 1], i % 9
    }' >"replay_$n.txt"
    awk -v n="$n" 'BEGIN {
        split("cat dog bird fish ant spider snake horse", kind, " ")
        print "CREATE TABLE T (name VARCHAR(20), kind VARCHAR(8), legs INTEGER);"
        for (i = 0; i < n; i++)
            printf "INSERT INTO T VALUES (\047animal%d\047,\047%s\047,%d);\n", i, kind[i % 8 + 1], i % 9
    }' >"replay_$n.sql"
    { echo "BEGIN;"; cat "replay_$n.sql"; echo "COMMIT;"; } >"replay_$n.tx.sql"
    printf 'OPEN replay_%s ;\n' "$n" >"open_$n.txt"
}
# The same rows in two tables T and U whose INSERTs take turns, so that a
# line shares little with the one before it (two_N.txt, two_N.sql).
make_two_table_workload() {
    local n=$1
    awk -v n="$n" 'BEGIN {
        split("cat dog bird fish ant spider snake horse", kind, " ")
        print "CREATE TABLE T ( name VARCHAR(20) , kind VARCHAR(8) , legs INTEGER ) ;"
        print "CREATE TABLE U ( name VARCHAR(20) , kind VARCHAR(8) , legs INTEGER ) ;"
        for (i = 0; i < n; i++)
            printf "INSERT INTO %s VALUES FROM ( \"animal%d\" , \"%s\" , %d ) ;\n", (i % 2 ? "U" : "T"), i, kind[i % 8 + 1], i % 9
    }' >"two_$n.txt"
    awk -v n="$n" 'BEGIN {
        split("cat dog bird fish ant spider snake horse", kind, " ")
        print "CREATE TABLE T (name VARCHAR(20), kind VARCHAR(8), legs INTEGER);"
        print "CREATE TABLE U (name VARCHAR(20), kind VARCHAR(8), legs INTEGER);"
        for (i = 0; i < n; i++)
            printf "INSERT INTO %s VALUES (\047animal%d\047,\047%s\047,%d);\n", (i % 2 ? "U" : "T"), i, kind[i % 8 + 1], i % 9
    }' >"two_$n.sql"
}
echo "generating workloads in $WORK" >&2
for n in "${SIZE_LIST[@]}"; do
    make_workload "$n"
    make_two_table_workload "$n"
done
printf 'EXIT ;\n' >exit.txt

# The floor writes dbms's start-up display first, taken from dbms itself
# (all it writes for an empty input, less the last prompt).
"$DBMS" </dev/null >startup.raw
PROMPT="Enter DBMS Commands: "
head -c -"${#PROMPT}" startup.raw >startup.txt
n0=${SIZE_LIST[0]}
FLOOR_NOTE="The floor's output is byte for byte dbms's for the $(short "$n0") script, on standard input and by OPEN."
for input in "replay_$n0.txt" "open_$n0.txt"; do
    "$DBMS" <"$input" >dbms.out
    "$FLOOR" startup.txt <"$input" >floor.out
    cmp -s dbms.out floor.out ||
        FLOOR_NOTE="**The floor's output differs from dbms's for $input** ($(cmp dbms.out floor.out 2>&1 | head -1)); its times are still shown."
done
echo "$FLOOR_NOTE" >&2

# ---------------------------------------------------------------- replay
# run NAME INPUT COMMAND...: one timed run; appends seconds to NAME.times,
# peak KiB to NAME.rss and user and system seconds to NAME.user and
# NAME.system.
run() {
    local name=$1 input=$2
    shift 2
    local start=$EPOCHREALTIME
    /usr/bin/time -f '%M %U %S' -o rss.tmp "$@" <"$input" >/dev/null || echo "warning: $name: $* exited with failure" >&2
    local stop=$EPOCHREALTIME
    awk -v a="$start" -v b="$stop" 'BEGIN { printf "%.4f\n", b - a }' >>"$name.times"
    local peak user system
    read -r peak user system < <(tail -n 1 rss.tmp)
    echo "$peak" >>"$name.rss"
    echo "$user" >>"$name.user"
    echo "$system" >>"$name.system"
}

PROGRAMS=(floor floor_open stdin open sqlite sqlite_tx)
declare -A LABEL=([floor]="floor program (stdin)" [floor_open]="floor program (OPEN)" [stdin]="dbms, script on stdin"
    [open]="dbms, OPEN of the script" [sqlite]="sqlite3 :memory:, autocommit" [sqlite_tx]="sqlite3 :memory:, one transaction")
declare -A FLOOR_OF=([stdin]=floor [open]=floor_open)
for ((r = 1; r <= RUNS; r++)); do
    echo "replay run $r of $RUNS" >&2
    for n in "${SIZE_LIST[@]}"; do
        run "floor_$n" "replay_$n.txt" "$FLOOR" startup.txt
        run "stdin_$n" "replay_$n.txt" "$DBMS"
        run "floor_open_$n" "open_$n.txt" "$FLOOR" startup.txt
        run "open_$n" "open_$n.txt" "$DBMS"
        run "sqlite_$n" "replay_$n.sql" sqlite3 :memory:
        run "sqlite_tx_$n" "replay_$n.tx.sql" sqlite3 :memory:
    done
done
declare -A T M U S BYTES
for n in "${SIZE_LIST[@]}"; do
    for p in "${PROGRAMS[@]}"; do
        T[$p,$n]=$(median "${p}_$n.times")
        M[$p,$n]=$(median "${p}_$n.rss")
        U[$p,$n]=$(median "${p}_$n.user")
        S[$p,$n]=$(median "${p}_$n.system")
    done
    BYTES[$n]=$(stat -c %s "replay_$n.txt")
done

# -------------------------------------------------------------- start-up
# Whole processes, in pairs: each pair runs both programs back to back.
echo "start-up: $STARTS pairs" >&2
: >start_dbms.times
: >start_sqlite.times
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f\n", b - a }'; }
for ((i = 0; i < STARTS; i++)); do
    a=$EPOCHREALTIME
    "$DBMS" <exit.txt >/dev/null
    b=$EPOCHREALTIME
    sqlite3 :memory: .quit </dev/null >/dev/null
    c=$EPOCHREALTIME
    elapsed "$a" "$b" >>start_dbms.times
    elapsed "$b" "$c" >>start_sqlite.times
done
START_DBMS=$(median start_dbms.times)
START_SQLITE=$(median start_sqlite.times)

# ------------------------------------------------- replay of two tables
# The two-table script by dbms on standard input and by sqlite3 in
# autocommit, taking turns within each run.
TWO_PROGRAMS=(two two_sqlite)
LABEL[two]="dbms, two tables taking turns, stdin"
LABEL[two_sqlite]="sqlite3 :memory:, two tables taking turns, autocommit"
for ((r = 1; r <= RUNS; r++)); do
    echo "two-table replay run $r of $RUNS" >&2
    for n in "${SIZE_LIST[@]}"; do
        run "two_$n" "two_$n.txt" "$DBMS"
        run "two_sqlite_$n" "two_$n.sql" sqlite3 :memory:
    done
done
for n in "${SIZE_LIST[@]}"; do
    for p in "${TWO_PROGRAMS[@]}"; do
        T[$p,$n]=$(median "${p}_$n.times")
        M[$p,$n]=$(median "${p}_$n.rss")
    done
done

# ------------------------------------------------------------- long line
# One statement line of LONG_LINE_MIB MiB, in two shapes: one token of that
# length (SHOW of a long name) and many short tokens (an INSERT with a value
# list that long). Memory beyond the catalogue = peak resident size less
# that of dbms reading only EXIT (its start-up tables).
LONG_BYTES=$((LONG_LINE_MIB * 1024 * 1024))
long_line() {  # SHAPE: writes long_SHAPE.txt
    python3 - "$1" "$LONG_BYTES" >"long_$1.txt" <<'EOF'
import sys
shape, n = sys.argv[1], int(sys.argv[2])
out = sys.stdout
if shape == "token":
    head, tail = "SHOW ", " ;\n"
    out.write(head + "x" * (n - len(head) - len(tail)) + tail)
else:
    out.write("CREATE TABLE L ( a INTEGER ) ;\n")
    head, tail = "INSERT INTO L VALUES FROM ( 1 )", " ;\n"
    out.write(head + " 1" * ((n - len(head) - len(tail)) // 2) + tail)
out.write("EXIT ;\n")
EOF
}
echo "long line: $LONG_LINE_MIB MiB" >&2
/usr/bin/time -f %M -o rss.tmp "$DBMS" <exit.txt >/dev/null
BASE_KIB=$(tail -n 1 rss.tmp)
declare -A LONG_KIB LONG_SECONDS
for shape in token tokens; do
    long_line "$shape"
    start=$EPOCHREALTIME
    /usr/bin/time -f %M -o rss.tmp "$DBMS" <"long_$shape.txt" >/dev/null || true
    LONG_SECONDS[$shape]=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
    LONG_KIB[$shape]=$(tail -n 1 rss.tmp)
    rm -f "long_$shape.txt"
done

# --------------------------------------------------------------- profile
PROFILE_N=1000000
[ -f "replay_$PROFILE_N.txt" ] || PROFILE_N=${SIZE_LIST[0]}
echo "profile: callgrind of the $(short "$PROFILE_N") replay" >&2
valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$DBMS" <"replay_$PROFILE_N.txt" >/dev/null 2>callgrind.log
# top N OUTPUT-OF-CALLGRIND_ANNOTATE: its function lines, the N largest.
top_functions() { awk -v n="$1" 'seen && /^ *[0-9,]+ +\(/ && shown < n { print; ++shown } /file:function/ { seen = 1 }'; }
{
    echo "callgrind of dbms replaying CREATE TABLE + $PROFILE_N INSERT INTO on standard input"
    echo "(Release build, $(date -u +%Y-%m-%d)): instructions executed, by function."
    grep -m1 -o 'Collected : [0-9]*' callgrind.log | sed 's/Collected :/Instructions in all:/'
    echo
    echo "Inclusive of callees:"
    callgrind_annotate --inclusive=yes --threshold=100 callgrind.out | top_functions 30
    echo
    echo "Exclusive of callees (self):"
    callgrind_annotate --threshold=100 callgrind.out | top_functions 30
} >"$RESULTS/profile-replay.txt"

# --------------------------------------------------------------- algebra
: >algebra.csv
# algebra_run ROUNDS ROWS FILTER: one process of the algebra benchmark, its
# rows appended to algebra.csv.
algebra_run() {
    rm -f algebra-run.csv
    ALGEBRA_ROUNDS="$1" ALGEBRA_ROWS="$2" "$ALGEBRA" --benchmark_filter="$3" \
        --benchmark_out=algebra-run.csv --benchmark_out_format=csv >>algebra.txt 2>&1 || {
        ALGEBRA_NOTE="**The algebra benchmark failed: $(tail -n 1 algebra.txt)**"
        return 1
    }
    [ ! -f algebra-run.csv ] || cat algebra-run.csv >>algebra.csv
}
# The engine's operations run round by round, each operation at each size
# in a process of its own: in one process the tables kept for the larger
# size lie above the smaller size's work in the heap, so that memory the
# smaller size frees is kept for reuse while the larger size's goes back to
# the system, and the two would not be timed under the same conditions.
# Likewise an operation run after another finds the heap strewn with the
# blocks the other freed, and at 1M rows takes some of its memory from
# pages still resident there, which its peak then misses. The peers run in
# one further process, SAVE and SHOW in another (a process's benchmarks
# must share their counters).
ENGINE_OPERATIONS=(Union Difference RelationalDifference Selection Projection CrossProduct CrossProductRead)
if [ -z "$ALGEBRA_NOTE" ]; then
    echo "algebra benchmark ($RUNS rounds, rows: $ALGEBRA_ROWS)" >&2
    : >algebra.txt
    for ((round = 1; round <= RUNS; round++)); do
        for rows in "${ROW_LIST[@]}"; do
            for operation in "${ENGINE_OPERATIONS[@]}"; do
                algebra_run 1 "$rows" "^BM_${operation}_Engine/" || break 3
            done
        done
    done
    for filter in '_Sqlite/|_DuckDB/' '^BM_Save/|^BM_Show/'; do
        [ -n "$ALGEBRA_NOTE" ] || algebra_run "$RUNS" "$ALGEBRA_ROWS" "$filter" || true
    done
fi
cp algebra.csv "$RESULTS/algebra.csv"
# algebra NAME ROWS [COLUMN]: the median of a benchmark's runs at a size
# (one row a round, or a row a repetition); COLUMN 3 is the time in ms, or a
# counter's name (peak_MiB).
algebra() {
    awk -F, -v want="^\"$1/$2/iterations:1/repeats:[0-9]+\"\$" -v column="${3:-3}" '
        $1 == "name" { at = 0; for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); if ($i == column) at = i }; if (column + 0 > 0) at = column }
        $1 ~ want && at && $at != "" { print $at }' algebra.csv | median -
}
P=${ROW_LIST[0]}
HAVE_DUCKDB=$(grep -q '"BM_Union_DuckDB/' algebra.csv && echo 1 || echo 0)
HAVE_RELATIONAL=$(grep -q '"BM_RelationalDifference_Engine/' algebra.csv && echo 1 || echo 0)

# -------------------------------------------------------------- console
# Each query as a user runs it, one fresh process of `dbms --evaluate` (or
# of a peer) a query, ordered and shuffled rows: bench/console.sh.
echo "== bench/console.sh" >&2
CONSOLE_NOTE=""
QUICK=${QUICK:-0} BUILD="$BUILD" RESULTS="$RESULTS" RUNS="${CONSOLE_RUNS:-}" bash "$ROOT/bench/console.sh" >&2 ||
    CONSOLE_NOTE="**The console benchmark failed; its figures are missing.**"

# ----------------------------------------------------------- goals table
: >goals.md
for n in "${SIZE_LIST[@]}"; do
    ((n >= 1000000)) || continue
    for p in stdin open; do
        f=${FLOOR_OF[$p]}
        goal_row "figure 4: replay $(short "$n"), ${LABEL[$p]}: time / the floor's (${LABEL[$f]})" "<=" 1.1 \
            "$(ratio "${T[$p,$n]}" "${T[$f,$n]}")" "${T[$p,$n]} s / ${T[$f,$n]} s; user ${U[$p,$n]} s / ${U[$f,$n]} s, system ${S[$p,$n]} s / ${S[$f,$n]} s"
        goal_row "replay $(short "$n"), ${LABEL[$p]}: sqlite3 autocommit time / dbms's" ">=" 10 \
            "$(ratio "${T[sqlite,$n]}" "${T[$p,$n]}")" "${T[sqlite,$n]} s"
        goal_row "replay $(short "$n"), ${LABEL[$p]}: sqlite3 one-transaction time / dbms's" ">=" 7 \
            "$(ratio "${T[sqlite_tx,$n]}" "${T[$p,$n]}")" "${T[sqlite_tx,$n]} s"
    done
done
for n in "${SIZE_LIST[@]}"; do
    ((n >= 1000000)) || continue
    for p in stdin open; do
        goal_row "replay $(short "$n"), ${LABEL[$p]}: peak RSS / script bytes" "<=" 1.5 \
            "$(ratio "$((${M[$p,$n]} * 1024))" "${BYTES[$n]}")" "$(mib "${M[$p,$n]}") MiB / $(mib $((${BYTES[$n]} / 1024))) MiB"
    done
done
if ((${#SIZE_LIST[@]} >= 2)); then
    a=${SIZE_LIST[-2]} b=${SIZE_LIST[-1]}
    limit=$(linear_limit "$a" "$b")
    for p in stdin open; do
        goal_row "figure 3: replay, ${LABEL[$p]}: time($(short "$b")) / time($(short "$a"))" "<=" "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", 1.1 * b / a }')" \
            "$(ratio "${T[$p,$b]}" "${T[$p,$a]}")" "user $(ratio "${U[$p,$b]}" "${U[$p,$a]}"), system $(ratio "${S[$p,$b]}" "${S[$p,$a]}")"
        goal_row "replay, ${LABEL[$p]}: memory($(short "$b")) / memory($(short "$a"))" "<=" "$limit" "$(ratio "${M[$p,$b]}" "${M[$p,$a]}")"
    done
fi
if ((${#ROW_LIST[@]} >= 2)); then
    a=${ROW_LIST[-2]} b=${ROW_LIST[-1]}
    limit=$(linear_limit "$a" "$b")
    for bench in Save Show Union_Engine Difference_Engine RelationalDifference_Engine Selection_Engine Projection_Engine CrossProduct_Engine; do
        [ -n "$(algebra "BM_$bench" "$a")" ] || continue
        label=${bench%_Engine}
        [ "$bench" = Save ] && label=SAVE
        [ "$bench" = Show ] && label=SHOW
        goal_row "$label: time($(short "$b")) / time($(short "$a"))" "<=" "$limit" \
            "$(ratio "$(algebra "BM_$bench" "$b")" "$(algebra "BM_$bench" "$a")")"
        ma=$(algebra "BM_$bench" "$a" peak_MiB) mb=$(algebra "BM_$bench" "$b" peak_MiB)
        if awk -v a="$ma" 'BEGIN { exit !(a >= 1) }'; then
            goal_row "$label: memory($(short "$b")) / memory($(short "$a"))" "<=" "$limit" "$(ratio "$mb" "$ma")" \
                "$(printf '%.0f' "$mb") MiB / $(printf '%.0f' "$ma") MiB"
        else
            goal_row "$label: memory($(short "$b")) / memory($(short "$a"))" "<=" "$limit" "n/a" \
                "$(printf '%.1f' "${mb:-0}") MiB beyond the inputs at $(short "$b"), under 1 MiB at $(short "$a")"
        fi
    done
fi
# algebra_goals LABEL ENGINE SQL-NAME DUCKDB-LIMIT SQLITE-LIMIT
algebra_goals() {
    local e s d
    e=$(algebra "BM_$2" "$P")
    s=$(algebra "BM_$3_Sqlite" "$P")
    [ -n "$e" ] || return 0
    if [ "$HAVE_DUCKDB" = 1 ]; then
        d=$(algebra "BM_$3_DuckDB" "$P")
        goal_row "$1: DuckDB (1 thread) time / dbms's" ">=" "$4" "$(ratio "$d" "$e")" "$(printf '%.1f ms / %.1f ms' "$d" "$e")"
    else
        goal_row "$1: DuckDB (1 thread) time / dbms's" ">=" "$4" "n/a" "DuckDB not at hand"
    fi
    goal_row "$1: SQLite time / dbms's" ">=" "$5" "$(ratio "$s" "$e")" "$(printf '%.1f ms / %.1f ms' "$s" "$e")"
}
algebra_goals "union, $(short "$P") + $(short "$P") rows" Union_Engine Union 1.5 3
algebra_goals "difference (rows in one table only)" Difference_Engine Difference 1.5 3
if [ "$HAVE_RELATIONAL" = 1 ]; then
    algebra_goals "relational difference (EXCEPT)" RelationalDifference_Engine Except 1.5 3
elif [ -z "$ALGEBRA_NOTE" ]; then
    goal_row "relational difference (EXCEPT)" ">=" "1.5x DuckDB, 3x SQLite" "n/a" "this engine has no relational difference yet"
fi
algebra_goals "selection kind = 'bird', $(short "$P") rows" Selection_Engine Selection 1.5 3
algebra_goals "projection name, legs, $(short "$P") rows" Projection_Engine Projection 1.5 3
algebra_goals "cross product 1k x $(short $((P / 1000)))" CrossProduct_Engine CrossProduct 1 3
goal_row "start-up: dbms time / sqlite3's" "<=" 1 "$(ratio "$START_DBMS" "$START_SQLITE")" \
    "$(awk -v a="$START_DBMS" -v b="$START_SQLITE" 'BEGIN { printf "%.2f ms / %.2f ms", a * 1000, b * 1000 }')"
for shape in token tokens; do
    what="one token"
    [ "$shape" = tokens ] && what="short tokens"
    goal_row "a $LONG_LINE_MIB MiB line of $what: memory beyond the start-up state / line bytes" "<=" 3 \
        "$(ratio "$(((${LONG_KIB[$shape]} - BASE_KIB) * 1024))" "$LONG_BYTES")" "$(mib "${LONG_KIB[$shape]}") MiB peak"
done

# The replay's peak memory against sqlite3's for the same rows, in one
# table and in two whose INSERTs take turns.
for n in "${SIZE_LIST[@]}"; do
    ((n >= 1000000)) || continue
    goal_row "replay $(short "$n"), ${LABEL[stdin]}: peak RSS / sqlite3's" "<=" 1 \
        "$(ratio "${M[stdin,$n]}" "${M[sqlite,$n]}")" "$(mib "${M[stdin,$n]}") MiB / $(mib "${M[sqlite,$n]}") MiB"
    goal_row "replay $(short "$n"), two tables taking turns: dbms peak RSS / sqlite3's" "<=" 1 \
        "$(ratio "${M[two,$n]}" "${M[two_sqlite,$n]}")" "$(mib "${M[two,$n]}") MiB / $(mib "${M[two_sqlite,$n]}") MiB"
done

# ----------------------------------------------------------- results.md
{
    echo "Machine: nproc = $(nproc), $(free -g | awk '/Mem:/ { print $2 }') GiB; CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'); $(uname -sr)"
    echo "sqlite3 $(sqlite3 --version | cut -d' ' -f1); $DUCKDB_NOTE. Medians of $RUNS runs. $(date -u '+%Y-%m-%d %H:%M UTC')."
    echo "Load average (the machine is shared): $LOAD_AVERAGE_START at the start of the run, $(cut -d' ' -f1-3 /proc/loadavg) when this was written."
    echo
    echo
    echo "### One query as a user runs it (bench/console.sh)"
    echo
    if [ -z "$CONSOLE_NOTE" ] && [ -f "$RESULTS/console.md" ]; then cat "$RESULTS/console.md"; else echo "$CONSOLE_NOTE"; fi
    echo
    echo "### Replay, its floor, and the engine's calls warm in one process"
    echo
    echo "| Figure | Goal | Measured | Met |"
    echo "|---|---|---|---|"
    cat goals.md
    echo
    echo "$FLOOR_NOTE"
    [ -z "$ALGEBRA_NOTE" ] || printf '\n%s\n' "$ALGEBRA_NOTE"
    echo
    echo "| Replay, stdout to /dev/null | N | script (MiB) | time (s) | user (s) | system (s) | peak RSS (MiB) |"
    echo "|---|---:|---:|---:|---:|---:|---:|"
    for n in "${SIZE_LIST[@]}"; do
        for p in "${PROGRAMS[@]}"; do
            printf '| %s | %s | %s | %.3f | %s | %s | %s |\n' "${LABEL[$p]}" "$n" "$(mib $((${BYTES[$n]} / 1024)))" "${T[$p,$n]}" \
                "${U[$p,$n]}" "${S[$p,$n]}" "$(mib "${M[$p,$n]}")"
        done
    done
    echo
    echo "| Algebra, three text columns, $(short "$P") rows | dbms (ms) | SQLite (ms) | DuckDB, 1 thread (ms) |"
    echo "|---|---:|---:|---:|"
    algebra_line() {  # LABEL ENGINE-BENCH SQL-NAME
        local e s d
        e=$(algebra "BM_$2" "$P")
        s=$(algebra "BM_$3_Sqlite" "$P")
        d=$(algebra "BM_$3_DuckDB" "$P")
        printf '| %s | %s | %s | %s |\n' "$1" "${e:+$(printf '%.1f' "$e")}" "${s:+$(printf '%.1f' "$s")}" "${d:+$(printf '%.1f' "$d")}"
    }
    algebra_line "union (UNION), two tables sharing half their rows" Union_Engine Union
    algebra_line "difference: rows in one table only (EXCEPT both ways, UNION ALL)" Difference_Engine Difference
    algebra_line "relational difference (EXCEPT)" RelationalDifference_Engine Except
    algebra_line "selection kind = 'bird' (WHERE)" Selection_Engine Selection
    algebra_line "projection name, legs" Projection_Engine Projection
    algebra_line "cross product 1,000 x $((P / 1000))" CrossProduct_Engine CrossProduct
    echo
    echo "| dbms, by table size | $(for n in "${ROW_LIST[@]}"; do printf '%s (ms) | %s first run (ms) | %s peak (MiB) | ' "$(short "$n")" "$(short "$n")" "$(short "$n")"; done)"
    echo "|---|$(for _ in "${ROW_LIST[@]}"; do printf -- '---:|---:|---:|'; done)"
    for bench in Union_Engine Difference_Engine RelationalDifference_Engine Selection_Engine Projection_Engine CrossProduct_Engine Save Show; do
        [ -n "$(algebra "BM_$bench" "$P")" ] || continue
        printf '| %s |' "${bench%_Engine}"
        for n in "${ROW_LIST[@]}"; do
            cold=$(algebra "BM_$bench" "$n" cold_ms)
            printf ' %.1f | %s | %.1f |' "$(algebra "BM_$bench" "$n")" "${cold:+$(printf '%.1f' "$cold")}" "$(algebra "BM_$bench" "$n" peak_MiB)"
        done
        echo
    done
    echo
    echo "The timings follow an untimed warm-up run, which measures the peak; \"first run\" is that run's time."
    echo
    echo "Start-up, $STARTS pairs: dbms reading \`EXIT ;\` $(awk -v a="$START_DBMS" 'BEGIN { printf "%.2f", a * 1000 }') ms," \
        "\`sqlite3 :memory: .quit\` $(awk -v a="$START_SQLITE" 'BEGIN { printf "%.2f", a * 1000 }') ms (medians, whole processes)."
    echo
    echo "Long line of $LONG_LINE_MIB MiB: dbms reading only \`EXIT ;\` peaks at $(mib "$BASE_KIB") MiB;" \
        "one token: $(mib "${LONG_KIB[token]}") MiB in ${LONG_SECONDS[token]} s;" \
        "short tokens: $(mib "${LONG_KIB[tokens]}") MiB in ${LONG_SECONDS[tokens]} s."
    echo
    echo "| Replay of two tables taking turns, stdout to /dev/null | N | time (s) | peak RSS (MiB) |"
    echo "|---|---:|---:|---:|"
    for n in "${SIZE_LIST[@]}"; do
        for p in "${TWO_PROGRAMS[@]}"; do
            printf '| %s | %s | %.3f | %s |\n' "${LABEL[$p]}" "$n" "${T[$p,$n]}" "$(mib "${M[$p,$n]}")"
        done
    done
} >"$RESULTS/results.md"
cat "$RESULTS/results.md"

# ------------------------------------------------------------------ plots
for n in "${SIZE_LIST[@]}"; do
    echo "$n ${T[floor,$n]} ${T[stdin,$n]} ${T[open,$n]} ${T[sqlite,$n]} ${T[sqlite_tx,$n]}" \
        "$(mib "${M[floor,$n]}") $(mib "${M[stdin,$n]}") $(mib "${M[open,$n]}") $(mib "${M[sqlite,$n]}")" \
        "$(mib "${M[sqlite_tx,$n]}") $(mib $((${BYTES[$n]} / 1024)))"
done >"$RESULTS/replay.dat"
XMIN=$(awk -v n="${SIZE_LIST[0]}" 'BEGIN { print n * 0.7 }')
XMAX=$(awk -v n="${SIZE_LIST[-1]}" 'BEGIN { print n * 1.4 }')
DATA=$RESULTS/replay.dat
gnuplot <<EOF
set terminal pngcairo size 800,500
set xlabel "N (INSERT statements)"
set logscale xy
set xrange [$XMIN:$XMAX]
set key top left
set grid
set output "$PLOTS/replay.png"
set title "Replay of CREATE TABLE + N INSERT INTO, stdout to /dev/null (median of $RUNS)"
set ylabel "time (s)"
plot "$DATA" using 1:5 with linespoints lw 2 title "sqlite3 :memory:, autocommit", \
     "$DATA" using 1:6 with linespoints lw 2 title "sqlite3 :memory:, one transaction", \
     "$DATA" using 1:3 with linespoints lw 2 title "dbms (stdin)", \
     "$DATA" using 1:4 with linespoints lw 2 title "dbms (OPEN)", \
     "$DATA" using 1:2 with linespoints lw 2 dt 2 title "floor program"
set output "$PLOTS/memory.png"
set title "Peak resident memory of the replay against N (median of $RUNS)"
set ylabel "peak RSS (MiB)"
plot "$DATA" using 1:10 with linespoints lw 2 title "sqlite3 :memory:, autocommit", \
     "$DATA" using 1:11 with linespoints lw 2 title "sqlite3 :memory:, one transaction", \
     "$DATA" using 1:8 with linespoints lw 2 title "dbms (stdin)", \
     "$DATA" using 1:9 with linespoints lw 2 title "dbms (OPEN)", \
     "$DATA" using 1:7 with linespoints lw 2 dt 2 title "floor program", \
     "$DATA" using 1:(\$12 * 1.5) with lines lw 1 dt 3 lc rgb "black" title "1.5 x script bytes"
EOF
echo "plots: $PLOTS/replay.png $PLOTS/memory.png; results: $RESULTS/" >&2

# The results section of the README: the lines between its markers.
if [ -n "$README" ] && grep -q '^<!-- results -->$' "$README"; then
    awk -v file="$RESULTS/results.md" '
        /^<!-- results -->$/ { print; while ((getline line < file) > 0) print line; skip = 1; next }
        /^<!-- \/results -->$/ { skip = 0 }
        !skip' "$README" >"$WORK/README.md"
    cp "$WORK/README.md" "$README"
    echo "README: $README" >&2
fi

# ------------------------------------------------------ operator benchmark
# The operators of the second algebra console, each query through parse()
# at every size, beside DuckDB (one thread) and SQLite at the first.
echo "== operator_benchmark" >&2
if cmake --build "$BUILD" -j"$JOBS" --target operator_benchmark >"$BUILD/operator-build.log" 2>&1; then
    {
        echo "Machine: nproc = $(nproc); $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//');" \
            "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg); $DUCKDB_NOTE."
        echo
        OPERATOR_ROWS="$ALGEBRA_ROWS" OPERATOR_ROUNDS="$RUNS" "$BUILD/bench/operator_benchmark"
    } | tee "$RESULTS/operators.md"
else
    echo "operator_benchmark did not build (see $BUILD/operator-build.log)" >&2
fi

# ------------------------------------------------------- threads benchmark
# Selection, projection, union, difference and display on one thread and on
# every processor side by side, beside DuckDB on all its threads.
echo "== threads_benchmark" >&2
if cmake --build "$BUILD" -j"$(nproc)" --target threads_benchmark >"$BUILD/threads-build.log" 2>&1; then
    {
        echo "Machine: nproc = $(nproc); $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//');" \
            "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg); ${DUCKDB_NOTE/ on one thread/ on all its threads}."
        echo
        THREADS_ROWS="$ALGEBRA_ROWS" THREADS_ROUNDS="$RUNS" THREADS_MANY="$(nproc)" "$BUILD/bench/threads_benchmark"
    } | tee "$RESULTS/threads.md"
else
    echo "threads_benchmark did not build (see $BUILD/threads-build.log)" >&2
fi

# --------------------------------------------------------- query benchmark
if [ -f "$ROOT/bench/queries.sh" ]; then
    echo "== bench/queries.sh" >&2
    bash "$ROOT/bench/queries.sh"
fi
