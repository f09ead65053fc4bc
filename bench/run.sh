#!/usr/bin/env bash
# Replay and algebra benchmark of dbms beside sqlite3: builds in Release,
# generates the replay workloads under bench/work/, times both programs in
# turn (median of RUNS runs, peak memory from /usr/bin/time), runs the
# algebra benchmark, prints a table of times, ratios and peak memory
# (also kept in bench/work/results.md) and draws bench/replay.png.
#
# Usage: bench/run.sh            (RUNS=7 bench/run.sh for more runs)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
WORK=$ROOT/bench/work
RUNS=${RUNS:-5}
SIZES=(10000 30000 100000 300000 1000000)
LARGE=1000000
HUGE=3000000  # SAVE and SHOW only, past the size of the caches
SMALL=100000

# ------------------------------------------------------------------ tools
bash "$ROOT/.ci/install-packages.sh" sqlite3 gnuplot-nox time valgrind libsqlite3-dev libbenchmark-dev >&2

# ------------------------------------------------------------------ build
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DDBMS_BUILD_BENCH=ON -DDBMS_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target dbms algebra_benchmark >/dev/null
DBMS=$BUILD/dbms
ALGEBRA=$BUILD/bench/algebra_benchmark

# --------------------------------------------------------------- workloads
mkdir -p "$WORK"
cd "$WORK"
for n in "${SIZES[@]}"; do
    # Distinct rows: the name carries the row number.
    [ -s "replay_$n.txt" ] || awk -v n="$n" 'BEGIN {
        split("cat dog bird fish ant spider snake horse", kind, " ")
        print "CREATE TABLE T ( name VARCHAR(20) , kind VARCHAR(8) , legs INTEGER ) ;"
        for (i = 0; i < n; i++)
            printf "INSERT INTO T VALUES FROM ( \"animal%d\" , \"%s\" , %d ) ;\n", i, kind[i % 8 + 1], i % 9
    }' >"replay_$n.txt"
    [ -s "replay_$n.sql" ] || awk -v n="$n" 'BEGIN {
        split("cat dog bird fish ant spider snake horse", kind, " ")
        print "CREATE TABLE T (name VARCHAR(20), kind VARCHAR(8), legs INTEGER);"
        for (i = 0; i < n; i++)
            printf "INSERT INTO T VALUES (\047animal%d\047,\047%s\047,%d);\n", i, kind[i % 8 + 1], i % 9
    }' >"replay_$n.sql"
    printf 'OPEN replay_%s ;\n' "$n" >"open_$n.txt"
done

# ------------------------------------------------------------------ replay
# run NAME INPUT COMMAND...: one timed run; appends seconds and peak KiB to
# NAME.times and NAME.rss.
run() {
    local name=$1 input=$2
    shift 2
    local start=$EPOCHREALTIME
    /usr/bin/time -f %M -o rss.tmp "$@" <"$input" >/dev/null
    local stop=$EPOCHREALTIME
    awk -v a="$start" -v b="$stop" 'BEGIN { printf "%.4f\n", b - a }' >>"$name.times"
    cat rss.tmp >>"$name.rss"
}

median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

rm -f ./*.times ./*.rss
for ((r = 1; r <= RUNS; r++)); do
    echo "replay run $r of $RUNS" >&2
    for n in "${SIZES[@]}"; do
        run "stdin_$n" "replay_$n.txt" "$DBMS"
        run "open_$n" "open_$n.txt" "$DBMS"
        run "sqlite_$n" "replay_$n.sql" sqlite3 :memory:
    done
done

declare -A T M
for n in "${SIZES[@]}"; do
    for p in stdin open sqlite; do
        T[$p,$n]=$(median "${p}_$n.times")
        M[$p,$n]=$(median "${p}_$n.rss")
    done
done
SCRIPT_BYTES=$(stat -c %s "replay_$LARGE.txt")

# Instructions executed (valgrind's callgrind) are repeatable whatever else
# the machine is doing, unlike wall time: they show the replay's own growth.
instructions() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$DBMS" <"$1" 2>&1 >/dev/null | awk '/Collected/ { print $NF }'; }
echo "instruction counts (callgrind)" >&2
I_SMALL=$(instructions "replay_$SMALL.txt")
I_LARGE=$(instructions "replay_$LARGE.txt")

# ----------------------------------------------------------------- algebra
echo "algebra benchmark ($RUNS repetitions)" >&2
"$ALGEBRA" --benchmark_repetitions="$RUNS" --benchmark_report_aggregates_only=true \
    --benchmark_out=algebra.csv --benchmark_out_format=csv >algebra.txt 2>&1
# Median time in ms of a benchmark, by the name before its "/iterations".
algebra() { awk -F, -v want="\"$1/iterations" 'index($1, want) == 1 && $1 ~ /_median"$/ { print $3 }' algebra.csv; }

# ------------------------------------------------------------------- table
{
    echo "Machine: nproc = $(nproc); CPU model (/proc/cpuinfo): $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'); $(uname -sr)"
    echo "Medians of $RUNS runs; ratio = sqlite3 time / dbms time (higher is better for dbms)."
    echo
    echo "| Replay, stdout to /dev/null | N | dbms (s) | sqlite3 :memory: (s) | sqlite3 / dbms | dbms peak RSS (MiB) | sqlite3 peak RSS (MiB) |"
    echo "|---|---:|---:|---:|---:|---:|---:|"
    for n in "${SIZES[@]}"; do
        for p in stdin open; do
            label="script on stdin"
            [ "$p" = open ] && label="OPEN of the script"
            printf '| %s | %s | %.3f | %.3f | %s | %.1f | %.1f |\n' "$label" "$n" "${T[$p,$n]}" "${T[sqlite,$n]}" \
                "$(ratio "${T[sqlite,$n]}" "${T[$p,$n]}")" "$(ratio "${M[$p,$n]}" 1024)" "$(ratio "${M[sqlite,$n]}" 1024)"
        done
    done
    echo
    echo "| Figure | Measured | Target |"
    echo "|---|---:|---:|"
    echo "| stdin replay, N=1M: sqlite3 / dbms | $(ratio "${T[sqlite,$LARGE]}" "${T[stdin,$LARGE]}")x | >= 5x |"
    echo "| OPEN replay, N=1M: sqlite3 / dbms | $(ratio "${T[sqlite,$LARGE]}" "${T[open,$LARGE]}")x | >= 5x |"
    echo "| stdin replay: time(1M) / time(100k) | $(ratio "${T[stdin,$LARGE]}" "${T[stdin,$SMALL]}") | <= 11 |"
    echo "| OPEN replay: time(1M) / time(100k) | $(ratio "${T[open,$LARGE]}" "${T[open,$SMALL]}") | <= 11 |"
    echo "| (sqlite3: time(1M) / time(100k)) | $(ratio "${T[sqlite,$LARGE]}" "${T[sqlite,$SMALL]}") | |"
    echo "| stdin replay: instructions(1M) / instructions(100k), callgrind | $(ratio "$I_LARGE" "$I_SMALL") | |"
    echo "| stdin replay, N=1M: peak RSS / script bytes ($SCRIPT_BYTES) | $(ratio "$((${M[stdin,$LARGE]} * 1024))" "$SCRIPT_BYTES") | <= 3 |"
    echo "| OPEN replay, N=1M: peak RSS / script bytes | $(ratio "$((${M[open,$LARGE]} * 1024))" "$SCRIPT_BYTES") | <= 3 |"
    echo "| SAVE of the table: time(1M) / time(100k) | $(ratio "$(algebra BM_Save/$LARGE)" "$(algebra BM_Save/$SMALL)") | about 10 |"
    echo "| SHOW of the table: time(1M) / time(100k) | $(ratio "$(algebra BM_Show/$LARGE)" "$(algebra BM_Show/$SMALL)") | about 10 |"
    echo "| SAVE of the table: time(3M) / time(1M) | $(ratio "$(algebra BM_Save/$HUGE)" "$(algebra BM_Save/$LARGE)") | about 3 |"
    echo "| SHOW of the table: time(3M) / time(1M) | $(ratio "$(algebra BM_Show/$HUGE)" "$(algebra BM_Show/$LARGE)") | about 3 |"
    echo
    echo "| Algebra, three text columns | dbms (ms) | sqlite3 (ms) | sqlite3 / dbms | Target |"
    echo "|---|---:|---:|---:|---:|"
    algebra_row() {  # label engine sqlite target
        local e s
        e=$(algebra "$2")
        s=$(algebra "$3")
        printf '| %s | %.1f | %.1f | %sx | %s |\n' "$1" "$e" "$s" "$(ratio "$s" "$e")" "$4"
    }
    algebra_row "union, 1M + 1M rows sharing 500k (UNION)" BM_Union_Engine BM_Union_Sqlite ">= 3x"
    algebra_row "difference, same tables (EXCEPT)" BM_Difference_Engine BM_Difference_Sqlite ">= 3x"
    algebra_row "difference beside rows-in-one-table-only SQL" BM_Difference_Engine BM_SymmetricDifference_Sqlite ""
    algebra_row "selection kind = 'bird', 1M rows (WHERE)" BM_Selection_Engine BM_Selection_Sqlite ">= 1x"
    algebra_row "projection name, legs, 1M rows" BM_Projection_Engine BM_Projection_Sqlite ""
    algebra_row "cross product 1,000 x 1,000" BM_CrossProduct_Engine BM_CrossProduct_Sqlite ""
    echo
    echo "| Statement on the replayed table | N=100k (ms) | N=1M (ms) | N=3M (ms) |"
    echo "|---|---:|---:|---:|"
    for statement in Save Show; do
        printf '| %s | %.1f | %.1f | %.1f |\n' "${statement^^}" "$(algebra BM_$statement/$SMALL)" \
            "$(algebra BM_$statement/$LARGE)" "$(algebra BM_$statement/$HUGE)"
    done
} >results.md
cat results.md

# -------------------------------------------------------------------- plot
for n in "${SIZES[@]}"; do echo "$n ${T[stdin,$n]} ${T[open,$n]} ${T[sqlite,$n]}"; done >replay.dat
gnuplot <<EOF
set terminal pngcairo size 800,500
set output "$ROOT/bench/replay.png"
set title "Replay of CREATE TABLE + N INSERT INTO, stdout to /dev/null (median of $RUNS)"
set xlabel "N (INSERT statements)"
set ylabel "time (s)"
set logscale xy
set xrange [7000:1400000]
set key top left
set grid
plot "replay.dat" using 1:4 with linespoints lw 2 title "sqlite3 :memory: (stdin)", \
     "replay.dat" using 1:2 with linespoints lw 2 title "dbms (stdin)", \
     "replay.dat" using 1:3 with linespoints lw 2 title "dbms (OPEN)"
EOF
echo "plot: $ROOT/bench/replay.png" >&2
