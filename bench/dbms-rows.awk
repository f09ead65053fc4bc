# dbms-rows.awk: the rows of the tables dbms displays column by column
# (a name and a type between dashed lines, then the cells, then a dashed
# line), one line a row, its cells joined by "|" in column order, for
# comparing with a peer's rows.
/^-------------$/ { if (!incolumn) { incolumn = 1; header = 3; col++; row = 0 } else incolumn = 0; next }
incolumn && header > 0 { header--; next }
incolumn { cell[col, ++row] = $0; if (row > rows) rows = row }
END { for (r = 1; r <= rows; r++) { line = cell[1, r]; for (c = 2; c <= col; c++) line = line "|" cell[c, r]; print line } }
