// query_peer: one query as a user runs it in SQLite or DuckDB, in a process
// of its own, for the console benchmark (bench/console.sh) to time beside
// `dbms --evaluate` reading the same rows. It loads the tables named on the
// command line from CSV files, then runs the query REPEATS times, each time
// storing its result as table r (CREATE TABLE r AS ...) and writing r's rows
// to standard output, as dbms stores a query's result and displays it. With
// REPEATS 0 it loads the tables and ends: that process is the load alone,
// whose time the benchmark subtracts from a process that also queries.
//
// Usage: query_peer ENGINE THREADS REPEATS QUERY [TABLE...]
//   ENGINE   sqlite (an in-memory database) or duckdb (in memory)
//   THREADS  DuckDB's threads; 0 leaves DuckDB its default, every core
//   QUERY    the SELECT whose result r holds
//   TABLE    NAME:COLUMNS:FILE.csv, COLUMNS as in CREATE TABLE
//            ("name VARCHAR, kind VARCHAR, legs INTEGER"); the file's lines
//            hold the cells separated by commas, no header, no quoting
// Each query's wall time goes to standard error as `query_ms X`, one line a
// repetition. Exit status 0; 1 with a message on standard error when a
// statement fails or an argument is wrong.
#include <sqlite3.h>

#ifdef DBMS_BENCH_DUCKDB
#include <duckdb.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dbms {
namespace {

using Clock = std::chrono::steady_clock;

// A table to load: its name, its column list as CREATE TABLE takes it and
// the CSV file that holds its rows. Copies as a value.
struct TableFile {
    std::string name;
    std::string columns;
    std::string path;
};

// Splits NAME:COLUMNS:FILE; false when a part is missing.
bool parseTableFile(std::string_view argument, TableFile& table) {
    const size_t first = argument.find(':');
    const size_t last = argument.rfind(':');
    if (first == std::string_view::npos || first == last) return false;
    table.name = std::string(argument.substr(0, first));
    table.columns = std::string(argument.substr(first + 1, last - first - 1));
    table.path = std::string(argument.substr(last + 1));
    return !table.name.empty() && !table.columns.empty() && !table.path.empty();
}

// Standard output through one large buffer. Not copied: one instance owns
// the process's standard output while it lives.
class RowWriter {
public:
    RowWriter() : buffer(std::make_unique<char[]>(kSize)) {}
    ~RowWriter() { flush(); }
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    void put(const char* data, size_t size) {
        if (used + size > kSize) flush();
        if (size > kSize) {
            std::fwrite(data, 1, size, stdout);
            return;
        }
        std::memcpy(buffer.get() + used, data, size);
        used += size;
    }
    void put(char c) { put(&c, 1); }
    void flush() {
        if (used > 0) std::fwrite(buffer.get(), 1, used, stdout);
        used = 0;
        std::fflush(stdout);
    }

private:
    static constexpr size_t kSize = size_t{1} << 16;
    std::unique_ptr<char[]> buffer;
    size_t used = 0;
};

// Reads FILE's lines into `lines`, each without its line feed; false when
// the file cannot be read. The text stays in `text`.
bool readLines(const std::string& path, std::string& text, std::vector<std::string_view>& lines) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char chunk[1 << 16];
    for (size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
    std::fclose(file);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text.data() + at, end - at);
        at = end + 1;
    }
    return true;
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// An in-memory SQLite database. Not copied: it owns the connection.
class SqliteEngine {
public:
    SqliteEngine() { sqlite3_open(":memory:", &db); }
    ~SqliteEngine() { sqlite3_close(db); }
    SqliteEngine(const SqliteEngine&) = delete;
    SqliteEngine& operator=(const SqliteEngine&) = delete;

    bool execute(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return true;
        std::fprintf(stderr, "query_peer: sqlite: %s\n", error != nullptr ? error : "failed");
        sqlite3_free(error);
        return false;
    }

    // Inserts the file's rows in one transaction through one prepared
    // statement, the fastest way in from outside the database.
    bool load(const TableFile& table) {
        std::string text;
        std::vector<std::string_view> lines;
        if (!readLines(table.path, text, lines) || !execute("CREATE TABLE " + table.name + " (" + table.columns + ")"))
            return false;
        const size_t columns = static_cast<size_t>(std::count(table.columns.begin(), table.columns.end(), ',')) + 1;
        std::string insert = "INSERT INTO " + table.name + " VALUES (?";
        for (size_t i = 1; i < columns; ++i) insert += ",?";
        insert += ")";
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, insert.c_str(), -1, &statement, nullptr) != SQLITE_OK) return false;
        execute("BEGIN");
        bool ok = true;
        for (std::string_view line : lines) {
            size_t at = 0;
            for (int column = 1; column <= static_cast<int>(columns); ++column) {
                size_t end = line.find(',', at);
                if (end == std::string_view::npos) end = line.size();
                const std::string_view cell = line.substr(at, end - at);
                if (!cell.empty() && (cell[0] == '-' || (cell[0] >= '0' && cell[0] <= '9')))
                    sqlite3_bind_int64(statement, column, std::strtoll(std::string(cell).c_str(), nullptr, 10));
                else
                    sqlite3_bind_text(statement, column, cell.data(), static_cast<int>(cell.size()), SQLITE_STATIC);
                at = end + 1;
            }
            ok = ok && sqlite3_step(statement) == SQLITE_DONE;
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
        return execute("COMMIT") && ok;
    }

    // Stores the query's result as r and writes r's rows, cells joined by
    // '|' as the sqlite3 shell shows them.
    bool storeAndWrite(const std::string& query, RowWriter& out) {
        if (!execute("DROP TABLE IF EXISTS r") || !execute("CREATE TABLE r AS " + query)) return false;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT * FROM r", -1, &statement, nullptr) != SQLITE_OK) return false;
        const int columns = sqlite3_column_count(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int column = 0; column < columns; ++column) {
                if (column > 0) out.put('|');
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                out.put(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
            }
            out.put('\n');
        }
        sqlite3_finalize(statement);
        return true;
    }

private:
    sqlite3* db = nullptr;
};

#ifdef DBMS_BENCH_DUCKDB
// An in-memory DuckDB database on the threads asked for. Not copied: it
// owns the database and its connection.
class DuckEngine {
public:
    explicit DuckEngine(int threads) {
        duckdb_config config = nullptr;
        duckdb_create_config(&config);
        if (threads > 0) duckdb_set_config(config, "threads", std::to_string(threads).c_str());
        char* error = nullptr;
        if (duckdb_open_ext(nullptr, &db, config, &error) == DuckDBError) {
            std::fprintf(stderr, "query_peer: duckdb: %s\n", error != nullptr ? error : "cannot open");
            duckdb_free(error);
        }
        duckdb_destroy_config(&config);
        if (db != nullptr) duckdb_connect(db, &connection);
    }
    ~DuckEngine() {
        if (connection != nullptr) duckdb_disconnect(&connection);
        if (db != nullptr) duckdb_close(&db);
    }
    DuckEngine(const DuckEngine&) = delete;
    DuckEngine& operator=(const DuckEngine&) = delete;

    bool execute(const std::string& sql) {
        if (connection == nullptr) return false;
        duckdb_result result;
        const bool ok = duckdb_query(connection, sql.c_str(), &result) != DuckDBError;
        if (!ok) std::fprintf(stderr, "query_peer: duckdb: %s\n", duckdb_result_error(&result));
        duckdb_destroy_result(&result);
        return ok;
    }

    // Reads the file with DuckDB's own CSV reader into the table.
    bool load(const TableFile& table) {
        return execute("CREATE TABLE " + table.name + " (" + table.columns + ")") &&
               execute("COPY " + table.name + " FROM '" + table.path + "' (HEADER false, DELIMITER ',')");
    }

    // Stores the query's result as r and writes r's rows chunk by chunk,
    // cells joined by '|'.
    bool storeAndWrite(const std::string& query, RowWriter& out) {
        if (!execute("DROP TABLE IF EXISTS r") || !execute("CREATE TABLE r AS " + query)) return false;
        duckdb_result result;
        if (duckdb_query(connection, "SELECT * FROM r", &result) == DuckDBError) {
            std::fprintf(stderr, "query_peer: duckdb: %s\n", duckdb_result_error(&result));
            duckdb_destroy_result(&result);
            return false;
        }
        std::vector<duckdb_type> types;
        for (idx_t column = 0; column < duckdb_column_count(&result); ++column)
            types.push_back(duckdb_column_type(&result, column));
        for (duckdb_data_chunk chunk = duckdb_fetch_chunk(result); chunk != nullptr;
             chunk = duckdb_fetch_chunk(result)) {
            writeChunk(chunk, types, out);
            duckdb_destroy_data_chunk(&chunk);
        }
        duckdb_destroy_result(&result);
        return true;
    }

private:
    // Writes one cell of a VARCHAR or INTEGER vector; other types do not
    // occur in the benchmark's tables.
    static void writeCell(void* data, duckdb_type type, idx_t row, RowWriter& out) {
        if (type == DUCKDB_TYPE_VARCHAR) {
            auto* cell = static_cast<duckdb_string_t*>(data) + row;
            out.put(duckdb_string_t_data(cell), duckdb_string_t_length(*cell));
        } else if (type == DUCKDB_TYPE_INTEGER) {
            char digits[16];
            const int length = std::snprintf(digits, sizeof digits, "%d", static_cast<int32_t*>(data)[row]);
            out.put(digits, static_cast<size_t>(length));
        } else if (type == DUCKDB_TYPE_BIGINT) {
            char digits[24];
            const int length =
                std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(static_cast<int64_t*>(data)[row]));
            out.put(digits, static_cast<size_t>(length));
        }
    }

    static void writeChunk(duckdb_data_chunk chunk, const std::vector<duckdb_type>& types, RowWriter& out) {
        const idx_t rows = duckdb_data_chunk_get_size(chunk);
        std::vector<void*> data;
        std::vector<uint64_t*> validity;
        for (idx_t column = 0; column < types.size(); ++column) {
            duckdb_vector vector = duckdb_data_chunk_get_vector(chunk, column);
            data.push_back(duckdb_vector_get_data(vector));
            validity.push_back(duckdb_vector_get_validity(vector));
        }
        for (idx_t row = 0; row < rows; ++row) {
            for (idx_t column = 0; column < types.size(); ++column) {
                if (column > 0) out.put('|');
                if (validity[column] == nullptr || duckdb_validity_row_is_valid(validity[column], row))
                    writeCell(data[column], types[column], row, out);
            }
            out.put('\n');
        }
    }

    duckdb_database db = nullptr;
    duckdb_connection connection = nullptr;
};
#endif

int fail(const char* message) {
    std::fprintf(stderr, "query_peer: %s\n", message);
    return 1;
}

// Loads the tables, then runs the query `repeats` times, timing each.
template <typename Engine>
int loadAndQuery(Engine& engine, const std::vector<TableFile>& tables, const std::string& query, int repeats) {
    for (const TableFile& table : tables) {
        if (!engine.load(table)) return fail(("cannot load " + table.path).c_str());
    }
    RowWriter out;
    for (int i = 0; i < repeats; ++i) {
        const Clock::time_point start = Clock::now();
        if (!engine.storeAndWrite(query, out)) return fail("the query failed");
        out.flush();
        std::fprintf(stderr, "query_ms %.3f\n", millisecondsSince(start));
    }
    return 0;
}

int run(int argc, char** argv) {
    if (argc < 5) return fail("usage: query_peer sqlite|duckdb THREADS REPEATS QUERY [NAME:COLUMNS:FILE...]");
    const std::string engine = argv[1];
    const int threads = std::atoi(argv[2]);
    const int repeats = std::atoi(argv[3]);
    const std::string query = argv[4];
    std::vector<TableFile> tables(static_cast<size_t>(argc - 5));
    for (int i = 5; i < argc; ++i) {
        if (!parseTableFile(argv[i], tables[static_cast<size_t>(i - 5)])) return fail("a table is NAME:COLUMNS:FILE");
    }
    if (engine == "sqlite") {
        SqliteEngine sqlite;
        return loadAndQuery(sqlite, tables, query, repeats);
    }
#ifdef DBMS_BENCH_DUCKDB
    if (engine == "duckdb") {
        DuckEngine duck(threads);
        return loadAndQuery(duck, tables, query, repeats);
    }
#endif
    (void)threads;
    return fail("the engine is sqlite or duckdb (duckdb when built with its library)");
}

}  // namespace
}  // namespace dbms

int main(int argc, char** argv) { return dbms::run(argc, argv); }
