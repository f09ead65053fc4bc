// QueryBenchmark: the cost of evaluating a query beside the engine's own
// operation on the same catalogue tables. The engine's operations take their
// tables by value, so their times include copying the inputs out of the
// catalogue, as a caller holding catalogue tables must; a query reads them
// in place and also stores its result. Output goes to a stream that drops it.
#include <benchmark/benchmark.h>
#include <dbms/DBEngine.h>
#include <dbms/Parser.h>
#include <dbms/Query.h>

#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

using namespace dbms;

constexpr int64_t kRows = 1'000'000;
const char* const kKinds[] = {"cat", "dog", "bird", "fish", "ant", "spider", "snake", "horse"};

// Rows first .. first + count - 1: a distinct name, one of eight kinds, legs 0 .. 8.
Relation makeTable(const std::string& name, int64_t first, int64_t count) {
    std::vector<Attribute> columns = {Attribute("name", "VARCHAR", false, 20), Attribute("kind", "VARCHAR", false, 8),
                                      Attribute("legs", "INTEGER", false)};
    for (int64_t i = first; i < first + count; ++i) {
        columns[0].addCell("animal" + std::to_string(i));
        columns[1].addCell(kKinds[i % 8]);
        columns[2].addCell(std::to_string(i % 9));
    }
    return Relation(name, std::move(columns));
}

class DropAll : public std::streambuf {
protected:
    int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
    std::streamsize xsputn(const char* /*text*/, std::streamsize count) override { return count; }
};

// T and U of kRows rows sharing half of them, and a table R for results,
// made once: the catalogue's tables stay where they are for every run.
DBEngine& engine() {
    static DropAll drop;
    static std::ostream out(&drop);
    static DBEngine* const shared = [] {
        auto* made = new DBEngine(out);
        made->createTable(makeTable("T", 0, kRows));
        made->createTable(makeTable("U", kRows / 2, kRows));
        made->createTable(Relation("R"));
        return made;
    }();
    return *shared;
}

void runQuery(benchmark::State& state, const std::string& line) {
    DBEngine& db = engine();
    const TokenList words = tokenize(line);
    for (auto _ : state) benchmark::DoNotOptimize(evaluateQuery(words, db, db.out()));
}

void BM_Select_Query(benchmark::State& state) { runQuery(state, "R <- select ( kind = \"bird\" ) T ;"); }
void BM_Select_Engine(benchmark::State& state) {
    DBEngine& db = engine();
    for (auto _ : state) benchmark::DoNotOptimize(db.selection("kind", "bird", *db.findTable("T")));
}
void BM_SelectComparison_Query(benchmark::State& state) { runQuery(state, "R <- select ( legs > 4 ) T ;"); }
void BM_Union_Query(benchmark::State& state) { runQuery(state, "R <- T + U ;"); }
void BM_Union_Engine(benchmark::State& state) {
    DBEngine& db = engine();
    for (auto _ : state) benchmark::DoNotOptimize(db.setUnion(*db.findTable("T"), *db.findTable("U")));
}
void BM_Difference_Query(benchmark::State& state) { runQuery(state, "R <- T - U ;"); }
void BM_Difference_Engine(benchmark::State& state) {
    DBEngine& db = engine();
    for (auto _ : state) benchmark::DoNotOptimize(db.difference(*db.findTable("T"), *db.findTable("U")));
}

BENCHMARK(BM_Select_Query)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Select_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectComparison_Query)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Union_Query)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Union_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Difference_Query)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Difference_Engine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
