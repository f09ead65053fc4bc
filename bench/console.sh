#!/usr/bin/env bash
# One query as a user runs it: the console benchmark. Each figure is whole
# processes started fresh:
#   - dbms: `dbms --evaluate --quiet` reading a script that loads the tables
#     (OPEN of their statement files) and runs one query `R <- EXPRESSION ;`,
#     which stores R and displays it: on its default threads (the cores
#     available) and, at the first size, with `--threads 1`, which the
#     one-thread figure holds against the peers on one thread;
#   - SQLite (:memory:) and DuckDB on one thread and on all threads:
#     query_peer (bench/QueryPeer.cpp) loading the same rows from CSV and
#     storing the query's result as a table r whose rows it writes out.
# Output goes to /dev/null. The same program loading the tables alone is
# timed the same way, and its median is subtracted: cold = median(load +
# query) - median(load), the query's first run in a fresh process. Warm is
# the median of the second and later runs of the query in one process
# (dbms's --timer, query_peer's own clock). Engines take turns within each
# round; figures are medians over the rounds.
#
# Two workloads of the same rows (bench/workload.py): "ordered", where the
# rows the second table shares with the first come in the first's order,
# and "shuffled", where they come in a random, seeded order. Operations:
# union, difference, intersection, natural join on the name key, distinct
# of the union's input with its repeats. dbms runs at every size of ROWS,
# the peers at the first; at every size dbms also runs SAVE and SHOW of T.
# User and system time of every process are kept beside the wall time.
#
# Writes into RESULTS: console.md (the goals and tables), console.csv (every
# process: size, order, operation, engine, kind, round, wall, user, system
# seconds), console-own.csv (every cold run by the engine's own clock, ms),
# console-warm.csv (every warm run, ms) and profile-shuffled.txt
# (callgrind of the shuffled union and difference; PROFILE=0 leaves it out).
#
# Usage: bench/console.sh     (bench/run.sh runs it; QUICK=1 for a quick pass)
#   ROWS="..."  table sizes (default 1000000 10000000; quick 100000 1000000)
#   RUNS=n      rounds (default 5; quick 2)
#   WARM=n      runs of the query in each warm process (default 3)
#   RESULTS=dir where the results go (default bench/results)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
if [ "${QUICK:-0}" = 1 ]; then
    RESULTS=${RESULTS:-$ROOT/bench/work/quick}
    ROWS=${ROWS:-100000 1000000}
    RUNS=${RUNS:-2}
else
    RESULTS=${RESULTS:-$ROOT/bench/results}
    ROWS=${ROWS:-1000000 10000000}
    RUNS=${RUNS:-5}
fi
WARM=${WARM:-3}
read -r -a ROW_LIST <<<"$ROWS"
DBMS=$BUILD/dbms
PEER=$BUILD/bench/query_peer
[ -x "$DBMS" ] && [ -x "$PEER" ] || cmake --build "$BUILD" -j"${JOBS:-6}" --target dbms query_peer >/dev/null
ENGINES=(dbms dbms1 sqlite duckdb1 duckdbN)
if ! "$PEER" duckdb 1 0 'SELECT 1' >/dev/null 2>&1; then
    ENGINES=(dbms dbms1 sqlite)
    echo "console: query_peer has no DuckDB; SQLite is the only peer" >&2
fi
declare -A ENGINE_LABEL=([dbms]="dbms" [dbms1]="dbms, 1 thread" [sqlite]="SQLite" [duckdb1]="DuckDB, 1 thread" [duckdbN]="DuckDB, all threads")

# The command line of a dbms engine: on its default threads, or on one.
is_dbms() { [ "$1" = dbms ] || [ "$1" = dbms1 ]; }
dbms_command() {
    DBMS_ARGS=("$DBMS" --evaluate --quiet)
    [ "$1" = dbms ] || DBMS_ARGS+=(--threads 1)
}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/dbms-console.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$RESULTS"
cd "$WORK"
LOAD_AVERAGE_START=$(cut -d' ' -f1-3 /proc/loadavg)

# ------------------------------------------------------------ workloads
ORDERS=(ordered shuffled)
OPERATIONS=(union difference intersection join distinct)
declare -A QUERY SQL TABLES LABEL
QUERY[union]='R <- T + U ;'
SQL[union]='SELECT * FROM t UNION SELECT * FROM u'
TABLES[union]='T U'
LABEL[union]='union T + U (UNION)'
QUERY[difference]='R <- T - U ;'
SQL[difference]='SELECT * FROM t EXCEPT SELECT * FROM u'
TABLES[difference]='T U'
LABEL[difference]='difference T - U (EXCEPT)'
QUERY[intersection]='R <- T & U ;'
SQL[intersection]='SELECT * FROM t INTERSECT SELECT * FROM u'
TABLES[intersection]='T U'
LABEL[intersection]='intersection T & U (INTERSECT)'
QUERY[join]='R <- T join W ;'
SQL[join]='SELECT * FROM t NATURAL JOIN w'
TABLES[join]='T W'
LABEL[join]='natural join T join W on name (NATURAL JOIN)'
QUERY[distinct]='R <- distinct D ;'
SQL[distinct]='SELECT DISTINCT * FROM d'
TABLES[distinct]='D'
LABEL[distinct]='distinct D, T and U in one table (SELECT DISTINCT)'
declare -A PEER_COLUMNS=([T]="name VARCHAR, kind VARCHAR, legs INTEGER" [U]="name VARCHAR, kind VARCHAR, legs INTEGER"
    [D]="name VARCHAR, kind VARCHAR, legs INTEGER" [W]="name VARCHAR, owner INTEGER")
LOAD_SETS=("T U" "T W" "D" "T")
key() { echo "${1// /}"; }  # a load set's name in file names: "T U" -> TU

P=${ROW_LIST[0]}
for n in "${ROW_LIST[@]}"; do
    echo "console: generating $n rows" >&2
    csv=""
    [ "$n" != "$P" ] || csv=--csv
    python3 "$ROOT/bench/workload.py" "$n" "$n" $csv
    for order in "${ORDERS[@]}"; do
        dir=$n/$order
        for set in "${LOAD_SETS[@]}"; do
            for table in $set; do echo "OPEN $table ;"; done >"$dir/load_$(key "$set").txt"
        done
        for op in "${OPERATIONS[@]}"; do
            { cat "$dir/load_$(key "${TABLES[$op]}").txt"; echo "${QUERY[$op]}"; } >"$dir/cold_$op.txt"
            { cat "$dir/load_$(key "${TABLES[$op]}").txt"; for ((i = 0; i < WARM; i++)); do echo "${QUERY[$op]}"; done; } >"$dir/warm_$op.txt"
        done
        { cat "$dir/load_T.txt"; echo "SAVE bench ;"; } >"$dir/cold_save.txt"
        { cat "$dir/load_T.txt"; echo "SHOW T ;"; } >"$dir/cold_show.txt"
    done
done

# peer_tables DIR SET: query_peer's table arguments for a load set.
peer_tables() {
    local table
    for table in $2; do
        printf '%s\n' "${table,,}:${PEER_COLUMNS[$table]}:$PWD/$1/$table.csv"
    done
}
# peer_command ENGINE DIR REPEATS QUERY SET: sets PEER_ARGS to the command
# line of a peer (sqlite, duckdb1 or duckdbN) for a query on a load set.
peer_command() {
    local threads=1
    [ "$1" != duckdbN ] || threads=0
    local name=${1%1}
    name=${name%N}
    local -a args
    mapfile -t args < <(peer_tables "$2" "$5")
    PEER_ARGS=("$PEER" "$name" "$threads" "$3" "$4" "${args[@]}")
}

# ---------------------------------------------------------- same rows
# dbms shows a table column by column; as rows joined by "|" and sorted it
# must equal the peer's rows sorted.
dbms_rows() {
    awk -f "$ROOT/bench/dbms-rows.awk"
}
CHECK_NOTE=""
declare -A ROWS_OUT
check_engine=${ENGINES[-1]}
for order in "${ORDERS[@]}"; do
    dir=$P/$order
    for op in "${OPERATIONS[@]}"; do
        (cd "$dir" && "$DBMS" --evaluate --quiet <"cold_$op.txt") | dbms_rows | LC_ALL=C sort >dbms.rows
        peer_command "$check_engine" "$dir" 1 "${SQL[$op]}" "${TABLES[$op]}"
        "${PEER_ARGS[@]}" 2>/dev/null | LC_ALL=C sort >peer.rows
        if ! cmp -s dbms.rows peer.rows; then
            CHECK_NOTE="$CHECK_NOTE **dbms and ${ENGINE_LABEL[$check_engine]} give different rows for $op ($order).**"
            echo "console: dbms and $check_engine give different rows for $op ($order)" >&2
        fi
        ROWS_OUT[$order,$op]=$(wc -l <dbms.rows)
    done
done
rm -f dbms.rows peer.rows
[ -n "$CHECK_NOTE" ] || CHECK_NOTE="dbms and ${ENGINE_LABEL[$check_engine]} give the same rows for every query of both workloads at $P rows."
echo "console: $CHECK_NOTE" >&2

# -------------------------------------------------------------- timing
CSV=$RESULTS/console.csv
echo "rows,order,operation,engine,kind,round,wall_s,user_s,system_s" >"$CSV"
# timed ROWS ORDER OPERATION ENGINE KIND ROUND DIR INPUT COMMAND...: one
# process, in DIR, reading INPUT, output to /dev/null; appends its line to
# the CSV. Bash's `time` gives the wall, user and system times of the
# process to the millisecond.
timed() {
    local rows=$1 order=$2 op=$3 engine=$4 kind=$5 round=$6 dir=$7 input=$8
    shift 8
    local TIMEFORMAT='%3R %3U %3S' wall user system
    { time (cd "$dir" && "$@" <"$input" >/dev/null 2>"$WORK/stderr.tmp"); } 2>"$WORK/usage.tmp" ||
        echo "console: $engine $op ($order, $rows) failed: $(tail -n 2 "$WORK/stderr.tmp")" >&2
    read -r wall user system <"$WORK/usage.tmp"
    printf '%s,%s,%s,%s,%s,%s,%s,%s,%s\n' "$rows" "$order" "$op" "$engine" "$kind" "$round" "$wall" "$user" "$system" >>"$CSV"
}
# The cold runs' own clocks, one per line: ROWS,ORDER,OPERATION,ENGINE,
# ROUND,ms: the wall time the process itself took for the query (dbms's
# --timer for its last statement, query_peer's query_ms), kernel time
# included, without the load's time to subtract.
OWN_CSV=$RESULTS/console-own.csv
echo "rows,order,operation,engine,round,ms" >"$OWN_CSV"
# own_clock ROWS ORDER OPERATION ENGINE ROUND: the query's own time from the
# standard error of the cold run just timed.
own_clock() {
    local ms
    ms=$(awk '/^Time: wall / { v = $3 } /^query_ms / { v = $2 } END { print v }' "$WORK/stderr.tmp")
    [ -z "$ms" ] || printf '%s,%s,%s,%s,%s,%s\n' "$1" "$2" "$3" "$4" "$5" "$ms" >>"$OWN_CSV"
}
# The warm runs' times, one per line: ROWS,ORDER,OPERATION,ENGINE,ROUND,ms.
WARM_CSV=$RESULTS/console-warm.csv
echo "rows,order,operation,engine,round,ms" >"$WARM_CSV"
# warm ENGINE ORDER OPERATION ROUND: one process running the query WARM
# times; its second and later runs go to the warm CSV.
warm() {
    local engine=$1 order=$2 op=$3 round=$4 dir=$P/$2 loads
    if is_dbms "$engine"; then
        loads=$(wc -l <"$dir/load_$(key "${TABLES[$op]}").txt")
        dbms_command "$engine"
        (cd "$dir" && "${DBMS_ARGS[@]}" --timer "warm_$op.txt" 2>&1 >/dev/null) |
            awk -v skip="$((loads + 1))" '/^Time: wall / { if (++n > skip) print $3 }' >warm.tmp
    else
        peer_command "$engine" "$dir" "$WARM" "${SQL[$op]}" "${TABLES[$op]}"
        "${PEER_ARGS[@]}" 2>&1 >/dev/null | awk '/^query_ms / { if (++n > 1) print $2 }' >warm.tmp
    fi
    awk -v prefix="$P,$order,$op,$engine,$round" '{ print prefix "," $1 }' warm.tmp >>"$WARM_CSV"
}

for ((round = 1; round <= RUNS; round++)); do
    echo "console: round $round of $RUNS (load average $(cut -d' ' -f1-3 /proc/loadavg))" >&2
    for n in "${ROW_LIST[@]}"; do
        engines=(dbms)
        [ "$n" != "$P" ] || engines=("${ENGINES[@]}")
        for order in "${ORDERS[@]}"; do
            dir=$n/$order
            for set in "${LOAD_SETS[@]}"; do
                for engine in "${engines[@]}"; do
                    if is_dbms "$engine"; then
                        dbms_command "$engine"
                        timed "$n" "$order" "load_$(key "$set")" "$engine" load "$round" "$dir" "load_$(key "$set").txt" "${DBMS_ARGS[@]}"
                    elif [ "$set" != T ]; then
                        peer_command "$engine" "$dir" 0 - "$set"
                        timed "$n" "$order" "load_$(key "$set")" "$engine" load "$round" "$dir" /dev/null "${PEER_ARGS[@]}"
                    fi
                done
            done
            for op in "${OPERATIONS[@]}"; do
                for engine in "${engines[@]}"; do
                    if is_dbms "$engine"; then
                        dbms_command "$engine"
                        timed "$n" "$order" "$op" "$engine" cold "$round" "$dir" "cold_$op.txt" "${DBMS_ARGS[@]}" --timer
                    else
                        peer_command "$engine" "$dir" 1 "${SQL[$op]}" "${TABLES[$op]}"
                        timed "$n" "$order" "$op" "$engine" cold "$round" "$dir" /dev/null "${PEER_ARGS[@]}"
                    fi
                    own_clock "$n" "$order" "$op" "$engine" "$round"
                    [ "$n" != "$P" ] || warm "$engine" "$order" "$op" "$round"
                done
            done
            # SAVE and SHOW do not depend on the order of U's rows: the
            # ordered workload's T is timed.
            if [ "$order" = ordered ]; then
                for op in save show; do
                    timed "$n" "$order" "$op" dbms cold "$round" "$dir" "cold_$op.txt" "$DBMS" --evaluate --quiet --timer
                    own_clock "$n" "$order" "$op" dbms "$round"
                done
            fi
        done
    done
done
LOAD_AVERAGE_END=$(cut -d' ' -f1-3 /proc/loadavg)
rm -f "$WORK"/*/*/bench.txt

# ------------------------------------------------------------- figures
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# field ROWS ORDER OPERATION ENGINE KIND COLUMN: the median of a column of
# the CSV (7 wall, 8 user, 9 system) over the rounds.
field() {
    awk -F, -v r="$1" -v o="$2" -v op="$3" -v e="$4" -v k="$5" -v c="$6" \
        '$1 == r && $2 == o && $3 == op && $4 == e && $5 == k { print $c }' "$CSV" | median
}
# query_time ROWS ORDER OPERATION ENGINE [COLUMN]: the query's cold time in
# ms, the load's median subtracted.
query_time() {
    local load set
    case $3 in
    save | show) set=T ;;
    *) set=$(key "${TABLES[$3]}") ;;
    esac
    local column=${5:-7}
    load=$(field "$1" "$2" "load_$set" "$4" load "$column")
    awk -v q="$(field "$1" "$2" "$3" "$4" cold "$column")" -v l="$load" \
        'BEGIN { if (q == "" || l == "") print ""; else printf "%.1f", (q - l) * 1000 }'
}
warm_time() {
    awk -F, -v o="$1" -v op="$2" -v e="$3" '$2 == o && $3 == op && $4 == e { print $6 }' "$WARM_CSV" | median |
        awk '{ printf "%.1f", $1 }'
}
# own_time ROWS ORDER OPERATION ENGINE: the median of the cold runs' own
# clocks, ms.
own_time() {
    awk -F, -v r="$1" -v o="$2" -v op="$3" -v e="$4" '$1 == r && $2 == o && $3 == op && $4 == e { print $6 }' "$OWN_CSV" |
        median | awk '{ printf "%.1f", $1 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b + 0 <= 0) print "n/a"; else printf "%.2f", a / b }'; }
met() { awk -v v="$1" -v op="$2" -v l="$3" 'BEGIN {
    if (v == "n/a" || v == "") { print "n/a"; exit }
    ok = (op == "<=") ? (v + 0 <= l + 0) : (v + 0 >= l + 0)
    print ok ? "met" : "**not met**" }'; }
short() { awk -v n="$1" 'BEGIN { if (n >= 1e6 && n % 1e6 == 0) printf "%dM", n / 1e6; else if (n >= 1e3 && n % 1e3 == 0) printf "%dk", n / 1e3; else print n }'; }
# goal LABEL OP LIMIT COLD WARM DETAIL: a row goal -> cold measured, warm beside.
# measured ORDER OPERATION: whether the operation was timed on that workload
# (SAVE and SHOW on the ordered one only).
measured() { [ "$1" = ordered ] || { [ "$2" != save ] && [ "$2" != show ]; }; }
goal() { printf '| %s | %s %s | %s | %s | %s | %s | %s |\n' "$1" "$2" "$3" "$4" "$(met "$4" "$2" "$3")" "$5" "$6" "$7"; }
# against LABEL LIMIT ORDER OPERATION ENGINE PEER: the goal row of the
# peer's time / the dbms engine's at the first size, cold, warm and by the
# own clocks, the goal being at least LIMIT.
against() {
    local order=$3 op=$4 e ew eo p pw po
    e=$(query_time "$P" "$order" "$op" "$5") ew=$(warm_time "$order" "$op" "$5") eo=$(own_time "$P" "$order" "$op" "$5")
    p=$(query_time "$P" "$order" "$op" "$6") pw=$(warm_time "$order" "$op" "$6") po=$(own_time "$P" "$order" "$op" "$6")
    goal "$1" ">=" "$2" "$(ratio "$p" "$e")" "$(ratio "$pw" "$ew")" "$p / $e" "$(ratio "$po" "$eo")"
}

{
    echo "Machine: nproc = $(nproc); $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'); load average $LOAD_AVERAGE_START at the start, $LOAD_AVERAGE_END at the end of the console benchmark."
    echo "Whole processes, medians of $RUNS rounds; cold = the query's first run in a fresh process, median(load + query) - median(load), and beside it by the engines' own clocks (dbms's --timer, query_peer's query_ms) in those processes; warm = median of runs 2 to $WARM of the query in one process. $CHECK_NOTE"
    echo
    echo "**Figure 1, one thread: each operation at $(short "$P") rows, peer's time / dbms's on one thread (\`--threads 1\`; cold; warm beside).**"
    echo
    echo "| Figure | Goal | Cold | Met | Warm | Cold times (ms) | Cold, own clocks |"
    echo "|---|---|---:|---|---:|---|---:|"
    for order in "${ORDERS[@]}"; do
        for op in "${OPERATIONS[@]}"; do
            for peer in duckdb1 sqlite; do
                [[ " ${ENGINES[*]} " == *" $peer "* ]] || continue
                limit=1.5
                [ "$peer" = sqlite ] && limit=5
                against "$op, $order: ${ENGINE_LABEL[$peer]} / dbms, 1 thread" "$limit" "$order" "$op" dbms1 "$peer"
            done
        done
    done
    if [[ " ${ENGINES[*]} " == *" duckdbN "* ]]; then
        echo
        echo "**Figure 2, all cores ($(nproc)): DuckDB on all threads' time / dbms's at $(short "$P") rows (cold; warm beside).**"
        echo
        echo "| Figure | Goal | Cold | Met | Warm | Cold times (ms) | Cold, own clocks |"
        echo "|---|---|---:|---|---:|---|---:|"
        for order in "${ORDERS[@]}"; do
            for op in "${OPERATIONS[@]}"; do
                against "$op, $order: DuckDB all threads / dbms" 1 "$order" "$op" dbms duckdbN
            done
        done
    fi
    if ((${#ROW_LIST[@]} >= 2)); then
        a=${ROW_LIST[0]} b=${ROW_LIST[-1]}
        limit=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", 1.1 * b / a }')
        echo
        echo "**Figure 3, linear end to end: dbms's time($(short "$b")) / time($(short "$a")) through the console, the query's own wall clock in a fresh process (kernel time included; the times, ms, beside); whole processes with the load subtracted beside it (wall, user, system), which at $(short "$b") is a difference of two processes of seconds and so within their noise.**"
        echo
        echo "| Figure | Goal | Own clock | Met | Own clock times (ms) | Wall | User | System | Wall times (ms) |"
        echo "|---|---|---:|---|---|---:|---:|---:|---|"
        for order in "${ORDERS[@]}"; do
            for op in "${OPERATIONS[@]}" save show; do
                measured "$order" "$op" || continue
                wa=$(query_time "$a" "$order" "$op" dbms) wb=$(query_time "$b" "$order" "$op" dbms)
                ua=$(query_time "$a" "$order" "$op" dbms 8) ub=$(query_time "$b" "$order" "$op" dbms 8)
                sa=$(query_time "$a" "$order" "$op" dbms 9) sb=$(query_time "$b" "$order" "$op" dbms 9)
                label="$op, $order"
                [ "$op" != save ] && [ "$op" != show ] || label="${op^^} of T"
                oa=$(own_time "$a" "$order" "$op" dbms) ob=$(own_time "$b" "$order" "$op" dbms)
                printf '| %s | <= %s | %s | %s | %s / %s | %s | %s | %s | %s / %s |\n' "$label" "$limit" "$(ratio "$ob" "$oa")" \
                    "$(met "$(ratio "$ob" "$oa")" "<=" "$limit")" "$ob" "$oa" "$(ratio "$wb" "$wa")" "$(ratio "$ub" "$ua")" \
                    "$(ratio "$sb" "$sa")" "$wb" "$wa"
            done
        done
        for set in "${LOAD_SETS[@]}"; do
            k=$(key "$set")
            wa=$(field "$a" shuffled "load_$k" dbms load 7) wb=$(field "$b" shuffled "load_$k" dbms load 7)
            ua=$(field "$a" shuffled "load_$k" dbms load 8) ub=$(field "$b" shuffled "load_$k" dbms load 8)
            sa=$(field "$a" shuffled "load_$k" dbms load 9) sb=$(field "$b" shuffled "load_$k" dbms load 9)
            printf '| replay by OPEN of %s (the load, shuffled; the whole process) | <= %s | %s | %s | %.0f / %.0f | %s | %s | %s | |\n' \
                "$set" "$limit" "$(ratio "$wb" "$wa")" "$(met "$(ratio "$wb" "$wa")" "<=" "$limit")" \
                "$(awk -v v="$wb" 'BEGIN { print v * 1000 }')" "$(awk -v v="$wa" 'BEGIN { print v * 1000 }')" \
                "$(ratio "$wb" "$wa")" "$(ratio "$ub" "$ua")" "$(ratio "$sb" "$sa")"
        done
    fi
    echo
    echo "**Every engine's times at $(short "$P") rows (ms): cold (the load subtracted), warm, and the load alone.**"
    echo
    printf '| Query | result rows |'
    for engine in "${ENGINES[@]}"; do printf ' %s cold | %s warm |' "${ENGINE_LABEL[$engine]}" "${ENGINE_LABEL[$engine]}"; done
    echo
    printf '|---|---:|'
    for _ in "${ENGINES[@]}"; do printf -- '---:|---:|'; done
    echo
    for order in "${ORDERS[@]}"; do
        for op in "${OPERATIONS[@]}"; do
            printf '| %s, %s | %s |' "${LABEL[$op]}" "$order" "${ROWS_OUT[$order,$op]}"
            for engine in "${ENGINES[@]}"; do
                printf ' %s | %s |' "$(query_time "$P" "$order" "$op" "$engine")" "$(warm_time "$order" "$op" "$engine")"
            done
            echo
        done
        for set in "T U" "T W" "D"; do
            printf '| load of %s alone, %s | |' "$set" "$order"
            for engine in "${ENGINES[@]}"; do
                printf ' %s | |' "$(awk -v v="$(field "$P" "$order" "load_$(key "$set")" "$engine" load 7)" 'BEGIN { if (v != "") printf "%.0f", v * 1000 }')"
            done
            echo
        done
    done
    echo
    echo "**dbms by size, cold through the console (ms; user and system CPU beside, load subtracted).**"
    echo
    printf '| Query |'
    for n in "${ROW_LIST[@]}"; do printf ' %s wall | %s user | %s system |' "$(short "$n")" "$(short "$n")" "$(short "$n")"; done
    echo
    printf '|---|'
    for _ in "${ROW_LIST[@]}"; do printf -- '---:|---:|---:|'; done
    echo
    for order in "${ORDERS[@]}"; do
        for op in "${OPERATIONS[@]}" save show; do
            measured "$order" "$op" || continue
            printf '| %s, %s |' "$op" "$order"
            for n in "${ROW_LIST[@]}"; do
                printf ' %s | %s | %s |' "$(query_time "$n" "$order" "$op" dbms)" "$(query_time "$n" "$order" "$op" dbms 8)" "$(query_time "$n" "$order" "$op" dbms 9)"
            done
            echo
        done
    done
} >"$RESULTS/console.md"
cat "$RESULTS/console.md"

# ------------------------------------------------------------- profile
# callgrind of dbms's shuffled union and difference at the first size, the
# query alone (the load runs uncounted), with the cache simulated: a 48 KiB
# first-level data cache and a 32 MiB last level, as on this processor.
if [ "${PROFILE:-1}" = 1 ] && command -v valgrind >/dev/null; then
    for op in union difference; do
        echo "console: callgrind of the shuffled $op at $(short "$P") rows" >&2
        (cd "$P/shuffled" && valgrind --tool=callgrind --cache-sim=yes --D1=49152,12,64 --LL=33554432,16,64 \
            --toggle-collect='dbms::evaluateQuery*' --callgrind-out-file="$WORK/callgrind.$op" \
            "$DBMS" --evaluate --quiet <"cold_$op.txt" >/dev/null 2>"$WORK/callgrind.$op.log") || true
    done
    {
        echo "callgrind of dbms --evaluate running one query on the shuffled workload at $(short "$P") rows,"
        echo "the query alone (dbms::evaluateQuery and what it calls: evaluation, display, storing), the load uncounted."
        echo "Simulated caches: D1 48 KiB 12-way, LL 32 MiB 16-way, 64-byte lines. $(date -u +%Y-%m-%d)."
        echo "Ir instructions, Dr/Dw data reads/writes, D1mr/D1mw first-level misses, DLmr/DLmw last-level misses."
        for op in union difference; do
            [ -f "$WORK/callgrind.$op" ] || continue
            echo
            echo "== ${QUERY[$op]}"
            callgrind_annotate --inclusive=no --threshold=99 "$WORK/callgrind.$op" 2>/dev/null |
                awk '/PROGRAM TOTALS/ { print "totals: " $0 } /file:function/ { seen = 1; next } seen && /^ *[0-9,]+ / && shown < 15 { print; ++shown }'
        done
    } >"$RESULTS/profile-shuffled.txt"
fi
