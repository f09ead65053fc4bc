#!/usr/bin/env python3
"""The tables of the console benchmark (bench/console.sh), in two orders.

Row i is ("animal" + i in eight digits, one of eight kinds, i mod 9), so a
row is as long at 10M rows as at 1M. For N rows:

  T  rows 0 .. N-1, in order
  U  rows N/2 .. 3N/2-1: U shares N/2 rows with T
  W  (name, owner) for the names of rows N/2 .. 3N/2-1: T join W pairs the
     N/2 shared names, one partner each
  D  the rows of T followed by those of U: distinct D keeps 3N/2 of 2N

In the "ordered" workload U, W and D hold their rows in that order, so the
rows U shares with T come in T's order. In the "shuffled" workload U, W and
D hold the same rows in a random order, drawn from a seeded generator so
that every run shuffles alike.

Writes into DIR/ORDER/ for each table X: X.txt, the dbms statements that
build it (CREATE TABLE, then one INSERT INTO a row), and with --csv also
X.csv, its rows as comma-separated cells for the peers.

Usage: workload.py N DIR [--csv] [--seed S]
"""
import os
import random
import sys

KINDS = ("cat", "dog", "bird", "fish", "ant", "spider", "snake", "horse")
COLUMNS = {
    "T": "name VARCHAR(20) , kind VARCHAR(8) , legs INTEGER",
    "U": "name VARCHAR(20) , kind VARCHAR(8) , legs INTEGER",
    "D": "name VARCHAR(20) , kind VARCHAR(8) , legs INTEGER",
    "W": "name VARCHAR(20) , owner INTEGER",
}


def write_table(directory, table, rows, csv):
    with open(os.path.join(directory, table + ".txt"), "w") as script:
        script.write("CREATE TABLE %s ( %s ) ;\n" % (table, COLUMNS[table]))
        if table == "W":
            insert = 'INSERT INTO W VALUES FROM ( "animal%08d" , %d ) ;\n'
            script.writelines(insert % (i, i * 7 % 1000) for i in rows)
        else:
            insert = 'INSERT INTO %s VALUES FROM ( "animal%%08d" , "%%s" , %%d ) ;\n' % table
            script.writelines(insert % (i, KINDS[i % 8], i % 9) for i in rows)
    if csv:
        with open(os.path.join(directory, table + ".csv"), "w") as out:
            if table == "W":
                out.writelines("animal%08d,%d\n" % (i, i * 7 % 1000) for i in rows)
            else:
                out.writelines("animal%08d,%s,%d\n" % (i, KINDS[i % 8], i % 9) for i in rows)


def main(argv):
    n, directory = int(argv[1]), argv[2]
    csv = "--csv" in argv
    seed = int(argv[argv.index("--seed") + 1]) if "--seed" in argv else 25
    half = n // 2
    shuffler = random.Random(seed)
    for order in ("ordered", "shuffled"):
        where = os.path.join(directory, order)
        os.makedirs(where, exist_ok=True)
        u = list(range(half, half + n))
        w = list(range(half, half + n))
        d = list(range(n)) + list(range(half, half + n))
        if order == "shuffled":
            shuffler.shuffle(u)
            shuffler.shuffle(w)
            shuffler.shuffle(d)
        write_table(where, "T", range(n), csv)
        write_table(where, "U", u, csv)
        write_table(where, "W", w, csv)
        write_table(where, "D", d, csv)


if __name__ == "__main__":
    main(sys.argv)
